// winwindow: finds a top-level window by its exact title on the Windows
// desktop and answers whether it is shown, waits until it is, or asks it to
// close the way its title bar's close button does (SC_CLOSE).
//
//   winwindow shown <title>              exit 0 when shown, 1 when not
//   winwindow wait-shown <title> <ms>    exit 0 once shown, 1 after <ms>
//   winwindow close <title>              exit 0 once the request is sent
//
// The Windows counterpart of x11window, with the same arguments.
#include "winargument.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

HWND findShown(const std::wstring &title)
{
    HWND window = FindWindowW(nullptr, title.c_str());
    return window && IsWindowVisible(window) ? window : nullptr;
}

int usage()
{
    std::fprintf(
        stderr, "usage: winwindow shown <title> | wait-shown <title> <ms> | close <title>\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    const std::wstring title = wideArgument(argv[2]);

    if (command == "shown" && argc == 3)
        return findShown(title) ? 0 : 1;

    if (command == "wait-shown" && argc == 4) {
        const ULONGLONG deadline = GetTickCount64() + std::strtoull(argv[3], nullptr, 10);
        while (!findShown(title)) {
            if (GetTickCount64() >= deadline)
                return 1;
            Sleep(50);
        }
        return 0;
    }

    if (command == "close" && argc == 3) {
        const HWND window = findShown(title);
        if (!window) {
            std::fprintf(stderr, "winwindow: no shown window titled %s\n", argv[2]);
            return 1;
        }
        return PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 1;
    }

    return usage();
}
