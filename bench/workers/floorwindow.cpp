// The floors of the launcher's start-up and memory figures, built three ways
// from this file:
//   bench-emptywindow            the least a Qt Widgets program does to show a
//                                window of the launcher's size, 800 x 600;
//   bench-emptywindow-libcurl    the same, linked with libcurl (so it loads it
//                                and its libraries at start-up), which it
//                                never sets up;
//   bench-fairfloor              what any window like the launcher's pays: a
//                                window that lays out and draws text (one
//                                label), with libcurl loaded and initialised.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#if defined(FLOOR_LINKS_LIBCURL) || defined(FLOOR_FAIR)
#include <curl/curl.h>
#endif

int main(int argc, char *argv[])
{
#ifdef FLOOR_LINKS_LIBCURL
    // A reference that keeps the library linked; it sets nothing up.
    if (!curl_version_info(CURLVERSION_NOW))
        return 1;
#endif
    QApplication a(argc, argv);
#ifdef FLOOR_FAIR
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
        return 1;
    QLabel w(QStringLiteral("Orlenna Games"));
#else
    QWidget w;
#endif
    w.resize(800, 600);
    w.show();
    const int status = a.exec();
#ifdef FLOOR_FAIR
    curl_global_cleanup();
#endif
    return status;
}
