"""The X display as a player's keyboard and mouse reach it, through the XTEST
extension, and the window's pixels as the X server holds them.

There is no window manager: focus() gives a window the input focus as one
does when it maps a new window.
"""

import time

from Xlib import X, XK, display as xdisplay
from Xlib.ext import xtest

# Keys by their X key symbol names.
KEYS = {"Tab": "Tab", "Return": "Return", "Enter": "KP_Enter", "Space": "space",
        "Shift": "Shift_L"}


class Picture:
    """A window's pixels, as rows of RGB bytes."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, bytes(rgb)

    def __eq__(self, other):
        return (self.width, self.height, self.rgb) == (other.width, other.height, other.rgb)

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.rgb[at:at + 3])

    def differences(self, other):
        """(x, y) of the pixels that differ from the same-sized `other`."""
        found, stride = [], self.width * 3
        for y in range(self.height):
            mine = self.rgb[y * stride:(y + 1) * stride]
            theirs = other.rgb[y * stride:(y + 1) * stride]
            if mine != theirs:
                found.extend((x, y) for x in range(self.width)
                             if mine[x * 3:x * 3 + 3] != theirs[x * 3:x * 3 + 3])
        return found

    def save_ppm(self, path):
        with open(path, "wb") as out:
            out.write(b"P6\n%d %d\n255\n" % (self.width, self.height))
            out.write(self.rgb)


class Display:
    def __init__(self, name):
        self.display = xdisplay.Display(name)
        if not self.display.has_extension("XTEST"):
            raise RuntimeError("the X server has no XTEST extension")
        self.root = self.display.screen().root

    def close(self):
        self.display.close()

    def find_window(self, title):
        """The viewable top-level window with this title, or None."""
        for window in self.root.query_tree().children:
            if window.get_wm_name() == title and \
                    window.get_attributes().map_state == X.IsViewable:
                return window
        return None

    def focus(self, window):
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.display.sync()

    def _keycode(self, key):
        code = self.display.keysym_to_keycode(XK.string_to_keysym(KEYS[key]))
        if not code:
            raise RuntimeError("no key code for %s" % key)
        return code

    def press_key(self, key, shift=False):
        """One press and release of `key`, with Shift held when asked."""
        codes = [self._keycode("Shift")] if shift else []
        codes.append(self._keycode(key))
        for code in codes:
            xtest.fake_input(self.display, X.KeyPress, code)
        for code in reversed(codes):
            xtest.fake_input(self.display, X.KeyRelease, code)
        self.display.sync()

    def hold_key(self, key, seconds):
        """A key held down for `seconds`, long enough for the X server's own
        auto-repeat to send it again and again, then let go."""
        code = self._keycode(key)
        xtest.fake_input(self.display, X.KeyPress, code)
        self.display.sync()
        time.sleep(seconds)
        xtest.fake_input(self.display, X.KeyRelease, code)
        self.display.sync()

    def move_pointer(self, x, y):
        xtest.fake_input(self.display, X.MotionNotify, x=x, y=y)
        self.display.sync()

    def click(self, x, y):
        self.move_pointer(x, y)
        xtest.fake_input(self.display, X.ButtonPress, 1)
        xtest.fake_input(self.display, X.ButtonRelease, 1)
        self.display.sync()

    def picture(self, window):
        geometry = window.get_geometry()
        image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xffffffff)
        data = image.data
        if isinstance(data, str):
            data = data.encode("latin-1")
        # A 24-bit TrueColor visual: 32 bits a pixel, blue first, rows unpadded.
        rgb = bytearray(geometry.width * geometry.height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = data[2::4], data[1::4], data[0::4]
        return Picture(geometry.width, geometry.height, rgb)
