"""Reading the map programs' PNG pictures and telling land from sea in them.

The colours are the tile server's own (apps/velkora-tileserver/TileStyle.h):
the sea, the land no country covers and the six country fills, each also as
a graticule line darkens it.
"""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import testkit  # noqa: E402

SEA = (170, 205, 226)
LAND = (236, 232, 220)
COUNTRY_FILLS = [(233, 224, 196), (213, 226, 190), (238, 212, 196),
                 (222, 214, 232), (240, 234, 186), (204, 224, 214)]
GRATICULE_SHADE = 26
RIVER = (132, 178, 212)
# The darkest colour of place names and the box the demo's credit sits in
# (apps/velkmap-render/main.cpp).
PLACE_TEXT = (52, 52, 60)
CREDIT_BOX = (248, 248, 244)
# The outline of the map programs' marker (apps/common/MapSetup.cpp). Overlay
# layers are combined with the map by bitwise AND, so on the map it shows as
# (110 & r, 0, 0) for a background red r: the only pixels with no green or
# blue whose red has no bit outside 110's.
MARKER_OUTLINE_RED = 110


def darkened(colour):
    return tuple((c * (256 - GRATICULE_SHADE)) >> 8 for c in colour)


SEA_COLOURS = {SEA, darkened(SEA)}
LAND_COLOURS = {c for fill in [LAND] + COUNTRY_FILLS for c in (fill, darkened(fill))}


class Picture:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])

    def kind(self, x, y):
        """'sea', 'land' or 'other' (lines, labels, overlay, placeholders)."""
        c = self.at(x, y)
        return "sea" if c in SEA_COLOURS else ("land" if c in LAND_COLOURS else "other")

    def count(self, colours, box=None):
        left, top, right, bottom = box or (0, 0, self.width, self.height)
        return sum(1 for y in range(top, bottom) for x in range(left, right) if self.at(x, y) in colours)

    def marker(self):
        """Centre of the marker's outline, or None."""
        xs = ys = n = 0
        for y in range(self.height):
            for x in range(self.width):
                r, g, b = self.at(x, y)
                if g == 0 and b == 0 and r != 0 and r & ~MARKER_OUTLINE_RED == 0:
                    xs, ys, n = xs + x, ys + y, n + 1
        return (round(xs / n), round(ys / n)) if n >= 20 else None


def read_png(path):
    """The picture of a PNG file the map programs wrote."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        return Picture(*testkit.decode_png_rgb(data))
    except ValueError as e:
        raise ValueError(f"{path}: {e}") from None


def world_pixel(lat, lon, zoom):
    """Global pixel of a point at a zoom, rows from the north."""
    size = 256 * 2 ** zoom
    y = math.log(math.tan(math.pi / 4 + math.radians(lat) / 2))
    return ((lon + 180) / 360 * size, (0.5 - y / (2 * math.pi)) * size)


def view_offset(frm, to, zoom):
    """Pixels from point frm to point to, both (lat, lon), at a zoom."""
    (x0, y0), (x1, y1) = world_pixel(*frm, zoom), world_pixel(*to, zoom)
    return round(x1 - x0), round(y1 - y0)


MOSCOW = (55.75578, 37.615149)

# Places of the world at zoom 2 whose kind a recognisable map shows.
WORLD_PLACES = [((30, -40), "sea", "the North Atlantic"), ((-20, -20), "sea", "the South Atlantic"),
                ((-25, 80), "sea", "the Indian Ocean"), ((10, 20), "land", "central Africa"),
                ((60, 90), "land", "Siberia"), ((-25, 135), "land", "Australia")]


def world_view_faults(picture, marker_at, marker_pos=MOSCOW):
    """What is wrong with a zoom-2 view whose marker stands at marker_pos."""
    faults = []
    mx, my = marker_at
    for (lat, lon), kind, name in WORLD_PLACES:
        dx, dy = view_offset(marker_pos, (lat, lon), 2)
        x, y = mx + dx, my + dy
        if not (0 <= x < picture.width and 0 <= y < picture.height):
            faults.append(f"{name} at {x},{y} is outside the picture")
        elif picture.kind(x, y) != kind:
            faults.append(f"{name} at {x},{y} is {picture.at(x, y)}, not {kind}")
    return faults
