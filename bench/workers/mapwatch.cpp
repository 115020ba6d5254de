// mapwatch: starts a program on the X display of $DISPLAY and reports how
// long it took from just before the process was spawned until its first
// top-level window was mapped, then, after a settling pause, the program's
// resident memory; finally it closes the window the way a window manager's
// close button does and waits for the program to exit.
//
//   mapwatch [--settle-ms N] [--timeout-ms N] [--quiet-child] -- <program> [args...]
//
// Prints one JSON object on one line: {"map_us": <µs>, "hwm_kb": <VmHWM>,
// "rss_kb": <VmRSS>, "exit": <status>} (memory in KiB).
// The map is seen as a MapNotify event on the root window (SubstructureNotify),
// so the moment is taken when the X server reports it, not by polling. A window
// counts when its _NET_WM_PID names the started process (Qt sets it). With
// --quiet-child the program's standard error goes to /dev/null.
#include "x11close.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/select.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Options
{
    long settleMs = 0;
    long timeoutMs = 30000;
    bool quietChild = false;
    char **command = nullptr;
};

bool parse(int argc, char *argv[], Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--settle-ms" && i + 1 < argc) {
            options.settleMs = std::atol(argv[++i]);
        } else if (arg == "--timeout-ms" && i + 1 < argc) {
            options.timeoutMs = std::atol(argv[++i]);
        } else if (arg == "--quiet-child") {
            options.quietChild = true;
        } else if (arg == "--" && i + 1 < argc) {
            options.command = argv + i + 1;
            return true;
        } else {
            return false;
        }
    }
    return false;
}

long windowPid(Display *display, Window window, Atom pidAtom)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
            &count, &after, &data)
            == Success
        && data && format == 32 && count == 1)
        pid = long(*reinterpret_cast<unsigned long *>(data));
    if (data)
        XFree(data);
    return pid;
}

// The "VmHWM" or "VmRSS" line of /proc/<pid>/status, in KiB; -1 when absent.
long procStatusKb(pid_t pid, const char *field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::atol(line.c_str() + prefix.size());
    return -1;
}

// Waits for the program to exit, killing it when it outlives the bound.
int reap(pid_t pid, long boundMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits until a window of `pid` is mapped; returns it, or 0 when the program
// exited or the time ran out.
Window awaitMap(Display *display, pid_t pid, Clock::time_point deadline, Clock::time_point &mapped)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const int fd = ConnectionNumber(display);
    while (Clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify)
                continue;
            const Clock::time_point seen = Clock::now();
            const long owner = windowPid(display, event.xmap.window, pidAtom);
            if (owner == long(pid) || owner == -1) {
                mapped = seen;
                return event.xmap.window;
            }
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return 0;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval wait { 0, 10000 };
        select(fd + 1, &readable, nullptr, nullptr, &wait);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fputs("usage: mapwatch [--settle-ms N] [--timeout-ms N] [--quiet-child] -- "
                   "<program> [args...]\n",
            stderr);
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("mapwatch: cannot open the X display\n", stderr);
        return 2;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.quietChild)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const Clock::time_point started = Clock::now();
    const int spawned
        = posix_spawn(&pid, options.command[0], &actions, nullptr, options.command, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(
            stderr, "mapwatch: cannot start %s: %s\n", options.command[0], std::strerror(spawned));
        return 2;
    }

    Clock::time_point mapped;
    const Window window
        = awaitMap(display, pid, started + std::chrono::milliseconds(options.timeoutMs), mapped);
    if (!window) {
        std::fprintf(stderr, "mapwatch: %s mapped no window\n", options.command[0]);
        kill(pid, SIGKILL);
        reap(pid, 5000);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(options.settleMs));
    const long hwm = procStatusKb(pid, "VmHWM");
    const long rss = procStatusKb(pid, "VmRSS");
    requestClose(display, window);
    const int exitStatus = reap(pid, 10000);
    XCloseDisplay(display);

    const auto mapUs = std::chrono::duration_cast<std::chrono::microseconds>(mapped - started);
    std::printf("{\"map_us\": %lld, \"hwm_kb\": %ld, \"rss_kb\": %ld, \"exit\": %d}\n",
        static_cast<long long>(mapUs.count()), hwm, rss, exitStatus);
    return exitStatus == 0 ? 0 : 1;
}
