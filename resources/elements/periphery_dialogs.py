#!/usr/bin/env python3
"""Writes the preferences dialog's and the colour chooser's records into
Dialogs.json.

    python3 resources/elements/periphery_dialogs.py

The records with ids 2000 to 2999 (of every type) are made here: the
preferences dialog "$d5 body" with its format list, and the colour chooser
"$d7 body" with its palette. Every other record of the file stays as it is,
in its place; ours follow them.

The palette is a grid of cells: twelve hues across, from red round to
magenta, in six rows of lightness from light to dark, and a last row of
greys from white to black. The image has exactly the size of the palette
element, so that its right and bottom edges lie one pixel beyond it.
"""
import colorsys
import json
import os
import sys

TARGET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Dialogs.json")
FIRST_ID, LAST_ID = 2000, 2999

HUES = 12
LIGHTNESS = [0.85, 0.72, 0.60, 0.50, 0.38, 0.25]
CELL = 14
PALETTE_WIDTH = HUES * CELL
PALETTE_HEIGHT = (len(LIGHTNESS) + 1) * CELL
BORDER = 2
# One character per colour of the picture.
SYMBOLS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&()*+,-./:;<=>?@[]^_`{|}~"

TEXT = "$helvetica 13 black"
CAPTION = "$helvetica bold 15 black"
LABEL = "$helvetica 14 black [C]"


def cell_colour(column, row):
    if row == len(LIGHTNESS):
        grey = round(255 * (1 - column / (HUES - 1)))
        return grey, grey, grey
    r, g, b = colorsys.hls_to_rgb(column / HUES, LIGHTNESS[row], 1.0)
    return round(r * 255), round(g * 255), round(b * 255)


def palette_picture():
    palette, rows = {}, []
    for row in range(len(LIGHTNESS) + 1):
        line = ""
        for column in range(HUES):
            symbol = SYMBOLS[row * HUES + column]
            palette[symbol] = "FF%02X%02X%02X" % cell_colour(column, row)
            line += symbol * CELL
        rows += [line] * CELL
    return palette, rows


class Ids:
    def __init__(self):
        self.next = {}

    def __call__(self, kind):
        n = self.next.get(kind, FIRST_ID)
        self.next[kind] = n + 1
        return n


def elem(ids, name, top, left, bottom, right, wanted="0x10000", flags="0x3", eset=None):
    fields = {"top": top, "left": left, "bottom": bottom, "right": right,
              "scalingX": 1.0, "scalingY": 1.0, "relativePriority": 16,
              "wanted": wanted, "flags": flags}
    if eset:
        fields["esetName"] = eset
    return {"type": "elem", "id": ids("elem"), "name": name, "fields": fields}


def text(ids, name, rect, value, style=TEXT, origin=(0.0, 16.0)):
    return [elem(ids, name, *rect),
            {"type": "txel", "id": ids("txel"), "name": name,
             "fields": {"text": value, "styleName": style, "originX": origin[0],
                        "originY": origin[1], "opacity": 1.0, "flags": "0x63"}}]


def button(ids, name, rect, caption):
    top, left, bottom, right = rect
    parts = name + " parts"
    label = name + " label"
    return [elem(ids, name, *rect, wanted="0x10001", flags="0x33", eset=parts),
            {"type": "imel", "id": ids("imel"), "name": name,
             "fields": {"listName": "$button images", "listIndex": 0, "opacity": 1.0,
                        "flags": "0x11800"}},
            {"type": "eset", "id": ids("eset"), "name": parts,
             "fields": {"entries": [{"type": "txel", "name": label, "priority": 16,
                                     "flags": 1}]}},
            *text(ids, label, (0, 0, bottom - top, right - left), caption, LABEL,
                  ((right - left) / 2, (bottom - top) / 2 + 5))]


def check_box(ids, name, rect):
    return [elem(ids, name, *rect, wanted="0x10001"),
            {"type": "imel", "id": ids("imel"), "name": name,
             "fields": {"listName": "$check images", "listIndex": 0, "opacity": 1.0,
                        "flags": "0x11800"}},
            {"type": "ctrl", "id": ids("ctrl"), "name": name, "fields": {"flags": 1}}]


def body(ids, name, width, height, parts, fill):
    return [elem(ids, name, 0, 0, height, width, wanted="0x10003", flags="0x32",
                 eset=name.replace(" body", " parts")),
            {"type": "coel", "id": ids("coel"), "name": name,
             "fields": {"fillColor": fill, "opacity": 1.0, "flags": "0x1"}}]


def parts_set(ids, name, records):
    """The eset of a body: every first record of a child, in order."""
    entries, seen = [], set()
    for rec in records:
        if rec["type"] == "elem" or rec["name"] in seen:
            continue
        if rec["type"] in ("txel", "imel", "ctrl", "coel"):
            seen.add(rec["name"])
            kind = "ctrl" if any(r["type"] == "ctrl" and r["name"] == rec["name"]
                                 for r in records) or rec["type"] == "imel" and \
                rec["name"].endswith(("button", "popup")) else rec["type"]
            entries.append({"type": kind, "name": rec["name"],
                            "priority": 16 + len(entries), "flags": 1})
    return {"type": "eset", "id": ids("eset"), "name": name,
            "fields": {"entries": entries}}


def preferences(ids):
    p = "$d5 "
    children = []
    children += text(ids, p + "caption", (8, 12, 30, 408), "Preferences", CAPTION)
    children += check_box(ids, p + "maintainW button", (44, 12, 62, 30))
    children += text(ids, p + "maintainW label", (42, 38, 64, 408),
                     "Keep the windows where they were left")
    children += check_box(ids, p + "activeG button", (72, 12, 90, 30))
    children += text(ids, p + "activeG label", (70, 38, 92, 408),
                     "Show the active guide")
    children += text(ids, p + "editor label", (106, 12, 128, 130), "Texture editor:")
    children += text(ids, p + "2D editor", (106, 134, 128, 316), "No editor chosen")
    children += button(ids, p + "browse button", (102, 322, 128, 408), "Choose...")
    children += text(ids, p + "format label", (140, 12, 162, 130), "Texture format:")
    children += text(ids, p + "2D format", (140, 134, 162, 230), "JPEG")
    children += button(ids, p + "2D format popup", (136, 236, 162, 322), "Change...")
    children += button(ids, p + "reset button", (176, 12, 202, 226),
                       "Reset colours and windows")
    children += button(ids, p + "cancel button", (214, 222, 244, 312), "Cancel")
    children += button(ids, p + "apply button", (214, 318, 244, 408), "OK")
    records = body(ids, p + "body", 420, 256, children, "0xFFEEEEEE")
    # The body's own children only: the buttons' labels are their parts.
    own = [r for r in children if not r["name"].endswith(" label") or
           r["name"] in (p + "maintainW label", p + "activeG label", p + "editor label",
                         p + "format label")]
    records.append(parts_set(ids, p + "parts", own))
    records += children
    records.append({"type": "ixtx", "id": ids("ixtx"), "name": p + "2D format popup (win)",
                    "texts": [[1, "TIFF"], [2, "JPEG"], [3, "BMP"]]})
    records.append({"type": "ixtx", "id": ids("ixtx"), "name": p + "messages",
                    "texts": [[1, "The path of this program is too long to be kept in the "
                                  "preferences: choose a program whose path has at most "
                                  "258 bytes."]]})
    return records


def chooser(ids):
    p = "$d7 "
    palette, rows = palette_picture()
    image = {"type": "imag", "id": ids("imag"), "name": p + "palette image",
             "palette": palette, "rows": rows}
    swatches = [elem(ids, p + "color palette", BORDER, BORDER, BORDER + PALETTE_HEIGHT,
                     BORDER + PALETTE_WIDTH),
                {"type": "imel", "id": ids("imel"), "name": p + "color palette",
                 "fields": {"imageName": p + "palette image", "opacity": 1.0,
                            "flags": "0x111"}}]
    records = body(ids, p + "body", PALETTE_WIDTH + 2 * BORDER,
                   PALETTE_HEIGHT + 2 * BORDER, swatches, "0xFF202020")
    records.append({"type": "eset", "id": ids("eset"), "name": p + "parts",
                    "fields": {"entries": [{"type": "imel", "name": p + "color palette",
                                            "priority": 16, "flags": 1}]}})
    return records + swatches + [image]


def dump(records):
    lines = []
    for rec in records:
        if "rows" in rec:
            head = {k: v for k, v in rec.items() if k != "rows"}
            entry = json.dumps(head)[:-1] + ', "rows": [\n'
            entry += ",\n".join("        " + json.dumps(row) for row in rec["rows"])
            lines.append("    " + entry + "]}")
        else:
            lines.append("    " + json.dumps(rec))
    return '{"records": [\n' + ",\n".join(lines) + "\n]}\n"


def main():
    with open(TARGET) as f:
        kept = [r for r in json.load(f)["records"]
                if not FIRST_ID <= r["id"] <= LAST_ID]
    ids = Ids()
    with open(TARGET, "w") as f:
        f.write(dump(kept + preferences(ids) + chooser(ids)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
