"""A desktop session of the test's own for one program under test: an X
server (Xvfb), a D-Bus session bus, and the accessibility bus with its
registry, as a desktop starts them, with the screen reader marked as running.
Nothing of the caller's own session reaches it: the buses' addresses, the
display and the run-time, home and settings directories are all its own.

    with Session(work_dir) as session:
        program = session.start(["/path/to/program"])
"""

import os
import select
import signal
import subprocess
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
A11Y_SERVICE = "org.a11y.Bus"
A11Y_PATH = "/org/a11y/bus"
A11Y_STATUS = "org.a11y.Status"
SCREEN = "1280x800x24"

# Variables through which a process would find the caller's own session.
INHERITED = ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY",
             "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
             "SESSION_MANAGER", "QT_QPA_PLATFORM", "QT_ACCESSIBILITY",
             "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "NO_AT_BRIDGE", "GTK_MODULES")


class SessionError(RuntimeError):
    pass


def read_line(stream, seconds):
    """The first line that a starting process writes, or SessionError."""
    deadline = time.monotonic() + seconds
    line = b""
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise SessionError("no line within %d s" % seconds)
        chunk = os.read(stream.fileno(), 1)
        if not chunk:
            raise SessionError("ended before writing a line")
        line += chunk
    return line.decode().strip()


class Session:
    def __init__(self, work_dir):
        self.work_dir = work_dir
        self.processes = []
        self.env = {k: v for k, v in os.environ.items() if k not in INHERITED}
        home = os.path.join(work_dir, "home")
        runtime = os.path.join(work_dir, "runtime")
        for path in (home, runtime):
            os.makedirs(path, mode=0o700, exist_ok=True)
        self.env.update(HOME=home, XDG_RUNTIME_DIR=runtime,
                        XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        # The bus launcher keeps the accessibility switches in
                        # GSettings: in memory here, never in the caller's dconf.
                        GSETTINGS_BACKEND="memory")

    def __enter__(self):
        try:
            self._start_display()
            self._start_session_bus()
            self._start_accessibility_bus()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def log(self, name):
        return os.path.join(self.work_dir, name + ".log")

    def spawn(self, name, argv, env=None, **kwargs):
        """Starts argv in a process group of its own (so that close() ends it
        with everything it started), its output in <name>.log."""
        with open(self.log(name), "ab") as log:
            kwargs.setdefault("stdout", log)
            process = subprocess.Popen(argv, env=env or self.env, stdin=subprocess.DEVNULL,
                                       stderr=log, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def _start_display(self):
        # Xvfb picks a free display itself and writes its number to -displayfd.
        read_end, write_end = os.pipe()
        try:
            self.spawn("xvfb", ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                                "-screen", "0", SCREEN], pass_fds=[write_end])
            os.close(write_end)
            write_end = None
            with os.fdopen(read_end, "rb", buffering=0) as numbers:
                read_end = None
                self.env["DISPLAY"] = ":" + read_line(numbers, 30)
        finally:
            for fd in (read_end, write_end):
                if fd is not None:
                    os.close(fd)

    def _start_session_bus(self):
        bus = self.spawn("session-bus", ["dbus-daemon", "--session", "--nofork", "--print-address"],
                         stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = read_line(bus.stdout, 30)
        bus.stdout.close()
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def _start_accessibility_bus(self):
        # The bus launcher owns org.a11y.Bus on the session bus and starts the
        # accessibility bus, which starts the registry when it is first asked for.
        self.spawn("at-spi-bus-launcher", [BUS_LAUNCHER])
        self._wait_for_name(A11Y_SERVICE, 30)
        # What a screen reader sets when it starts; toolkits read it to decide
        # whether to expose their widgets.
        self._call(A11Y_SERVICE, A11Y_PATH, "org.freedesktop.DBus.Properties", "Set",
                   GLib.Variant("(ssv)", (A11Y_STATUS, "ScreenReaderEnabled",
                                          GLib.Variant("b", True))))
        address = self._call(A11Y_SERVICE, A11Y_PATH, A11Y_SERVICE, "GetAddress", None)[0]
        if not address:
            raise SessionError("the bus launcher gave no accessibility bus address")

    def screen_reader_enabled(self):
        value = self._call(A11Y_SERVICE, A11Y_PATH, "org.freedesktop.DBus.Properties", "Get",
                           GLib.Variant("(ss)", (A11Y_STATUS, "ScreenReaderEnabled")))
        return value[0]

    def _call(self, service, path, interface, method, parameters):
        return self.bus.call_sync(service, path, interface, method, parameters, None,
                                  Gio.DBusCallFlags.NONE, 10000, None).unpack()

    def _wait_for_name(self, name, seconds):
        deadline = time.monotonic() + seconds
        while not self._call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "NameHasOwner", GLib.Variant("(s)", (name,)))[0]:
            if time.monotonic() > deadline:
                raise SessionError("%s did not appear on the session bus" % name)
            time.sleep(0.05)

    def start(self, argv, name="program", extra_env=None):
        env = dict(self.env, **(extra_env or {}))
        return self.spawn(name, argv, env=env)

    def close(self):
        """Ends every process started here, last first, with what they started."""
        for process in reversed(self.processes):
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        self.processes = []
