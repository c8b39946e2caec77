#!/usr/bin/env python3
"""Reference results of the framework's blend, shadow and compressed-apply
rules, computed with numpy straight from the rules as written in
platform/talmo/image.h (not from the C++ code), on seeded random images.

Writes blend_cases.bin and shadow_cases.bin beside this script. Needs
python3-numpy and python3-pil (the glyph mask). Run:
    /usr/bin/python3 platform/talmo/testdata/make_blend_fixtures.py
"""
import os
import struct

import numpy as np
from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
rng = np.random.default_rng(20261217)

(OP_COLOUR, OP_IMAGE, OP_GRAY, OP_SCALED, OP_SCALED_GRAY, OP_TINTED,
 OP_TINTED_SCALED, OP_TILED, OP_SHADOW, OP_GLOW) = range(10)


def channels(p):
    p = p.astype(np.int64)
    return (p >> 24) & 255, (p >> 16) & 255, (p >> 8) & 255, p & 255


def pack(a, r, g, b):
    return ((a.astype(np.uint32) << 24) | (r.astype(np.uint32) << 16) |
            (g.astype(np.uint32) << 8) | b.astype(np.uint32)).astype(np.uint32)


def over(d, s, w):
    """The written rule: D.c + (((S.c - D.c) W) >> 8), alpha source-over."""
    da, dr, dg, db = channels(d)
    _, sr, sg, sb = channels(s)
    w = w.astype(np.int64)
    mix = lambda dc, sc: dc + (((sc - dc) * w) >> 8)
    return pack(da + (((255 - da) * w) >> 8), mix(dr, sr), mix(dg, sg), mix(db, sb))


def alpha_weight(s, a):
    e = (s.astype(np.int64) * a) >> 8
    return e + (e >> 7)


def gray(p):
    a, r, g, b = channels(p)
    v = (77 * r + 150 * g + 29 * b + 128) >> 8
    return pack(a, v, v, v)


def tint(p, t):
    a, r, g, b = channels(p)
    tr, tg, tb = (t >> 16) & 255, (t >> 8) & 255, t & 255
    f = lambda c, k: (c * (k + (k >> 7))) >> 8
    return pack(a, f(r, tr), f(g, tg), f(b, tb))


class Img:
    def __init__(self, w, h, pixels=None):
        self.w, self.h = w, h
        self.px = (pixels if pixels is not None else
                   rng.integers(0, 2**32, size=(h, w), dtype=np.uint64).astype(np.uint32))
        self.ox = int(rng.integers(-6, 7))
        self.oy = int(rng.integers(-6, 7))
        if w == 0 or h == 0:
            self.area = (0, 0, 0, 0)
            return
        t = int(rng.integers(0, max(1, h // 3)))
        l = int(rng.integers(0, max(1, w // 3)))
        b = int(rng.integers(max(t + 1, 2 * h // 3), h + 1))
        r = int(rng.integers(max(l + 1, 2 * w // 3), w + 1))
        self.area = (t, l, b, r)

    def logical(self):
        t, l, b, r = self.area
        return (t + self.oy, l + self.ox, b + self.oy, r + self.ox)

    def pack(self):
        head = struct.pack('<8i', self.w, self.h, self.ox, self.oy, *self.area)
        return head + self.px.astype('<u4').tobytes()


def common(dst, src_area):
    a, b = dst.logical(), src_area
    return (max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3]))


def blend_paired(dst, src, a, colour, op):
    out = dst.px.copy()
    t, l, b, r = common(dst, src.logical())
    if t >= b or l >= r:
        return out
    d = out[t - dst.oy:b - dst.oy, l - dst.ox:r - dst.ox]
    s = src.px[t - src.oy:b - src.oy, l - src.ox:r - src.ox]
    if op in (OP_GRAY, OP_SCALED_GRAY):
        s = gray(s)
    if op in (OP_TINTED, OP_TINTED_SCALED):
        s = tint(s, colour)
    if op in (OP_SCALED, OP_SCALED_GRAY, OP_TINTED_SCALED):
        w = alpha_weight(s >> 24, a)
    else:
        w = np.full(s.shape, a, dtype=np.int64)
    out[t - dst.oy:b - dst.oy, l - dst.ox:r - dst.ox] = over(d, s, w)
    return out


def blend_colour(dst, a, colour):
    out = dst.px.copy()
    t, l, b, r = dst.area
    d = out[t:b, l:r]
    w = alpha_weight(np.full(d.shape, colour >> 24, dtype=np.int64), a)
    out[t:b, l:r] = over(d, np.full(d.shape, colour, dtype=np.uint32), w)
    return out


def blend_tiled(dst, src, a, colour, flags):
    out = dst.px.copy()
    t, l, b, r = dst.area
    st, sl, sb, sr = src.area
    tile = src.px[st:sb, sl:sr]
    if flags & 2:
        tile = tint(tile, colour)
    th, tw = tile.shape
    # Tile (0, 0) at the source's logical active top-left.
    ys = (np.arange(t, b) + dst.oy - (st + src.oy)) % th
    xs = (np.arange(l, r) + dst.ox - (sl + src.ox)) % tw
    s = tile[np.ix_(ys, xs)]
    w = alpha_weight(s >> 24, a) if flags & 1 else np.full(s.shape, a, dtype=np.int64)
    out[t:b, l:r] = over(out[t:b, l:r], s, w)
    return out


def shadow_alpha(mask, spread, density):
    """Pad by 2s, two box sums of 2s+1 across and two down, then scale."""
    s = spread
    h, w = mask.shape
    m = np.zeros((h + 4 * s, w + 4 * s), dtype=object)
    m[2 * s:2 * s + h, 2 * s:2 * s + w] = mask.astype(np.int64)
    def box(x, axis):
        pad = [(0, 0), (0, 0)]
        pad[axis] = (s, s)
        p = np.pad(x, pad)
        c = np.cumsum(p, axis=axis)
        c = np.concatenate([np.zeros_like(np.take(c, [0], axis=axis)), c], axis=axis)
        n = x.shape[axis]
        return np.take(c, range(2 * s + 1, 2 * s + 1 + n), axis=axis) - np.take(c, range(0, n), axis=axis)
    t = box(box(box(box(m, 1), 1), 0), 0)
    d = int(np.clip(int(np.float32(density) * np.float32(256) + np.float32(0.5)), 0, 65536))
    n = (2 * s + 1) ** 4
    v = (t * d + 128 * n) // (256 * n)
    return np.minimum(v, 255).astype(np.int64)


def compress(alpha):
    h, w = alpha.shape
    stored = (w + 3) // 4
    padded = np.zeros((h, stored * 4), dtype=np.int64)
    padded[:, :w] = alpha
    words = (padded[:, 0::4] | padded[:, 1::4] << 8 | padded[:, 2::4] << 16 |
             padded[:, 3::4] << 24)
    return words.astype(np.uint32)


def apply_compressed(dst, sh, a, colour):
    """sh: (stored words, origin x, origin y)."""
    out = dst.px.copy()
    words, sx, sy = sh
    h, stored = words.shape
    alpha = np.zeros((h, stored * 4), dtype=np.int64)
    for k in range(4):
        alpha[:, k::4] = (words.astype(np.int64) >> (8 * k)) & 255
    t, l, b, r = common(dst, (sy, sx, sy + h, sx + 4 * stored))
    if t >= b or l >= r:
        return out
    v = alpha[t - sy:b - sy, l - sx:r - sx]
    d = out[t - dst.oy:b - dst.oy, l - dst.ox:r - dst.ox]
    src = np.full(d.shape, colour & 0xFFFFFF, dtype=np.uint32)
    out[t - dst.oy:b - dst.oy, l - dst.ox:r - dst.ox] = over(d, src, alpha_weight(v, a))
    return out


def random_alpha_image(w, h):
    """Random colours with alphas that favour 0 and 255 as real images do."""
    px = rng.integers(0, 2**24, size=(h, w), dtype=np.uint64).astype(np.uint32)
    alpha = rng.choice([0, 255, 1, 128, 254], size=(h, w)).astype(np.uint32)
    rand = rng.integers(0, 256, size=(h, w)).astype(np.uint32)
    alpha = np.where(rng.random((h, w)) < 0.5, rand, alpha)
    return px | (alpha << 24)


def blend_fixtures():
    cases = []
    opacities = [256, 0, 1, 128, 255, 300, 77]
    for op in range(OP_SHADOW):
        for k in range(5):
            a = opacities[k] if k < 4 else opacities[4 + (op + k) % 3]
            dst = Img(int(rng.integers(3, 26)), int(rng.integers(3, 20)))
            colour = int(rng.integers(0, 2**32))
            if k == 1:
                colour |= 0xFFFFFF  # white tint keeps the source
            flags = int(rng.integers(0, 4)) if op == OP_TILED else 0
            if op == OP_COLOUR:
                src = Img(0, 0, np.zeros((0, 0), dtype=np.uint32))
                src.ox = src.oy = 0
                src.area = (0, 0, 0, 0)
                exp = blend_colour(dst, min(max(a, 0), 256), colour)
            else:
                sw, sh = int(rng.integers(2, 24)), int(rng.integers(2, 18))
                src = Img(sw, sh, random_alpha_image(sw, sh))
                ac = min(max(a, 0), 256)
                if op == OP_TILED:
                    exp = blend_tiled(dst, src, ac, colour, flags)
                else:
                    exp = blend_paired(dst, src, ac, colour, op)
            cases.append((op, a, colour, flags, dst, src, exp))
    # Compressed shadows and glows from random alpha maps.
    for op in (OP_SHADOW, OP_GLOW):
        for k in range(4):
            a = [256, 128, 1, 200][k]
            dst = Img(int(rng.integers(8, 30)), int(rng.integers(8, 24)))
            aw, ah = int(rng.integers(1, 28)), int(rng.integers(1, 20))
            words = compress(rng.integers(0, 256, size=(ah, aw)).astype(np.int64))
            src = Img(words.shape[1], ah, words)
            src.area = (0, 0, ah, words.shape[1])
            colour = int(rng.integers(0, 2**32))
            exp = apply_compressed(dst, (words, src.ox, src.oy), a,
                                   colour if op == OP_GLOW else 0)
            cases.append((op, a, colour, 0, dst, src, exp))
    with open(os.path.join(HERE, 'blend_cases.bin'), 'wb') as f:
        f.write(b'BLND' + struct.pack('<I', len(cases)))
        for op, a, colour, flags, dst, src, exp in cases:
            f.write(struct.pack('<IiII', op, a, colour, flags))
            f.write(dst.pack())
            f.write(src.pack())
            f.write(exp.astype('<u4').tobytes())


def glyph_mask():
    font = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 28)
    img = Image.new('L', (24, 34), 0)
    ImageDraw.Draw(img).text((2, 0), 'g', fill=255, font=font)
    return np.array(img, dtype=np.int64)


def shadow_fixtures():
    rect = np.zeros((20, 30), dtype=np.int64)
    rect[4:16, 5:25] = 255
    cases = [
        ('rectangle', rect, (4, 5, 16, 25), (3, -2), 5, 1.0),
        ('rectangle_dense', rect, (0, 0, 20, 30), (12, 12), 4, 1.5),
        ('rectangle_sharp', rect, (4, 5, 16, 25), (1, 1), 0, 0.5),
        ('glyph', glyph_mask(), None, (0, 0), 3, 1.0),
        ('glyph_wide', glyph_mask(), None, (4, 6), 8, 0.75),
    ]
    # Random alpha in shapes whose sides are not multiples of four, one
    # narrower and one shorter than four pixels, a wide spread over a small
    # shape, and a solid square wider than the kernel at spread 40, whose
    # sums pass 2^32; with their own generator so that the cases above stay
    # as they were.
    shadow_rng = np.random.default_rng(20261218)
    noise = shadow_rng.integers(0, 256, size=(13, 21), dtype=np.int64)
    solid = np.full((163, 163), 255, dtype=np.int64)
    cases += [
        ('noise', noise, None, (0, 0), 2, 1.0),
        ('noise_dense', noise, (1, 2, 12, 19), (-5, 3), 7, 2.25),
        ('noise_narrow', noise[:, :3], None, (0, 0), 1, 1.0),
        ('noise_short', noise[:2, :], None, (2, 2), 3, 0.8),
        ('noise_spread26', noise, None, (0, 0), 26, 1.0),
        ('solid_spread40', solid, None, (0, 0), 40, 1.0),
    ]
    with open(os.path.join(HERE, 'shadow_cases.bin'), 'wb') as f:
        f.write(b'SHDW' + struct.pack('<I', len(cases)))
        for name, mask, area, offset, spread, density in cases:
            h, w = mask.shape
            if area is None:
                area = (0, 0, h, w)
            ox, oy = -3, 7
            t, l, b, r = area
            alpha = shadow_alpha(mask[t:b, l:r], spread, density)
            words = compress(alpha)
            f.write(struct.pack('<16s', name.encode()))
            f.write(struct.pack('<8i', w, h, ox, oy, *area))
            f.write(struct.pack('<3if', offset[0], offset[1], spread, density))
            f.write((mask.astype(np.uint32) << 24).astype('<u4').tobytes())
            f.write(struct.pack('<4i', l + ox + offset[0] - 2 * spread,
                                t + oy + offset[1] - 2 * spread, words.shape[1], words.shape[0]))
            f.write(words.astype('<u4').tobytes())


if __name__ == '__main__':
    blend_fixtures()
    shadow_fixtures()
