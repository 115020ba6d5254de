// westonwindow: a weston module that does for a test under a headless weston
// what x11window does on an X server, from inside the compositor, since no
// Wayland client may see or close another client's windows.
//
//   weston --modules=<path>/westonwindow.so ...   with WESTONWINDOW_DIR=<dir>
//
// After every repaint of an output it writes <dir>/windows (through a
// temporary file and a rename) when its contents change: one line per
// toplevel that the repaint showed, "<title>\t<app ID>\t<x>\t<y>\t<width>\t
// <height>\t<buffer scale>", the window's geometry in the compositor's
// logical coordinates. A line "close <title>" written to the FIFO
// <dir>/control makes the compositor ask each toplevel of that title to
// close (xdg_toplevel.close), as a desktop's close button does.
extern "C" {
#include <libweston-desktop/libweston-desktop.h>
#include <libweston/libweston.h>
#include <weston.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Probe
{
    weston_compositor *compositor = nullptr;
    wl_listener outputCreated {};
    std::string dir;
    std::string report;
    std::string pending;
};

struct OutputWatch
{
    Probe *owner = nullptr;
    wl_listener frame {};
    wl_listener destroy {};
};

const char *orEmpty(const char *text)
{
    return text ? text : "";
}

// The report of the views that the last repaint showed, in paint order.
std::string describeWindows(weston_compositor *compositor)
{
    std::string report;
    weston_view *view;
    wl_list_for_each(view, &compositor->view_list, link)
    {
        if (!weston_surface_is_desktop_surface(view->surface) || !weston_view_is_mapped(view))
            continue;
        weston_desktop_surface *window = weston_surface_get_desktop_surface(view->surface);
        const weston_geometry geometry = weston_desktop_surface_get_geometry(window);
        char numbers[100];
        std::snprintf(numbers, sizeof numbers, "\t%d\t%d\t%d\t%d\t%d\n",
            int(view->geometry.x) + geometry.x, int(view->geometry.y) + geometry.y, geometry.width,
            geometry.height, view->surface->buffer_viewport.buffer.scale);
        report += std::string(orEmpty(weston_desktop_surface_get_title(window))) + '\t'
            + orEmpty(weston_desktop_surface_get_app_id(window)) + numbers;
    }
    return report;
}

// Readers see the old report or the new one, never half of one.
void writeReport(const Probe &owner)
{
    const std::string temporary = owner.dir + "/windows.tmp";
    std::FILE *file = std::fopen(temporary.c_str(), "w");
    if (!file)
        return;
    std::fputs(owner.report.c_str(), file);
    if (std::fclose(file) == 0)
        std::rename(temporary.c_str(), (owner.dir + "/windows").c_str());
}

void onFrame(wl_listener *listener, void *)
{
    OutputWatch *watch = wl_container_of(listener, watch, frame);
    Probe &owner = *watch->owner;
    std::string report = describeWindows(owner.compositor);
    if (report == owner.report)
        return;
    owner.report = std::move(report);
    writeReport(owner);
}

void onOutputDestroyed(wl_listener *listener, void *)
{
    OutputWatch *watch = wl_container_of(listener, watch, destroy);
    wl_list_remove(&watch->frame.link);
    wl_list_remove(&watch->destroy.link);
    delete watch;
}

void watchOutput(Probe &owner, weston_output *output)
{
    auto *watch = new OutputWatch;
    watch->owner = &owner;
    watch->frame.notify = onFrame;
    watch->destroy.notify = onOutputDestroyed;
    wl_signal_add(&output->frame_signal, &watch->frame);
    wl_signal_add(&output->destroy_signal, &watch->destroy);
}

void onOutputCreated(wl_listener *listener, void *data)
{
    Probe *owner = wl_container_of(listener, owner, outputCreated);
    watchOutput(*owner, static_cast<weston_output *>(data));
}

void closeWindowsTitled(weston_compositor *compositor, const std::string &title)
{
    weston_view *view;
    wl_list_for_each(view, &compositor->view_list, link)
    {
        if (!weston_surface_is_desktop_surface(view->surface))
            continue;
        weston_desktop_surface *window = weston_surface_get_desktop_surface(view->surface);
        if (orEmpty(weston_desktop_surface_get_title(window)) == title)
            weston_desktop_surface_close(window);
    }
}

int onControl(int fd, uint32_t, void *data)
{
    Probe &owner = *static_cast<Probe *>(data);
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0)
        return 0;
    owner.pending.append(buffer, size_t(got));
    std::string::size_type end;
    while ((end = owner.pending.find('\n')) != std::string::npos) {
        const std::string line = owner.pending.substr(0, end);
        owner.pending.erase(0, end + 1);
        if (line.compare(0, 6, "close ") == 0)
            closeWindowsTitled(owner.compositor, line.substr(6));
    }
    return 0;
}

} // namespace

extern "C" WL_EXPORT int wet_module_init(weston_compositor *compositor, int *, char *[])
{
    const char *dir = std::getenv("WESTONWINDOW_DIR");
    if (!dir || !*dir) {
        weston_log("westonwindow: WESTONWINDOW_DIR is not set\n");
        return -1;
    }
    auto *owner = new Probe;
    owner->compositor = compositor;
    owner->dir = dir;
    const std::string control = owner->dir + "/control";
    if (mkfifo(control.c_str(), 0600) != 0 && errno != EEXIST) {
        weston_log("westonwindow: cannot make the control FIFO %s\n", control.c_str());
        return -1;
    }
    // Opened for writing too, so that the FIFO never reads as closed between
    // two writers.
    const int fd = open(control.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    wl_event_loop_add_fd(
        wl_display_get_event_loop(compositor->wl_display), fd, WL_EVENT_READABLE, onControl, owner);

    weston_output *output;
    wl_list_for_each(output, &compositor->output_list, link) watchOutput(*owner, output);
    owner->outputCreated.notify = onOutputCreated;
    wl_signal_add(&compositor->output_created_signal, &owner->outputCreated);
    return 0;
}
