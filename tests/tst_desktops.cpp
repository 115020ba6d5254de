// The real launcher executable, built against the suite's HTTPS server, on
// the two kinds of desktop a player has: an X server (Xvfb) and a Wayland
// compositor (a headless weston, with Qt's Wayland plugin), each at scale 1
// and at scale 2 as a high-density screen's desktop sets it (Xft.dpi: 192 in
// the X resource database, weston's output scale). Each case starts its own
// display server. The window must show the game page laid out in logical
// pixels and drawn at the screen's resolution, the start-up check must log
// the same lines everywhere, and closing the window must end the process
// with exit code 0, also when the launcher and the display server share one
// busy CPU, where the launcher's threads are scheduled late. An event loop
// that ends with another code (a test plugin, support/exitcodeplugin.cpp,
// asks for one) must end the process with that code. On Wayland, docks match
// the window's app ID to the desktop entry.
#include "childprocess.h"
#include "fixtureprocess.h"

#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "mainwindowform.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const QByteArray manifest142 = R"({"Launcher":{"Version":"1.4.2"}})";
const QString windowTitle = QStringLiteral("MainWindow");
const QSize windowSize(800, 600);
const QColor coral(251, 111, 76);
const QColor panel(0xf0, 0xf0, 0xf0);

enum class Desktop { X11, Wayland };

// A top-level window as the display server sees it.
struct ShownWindow
{
    QString appId;
    QRect geometry; // logical pixels; on Wayland it includes Qt's title bar and border
    int bufferScale = 1;
};

// Where the game page's widgets are in a window laid out at scale 1.
struct GamePage
{
    QRect play;
    QRect info;
    QRect goBack;
};

// Runs a command to its end; returns why it failed, or an empty string.
QString run(const QString &program, const QStringList &arguments,
    const QProcessEnvironment &environment, const QString &directory = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(directory);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return QStringLiteral("%1 %2 failed: %3 %4")
            .arg(program, arguments.join(QLatin1Char(' ')), process.errorString(),
                QString::fromLocal8Bit(process.readAllStandardError()));
    return {};
}

// In a child before it runs its program (the display server, the launcher):
// all its threads on the first CPU that this process may use, as on a
// single-core machine, and as batch work (SCHED_BATCH), which a thread it
// wakes does not preempt, as on a core that is busy: a woken thread runs only
// once the one that woke it blocks or uses up its time. Threads that count
// on being scheduled soon after they are woken are then late.
void runOnOneBusyCpu()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            sched_setaffinity(0, sizeof one, &one);
            const sched_param none {};
            sched_setscheduler(0, SCHED_BATCH, &none);
            return;
        }
    }
}

// The display server of one case and what the test does through it: X11's
// through x11window, weston's through its westonwindow module.
class DisplayServer
{
public:
    DisplayServer(const DisplayServer &) = delete;
    DisplayServer &operator=(const DisplayServer &) = delete;
    DisplayServer(Desktop desktop, int scale, bool oneCpu)
        : desktop(desktop)
        , scale(scale)
    {
        if (oneCpu)
            server.setChildProcessModifier(runOnOneBusyCpu);
    }
    ~DisplayServer() { stop(); }

    static QString whyUnavailable(Desktop desktop)
    {
        if (desktop == Desktop::X11) {
            if (!QFileInfo(QStringLiteral(XVFB_EXECUTABLE)).isExecutable()
                || QStringLiteral(X11WINDOW_EXECUTABLE).isEmpty())
                return QStringLiteral("needs Xvfb (package xvfb) and Xlib's headers (package "
                                      "libx11-dev) when this tree is configured");
            return {};
        }
        if (!QFileInfo(QStringLiteral(WESTON_EXECUTABLE)).isExecutable()
            || !QFileInfo(QStringLiteral(WESTON_SCREENSHOOTER_EXECUTABLE)).isExecutable())
            return QStringLiteral("needs weston and weston-screenshooter (package weston) when "
                                  "this tree is configured");
        if (QStringLiteral(WESTONWINDOW_MODULE).isEmpty())
            return QStringLiteral(
                "needs the westonwindow module for weston, not built: " WESTONWINDOW_MISSING);
        const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath)
            + QStringLiteral("/platforms/libqwayland-generic.so");
        if (!QFileInfo::exists(plugin))
            return QStringLiteral("needs Qt's Wayland platform plugin (package qt6-wayland): %1 "
                                  "is missing")
                .arg(plugin);
        return {};
    }

    QString start()
    {
        if (!runtimeDir.isValid() || !workDir.isValid())
            return QStringLiteral("cannot make temporary directories");
        return desktop == Desktop::X11 ? startX11() : startWayland();
    }

    // The environment of a client of this server alone: the other kind's
    // variables are gone, so that Qt cannot fall back to another server.
    QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
        environment.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
        if (desktop == Desktop::X11) {
            environment.insert(QStringLiteral("DISPLAY"), display);
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        } else {
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socketName);
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        }
        return environment;
    }

    QString waitForWindow(ShownWindow &window)
    {
        if (desktop == Desktop::X11) {
            const QString error
                = x11window({ QStringLiteral("wait-shown"), windowTitle, QStringLiteral("30000") });
            window.appId.clear();
            window.bufferScale = scale;
            return error;
        }
        const QDeadlineTimer deadline(30000);
        do {
            if (findInReport(window))
                return {};
            if (server.state() != QProcess::Running)
                return QStringLiteral("weston ended: ") + log();
            QThread::msleep(20);
        } while (!deadline.hasExpired());
        return QStringLiteral("no window titled %1 within 30 s").arg(windowTitle);
    }

    // The window's pixels in the server's resolution; on Wayland, with the
    // title bar and border that Qt draws around the page.
    QString picture(const ShownWindow &window, QImage &image)
    {
        if (desktop == Desktop::X11) {
            const QString file = workDir.filePath(QStringLiteral("window.ppm"));
            const QString error = x11window({ QStringLiteral("image"), windowTitle, file });
            if (!error.isEmpty())
                return error;
            image = QImage(file);
        } else {
            const QString shots = workDir.filePath(QStringLiteral("shots"));
            QDir().mkpath(shots);
            const QString error = run(
                QStringLiteral(WESTON_SCREENSHOOTER_EXECUTABLE), {}, clientEnvironment(), shots);
            if (!error.isEmpty())
                return error;
            const QStringList files
                = QDir(shots).entryList({ QStringLiteral("*.png") }, QDir::Files);
            if (files.size() != 1)
                return QStringLiteral("weston-screenshooter left %1 pictures").arg(files.size());
            const QImage output(QDir(shots).filePath(files.first()));
            image = output.copy(
                QRect(window.geometry.topLeft() * scale, window.geometry.size() * scale));
        }
        return image.isNull() ? QStringLiteral("no picture") : QString();
    }

    // As the close button of a desktop does.
    QString close()
    {
        if (desktop == Desktop::X11)
            return x11window({ QStringLiteral("close"), windowTitle });
        // Without O_NONBLOCK, opening a FIFO to write waits for a reader, and
        // a weston that has ended is none.
        const QByteArray path = QFile::encodeName(probeDir.filePath(QStringLiteral("control")));
        const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            return QStringLiteral("cannot open weston's control FIFO: %1, weston: %2")
                .arg(why, log());
        }
        const QByteArray line = "close " + windowTitle.toUtf8() + '\n';
        const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size();
        const int writeError = errno;
        ::close(fd);
        if (!written)
            return QStringLiteral("cannot write to weston's control FIFO: ")
                + QString::fromLocal8Bit(std::strerror(writeError));
        return {};
    }

    void stop() { stopChild(server, 10000); }

private:
    QString startX11()
    {
        // Xvfb picks a free display itself and writes its number to
        // -displayfd. -noreset keeps the resource database when the last
        // client disconnects, as a session's X server does.
        server.start(QStringLiteral(XVFB_EXECUTABLE),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("2000x1600x24") });
        if (!server.waitForStarted(10000))
            return server.errorString();
        const QDeadlineTimer deadline(30000);
        while (!server.canReadLine() && !deadline.hasExpired())
            server.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        display = QStringLiteral(":") + QString::fromLatin1(server.readLine().trimmed());
        if (display.size() < 2)
            return QStringLiteral("Xvfb gave no display number");
        // What a desktop session's settings daemon writes for a 200 % screen.
        if (scale != 1)
            return x11window(
                { QStringLiteral("resources"), QStringLiteral("Xft.dpi:\t%1\n").arg(96 * scale) });
        return {};
    }

    QString startWayland()
    {
        if (!probeDir.isValid())
            return QStringLiteral("cannot make a temporary directory");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
        environment.insert(QStringLiteral("WESTONWINDOW_DIR"), probeDir.path());
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("DISPLAY"));
        server.setProcessEnvironment(environment);
        server.setProcessChannelMode(QProcess::MergedChannels);
        // No fade of the screen at start-up and no zoom of a new window: a
        // picture then shows the window's own colours at once.
        const QString config = probeDir.filePath(QStringLiteral("weston.ini"));
        QFile configFile(config);
        if (!configFile.open(QIODevice::WriteOnly)
            || configFile.write("[core]\nidle-time=0\n[shell]\nstartup-animation=none\n"
                                "animation=none\nclose-animation=none\n")
                < 0)
            return QStringLiteral("cannot write ") + config;
        configFile.close();
        // --debug lets weston-screenshooter take its pictures.
        server.start(QStringLiteral(WESTON_EXECUTABLE),
            { QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
                QStringLiteral("--config=") + config, QStringLiteral("--socket=") + socketName,
                QStringLiteral("--width=1000"), QStringLiteral("--height=800"),
                QStringLiteral("--scale=%1").arg(scale), QStringLiteral("--debug"),
                QStringLiteral("--modules=") + QStringLiteral(WESTONWINDOW_MODULE),
                QStringLiteral("--log=") + probeDir.filePath(QStringLiteral("weston.log")) });
        if (!server.waitForStarted(10000))
            return server.errorString();
        const QDeadlineTimer deadline(30000);
        while (!QFileInfo::exists(runtimeDir.filePath(socketName))
            || !QFileInfo::exists(probeDir.filePath(QStringLiteral("control")))) {
            if (server.state() != QProcess::Running || deadline.hasExpired())
                return QStringLiteral("weston did not start: ") + log();
            QThread::msleep(20);
        }
        return {};
    }

    QString log()
    {
        QFile file(probeDir.filePath(QStringLiteral("weston.log")));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(server.readAll() + file.readAll());
    }

    bool findInReport(ShownWindow &window)
    {
        QFile report(probeDir.filePath(QStringLiteral("windows")));
        if (!report.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        for (const QByteArray &line : report.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() != 7 || QString::fromUtf8(fields.at(0)) != windowTitle)
                continue;
            window.appId = QString::fromUtf8(fields.at(1));
            window.geometry = QRect(fields.at(2).toInt(), fields.at(3).toInt(),
                fields.at(4).toInt(), fields.at(5).toInt());
            window.bufferScale = fields.at(6).toInt();
            return true;
        }
        return false;
    }

    QString x11window(const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        return run(QStringLiteral(X11WINDOW_EXECUTABLE), arguments, environment);
    }

    const Desktop desktop;
    const int scale;
    const QString socketName = QStringLiteral("launcher-test");
    QProcess server;
    QString display;
    QTemporaryDir runtimeDir;
    QTemporaryDir probeDir;
    QTemporaryDir workDir;
};

// The name of the desktop entry that the package installs, less ".desktop".
QString desktopEntryName()
{
    return QFileInfo(QStringLiteral(DESKTOP_ENTRY_PATH)).completeBaseName();
}

// The smallest rectangle that holds every pixel of exactly this colour.
QRect boundsOf(const QImage &image, const QColor &colour)
{
    const QRgb wanted = colour.rgb();
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) | 0xff000000u) == wanted)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

int luminance(QRgb pixel)
{
    return qGray(pixel);
}

// Steps between neighbouring pixels of one block of scale × scale pixels
// that are sharper than a 1× picture scaled up can have: scaled up without
// filtering, a block is of one colour; filtered, a step inside a block is at
// most half the step between two pixels of the 1× picture.
int sharpStepsInsideBlocks(const QImage &image, const QRect &area, int scale, int fullStep)
{
    int steps = 0;
    for (int y = area.top(); y < area.bottom(); ++y) {
        for (int x = area.left(); x < area.right(); ++x) {
            const int here = luminance(image.pixel(x, y));
            if ((x - area.left()) % scale != scale - 1
                && qAbs(here - luminance(image.pixel(x + 1, y))) * 10 > fullStep * 6)
                ++steps;
            if ((y - area.top()) % scale != scale - 1
                && qAbs(here - luminance(image.pixel(x, y + 1))) * 10 > fullStep * 6)
                ++steps;
        }
    }
    return steps;
}

} // namespace

Q_DECLARE_METATYPE(Desktop)

class tst_Desktops : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void showsTheGamePage_data();
    void showsTheGamePage();

private:
    void showAndClose(Desktop desktop, int scale, bool oneCpu, int exitCode);
    void verifyGamePage(const QImage &image, int scale);

    ManifestServer server;
    QByteArray expectedLog;
    GamePage page;
};

void tst_Desktops::initTestCase()
{
    const QString error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The geometry that the form gives the game page's widgets, in logical
    // pixels, whatever the screen's scale.
    QMainWindow window;
    MainWindowForm form;
    form.setupUi(&window);
    window.grab();
    const auto inWindow = [&](QWidget *widget) {
        return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    };
    page = { inWindow(form.ActionButton), inWindow(form.InfoButton), inWindow(form.GoBack) };
}

void tst_Desktops::init()
{
    // Where the test CA cannot be made the trust store, every desktop must
    // log the same failure instead.
    const bool trusted = Sandbox::whyTestCaNotTrusted().isEmpty();
    QVERIFY_FIXTURE(server.listen(trusted));
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(manifest142)));
    expectedLog = trusted
        ? manifest142 + "\nThis is the launcher version:  1.4.2\n"
        : QByteArray("curl_easy_perform() failed: \n Couldn't connect to server\n");
}

void tst_Desktops::cleanupTestCase()
{
    server.stop();
}

void tst_Desktops::showsTheGamePage_data()
{
    QTest::addColumn<Desktop>("desktop");
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("oneCpu");
    QTest::addColumn<int>("exitCode"); // what the event loop ends with
    QTest::newRow("X11, scale 1") << Desktop::X11 << 1 << false << 0;
    QTest::newRow("X11, Xft.dpi 192: scale 2") << Desktop::X11 << 2 << false << 0;
    QTest::newRow("X11, one CPU") << Desktop::X11 << 1 << true << 0;
    QTest::newRow("X11, event loop ended with 3") << Desktop::X11 << 1 << false << 3;
    QTest::newRow("Wayland, scale 1") << Desktop::Wayland << 1 << false << 0;
    QTest::newRow("Wayland, output scale 2") << Desktop::Wayland << 2 << false << 0;
    QTest::newRow("Wayland, one CPU") << Desktop::Wayland << 1 << true << 0;
    // The launcher ends on Wayland without Qt's teardown, on a path of its own.
    QTest::newRow("Wayland, event loop ended with 3") << Desktop::Wayland << 1 << false << 3;
}

void tst_Desktops::showsTheGamePage()
{
    QFETCH(Desktop, desktop);
    QFETCH(int, scale);
    QFETCH(bool, oneCpu);
    QFETCH(int, exitCode);
    const QString unavailable = DisplayServer::whyUnavailable(desktop);
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));

    // On one CPU, whether the launcher's threads meet in time as it ends
    // depends on how they happen to be scheduled: a few launches, not one.
    const int launches = oneCpu ? 3 : 1;
    for (int launch = 0; launch < launches && !QTest::currentTestFailed(); ++launch)
        showAndClose(desktop, scale, oneCpu, exitCode);
}

void tst_Desktops::showAndClose(Desktop desktop, int scale, bool oneCpu, int exitCode)
{
    DisplayServer displayServer(desktop, scale, oneCpu);
    QString error = displayServer.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QProcess launcher;
    QProcessEnvironment environment = displayServer.clientEnvironment();
    if (exitCode != 0) {
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(EXITCODE_PLUGIN_DIR));
        environment.insert(
            QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("exitcode:%1").arg(exitCode));
    }
    launcher.setProcessEnvironment(environment);
    if (oneCpu)
        launcher.setChildProcessModifier(runOnOneBusyCpu);
    launcher.start(QStringLiteral(LAUNCHER_FIXTURE_EXECUTABLE), {});
    QVERIFY2(launcher.waitForStarted(10000), qPrintable(launcher.errorString()));
    if (oneCpu) {
        cpu_set_t allowed;
        QVERIFY(sched_getaffinity(pid_t(launcher.processId()), sizeof allowed, &allowed) == 0);
        QCOMPARE(CPU_COUNT(&allowed), 1);
        QCOMPARE(sched_getscheduler(pid_t(launcher.processId())), SCHED_BATCH);
    }

    ShownWindow window;
    error = displayServer.waitForWindow(window);
    QVERIFY2(error.isEmpty(), qPrintable(error + launcher.readAllStandardError()));
    if (desktop == Desktop::Wayland) {
        QCOMPARE(window.appId, desktopEntryName());
        // Qt draws its buffers at the output's scale, so the compositor
        // does not scale them up.
        QCOMPARE(window.bufferScale, scale);
    }
    // The window is shown before it is drawn: wait until Play is.
    QImage picture;
    const QDeadlineTimer deadline(30000);
    for (;;) {
        error = displayServer.picture(window, picture);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        if (!boundsOf(picture, coral).isEmpty() || deadline.hasExpired())
            break;
        QThread::msleep(50);
    }
    verifyGamePage(picture, scale);
    if (QTest::currentTestFailed()) {
        const QString tag = QString::fromUtf8(QTest::currentDataTag())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")),
                                    QStringLiteral("-"));
        const QString kept = QDir::temp().filePath(QStringLiteral("tst_desktops-%1.png").arg(tag));
        picture.save(kept);
        qWarning("the picture is kept in %s", qPrintable(kept));
        return;
    }

    error = displayServer.close();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const bool ended = launcher.waitForFinished(30000);
    const QString log = QString::fromUtf8(launcher.readAllStandardError());
    QVERIFY2(ended,
        qPrintable(QStringLiteral("still running 30 s after its window was closed, log:\n") + log));
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QVERIFY2(launcher.exitCode() == exitCode,
        qPrintable(QStringLiteral("exit code %1, log:\n%2").arg(launcher.exitCode()).arg(log)));
    QCOMPARE(log, QString::fromUtf8(expectedLog));
}

// The picture holds the 800 × 600 page, laid out in logical pixels: on
// Wayland inside Qt's title bar above and a border of one width on the
// other three sides. It is found by Play's coral rectangle, 110 logical
// pixels inside its button; at scale 2 the text is drawn at the screen's
// resolution.
void tst_Desktops::verifyGamePage(const QImage &image, int scale)
{
    const QRect coralArea = page.play.adjusted(110, 110, -110, -110);
    const QRect found = boundsOf(image, coral);
    QVERIFY2(!found.isEmpty(), "no pixel of Play's coral");
    QCOMPARE(found.size(), coralArea.size() * scale);

    const QPoint origin = found.topLeft() - coralArea.topLeft() * scale;
    QCOMPARE(origin.x() % scale, 0);
    QCOMPARE(origin.y() % scale, 0);
    const int border = origin.x();
    QVERIFY2(border >= 0 && origin.y() >= border,
        qPrintable(QStringLiteral("page at %1, %2").arg(origin.x()).arg(origin.y())));
    QCOMPARE(image.width() - origin.x() - windowSize.width() * scale, border);
    QCOMPARE(image.height() - origin.y() - windowSize.height() * scale, border);

    const auto at = [&](int x, int y) { return image.pixelColor(origin + QPoint(x, y) * scale); };
    const int middle = page.play.center().y();
    QCOMPARE(at(page.play.left() + 105, middle), panel);
    QCOMPARE(at(page.play.right() - 105, middle), panel);
    QCOMPARE(at(page.info.left() + 4, page.info.center().y()), QColor(0xa0, 0xa0, 0xcc));
    QCOMPARE(at(page.goBack.left() + 4, page.goBack.center().y()), QColor(0x27, 0x27, 0x27));

    if (scale > 1) {
        const int fullStep = qAbs(luminance(qRgb(255, 255, 255)) - luminance(coral.rgb()));
        const QRect text(origin + coralArea.topLeft() * scale, coralArea.size() * scale);
        const int steps = sharpStepsInsideBlocks(image, text, scale, fullStep);
        QVERIFY2(steps >= 20,
            qPrintable(QStringLiteral("Play's text has %1 sharp steps inside %2 x %2 blocks: "
                                      "it was drawn at scale 1 and scaled up")
                           .arg(steps)
                           .arg(scale)));
    }
}

QTEST_MAIN(tst_Desktops)
#include "tst_desktops.moc"
