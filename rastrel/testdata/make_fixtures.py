#!/usr/bin/python3
# Makes the image fixtures of the image library's reader tests with two
# independent tools, ImageMagick (convert) and PIL. Run from this folder:
#   /usr/bin/python3 make_fixtures.py
# Each source picture is also written raw as <name>.rgba (width x height
# pixels of red, green, blue, alpha bytes, rows top down); the tests compare
# what our readers deliver with those bytes.
import os
import struct
import subprocess

from PIL import Image

W, H = 7, 5


def widen5(v):
    return (v << 3) | (v >> 2)


def source(name, pixels, w=W, h=H):
    with open(name + ".rgba", "wb") as f:
        for r, g, b, a in pixels:
            f.write(bytes((r, g, b, a)))
    img = Image.new("RGBA", (w, h))
    img.putdata(pixels)
    return img


def im(args):
    subprocess.run(["convert"] + args, check=True)


rgb = [(widen5((x * 5 + y * 3) % 32), widen5((x * 7 + y * 11 + 3) % 32),
        widen5((x * 13 + y * 2 + 9) % 32), 255) for y in range(H) for x in range(W)]
pal16 = [(widen5((i * 5) % 32), widen5((i * 9 + 4) % 32), widen5((i * 3 + 7) % 32), 255)
         for i in range(16)]
col16 = [pal16[(x + 3 * y) % 16] for y in range(H) for x in range(W)]
two = [(10, 200, 30, 255) if (x + y) % 3 == 0 else (250, 240, 5, 255)
       for y in range(3) for x in range(9)]
alpha = [(x * 30, y * 50, 100, (x * 37 + y * 19) % 256) for y in range(H) for x in range(W)]
grey = [(v, v, v, 255) for v in ((x * 31 + y * 17) % 256 for y in range(H) for x in range(W))]

src_rgb = source("rgb", rgb)
src_col16 = source("col16", col16)
src_two = source("two", two, 9, 3)
src_alpha = source("alpha", alpha)
src_grey = source("grey", grey)
for img, name in ((src_rgb, "rgb"), (src_col16, "col16"), (src_two, "two"),
                  (src_alpha, "alpha"), (src_grey, "grey")):
    img.save(name + "_src.png")

# BMP: 1, 4, 8, 16, 24 and 32 bits, Windows and OS/2 headers.
im(["two_src.png", "-type", "palette", "BMP3:bmp1_im.bmp"])
im(["col16_src.png", "-type", "palette", "BMP3:bmp4_im.bmp"])
src_col16.convert("RGB").convert("P", palette=Image.ADAPTIVE, colors=16).save("bmp8_pil.bmp")
im(["rgb_src.png", "-alpha", "off", "-define", "bmp:subtype=RGB555", "BMP3:bmp16_im.bmp"])
# ImageMagick marks its 16-bit 5-5-5 pixels as bit fields but stores no
# field masks; with the compression set to 0 the same bytes are the plain
# 16-bit form, which ImageMagick must then decode to the source.
with open("bmp16_im.bmp", "rb") as f:
    b = bytearray(f.read())
assert struct.unpack("<II", b[10:14] + b[30:34]) == (54, 3)
b[30:34] = struct.pack("<I", 0)
with open("bmp16_im.bmp", "wb") as f:
    f.write(b)
# ImageMagick quantises to 5 bits by truncation, so its own decoding of
# the file is the reference for this one.
with open("bmp16_im.rgba", "wb") as f:
    f.write(subprocess.run(["convert", "bmp16_im.bmp", "-alpha", "off", "rgba:-"],
                           check=True, capture_output=True).stdout)
im(["rgb_src.png", "-alpha", "off", "BMP3:bmp24_im.bmp"])
src_rgb.convert("RGB").save("bmp24_pil.bmp")
src_alpha.save("bmp32_pil.bmp")
im(["rgb_src.png", "-alpha", "off", "BMP2:bmpos2_24_im.bmp"])
im(["col16_src.png", "-type", "palette", "BMP2:bmpos2_4_im.bmp"])
im(["rgb_src.png", "-alpha", "off", "-type", "palette", "BMP2:bmpos2_8_im.bmp"])

# Targa: types 1, 2, 3 and their run-length forms 9, 10, 11, both row orders.
src_col16.convert("RGB").convert("P", palette=Image.ADAPTIVE, colors=16).save(
    "tga1_pil.tga")
src_col16.convert("RGB").convert("P", palette=Image.ADAPTIVE, colors=16).save(
    "tga9_pil.tga", compression="tga_rle")
src_rgb.convert("RGB").save("tga2_pil.tga")
src_rgb.convert("RGB").save("tga10_pil.tga", compression="tga_rle")
src_alpha.save("tga2_32_pil.tga")
src_alpha.save("tga10_32_pil.tga", compression="tga_rle")
src_grey.convert("L").save("tga3_pil.tga")
src_grey.convert("L").save("tga11_pil.tga", compression="tga_rle")
src_rgb.convert("RGB").save("tga2_top_pil.tga", orientation=1)
# (ImageMagick's Targa files are left out: it stores their rows top down
# while marking them bottom up, which PIL and the format's rule read
# upside down.)

# TIFF: both byte orders, no compression and LZW, horizontal prediction,
# grey, palette, RGB and RGBA; several strips where the tool makes them.
im(["rgb_src.png", "-alpha", "off", "-compress", "None", "-endian", "LSB", "tif_ii_none_im.tif"])
im(["rgb_src.png", "-alpha", "off", "-compress", "None", "-endian", "MSB", "tif_mm_none_im.tif"])
im(["rgb_src.png", "-alpha", "off", "-compress", "LZW", "-define", "tiff:predictor=1",
    "-endian", "MSB", "tif_mm_lzw_im.tif"])
im(["rgb_src.png", "-alpha", "off", "-compress", "LZW", "-define", "tiff:predictor=2",
    "tif_lzw_pred_im.tif"])
im(["rgb_src.png", "-alpha", "off", "-compress", "LZW", "-define", "tiff:rows-per-strip=2",
    "tif_lzw_strips_im.tif"])
im(["rgb_src.png", "-alpha", "off", "-type", "palette", "-compress", "LZW",
    "tif_palette_im.tif"])
src_col16.convert("RGB").convert("P", palette=Image.ADAPTIVE, colors=16).save(
    "tif_palette_pil.tif")
im(["grey_src.png", "-alpha", "off", "-type", "grayscale", "-depth", "8",
    "-compress", "None", "tif_grey_im.tif"])
im(["alpha_src.png", "-type", "TrueColorAlpha", "-compress", "LZW", "tif_rgba_im.tif"])
src_rgb.convert("RGB").save("tif_ii_lzw_pil.tif", compression="tiff_lzw")
src_alpha.save("tif_rgba_pil.tif")
src_grey.convert("L").save("tif_grey_pil.tif", compression="tiff_lzw")
# A larger LZW picture whose codes reach 12 bits and clear the table.
big = [((x * 7) ^ (y * 3)) & 255 for y in range(64) for x in range(256)]
Image.frombytes("L", (256, 64), bytes(big)).save("tif_big_lzw_pil.tif",
                                                 compression="tiff_lzw")
with open("big.rgba", "wb") as f:
    f.write(bytes(sum(([v, v, v, 255] for v in big), [])))

# JPEG: grey, colour and progressive; libjpeg decodes them alike in any
# program, so ImageMagick's decoding is each one's reference.
def jpeg(args, name):
    im(args + [name])
    with open(name.replace(".jpg", ".rgba"), "wb") as f:
        f.write(subprocess.run(["convert", name, "-alpha", "off", "rgba:-"], check=True,
                               capture_output=True).stdout)


jpeg(["rgb_src.png", "-alpha", "off", "-quality", "90"], "jpg_rgb_im.jpg")
jpeg(["grey_src.png", "-alpha", "off", "-colorspace", "Gray", "-quality", "90"],
     "jpg_grey_im.jpg")
jpeg(["rgb_src.png", "-alpha", "off", "-interlace", "Plane", "-quality", "90"],
     "jpg_progressive_im.jpg")
src_rgb.convert("RGB").save("jpg_rgb_pil.jpg", quality=85)
with open("jpg_rgb_pil.rgba", "wb") as f:
    f.write(subprocess.run(["convert", "jpg_rgb_pil.jpg", "-alpha", "off", "rgba:-"],
                           check=True, capture_output=True).stdout)
im(["rgb_src.png", "-alpha", "off", "-colorspace", "CMYK", "jpg_cmyk_im.jpg"])
im(["rgb_src.png", "-alpha", "off", "-units", "PixelsPerCentimeter", "-density", "28",
    "jpg_dpcm_im.jpg"])

# Photoshop: raw and PackBits RGB, RGBA, grey with alpha, indexed, bitmap.
im(["rgb_src.png", "-alpha", "off", "-compress", "None", "psd_rgb_raw_im.psd"])
im(["rgb_src.png", "-alpha", "off", "-compress", "RLE", "psd_rgb_rle_im.psd"])
im(["alpha_src.png", "-compress", "RLE", "psd_rgba_rle_im.psd"])
im(["grey_src.png", "-alpha", "off", "-colorspace", "Gray", "-compress", "None",
    "psd_grey_im.psd"])
im(["alpha_src.png", "-colorspace", "Gray", "-compress", "RLE", "psd_greya_im.psd"])
with open("greya.rgba", "wb") as f:
    f.write(subprocess.run(["convert", "psd_greya_im.psd[0]", "rgba:-"], check=True,
                           capture_output=True).stdout)
im(["col16_src.png", "-alpha", "off", "-type", "palette", "-compress", "None",
    "psd_indexed_im.psd"])
im(["two_src.png", "-alpha", "off", "-monochrome", "-depth", "1",
    "-compress", "None", "psd_bitmap_im.psd"])
with open("bitmap.rgba", "wb") as f:
    f.write(subprocess.run(["convert", "psd_bitmap_im.psd[0]", "-depth", "8", "rgba:-"], check=True,
                           capture_output=True).stdout)

for f in sorted(os.listdir(".")):
    if f.endswith("_src.png"):
        os.remove(f)
