// Builds a real launcher window for widget tests. Its start-up status check
// finds nothing listening on the test port and fails at once; the capture
// keeps that warning out of the test output.
#pragma once

#include "logcapture.h"
#include "mainwindow.h"

#include <memory>

inline std::unique_ptr<MainWindow> makeLauncherWindow()
{
    LogCapture startupLog;
    return std::make_unique<MainWindow>();
}
