// bench-check startup: the steps of a start-up one after the other in one
// process, each step's time and the resident size and its peak after it
// (startupsteps.h names them).
#include "worker.h"

#include "check/startupsteps.h"
#include "mainwindow.h"
#include "mainwindowform.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QWindow>

#include <memory>

#include <curl/curl.h>

namespace Worker {

namespace {

// Waits until the X server has exposed the shown window and paints it at
// once, so that the step includes what drawing it costs.
void exposeAndPaint(QWidget &widget)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (
        !(widget.windowHandle() && widget.windowHandle()->isExposed()) && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    widget.repaint();
}

} // namespace

int startupSteps(int argc, char *argv[])
{
    using namespace StartUpStep;
    Series out;
    // Each step's time, and the resident size and its peak once it is done.
    const auto step = [&](const std::string &key, const std::function<void()> &run) {
        const Clock::time_point start = Clock::now();
        run();
        out[key].push_back(msSince(start));
        out[key + rssKb].push_back(statusKb("VmRSS"));
        out[key + hwmKb].push_back(statusKb("VmHWM"));
    };
    out[std::string(start) + rssKb].push_back(statusKb("VmRSS"));
    std::unique_ptr<QApplication> app;
    step(application, [&] { app = std::make_unique<QApplication>(argc, argv); });
    useLog(QStringLiteral("drop"));
    const QString title = QStringLiteral("Orlenna Games");
    // The font database and the first font, as the first text laid out sets
    // them up: a window that lays its widgets out before it is shown (the
    // launcher's form) pays this before its window is mapped, one that only
    // paints its text (the fair floor's label) after.
    step(fontsSetUp, [&] { QFontMetrics(QApplication::font()).horizontalAdvance(title); });
    QLabel label(title);
    step(labelWindowShown, [&] {
        label.resize(800, 600);
        label.show();
        exposeAndPaint(label);
    });
    step(globalInit, [] { curl_global_init(CURL_GLOBAL_ALL); });
    QMainWindow bare;
    MainWindowForm form;
    step(formBuilt, [&] { form.setupUi(&bare); });
    // Up to the map, as the launcher's start-up is timed; the exposure and
    // the first paint come after it.
    step(formShown, [&] { bare.show(); });
    step(formPainted, [&] { exposeAndPaint(bare); });
    std::unique_ptr<MainWindow> window;
    step(mainWindowBuilt, [&] { window = std::make_unique<MainWindow>(); });
    step(checkAgain, [&] { window->GetStatus(); });
    report(out);
    return 0;
}

} // namespace Worker
