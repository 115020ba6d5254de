// The real executable on a real (virtual) X server: it opens its window,
// which desktops match to the desktop entry by its WM_CLASS, and closing that
// window the way a window manager does ends the process with exit code 0.
// Run under xvfb-run.
#include <QtTest>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace {

int x11window(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral(X11WINDOW_PATH), arguments);
}

// StartupWMClass of the desktop entry that the package installs, or "" without one.
QString startupWmClass()
{
    QFile entry(QStringLiteral(DESKTOP_ENTRY_PATH));
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const auto match = QRegularExpression(
        QStringLiteral("^StartupWMClass=(.*)$"), QRegularExpression::MultilineOption)
                           .match(QString::fromUtf8(entry.readAll()));
    return match.captured(1);
}

} // namespace

class tst_Process : public QObject
{
    Q_OBJECT

private slots:
    void closingTheWindowExitsWithZero();
    void windowClassIsTheDesktopEntrys();
};

void tst_Process::closingTheWindowExitsWithZero()
{
#ifndef Q_OS_WIN
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X server: run under xvfb-run");
#endif

    QProcess launcher;
    launcher.setProcessChannelMode(QProcess::SeparateChannels);
    launcher.start(QStringLiteral(LAUNCHER_PATH), QStringList());
    QVERIFY(launcher.waitForStarted());

    // The status host of this build never resolves; the window opens anyway.
    QCOMPARE(x11window({ "wait-shown", "MainWindow", "30000" }), 0);
    QCOMPARE(launcher.state(), QProcess::Running);
    QCOMPARE(x11window({ "close", "MainWindow" }), 0);

    QVERIFY(launcher.waitForFinished(30000));
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 0);
    QString log = QString::fromLocal8Bit(launcher.readAllStandardError());
    // A Windows console program writes each line feed as CR LF.
    log.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QVERIFY2(log.contains(QLatin1String("curl_easy_perform() failed: \n ")), qPrintable(log));
}

void tst_Process::windowClassIsTheDesktopEntrys()
{
#ifdef Q_OS_WIN
    QSKIP("WM_CLASS and desktop entries are X11's and Linux's; Windows groups a window under "
          "the program that opened it");
#endif
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X server: run under xvfb-run");
    const QString wmClass = startupWmClass();
    QVERIFY2(!wmClass.isEmpty(), "the desktop entry " DESKTOP_ENTRY_PATH " has no StartupWMClass");

    QProcess launcher;
    launcher.start(QStringLiteral(LAUNCHER_PATH), QStringList());
    QVERIFY(launcher.waitForStarted());
    QCOMPARE(x11window({ "wait-shown", "MainWindow", "30000" }), 0);

    QProcess query;
    query.start(QStringLiteral(X11WINDOW_PATH), { "class", "MainWindow" });
    QVERIFY(query.waitForFinished(10000));
    QCOMPARE(query.exitCode(), 0);
    // Desktops match StartupWMClass against the class or the instance name of
    // WM_CLASS; the launcher's window has the same value for both.
    QCOMPARE(QString::fromUtf8(query.readAllStandardOutput()).trimmed(), wmClass + ' ' + wmClass);

    QCOMPARE(x11window({ "close", "MainWindow" }), 0);
    QVERIFY(launcher.waitForFinished(30000));
}

QTEST_GUILESS_MAIN(tst_Process)
#include "tst_process.moc"
