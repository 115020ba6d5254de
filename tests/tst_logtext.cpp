// The real launcher executable, built against the suite's HTTPS server: its
// standard error, read from a pipe or a file as `orlenna-launcher 2> log.txt`
// leaves it, holds the manifest as received, with its control characters shown
// in caret notation, and the version lines, byte for byte, whatever the script
// of the manifest's text. On Windows the process code page and the C run-time
// stand between Qt's message log and those bytes (packaging/windows/utf8log.cpp),
// and a message handler in the test's own process sees none of them: only the
// real process shows them.
#include "fixtureprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray versionLine = "This is the launcher version:  ";

// What the launcher logs for a manifest whose version reads as `version`.
QByteArray logOf(const QByteArray &body, const QByteArray &version)
{
    return body + '\n' + versionLine + version + '\n';
}

// What it logs for one whose version text is not major.minor.patch.
QByteArray logOfWrongVersion(const QByteArray &body, const QByteArray &text)
{
    return body + "\nWrong version format:  " + text + '\n' + versionLine + "0.0.0\n";
}

QByteArray manifestWithNews(const char *news)
{
    return QByteArray(R"({"Launcher":{"Version":"1.4.2"},"News":")") + news + "\"}";
}

} // namespace

class tst_LogText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void logHoldsTheBytesReceived_data();
    void logHoldsTheBytesReceived();
    void logNamesWhereTheWindowWritesIt_data();
    void logNamesWhereTheWindowWritesIt();

private:
    void readLauncherLog(
        QByteArray &seen, qsizetype size, bool toFile, const QString &messagePattern);

    ManifestServer server;
    QTemporaryDir scratch;
    QString untrusted;
};

void tst_LogText::initTestCase()
{
    QVERIFY(scratch.isValid());
    const QString error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    untrusted = Sandbox::whyTestCaNotTrusted();
}

void tst_LogText::cleanupTestCase()
{
    server.stop();
}

void tst_LogText::logHoldsTheBytesReceived_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<bool>("toFile");

    const QByteArray ascii = R"({"Launcher":{"Version":"1.4.2"}})";
    QTest::newRow("ASCII only") << ascii << logOf(ascii, "1.4.2") << false;
    // Inside Windows-1252, the Western ANSI code page; the euro sign is not
    // in the OEM code pages 437 and 850.
    const QByteArray western = manifestWithNews("Grüße aus Köln: café für 5 €");
    QTest::newRow("Western code page") << western << logOf(western, "1.4.2") << false;
    const QByteArray cyrillic = manifestWithNews("Новая игра");
    QTest::newRow("Cyrillic") << cyrillic << logOf(cyrillic, "1.4.2") << false;
    const QByteArray cjk = manifestWithNews("新しいゲーム, 新游戏");
    QTest::newRow("CJK") << cjk << logOf(cjk, "1.4.2") << false;
    const QByteArray emoji = manifestWithNews("🎮 ready");
    QTest::newRow("emoji outside the BMP") << emoji << logOf(emoji, "1.4.2") << false;
    const QByteArray lineEnds
        = "{\r\n  \"Launcher\": {\"Version\": \"1.4.2\"},\n  \"News\": \"Ü\"\r\n}";
    QTest::newRow("CR LF and LF inside the body") << lineEnds << logOf(lineEnds, "1.4.2") << false;
    const QByteArray badVersion = R"({"Launcher":{"Version":"версия 1.4"}})";
    QTest::newRow("version text outside the Western code page")
        << badVersion << logOfWrongVersion(badVersion, "версия 1.4") << false;
    // Not UTF-8: each byte that does not decode is logged as U+FFFD, and the
    // JSON reader refuses the body.
    const QByteArray latin1 = manifestWithNews("caf\xe9");
    QTest::newRow("a byte that is not UTF-8")
        << latin1 << logOfWrongVersion(manifestWithNews("caf\xef\xbf\xbd"), "") << false;
    // Control characters, in the body and in the version text, are written
    // in caret notation.
    const QByteArray controls
        = "{\"Launcher\":{\"Version\":\"\x1b]0;PWNED\x07 1.4\"},\"News\":\"\xc2\x9bK\r\x7f\"}";
    QTest::newRow("control characters")
        << controls
        << logOfWrongVersion(R"({"Launcher":{"Version":"^[]0;PWNED^G 1.4"},"News":"M-^[K^M^?"})",
               "^[]0;PWNED^G 1.4")
        << false;
    const QByteArray everything = manifestWithNews("Grüße, Новая игра, 新游戏, 🎮");
    QTest::newRow("every script, to a file") << everything << logOf(everything, "1.4.2") << true;
}

void tst_LogText::logHoldsTheBytesReceived()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, log);
    QFETCH(bool, toFile);
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(body)));

    QByteArray seen;
    readLauncherLog(seen, log.size(), toFile, {});
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(seen, log);
}

// Every line names the place in the window's code that writes it, as a
// message pattern shows it: file, line and function, in every build type.
void tst_LogText::logNamesWhereTheWindowWritesIt_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("log");

    const QByteArray bodyAt = "info src/mainwindow.cpp:221 MainWindow::LogBody: ";
    const QByteArray versionAt
        = "info src/mainwindow.cpp:239 MainWindow::LogVersion: This is the launcher version:  ";
    const QByteArray good = R"({"Launcher":{"Version":"1.4.2"}})";
    QTest::newRow("version read") << true << good << bodyAt + good + '\n' + versionAt + "1.4.2\n";
    const QByteArray wrong = R"({"Launcher":{"Version":"1.4"}})";
    QTest::newRow("wrong version format") << true << wrong
                                          << bodyAt + wrong
            + "\nwarning src/mainwindow.cpp:143 MainWindow::version::version: "
              "Wrong version format:  1.4\n"
            + versionAt + "0.0.0\n";
    QTest::newRow("failed download")
        << false << good
        << QByteArray("warning src/mainwindow.cpp:216 MainWindow::LogFailure: "
                      "curl_easy_perform() failed: \n Couldn't connect to server\n");
}

void tst_LogText::logNamesWhereTheWindowWritesIt()
{
    QFETCH(bool, listening);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, log);
    if (listening && !untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(body)));
    QVERIFY_FIXTURE(server.listen(listening));

    QByteArray seen;
    readLauncherLog(
        seen, log.size(), false, QStringLiteral("%{type} %{file}:%{line} %{function}: %{message}"));
    QVERIFY_FIXTURE(server.listen(true));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(seen, log);
}

// Runs the launcher until it has written `size` bytes to its standard error
// (to a pipe, or to a file when `toFile`), or has ended, and reads them into
// `seen`; a message pattern, when one is given, formats its lines.
void tst_LogText::readLauncherLog(
    QByteArray &seen, qsizetype size, bool toFile, const QString &messagePattern)
{
    QProcess launcher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The check and its log come before the window is shown; the minimal
    // platform shows it nowhere and adds no line of its own.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.path());
    if (!messagePattern.isEmpty())
        environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), messagePattern);
    launcher.setProcessEnvironment(environment);
    const QString logFile = scratch.filePath(QStringLiteral("log.txt"));
    QFile::remove(logFile);
    if (toFile)
        launcher.setStandardErrorFile(logFile);
    launcher.start(QStringLiteral(LAUNCHER_FIXTURE_EXECUTABLE), {});
    QVERIFY2(launcher.waitForStarted(10000), qPrintable(launcher.errorString()));

    const auto readLog = [&] {
        if (!toFile)
            return seen + launcher.readAllStandardError();
        QFile file(logFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QDeadlineTimer deadline(30000);
    while (seen.size() < size && launcher.state() == QProcess::Running && !deadline.hasExpired()) {
        launcher.waitForFinished(100);
        seen = readLog();
    }
    // Whatever else it wrote by then is in the log too.
    launcher.kill();
    launcher.waitForFinished(10000);
    seen = readLog();
}

QTEST_GUILESS_MAIN(tst_LogText)
#include "tst_logtext.moc"
