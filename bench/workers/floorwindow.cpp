// The floor of the launcher's start-up and memory figures: the least a Qt
// Widgets program does to show a window of the launcher's size, 800 x 600.
// Built with EMPTYWINDOW_LINKS_LIBCURL it also links libcurl (and so loads
// it and its libraries at start-up) without initialising it.
#include <QApplication>
#include <QWidget>

#ifdef EMPTYWINDOW_LINKS_LIBCURL
#include <curl/curl.h>
#endif

int main(int argc, char *argv[])
{
#ifdef EMPTYWINDOW_LINKS_LIBCURL
    // A reference that keeps the library linked; it sets nothing up.
    if (!curl_version_info(CURLVERSION_NOW))
        return 1;
#endif
    QApplication a(argc, argv);
    QWidget w;
    w.resize(800, 600);
    w.show();
    return a.exec();
}
