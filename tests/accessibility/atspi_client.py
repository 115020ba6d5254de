"""What a screen reader reads of one application, through AT-SPI (libatspi,
through GObject introspection): its accessibles with their roles, names,
descriptions and states, their actions, and the focus events it sends.

The caller's environment must name the session's buses before the first use.
"""

import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def wait_until(condition, seconds, step=0.02):
    """Runs the main loop, so that events arrive, until condition() holds;
    returns its last value."""
    deadline = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while True:
        while context.pending():
            context.iteration(False)
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


def states(accessible):
    return {state.value_nick for state in accessible.get_state_set().get_states()}


def extents(accessible):
    """(x, y, width, height) on the screen, or None without a Component."""
    if "Component" not in accessible.get_interfaces():
        return None
    box = accessible.get_extents(Atspi.CoordType.SCREEN)
    return (box.x, box.y, box.width, box.height)


def describe(accessible):
    return "%s %r" % (accessible.get_role_name(), accessible.get_name())


def descendants(accessible):
    for index in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(index)
        if child is not None:
            yield child
            yield from descendants(child)


def ancestors(accessible):
    parent = accessible.get_parent()
    while parent is not None and parent.get_role() != Atspi.Role.DESKTOP_FRAME:
        yield parent
        parent = parent.get_parent()


def action_names(accessible):
    if "Action" not in accessible.get_interfaces():
        return []
    # libatspi 2.46 marks the call deprecated, without a successor.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        return [accessible.get_action_name(i) for i in range(accessible.get_n_actions())]


def do_action(accessible, name):
    """Runs the action of this name, as a screen reader's "activate" does."""
    names = action_names(accessible)
    if name not in names:
        raise AssertionError("%s has no action %r (it has %s)" % (describe(accessible), name, names))
    return accessible.do_action(names.index(name))


class Application:
    """The accessible application of one process."""

    def __init__(self, pid, seconds=30):
        self.pid = pid
        self.focus_events = []
        self._listener = Atspi.EventListener.new(self._on_focus)
        self._listener.register("object:state-changed:focused")
        self.root = wait_until(self._find, seconds)
        if self.root is None:
            raise AssertionError("process %d did not appear on the accessibility bus" % pid)
        # States are read afresh each time, not from libatspi's cache, which
        # only events keep up to date.
        self.root.set_cache_mask(Atspi.Cache.NONE)

    def close(self):
        self._listener.deregister("object:state-changed:focused")

    def _find(self):
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            if app is not None and app.get_process_id() == self.pid:
                return app
        return None

    def _on_focus(self, event):
        if event.detail1 and event.source.get_process_id() == self.pid:
            self.focus_events.append(event.source)

    def window(self, seconds=30):
        """The top-level window, once it is shown."""
        def shown():
            for index in range(self.root.get_child_count()):
                child = self.root.get_child_at_index(index)
                if child is not None and "showing" in states(child):
                    return child
            return None
        window = wait_until(shown, seconds)
        if window is None:
            raise AssertionError("the application shows no window")
        return window

    def at(self, window, box):
        """The showing accessibles below the window whose extents, relative
        to the window, are `box`, innermost first."""
        origin = extents(window)
        found = []
        for accessible in descendants(window):
            try:
                where = extents(accessible)
                if where is None or "showing" not in states(accessible):
                    continue
            except GLib.Error:  # gone while the tree was read
                continue
            if (where[0] - origin[0], where[1] - origin[1], where[2], where[3]) == tuple(box):
                found.append(accessible)
        return list(reversed(found))

    def focused(self, window):
        """The accessibles below the window in the focused state."""
        found = []
        for accessible in descendants(window):
            try:
                if "focused" in states(accessible):
                    found.append(accessible)
            except GLib.Error:  # gone while the tree was read
                continue
        return found
