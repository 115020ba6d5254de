#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication a(argc, argv);
    // Names the desktop entry that the package installs, so that Wayland
    // desktops know the window by it (its app ID) whatever the executable's
    // name; without it Qt guesses from the executable's name.
    QGuiApplication::setDesktopFileName(QStringLiteral("orlenna-launcher"));
    MainWindow w;
    w.show();
    return a.exec();
}
