// The real launcher executable, built against the suite's HTTPS server, on
// an X server of the test's own: its start-up check ends before its window
// is shown, and its window opens whatever the network does. Closing the
// window ends it with exit code 0.
#include "checkbounds.h"
#include "fixtureprocess.h"

#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray manifest142 = R"({"Launcher":{"Version":"1.4.2"}})";
const QString windowTitle = QStringLiteral("MainWindow");

} // namespace

using CheckBounds::Bound;

class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void checkEndsBeforeWindowIsShown();
    void opensWithNetworkUnreachable_data();
    void opensWithNetworkUnreachable();

private:
    int x11window(const QStringList &arguments);
    void startLauncher(QProcess &launcher);
    // Reads the launcher's standard error until it holds `text`.
    bool waitForStderr(QProcess &launcher, QByteArray &seen, const QByteArray &text);
    void closeAndExpectExitCodeZero(QProcess &launcher);

    ManifestServer server;
    QProcess xvfb;
    QString display;
    QTemporaryDir runtimeDir;
    QString untrusted;
};

void tst_Startup::initTestCase()
{
    QVERIFY(runtimeDir.isValid());
    // Xvfb picks a free display itself and writes its number to -displayfd.
    xvfb.start(QStringLiteral(XVFB_EXECUTABLE),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x800x24") });
    QVERIFY2(xvfb.waitForStarted(10000), qPrintable(xvfb.errorString()));
    QDeadlineTimer deadline(30000);
    while (!xvfb.canReadLine() && !deadline.hasExpired())
        xvfb.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    display = QStringLiteral(":") + QString::fromLatin1(xvfb.readLine().trimmed());
    QVERIFY2(display.size() > 1, "Xvfb gave no display number");

    const QString error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    untrusted = Sandbox::whyTestCaNotTrusted();
}

void tst_Startup::init()
{
    // An answer still held back by a case that failed must not keep its
    // connection open into the next case.
    QVERIFY_FIXTURE(server.release());
    QVERIFY_FIXTURE(server.listen(true));
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(manifest142)));
    QVERIFY_FIXTURE(server.waitUntilIdle());
    QVERIFY_FIXTURE(server.reset());
}

void tst_Startup::cleanupTestCase()
{
    server.stop();
    xvfb.terminate();
    if (!xvfb.waitForFinished(5000))
        xvfb.kill();
}

int tst_Startup::x11window(const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(QStringLiteral(X11WINDOW_EXECUTABLE), arguments);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit)
        return -1;
    return tool.exitCode();
}

void tst_Startup::startLauncher(QProcess &launcher)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    launcher.setProcessEnvironment(environment);
    launcher.start(QStringLiteral(LAUNCHER_FIXTURE_EXECUTABLE), {});
    QVERIFY2(launcher.waitForStarted(10000), qPrintable(launcher.errorString()));
}

bool tst_Startup::waitForStderr(QProcess &launcher, QByteArray &seen, const QByteArray &text)
{
    QDeadlineTimer deadline(30000);
    for (;;) {
        seen += launcher.readAllStandardError();
        if (seen.contains(text))
            return true;
        if (deadline.hasExpired() || launcher.state() != QProcess::Running)
            return false;
        launcher.waitForReadyRead(100);
    }
}

void tst_Startup::closeAndExpectExitCodeZero(QProcess &launcher)
{
    QCOMPARE(x11window({ QStringLiteral("close"), windowTitle }), 0);
    QVERIFY(launcher.waitForFinished(30000));
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 0);
}

// The server holds its answer back: while the check waits for it the window
// is not shown and nothing is logged; once it has the answer the launcher
// logs the body and the version, then shows its window.
void tst_Startup::checkEndsBeforeWindowIsShown()
{
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    QJsonObject held = ManifestServer::answer(manifest142);
    held.insert(QLatin1String("hold"), true);
    QVERIFY_FIXTURE(server.behave(held));

    QProcess launcher;
    startLauncher(launcher);
    QVERIFY_FIXTURE(server.waitForRequests(1));

    QCOMPARE(x11window({ QStringLiteral("shown"), windowTitle }), 1);
    QByteArray seen = launcher.readAllStandardError();
    QVERIFY2(!seen.contains("This is the launcher version"), seen.constData());

    QVERIFY_FIXTURE(server.release());
    QCOMPARE(x11window({ QStringLiteral("wait-shown"), windowTitle, QStringLiteral("30000") }), 0);
    QVERIFY2(
        waitForStderr(launcher, seen, manifest142 + "\nThis is the launcher version:  1.4.2\n"),
        seen.constData());
    QVERIFY2(!seen.contains("Wrong version format"), seen.constData());
    closeAndExpectExitCodeZero(launcher);
}

void tst_Startup::opensWithNetworkUnreachable_data()
{
    QTest::addColumn<QJsonObject>("behaviour");
    QTest::addColumn<QByteArray>("curlText");
    QTest::addColumn<Bound>("bound");

    QTest::newRow("nothing listening")
        << QJsonObject() << QByteArray("Couldn't connect to server") << Bound::None;
    QTest::newRow("host accepts, never answers: connect bound")
        << ManifestServer::behaviour(QStringLiteral("silent-tcp"))
        << QByteArray("Timeout was reached") << Bound::Connect;
}

// The start-up check fails when its bound says, counted from the start of
// the process, and the window opens after it.
void tst_Startup::opensWithNetworkUnreachable()
{
    QFETCH(QJsonObject, behaviour);
    QFETCH(QByteArray, curlText);
    QFETCH(Bound, bound);
    if (behaviour.isEmpty())
        QVERIFY_FIXTURE(server.listen(false));
    else
        QVERIFY_FIXTURE(server.behave(behaviour));

    QProcess launcher;
    QElapsedTimer clock;
    clock.start();
    startLauncher(launcher);
    QByteArray seen;
    QVERIFY2(waitForStderr(launcher, seen, "curl_easy_perform() failed: \n " + curlText + "\n"),
        seen.constData());
    CheckBounds::verifyEnded("the start-up check", bound, clock.elapsed());

    QCOMPARE(x11window({ QStringLiteral("wait-shown"), windowTitle, QStringLiteral("30000") }), 0);
    QVERIFY2(!seen.contains("This is the launcher version"), seen.constData());
    closeAndExpectExitCodeZero(launcher);
}

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
