#!/usr/bin/env python3
"""The real launcher as a player with a screen reader or only a keyboard
meets it: on an X server, a D-Bus session and an accessibility bus of the
test's own, with the screen reader marked as running, read through AT-SPI
as a screen reader reads it, and driven by key and button events from the
X server's XTEST extension.

    tst_accessibility.py --launcher PATH --pictures DIR --work-dir DIR [unittest options]

PATH is the launcher built against the suite's port, where nothing listens,
so that each press of Play logs one failed check at once. DIR holds the
README's pictures of the two pages, which the window must match whenever
the keyboard has not been used. Each case, and each row of a table that
starts from the launcher's first state, starts a launcher of its own.
"""

import argparse
import os
import shutil
import sys
import time
import unittest
from collections import namedtuple

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

TITLE = "MainWindow"
FAILED_CHECK = b"curl_easy_perform() failed"
# Where the pointer rests when it is not in use: off the window, so that no
# button is hovered.
POINTER_AWAY = (1270, 790)
# A key held this long repeats: the X server's auto-repeat starts after 660 ms
# and then sends 25 presses a second.
HELD_KEY_SECONDS = 1.5
# The focus indicator may lie this far outside its control.
INDICATOR_MARGIN = 6

GAME, CATALOGUE = "game page", "catalogue"

# The window's controls, found by their place in the window (the form's
# geometry, which no accessibility change moves), each with what a screen
# reader must read of it. A description of None is not checked; `enabled`
# also means sensitive, and an enabled button must be focusable.
Control = namedtuple("Control", "key page box role name description enabled")
CONTROLS = [
    Control("GoBack", GAME, (9, 8, 50, 50), "push button",
            "Back to the catalogue", "Go Back", True),
    Control("Uninstall", GAME, (39, 284, 50, 50), "push button",
            "Uninstall Lumen Drift", None, True),
    Control("InfoButton", GAME, (719, 274, 30, 30), "push button",
            "About Lumen Drift", None, True),
    Control("ActionButton", GAME, (39, 324, 726, 275), "push button",
            "Play Lumen Drift", None, True),
    Control("Version", GAME, (29, 614, 121, 21), "label",
            "Launcher version: 0.0.0", None, True),
    Control("Title", CATALOGUE, (9, 8, 782, 190), "label", "Orlenna Games", None, True),
    Control("Lumen_Drift", CATALOGUE, (9, 204, 257, 190), "push button",
            "Lumen Drift", "Opens the game's page", True),
    Control("Sing_Along_Home", CATALOGUE, (272, 204, 256, 190), "push button",
            "Sing Along Home", "Not available yet", False),
    Control("Cometas", CATALOGUE, (534, 204, 257, 190), "push button",
            "Cometas", "Not available yet", False),
    Control("Zan_Racer", CATALOGUE, (9, 400, 257, 190), "push button",
            "Zan Racer", "Not available yet", False),
    Control("Pip_The_Pebble", CATALOGUE, (272, 400, 256, 190), "push button",
            "Pip the Pebble", "Not available yet", False),
    Control("Tin_Harbor", CATALOGUE, (534, 400, 257, 190), "push button",
            "Tin Harbor", "Not available yet", False),
]
CONTROL = {control.key: control for control in CONTROLS}

# Each page: its name, the control that has the focus whenever it is shown,
# and the README's picture of it. Its accessible is the nearest ancestor of
# that control which covers the stacked widget, at PAGE_BOX.
Page = namedtuple("Page", "name focus picture")
PAGES = {
    GAME: Page("Lumen Drift", "ActionButton", "screenshot-game.png"),
    CATALOGUE: Page("Game catalogue", "Lumen_Drift", "screenshot-catalogue.png"),
}
PAGE_BOX = (0, -1, 800, 600)
# Roles that only add noise below the window: a screen reader takes a
# "frame" for a window, and announces a "layered pane" at every focus change.
NOISE_ROLES = {"frame", "layered pane"}

# The game page's focus order, the layout's, from Play on.
GAME_ORDER = ["ActionButton", "GoBack", "Uninstall", "InfoButton"]

options = None


def skip_reason():
    """Why this machine cannot run the test, or None."""
    try:
        import gi
        gi.require_version("Atspi", "2.0")
        gi.require_version("Gio", "2.0")
        from gi.repository import Atspi, Gio  # noqa: F401
    except (ImportError, ValueError):
        return "needs AT-SPI's introspection data for Python (packages python3-gi and " \
               "gir1.2-atspi-2.0); ./test.sh installs them"
    try:
        import Xlib  # noqa: F401
    except ImportError:
        return "needs the X protocol for Python (package python3-xlib); ./test.sh installs it"
    try:
        import PIL  # noqa: F401
    except ImportError:
        return "needs Pillow to read the README's pictures (package python3-pil); " \
               "./test.sh installs it"
    for program, package in (("Xvfb", "xvfb"), ("dbus-daemon", "dbus-daemon")):
        if not shutil.which(program):
            return "needs %s (package %s); ./test.sh installs it" % (program, package)
    from session import BUS_LAUNCHER
    if not os.access(BUS_LAUNCHER, os.X_OK):
        return "needs %s (package at-spi2-core); ./test.sh installs it" % BUS_LAUNCHER
    return None


session = None
readme_pictures = {}


def setUpModule():
    # One session for the whole run: libatspi keeps its first connection to
    # the accessibility bus for the life of the process.
    global session, atspi, xinput, focusindicator
    from session import Session
    shutil.rmtree(options.work_dir, ignore_errors=True)
    os.makedirs(options.work_dir)
    session = Session(options.work_dir).__enter__()
    # libatspi and Xlib find the buses and the display in the environment.
    os.environ.clear()
    os.environ.update(session.env)
    import atspi_client as atspi
    import focusindicator
    import xinput


def tearDownModule():
    session.close()


class LauncherTestCase(unittest.TestCase):
    """One launcher for each case, its window focused as a window manager
    focuses a new window."""

    @classmethod
    def setUpClass(cls):
        cls.session = session
        cls.display = xinput.Display(session.env["DISPLAY"])

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def setUp(self):
        self.launches = 0
        self.start_launcher()

    def start_launcher(self):
        """A fresh launcher, its window active, showing the game page."""
        if self.launches:
            self.stop_launcher()
        self.launches += 1
        self.display.move_pointer(*POINTER_AWAY)
        self.launcher = self.session.start([options.launcher], self.log_name(),
                                           {"QT_QPA_PLATFORM": "xcb"})
        self.app = None
        self.addCleanup(self.stop_launcher)
        self.app = atspi.Application(self.launcher.pid)
        self.window = self.app.window()
        self.xwindow = atspi.wait_until(lambda: self.display.find_window(TITLE), 30)
        self.assertIsNotNone(self.xwindow, "no X window titled %r" % TITLE)
        self.display.focus(self.xwindow)
        self.assertTrue(atspi.wait_until(lambda: "active" in atspi.states(self.window), 10),
                        "the window did not become active")
        self.wait_for_page(GAME)
        self.expect_failed_checks(1, "the start-up check")

    def stop_launcher(self):
        if self.launcher.poll() is None:
            self.launcher.terminate()
            self.launcher.wait(10)
        if self.app:
            self.app.close()
            self.app = None

    def log_name(self):
        return "launcher-%s-%d" % (self._testMethodName, self.launches)

    # --- reading the tree ---

    def find(self, key):
        """The accessible of a control of the shown page."""
        control = CONTROL[key]
        found = [a for a in self.app.at(self.window, control.box)
                 if a.get_role_name() == control.role] or self.app.at(self.window, control.box)
        self.assertTrue(found, "nothing showing at %s, where %s is" % (control.box, key))
        return found[0]

    def page_accessible(self, page):
        first = self.find(PAGES[page].focus)
        origin = atspi.extents(self.window)
        for ancestor in atspi.ancestors(first):
            box = atspi.extents(ancestor)
            if box and (box[0] - origin[0], box[1] - origin[1]) + box[2:] == PAGE_BOX:
                return ancestor
        self.fail("no accessible of the %s above %s" % (page, PAGES[page].focus))

    def focused_key(self):
        """The key of the one control in the focused state, or a description
        of what is focused instead."""
        focused = self.app.focused(self.window)
        origin = atspi.extents(self.window)
        keys = []
        for accessible in focused:
            box = atspi.extents(accessible)
            relative = (box[0] - origin[0], box[1] - origin[1]) + box[2:]
            keys.append(next((c.key for c in CONTROLS if c.box == relative
                              and c.role == accessible.get_role_name()),
                             atspi.describe(accessible)))
        return keys[0] if len(keys) == 1 else tuple(keys)

    def shown_page(self):
        for name, page in PAGES.items():
            if self.app.at(self.window, CONTROL[page.focus].box):
                return name
        return None

    def wait_for_page(self, page):
        shown = atspi.wait_until(lambda: self.shown_page() == page, 5)
        self.assertTrue(shown, "the %s is not shown (%s is)" % (page, self.shown_page()))

    def wait_for_focus(self, key, seconds=5):
        atspi.wait_until(lambda: self.focused_key() == key, seconds)
        self.assertEqual(self.focused_key(), key, "the focus is not where it should be")

    # --- the launcher's log ---

    def failed_checks(self):
        with open(self.session.log(self.log_name()), "rb") as log:
            return log.read().count(FAILED_CHECK)

    def expect_failed_checks(self, count, why):
        """Waits for `count` checks, then a while longer to see no more."""
        atspi.wait_until(lambda: self.failed_checks() >= count, 10)
        atspi.wait_until(lambda: False, 0.5)
        self.assertEqual(self.failed_checks(), count, why)

    # --- pictures ---

    def picture(self):
        return self.display.picture(self.xwindow)

    def picture_like(self, expected, seconds=5):
        """The window's pixels once they match `expected`, or after `seconds`:
        the window is repainted some time after the events that change it."""
        deadline = time.monotonic() + seconds
        while True:
            current = self.picture()
            if current == expected or time.monotonic() > deadline:
                return current
            atspi.wait_until(lambda: False, 0.1)

    def readme_picture(self, page):
        if page not in readme_pictures:
            from PIL import Image
            with Image.open(os.path.join(options.pictures, PAGES[page].picture)) as image:
                rgb = image.convert("RGB")
                readme_pictures[page] = xinput.Picture(rgb.width, rgb.height, rgb.tobytes())
        return readme_pictures[page]

    def keep(self, picture, name):
        path = os.path.join(self.session.work_dir, "%s-%s.ppm" % (self._testMethodName, name))
        picture.save_ppm(path)
        return path

    def assert_picture(self, expected, name):
        actual = self.picture_like(expected)
        if actual != expected:
            changed = actual.differences(expected)
            xs, ys = [p[0] for p in changed], [p[1] for p in changed]
            self.fail("%s: %d pixels differ, within (%d, %d)-(%d, %d); the window is kept as %s"
                      % (name, len(changed), min(xs), min(ys), max(xs), max(ys),
                         self.keep(actual, name)))

    def click(self, key):
        x, y, w, h = CONTROL[key].box
        self.display.click(x + w // 2, y + h // 2)
        self.display.move_pointer(*POINTER_AWAY)


class TreeTest(LauncherTestCase):
    """Each control's role, name, description and states, on both pages."""

    def check_page(self, page, focus):
        for control in (c for c in CONTROLS if c.page == page):
            with self.subTest(page=page, control=control.key):
                accessible = self.find(control.key)
                states = atspi.states(accessible)
                self.assertEqual(accessible.get_role_name(), control.role)
                self.assertEqual(accessible.get_name(), control.name)
                if control.description is not None:
                    self.assertEqual(accessible.get_description(), control.description)
                self.assertIn("showing", states)
                for state in ("enabled", "sensitive"):
                    self.assertEqual(state in states, control.enabled, state)
                if control.role == "push button" and control.enabled:
                    self.assertIn("focusable", states)
                self.assertEqual("focused" in states, control.key == focus, "focused")
        with self.subTest(page=page, control="page"):
            accessible = self.page_accessible(page)
            self.assertEqual(accessible.get_role_name(), "panel")
            self.assertEqual(accessible.get_name(), PAGES[page].name)
        with self.subTest(page=page, control="nothing noisy"):
            noisy = [atspi.describe(a) for a in atspi.descendants(self.window)
                     if a.get_role_name() in NOISE_ROLES]
            self.assertEqual(noisy, [])

    def test_both_pages_read_as_the_player_hears_them(self):
        self.assertEqual(self.window.get_role_name(), "frame")
        self.assertEqual(self.window.get_name(), TITLE)
        self.wait_for_focus("ActionButton")
        self.check_page(GAME, "ActionButton")
        atspi.do_action(self.find("GoBack"), "Press")
        self.wait_for_page(CATALOGUE)
        self.wait_for_focus("Lumen_Drift")
        self.check_page(CATALOGUE, "Lumen_Drift")


class ActionTest(LauncherTestCase):
    """Pressing through AT-SPI's Action interface, as a screen reader's
    "activate" does: the page changes, and the focus moves into it."""

    # (control to press, page then shown, focused control, failed checks after)
    PRESSES = [
        ("ActionButton", GAME, "ActionButton", 2),
        ("GoBack", CATALOGUE, "Lumen_Drift", 2),
        ("Lumen_Drift", GAME, "ActionButton", 2),
        ("GoBack", CATALOGUE, "Lumen_Drift", 2),
        ("Lumen_Drift", GAME, "ActionButton", 2),
        ("ActionButton", GAME, "ActionButton", 3),
    ]

    def test_press_follows_page_and_focus(self):
        self.expect_failed_checks(1, "the start-up check")
        for step, (key, page, focus, checks) in enumerate(self.PRESSES):
            with self.subTest(step=step, pressed=key):
                atspi.do_action(self.find(key), "Press")
                self.wait_for_page(page)
                self.wait_for_focus(focus)
                focus_box = CONTROL[focus].box
                self.assertTrue(self.app.focus_events, "no focus event at all")
                last = atspi.extents(self.app.focus_events[-1])
                origin = atspi.extents(self.window)
                self.assertEqual((last[0] - origin[0], last[1] - origin[1]) + last[2:], focus_box,
                                 "the last focus event is not the focused control's")
                self.expect_failed_checks(checks, "one status check for each press of Play")


class KeyboardTest(LauncherTestCase):
    """Real key events: Tab and Shift+Tab move the focus in the layout's order,
    and Return, keypad Enter and Space press the focused button. Each row
    starts a launcher of its own."""

    def press(self, key, shift=False):
        self.display.press_key(key, shift)

    # (row, page, key, Shift held, the focus after each press, from the start)
    ORDERS = [
        ("Tab round the game page twice", GAME, False,
         (GAME_ORDER[1:] + GAME_ORDER[:1]) * 2),
        ("Shift+Tab round the game page twice", GAME, True,
         list(reversed(GAME_ORDER)) * 2),
        ("Tab on the catalogue", CATALOGUE, False, ["Lumen_Drift"] * 2),
        ("Shift+Tab on the catalogue", CATALOGUE, True, ["Lumen_Drift"] * 2),
    ]

    def test_tab_order(self):
        for row, (name, page, shift, order) in enumerate(self.ORDERS):
            with self.subTest(name):
                if row:
                    self.start_launcher()
                self.wait_for_focus("ActionButton")
                if page == CATALOGUE:
                    atspi.do_action(self.find("GoBack"), "Press")
                    self.wait_for_page(CATALOGUE)
                for step, key in enumerate(order, start=1):
                    self.press("Tab", shift)
                    atspi.wait_until(lambda: self.focused_key() == key, 5)
                    self.assertEqual(self.focused_key(), key, "after %d presses" % step)

    # (key, the buttons it presses in turn: Play, then Tab to the back button
    # and the key on it, then the key on Lumen Drift)
    KEYS = ["Return", "Enter", "Space"]

    def test_keys_press_the_focused_button(self):
        for row, key in enumerate(self.KEYS):
            with self.subTest(key=key):
                if row:
                    self.start_launcher()
                self.wait_for_focus("ActionButton")
                self.press(key)
                self.expect_failed_checks(2, "%s on Play: one status check" % key)
                self.press("Tab")
                self.wait_for_focus("GoBack")
                self.press(key)
                self.wait_for_page(CATALOGUE)
                self.wait_for_focus("Lumen_Drift")
                self.press(key)
                self.wait_for_page(GAME)
                self.wait_for_focus("ActionButton")
                self.expect_failed_checks(2, "no status check without a key on Play")

    def test_held_key_presses_once(self):
        """Each hold presses Play once, also on a busy machine, where the X
        server's repeats (a release and a press with one time stamp) often
        reach Qt apart and unmarked; the next hold presses it again."""
        for row, key in enumerate(self.KEYS):
            with self.subTest(key=key):
                if row:
                    self.start_launcher()
                self.wait_for_focus("ActionButton")
                self.display.hold_key(key, HELD_KEY_SECONDS)
                self.expect_failed_checks(2, "%s held on Play: one status check" % key)
                self.display.hold_key(key, HELD_KEY_SECONDS)
                self.expect_failed_checks(3, "%s held on Play again: one more check" % key)


class FocusIndicatorTest(LauncherTestCase):
    """The focus seen on the window's pixels: after Tab or Shift+Tab the
    focused button shows an indicator that contrasts 3:1 with the colours
    beside it; without the keyboard the window looks exactly as the README
    shows it."""

    def check_indicator(self, unfocused, step):
        key = self.focused_key()
        self.assertIn(key, CONTROL, "the focus is not on one control")
        smallest = min(CONTROL[key].box[2:])

        def seen(indicator):
            return len(indicator.pixels) >= smallest and not indicator.strays \
                and indicator.weakest() >= focusindicator.MINIMUM_CONTRAST

        # The window is repainted some time after the focus event.
        deadline = time.monotonic() + 5
        while True:
            focused = self.picture()
            area = focusindicator.grown(CONTROL[key].box, INDICATOR_MARGIN,
                                        focused.width, focused.height)
            indicator = focusindicator.Indicator(unfocused, focused, area)
            if seen(indicator) or time.monotonic() > deadline:
                break
            atspi.wait_until(lambda: False, 0.1)
        summary = "%s: %s" % (key, indicator.summary())
        print(summary)
        if not seen(indicator):
            summary += "; the window is kept as " + self.keep(focused, step)
        self.assertGreaterEqual(len(indicator.pixels), smallest,
                                "no focus indicator that can be seen: " + summary)
        self.assertEqual(indicator.strays[:5], [], summary)
        self.assertGreaterEqual(indicator.weakest(), focusindicator.MINIMUM_CONTRAST, summary)

    # Keys pressed on the game page, each followed by a look at the focus.
    GAME_KEYS = [False] * len(GAME_ORDER) + [True] * len(GAME_ORDER)

    def test_indicator_after_keyboard_focus(self):
        self.wait_for_focus("ActionButton")
        unfocused = self.readme_picture(GAME)
        for step, shift in enumerate(self.GAME_KEYS):
            previous = self.focused_key()
            self.display.press_key("Tab", shift)
            atspi.wait_until(lambda: self.focused_key() != previous, 5)
            with self.subTest(page=GAME, step=step, key="Shift+Tab" if shift else "Tab"):
                self.check_indicator(unfocused, "game-%d" % step)
        atspi.do_action(self.find("GoBack"), "Press")
        self.wait_for_page(CATALOGUE)
        for step, shift in enumerate((False, True)):
            self.display.press_key("Tab", shift)
            with self.subTest(page=CATALOGUE, step=step, key="Shift+Tab" if shift else "Tab"):
                self.wait_for_focus("Lumen_Drift")
                self.check_indicator(self.readme_picture(CATALOGUE), "catalogue-%d" % step)

    # (keys pressed first, then what the mouse clicks, page shown after it,
    # failed checks after it); each row in a launcher of its own. A mouse
    # press takes away an indicator that the keyboard brought.
    MOUSE = [
        ([], [], GAME, 1),
        ([], ["GoBack"], CATALOGUE, 1),
        ([], ["GoBack", "Lumen_Drift"], GAME, 1),
        ([], ["ActionButton"], GAME, 2),
        ([], ["GoBack", "Lumen_Drift", "ActionButton", "GoBack"], CATALOGUE, 2),
        (["Tab"], ["GoBack"], CATALOGUE, 1),
        (["Tab"], ["ActionButton"], GAME, 2),
    ]

    def test_mouse_shows_no_indicator(self):
        for row, (keys, clicks, page, checks) in enumerate(self.MOUSE):
            with self.subTest(keys=keys, clicks=clicks):
                if row:
                    self.start_launcher()
                self.wait_for_focus("ActionButton")
                for key in keys:
                    previous = self.focused_key()
                    self.display.press_key(key)
                    atspi.wait_until(lambda: self.focused_key() != previous, 5)
                for key in clicks:
                    self.click(key)
                    atspi.wait_until(lambda: False, 0.3)
                self.wait_for_page(page)
                self.wait_for_focus(PAGES[page].focus)
                self.expect_failed_checks(checks, "one status check for each click on Play")
                self.assert_picture(self.readme_picture(page), "mouse-%d" % row)


def main():
    global options
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--pictures", required=True)
    parser.add_argument("--work-dir", required=True)
    options, rest = parser.parse_known_args()
    reason = skip_reason()
    if reason:
        print("skipped: " + reason)
        return 0
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
