// orlenna-manifest against a real web server: nginx, set up in each case the
// way a studio's host can be misconfigured, serving the suite's certificates
// on loopback. Each check is read for its exit status and its verdict line.
// The host with several addresses that the suite's server plays is read here
// with libcurl alone, one address at a time, to show what each one serves.
#include "edges.h"
#include "fixtureprocess.h"
#include "toolrun.h"
#include "webcaches.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <curl/curl.h>

namespace {

using WebCaches::Nginx;
using WebCaches::writeFile;

// Beside the suite's fixture server (the port after it is the Windows
// tests' bridge).
constexpr int nginxPort = LAUNCHER_TEST_PORT + 2;
const QString manifestUrl
    = QStringLiteral("https://localhost:%1" LAUNCHER_MANIFEST_PATH).arg(nginxPort);
const QByteArray goodManifest = R"({"Launcher":{"Version":"1.4.2"}})";

using ToolRun::Run;

Run check(const QString &url)
{
    return ToolRun::run(QStringLiteral(ORLENNA_MANIFEST_FIXTURE), { QStringLiteral("check"), url });
}

QByteArray lineStartingWith(const QByteArray &out, const QByteArray &start)
{
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith(start))
            return line;
    return {};
}

// `bytes` as `gzip -n` would store them.
QByteArray gzipped(const QByteArray &bytes)
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), { QStringLiteral("-n"), QStringLiteral("-c") });
    gzip.write(bytes);
    gzip.closeWriteChannel();
    gzip.waitForFinished(10000);
    return gzip.readAllStandardOutput();
}

size_t appendTo(char *data, size_t size, size_t count, void *buffer)
{
    static_cast<QByteArray *>(buffer)->append(data, qsizetype(size * count));
    return size * count;
}

// What a client reads from the manifest URL of the host with several
// addresses: the version that the manifest names, "refused" when the
// connection is, or libcurl's account of another failure. With `address`,
// the host's name is pinned to that address, as curl --resolve does;
// without it, libcurl resolves the name itself, through the addresses of
// `family` alone (CURL_IPRESOLVE_V4 or _V6, curl -4 or -6).
QString readAt(const QString &address, long family = CURL_IPRESOLVE_WHATEVER)
{
    CURL *curl = curl_easy_init();
    if (!curl)
        return QStringLiteral("curl_easy_init failed");
    const QByteArray pin = Edges::pin(address);
    curl_slist *pins = address.isEmpty() ? nullptr : curl_slist_append(nullptr, pin.constData());
    const QByteArray url = Edges::manifestUrl().toUtf8();
    QByteArray body;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_RESOLVE, pins);
    curl_easy_setopt(curl, CURLOPT_IPRESOLVE, family);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    // Far beyond a loopback answer, against a fixture that hangs.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 60000L);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    curl_slist_free_all(pins);
    if (result == CURLE_COULDNT_CONNECT)
        return QStringLiteral("refused");
    if (result != CURLE_OK)
        return QString::fromUtf8(error[0] ? error : curl_easy_strerror(result));
    return QJsonDocument::fromJson(body)[QLatin1String("Launcher")][QLatin1String("Version")]
        .toString(QStringLiteral("no version in: ") + QString::fromUtf8(body));
}

// nginx serving the suite's `certificate` for localhost from `dir`/site,
// with `serverLines` in its server block.
QString startNginx(
    Nginx &nginx, const QString &dir, const QString &certificate, const QString &serverLines)
{
    const QString server = QStringLiteral(R"(    server {
        listen 127.0.0.1:%2 ssl;
        listen [::1]:%2 ssl;
        server_name localhost;
        ssl_certificate %3/%4.pem;
        ssl_certificate_key %3/%4.key;
        root %1/site;
%5
    })")
                               .arg(dir)
                               .arg(nginxPort)
                               .arg(QStringLiteral(TEST_CERT_DIR), certificate, serverLines);
    return nginx.start(dir, server, QStringLiteral("127.0.0.1"), nginxPort);
}

} // namespace

class tst_WebServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void checkNginx_data();
    void checkNginx();
    void eachAddressServesItsOwn_data();
    void eachAddressServesItsOwn();

private:
    ManifestServer edges;
};

void tst_WebServer::initTestCase()
{
    const QString untrusted = Sandbox::whyTestCaNotTrusted();
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    const QString error = edges.start(Edges::addresses());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_WebServer::cleanupTestCase()
{
    edges.stop();
}

void tst_WebServer::checkNginx_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("serverLines"); // in the server block
    QTest::addColumn<QByteArray>("manifest"); // the file served; none when empty
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("verdict"); // how a line starts
    QTest::addColumn<QByteArray>("saying"); // and what else it says

    const QString localhost = QStringLiteral("localhost");
    QTest::newRow("a static manifest")
        << localhost << QString() << goodManifest << 0
        << "OK - " + manifestUrl.toUtf8() + ": players read version 1.4.2 at all 2 addresses | "
        << QByteArray("size=32B;;;0");
    QTest::newRow("the leaf certificate without its intermediate")
        << QStringLiteral("leaf-only") << QString() << goodManifest << 2
        << QByteArray("CRITICAL certificate chain: incomplete as sent: the server sends 1 "
                      "certificate")
        << QByteArray(R"("Orlenna test intermediate CA")");
    QTest::newRow("the whole chain")
        << QStringLiteral("chain-full") << QString() << goodManifest << 0
        << QByteArray("OK certificate chain: complete as sent: 2 certificates")
        << QByteArray(R"(issued by "Orlenna test CA" in the trust store)");
    QTest::newRow("403 to requests without a User-Agent")
        << localhost << QStringLiteral(R"(if ($http_user_agent = "") { return 403; })")
        << goodManifest << 2
        << QByteArray("CRITICAL HTTP: 403 to a request without a User-Agent, 200 to one with it")
        << QByteArray("let them through");
    QTest::newRow("a redirect to another host")
        << localhost
        << QStringLiteral("location = " LAUNCHER_MANIFEST_PATH " { return 301 "
                          "https://www.localhost$request_uri; }")
        << goodManifest << 2
        << QByteArray("CRITICAL HTTP: 301, a redirect to "
                      "https://www.localhost" LAUNCHER_MANIFEST_PATH)
        << QByteArray("which the launcher does not follow");
    // The manifest also stored compressed beside it, as deploy tools do.
    QTest::newRow("gzip_static always")
        << localhost << QStringLiteral("gzip_static always;") << goodManifest << 2
        << QByteArray("CRITICAL Content-Encoding: gzip, to a request that asked for no encoding")
        << QByteArray(R"(nginx's "gzip_static always")");
    QTest::newRow("a manifest saved as UTF-16")
        << localhost << QString()
        << QByteArray("\xff\xfe")
            + QByteArray(reinterpret_cast<const char *>(
                             QStringLiteral(R"({"Launcher":{"Version":"1.4.2"}})").utf16()),
                2 * goodManifest.size())
        << 2 << QByteArray("CRITICAL encoding: 66 bytes of UTF-16, little-endian")
        << QByteArray("UTF-8");
    QTest::newRow("TLS 1.0 alone")
        << localhost << QStringLiteral("ssl_protocols TLSv1; ssl_ciphers DEFAULT@SECLEVEL=0;")
        << goodManifest << 2 << QByteArray("CRITICAL TLS: the host offers only TLS 1.0 (")
        << QByteArray("enable TLS 1.2 and TLS 1.3");
    QTest::newRow("the chain out of order")
        << QStringLiteral("chain-out-of-order") << QString() << goodManifest << 1
        << QByteArray("WARNING certificate chain: out of order as sent: 3 certificates")
        << QByteArray("send each certificate followed by the one that issued it");
    QTest::newRow("no manifest published")
        << localhost << QString() << QByteArray() << 2 << QByteArray("CRITICAL HTTP: 404")
        << QByteArray("reads this answer's body as the manifest");
}

void tst_WebServer::checkNginx()
{
    QFETCH(QString, certificate);
    QFETCH(QString, serverLines);
    QFETCH(QByteArray, manifest);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, verdict);
    QFETCH(QByteArray, saying);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("site" LAUNCHER_MANIFEST_PATH));
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    if (!manifest.isEmpty()) {
        QVERIFY(writeFile(file, manifest));
        QVERIFY(writeFile(file + QStringLiteral(".gz"), gzipped(manifest)));
    }
    Nginx nginx;
    const QString error = startNginx(nginx, dir.path(), certificate, serverLines);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const Run run = check(manifestUrl);
    const QByteArray line = lineStartingWith(run.out, verdict);
    QVERIFY2(!line.isEmpty() && line.contains(saying), run.out.constData());
    QCOMPARE(run.exitCode, exitCode);
}

// The suite's host with several addresses: each address serves the manifest,
// the certificate and the listening socket it was given, whatever the others
// do, under the one host name.
void tst_WebServer::eachAddressServesItsOwn_data()
{
    // Per address of Edges::addresses(), in that order.
    QTest::addColumn<QStringList>("versions"); // none: nothing listens there
    QTest::addColumn<QStringList>("certificates");
    QTest::addColumn<QStringList>("reads"); // what a client pinned to it reads

    const QString edge = QStringLiteral("edges");
    const QString v3 = QStringLiteral("1.4.3");
    const QString v2 = QStringLiteral("1.4.2");
    const QString expired = QStringLiteral("SSL certificate problem: certificate has expired");
    QTest::newRow("every address alike")
        << QStringList { v3, v3, v3, v3 } << QStringList { edge, edge, edge, edge }
        << QStringList { v3, v3, v3, v3 };
    QTest::newRow("[::1] still on the previous version") << QStringList { v3, v2, v3,
        v3 } << QStringList { edge, edge, edge, edge } << QStringList { v3, v2, v3, v3 };
    QTest::newRow("127.0.0.2 sends an expired certificate")
        << QStringList { v3, v3, v3, v3 }
        << QStringList { edge, edge, QStringLiteral("expired-edges"), edge }
        << QStringList { v3, v3, expired, v3 };
    QTest::newRow("127.0.0.3 is down")
        << QStringList { v3, v3, v3, QString() } << QStringList { edge, edge, edge, edge }
        << QStringList { v3, v3, v3, QStringLiteral("refused") };
    QTest::newRow("127.0.0.1 down, [::1] expired, 127.0.0.2 behind")
        << QStringList { QString(), v3, v2, v3 }
        << QStringList { edge, QStringLiteral("expired-edges"), edge, edge }
        << QStringList { QStringLiteral("refused"), expired, v2, v3 };
}

void tst_WebServer::eachAddressServesItsOwn()
{
    QFETCH(QStringList, versions);
    QFETCH(QStringList, certificates);
    QFETCH(QStringList, reads);
    const QString unavailable = Edges::whyUnavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    QCOMPARE(Edges::sorted(Edges::resolve(Edges::hostName())), Edges::sorted(Edges::addresses()));

    const QStringList addresses = Edges::addresses();
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const QByteArray manifest
            = QStringLiteral(R"({"Launcher":{"Version":"%1"}})").arg(versions[i]).toUtf8();
        QVERIFY_FIXTURE(edges.behave(ManifestServer::answer(manifest), addresses[i]));
        QVERIFY_FIXTURE(edges.useCertificate(certificates[i], addresses[i]));
        QVERIFY_FIXTURE(edges.listen(!versions[i].isEmpty(), addresses[i]));
    }
    QVERIFY_FIXTURE(edges.reset());

    QStringList read;
    for (const QString &address : addresses)
        read << readAt(address);
    QCOMPARE(read, reads);

    // Each request that was answered came to the address it was pinned to,
    // under the host's name.
    const QJsonObject seen = edges.waitUntilIdle();
    QVERIFY_FIXTURE(seen);
    const QJsonObject perAddress = seen.value(QLatin1String("addresses")).toObject();
    for (qsizetype i = 0; i < addresses.size(); ++i)
        QCOMPARE(perAddress.value(addresses[i])[QLatin1String("requests")].toInt(),
            reads[i] == versions[i] ? 1 : 0);
    const QString host = QStringLiteral("%1:%2").arg(Edges::hostName()).arg(ManifestServer::port);
    for (const QJsonValue request : seen.value(QLatin1String("requests")).toArray())
        QCOMPARE(request[QLatin1String("headers")][QLatin1String("host")].toString(), host);

    // libcurl's own lookup of the name goes through the sandbox's hosts
    // file: over IPv6 it has ::1 alone.
    QCOMPARE(readAt(QString(), CURL_IPRESOLVE_V6), reads[addresses.indexOf(QStringLiteral("::1"))]);
}

QTEST_GUILESS_MAIN(tst_WebServer)
#include "tst_webserver.moc"
