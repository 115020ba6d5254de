// The real executable on a real (virtual) X server: it opens its window,
// and closing that window the way a window manager does ends the process
// with exit code 0. Run under xvfb-run.
#include <QtTest>

#include <QProcess>

namespace {

int x11window(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral(X11WINDOW_PATH), arguments);
}

} // namespace

class tst_Process : public QObject
{
    Q_OBJECT

private slots:
    void closingTheWindowExitsWithZero();
};

void tst_Process::closingTheWindowExitsWithZero()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X server: run under xvfb-run");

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
    const QString log = QString::fromLocal8Bit(launcher.readAllStandardError());
    QVERIFY2(log.contains(QLatin1String("curl_easy_perform() failed: \n ")), qPrintable(log));
}

QTEST_GUILESS_MAIN(tst_Process)
#include "tst_process.moc"
