// Read access to the version a MainWindow keeps, for tests only.
#pragma once

#include "mainwindow.h"

class StatusProbe
{
public:
    static MainWindow::version currentVersion(const MainWindow &window)
    {
        return window.currentVersion;
    }
};
