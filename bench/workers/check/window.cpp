// bench-check repeat and body: the whole check, GetStatus in a MainWindow
// built from the launcher's own sources.
#include "worker.h"

#include "mainwindow.h"

#include <QApplication>

#include <cstdio>
#include <iostream>

namespace Worker {

int repeatChecks(int argc, char *argv[], const Call &call)
{
    QApplication app(argc, argv);
    useLog(call.log);
    MainWindow window; // its constructor runs the start-up check
    report(Series { { "check", timeRuns(call.count, [&] { window.GetStatus(); }) } });
    return 0;
}

int oneBodyCheck(int argc, char *argv[], const Call &call)
{
    QApplication app(argc, argv);
    useLog(call.log);
    MainWindow window;
    std::printf("ready\n");
    std::fflush(stdout);
    std::string go;
    if (!std::getline(std::cin, go))
        fail("no word to go on");
    double elapsed = 0;
    const double peak = peakOf([&] {
        const Clock::time_point start = Clock::now();
        window.GetStatus();
        elapsed = msSince(start);
    });
    report(Series { { "check", { elapsed } }, { "check.peak_kb", { peak } } });
    return 0;
}

} // namespace Worker
