#!/usr/bin/env python3
"""Text rendered by FreeType through an independent path, PIL's ImageFont
(basic layout) with the same Debian font files the font styles use, for
comparing with the styles' own drawing.

Writes text_cases.bin beside this script: per case the style description,
the text, the canvas size, the baseline origin and the 8-bit coverage. Needs
python3-pil, fonts-liberation and fonts-dejavu-core. Run:
    /usr/bin/python3 platform/talmo/testdata/make_text_fixtures.py
"""
import os
import struct

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
LIB = '/usr/share/fonts/truetype/liberation/'
DJV = '/usr/share/fonts/truetype/dejavu/'

CASES = [
    ('$helvetica bold 11 white [C]', LIB + 'LiberationSans-Bold.ttf', 11, 'Keyframes'),
    ('$helvetica 9 black', LIB + 'LiberationSans-Regular.ttf', 9, 'Photograph 12'),
    ('$helvetica bold 12 black [I/C]', LIB + 'LiberationSans-Bold.ttf', 12, 'Wavy AV Tower'),
    ('$interstate bold 16 white [C]', DJV + 'DejaVuSans-Bold.ttf', 16, 'Camera'),
    ('$interstate bold 18 black', DJV + 'DejaVuSans-Bold.ttf', 18, 'Texture g\u00e9n\u00e9r\u00e9e'),
    ('$interstate 24 black', DJV + 'DejaVuSans.ttf', 24, 'Qgjy%'),
    ('$helvetica italic 36 black', LIB + 'LiberationSans-Italic.ttf', 36, 'fly away'),
]


def main():
    with open(os.path.join(HERE, 'text_cases.bin'), 'wb') as f:
        f.write(b'TEXT' + struct.pack('<I', len(CASES)))
        for desc, path, size, text in CASES:
            font = ImageFont.truetype(path, size, layout_engine=ImageFont.Layout.BASIC)
            w, h = size * len(text), size * 2 + 8
            ox, oy = 4, size + 4
            img = Image.new('L', (w, h), 0)
            ImageDraw.Draw(img).text((ox, oy), text, fill=255, font=font, anchor='ls')
            f.write(struct.pack('<64s64s4i', desc.encode(), text.encode('utf-8'), w, h, ox, oy))
            f.write(img.tobytes())


if __name__ == '__main__':
    main()
