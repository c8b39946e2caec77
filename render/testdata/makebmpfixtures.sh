#!/usr/bin/env bash
# Makes the small bitmap files the offscreen bitmap tests load, with
# ImageMagick, from a text image whose pixel (x, y) (y from the top) is
# red = 40 x + 1, green = 50 y + 2, blue = 7 (x + y) + 3.
# Run from this folder; the outputs are committed.
set -euo pipefail
ppm() {  # width height
    local w=$1 h=$2
    echo "P3 $w $h 255"
    for ((y = 0; y < h; y++)); do
        for ((x = 0; x < w; x++)); do
            echo "$((40 * x + 1)) $((50 * y + 2)) $((7 * (x + y) + 3))"
        done
    done
}
ppm 3 2 > /tmp/fixture3x2.ppm
ppm 4 3 > /tmp/fixture4x3.ppm
ppm 5 4 > /tmp/fixture5x4.ppm
# 24 bits, 3 x 2: rows of 9 bytes padded to 12.
convert /tmp/fixture3x2.ppm -type TrueColor BMP3:rgb24_3x2.bmp
# 24 bits, 4 x 3: rows without padding.
convert /tmp/fixture4x3.ppm -type TrueColor BMP3:rgb24_4x3.bmp
# 4 bits (12 colours) and 8 bits (20 colours) with a colour table.
convert /tmp/fixture4x3.ppm -type Palette -compress None BMP3:pal4_4x3.bmp
convert /tmp/fixture5x4.ppm -type Palette -compress None BMP3:pal8_5x4.bmp
# 32 bits with an opaque fourth channel.
convert /tmp/fixture4x3.ppm -alpha set -channel A -evaluate set 100% +channel \
    -define bmp3:alpha=true BMP3:rgb32_4x3.bmp
# 8 bits, run-length encoded (must be refused).
convert /tmp/fixture5x4.ppm -type Palette -compress RLE BMP3:rle8_5x4.bmp
rm -f /tmp/fixture3x2.ppm /tmp/fixture4x3.ppm /tmp/fixture5x4.ppm
