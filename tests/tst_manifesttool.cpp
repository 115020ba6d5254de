// orlenna-manifest, the studio's tool, as a studio runs it: the real
// executable, built against the suite's HTTPS server (its default URL is the
// server's), with the server playing each fault a studio's host can have.
// Each check is read for its exit status and its verdict line; the lines it
// says the launcher logs are compared with what the real launcher process
// writes to its standard error for the same answer.
#include "edges.h"
#include "fixtureprocess.h"
#include "toolrun.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace {

// Built while static objects are initialised, before the `server` member exists, so
// ManifestServer::manifestUrl has to give the address without a running server. The tool's
// compiled-in default URL must equal it: rows that pass no URL still expect this string in the
// status line.
const QString manifestUrl = ManifestServer::manifestUrl();
// Exactly 32 bytes, and many expected numbers rest on that: size=32B in the perfdata, 66 bytes in
// UTF-16 with its mark (2 + 2 x 32), 16 bytes when the answer breaks off halfway, and JSON error
// offsets counted from 31, where answerWith puts its comma. Changing the length here shifts those
// rows.
const QByteArray goodManifest = R"({"Launcher":{"Version":"1.4.2"}})";

using ToolRun::Run;

Run runTool(const char *tool, const QStringList &arguments, const QByteArray &input = {},
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    return ToolRun::run(QString::fromLatin1(tool), arguments, input, environment);
}

// The build of the tool whose default URL is the test server's. placeholderBuildFailsWithoutUrl
// names its executable through the other overload, since it runs a different build.
Run runTool(const QStringList &arguments, const QByteArray &input = {})
{
    return runTool(ORLENNA_MANIFEST_FIXTURE, arguments, input);
}

// Why the launcher's TLS library, as this machine configures it, offers no
// DHE key exchange at TLS 1.2; empty when it does. The tool and the launcher
// link the same OpenSSL as this test.
QString whyNoDheOffered()
{
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    SSL *ssl = context ? SSL_new(context) : nullptr;
    bool offered = false;
    if (ssl && SSL_set_max_proto_version(ssl, TLS1_2_VERSION) == 1) {
        STACK_OF(SSL_CIPHER) *ciphers = SSL_get1_supported_ciphers(ssl);
        for (int i = 0; ciphers && i < sk_SSL_CIPHER_num(ciphers); ++i)
            offered
                = offered || SSL_CIPHER_get_kx_nid(sk_SSL_CIPHER_value(ciphers, i)) == NID_kx_dhe;
        sk_SSL_CIPHER_free(ciphers);
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    ERR_clear_error();
    if (offered)
        return {};
    return QStringLiteral("this machine's OpenSSL (%1) offers no DHE key exchange as it is "
                          "configured (OPENSSL_CONF: %2)")
        .arg(QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION)),
            qEnvironmentVariable("OPENSSL_CONF", QStringLiteral("the system's")));
}

// gnutls-serv as the host on the fixture's port, at every loopback address,
// where this machine's Python cannot serve a TLS shape: another TLS library,
// with no system policy of this machine's, as a host elsewhere has.
class GnutlsHost
{
public:
    ~GnutlsHost() { stop(); }

    QString start(const QString &certificate, const QString &priority, const QString &dh)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("gnutls-serv"));
        if (program.isEmpty())
            return QStringLiteral("gnutls-serv (package gnutls-bin) is not installed");
        const QString certs = QStringLiteral(TEST_CERT_DIR "/");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(
            QStringLiteral("GNUTLS_SYSTEM_PRIORITY_FILE"), QStringLiteral("/dev/null"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program,
            { QStringLiteral("--http"), QStringLiteral("--port"),
                QString::number(ManifestServer::port), QStringLiteral("--x509certfile"),
                certs + certificate + QStringLiteral(".pem"), QStringLiteral("--x509keyfile"),
                certs + certificate + QStringLiteral(".key"), QStringLiteral("--dhparams"),
                certs + dh, QStringLiteral("--priority"), priority });
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && process.state() != QProcess::NotRunning) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), ManifestServer::port);
            if (probe.waitForConnected(200))
                return {};
            QTest::qSleep(50);
        }
        return QStringLiteral("gnutls-serv did not listen: %1")
            .arg(QString::fromLocal8Bit(process.readAll()));
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(5000);
    }

private:
    QProcess process;
};

// An OpenSSL configuration that leaves `refused` (an OpenSSL cipher list)
// out of what the launcher offers, as a system-wide crypto policy does.
QString refusingConfiguration(const QTemporaryDir &scratch, const QString &refused)
{
    const QString path = scratch.filePath(QStringLiteral("refusing.cnf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("openssl_conf = openssl_init\n[openssl_init]\nssl_conf = ssl_sect\n"
               "[ssl_sect]\nsystem_default = policy\n[policy]\nCipherString = DEFAULT:!"
        + refused.toLatin1() + '\n');
    return path;
}

// The output line that starts with `start`, or an empty one.
QByteArray lineStartingWith(const QByteArray &out, const QByteArray &start)
{
    // The status line is searched as well, and first: that is how a row can give "OK - " and the
    // URL as its verdict. The later lines name a subject straight after the state ("OK time: "),
    // so the two forms do not match each other. The line comes back without its line feed.
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith(start))
            return line;
    return {};
}

// The launcher's lines (each ending in a line feed) as a check's report
// ends with them.
QByteArray markedLauncherLines(const QByteArray &log)
{
    QByteArray out;
    QList<QByteArray> lines = log.split('\n');
    // A log that ends in a line feed splits into its lines and one empty piece after the last:
    // "a\nb\n" gives "a", "b" and "". Dropping that piece keeps a bare "launcher: " from being
    // expected at the end. An empty line inside the log stays, as in the log of an empty body,
    // which begins with one.
    lines.removeLast();
    for (const QByteArray &line : lines)
        out += "launcher: " + line + '\n';
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // WriteOnly truncates, which matters because checkFile and launcherLinesCutShort reuse one
    // path for row after row: a short body after a long one must not keep the old tail. A write of
    // fewer bytes than asked counts as a failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// When the suite's certificate `name` expires, read with the openssl command
// line (invalid when it cannot be read).
QDateTime expiryOf(const QString &name)
{
    // The expiry is read from the file itself, not assumed from the day of the build, as the
    // short-lived certificates are made with the build tree and age with it.
    QProcess openssl;
    openssl.start(QStringLiteral(TEST_OPENSSL),
        { QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-enddate"),
            QStringLiteral("-in"), QStringLiteral(TEST_CERT_DIR "/%1.pem").arg(name) });
    // A missing openssl also ends here, since waiting for a process that did not start returns
    // false. The null date that comes back is what daysLeft turns into -1.
    if (!openssl.waitForFinished(10000))
        return {};
    // openssl prints a line such as "notAfter=Jan 31 00:00:00 2020 GMT". The section after '=' is
    // the date, and simplified() drops the line feed and turns the two spaces before a one-digit
    // day into one, which the "MMM d" of the format needs.
    const QString text = QString::fromLatin1(openssl.readAllStandardOutput())
                             .section(QLatin1Char('='), 1)
                             .simplified();
    // The C locale reads the English month names whatever the machine's language. GMT is quoted in
    // the format, so it is matched as plain text and the result is taken as local time at first.
    QDateTime end = QLocale::c().toDateTime(text, QStringLiteral("MMM d HH:mm:ss yyyy 'GMT'"));
    // setTimeZone keeps the clock reading and changes only the zone it is read in, so 00:00 stays
    // 00:00 and becomes UTC. Converting with toUTC instead would shift the time by the machine's
    // offset and could move the expiry to another day.
    end.setTimeZone(QTimeZone::utc());
    return end;
}

// Whole days until the suite's certificate `name` expires (-1 when it cannot
// be read).
qint64 daysLeft(const QString &name)
{
    const QDateTime end = expiryOf(name);
    // The integer division drops the part of a day: 2 days and 23 hours give 2, and a few hours
    // give 0. A certificate made for 3 days therefore has 2 days left as soon as the build is
    // over.
    return end.isValid() ? QDateTime::currentDateTimeUtc().secsTo(end) / 86400 : -1;
}

// A host that answers 403 unless the request names a User-Agent, in which case it serves `body`.
// The launcher sends none, so it gets the 403 page, and the tool needs a second request to learn
// what the difference is.
QJsonObject refuseWithoutUserAgent(const QByteArray &body)
{
    return ManifestServer::behaviour(QStringLiteral("refuse-without-user-agent"), body);
}

// The good manifest (or `text`) in another Unicode encoding, as an editor
// saves it.
QByteArray goodManifestIn(
    QStringConverter::Encoding encoding, bool withBom, const QByteArray &text = goodManifest)
{
    // The mark is asked for explicitly. With the default flag the encoder writes the code units
    // alone, which gives the rows "without one" 64 bytes where the marked form has 66.
    QStringEncoder encoder(
        encoding, withBom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    // The text goes through UTF-8 to QString first, as the encoder takes UTF-16 input. For the 32
    // ASCII characters of the good manifest that means 2 bytes each in UTF-16 and 4 in UTF-32,
    // plus the mark.
    return encoder.encode(QString::fromUtf8(text));
}

// The good manifest with `member` added after Launcher.
QJsonObject answerWith(const QByteArray &member)
{
    // Chopping the last brace leaves 31 bytes, so the comma is at offset 31 and `member` starts at
    // 32. For `"N":1.` the digit is at 36, the point at 37 and the closing brace, where a strict
    // reader stops, at 38. An empty member leaves a comma before the brace, which is an error for
    // Qt as well.
    return ManifestServer::answer(goodManifest.chopped(1) + ',' + member + '}');
}

// As a host that compresses whatever is asked (nginx's gzip_static always).
QJsonObject gzippedUnasked()
{
    QJsonObject plan = ManifestServer::answer(goodManifest);
    // Two separate settings of the plan: this one compresses the body, and the header below
    // announces it. The tool reports each on a line of its own, and checkHost has one row for
    // either line.
    plan.insert(QLatin1String("gzip"), true);
    plan.insert(QLatin1String("headers"),
        QJsonArray { QJsonArray { QStringLiteral("Content-Encoding"), QStringLiteral("gzip") } });
    return plan;
}

// The plan for a redirect to `location`, which need not exist: the launcher does not follow it,
// and the row that uses it expects the tool to name the target.
QJsonObject redirectTo(const QString &location)
{
    QJsonObject plan = ManifestServer::behaviour(QStringLiteral("redirect"));
    plan.insert(QLatin1String("location"), location);
    return plan;
}

} // namespace

class tst_ManifestTool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void checkHost_data();
    void checkHost();
    void statusLine_data();
    void statusLine();
    void everyAddress_data();
    void everyAddress();
    void launcherLogWithAddress();
    void nameLookupCounts_data();
    void nameLookupCounts();
    void waitForTheVersion_data();
    void waitForTheVersion();
    void waitEndsOnTime();
    void checkEndsWithinItsBudget_data();
    void checkEndsWithinItsBudget();
    void noByteOfTheBodyIsPluginSyntax_data();
    void noByteOfTheBodyIsPluginSyntax();
    void refusedChainGetsNoRequest_data();
    void refusedChainGetsNoRequest();
    void tlsVersionsLearntWithoutARequest_data();
    void tlsVersionsLearntWithoutARequest();
    void certificateNamesAreConsoleSafe();
    void launcherLogIsTheLaunchersOwn_data();
    void launcherLogIsTheLaunchersOwn();
    void checkFile_data();
    void checkFile();
    void launcherLinesCutShort_data();
    void launcherLinesCutShort();
    void unreadableFileIsUnknown_data();
    void unreadableFileIsUnknown();
    void placeholderBuildFailsWithoutUrl();
    void wrongCalls_data();
    void wrongCalls();
    void help_data();
    void help();

private:
    // One server process serves the whole suite. Its counters add up from test to test, so a test
    // that reads stats() calls reset() just before its run.
    ManifestServer server;
    // Holds the files that checks are pointed at, and serves as the launcher's runtime directory.
    // Some _data functions use its path too, which works because initTestCase has already checked
    // it by then.
    QTemporaryDir scratch;
    // Empty when the machine trusts the test CA, otherwise the reason why not. Tests that need an
    // accepted certificate skip with this text, as they would otherwise fail for a fault of the
    // machine. Tests of files, wrong calls and help run either way.
    QString untrusted;
};

// A failed check here ends the whole run, as Qt Test goes on to no test function after a failure
// in initTestCase. That suits the server and the scratch folder, which the tests cannot do
// without; a CA that is not trusted is only noted, for each test to decide.
void tst_ManifestTool::initTestCase()
{
    QVERIFY(scratch.isValid());
    // localhost, and the other addresses of the host with several.
    const QString error = server.start(Edges::addresses());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    untrusted = Sandbox::whyTestCaNotTrusted();
}

void tst_ManifestTool::cleanupTestCase()
{
    server.stop();
}

// Qt Test calls this before every data row, not once per function, so a row that stopped the
// server or left a bad certificate does not reach into the next. The calls give no address and so
// speak for the whole host, which also clears what setUpEdges gave to one edge.
void tst_ManifestTool::init()
{
    // Every address as the healthy host serves it.
    QVERIFY_FIXTURE(server.listen(true));
    QVERIFY_FIXTURE(server.useCertificate(QStringLiteral("localhost")));
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(goodManifest)));
}

void tst_ManifestTool::checkHost_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QJsonObject>("plan");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("verdict"); // how the line starts
    QTest::addColumn<QByteArray>("saying"); // and what else it says, never nothing

    const QString localhost = QStringLiteral("localhost");
    const QJsonObject good = ManifestServer::answer(goodManifest);
    const QStringList none;
    const QByteArray readsNoVersion
        = R"(players' launchers read no version: they log "Wrong version format", then 0.0.0)";

    QTest::newRow("healthy host") << localhost << good << none << 0
                                  << QByteArray("OK - " + manifestUrl.toUtf8() + ": ")
                                  << QByteArray("players read version 1.4.2");
    QTest::newRow("times within the bounds")
        << localhost << good << none << 0 << QByteArray("OK time: name lookup ")
        << QByteArray(", within the bounds");
    QTest::newRow("whole chain sent")
        << QStringLiteral("chain-full") << good << none << 0
        << QByteArray("OK certificate chain: complete as sent: 2 certificates")
        << QByteArray(R"(issued by "Orlenna test CA" in the trust store)");
    QTest::newRow("leaf without its intermediate")
        << QStringLiteral("leaf-only") << good << none << 2
        << QByteArray("CRITICAL certificate chain: incomplete as sent: the server sends "
                      R"(1 certificate ("localhost") but not "Orlenna test intermediate CA")")
        << QByteArray("fetch it from http://ca.orlenna.test/intermediate.crt");
    QTest::newRow("untrusted CA")
        << QStringLiteral("untrusted-localhost") << good << none << 2
        << QByteArray(R"(CRITICAL certificate: not trusted: issued by "Untrusted test CA")")
        << QByteArray("players' launchers fail the check");
    QTest::newRow("certificate for another name")
        << QStringLiteral("other-host") << good << none << 2
        << QByteArray("CRITICAL host name: the certificate is for DNS:status.elsewhere.test, "
                      "not for localhost")
        << QByteArray("players' launchers fail the check");
    QTest::newRow("expired certificate")
        << QStringLiteral("expired") << good << none << 2
        << QByteArray(R"(CRITICAL expiry: expired for "localhost" (it ends on 2020-01-31)")
        << QByteArray("renew it");
    QTest::newRow("certificate not valid yet")
        << QStringLiteral("not-yet-valid") << good << none << 2
        << QByteArray(R"(CRITICAL expiry: not valid yet for "localhost" (it starts on )"
                      "2035-01-01 00:00 UTC)")
        << QByteArray("correct the clock of the machine that made it");
    // Made with the build tree, valid for 3 days: 2 days left in a fresh tree.
    const qint64 days = daysLeft(QStringLiteral("expiring"));
    const QByteArray expiresIn
        = R"(expiry: the certificate for "localhost" expires in )" + QByteArray::number(days);
    const QString daysText = QString::number(days);
    const QByteArray expiryDay
        = expiryOf(QStringLiteral("expiring")).toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
    QTest::newRow("certificate expiring in days")
        << QStringLiteral("expiring") << good << none << 2 << "CRITICAL " + expiresIn + " days"
        << QByteArray("(fewer than 7): renew it now");
    QTest::newRow("the same with --critical-days below its days")
        << QStringLiteral("expiring") << good
        << QStringList { QStringLiteral("--critical-days"), QString::number(days - 1) } << 1
        << "WARNING " + expiresIn + " days" << QByteArray("(fewer than 30)");
    QTest::newRow("the same with --warn-days at its days")
        << QStringLiteral("expiring") << good
        << QStringList { QStringLiteral("--warn-days"), daysText } << 0
        << "OK " + expiresIn + " days" << QByteArray(" days, on " + expiryDay);
    QTest::newRow("the same with both thresholds just above its days")
        << QStringLiteral("expiring") << good
        << QStringList { QStringLiteral("--warn-days"), QString::number(days + 2),
               QStringLiteral("--critical-days"), QString::number(days + 1) }
        << 2 << "CRITICAL " + expiresIn + " days"
        << "(fewer than " + QByteArray::number(days + 1) + "): renew it now";
    QTest::newRow("leaf only and expired: the chain")
        << QStringLiteral("expired-leaf-only") << good << none << 2
        << QByteArray("CRITICAL certificate chain: incomplete as sent: the server sends "
                      R"(1 certificate ("localhost") but not "Orlenna test intermediate CA")")
        << QByteArray("send it after the certificate");
    QTest::newRow("leaf only and expired: the expiry")
        << QStringLiteral("expired-leaf-only") << good << none << 2
        << QByteArray(R"(CRITICAL expiry: expired for "localhost" (it ends on 2020-01-31)")
        << QByteArray("renew it");
    QTest::newRow("expired and for another name: the expiry")
        << QStringLiteral("expired-other-host") << good << none << 2
        << QByteArray(
               R"(CRITICAL expiry: expired for "status.elsewhere.test" (it ends on 2020-01-31)")
        << QByteArray("certificate has expired");
    QTest::newRow("expired and for another name: the name")
        << QStringLiteral("expired-other-host") << good << none << 2
        << QByteArray("CRITICAL host name: the certificate is for DNS:status.elsewhere.test, "
                      "not for localhost")
        << QByteArray("serve one that names it");
    QTest::newRow("key below the security level")
        << QStringLiteral("weak-key") << good << none << 2
        << QByteArray("CRITICAL certificate: refused: EE certificate key too weak "
                      R"((X509_V_ERR_EE_KEY_TOO_SMALL) for "localhost")")
        << QByteArray("use a key of 2048 bits (RSA) or 256 (EC) at least");
    // The chain is whole: the fault is the leaf's, not the intermediate's.
    QTest::newRow("key below the security level, sent with its intermediate")
        << QStringLiteral("weak-key-chain") << good << none << 2
        << QByteArray("CRITICAL certificate: refused: EE certificate key too weak "
                      R"((X509_V_ERR_EE_KEY_TOO_SMALL) for "localhost": players' launchers )")
        << QByteArray("use a key of 2048 bits (RSA) or 256 (EC) at least");
    QTest::newRow("intermediate signed with SHA-1")
        << QStringLiteral("sha1-intermediate") << good << none << 2
        << QByteArray("CRITICAL certificate: refused: CA signature digest algorithm too weak "
                      R"((X509_V_ERR_CA_MD_TOO_WEAK) for "Orlenna test SHA-1 intermediate CA": )")
        << QByteArray("have it issued again with SHA-256");
    QTest::newRow("leaf signed with SHA-1, sent with its intermediate")
        << QStringLiteral("sha1-leaf") << good << none << 2
        << QByteArray("CRITICAL certificate: refused: CA signature digest algorithm too weak "
                      R"((X509_V_ERR_CA_MD_TOO_WEAK) for "localhost": players' launchers )")
        << QByteArray("have it issued again with SHA-256");
    QTest::newRow("chain out of order")
        << QStringLiteral("chain-out-of-order") << good << none << 1
        << QByteArray("WARNING certificate chain: out of order as sent: 3 certificates "
                      R"(("localhost", "Orlenna test CA", "Orlenna test intermediate CA"))")
        << QByteArray(R"(followed by the one that issued it: "localhost", )"
                      R"("Orlenna test intermediate CA", "Orlenna test CA")");
    QTest::newRow("chain with a certificate that belongs nowhere")
        << QStringLiteral("chain-extra") << good << none << 1
        << QByteArray("WARNING certificate chain: out of order as sent: 3 certificates")
        << QByteArray(R"(: "localhost", "Orlenna test intermediate CA", and leave out )"
                      R"("Untrusted test CA", which issued none of them)");
    QTest::newRow("gzip sent unasked: the header")
        << localhost << gzippedUnasked() << none << 2
        << QByteArray("CRITICAL Content-Encoding: gzip, to a request that asked for no encoding")
        << QByteArray(R"(nginx's "gzip_static always" sends the .gz file to every client)");
    QTest::newRow("gzip sent unasked: the body")
        << localhost << gzippedUnasked() << none << 2
        << QByteArray("CRITICAL body: 52 bytes of gzip-compressed data")
        << QByteArray("publish the manifest uncompressed");
    QTest::newRow("UTF-16 with a byte order mark")
        << localhost << ManifestServer::answer(goodManifestIn(QStringConverter::Utf16LE, true))
        << none << 2
        << QByteArray("CRITICAL encoding: 66 bytes of UTF-16, little-endian, with a byte order "
                      "mark")
        << QByteArray("at offset 3, so they read no manifest; save it as UTF-8");
    QTest::newRow("UTF-16 without one")
        << localhost << ManifestServer::answer(goodManifestIn(QStringConverter::Utf16BE, false))
        << none << 2 << QByteArray("CRITICAL encoding: 64 bytes of UTF-16, big-endian: ")
        << QByteArray("save it as UTF-8");
    // Two bytes per character: a size that is not a multiple of 4 is UTF-16 all the same.
    const QByteArray oddLength = goodManifest + ' ';
    QTest::newRow("UTF-16 without one, little-endian, of an odd number of characters")
        << localhost
        << ManifestServer::answer(goodManifestIn(QStringConverter::Utf16LE, false, oddLength))
        << none << 2 << QByteArray("CRITICAL encoding: 66 bytes of UTF-16, little-endian: ")
        << QByteArray("and stop at its first zero byte, at offset 1, so they read no manifest");
    QTest::newRow("UTF-16 without one, big-endian, of an odd number of characters")
        << localhost
        << ManifestServer::answer(goodManifestIn(QStringConverter::Utf16BE, false, oddLength))
        << none << 2 << QByteArray("CRITICAL encoding: 66 bytes of UTF-16, big-endian: ")
        << QByteArray("and stop at its first zero byte, at offset 0, so they read no manifest");
    QTest::newRow("UTF-32 with a byte order mark")
        << localhost << ManifestServer::answer(goodManifestIn(QStringConverter::Utf32LE, true))
        << none << 2
        << QByteArray("CRITICAL encoding: 132 bytes of UTF-32, little-endian, with a byte order "
                      "mark")
        << QByteArray("save it as UTF-8");
    QTest::newRow("UTF-16 read as JSON")
        << localhost << ManifestServer::answer(goodManifestIn(QStringConverter::Utf16LE, false))
        << none << 2
        << QByteArray("CRITICAL JSON: not JSON (unterminated object at its end, after 1 byte): ")
        << QByteArray("0.0.0");
    QTest::newRow("JSON error at the first byte")
        << localhost << ManifestServer::answer("<html><body>Not here</body></html>") << none << 2
        << QByteArray("CRITICAL JSON: not JSON (illegal value at the first byte): ")
        << QByteArray("0.0.0");
    QTest::newRow("JSON error after the manifest")
        << localhost << answerWith(QByteArray()) << none << 2
        << QByteArray("CRITICAL JSON: not JSON (object is missing after a comma at byte 32, "
                      "counted from 0 (line 1, column 33)): ")
        << readsNoVersion;
    // Qt, and so the launcher, reads these; RFC 8259 and stricter readers do not.
    QTest::newRow("not strict: 1.")
        << localhost << answerWith(R"("N":1.)") << none << 1
        << QByteArray("WARNING JSON: an object, but not strict JSON at byte 38, counted from 0 "
                      "(line 1, column 39), near `4.2\"},\"N\":1.}`: invalid "
                      "number; expected digit after '.'; players' launchers read it")
        << QByteArray("digits on both sides of a decimal point");
    QTest::newRow("not strict: .5")
        << localhost << answerWith(R"("N":.5)") << none << 1
        << QByteArray("WARNING JSON: an object, but not strict JSON at byte 36, counted from 0")
        << QByteArray("invalid literal");
    QTest::newRow("not strict: 2.e3, on a line of its own")
        << localhost << answerWith("\n\"N\":2.e3\n") << none << 1
        << QByteArray("WARNING JSON: an object, but not strict JSON at byte 39, counted from 0 "
                      "(line 2, column 7)")
        << QByteArray("expected digit after '.'");
    QTest::newRow("not strict: raw tab in a string")
        << localhost << answerWith("\"N\":\"a\tb\"") << none << 1
        << QByteArray("WARNING JSON: an object, but not strict JSON at byte 38, counted from 0")
        << QByteArray(R"(control character U+0009 (HT) must be escaped to \u0009 or \t)");
    QTest::newRow("not strict: raw line feed in a string")
        << localhost << answerWith("\"N\":\"a\nb\"") << none << 1
        << QByteArray("WARNING JSON: an object, but not strict JSON at byte 38, counted from 0 "
                      "(line 1, column 39), near `")
        << QByteArray(R"(,"N":"a\u000a`: invalid string: control character U+000A (LF))");
    QTest::newRow("not strict: \\a")
        << localhost << answerWith(R"("N":"\a")") << none << 1
        << QByteArray("WARNING JSON: an object, but not strict JSON at byte 38, counted from 0")
        << QByteArray("forbidden character after backslash");
    QTest::newRow("not strict: \\x")
        << localhost << answerWith(R"("N":"\x41")") << none << 1
        << QByteArray("WARNING JSON: an object, but not strict JSON at byte 38, counted from 0")
        << QByteArray("forbidden character after backslash");
    QTest::newRow("strict JSON, every form")
        << localhost << answerWith(R"("N":[1.0,0.5,-2.0e3,1E-2,"\t\u0007\/\"",true,null,{}])")
        << none << 0 << QByteArray("OK JSON: ") << QByteArray("an object");
    QTest::newRow("403 without a User-Agent")
        << localhost << refuseWithoutUserAgent(goodManifest) << none << 2
        << QByteArray("CRITICAL HTTP: 403 to a request without a User-Agent, 200 to one with it")
        << QByteArray("let them through");
    const QString elsewhere = QStringLiteral("https://www.localhost" LAUNCHER_MANIFEST_PATH);
    QTest::newRow("redirect") << localhost << redirectTo(elsewhere) << none << 2
                              << QByteArray("CRITICAL HTTP: 301, a redirect to "
                                     + elsewhere.toUtf8() + ", which the launcher does not follow")
                              << QByteArray("reads this answer's body as the manifest");
    // About 7 s in all: beyond half of the 10 s bound, and well within it.
    QJsonObject slow = ManifestServer::behaviour(QStringLiteral("drip"), goodManifest);
    slow.insert(QLatin1String("interval_ms"), 7000 / int(goodManifest.size()));
    QTest::newRow("slow answer") << localhost << slow << none << 1
                                 << QByteArray("WARNING time: name lookup ")
                                 << QByteArray("more than half of a bound");
    QTest::newRow("stalled TLS handshake")
        << localhost << ManifestServer::behaviour(QStringLiteral("silent-tcp")) << none << 2
        << QByteArray("CRITICAL time: the TLS handshake did not end in time")
        << QByteArray("5 s to connect");
    QTest::newRow("wrong format v1.4.2")
        << localhost << ManifestServer::answer(R"({"Launcher":{"Version":"v1.4.2"}})") << none << 2
        << QByteArray(R"(CRITICAL version: "v1.4.2" is not major.minor.patch)")
        << QByteArray("0.0.0");
    QTest::newRow("wrong format 1.4")
        << localhost << ManifestServer::answer(R"({"Launcher":{"Version":"1.4"}})") << none << 2
        << QByteArray(R"(CRITICAL version: "1.4" is not major.minor.patch)")
        << readsNoVersion + "; write three numbers, such as 1.4.2";
    QTest::newRow("version read differently")
        << localhost << ManifestServer::answer(R"({"Launcher":{"Version":"2.0.0-rc1"}})") << none
        << 1 << QByteArray(R"(WARNING version: players read 2.0.0, not "2.0.0-rc1")")
        << QByteArray("the launcher reads each number's digits only; write 2.0.0 if that is what "
                      "you mean");
    QTest::newRow("control character in the version")
        << localhost << ManifestServer::answer("{\"Launcher\":{\"Version\":\"1.4.2\x1b[2J\"}}")
        << none << 1 << QByteArray(R"(WARNING version: players read 1.4.2, not "1.4.2\u001b[2J")")
        << QByteArray("write 1.4.2 if that is what you mean");
    QTest::newRow("half-written manifest")
        << localhost << ManifestServer::answer(R"({"Launcher":{"Vers)") << none << 2
        << QByteArray("CRITICAL JSON: not JSON") << QByteArray("a file cut short?");
    QTest::newRow("version as a number")
        << localhost << ManifestServer::answer(R"({"Launcher":{"Version":1.4}})") << none << 2
        << QByteArray("CRITICAL Launcher.Version: Version is a number, not a string")
        << readsNoVersion;
    // What caches between the host and players may keep, and which header says so.
    const auto cachedWith = [](const QList<std::pair<QString, QString>> &headers) {
        QJsonObject plan = ManifestServer::answer(goodManifest);
        QJsonArray list;
        for (const auto &[name, value] : headers)
            list.append(QJsonArray { name, value });
        plan.insert(QLatin1String("headers"), list);
        return plan;
    };
    const QString cacheControl = QStringLiteral("Cache-Control");
    QTest::newRow("no cache header")
        << localhost << good << none << 0
        << QByteArray("OK cache: no header says how long caches may keep this manifest")
        << QByteArray("a CDN in front of the host applies its own default lifetime");
    QTest::newRow("cached a minute")
        << localhost << cachedWith({ { cacheControl, QStringLiteral("public, max-age=60") } })
        << none << 0
        << QByteArray(
               "OK cache: caches may keep serving this manifest for at least 60 seconds after "
               "a write")
        << QByteArray("(Cache-Control: public, max-age=60)");
    QTest::newRow("cached an hour")
        << localhost << cachedWith({ { cacheControl, QStringLiteral("max-age=3600") } }) << none
        << 1
        << QByteArray(
               "WARNING cache: caches may keep serving this manifest for at least 60 minutes "
               "after a write (Cache-Control: max-age=3600)")
        << QByteArray("more than 5 minutes (--warn-cache-seconds)");
    QTest::newRow("cached an hour, allowed two")
        << localhost << cachedWith({ { cacheControl, QStringLiteral("max-age=3600") } })
        << QStringList { QStringLiteral("--warn-cache-seconds"), QStringLiteral("7200") } << 0
        << QByteArray("OK cache: caches may keep serving this manifest for at least 60 minutes")
        << QByteArray("(Cache-Control: max-age=3600)");
    QTest::newRow("s-maxage, for a CDN, over max-age")
        << localhost
        << cachedWith({ { cacheControl, QStringLiteral("max-age=60, s-maxage=86400") } }) << none
        << 1
        << QByteArray("WARNING cache: caches may keep serving this manifest for at least 24 hours "
                      "after a write")
        << QByteArray("(Cache-Control: max-age=60, s-maxage=86400)");
    // Each header line read, as caches read them all: the second one's
    // s-maxage is what a CDN keeps the answer for.
    QTest::newRow("Cache-Control in two header lines")
        << localhost
        << cachedWith({ { cacheControl, QStringLiteral("max-age=60") },
               { cacheControl, QStringLiteral("s-maxage=86400") } })
        << none << 1
        << QByteArray("WARNING cache: caches may keep serving this manifest for at least 24 "
                      "hours after a write")
        << QByteArray("(Cache-Control: max-age=60, s-maxage=86400)");
    QTest::newRow("stale-while-revalidate on top")
        << localhost
        << cachedWith(
               { { cacheControl, QStringLiteral("max-age=120, stale-while-revalidate=600") } })
        << none << 1
        << QByteArray(
               "WARNING cache: caches may keep serving this manifest for at least 12 minutes")
        << QByteArray("(Cache-Control: max-age=120, stale-while-revalidate=600)");
    QTest::newRow("no-store") << localhost
                              << cachedWith({ { cacheControl, QStringLiteral("no-store") } })
                              << none << 0
                              << QByteArray(
                                     "OK cache: caches keep no copy (Cache-Control: no-store)")
                              << QByteArray(": a write reaches players' launchers at once");
    QTest::newRow("no-cache")
        << localhost << cachedWith({ { cacheControl, QStringLiteral("no-cache") } }) << none << 0
        << QByteArray("OK cache: caches ask the host before each use of a copy")
        << QByteArray("(Cache-Control: no-cache): a write reaches players' launchers at once");
    QTest::newRow("Expires, three hours after Date")
        << localhost
        << cachedWith({ { QStringLiteral("Date"), QStringLiteral("Tue, 01 Jul 2025 10:00:00 GMT") },
               { QStringLiteral("Expires"), QStringLiteral("Tue, 01 Jul 2025 13:00:00 GMT") } })
        << none << 1
        << QByteArray("WARNING cache: caches may keep serving this manifest for at least 3 hours "
                      "after a write")
        << QByteArray("(Expires: Tue, 01 Jul 2025 13:00:00 GMT)");
    // Quoted whole, directive by directive: the figure's reasons stay in.
    QTest::newRow("stale-while-revalidate, quoted whole")
        << localhost
        << cachedWith({ { cacheControl,
               QStringLiteral("public, max-age=20, stale-while-revalidate=30") } })
        << none << 0
        << QByteArray("OK cache: caches may keep serving this manifest for at least 50 seconds")
        << QByteArray("(Cache-Control: public, max-age=20, stale-while-revalidate=30); a cache "
                      "may keep it longer on its own");
    QTest::newRow("stale-if-error, while the host fails")
        << localhost
        << cachedWith({ { cacheControl, QStringLiteral("max-age=60, stale-if-error=86400") } })
        << none << 0
        << QByteArray("OK cache: caches may keep serving this manifest for at least 60 seconds")
        << QByteArray("(Cache-Control: max-age=60, stale-if-error=86400), and 24 hours more "
                      "while the host fails (stale-if-error)");
    // An Age within what the headers allow is said without its figure,
    // which changes from one check to the next.
    QTest::newRow("from a cache, within its headers")
        << localhost
        << cachedWith({ { cacheControl, QStringLiteral("max-age=300") },
               { QStringLiteral("Age"), QStringLiteral("120") } })
        << none << 0
        << QByteArray("OK cache: caches may keep serving this manifest for at least 5 minutes "
                      "after a write (Cache-Control: max-age=300)")
        << QByteArray("; this answer came through a cache (it sent Age)");
    QTest::newRow("from a cache, beyond its headers")
        << localhost
        << cachedWith({ { cacheControl, QStringLiteral("max-age=60") },
               { QStringLiteral("Age"), QStringLiteral("600") } })
        << none << 1
        << QByteArray("WARNING cache: a cache has held this answer for 10 minutes (Age: 600), "
                      "longer than the 60 seconds that its headers allow")
        << QByteArray("it sets a lifetime of its own");
    QTest::newRow("from a cache, with no header")
        << localhost << cachedWith({ { QStringLiteral("Age"), QStringLiteral("30") } }) << none << 1
        << QByteArray("WARNING cache: a cache answered, which had held this answer for 30 "
                      "seconds (Age: 30)")
        << QByteArray("though no header says how long to keep it");
    // A staging host whose CA is private, checked without the machine's trust store.
    const QString privateCa = QStringLiteral(TEST_CERT_DIR "/untrusted-ca.pem");
    const QStringList withPrivateCa { QStringLiteral("--ca-file"), privateCa };
    QTest::newRow("private CA given: trusted through it")
        << QStringLiteral("untrusted-localhost") << good << withPrivateCa << 0
        << QByteArray(
               "OK - " + manifestUrl.toUtf8() + ": players read version 1.4.2 at all 2 addresses")
        << QByteArray(", with a certificate that only --ca-file trusts, not players' launchers");
    QTest::newRow("private CA given: what players' launchers make of it")
        << QStringLiteral("untrusted-localhost") << good << withPrivateCa << 0
        << "OK trust: verified against " + privateCa.toUtf8()
            + " (--ca-file) alone: players' launchers, which read the system's trust store, do "
              "not trust this certificate"
        << QByteArray(R"(players' trust stores lack its issuer "Untrusted test CA")");
    QTest::newRow("private CA given, public certificate")
        << localhost << good
        << QStringList { QStringLiteral("--ca-file"), QStringLiteral(TEST_CERT_DIR "/test-ca.pem") }
        << 0 << QByteArray("OK trust: verified against ")
        << QByteArray("and players' launchers, which read the system's trust store, trust it too");
    QTest::newRow("private CA given, certificate of another")
        << localhost << good << withPrivateCa << 2
        << QByteArray(R"(CRITICAL certificate: not trusted: issued by "Orlenna test CA")")
        << QByteArray("players' launchers fail the check");
    // Made with the build tree, valid for a day: hours, not "0 days".
    QTest::newRow("certificate expiring within a day")
        << QStringLiteral("expiring-today") << good << none << 2
        << QByteArray(R"(CRITICAL expiry: the certificate for "localhost" expires in )")
        << QByteArray(" hours, on ");
    const QString elsewherePath = manifestUrl.section(QLatin1Char('/'), 0, 2) + "/status.json";
    QTest::newRow("a path that no launcher fetches")
        << localhost << good << QStringList { elsewherePath } << 1
        << QByteArray("WARNING URL: players' launchers fetch " LAUNCHER_MANIFEST_PATH
                      ", not /status.json: this check reads an address that no launcher reads")
        << "; check " + manifestUrl.toUtf8();
    // A monitor that busts caches with a query reads another copy than players do.
    QTest::newRow("a query string, which no launcher sends")
        << localhost << good << QStringList { manifestUrl + QStringLiteral("?x=1") } << 1
        << QByteArray("WARNING URL: players' launchers fetch " LAUNCHER_MANIFEST_PATH
                      ", not " LAUNCHER_MANIFEST_PATH "?x=1: this check reads an address that no "
                      "launcher reads")
        << "; check " + manifestUrl.toUtf8();
    QTest::newRow("zero byte after the manifest")
        << localhost << ManifestServer::answer(goodManifest + QByteArray(1, '\0') + "junk") << none
        << 1
        << QByteArray("WARNING body: 37 bytes, with a zero byte at offset 32: the launcher logs "
                      "and reads only the 32 bytes before it")
        << QByteArray("; remove it");
}

// Looks for one line of the report and the exit status of the whole check. The row's options go
// straight after `check`, and a row may put a URL among them in place of the default address.
void tst_ManifestTool::checkHost()
{
    QFETCH(QString, certificate);
    QFETCH(QJsonObject, plan);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, verdict);
    QFETCH(QByteArray, saying);
    // contains("") would hold for any line.
    QVERIFY2(!saying.isEmpty(), "the row says nothing that its line must say");
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    // The prefix covers both short-lived certificates of the table, "expiring" and
    // "expiring-today". The test is for below 0 because 0 is a good answer: the second has less
    // than a whole day left from the start.
    if (certificate.startsWith(QLatin1String("expiring")) && daysLeft(certificate) < 0)
        QSKIP("the build tree's certificate of this row has expired or cannot be read: remove "
              "the tree's tests/certs to make new ones");
    QVERIFY_FIXTURE(server.useCertificate(certificate));
    QVERIFY_FIXTURE(server.behave(plan));

    const Run run = runTool(QStringList { QStringLiteral("check") } + options);
    const QByteArray line = lineStartingWith(run.out, verdict);
    // lineStartingWith gives an empty line when nothing matches, so this fails for a missing line
    // as well as for a wrong one, and prints the whole report in both cases.
    QVERIFY2(!line.isEmpty() && line.contains(saying), run.out.constData());
    QCOMPARE(run.exitCode, exitCode);
    // The report belongs on standard output, where a monitoring engine reads it. Anything on
    // standard error here would be a stray message of a library or a warning of Qt.
    QCOMPARE(run.err, QByteArray());
}

// The first line is what dashboards and alerts show: the state, the subject and
// the worst fault in words (the first of the worst, with how many more the
// long output names), then the perfdata after a '|', with each measure that
// the check could take and its thresholds.
void tst_ManifestTool::statusLine_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QJsonObject>("plan");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("status"); // how the line starts: all of its text with " | "
    QTest::addColumn<QString>("perfdata"); // a pattern for all of it
    QTest::addColumn<QByteArray>("line"); // how a line of the long output starts

    const QByteArray url = manifestUrl.toUtf8();
    const QJsonObject good = ManifestServer::answer(goodManifest);
    const QString timing
        = QStringLiteral(R"(time=\d+\.\d{3}s;5;10;0;10 connect=\d+\.\d{3}s;2\.5;5;0;5)");
    // Both addresses of localhost, each checked; and the whole check's time.
    const QString both = QStringLiteral(R"( addresses=2;;;0 addresses_ok=%1;;;0;2)");
    const QString duration = QStringLiteral(R"( duration=\d+\.\d{3}s;;;0)");
    const QStringList none;
    QTest::newRow("healthy") << QStringLiteral("localhost") << good << true << none << 0
                             << "OK - " + url + ": players read version 1.4.2 at all 2 addresses | "
                             << timing + QStringLiteral(R"( size=32B;;;0 expiry_days=\d+;30:;7:)")
            + both.arg(2) + duration
                             << QByteArray("OK time: name lookup ");
    QTest::newRow("thresholds given")
        << QStringLiteral("localhost") << good << true
        << QStringList { QStringLiteral("--warn-days"), QStringLiteral("60"),
               QStringLiteral("--critical-days"), QStringLiteral("20") }
        << 0 << "OK - " + url + ": players read version 1.4.2 at all 2 addresses | "
        << timing + QStringLiteral(R"( size=32B;;;0 expiry_days=\d+;60:;20:)") + both.arg(2)
            + duration
        << QByteArray("OK expiry: the certificate for \"localhost\" expires in ");
    // None gets as far as an answer; what failed is said in words,
    // libcurl's own below. The labels stay: the connection's time until it
    // failed, and no byte of a body.
    const QString timeAlone = timing + QStringLiteral(" size=0B;;;0");
    // A summary that the addresses' words follow reads as what it says.
    QTest::newRow("certificate of a CA that players do not trust")
        << QStringLiteral("untrusted-localhost") << good << true << none << 2
        << "CRITICAL - " + url
            + ": certificate not trusted: players' trust stores lack its issuer \"Untrusted test "
              "CA\" at all 2 addresses | "
        << timeAlone + QStringLiteral(R"( expiry_days=\d+;30:;7:)") + both.arg(0) + duration
        << QByteArray(R"(CRITICAL certificate: not trusted: issued by "Untrusted test CA")");
    QTest::newRow("host down")
        << QStringLiteral("localhost") << good << false << none << 2
        << "CRITICAL - " + url + ": the download fails: connection refused at all 2 addresses | "
        << timeAlone + both.arg(0) + duration
        << QByteArray("CRITICAL transfer: players' launchers fail the check: connection refused "
                      "(libcurl: Failed to connect to localhost port ");
    // The gate follows from the cause: the cause comes first.
    QTest::newRow("host down, a version expected")
        << QStringLiteral("localhost") << good << false
        << QStringList { QStringLiteral("--expect"), QStringLiteral("1.4.2") } << 2
        << "CRITICAL - " + url
            + ": the download fails: connection refused at all 2 addresses (and 1 more below) | "
        << timeAlone + both.arg(0) + QStringLiteral(" addresses_expected=0;;;0;2") + duration
        << QByteArray("CRITICAL expected version: 1.4.2 expected (--expect), but players' "
                      "launchers read no version at 127.0.0.1, no version at [::1]");
    QTest::newRow("name not found")
        << QStringLiteral("localhost") << good << true
        << QStringList { QStringLiteral("https://nowhere.orlenna.test" LAUNCHER_MANIFEST_PATH) }
        << 2
        << QByteArray("CRITICAL - https://nowhere.orlenna.test" LAUNCHER_MANIFEST_PATH
                      ": the download fails: name not found | ")
        << timeAlone + QStringLiteral(" addresses=0;;;0 addresses_ok=0;;;0;0") + duration
        << QByteArray("CRITICAL transfer: players' launchers fail the check: name not found "
                      "(libcurl: Could not resolve host: nowhere.orlenna.test)");
    // The stage that failed, as what happened; the connection's time is the
    // 5 s that it was tried.
    QTest::newRow("stalled TLS handshake")
        << QStringLiteral("localhost") << ManifestServer::behaviour(QStringLiteral("silent-tcp"))
        << true << none << 2
        << "CRITICAL - " + url + ": the TLS handshake timed out at all 2 addresses | "
        << QStringLiteral(R"(time=5\.\d{3}s;5;10;0;10 connect=5\.\d{3}s;2\.5;5;0;5 size=0B;;;0)")
            + both.arg(0) + duration
        << QByteArray("CRITICAL time: the TLS handshake did not end in time");
    QJsonObject reset = ManifestServer::behaviour(QStringLiteral("close-mid-body"), goodManifest);
    reset.insert(QLatin1String("abrupt"), true);
    QTest::newRow("reset in the body")
        << QStringLiteral("localhost") << reset << true << none << 2
        << "CRITICAL - " + url + ": the download fails: connection reset at all 2 addresses | "
        << timing + QStringLiteral(R"( size=16B;;;0 expiry_days=\d+;30:;7:)") + both.arg(0)
            + duration
        << QByteArray("OK time: name lookup ");
    // The certificate sent is measured though players' launchers refuse it.
    QTest::newRow("refused chain")
        << QStringLiteral("leaf-only") << good << true << none << 2
        << "CRITICAL - " + url + ": certificate chain incomplete as sent"
        << timeAlone + QStringLiteral(R"( expiry_days=\d+;30:;7:)") + both.arg(0) + duration
        << QByteArray("OK time: name lookup ");
    QTest::newRow("expired: days below zero")
        << QStringLiteral("expired") << good << true << none << 2
        << "CRITICAL - " + url + ": certificate for \"localhost\" expired on 2020-01-31"
        << timeAlone + QStringLiteral(R"( expiry_days=-\d+;30:;7:)") + both.arg(0) + duration
        << QByteArray("OK time: name lookup ");
    // Made with the build tree, an hour after it expired: -1 on its first
    // day past, not 0.
    QTest::newRow("expired within the day: below zero already")
        << QStringLiteral("just-expired") << good << true << none << 2
        << "CRITICAL - " + url + ": certificate for \"localhost\" expired on "
        << timeAlone + QStringLiteral(R"( expiry_days=-[1-9][0-9]*;30:;7:)") + both.arg(0)
            + duration
        << QByteArray("CRITICAL expiry: expired for \"localhost\"");
    QTest::newRow("two faults") << QStringLiteral("expiring") << good << true
                                << QStringList { QStringLiteral("--critical-days"),
                                       QStringLiteral("0") }
                                << 1
                                << "WARNING - " + url
            + ": the certificate for \"localhost\" expires in "
                                << timing
            + QStringLiteral(R"( size=32B;;;0 expiry_days=\d+;30:;0:)") + both.arg(0) + duration
                                << QByteArray("WARNING expiry: ");
    QJsonObject cached = good;
    cached.insert(QLatin1String("headers"),
        QJsonArray {
            QJsonArray { QStringLiteral("Cache-Control"), QStringLiteral("max-age=86400") } });
    QTest::newRow("cached a day")
        << QStringLiteral("localhost") << cached << true << none << 1
        << "WARNING - " + url
            + ": caches may serve an old manifest for at least 24 hours after a write at all 2 "
              "addresses | "
        << timing
            + QStringLiteral(R"( size=32B;;;0 expiry_days=\d+;30:;7: cache_lifetime=86400s;300;;0)")
            + both.arg(2) + duration // the URL's lifetime, no fault of an address
        << QByteArray("WARNING cache: caches may keep serving this manifest for at least 24 hours "
                      "after a write (Cache-Control: max-age=86400)");

    // One fault is named alone; with more, the first of the worst, and how
    // many more there are.
    const QString expiry = QStringLiteral(R"( expiry_days=\d+;30:;7:)");
    const QByteArray candidate = R"({"Launcher":{"Version":"2.0.0-rc1"}})";
    QTest::newRow("one fault") << QStringLiteral("localhost") << ManifestServer::answer(candidate)
                               << true << none << 1
                               << "WARNING - " + url
            + ": players read version 2.0.0, not \"2.0.0-rc1\" at all 2 addresses | "
                               << timing + QStringLiteral(" size=%1B;;;0").arg(candidate.size())
            + expiry + both.arg(0)
            + duration << QByteArray(R"(WARNING version: players read 2.0.0, not "2.0.0-rc1")");
    const QByteArray notStrict = candidate.chopped(1) + R"(,"N":1.})";
    QTest::newRow("two faults of a manifest")
        << QStringLiteral("localhost") << ManifestServer::answer(notStrict) << true << none << 1
        << "WARNING - " + url
            + ": manifest not strict JSON at byte 42, counted from 0 (line 1, column 43): "
              "invalid number; expected digit after '.' at all 2 addresses (and 1 more below) | "
        << timing + QStringLiteral(" size=%1B;;;0").arg(notStrict.size()) + expiry + both.arg(0)
            + duration
        << QByteArray("WARNING JSON: an object, but not strict JSON at byte 42");
    QTest::newRow("two faults of a refused certificate, the launcher's own first")
        << QStringLiteral("expired-other-host") << good << true << none << 2
        << "CRITICAL - " + url
            + ": certificate for \"status.elsewhere.test\" expired on 2020-01-31 at all 2 "
              "addresses (and 1 more below) | "
        << timeAlone + QStringLiteral(R"( expiry_days=-\d+;30:;7:)") + both.arg(0) + duration
        << QByteArray(R"(CRITICAL expiry: expired for "status.elsewhere.test")");
    // A slow answer is a WARNING found first; the version is the worst.
    const QByteArray wrongFormat = R"({"Launcher":{"Version":"v1.4.2"}})";
    QJsonObject slow = ManifestServer::behaviour(QStringLiteral("drip"), wrongFormat);
    slow.insert(QLatin1String("interval_ms"), 7000 / int(wrongFormat.size()));
    QTest::newRow("a warning before the worst fault")
        << QStringLiteral("localhost") << slow << true << none << 2
        << "CRITICAL - " + url
            + ": version \"v1.4.2\" is not major.minor.patch, so players read 0.0.0 at all 2 "
              "addresses (and 1 more below) | "
        << timing + QStringLiteral(" size=%1B;;;0").arg(wrongFormat.size()) + expiry + both.arg(0)
            + duration
        << QByteArray("WARNING time: ");
    const QString elsewhere = manifestUrl.section(QLatin1Char('/'), 0, 2) + "/status.json";
    QTest::newRow("a path that no launcher fetches")
        << QStringLiteral("localhost") << good << true << QStringList { elsewhere } << 1
        << "WARNING - " + elsewhere.toUtf8()
            + ": no launcher fetches /status.json (they fetch " LAUNCHER_MANIFEST_PATH ") | "
        << timing + QStringLiteral(" size=32B;;;0") + expiry + both.arg(2) + duration
        << QByteArray("WARNING URL: players' launchers fetch " LAUNCHER_MANIFEST_PATH);
}

void tst_ManifestTool::statusLine()
{
    QFETCH(QString, certificate);
    QFETCH(QJsonObject, plan);
    QFETCH(bool, listening);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, status);
    QFETCH(QString, perfdata);
    QFETCH(QByteArray, line);
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    QVERIFY_FIXTURE(server.useCertificate(certificate));
    QVERIFY_FIXTURE(server.behave(plan));
    QVERIFY_FIXTURE(server.listen(listening));

    // Each with its metrics too, which change nothing of the plugin's output.
    const QTemporaryDir folder;
    const QString metrics = folder.filePath(QStringLiteral("check.prom"));
    const Run run = runTool(QStringList { QStringLiteral("check") } + options
        + QStringList { QStringLiteral("--metrics"), metrics });
    const QByteArray first = run.out.left(run.out.indexOf('\n'));
    QVERIFY2(first.startsWith(status), run.out.constData());
    QVERIFY2(!first.contains("libcurl"), first.constData());
    const qsizetype bar = first.indexOf(" | ");
    QVERIFY2(bar > 0 && first.count('|') == 1, first.constData());
    const QString data = QString::fromUtf8(first.mid(bar + 3));
    QVERIFY2(
        QRegularExpression(QRegularExpression::anchoredPattern(perfdata)).match(data).hasMatch(),
        qPrintable(data));
    QVERIFY2(!lineStartingWith(run.out, line).isEmpty(), run.out.constData());
    // A failed stage is said as what happened, never as a time within the bounds.
    if (exitCode == 2)
        QVERIFY2(!run.out.contains("within the bounds"), run.out.constData());
    QCOMPARE(run.exitCode, exitCode);

    QFile written(metrics);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray exposition = written.readAll();
    QVERIFY2(exposition.contains(QStringLiteral("\norlenna_manifest_state{url=\"%1\"} %2\n")
                                     .arg(QString::fromUtf8(first.mid(first.indexOf(" - ") + 3))
                                              .section(QStringLiteral(": "), 0, 0))
                                     .arg(exitCode)
                                     .toUtf8()),
        exposition.constData());
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        QSKIP("promtool (package prometheus) is not installed: the metrics are not linted");
    QProcess lint;
    lint.start(promtool, { QStringLiteral("check"), QStringLiteral("metrics") });
    QVERIFY(lint.waitForStarted());
    lint.write(exposition);
    lint.closeWriteChannel();
    QVERIFY(lint.waitForFinished(30000));
    const QByteArray said = lint.readAllStandardOutput() + lint.readAllStandardError();
    QVERIFY2(said.isEmpty() && lint.exitCode() == 0, (said + exposition).constData());
}

// One edge of a host with several addresses set apart from the others, as
// an edge of a CDN or the IPv6 address of a dual-stack host can be: its
// address, a certificate, a behaviour, or not listening.
struct Edge
{
    // The order of the fields matters: rows fill them by position, so { address, {}, {}, true } is
    // an edge that is down with nothing else changed. An empty certificate or plan leaves the edge
    // as the rest of the host.
    QString address;
    QString certificate = {};
    QJsonObject plan = {};
    bool down = false;
};
using EdgeList = QList<Edge>;
// The macro specialises a template at global scope, so it cannot stand inside a namespace. That is
// why Edge and EdgeList sit between the two anonymous ones. With it the list can be a column of a
// test table.
Q_DECLARE_METATYPE(EdgeList)

namespace {

// The version before the good one and the same length, so an edge that serves it differs from the
// others in its version and not in its size.
const QByteArray otherManifest = R"({"Launcher":{"Version":"1.4.1"}})";

// Makes every address healthy, then sets the given edges apart. Returns the server's message for
// the first call that failed, or an empty string, so the caller can check it with the message in
// hand.
QString setUpEdges(ManifestServer &server, const EdgeList &edges)
{
    // The calls for the whole host come first and those for one address after them, so an edge's
    // own settings stand. The "edges" certificate is needed because init's is for localhost and
    // would fail the name check. Both calls are made before either reply is looked at.
    for (const QJsonObject &reply : { server.useCertificate(QStringLiteral("edges")),
             server.behave(ManifestServer::answer(goodManifest)) })
        if (!reply.value(QLatin1String("ok")).toBool())
            return reply.value(QLatin1String("error")).toString();
    for (const Edge &edge : edges) {
        QList<QJsonObject> replies;
        if (!edge.certificate.isEmpty())
            replies << server.useCertificate(edge.certificate, edge.address);
        if (!edge.plan.isEmpty())
            replies << server.behave(edge.plan, edge.address);
        if (edge.down)
            replies << server.listen(false, edge.address);
        for (const QJsonObject &reply : replies)
            if (!reply.value(QLatin1String("ok")).toBool())
                return reply.value(QLatin1String("error")).toString();
    }
    return {};
}

} // namespace

// A host of several addresses is checked at each of them: the worst decides
// the state, the status line names the addresses that differ with their
// fault, what all share is said once, and the perfdata keeps its labels.
void tst_ManifestTool::everyAddress_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<EdgeList>("edges");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("status"); // the status line after "STATE - URL: "
    QTest::addColumn<QByteArray>("perfdata"); // what the perfdata holds
    QTest::addColumn<QByteArrayList>("lines"); // how lines of the long output start

    const QString edges = Edges::hostName();
    const QStringList none;
    const QJsonObject behind = ManifestServer::answer(otherManifest);
    QTest::newRow("every edge alike")
        << edges << EdgeList() << none << 0
        << QByteArray("players read version 1.4.2 at all 4 addresses | ")
        << QByteArray(" addresses=4;;;0 addresses_ok=4;;;0;4 ")
        << QByteArrayList { "OK addresses: edges.orlenna.test has 4 addresses, each checked, side "
                            "by side: 127.0.0.1, 127.0.0.2, 127.0.0.3, [::1]",
               "OK time: name lookup ", "OK version: players read 1.4.2" };
    QTest::newRow("IPv6 sends an expired certificate")
        << edges << EdgeList { { QStringLiteral("::1"), QStringLiteral("expired-edges") } } << none
        << 2
        << QByteArray(R"(1 of 4 addresses ([::1]): certificate for "edges.orlenna.test" expired )"
                      "on 2020-01-31 | ")
        << QByteArray(" expiry_days=-")
        << QByteArrayList {
               R"(CRITICAL expiry at [::1]: expired for "edges.orlenna.test" (it ends on 2020-01-31)",
               "OK version at 127.0.0.1, 127.0.0.2, 127.0.0.3: players read 1.4.2",
               "OK expiry at 127.0.0.1, 127.0.0.2, 127.0.0.3: the certificate for "
           };
    QTest::newRow("an edge serves the version before")
        << edges << EdgeList { { QStringLiteral("127.0.0.3"), {}, behind } } << none << 1
        << QByteArray("1 of 4 addresses (127.0.0.3) serves version 1.4.1, not 1.4.2 | ")
        << QByteArray(" addresses=4;;;0 addresses_ok=3;;;0;4 ")
        << QByteArrayList { "WARNING versions: the addresses serve different versions: 1.4.2 at "
                            "127.0.0.1, 127.0.0.2, [::1]; 1.4.1 at 127.0.0.3",
               "OK version at 127.0.0.3: players read 1.4.1" };
    QTest::newRow("an edge down")
        << edges << EdgeList { { QStringLiteral("127.0.0.2"), {}, {}, true } } << none << 2
        << QByteArray("1 of 4 addresses (127.0.0.2): the download fails: connection refused | ")
        << QByteArray(" addresses=4;;;0 addresses_ok=3;;;0;4 ")
        << QByteArrayList { "CRITICAL transfer at 127.0.0.2: players' launchers fail the check: "
                            "connection refused (libcurl: ",
               "OK time at 127.0.0.2: name lookup " };
    // The worst address decides, whichever address comes first: the first
    // is behind and lets caches keep its answer an hour, the last is down.
    QJsonObject behindAndCached = behind;
    behindAndCached.insert(QLatin1String("headers"),
        QJsonArray {
            QJsonArray { QStringLiteral("Cache-Control"), QStringLiteral("max-age=3600") } });
    QTest::newRow("one edge behind and cached long, another down")
        << edges
        << EdgeList { { QStringLiteral("127.0.0.1"), {}, behindAndCached },
               { QStringLiteral("::1"), {}, {}, true } }
        << none << 2
        << QByteArray("1 of 4 addresses ([::1]): the download fails: connection refused (and 2 "
                      "more below) | ")
        << QByteArray(" addresses=4;;;0 addresses_ok=2;;;0;4 ")
        << QByteArrayList {
               "WARNING versions: ", "WARNING cache at 127.0.0.1: ", "CRITICAL transfer at [::1]: "
           };
    const QStringList expect { QStringLiteral("--expect"), QStringLiteral("1.4.2") };
    QTest::newRow("--expect, served everywhere")
        << edges << EdgeList() << expect << 0
        << QByteArray("players read version 1.4.2 at all 4 addresses | ")
        << QByteArray(" addresses_expected=4;;;0;4 ")
        << QByteArrayList { "OK expected version: every address serves 1.4.2, as --expect asks" };
    QTest::newRow("--expect, an edge behind")
        << edges << EdgeList { { QStringLiteral("::1"), {}, behind } } << expect << 2
        << QByteArray("1 of 4 addresses ([::1]) does not serve 1.4.2 | ")
        << QByteArray(" addresses=4;;;0 addresses_ok=3;;;0;4 addresses_expected=3;;;0;4 ")
        << QByteArrayList { "CRITICAL expected version: 1.4.2 expected (--expect), but players' "
                            "launchers read 1.4.1 at [::1]" };
    QTest::newRow("--expect, an edge down")
        << edges << EdgeList { { QStringLiteral("127.0.0.2"), {}, {}, true } } << expect << 2
        << QByteArray("1 of 4 addresses (127.0.0.2): the download fails: connection refused (and "
                      "1 more below) | ")
        << QByteArray(" addresses_expected=3;;;0;4 ")
        << QByteArrayList { "CRITICAL expected version: 1.4.2 expected (--expect), but players' "
                            "launchers read no version at 127.0.0.2" };
    // write writes it, and players' launchers read it: the gate takes it too.
    QTest::newRow("--expect, a version of ten digits")
        << edges
        << EdgeList { { {}, {},
               ManifestServer::answer(R"({"Launcher":{"Version":"1000000000.0.0"}})") } }
        << QStringList { QStringLiteral("--expect"), QStringLiteral("1000000000.0.0") } << 0
        << QByteArray("players read version 1000000000.0.0 at all 4 addresses | ")
        << QByteArray(" addresses=4;;;0 addresses_ok=4;;;0;4 addresses_expected=4;;;0;4 ")
        << QByteArrayList { "OK expected version: every address serves 1000000000.0.0" };
    // How many addresses fail comes first, then the first one's fault, which
    // the others need not share.
    QTest::newRow("three edges failing, two ways")
        << edges
        << EdgeList { { QStringLiteral("127.0.0.2"), {}, {}, true },
               { QStringLiteral("127.0.0.3"), {}, {}, true },
               { QStringLiteral("::1"), QStringLiteral("expired-edges") } }
        << none << 2
        << QByteArray("3 of 4 addresses CRITICAL; at 127.0.0.2, 127.0.0.3: the download fails: "
                      "connection refused (and 1 more below) | ")
        << QByteArray(" addresses=4;;;0 addresses_ok=1;;;0;4 ")
        << QByteArrayList { "CRITICAL transfer at 127.0.0.2, 127.0.0.3: ",
               R"(CRITICAL expiry at [::1]: expired for "edges.orlenna.test")" };
    QTest::newRow("--address, one edge alone")
        << edges << EdgeList { { QStringLiteral("::1"), {}, behind } }
        << QStringList { QStringLiteral("--address"), QStringLiteral("[::1]") } << 0
        << QByteArray("players read version 1.4.1 at [::1] alone | ")
        << QByteArray(" addresses=1;;;0 addresses_ok=1;;;0;1 ")
        << QByteArrayList { "OK addresses: [::1] alone, as --address asks" };
    // The slowest connection is the one that never ended its handshake.
    QTest::newRow("an edge stalls its TLS handshake")
        << edges
        << EdgeList { { QStringLiteral("::1"), {},
               ManifestServer::behaviour(QStringLiteral("silent-tcp")) } }
        << none << 2
        << QByteArray("1 of 4 addresses ([::1]): the TLS handshake timed out | time=5.")
        << QByteArray(" connect=5.")
        << QByteArrayList { "CRITICAL time at [::1]: the TLS handshake did not end in time" };
    // An address that the name does not give is one that no player reaches.
    QTest::newRow("--address, not one of the name's")
        << edges << EdgeList()
        << QStringList { QStringLiteral("--address"), QStringLiteral("127.0.0.4") } << 2
        << QByteArray("the download fails: connection refused at 127.0.0.4 alone | ")
        << QByteArray(" addresses=1;;;0 addresses_ok=0;;;0;1 ")
        << QByteArrayList {
               "OK addresses: 127.0.0.4 alone, as --address asks; it is not among the "
               "addresses of edges.orlenna.test (127.0.0.1, 127.0.0.2, 127.0.0.3 and 1 "
               "more), so players' launchers do not reach it"
           };
    QTest::newRow("--address, one of the name's written otherwise")
        << edges << EdgeList()
        << QStringList { QStringLiteral("--address"), QStringLiteral("[0:0::1]") } << 0
        << QByteArray("players read version 1.4.2 at [0:0::1] alone | ")
        << QByteArray(" addresses=1;;;0 addresses_ok=1;;;0;1 ")
        << QByteArrayList { "OK addresses: [0:0::1] alone, as --address asks; players' launchers "
                            "may reach the others of edges.orlenna.test" };
    QTest::newRow("more addresses than one check takes")
        << Edges::manyHostName() << EdgeList() << none << 2
        << QByteArray("13 of 16 addresses (127.0.0.4, 127.0.0.5, 127.0.0.6 and 10 more): the "
                      "download fails: connection refused | ")
        << QByteArray(" addresses=16;;;0 addresses_ok=3;;;0;16 ")
        << QByteArrayList { "OK addresses: many-edges.orlenna.test has 33 addresses; the first "
                            "16 checked, side by side (16 at most in one check)" };
}

void tst_ManifestTool::everyAddress()
{
    QFETCH(QString, host);
    QFETCH(EdgeList, edges);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, perfdata);
    QFETCH(QByteArrayList, lines);
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    // Several addresses and their names need support from the machine, which can be absent. That
    // is a reason to skip, as with the trust store.
    const QString why = Edges::whyUnavailable();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    const QString error = setUpEdges(server, edges);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const QString url = Edges::manifestUrl(host);
    const Run run = runTool(QStringList { QStringLiteral("check"), url } + options);
    const QByteArray first = run.out.left(run.out.indexOf('\n'));
    // The expected state word follows from the exit code, so the two cannot disagree without a
    // failure. The rows use 0, 1 and 2 only.
    const QByteArray state = exitCode == 0 ? "OK" : exitCode == 1 ? "WARNING" : "CRITICAL";
    QVERIFY2(first.startsWith(state + " - " + url.toUtf8() + ": " + status), run.out.constData());
    QVERIFY2(first.contains(perfdata), first.constData());
    for (const QByteArray &line : lines)
        QVERIFY2(!lineStartingWith(run.out, line).isEmpty(), (line + "\n" + run.out).constData());
    QCOMPARE(run.exitCode, exitCode);
}

// --launcher-log with --address still prints what this machine's launcher
// logs, over the connection its libcurl makes, not what the one address
// gives: here that address refuses the connection, and libcurl goes on to
// another.
void tst_ManifestTool::launcherLogWithAddress()
{
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    const QString why = Edges::whyUnavailable();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    const QString error
        = setUpEdges(server, EdgeList { { QStringLiteral("127.0.0.2"), {}, {}, true } });
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const QString url = Edges::manifestUrl(Edges::hostName());
    const Run own = runTool({ QStringLiteral("check"), QStringLiteral("--launcher-log"), url });
    QVERIFY2(own.out.contains("1.4.2"), own.out.constData());
    QVERIFY2(!own.out.contains("curl_easy_perform() failed"), own.out.constData());
    const Run pinned = runTool({ QStringLiteral("check"), QStringLiteral("--launcher-log"),
        QStringLiteral("--address"), QStringLiteral("127.0.0.2"), url });
    QCOMPARE(pinned.out, own.out);
    QCOMPARE(pinned.exitCode, 2);
}

// The name's lookup comes before every address's transfer, within the
// launcher's bound to connect, as players' launchers meet it: a slow one is
// in the times and their findings, and one that times out names its fix.
void tst_ManifestTool::nameLookupCounts_data()
{
    QTest::addColumn<QString>("mode"); // of the test name server
    QTest::addColumn<double>("delay"); // its answer's, in seconds
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("perfdata"); // a pattern that the first line contains
    QTest::addColumn<QByteArray>("line"); // how a line starts
    QTest::addColumn<QByteArray>("saying"); // and what it says

    const QString quick
        = QStringLiteral(R"(time=0\.\d{3}s;5;10;0;10 connect=0\.\d{3}s;2\.5;5;0;5)");
    QTest::newRow("an answer at once")
        << QStringLiteral("answer") << 0.0 << 0 << quick << QByteArray("OK time: name lookup ")
        << QByteArray(", within the bounds");
    // Past half the bound to connect (2.5 s), well within all of it (5 s).
    QTest::newRow("an answer 3 s late")
        << QStringLiteral("answer") << 3.0 << 1
        << QStringLiteral(R"(time=3\.\d{3}s;5;10;0;10 connect=3\.\d{3}s;2\.5;5;0;5)")
        << QByteArray("WARNING time: name lookup 3") << QByteArray("more than half of a bound");
    QTest::newRow("no answer") << QStringLiteral(
        "stall") << 0.0 << 2 << QStringLiteral(R"( addresses=0;;;0 addresses_ok=0;;;0;0 duration=)")
                               << QByteArray("CRITICAL time: the name lookup did not end in time")
                               << QByteArray("; make the name's DNS servers answer");
}

void tst_ManifestTool::nameLookupCounts()
{
    QFETCH(QString, mode);
    QFETCH(double, delay);
    QFETCH(int, exitCode);
    QFETCH(QString, perfdata);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, saying);
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    const QString unsandboxed = Sandbox::whyResolverNotSandboxed();
    if (!unsandboxed.isEmpty())
        QSKIP(qPrintable(unsandboxed + QStringLiteral(": the name's lookup is not checked")));
    NameServer names;
    const QString cannotServeNames = names.start();
    if (!cannotServeNames.isEmpty())
        QSKIP(qPrintable(QStringLiteral("the test name server cannot run, so the name's lookup "
                                        "is not checked: %1")
                             .arg(cannotServeNames)));
    QVERIFY_FIXTURE(names.setMode(mode, delay));
    // A name that only the name server gives an address (127.0.0.1).
    QVERIFY_FIXTURE(server.useCertificate(QStringLiteral("status-name")));

    const QString url = Edges::manifestUrl(QStringLiteral("status.orlenna.test"));
    const Run run = runTool({ QStringLiteral("check"), url });
    const QByteArray first = run.out.left(run.out.indexOf('\n'));
    QVERIFY2(QRegularExpression(perfdata).match(QString::fromUtf8(first)).hasMatch(),
        run.out.constData());
    const QByteArray found = lineStartingWith(run.out, line);
    QVERIFY2(found.contains(saying), run.out.constData());
    QCOMPARE(run.exitCode, exitCode);
}

// A wait checks once more when its time is up, and sleeps no longer than
// it: --wait 1, shorter than the pause between checks, is two checks a
// second apart, not one, nor two a pause apart.
void tst_ManifestTool::waitEndsOnTime()
{
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    const QString why = Edges::whyUnavailable();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    const QString error = setUpEdges(
        server, { { QStringLiteral("::1"), {}, ManifestServer::answer(otherManifest) } });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY_FIXTURE(server.reset());

    const Run run
        = runTool({ QStringLiteral("check"), Edges::manifestUrl(), QStringLiteral("--expect"),
            QStringLiteral("1.4.2"), QStringLiteral("--wait"), QStringLiteral("1") });
    const QByteArray behind = "orlenna-manifest: 3 of 4 addresses serve 1.4.2; not yet: [::1]\n";
    QCOMPARE(run.err, behind + behind);
    QCOMPARE(run.exitCode, 2);
    // Each check's requests start together; the last check's come when the
    // second is up. A pause (2 s) slept whole would put them 2 s apart.
    const QJsonArray requests = server.stats().value(QLatin1String("requests")).toArray();
    QVERIFY(!requests.isEmpty());
    const double apart = requests.last()[QLatin1String("at")].toDouble()
        - requests.first()[QLatin1String("at")].toDouble();
    QVERIFY2(apart > 0.5 && apart < 1.8, qPrintable(QString::number(apart)));
}

// A deploy's gate: the check again until every address serves the version,
// or the wait is over; how many do on standard error, the plugin's output
// that of the last check alone.
void tst_ManifestTool::waitForTheVersion_data()
{
    // The two rows share one start, with ::1 behind. Only the first of them mends it during the
    // wait, so what differs at the end comes from that change.
    QTest::addColumn<bool>("arrives"); // the edge behind gets the version during the wait
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("status");
    QTest::newRow("the edge behind catches up")
        << true << 0 << QByteArray("OK - %1: players read version 1.4.2 at all 4 addresses | ");
    QTest::newRow("the edge behind stays behind")
        << false << 2 << QByteArray("CRITICAL - %1: 1 of 4 addresses ([::1]) does not serve 1.4.2");
}

// Drives QProcess itself and not through runTool, since the edge has to change while the tool is
// still running and its progress is read in between.
void tst_ManifestTool::waitForTheVersion()
{
    QFETCH(bool, arrives);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, status);
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    const QString why = Edges::whyUnavailable();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    const QString error = setUpEdges(
        server, { { QStringLiteral("::1"), {}, ManifestServer::answer(otherManifest) } });
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Long enough for the edge to catch up however slow the machine; the
    // edge that stays behind is waited for a short while only.
    const QString url = Edges::manifestUrl();
    QProcess tool;
    tool.start(QStringLiteral(ORLENNA_MANIFEST_FIXTURE),
        { QStringLiteral("check"), url, QStringLiteral("--expect"), QStringLiteral("1.4.2"),
            QStringLiteral("--wait"), arrives ? QStringLiteral("120") : QStringLiteral("3") });
    QVERIFY(tool.waitForStarted(10000));
    tool.setReadChannel(QProcess::StandardError); // what waitForReadyRead waits for
    QByteArray progress;
    const QByteArray behind = "orlenna-manifest: 3 of 4 addresses serve 1.4.2; not yet: [::1]\n";
    // The edge is changed only after the tool has said that it is behind, so at least one check
    // has seen the old version. Changing it earlier could let the first check succeed and leave
    // the repeat untested. The loop also ends when the tool exits, and the check after it then
    // fails with what was read.
    while (!progress.contains(behind) && tool.state() == QProcess::Running)
        if (tool.waitForReadyRead(60000))
            progress += tool.readAllStandardError();
    QVERIFY2(progress.contains(behind), progress.constData());
    // Only ::1 is changed, as the other three serve this manifest already. The next check of the
    // running tool is the one to find it.
    if (arrives)
        QVERIFY_FIXTURE(server.behave(ManifestServer::answer(goodManifest), QStringLiteral("::1")));
    // Three minutes, so the 120 s of the first row plus a last check of up to 15 s fit inside, and
    // it is the tool that ends the wait and not the test.
    QVERIFY(tool.waitForFinished(180000));
    progress += tool.readAllStandardError();
    const QByteArray out = tool.readAllStandardOutput();
    // The row's text has %1 in place of the URL, which is filled in here.
    QVERIFY2(out.startsWith(QString::fromLatin1(status).arg(url).toUtf8()),
        (progress + out).constData());
    QVERIFY2(!out.contains("orlenna-manifest:"), out.constData());
    // The search for a line feed starts one character before the final one, so it finds the end of
    // the line before the last. With a single line it finds none, and -1 + 1 = 0 takes the text
    // from its start.
    const QByteArray last = progress.mid(progress.lastIndexOf('\n', progress.size() - 2) + 1);
    QCOMPARE(
        last, arrives ? QByteArray("orlenna-manifest: 4 of 4 addresses serve 1.4.2\n") : behind);
    QCOMPARE(tool.exitCode(), exitCode);
}

// Every request of a check shares one budget, the launcher's two bounds
// added (15 s), which the manual page states as the longest a check takes:
// a host that stalls at every address is waited for side by side, and a
// host that answers late and then stalls the request that would explain
// its answer is not waited for twice.
void tst_ManifestTool::checkEndsWithinItsBudget_data()
{
    QTest::addColumn<QJsonObject>("plan");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<double>("atLeast"); // seconds
    QTest::addColumn<QByteArray>("line"); // how a line of the long output starts

    // Four addresses one after another would take 40 s.
    QTest::newRow("every address stalls its answer")
        << ManifestServer::behaviour(QStringLiteral("never-answer")) << QStringList() << 8.0
        << QByteArray("CRITICAL time: the answer did not end in time");
    // A deploy's gate reads each address on several connections: 120 s one
    // after another.
    QTest::newRow("every address stalls each of a gate's reads")
        << ManifestServer::behaviour(QStringLiteral("never-answer"))
        << QStringList { QStringLiteral("--expect"), QStringLiteral("1.4.2") } << 8.0
        << QByteArray("CRITICAL time: the answer did not end in time");
    // A 403 page over 9.5 s, then the request with a User-Agent stalls: 19.5 s
    // if each request had bounds of its own.
    QJsonObject late = refuseWithoutUserAgent(goodManifest);
    late.insert(QLatin1String("interval_ms"), 195);
    late.insert(QLatin1String("stall_identified"), true);
    QTest::newRow("a late 403, then a stalled request with a User-Agent")
        << late << QStringList() << 12.5
        << QByteArray("CRITICAL HTTP: 403: the launcher does not look at the status and reads "
                      "this answer's body as the manifest; the same request with a User-Agent "
                      "got no answer either: the answer timed out");
}

void tst_ManifestTool::checkEndsWithinItsBudget()
{
    QFETCH(QJsonObject, plan);
    QFETCH(QStringList, options);
    QFETCH(double, atLeast);
    QFETCH(QByteArray, line);
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    const QString why = Edges::whyUnavailable();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY_FIXTURE(server.useCertificate(QStringLiteral("edges")));
    QVERIFY_FIXTURE(server.behave(plan));

    QElapsedTimer timer;
    timer.start();
    const Run run
        = runTool(QStringList { QStringLiteral("check"), Edges::manifestUrl() } + options);
    const double seconds = double(timer.elapsed()) / 1000;
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(!lineStartingWith(run.out, line).isEmpty(), run.out.constData());
    // Within the budget with a wide margin for a busy machine, and not
    // short of what the host was given.
    QVERIFY2(seconds >= atLeast && seconds < 15 + 2.5, qPrintable(QString::number(seconds)));
}

// Whatever the manifest holds, the plugin syntax of the output is the tool's
// own: the status line is one short line with one '|', and no later line has
// one, as a monitoring engine would read the rest of such a line as perfdata.
// The launcher's lines come last, marked, escaped, and cut short when long.
// The state is the one the manifest itself earns, '|' or not.
void tst_ManifestTool::noByteOfTheBodyIsPluginSyntax_data()
{
    // Where a body has an escape before a letter from a to f, its literal is split in two: "\x1b"
    // followed by "c" in one literal would be read as a single, longer hexadecimal escape.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("launcherLine"); // how one line of the report starts
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("summary"); // what the status text says after the URL

    QTest::newRow("a '|' in another member")
        << QByteArray(R"({"Launcher":{"Version":"1.4.2"},"News":"a|b=1;2;3"})")
        << QByteArray(R"(launcher: {"Launcher":{"Version":"1.4.2"},"News":"a\u007cb=1;2;3"})") << 0
        << QByteArray("players read version 1.4.2 at all 2 addresses");
    // The launcher reads the digits before the '|' alone.
    QTest::newRow("a '|' in the version")
        << QByteArray(R"({"Launcher":{"Version":"1.4.2|size=1B"}})")
        << QByteArray("launcher: This is the launcher version:  1.4.2") << 1
        << QByteArray(R"(players read version 1.4.2, not "1.4.2\u007csize=1B" at all 2 addresses)");
    // The body's own line feeds make it five lines of the launcher's log, and each must be marked
    // on its own. The row looks at the second, whose two spaces of indent stay after the marker.
    QTest::newRow("pretty-printed")
        << QByteArray("{\n  \"Launcher\": {\n    \"Version\": \"1.4.2\"\n  }\n}\n")
        << QByteArray("launcher:   \"Launcher\": {") << 0
        << QByteArray("players read version 1.4.2 at all 2 addresses");
    // As the manual page says: the launcher's caret notation (ESC as ^[),
    // and what is left of control characters (a tab) escaped by the tool.
    QTest::newRow("a tab and an escape in another member")
        << QByteArray("{\"Launcher\":{\"Version\":\"1.4.2\"},\"N\":\"a\tb\x1b"
                      "c\"}")
        << QByteArray(R"(launcher: {"Launcher":{"Version":"1.4.2"},"N":"a\u0009b^[c"})") << 1
        << QByteArray(
               "manifest not strict JSON at byte 38, counted from 0 (line 1, column 39): "
               R"(invalid string: control character U+0009 (HT) must be escaped to \u0009 or \t )"
               "at all 2 addresses");
    // As long as the one that Icinga 2 once showed: the status line and the
    // whole output stay within what monitoring engines keep, the version in
    // the status line cut to a few dozen characters.
    QTest::newRow("a version of 8,096 characters") << QByteArray(R"({"Launcher":{"Version":"1.4.2)")
            + QByteArray(8091, 'x') + QByteArray(R"("}})")
                                                   << QByteArray("launcher: (") << 1
                                                   << "players read version 1.4.2, not \"1.4.2"
            + QByteArray(35, 'x') + "...\" at all 2 addresses";
    // The text before the padding is 39 bytes and the end 2, which with 2,000,000 makes the
    // 2000041 of the message. It is a single line, so none of it fits the 2 KiB of launcher's
    // lines and only the note on what was left out is shown.
    QTest::newRow("2 MB of '|'") << QByteArray(R"({"Launcher":{"Version":"1.4.2"},"Pad":")")
            + QByteArray(2000000, '|') + QByteArray(R"("})")
                                 << QByteArray("launcher: (") << 1
                                 << QByteArray(
                                        "manifest of 2000041 bytes, too large at all 2 addresses");
}

void tst_ManifestTool::noByteOfTheBodyIsPluginSyntax()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, launcherLine);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, summary);
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(body)));

    const Run run = runTool({ QStringLiteral("check") });
    QList<QByteArray> lines = run.out.split('\n');
    QVERIFY(lines.size() > 2);
    // Taken off the list, as it is the one line allowed a '|'. The loop below then asks of each
    // line left that it has none, the launcher's lines included.
    const QByteArray first = lines.takeFirst();
    QVERIFY2(first.count('|') == 1 && first.size() < 400, first.constData());
    for (const QByteArray &line : lines)
        QVERIFY2(!line.contains('|'), line.constData());
    // The limit holds for the 2 MB body as well, so it tests that the report is cut and not merely
    // that small manifests give small reports.
    QVERIFY2(run.out.size() < 8192, QByteArray::number(run.out.size()).constData());
    QVERIFY2(!lineStartingWith(run.out, launcherLine).isEmpty(), run.out.constData());
    // The index is the exit code, in the order of the plugins' states. qBound keeps an unexpected
    // value in a row from reading past the array.
    const QByteArray states[] = { "OK", "WARNING", "CRITICAL", "UNKNOWN" };
    const QByteArray status = states[qBound(0, exitCode, 3)] + " - " + manifestUrl.toUtf8() + ": ";
    QVERIFY2(first.startsWith(status + summary + " | "), first.constData());
    QCOMPARE(run.exitCode, exitCode);
}

// The launcher's own fetch fails when it refuses the certificate; the second
// fetch, which skips verification to read the chain the server sends, stops
// after the handshake: nothing goes over a connection that was not trusted.
void tst_ManifestTool::refusedChainGetsNoRequest_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::newRow("leaf without its intermediate") << QStringLiteral("leaf-only");
    QTest::newRow("untrusted CA") << QStringLiteral("untrusted-localhost");
    QTest::newRow("expired") << QStringLiteral("expired");
    QTest::newRow("another name") << QStringLiteral("other-host");
}

// Counts what reached the server during one check. The certificates here fail for four different
// reasons, since each could take another path through the tool.
void tst_ManifestTool::refusedChainGetsNoRequest()
{
    QFETCH(QString, certificate);
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    QVERIFY_FIXTURE(server.useCertificate(certificate));
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(goodManifest)));
    // Last of the preparations, so the counters hold nothing from earlier tests and start with the
    // tool's first connection.
    QVERIFY_FIXTURE(server.reset());

    const Run run = runTool({ QStringLiteral("check") });
    QCOMPARE(run.exitCode, 2);
    // The tool can exit before the server has finished with its connections. Reading the counters
    // at once could miss a request that is still being noted, and the 0 below would prove nothing.
    QVERIFY_FIXTURE(server.waitUntilIdle());
    const QJsonObject seen = server.stats();
    // The launcher's handshake, refused, and the chain's, completed.
    QVERIFY2(seen.value(QLatin1String("accepted")).toInt() >= 2, run.out.constData());
    // Meaningful only together with the count of connections above: no requests and no connections
    // would also be what a tool that never called the host leaves.
    QCOMPARE(seen.value(QLatin1String("requests")).toArray().size(), 0);
}

void tst_ManifestTool::tlsVersionsLearntWithoutARequest_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QJsonObject>("tls"); // the host's TLS, as the server's plan shapes it
    // The same host as gnutls-serv's priority string, where Python cannot serve it.
    QTest::addColumn<QString>("gnutls");
    // What the tool's OpenSSL is configured to refuse here (an OpenSSL cipher
    // list); empty: this machine's configuration, as it is.
    QTest::addColumn<QString>("refusing");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("verdict");
    QTest::addColumn<QByteArray>("saying");

    QTest::newRow("TLS 1.0 alone")
        << QStringLiteral("localhost") << QJsonObject { { "tls", "TLSv1" } } << QString()
        << QString() << 2 << QByteArray("CRITICAL TLS: the host offers only TLS 1.0 (")
        << QByteArray("), which the launcher's libcurl (with OpenSSL/3");
    QTest::newRow("TLS 1.1 alone")
        << QStringLiteral("localhost") << QJsonObject { { "tls", "TLSv1_1" } } << QString()
        << QString() << 2 << QByteArray("CRITICAL TLS: the host offers only TLS 1.1 (")
        << QByteArray("enable TLS 1.2 and TLS 1.3");
    // RFC 7919's groups left out, so that the host keeps to its 1024-bit DH.
    const QString dheAlone = QStringLiteral(
        "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+DHE-RSA:-CIPHER-ALL:+AES-128-GCM:-GROUP-DH-ALL");
    const QJsonObject dhe { { "tls", "TLSv1_2" }, { "ciphers", "DHE-RSA-AES128-GCM-SHA256" },
        { "dh", "dh1024.pem" } };
    QTest::newRow("TLS 1.2 with 1024-bit DH alone")
        << QStringLiteral("rsa-localhost") << dhe << dheAlone << QString() << 2
        << QByteArray("CRITICAL TLS: the host offers TLS 1.2 (DHE-RSA-AES128-GCM-SHA256), but "
                      "only below OpenSSL's default security level")
        << QByteArray("offer ECDHE key exchange");
    QTest::newRow("TLS 1.2 with DH alone, which this machine's OpenSSL refuses")
        << QStringLiteral("rsa-localhost") << dhe << dheAlone << QStringLiteral("kDHE") << 3
        << QByteArray("UNKNOWN TLS: the host offers TLS 1.2 (DHE-RSA-AES128-GCM-SHA256), which "
                      "this machine's TLS library (OpenSSL/3")
        << QByteArray("players' launchers use their own (Debian's OpenSSL, Schannel on Windows), "
                      "which may allow it, so this check cannot tell whether they connect");
    // What this machine's OpenSSL can make, but its configuration leaves out.
    QTest::newRow("TLS 1.2 with AES-GCM alone, which this machine's configuration refuses")
        << QStringLiteral("rsa-localhost")
        << QJsonObject { { "tls", "TLSv1_2" }, { "ciphers", "ECDHE-RSA-AES128-GCM-SHA256" } }
        << QString() << QStringLiteral("AESGCM") << 3
        << QByteArray("UNKNOWN TLS: the host offers TLS 1.2 (ECDHE-RSA-AES128-GCM-SHA256), which "
                      "this machine's TLS library (OpenSSL/3")
        << QByteArray(", configured by ");
}

void tst_ManifestTool::tlsVersionsLearntWithoutARequest()
{
    // The launcher's handshake fails, and the handshakes that learn what the
    // host offers send nothing after them.
    QFETCH(QString, certificate);
    QFETCH(QJsonObject, tls);
    QFETCH(QString, gnutls);
    QFETCH(QString, refusing);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, verdict);
    QFETCH(QByteArray, saying);
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    const bool dhe
        = tls.value(QLatin1String("ciphers")).toString().startsWith(QLatin1String("DHE"));
    if (dhe && refusing.isEmpty()) {
        const QString why = whyNoDheOffered();
        if (!why.isEmpty())
            QSKIP(qPrintable(why
                + QStringLiteral(": the verdict on a host that offers only DHE, as a "
                                 "launcher whose OpenSSL offers DHE meets it, is "
                                 "not verified here")));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!refusing.isEmpty()) {
        const QString configuration = refusingConfiguration(scratch, refusing);
        QVERIFY(!configuration.isEmpty());
        environment.insert(QStringLiteral("OPENSSL_CONF"), configuration);
    }
    const QString unservable = server.whyCannotServe(certificate, tls);
    GnutlsHost standIn;
    if (!unservable.isEmpty()) {
        if (gnutls.isEmpty())
            QSKIP(qPrintable(QStringLiteral("this machine's Python cannot serve this host's TLS "
                                            "(%1): the verdict on it is not verified here")
                                 .arg(unservable)));
        QVERIFY_FIXTURE(server.listen(false));
        const QString started
            = standIn.start(certificate, gnutls, tls[QLatin1String("dh")].toString());
        if (!started.isEmpty())
            QSKIP(qPrintable(QStringLiteral("this machine's Python cannot serve this host's TLS "
                                            "(%1), and %2: the verdict on it is not verified here")
                                 .arg(unservable, started)));
    } else {
        QJsonObject plan = ManifestServer::answer(goodManifest);
        for (auto it = tls.begin(); it != tls.end(); ++it)
            plan.insert(it.key(), it.value());
        QVERIFY_FIXTURE(server.useCertificate(certificate));
        QVERIFY_FIXTURE(server.behave(plan));
        QVERIFY_FIXTURE(server.reset());
    }

    const Run run = runTool(ORLENNA_MANIFEST_FIXTURE, { QStringLiteral("check") }, {}, environment);
    QCOMPARE(run.exitCode, exitCode);
    const QByteArray line = lineStartingWith(run.out, verdict);
    QVERIFY2(line.contains(saying), run.out.constData());
    if (!unservable.isEmpty())
        return; // the stand-in counts no requests; the rows above show that none is sent
    QVERIFY_FIXTURE(server.waitUntilIdle());
    const QJsonObject stats = server.stats();
    QVERIFY2(stats.value(QLatin1String("handshakes")).toInt() >= 1,
        qPrintable(QJsonDocument(stats).toJson()));
    QCOMPARE(stats.value(QLatin1String("requests")).toArray(), QJsonArray());
}

void tst_ManifestTool::certificateNamesAreConsoleSafe()
{
    // A name that would set the terminal's title and clear its screen, with
    // a DEL: every line the tool prints shows them escaped.
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    QVERIFY_FIXTURE(server.useCertificate(QStringLiteral("control-name")));
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(goodManifest)));

    const Run run = runTool({ QStringLiteral("check") });
    QCOMPARE(run.exitCode, 2);
    const QByteArray escaped = R"("status\u001b]0;owned\u0007\u001b[2J\u007f.test")";
    const QByteArray line = lineStartingWith(run.out, "CRITICAL host name: ");
    QVERIFY2(line.startsWith(
                 "CRITICAL host name: the certificate is for " + escaped + ", not for localhost"),
        run.out.constData());
    // libcurl's own words, which quote the name, too.
    QVERIFY2(line.count(escaped.mid(1, escaped.size() - 2)) == 2, line.constData());
    // Decoded before the scan, because the control characters from U+0080 to U+009F are meant as
    // characters. As bytes, those values also occur inside ordinary UTF-8 letters ("À" is C3 80)
    // and would fail a harmless name.
    const QString text = QString::fromUtf8(run.out);
    // Allows the line feed that ends a line and otherwise nothing below the space, no DEL (0x7f)
    // and nothing from 0x80 to 0x9f, which some terminals obey like escape sequences.
    for (const QChar c : text)
        QVERIFY2(c == QLatin1Char('\n')
                || (c >= QLatin1Char(' ') && c.unicode() != 0x7f
                    && (c.unicode() < 0x80 || c.unicode() > 0x9f)),
            qPrintable(QStringLiteral("U+%1 in: %2")
                           .arg(int(c.unicode()), 4, 16, QLatin1Char('0'))
                           .arg(text.toHtmlEscaped())));
}

void tst_ManifestTool::launcherLogIsTheLaunchersOwn_data()
{
    QTest::addColumn<QJsonObject>("plan");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("down"); // one address of localhost that refuses, or none

    const QString none;
    QTest::newRow("healthy") << ManifestServer::answer(goodManifest) << true << none;
    QTest::newRow("failed download") << ManifestServer::answer(goodManifest) << false << none;
    QTest::newRow("wrong format") << ManifestServer::answer(R"({"Launcher":{"Version":"v1.4.2"}})")
                                  << true << none;
    QTest::newRow("403 page") << refuseWithoutUserAgent(goodManifest) << true << none;
    QTest::newRow("control characters")
        << ManifestServer::answer("{\"Launcher\":{\"Version\":\"\x1b]0;x\x07\"},\"N\":\"\r\"}")
        << true << none;
    // The launcher's libcurl goes on to the address that answers, whichever
    // it tries first: its lines are those of that answer, not of the first
    // address checked.
    QTest::newRow("127.0.0.1 down, ::1 answering")
        << ManifestServer::answer(goodManifest) << true << QStringLiteral("127.0.0.1");
    QTest::newRow("::1 down, 127.0.0.1 answering")
        << ManifestServer::answer(goodManifest) << true << QStringLiteral("::1");
}

void tst_ManifestTool::launcherLogIsTheLaunchersOwn()
{
    QFETCH(QJsonObject, plan);
    QFETCH(bool, listening);
    QFETCH(QString, down);
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    QVERIFY_FIXTURE(server.behave(plan));
    QVERIFY_FIXTURE(server.listen(listening));
    if (!down.isEmpty())
        QVERIFY_FIXTURE(server.listen(false, down));

    const Run tool = runTool({ QStringLiteral("check"), QStringLiteral("--launcher-log") });
    QVERIFY(!tool.out.isEmpty());

    QProcess launcher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The minimal platform shows the window nowhere and adds no line of its own.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.path());
    launcher.setProcessEnvironment(environment);
    launcher.start(QStringLiteral(LAUNCHER_FIXTURE_EXECUTABLE), {});
    QVERIFY2(launcher.waitForStarted(10000), qPrintable(launcher.errorString()));
    QByteArray seen;
    QDeadlineTimer deadline(30000);
    while (seen.size() < tool.out.size() && launcher.state() == QProcess::Running
        && !deadline.hasExpired()) {
        launcher.waitForReadyRead(100);
        seen += launcher.readAllStandardError();
    }
    launcher.kill();
    launcher.waitForFinished(10000);
    seen += launcher.readAllStandardError();
    QCOMPARE(tool.out, seen);
}

void tst_ManifestTool::checkFile_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("fromStandardInput");
    QTest::addColumn<int>("exitCode");
    // What the launcher would log for the body, in full. The same value serves twice: marked, as
    // the end of the report, and bare, as the whole output of --launcher-log.
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QByteArray>("verdict");

    // Two spaces follow the colon, as the launcher writes them. Expected text is compared byte for
    // byte, so both must stay.
    const QByteArray versionLine = "This is the launcher version:  ";
    QTest::newRow("good file") << goodManifest << false << 0
                               << goodManifest + '\n' + versionLine + "1.4.2\n"
                               << QByteArray("OK version: players read 1.4.2");
    QTest::newRow("good standard input")
        << goodManifest << true << 0 << goodManifest + '\n' + versionLine + "1.4.2\n"
        << QByteArray("OK - standard input: players read version 1.4.2");
    const QByteArray array = R"([{"Launcher":{"Version":"1.4.2"}}])";
    // Valid JSON with the version inside, but the launcher looks for members of an object and
    // finds none. The version it complains about is empty, hence nothing after the two spaces of
    // "Wrong version format:".
    QTest::newRow("array, not an object")
        << array << false << 2 << array + "\nWrong version format:  \n" + versionLine + "0.0.0\n"
        << QByteArray("CRITICAL JSON: JSON, but an array, not an object");
    // The log starts with an empty line: the launcher logs the body even when there is none, then
    // the complaint and 0.0.0.
    QTest::newRow("empty standard input")
        << QByteArray() << true << 2 << "\nWrong version format:  \n" + versionLine + "0.0.0\n"
        << QByteArray("CRITICAL body: empty");
}

void tst_ManifestTool::checkFile()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, fromStandardInput);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, log);
    QFETCH(QByteArray, verdict);
    // No network: the server refuses every connection meanwhile.
    QVERIFY_FIXTURE(server.listen(false));
    QVERIFY_FIXTURE(server.reset());

    const QString file = scratch.filePath(QStringLiteral("index.json"));
    QVERIFY(writeFile(file, body));
    // '-' is the name for standard input, and runTool closes the channel after the body so that
    // the tool sees its end. The other rows read the file just written.
    const Run run = fromStandardInput
        ? runTool({ QStringLiteral("check"), QStringLiteral("-") }, body)
        : runTool({ QStringLiteral("check"), file });
    // The launcher's lines must be the last of the report, each with its marker, so nothing of the
    // tool's own may follow them.
    QVERIFY2(run.out.endsWith(markedLauncherLines(log)), run.out.constData());
    QVERIFY2(!lineStartingWith(run.out, verdict).isEmpty(), run.out.constData());
    QCOMPARE(run.exitCode, exitCode);
    const Run logOnly = fromStandardInput
        ? runTool(
            { QStringLiteral("check"), QStringLiteral("--launcher-log"), QStringLiteral("-") },
            body)
        : runTool({ QStringLiteral("check"), QStringLiteral("--launcher-log"), file });
    QCOMPARE(logOnly.out, log);
    QCOMPARE(server.stats().value(QLatin1String("accepted")).toInt(), 0);
}

// The long output keeps the launcher's lines up to 2 KiB of its log, whole
// lines only, and says how many bytes it leaves out; --launcher-log prints
// them all. Monitoring engines keep a few kilobytes of a plugin's output.
void tst_ManifestTool::launcherLinesCutShort_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("cut");

    // The launcher logs the body, then a line of 36 bytes with the version: a
    // body of 2048 - 37 bytes on one line makes a log of 2 KiB, with the line
    // feed between its two lines.
    const QByteArray head = R"({"Launcher":{"Version":"1.4.2"},"Pad":")";
    const auto padded
        = [&](int size) { return head + QByteArray(size - head.size() - 2, 'x') + "\"}"; };
    // 2011 bytes of body, 1 line feed and the 36 bytes of the version line make 2048, without the
    // last line feed. This is the longest log that is shown whole.
    QTest::newRow("2 KiB of lines") << padded(2048 - 37) << false;
    // 2012 bytes of body push the sum to 2049, so the version line no longer fits and is left out
    // as a whole: 37 bytes with its line feed.
    QTest::newRow("1 byte more") << padded(2048 - 36) << true;
    QByteArray lines = goodManifest.chopped(1);
    // The numbers are padded to four digits so the lines are equally long, 32 bytes with comma and
    // line feed. The cut then falls between two lines well inside the body.
    for (int i = 0; i < 1000; ++i)
        lines += ",\n\"p" + QByteArray::number(i).rightJustified(4, '0') + "\":\""
            + QByteArray(20, 'x') + '"';
    QTest::newRow("1,000 short lines") << lines + '}' << true;
    // The first line alone is beyond the limit. As lines are not cut in the middle, none is shown
    // and the report has only the note on how much was left out.
    QTest::newRow("a first line of 3 KiB") << padded(3072) << true;
}

void tst_ManifestTool::launcherLinesCutShort()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, cut);
    const QString file = scratch.filePath(QStringLiteral("index.json"));
    QVERIFY(writeFile(file, body));
    // The uncut log from the same tool serves as the reference, so the test does not depend on how
    // the launcher words its lines. launcherLogIsTheLaunchersOwn is what ties that log to the
    // launcher.
    const QByteArray log
        = runTool({ QStringLiteral("check"), QStringLiteral("--launcher-log"), file }).out;
    QVERIFY(log.endsWith("This is the launcher version:  1.4.2\n"));
    const QByteArray out = runTool({ QStringLiteral("check"), file }).out;

    // The lines shown are the first lines of the log, as it has them.
    const QByteArray marker = "launcher: ";
    // The marker is looked for after a line feed, so only at the start of a line. Adding 1 steps
    // over the line feed and also turns "not found" into 0, which the check below rejects.
    const qsizetype first = out.indexOf('\n' + marker) + 1;
    QVERIFY2(first > 0, out.constData());
    QByteArray shown;
    QByteArray saysLeftOut;
    // Without its final line feed the text splits into lines only, with no empty piece that would
    // lack the marker. Each line from here to the end must have it.
    for (const QByteArray &line : out.mid(first).chopped(1).split('\n')) {
        QVERIFY2(line.startsWith(marker), line.constData());
        // The tool's note opens with a parenthesis after the marker, and no line of these bodies
        // does, so the two can be told apart.
        if (line.startsWith(marker + '('))
            saysLeftOut = line;
        else
            shown += line.mid(marker.size()) + '\n';
    }
    QVERIFY(log.startsWith(shown));
    // At most 2 KiB, with the line feeds between the lines.
    QVERIFY2(shown.size() - 1 <= 2048, QByteArray::number(shown.size()).constData());
    // Two signs of a cut, the note and the missing bytes, and both have to agree with the row: a
    // log cut without a word fails as surely as a note on a log that is whole.
    QCOMPARE(!saysLeftOut.isEmpty(), cut);
    QCOMPARE(shown.size() < log.size(), cut);
    if (!cut)
        return;
    // As many lines as fit, and the count of the bytes after them.
    const qsizetype next = log.indexOf('\n', shown.size());
    QVERIFY2(next > 2048, QByteArray::number(next).constData());
    // The bytes are counted from the end of the last line shown to the end of the log, line feeds
    // included, so the number and the lines shown add up to what --launcher-log prints.
    QCOMPARE(saysLeftOut,
        "launcher: (" + QByteArray::number(log.size() - shown.size())
            + " more bytes of its log; --launcher-log prints them all)");
}

// A check that cannot read its subject is UNKNOWN (3), whatever else it says.
void tst_ManifestTool::unreadableFileIsUnknown_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("no such file") << QStringLiteral("/nonexistent/index.json");
    // A folder exists and yet cannot be read as a file, so testing for existence alone would not
    // be enough to reach UNKNOWN.
    QTest::newRow("a folder") << scratch.path();
}

// The state has to be 3 and not 2: CRITICAL would tell a studio that its manifest is broken, when
// the tool has seen none.
void tst_ManifestTool::unreadableFileIsUnknown()
{
    QFETCH(QString, path);
    const Run run = runTool({ QStringLiteral("check"), path });
    QVERIFY2(
        run.out.startsWith("UNKNOWN - " + path.toUtf8() + ": cannot read "), run.out.constData());
    // What to give instead: a host's manifest address.
    QVERIFY2(run.out.contains(
                 "; to check a host, give its URL, https://HOST" LAUNCHER_MANIFEST_PATH "\n"),
        run.out.constData());
    QCOMPARE(run.exitCode, 3);
}

// Runs a second build, made with the placeholder for its default host. Called without a URL it has
// to report that and not try to fetch from a host that nobody set up.
void tst_ManifestTool::placeholderBuildFailsWithoutUrl()
{
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(goodManifest)));
    const Run run = runTool(ORLENNA_MANIFEST_PLACEHOLDER, { QStringLiteral("check") });
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(
        !lineStartingWith(run.out,
            "CRITICAL build: this build is made for the placeholder host status.orlenna.example")
             .isEmpty(),
        run.out.constData());
    // Given a URL, the same build checks it.
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    const Run given
        = runTool(ORLENNA_MANIFEST_PLACEHOLDER, { QStringLiteral("check"), manifestUrl });
    QCOMPARE(given.exitCode, 0);
}

// A wrong call is the UNKNOWN state, said on the first line of standard
// output as a monitoring engine reads it, and fetches nothing; the usage is
// for --help alone.
void tst_ManifestTool::wrongCalls_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("says"); // what is wrong

    const QString check = QStringLiteral("check");
    QTest::newRow("no command") << QStringList() << QByteArray("give a command: check or write");
    QTest::newRow("unknown command")
        << QStringList { QStringLiteral("publish") } << QByteArray("unknown command \"publish\"");
    QTest::newRow("unknown option") << QStringList { check, QStringLiteral("--insecure") }
                                    << QByteArray("Unknown option 'insecure'.");
    QTest::newRow("two URLs") << QStringList { check, manifestUrl, manifestUrl }
                              << QByteArray("check takes one URL or file at most");
    QTest::newRow("days not a number")
        << QStringList { check, QStringLiteral("--warn-days"), QStringLiteral("soon") }
        << QByteArray(R"(--warn-days takes a whole number of days, 0 or more, not "soon")");
    // Either would silence every expiry alert.
    QTest::newRow("negative --warn-days")
        << QStringList { check, QStringLiteral("--warn-days"), QStringLiteral("-30") }
        << QByteArray(R"(--warn-days takes a whole number of days, 0 or more, not "-30")");
    // Above the largest int, it would wrap to another number of days.
    QTest::newRow("--warn-days beyond an int")
        << QStringList { check, QStringLiteral("--warn-days"), QStringLiteral("4294967326") }
        << QByteArray(R"(--warn-days takes a whole number of days, 0 or more, not "4294967326")");
    QTest::newRow("negative --critical-days")
        << QStringList { check, QStringLiteral("--critical-days=-1") }
        << QByteArray(R"(--critical-days takes a whole number of days, 0 or more, not "-1")");
    QTest::newRow("--critical-days above --warn-days")
        << QStringList { check, QStringLiteral("--critical-days"), QStringLiteral("14"),
               QStringLiteral("--warn-days"), QStringLiteral("7") }
        << QByteArray("--critical-days (14) must not be more than --warn-days (7)");
    // A green check over plain HTTP would test no TLS, no chain and no expiry.
    QString plain = manifestUrl;
    plain.replace(0, 5, QStringLiteral("http"));
    QTest::newRow("plain HTTP") << QStringList { check, plain }
                                << plain.toUtf8()
            + ": players' launchers fetch the manifest over HTTPS only, so a check over HTTP "
              "tests nothing they do (no TLS, no certificate, no expiry); check "
            + manifestUrl.toUtf8();
    QTest::newRow("a URL without a host")
        << QStringList { check, QStringLiteral("https:///manifesto/index.json") }
        << QByteArray(R"("https:///manifesto/index.json" is not a URL that can be fetched)");
    QTest::newRow("--expect not a version")
        << QStringList { check, manifestUrl, QStringLiteral("--expect"), QStringLiteral("v1.4.2") }
        << QByteArray("--expect takes a version as players' launchers read it, major.minor.patch "
                      R"((1.4.2), not "v1.4.2")");
    // Players' launchers read 01.4.2 as 1.4.2: write refuses it, and so does the gate.
    QTest::newRow("--expect with a leading zero")
        << QStringList { check, manifestUrl, QStringLiteral("--expect"), QStringLiteral("01.4.2") }
        << QByteArray("--expect takes a version as players' launchers read it, major.minor.patch "
                      R"((1.4.2), not "01.4.2")");
    QTest::newRow("--wait without --expect")
        << QStringList { check, manifestUrl, QStringLiteral("--wait"), QStringLiteral("30") }
        << QByteArray("--wait waits for the version of --expect");
    QTest::newRow("--wait below zero")
        << QStringList { check, manifestUrl, QStringLiteral("--expect"), QStringLiteral("1.4.2"),
               QStringLiteral("--wait=-5") }
        << QByteArray(R"(--wait takes a whole number of seconds, 0 or more, not "-5")");
    QTest::newRow("--address not an address") << QStringList {
        check, manifestUrl, QStringLiteral("--address"), QStringLiteral("edge-1.example")
    } << QByteArray(R"(--address takes an IPv4 or IPv6 address, not "edge-1.example")");
    QTest::newRow("--address twice")
        << QStringList { check, manifestUrl, QStringLiteral("--address"), QStringLiteral("::1"),
               QStringLiteral("--address=127.0.0.1") }
        << QByteArray("--address takes one address; leave it out to check every address of the "
                      "host");
    QTest::newRow("--ca-file missing") << QStringList {
        check, manifestUrl, QStringLiteral("--ca-file"), QStringLiteral("/nonexistent/ca.pem")
    } << QByteArray(R"(--ca-file: cannot read "/nonexistent/ca.pem")");
    QTest::newRow("--expect for a file") << QStringList { check, QStringLiteral("index.json"),
        QStringLiteral("--expect"), QStringLiteral("1.4.2") }
                                         << QByteArray("--expect is for a host's URL, not a file");
    // A wrong call writes no metrics: a collector would read a state that
    // no check gave.
    const QString metrics = scratch.filePath(QStringLiteral("wrong-call.prom"));
    QTest::newRow("--metrics with a wrong threshold")
        << QStringList { check, manifestUrl, QStringLiteral("--metrics"), metrics,
               QStringLiteral("--warn-days"), QStringLiteral("soon") }
        << QByteArray(R"(--warn-days takes a whole number of days, 0 or more, not "soon")");
    QTest::newRow("--metrics for a file")
        << QStringList { check, QStringLiteral("index.json"), QStringLiteral("--metrics"), metrics }
        << QByteArray("--metrics is for a host's URL, not a file");
    QTest::newRow("--metrics with --launcher-log") << QStringList {
        check, manifestUrl, QStringLiteral("--metrics"), metrics, QStringLiteral("--launcher-log")
    } << QByteArray("--metrics and --launcher-log each say what standard output is; give one");
    QTest::newRow("--metrics empty")
        << QStringList { check, manifestUrl, QStringLiteral("--metrics=") }
        << QByteArray("--metrics takes a file, or - for standard output");
    QTest::newRow("--metrics to write") << QStringList { QStringLiteral("write"),
        QStringLiteral("1.4.2"), scratch.filePath(QStringLiteral("index.json")),
        QStringLiteral("--metrics"), metrics }
                                        << QByteArray("--metrics is for check");
    QTest::newRow("write without a file") << QStringList { QStringLiteral("write"),
        QStringLiteral("1.4.2") } << QByteArray("write takes a VERSION and a FILE");
    QTest::newRow("check's options to write")
        << QStringList { QStringLiteral("write"), QStringLiteral("1.4.2"),
               scratch.filePath(QStringLiteral("index.json")), QStringLiteral("--warn-days"),
               QStringLiteral("7") }
        << QByteArray("--launcher-log, --warn-days and --critical-days are for check");
}

void tst_ManifestTool::wrongCalls()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, says);
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(goodManifest)));
    QVERIFY_FIXTURE(server.reset());
    const Run run = runTool(arguments);
    QCOMPARE(run.out,
        "UNKNOWN - wrong call: " + says
            + "\norlenna-manifest --help shows the commands and options\n");
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(server.stats().value(QLatin1String("accepted")).toInt(), 0);
    const qsizetype metrics = arguments.indexOf(QStringLiteral("--metrics"));
    if (metrics >= 0)
        QVERIFY(!QFileInfo::exists(arguments.at(metrics + 1)));
}

// The usage, which a wrong call leaves out, is for --help, on standard output.
void tst_ManifestTool::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("-h") << QStringList { QStringLiteral("-h") };
    QTest::newRow("--help") << QStringList { QStringLiteral("--help") };
    QTest::newRow("--help-all") << QStringList { QStringLiteral("--help-all") };
    QTest::newRow("--help after a command")
        << QStringList { QStringLiteral("check"), QStringLiteral("--help") };
}

// Help is a call that succeeded, so it exits with 0 and leaves standard error empty, where a wrong
// call gives 3. Only some parts of the text are looked for, which leaves its wording and layout
// free to change.
void tst_ManifestTool::help()
{
    QFETCH(QStringList, arguments);
    const Run run = runTool(arguments);
    QVERIFY2(run.out.startsWith("Usage: "), run.out.constData());
    for (const char *part : { "check [URL|FILE|-]", "write VERSION FILE", "--warn-days <days>",
             "--critical-days <days>", "--launcher-log" })
        QVERIFY2(run.out.contains(part), run.out.constData());
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
}

// Runs the tests with a QCoreApplication, so they need no display. The launcher has its window in
// its own process, on the platform that its environment names.
QTEST_GUILESS_MAIN(tst_ManifestTool)
#include "tst_manifesttool.moc"
