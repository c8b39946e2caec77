#!/usr/bin/python3
"""Makes the image fixtures of the streamer tests with ImageMagick.

Every PNG comes from a small asymmetric picture (7 x 5, so that bit packing
and interlacing end in the middle of a byte or pass) written by ImageMagick
in one colour type and bit depth; the script checks the header ImageMagick
chose and stores, beside each file, ImageMagick's own decoding of it as
8-bit RGBA bytes, rows top to bottom (<name>.rgba). pngfixtures.txt lists
the files with colour type, depth and whether the file carries alpha.

The JPEG fixtures are a colour, a grey and a CMYK picture with their
ImageMagick decodings (RGB bytes for the first two). The hostile PNGs have
valid chunk checksums but headers no reader should allocate for.

Run from anywhere: /usr/bin/python3 drawing/testdata/streamers/makefixtures.py
"""
import os
import struct
import subprocess
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = "/usr/bin/convert"
W, H = 7, 5
STRIP = ["-strip", "-define", "png:exclude-chunks=date,time"]


def convert(args, data=None):
    return subprocess.run([CONVERT] + args, input=data, capture_output=True,
                          check=True).stdout


def grey_picture(depth):
    levels = (1 << min(depth, 8)) - 1
    return bytes(round(((x + 2 * y) % (levels + 1)) * 255 / levels)
                 for y in range(H) for x in range(W))


def colour_picture(colours=None, alpha=None):
    """RGBA bytes; |colours| limits the picture to that many colours,
    |alpha| is a function of (x, y) giving the alpha byte."""
    out = bytearray()
    for y in range(H):
        for x in range(W):
            if colours:
                i = (x + 3 * y) % colours
                r, g, b = (i * 97) % 256, (i * 53 + 40) % 256, (255 - i * 31) % 256
            else:
                r, g, b = (x * 36 + y) % 256, (y * 60 + 5) % 256, (x * y * 11 + 3) % 256
            a = alpha(x, y) if alpha else 255
            out += bytes((r, g, b, a))
    return bytes(out)


def write_png(name, raw, raw_format, colour_type, depth, extra=(), coder="PNG"):
    """Writes |raw| as <name>.png; the default coder is told the colour type
    and depth, other coders (PNG8, which keeps transparency in a palette)
    choose them and are checked all the same."""
    path = os.path.join(HERE, name + ".png")
    header = ["-define", "png:color-type=%d" % colour_type,
              "-define", "png:bit-depth=%d" % depth] if coder == "PNG" else []
    convert(["-size", "%dx%d" % (W, H), "-depth", "8", raw_format + ":-"] + STRIP +
            header + list(extra) + [coder + ":" + path], raw)
    data = open(path, "rb").read()
    got_depth, got_type = data[24], data[25]
    if (got_type, got_depth) != (colour_type, depth):
        raise SystemExit("%s: ImageMagick wrote colour type %d depth %d"
                         % (name, got_type, got_depth))
    has_alpha = colour_type in (4, 6) or b"tRNS" in data
    decoded = convert([path, "-depth", "8", "rgba:-"])
    assert len(decoded) == W * H * 4
    open(os.path.join(HERE, name + ".rgba"), "wb").write(decoded)
    return "%s %d %d %d" % (name, colour_type, depth, int(has_alpha))


def write_jpeg(name, raw, raw_format, extra, decoded_format):
    path = os.path.join(HERE, name + ".jpg")
    convert(["-size", "%dx%d" % (W * 4, H * 4), "-depth", "8", raw_format + ":-"] +
            STRIP + list(extra) + ["-quality", "95", "JPEG:" + path], raw)
    if decoded_format:
        decoded = convert([path, "-depth", "8", decoded_format + ":-"])
        open(os.path.join(HERE, name + "." + decoded_format), "wb").write(decoded)


def chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))


def hostile_png(name, width, height):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    idat = zlib.compress(b"\0" * 64)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + \
        chunk(b"IEND", b"")
    open(os.path.join(HERE, name + ".png"), "wb").write(data)


def main():
    lines = []
    for depth in (1, 2, 4, 8, 16):
        lines.append(write_png("grey%d" % depth, grey_picture(depth), "gray", 0, depth))
    lines.append(write_png("greytrns8", grey_picture(8), "gray", 0, 8,
                           ["-transparent", "#000000"]))
    lines.append(write_png("rgb8", colour_picture(), "rgba", 2, 8))
    lines.append(write_png("rgb16", colour_picture(), "rgba", 2, 16))
    lines.append(write_png("rgb8interlaced", colour_picture(), "rgba", 2, 8,
                           ["-interlace", "PNG"]))
    for depth in (1, 2, 4, 8):
        lines.append(write_png("palette%d" % depth, colour_picture(colours=1 << min(depth, 4)),
                               "rgba", 3, depth))
    lines.append(write_png("palettetrns8",
                           colour_picture(colours=6, alpha=lambda x, y: 0 if x == 0 else 255),
                           "rgba", 3, 8, coder="PNG8"))
    greyalpha = bytearray()
    for i, g in enumerate(grey_picture(8)):
        greyalpha += bytes((g, g, g, (i * 37) % 256))
    lines.append(write_png("greyalpha8", bytes(greyalpha), "rgba", 4, 8))
    lines.append(write_png("greyalpha16", bytes(greyalpha), "rgba", 4, 16))
    varying = lambda x, y: (x * 40 + y * 25) % 256
    lines.append(write_png("rgba8", colour_picture(alpha=varying), "rgba", 6, 8))
    lines.append(write_png("rgba16", colour_picture(alpha=varying), "rgba", 6, 16))
    lines.append(write_png("rgba8opaque", colour_picture(alpha=lambda x, y: 255), "rgba", 6, 8))
    lines.append(write_png("rgba8faint", colour_picture(alpha=lambda x, y: (x * 9 + y * 13) % 128),
                           "rgba", 6, 8))
    open(os.path.join(HERE, "pngfixtures.txt"), "w").write("\n".join(lines) + "\n")

    big_w, big_h = W * 4, H * 4
    colour = bytes(v for y in range(big_h) for x in range(big_w)
                   for v in ((x * 9) % 256, (y * 12) % 256, ((x + y) * 5) % 256))
    grey = bytes((x * 9 + y * 3) % 256 for y in range(big_h) for x in range(big_w))
    write_jpeg("colour", colour, "rgb", [], "rgb")
    write_jpeg("grey", grey, "gray", [], "gray")
    write_jpeg("cmyk", colour, "rgb", ["-colorspace", "CMYK"], None)

    hostile_png("hugewidth", 0x7FFFFFFF, 1)
    hostile_png("hugeboth", 1000000, 1000000)
    hostile_png("zerowidth", 0, 4)


if __name__ == "__main__":
    main()
