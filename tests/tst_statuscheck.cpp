// The status check of real MainWindows against the suite's HTTPS server on
// localhost: what each manifest and each failed transfer writes to the log,
// what the window keeps as currentVersion, and what the server sees of each
// check. Cases that need a check to succeed need the test CA trusted, which
// testing/sandbox.sh arranges; without it they skip and say why.
#include "fixtureprocess.h"
#include "logcapture.h"
#include "mainwindow.h"
#include "processresources.h"
#include "statuslines.h"
#include "statusprobe.h"
#include "statustransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace StatusLines;
using CheckBounds::Bound;

namespace {

const QByteArray manifest142 = R"({"Launcher":{"Version":"1.4.2"}})";

const int megabyte = 1024 * 1024;

// Whether the server of this row ends its answer with a TLS close_notify
// before the body is complete.
bool endsWithCloseNotify(const QJsonObject &setup)
{
    const QJsonObject behaviour = setup.value(QLatin1String("behaviour")).toObject();
    return behaviour.value(QLatin1String("name")).toString() == QLatin1String("close-mid-body")
        && !behaviour.value(QLatin1String("abrupt")).toBool();
}

// The sandbox's /etc/ssl/certs with some of its two forms taken away for one
// test, and laid back as it was when this goes. Only ever made inside the
// sandbox, whose /etc/ssl/certs is a private copy: the bundle is then the test
// CA, which no real system's is.
class TrustStoreForms
{
public:
    TrustStoreForms()
        : dir(QStringLiteral("/etc/ssl/certs"))
    {
        for (const QFileInfo &entry : entries()) {
            File file { entry.fileName(), entry.symLinkTarget(), {} };
            if (file.linkTarget.isEmpty())
                file.contents = Sandbox::readFile(entry.absoluteFilePath());
            saved.append(file);
        }
    }
    ~TrustStoreForms()
    {
        removeAll([](const QFileInfo &) { return true; });
        for (const File &file : saved) {
            const QString path = dir.filePath(file.name);
            if (!file.linkTarget.isEmpty()) {
                QFile::link(file.linkTarget, path);
                continue;
            }
            QFile out(path);
            if (out.open(QIODevice::WriteOnly))
                out.write(file.contents);
        }
    }
    TrustStoreForms(const TrustStoreForms &) = delete;
    TrustStoreForms &operator=(const TrustStoreForms &) = delete;

    // Removes the bundle unless `bundle`, and the certificates and their hash
    // links unless `directory`; true when that succeeded.
    bool keep(bool bundle, bool directory)
    {
        return removeAll([&](const QFileInfo &entry) {
            return entry.fileName() == bundleName ? !bundle : !directory;
        });
    }

private:
    struct File
    {
        QString name;
        QString linkTarget;
        QByteArray contents;
    };

    QFileInfoList entries() const
    {
        return dir.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    }

    template <typename Predicate> bool removeAll(Predicate remove)
    {
        bool done = true;
        for (const QFileInfo &entry : entries())
            if (remove(entry))
                done = QFile::remove(entry.absoluteFilePath()) && done;
        return done;
    }

    static constexpr QLatin1String bundleName { "ca-certificates.crt" };
    QDir dir;
    QList<File> saved;
};

} // namespace

class tst_StatusCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void goodManifest_data();
    void goodManifest();
    void badManifest_data();
    void badManifest();
    void controlCharactersShown_data();
    void controlCharactersShown();
    void failedTransfer_data();
    void failedTransfer();
    void trustStoreForms_data();
    void trustStoreForms();
    void everyPressIsAnIndependentCheck();
    void largeBody();
    void revocationUncheckable();

private:
    void verifyNextCheckSucceeds(MainWindow &window, LogCapture &log);

    ManifestServer server;
    QString untrusted; // why no check can succeed here; empty when one can
};

void tst_StatusCheck::initTestCase()
{
    const QString error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    untrusted = Sandbox::whyTestCaNotTrusted();
    if (!untrusted.isEmpty())
        qWarning("%s", qPrintable(untrusted));
}

void tst_StatusCheck::init()
{
    QVERIFY_FIXTURE(server.listen(true));
    QVERIFY_FIXTURE(server.useCertificate(QStringLiteral("localhost")));
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(manifest142)));
    QVERIFY_FIXTURE(server.waitUntilIdle());
    QVERIFY_FIXTURE(server.reset());
}

void tst_StatusCheck::cleanupTestCase()
{
    server.stop();
}

// Whatever the case before it did, the window stays usable: the next press of
// Play, against a good server and manifest, is a normal check.
void tst_StatusCheck::verifyNextCheckSucceeds(MainWindow &window, LogCapture &log)
{
    const QByteArray next = manifestOf("1.4.3");
    QVERIFY_FIXTURE(server.listen(true));
    QVERIFY_FIXTURE(server.useCertificate(QStringLiteral("localhost")));
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(next)));
    log.clear();

    pressPlay(window);

    QCOMPARE(log.lines(), goodLines(next, "1.4.3"));
    QCOMPARE(versionOf(window), QStringLiteral("1.4.3"));
}

void tst_StatusCheck::goodManifest_data()
{
    QTest::addColumn<QJsonObject>("behaviour");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("version");

    const auto row = [](const char *tag, const QJsonObject &behaviour, const QByteArray &shown,
                         const char *version) {
        QTest::newRow(tag) << behaviour << goodLines(shown, version)
                           << QString::fromLatin1(version);
    };
    const auto plain = [&row](const char *tag, const QByteArray &body, const char *version) {
        row(tag, ManifestServer::answer(body), body, version);
    };

    plain("1.4.2", manifest142, "1.4.2");
    plain("extra members beside Launcher and Version",
        R"({"Studio":"Orlenna Games","Launcher":{"Url":"https://example.invalid/l.zip",)"
        R"("Version":"1.4.2","Size":1048576,"Notes":["faster start"],"Beta":{"Version":"1.5.0"}},)"
        R"("Games":[{"Name":"Lumen Drift","Version":"0.9.1"}],"Version":"9.9.9"})",
        "1.4.2");
    plain("release candidate 2.0.0-rc1", manifestOf("2.0.0-rc1"), "2.0.0");
    QFile example(QStringLiteral(MANIFEST_EXAMPLE));
    QVERIFY2(example.open(QIODevice::ReadOnly), MANIFEST_EXAMPLE);
    plain("the documentation's example", example.readAll(), "1.4.2");
    plain("pretty-printed, with non-ASCII text",
        "{\n    \"Notes\": \"Mise \xc3\xa0 jour \xe2\x80\x94 \xe6\x9b\xb4\xe6\x96\xb0\",\n"
        "    \"Launcher\": {\n        \"Version\": \"1.4.2\"\n    }\n}\n",
        "1.4.2");
    row("zero byte after the document: only the bytes before it count",
        ManifestServer::answer(manifest142 + QByteArray("\0 and more", 10)), manifest142, "1.4.2");
    row("the manifest under an HTTP 500 status", ManifestServer::answer(manifest142, 500),
        manifest142, "1.4.2");

    const QByteArray padded = newsManifestOf(200, "3.1.4");
    QJsonObject chunked = ManifestServer::behaviour(QStringLiteral("chunked"), padded);
    chunked.insert(QLatin1String("chunks"), QJsonArray { 1, 2, 3, 5, 7, 11 });
    row("in many small chunks", chunked, padded, "3.1.4");

    const QByteArray longSuffix = "1.2.3-" + QByteArray(megabyte - 6, 'x');
    plain("Version of 1 MiB: 1.2.3 and a long suffix", manifestOf(longSuffix.constData()), "1.2.3");
}

void tst_StatusCheck::goodManifest()
{
    QFETCH(QJsonObject, behaviour);
    QFETCH(QStringList, lines);
    QFETCH(QString, version);
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    QVERIFY_FIXTURE(server.behave(behaviour));

    LogCapture log;
    MainWindow window;

    QCOMPARE(log.lines(), lines);
    verifyContext(log);
    QCOMPARE(versionOf(window), version);

    verifyNextCheckSucceeds(window, log);
}

void tst_StatusCheck::badManifest_data()
{
    QTest::addColumn<QJsonObject>("behaviour");
    QTest::addColumn<QStringList>("lines");

    const auto row = [](const char *tag, const QJsonObject &behaviour, const QByteArray &shown,
                         const QByteArray &versionText) {
        QTest::newRow(tag) << behaviour << badLines(shown, versionText);
    };
    const auto plain = [&row](const char *tag, const QByteArray &body) {
        row(tag, ManifestServer::answer(body), body, "");
    };

    plain("lower-case key", R"({"launcher":{"version":"1.4.2"}})");
    plain("Version as a number", R"({"Launcher":{"Version":1.4}})");
    plain("Launcher as a string", R"({"Launcher":"1.4.2"})");
    plain("root array", R"([{"Launcher":{"Version":"1.4.2"}}])");
    plain("not JSON", "Launcher 1.4.2\n");
    plain("empty body", "");
    const QByteArray cut = R"({"Launcher":{"Version":"1.4)";
    row("zero byte inside the document", ManifestServer::answer(cut + '\0' + R"(.2"}})"), cut, "");
    plain("not valid UTF-8", "{\"Launcher\":{\"Version\":\"1.4.2\"},\"Note\":\"\xff\xfe\"}");
    const auto wrongVersion = [&row](const char *tag, const QByteArray &version) {
        row(tag, ManifestServer::answer(manifestOf(version.constData())),
            manifestOf(version.constData()), version);
    };
    wrongVersion("version of two pieces", "1.4");
    wrongVersion(
        "Version of 1 MiB: 1.2. and a megabyte of digits", "1.2." + QByteArray(megabyte - 4, '7'));
    QByteArray manyPieces;
    for (int i = 0; i < megabyte / 2; ++i)
        manyPieces += "1.";
    wrongVersion("Version of 1 MiB: half a million pieces", manyPieces);

    const QByteArray notFound = "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n"
                                "<body><h1>Not Found</h1></body></html>\n";
    row("404 HTML page", ManifestServer::answer(notFound, 404), notFound, "");

    const QByteArray moved = "<html><body>Moved to <a href=\"https://localhost/elsewhere.json\">"
                             "elsewhere</a></body></html>";
    QJsonObject redirect = ManifestServer::answer(moved, 302);
    redirect.insert(QLatin1String("headers"),
        QJsonArray { QJsonArray { "Location", "/manifesto/elsewhere.json" } });
    row("redirect answer: its body is read, the redirect not followed", redirect, moved, "");
}

// A bad manifest after a good one: the check logs the body and the wrong
// format, and the version it keeps is 0.0.0, not the earlier one. The next
// check is a normal one.
void tst_StatusCheck::badManifest()
{
    QFETCH(QJsonObject, behaviour);
    QFETCH(QStringList, lines);
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));

    LogCapture log;
    MainWindow window;
    QCOMPARE(versionOf(window), QStringLiteral("1.4.2"));

    QVERIFY_FIXTURE(server.behave(behaviour));
    log.clear();
    pressPlay(window);

    QCOMPARE(log.lines(), lines);
    verifyContext(log);
    QCOMPARE(versionOf(window), QStringLiteral("0.0.0"));
    // One request per check, for the manifest only.
    const QJsonArray requests = server.stats().value(QLatin1String("requests")).toArray();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(
        requests.at(1)[QLatin1String("target")].toString(), QStringLiteral(LAUNCHER_MANIFEST_PATH));

    verifyNextCheckSucceeds(window, log);
}

void tst_StatusCheck::controlCharactersShown_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("version");

    // A manifest read as 1.4.2 that also holds `note` in a string; the JSON
    // reader takes raw control characters there.
    const auto noted = [](const QByteArray &note) {
        return QByteArray(R"({"Launcher":{"Version":"1.4.2"},"Note":")") + note + "\"}";
    };
    const auto good = [&noted](const char *tag, const QByteArray &note, const QByteArray &shown) {
        QTest::newRow(tag) << noted(note) << goodLines(noted(shown), "1.4.2")
                           << QStringLiteral("1.4.2");
    };
    good("OSC title sequence", "\x1b]0;PWNED\x07", "^[]0;PWNED^G");
    good("OSC 52 clipboard write", "\x1b]52;c;ZWNobyBwd25lZA==\x07", "^[]52;c;ZWNobyBwd25lZA==^G");
    good("CSI clear screen", "\x1b[2J", "^[[2J");
    good("lone CR", "done\rfake line", "done^Mfake line");
    good("DEL", "rub\x7f out", "rub^? out");
    good("C1 CSI written as UTF-8: erase line", "\xc2\x9bK", "M-^[K");
    good("every C0 control but NUL; TAB and LF stay",
        "\x01\x02\x03\x04\x05\x06\x07\x08\t\n\x0b\x0c\r\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
        "\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f",
        "^A^B^C^D^E^F^G^H\t\n^K^L^M^N^O^P^Q^R^S^T^U^V^W^X^Y^Z^[^\\^]^^^_");
    good("edges of the C1 range, and the printable text around them",
        "~ \xc2\x80 \xc2\x9f \xc2\xa0 ^[", "~ M-^@ M-^_ \xc2\xa0 ^[");

    // Long runs without any control character are passed over in blocks; the
    // characters between them are still found, whatever their place.
    const QByteArray run(70, '-');
    good("control characters far apart, between long runs without any",
        run + "\x1b" + run + run + "\r\n" + run + "\xc2\x85" + run + "\r",
        run + "^[" + run + run + "\r\n" + run + "M-^E" + run + "^M");
    const QByteArray manifest = manifestOf("1.4.2");
    QTest::newRow("lone CR at the very end")
        << manifest + "\r" << goodLines(manifest + "^M", "1.4.2") << QStringLiteral("1.4.2");

    const QByteArray crLf = "{\r\n  \"Launcher\": {\"Version\": \"1.4.2\"}\r\n}\r\n";
    QTest::newRow("CR LF line ends") << crLf << goodLines(crLf, "1.4.2") << QStringLiteral("1.4.2");

    const auto wrong = [](const char *tag, const QByteArray &version, const QByteArray &shownBody,
                           const QByteArray &shownVersion) {
        QTest::newRow(tag) << manifestOf(version.constData())
                           << badLines(manifestOf(shownBody.constData()), shownVersion)
                           << QStringLiteral("0.0.0");
    };
    wrong("version text that holds an ESC", "1.4\x1b[2J", "1.4^[[2J", "1.4^[[2J");
    // The body shows the escape as written; the version text holds what it
    // decodes to.
    wrong("version text with an ESC written as a JSON escape", "\\u001b[2J1.4", "\\u001b[2J1.4",
        "^[[2J1.4");
    wrong("version text with a NUL written as a JSON escape", "1.4\\u0000", "1.4\\u0000", "1.4^@");
}

// Text from the manifest reaches the console with its control characters
// shown, not obeyed; the manifest is still read from the bytes received.
void tst_StatusCheck::controlCharactersShown()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, lines);
    QFETCH(QString, version);
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(body)));

    LogCapture log;
    MainWindow window;

    QCOMPARE(log.lines(), lines);
    QCOMPARE(versionOf(window), version);
}

void tst_StatusCheck::failedTransfer_data()
{
    QTest::addColumn<QJsonObject>("setup");
    QTest::addColumn<QString>("curlText");
    QTest::addColumn<Bound>("bound");
    // True where the failure comes after a verified handshake, so it can only
    // be reached with the test CA trusted.
    QTest::addColumn<bool>("needsTrust");
    QTest::addColumn<bool>("requestSent");

    const char *timeout = "Timeout was reached";
    const char *badPeer = "SSL peer certificate or SSH remote key was not OK";
    const auto serving = [](const QJsonObject &behaviour) {
        return QJsonObject { { "behaviour", behaviour } };
    };
    const auto certificate = [](const char *name) {
        return QJsonObject { { "cert", QLatin1String(name) } };
    };
    // 232 bytes, one every 100 ms: the body would take 23 s, longer than
    // even a doubled transfer bound, so only the bound can end the check.
    QJsonObject drip
        = ManifestServer::behaviour(QStringLiteral("drip"), manifest142 + QByteArray(200, ' '));
    drip.insert(QLatin1String("interval_ms"), 100);
    QJsonObject reset = ManifestServer::behaviour(QStringLiteral("close-mid-body"), manifest142);
    reset.insert(QLatin1String("abrupt"), true);

    QTest::newRow("refused port") << QJsonObject { { "listen", false } }
                                  << "Couldn't connect to server" << Bound::None << false << false;
    QTest::newRow("accepts TCP, never starts TLS: connect bound")
        << serving(ManifestServer::behaviour(QStringLiteral("silent-tcp"))) << timeout
        << Bound::Connect << false << false;
    QTest::newRow("never answers the request: transfer bound")
        << serving(ManifestServer::behaviour(QStringLiteral("never-answer"))) << timeout
        << Bound::Transfer << true << true;
    QTest::newRow("head, then nothing: transfer bound")
        << serving(ManifestServer::behaviour(QStringLiteral("headers-then-stall"), manifest142))
        << timeout << Bound::Transfer << true << true;
    QTest::newRow("body dripped past the transfer bound")
        << serving(drip) << timeout << Bound::Transfer << true << true;
    QTest::newRow("closed in the middle of the body")
        << serving(ManifestServer::behaviour(QStringLiteral("close-mid-body"), manifest142))
        << "Transferred a partial file" << Bound::None << true << true;
    QTest::newRow("reset in the middle of the body")
        << serving(reset) << "Failure when receiving data from the peer" << Bound::None << true
        << true;
    QTest::newRow("certificate from an untrusted CA")
        << certificate("untrusted-localhost") << badPeer << Bound::None << false << false;
    QTest::newRow("certificate for another host name")
        << certificate("other-host") << badPeer << Bound::None << false << false;
    QTest::newRow("expired certificate")
        << certificate("expired") << badPeer << Bound::None << false << false;
}

// A failed check after a good one: it ends when its bound says, with one
// download warning with libcurl's text, nothing parsed, the earlier version
// kept. The next check is a normal one, which needs the test CA trusted.
void tst_StatusCheck::failedTransfer()
{
    QFETCH(QJsonObject, setup);
    QFETCH(QString, curlText);
    QFETCH(Bound, bound);
    QFETCH(bool, needsTrust);
    QFETCH(bool, requestSent);
    if (needsTrust && !untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    const QString untestable = setup.contains(QLatin1String("cert"))
        ? Sandbox::whyCertificateRejectionUntestable()
        : endsWithCloseNotify(setup) ? Sandbox::whyCloseNotifyUnseen()
                                     : QString();
    if (!untestable.isEmpty())
        QSKIP(qPrintable(untestable));

    LogCapture log;
    MainWindow window;
    if (untrusted.isEmpty())
        QCOMPARE(versionOf(window), QStringLiteral("1.4.2"));

    if (setup.contains(QLatin1String("listen")))
        QVERIFY_FIXTURE(server.listen(setup.value(QLatin1String("listen")).toBool()));
    if (setup.contains(QLatin1String("cert")))
        QVERIFY_FIXTURE(server.useCertificate(setup.value(QLatin1String("cert")).toString()));
    if (setup.contains(QLatin1String("behaviour")))
        QVERIFY_FIXTURE(server.behave(setup.value(QLatin1String("behaviour")).toObject()));
    QVERIFY_FIXTURE(server.waitUntilIdle());
    QVERIFY_FIXTURE(server.reset());

    pressPlayExpectingFailure(window, log, curlText, bound);
    if (QTest::currentTestFailed())
        return;
    const QJsonObject seen = server.waitUntilIdle();
    QVERIFY_FIXTURE(seen);
    QCOMPARE(seen.value(QLatin1String("requests")).toArray().size(), requestSent ? 1 : 0);

    if (!untrusted.isEmpty())
        QSKIP(qPrintable(QStringLiteral("the failure is as expected; whether the next check "
                                        "succeeds is not verified: %1")
                             .arg(untrusted)));
    verifyNextCheckSucceeds(window, log);
}

void tst_StatusCheck::trustStoreForms_data()
{
    QTest::addColumn<bool>("bundle");
    QTest::addColumn<bool>("directory");
    QTest::addColumn<bool>("trusted");

    QTest::newRow("the bundle alone is not what the check trusts") << true << false << false;
    QTest::newRow("the directory alone is") << false << true << true;
    QTest::newRow("an empty store trusts nothing") << false << false << false;
}

// Where libcurl has a CA directory, the check trusts the system's store through
// that directory alone; a store that holds nothing fails the check with one
// warning, and the window opens all the same.
void tst_StatusCheck::trustStoreForms()
{
    QFETCH(bool, bundle);
    QFETCH(bool, directory);
    QFETCH(bool, trusted);
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    if (Sandbox::underWine())
        QSKIP("Schannel trusts Windows' own certificate store, not /etc/ssl/certs");
    // Asked of libcurl itself, not of the code under test: Debian's libcurl
    // (OpenSSL) is built with the system's CA directory, so on Debian this
    // never skips, and a check that ignored the directory fails below.
    const char *caDirectory = curl_version_info(CURLVERSION_NOW)->capath;
    if (!caDirectory)
        QSKIP("this libcurl was built without a CA directory, so it reads its bundle alone");
    if (QFile::exists(QStringLiteral("/etc/debian_version")))
        QCOMPARE(caDirectory, "/etc/ssl/certs");

    TrustStoreForms store;
    QVERIFY(store.keep(bundle, directory));
    LogCapture log;
    MainWindow window;

    if (trusted)
        QCOMPARE(log.lines(), goodLines(manifest142, "1.4.2"));
    else
        QCOMPARE(log.lines(),
            QStringList { downloadFailed("SSL peer certificate or SSH remote key was not OK") });
    QCOMPARE(versionOf(window), QLatin1String(trusted ? "1.4.2" : "0.0.0"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

// Each press of Play is a check of its own: a new connection, a full TLS
// handshake and one plain GET each time, and its own log lines.
void tst_StatusCheck::everyPressIsAnIndependentCheck()
{
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));

    LogCapture log;
    MainWindow window;
    QCOMPARE(log.lines(), goodLines(manifest142, "1.4.2"));

    const char *versions[] = { "1.5.0", "2.0.0", "1.4.3" };
    for (const char *version : versions) {
        QVERIFY_FIXTURE(server.behave(ManifestServer::answer(manifestOf(version))));
        log.clear();
        pressPlay(window);
        QCOMPARE(log.lines(), goodLines(manifestOf(version), version));
        verifyContext(log);
        QCOMPARE(versionOf(window), QLatin1String(version));
    }

    const QJsonObject seen = server.waitUntilIdle();
    QVERIFY_FIXTURE(seen);
    QCOMPARE(seen.value(QLatin1String("accepted")).toInt(), 4);
    QCOMPARE(seen.value(QLatin1String("handshakes")).toInt(), 4);
    QCOMPARE(seen.value(QLatin1String("resumed")).toInt(), 0);
    const QJsonArray requests = seen.value(QLatin1String("requests")).toArray();
    QCOMPARE(requests.size(), 4);
    for (const QJsonValue &value : requests) {
        const QJsonObject request = value.toObject();
        QCOMPARE(request.value(QLatin1String("method")).toString(), QStringLiteral("GET"));
        QCOMPARE(request.value(QLatin1String("target")).toString(),
            QStringLiteral(LAUNCHER_MANIFEST_PATH));
        const QJsonObject headers = request.value(QLatin1String("headers")).toObject();
        QCOMPARE(headers.value(QLatin1String("host")).toString(),
            QStringLiteral("localhost:%1").arg(ManifestServer::port));
        QVERIFY2(!headers.contains(QLatin1String("user-agent")), "the check sends no user agent");
    }
}

// A certificate whose revocation cannot be checked is accepted: this one names
// a CRL and an OCSP responder where nothing answers (the suite's other
// certificates name neither). OpenSSL checks no revocation unless asked, and
// Schannel is asked to give up on revocation only where it cannot check; under
// Wine, Schannel checks nothing, so what Windows does is not shown here.
void tst_StatusCheck::revocationUncheckable()
{
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    QVERIFY_FIXTURE(server.useCertificate(QStringLiteral("revocation-offline")));
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(manifest142)));

    LogCapture log;
    MainWindow window;

    QCOMPARE(log.lines(), goodLines(manifest142, "1.4.2"));
    QCOMPARE(versionOf(window), QStringLiteral("1.4.2"));
}

// The body is held whole, however large: 64 MiB of padding, then the
// version. Its cost in memory is reported rather than bounded: the peak
// growth of the resident size while the check runs, and what stays resident
// once the window is gone.
void tst_StatusCheck::largeBody()
{
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    const int padding = 64 * megabyte;
    const QByteArray head = R"({"Padding":")";
    const QByteArray tail = R"(","Launcher":{"Version":"7.0.1"}})";
    QJsonObject behaviour = ManifestServer::behaviour(QStringLiteral("answer"));
    behaviour.insert(QLatin1String("body"),
        QJsonArray { QString::fromLatin1(head.toBase64()),
            QJsonObject { { "repeat", QString::fromLatin1(QByteArray("x").toBase64()) },
                { "count", padding } },
            QString::fromLatin1(tail.toBase64()) });
    QVERIFY_FIXTURE(server.behave(behaviour));

    ProcessResources::returnFreeHeap();
    const qint64 beforeKiB = ProcessResources::residentKiB();
    const bool peakFromHere = ProcessResources::resetPeak();
    {
        LogCapture log;
        MainWindow window;
        const qint64 peakKiB = ProcessResources::peakResidentKiB();
        QCOMPARE(log.entries.size(), 2);
        const QString body = log.entries.at(0).text;
        // The capture keeps the body's log line, in UTF-16, while the check
        // goes on to parse the body; Qt's own handler would have let it go.
        if (beforeKiB >= 0)
            qInfo("64 MiB body: resident %lld KiB before the check, peak %lld KiB during it: "
                  "+%lld KiB, of which %lld KiB is the log line that the test keeps%s",
                beforeKiB, peakKiB, peakKiB - beforeKiB, qint64(body.size()) * 2 / 1024,
                peakFromHere ? "" : " (the peak could not be reset: it may be an earlier one)");

        QCOMPARE(body.size(), head.size() + padding + tail.size());
        QVERIFY(body.startsWith(QLatin1String(head)));
        QVERIFY(body.endsWith(QLatin1String(tail)));
        QCOMPARE(body.count(QLatin1Char('x')), padding);
        QCOMPARE(log.lines().at(1), versionLine("7.0.1"));
        QCOMPARE(versionOf(window), QStringLiteral("7.0.1"));

        verifyNextCheckSucceeds(window, log);
        if (QTest::currentTestFailed())
            return;
    }
    ProcessResources::returnFreeHeap();
    const qint64 afterKiB = ProcessResources::residentKiB();
    if (afterKiB >= 0)
        qInfo("64 MiB body: resident %lld KiB once the window is gone: %+lld KiB against before",
            afterKiB, afterKiB - beforeKiB);
}

QTEST_MAIN(tst_StatusCheck)
#include "tst_statuscheck.moc"
