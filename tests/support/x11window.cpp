// x11window: finds a top-level window by its exact title on the X display of
// $DISPLAY and answers whether it is shown, waits until it is, prints its
// WM_CLASS, saves its pixels, or asks it to close the way a window manager's
// close button does (WM_DELETE_WINDOW). It also sets the display's resource
// database, as xrdb does for a desktop session at log-in.
//
//   x11window shown <title>              exit 0 when shown, 1 when not
//   x11window wait-shown <title> <ms>    exit 0 once shown, 1 after <ms>
//   x11window class <title>              prints "<instance> <class>", exit 0 when shown
//   x11window image <title> <file.ppm>   saves the window's pixels, exit 0 when saved
//   x11window close <title>              exit 0 once the request is sent
//   x11window resources <text>           sets RESOURCE_MANAGER of the screen to <text>
#include "x11close.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::string windowTitle(Display *display, Window window)
{
    XTextProperty property;
    if (!XGetWMName(display, window, &property) || !property.value)
        return {};
    std::string title(reinterpret_cast<const char *>(property.value), property.nitems);
    XFree(property.value);
    return title;
}

// WM_CLASS as "<instance> <class>", or "" when the window has none.
std::string windowClass(Display *display, Window window)
{
    XClassHint hint;
    if (!XGetClassHint(display, window, &hint))
        return {};
    std::string result = std::string(hint.res_name ? hint.res_name : "") + ' '
        + (hint.res_class ? hint.res_class : "");
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return result;
}

// The window's pixels as a binary PPM file.
bool saveImage(Display *display, Window window, const char *path)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return false;
    XImage *image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
        unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    FILE *file = std::fopen(path, "wb");
    bool saved = file != nullptr;
    if (file) {
        std::fprintf(file, "P6\n%d %d\n255\n", image->width, image->height);
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                const unsigned char rgb[3]
                    = { static_cast<unsigned char>((pixel & image->red_mask) >> 16),
                          static_cast<unsigned char>((pixel & image->green_mask) >> 8),
                          static_cast<unsigned char>(pixel & image->blue_mask) };
                std::fwrite(rgb, 1, 3, file);
            }
        }
        saved = std::fclose(file) == 0;
    }
    XDestroyImage(image);
    return saved;
}

bool isViewable(Display *display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Depth-first search below the root for a viewable window with this title.
Window findShown(Display *display, Window parent, const std::string &title)
{
    Window root;
    Window parentOut;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (windowTitle(display, children[i]) == title && isViewable(display, children[i]))
            found = children[i];
        else
            found = findShown(display, children[i], title);
    }
    if (children)
        XFree(children);
    return found;
}

int usage()
{
    std::fputs("usage: x11window shown|class|close <title> | wait-shown <title> <ms>\n"
               "       x11window image <title> <file.ppm> | resources <text>\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    const std::string title = argv[2];
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("x11window: cannot open the X display\n", stderr);
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    int result = 1;
    if (command == "shown") {
        result = findShown(display, root, title) ? 0 : 1;
    } else if (command == "class") {
        const Window window = findShown(display, root, title);
        if (window) {
            std::printf("%s\n", windowClass(display, window).c_str());
            result = 0;
        }
    } else if (command == "image" && argc == 4) {
        const Window window = findShown(display, root, title);
        result = window && saveImage(display, window, argv[3]) ? 0 : 1;
    } else if (command == "resources") {
        // As xrdb: the text of the resource database, read by programs that
        // connect afterwards (here `title` is that text).
        XChangeProperty(display, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
            reinterpret_cast<const unsigned char *>(title.c_str()), int(title.size()));
        XSync(display, False);
        result = 0;
    } else if (command == "close") {
        const Window window = findShown(display, root, title);
        if (window) {
            requestClose(display, window);
            result = 0;
        }
    } else if (command == "wait-shown" && argc == 4) {
        const auto deadline
            = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atol(argv[3]));
        while (!findShown(display, root, title) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        result = findShown(display, root, title) ? 0 : 1;
    } else {
        result = usage();
    }
    XCloseDisplay(display);
    return result;
}
