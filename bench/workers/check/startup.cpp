// bench-check startup: the steps of a start-up one after the other in one
// process, each step's time and the resident size and its peak after it.
#include "worker.h"

#include "mainwindow.h"
#include "mainwindowform.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QWindow>

#include <memory>

#include <curl/curl.h>

namespace Worker {

namespace {

// Shows the window, waits until the X server has exposed it and paints it
// at once, so that the step includes what drawing it costs.
void showAndPaint(QWidget &widget)
{
    widget.show();
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (
        !(widget.windowHandle() && widget.windowHandle()->isExposed()) && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    widget.repaint();
}

} // namespace

int startupSteps(int argc, char *argv[])
{
    Series out;
    // Each step's time, and the resident size and its peak once it is done.
    const auto step = [&](const std::string &key, const std::function<void()> &run) {
        const Clock::time_point start = Clock::now();
        run();
        out[key].push_back(msSince(start));
        out[key + ".rss_kb"].push_back(statusKb("VmRSS"));
        out[key + ".hwm_kb"].push_back(statusKb("VmHWM"));
    };
    out["start.rss_kb"].push_back(statusKb("VmRSS"));
    std::unique_ptr<QApplication> app;
    step("application", [&] { app = std::make_unique<QApplication>(argc, argv); });
    useLog(QStringLiteral("drop"));
    QLabel label(QStringLiteral("Orlenna Games"));
    step("label_window_shown", [&] {
        label.resize(800, 600);
        showAndPaint(label);
    });
    step("global_init", [] { curl_global_init(CURL_GLOBAL_ALL); });
    QMainWindow bare;
    MainWindowForm form;
    step("form_built", [&] { form.setupUi(&bare); });
    step("form_shown", [&] { showAndPaint(bare); });
    std::unique_ptr<MainWindow> window;
    step("mainwindow_built", [&] { window = std::make_unique<MainWindow>(); });
    step("check_again", [&] { window->GetStatus(); });
    report(out);
    return 0;
}

} // namespace Worker
