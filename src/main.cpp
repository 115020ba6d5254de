#include "mainwindow.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define LAUNCHER_LEAK_CHECK_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define LAUNCHER_LEAK_CHECK_AT_EXIT 1
#endif
#endif
#ifdef LAUNCHER_LEAK_CHECK_AT_EXIT
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Qt's Wayland client (6.4) reads the compositor's socket on a thread of its
// own, and the main thread prepares each of those reads. When the application
// object goes, Qt stops that thread, which leaves a read that the main thread
// has just prepared for it (the dispatch in which the compositor closes the
// window ends with one) unread if it has not been scheduled since. The
// client's other reader, Qt's thread for frame callbacks, then waits for that
// read for ever, and the player's launcher stays running with no window.
// Nothing on the compositor's side needs a goodbye (it cleans up after a
// client that goes away), so on Wayland the launcher ends as soon as its
// window is gone, without that teardown. Elsewhere it ends as usual, through
// its exit handlers (on Windows one gives the console back its code page).
bool endsWithoutWindowSystemTeardown()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

[[noreturn]] void endNow(int exitCode)
{
    std::fflush(nullptr);
#ifdef LAUNCHER_LEAK_CHECK_AT_EXIT
    // What LeakSanitizer does at exit, which std::_Exit() skips.
    __lsan_do_leak_check();
#endif
    std::_Exit(exitCode);
}

int showLauncher(QApplication &application)
{
    MainWindow window;
    window.show();
    return application.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication a(argc, argv);
    // Names the desktop entry that the package installs, so that Wayland
    // desktops know the window by it (its app ID) whatever the executable's
    // name; without it Qt guesses from the executable's name.
    QGuiApplication::setDesktopFileName(QStringLiteral("orlenna-launcher"));
    const int exitCode = showLauncher(a);
    if (endsWithoutWindowSystemTeardown())
        endNow(exitCode);
    return exitCode;
}
