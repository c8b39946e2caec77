#!/usr/bin/env python3
"""Writes the creation panel's records into BottomPanels.json.

    python3 resources/elements/creation_panel.py

The creation panel's records (ids below 500 of every type) are made here:
the panel container "$panels" with the panel "$creation panel" (class
"crea"), its option buttons and captions, the primitives' strip and scroll
bar, the caption styles, the tile names, and the images: the tile's bevel
and, for each of the 17 tiles, its icon and rollover icon, drawn below as
outlined polygons and written as pictures (rows and a palette). Records of
ids from 500 on (the other panels') are kept as they are, and so are the
entries that others add to the set "$panels parts".
"""

import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TARGET = os.path.join(HERE, "BottomPanels.json")

ICON_W, ICON_H = 40, 28

# The panels' width in the bottom panels, and the container's height.
PANEL_W, PANELS_H = 796, 84

# --- drawing -------------------------------------------------------------------------


class Picture:
    def __init__(self, width, height, fill="."):
        self.w, self.h = width, height
        self.px = [[fill] * width for _ in range(height)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def polygon(self, points, face, edge="#"):
        """Fills the polygon (pixel centres inside) with |face|, then
        outlines it with |edge|."""
        if face is not None:
            for y in range(self.h):
                cy = y + 0.5
                xs = []
                n = len(points)
                for i in range(n):
                    (x0, y0), (x1, y1) = points[i], points[(i + 1) % n]
                    if (y0 <= cy < y1) or (y1 <= cy < y0):
                        xs.append(x0 + (cy - y0) * (x1 - x0) / (y1 - y0))
                xs.sort()
                for a, b in zip(xs[0::2], xs[1::2]):
                    for x in range(self.w):
                        if a <= x + 0.5 < b:
                            self.put(x, y, face)
        if edge is not None:
            n = len(points)
            for i in range(n):
                self.line(points[i], points[(i + 1) % n], edge)

    def line(self, p, q, c="#"):
        (x0, y0), (x1, y1) = p, q
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for i in range(steps + 1):
            t = i / steps
            self.put(int(round(x0 + (x1 - x0) * t - 0.01)),
                     int(round(y0 + (y1 - y0) * t - 0.01)), c)

    def rows(self):
        return ["".join(r) for r in self.px]


# Faces: '+' lit (top), '-' front, '*' side; '#' the outline.
def box(p, x, y, w, h, d, top="+", front="-", side="*"):
    """A box seen from above right: front face at (x, y) w x h, depth d."""
    p.polygon([(x, y), (x + w, y), (x + w, y + h), (x, y + h)], front)
    p.polygon([(x, y), (x + d, y - d * 0.6), (x + w + d, y - d * 0.6), (x + w, y)], top)
    p.polygon([(x + w, y), (x + w + d, y - d * 0.6), (x + w + d, y + h - d * 0.6),
               (x + w, y + h)], side)


def draw(kind):
    p = Picture(ICON_W, ICON_H)
    if kind == "cube":
        box(p, 7, 10, 18, 14, 10)
    elif kind == "h-rectangle":
        p.polygon([(4, 22), (26, 22), (36, 12), (14, 12)], "+")
    elif kind == "v-rectangle":
        p.polygon([(12, 3), (28, 3), (28, 25), (12, 25)], "-")
    elif kind == "roof":
        p.polygon([(5, 24), (25, 24), (25, 14), (15, 5), (5, 14)], "-")
        p.polygon([(15, 5), (27, 2), (36, 10), (25, 14)], "+")
        p.polygon([(25, 14), (36, 10), (36, 20), (25, 24)], "*")
    elif kind == "roof2":
        p.polygon([(5, 24), (25, 24), (25, 12), (5, 18)], "-")
        p.polygon([(5, 18), (25, 12), (35, 6), (15, 12)], "+")
        p.polygon([(25, 12), (35, 6), (35, 18), (25, 24)], "*")
    elif kind == "pyramid":
        p.polygon([(6, 24), (26, 24), (19, 3)], "-")
        p.polygon([(26, 24), (35, 18), (19, 3)], "*")
    elif kind == "pyramid2":
        p.polygon([(6, 24), (26, 24), (22, 9), (12, 9)], "-")
        p.polygon([(26, 24), (35, 18), (29, 6), (22, 9)], "*")
        p.polygon([(12, 9), (22, 9), (29, 6), (19, 6)], "+")
    elif kind == "table":
        box(p, 5, 10, 24, 3, 8)
        for x in (7, 26):
            p.polygon([(x, 13), (x + 2, 13), (x + 2, 25), (x, 25)], "-")
        for x in (14, 33):
            p.polygon([(x, 9), (x + 2, 9), (x + 2, 20), (x, 20)], "*")
    elif kind == "arch":
        p.polygon([(6, 4), (32, 4), (32, 25), (6, 25)], "-")
        hole = [(13, 25), (13, 16)] + [(19 - 6 * math.cos(a / 10 * math.pi),
                                        16 - 6 * math.sin(a / 10 * math.pi))
                                       for a in range(11)] + [(25, 16), (25, 25)]
        p.polygon(hole, ".")
    elif kind == "h-t-sweep":
        p.polygon([(4, 24), (14, 24), (9, 14)], "-")
        p.polygon([(9, 14), (31, 6), (36, 16), (14, 24)], "+")
        p.polygon([(14, 24), (36, 16), (26, 16)], "*", None)
        p.line((4, 24), (26, 16))
    elif kind == "v-t-sweep":
        p.polygon([(8, 24), (30, 24), (19, 18)], "+")
        p.polygon([(8, 24), (19, 18), (19, 2), (8, 8)], "-")
        p.polygon([(19, 18), (30, 24), (30, 8), (19, 2)], "*")
    elif kind == "h-polygon":
        p.polygon([(4, 23), (24, 24), (36, 12), (18, 8)], "+")
    elif kind == "v-polygon":
        p.polygon([(8, 25), (32, 25), (26, 10), (16, 3)], "-")
    elif kind == "curtain":
        pts = [(6 + 6 * i, 4 + (3 if i % 2 else 0)) for i in range(5)]
        for i in range(4):
            (x0, y0), (x1, y1) = pts[i], pts[i + 1]
            p.polygon([(x0, y0), (x1, y1), (x1, y1 + 18), (x0, y0 + 18)],
                      "-" if i % 2 == 0 else "*")
    elif kind == "stairs":
        for i in range(4):
            box(p, 5 + 6 * i, 21 - 5 * i, 6, 5 * (i + 1) - 2, 6)
    elif kind == "line":
        p.line((5, 23), (34, 5))
        p.line((6, 23), (35, 5))
        for (x, y) in ((5, 23), (34, 5)):
            p.polygon([(x - 2, y - 2), (x + 2, y - 2), (x + 2, y + 2), (x - 2, y + 2)], "+")
    elif kind == "floor":
        p.polygon([(2, 24), (28, 24), (38, 10), (12, 10)], "+")
        for t in (1 / 3, 2 / 3):
            p.line((2 + 10 * t, 24 - 14 * t), (28 + 10 * t, 24 - 14 * t))
            p.line((2 + 26 * t, 24), (12 + 26 * t, 10))
    else:
        raise ValueError(kind)
    return p


ICON_PALETTE = {".": "00000000", "#": "FF1C2630", "+": "FFC9D3DD", "-": "FF95A3B3",
                "*": "FF6C7B8E"}
ROLLOVER_PALETTE = {".": "00000000", "#": "FF2A1800", "+": "FFFFEDB0", "-": "FFF7C85E",
                    "*": "FFD9A23A"}


def bevel():
    w, h = 62, 41
    p = Picture(w, h, "m")
    for x in range(w):
        for y in range(h):
            if x < 2 or y < 2:
                p.put(x, y, "l")
            if x >= w - 2 or y >= h - 2:
                p.put(x, y, "d")
    for (x, y) in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
        p.put(x, y, ".")
    return p


BEVEL_PALETTE = {".": "00000000", "l": "FF8C99A8", "m": "FF4B5665", "d": "FF262E38"}


def option_box():
    p = Picture(16, 16, "w")
    for i in range(16):
        for (x, y) in ((i, 0), (i, 15), (0, i), (15, i)):
            p.put(x, y, "#")
    return p


OPTION_PALETTE = {"#": "FF1C2630", "w": "FFE6EBF0"}

# --- records -------------------------------------------------------------------------

# The tiles: resource name (without "$"), and the tip's entry.
TILES = ["cube", "h-rectangle", "v-rectangle", "roof", "roof2", "pyramid", "pyramid2",
         "table", "arch", "h-t-sweep", "v-t-sweep", "h-polygon", "v-polygon",
         "curtain", "stairs", "line", "floor"]

# "$primitive name": entry kind - 1 is the tip of kind (1 to 20).
NAMES = ["Line", "Box", "Horizontal Rectangle", "Vertical Rectangle", "Pyramid", "Roof",
         "Slanted Roof", "Arch", "Truncated Pyramid", "", "", "Table", "Curtain",
         "Horizontal Flat Polygon", "Vertical Flat Polygon", "Stairs",
         "Horizontal Sweep", "Vertical Sweep", "", "Floor"]


def hexof(text):
    return text.encode("ascii").hex().upper()


# Wanted messages: 0x1 presses, 0x10 heartbeats (the tiles' glow follows the
# pointer on them, so every element above a tile wants them).
def elem(id_, name, top, left, bottom, right, flags="0x3", wanted="0x10000", **more):
    fields = {"top": top, "left": left, "bottom": bottom, "right": right,
              "scalingX": 1.0, "scalingY": 1.0, "relativePriority": 16,
              "wanted": wanted, "flags": flags}
    fields.update(more)
    return {"type": "elem", "id": id_, "name": name, "fields": fields}


def entry(type_, name, priority):
    return {"type": type_, "name": name, "priority": priority, "flags": 1}


def records():
    r = []
    white, black = "$helvetica bold 11 white [C]", "$helvetica bold 11 black [C]"
    r.append({"type": "fost", "id": 1, "name": white, "hex": hexof(white)})
    r.append({"type": "fost", "id": 2, "name": black, "hex": hexof(black)})
    r.append({"type": "ixtx", "id": 1, "name": "$primitive name",
              "texts": [[i + 1, t] for i, t in enumerate(NAMES)]})

    # The panel container and the creation panel, panel 1.
    # Its panels are numbered by priority from 1: with a relative priority of
    # 0 they all lie above the container's own handling of a press.
    # The container has the animation panel's height and the bottom panels'
    # width beside the tabs.
    r.append(elem(1, "$panels", 0, 150, PANELS_H, 150 + PANEL_W, flags="0x33",
                  wanted="0x10011", esetName="$panels parts", relativePriority=0))
    r.append({"type": "pnls", "id": 1, "name": "$panels", "fields": {"firstPanel": 1}})
    r.append({"type": "eset", "id": 1, "name": "$panels parts",
              "fields": {"entries": [entry("crea", "$creation panel", 1)]}})
    r.append(elem(2, "$creation panel", 0, 0, 64, PANEL_W, flags="0x33", wanted="0x10011",
                  esetName="$creation panel parts"))

    parts = [entry("coel", "$creation panel left part", 16)]
    r.append(elem(3, "$creation panel left part", 0, 0, 64, 176))
    r.append({"type": "coel", "id": 1, "name": "$creation panel left part",
              "fields": {"fillColor": "0xFF37414C", "opacity": 1.0, "flags": "0x1"}})
    options = [("stack", "Stack", 3), ("align", "Align", 4), ("concentric", "Concentric", 5)]
    eid = 4
    for i, (key, text, user) in enumerate(options):
        button, caption = "$%s button" % key, "$%s caption" % key
        top = 5 + 19 * i
        r.append(elem(eid, button, top, 10, top + 16, 26, wanted="0x10001", userData0=user))
        r.append({"type": "imel", "id": 1 + i, "name": button,
                  "fields": {"imageName": "$option box", "opacity": 1.0,
                             "flags": "0x15"}})
        r.append({"type": "ctrl", "id": 1 + i, "name": button, "fields": {"flags": "0x1"}})
        r.append(elem(eid + 1, caption, top, 32, top + 16, 170))
        fields = {"text": text, "styleName": black, "originX": 45.0, "originY": 12.0,
                  "opacity": 0.5, "flags": "0x63"}
        r.append({"type": "txel", "id": 1 + i, "name": caption, "fields": fields})
        parts += [entry("ctrl", button, 17 + 2 * i), entry("txel", caption, 18 + 2 * i)]
        eid += 2

    r.append(elem(eid, "$primitives scrollable list", 0, 180, 48, PANEL_W, flags="0x33",
                  wanted="0x10011", esetName="$primitives list parts"))
    r.append({"type": "sclt", "id": 1, "name": "$primitives scrollable list",
              "fields": {"mode": 1}})
    r.append({"type": "eset", "id": 2, "name": "$primitives list parts",
              "fields": {"entries": [entry("elem", "$primitives scrollable area", 16)]}})
    r.append(elem(eid + 1, "$primitives scrollable area", 0, 0, 47, 62, wanted="0x10011"))
    r.append(elem(eid + 2, "$primitives scrollbar", 51, 184, 60, PANEL_W - 4,
                  wanted="0x10001"))
    r.append({"type": "coel", "id": 2, "name": "$primitives scrollbar",
              "fields": {"fillColor": "0xFF262E38", "opacity": 1.0, "flags": "0x1"}})
    r.append({"type": "scbr", "id": 1, "name": "$primitives scrollbar",
              "fields": {"shortestThumb": 16}})
    parts += [entry("sclt", "$primitives scrollable list", 23),
              entry("scbr", "$primitives scrollbar", 24)]
    r.append({"type": "eset", "id": 3, "name": "$creation panel parts",
              "fields": {"entries": parts}})

    def picture(id_, name, pic, palette):
        used = sorted({c for row in pic.rows() for c in row})
        return {"type": "imag", "id": id_, "name": name,
                "palette": {c: palette[c] for c in used}, "rows": pic.rows()}

    r.append(picture(1, "$primitive bevel", bevel(), BEVEL_PALETTE))
    r.append(picture(2, "$option box", option_box(), OPTION_PALETTE))
    for i, tile in enumerate(TILES):
        pic = draw(tile)
        r.append(picture(10 + 2 * i, "$%s icon" % tile, pic, ICON_PALETTE))
        r.append(picture(11 + 2 * i, "$%s icon rollover" % tile, pic, ROLLOVER_PALETTE))
    return r


def dump(records_):
    """One record a line, but a picture's rows one a line."""
    out = ['{"records": [']
    lines = []
    for rec in records_:
        if "rows" in rec:
            head = {k: v for k, v in rec.items() if k != "rows"}
            text = json.dumps(head)[:-1] + ', "rows": [\n'
            text += ",\n".join("        " + json.dumps(row) for row in rec["rows"])
            text += "\n    ]}"
            lines.append("    " + text)
        else:
            lines.append("    " + json.dumps(rec))
    out.append(",\n".join(lines))
    out.append("]}")
    return "\n".join(out) + "\n"


def main():
    mine = records()
    kept = []
    if os.path.exists(TARGET):
        with open(TARGET) as f:
            for rec in json.load(f)["records"]:
                if rec["id"] >= 500:
                    kept.append(rec)
                elif rec["type"] == "eset" and rec["name"] == "$panels parts":
                    # Others' panels stay in the container.
                    panels = next(m for m in mine if m["name"] == "$panels parts")
                    ours = {e["name"] for e in panels["fields"]["entries"]}
                    panels["fields"]["entries"] += [
                        e for e in rec["fields"]["entries"] if e["name"] not in ours]
    with open(TARGET, "w") as f:
        f.write(dump(mine + kept))
    return 0


if __name__ == "__main__":
    sys.exit(main())
