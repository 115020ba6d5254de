"""The focus indicator as the window's pixels show it, measured as WCAG 2.1
measures non-text contrast (success criteria 1.4.11 and 2.4.7)."""

from collections import Counter

# A colour pair that makes up less of the indicator's edge than this is
# anti-aliasing at its rounded corners, not a colour a player sees beside it.
MAIN_PAIR_SHARE = 0.05
MINIMUM_CONTRAST = 3.0


def relative_luminance(rgb):
    def linear(channel):
        c = channel / 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(first, second):
    lighter, darker = sorted((relative_luminance(first), relative_luminance(second)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def grown(box, margin, width, height):
    x, y, w, h = box
    return (max(0, x - margin), max(0, y - margin),
            min(width, x + w + margin), min(height, y + h + margin))


class Indicator:
    """What changed between `unfocused` and `focused` (same window, same
    page). The changed pixels inside `area` (x0, y0, x1, y1) that contrast
    3:1 with what they were are the indicator; a tint too faint for that is
    no indicator. Changed pixels outside the area are strays."""

    def __init__(self, unfocused, focused, area):
        x0, y0, x1, y1 = area
        changed = focused.differences(unfocused)
        inside = [p for p in changed if x0 <= p[0] < x1 and y0 <= p[1] < y1]
        self.changed = len(changed)
        self.strays = sorted(set(changed) - set(inside))
        self.pixels = {p for p in inside
                       if contrast(focused.pixel(*p), unfocused.pixel(*p)) >= MINIMUM_CONTRAST}
        # Each edge between an indicator pixel and one that is not, by the
        # colours on its two sides.
        self.edges = Counter()
        for x, y in self.pixels:
            for nx, ny in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                if 0 <= nx < focused.width and 0 <= ny < focused.height \
                        and (nx, ny) not in self.pixels:
                    self.edges[(focused.pixel(x, y), focused.pixel(nx, ny))] += 1

    def main_pairs(self):
        """(indicator colour, colour beside it, share of the edge, contrast)."""
        total = sum(self.edges.values())
        return [(inside, beside, count / total, contrast(inside, beside))
                for (inside, beside), count in self.edges.most_common()
                if count >= MAIN_PAIR_SHARE * total]

    def weakest(self):
        pairs = self.main_pairs()
        return min(pair[3] for pair in pairs) if pairs else 0.0

    def summary(self):
        pairs = ", ".join("#%02x%02x%02x beside #%02x%02x%02x (%.0f%% of its edge) %.2f:1"
                          % (inside + beside + (share * 100, ratio))
                          for inside, beside, share, ratio in self.main_pairs())
        return "%d pixels changed, %d of them outside the focused control, %d contrast " \
               "3:1 with what they were; %s" % (self.changed, len(self.strays),
                                                len(self.pixels), pairs or "no edge")
