# Writes blend_fixture.txt: random photograph and model pixels and the
# colour bytes of (3 x model + photograph) / 4, truncated, computed with numpy.
import numpy as np

rng = np.random.default_rng(63)
n = 48
d = rng.integers(0, 2**32, size=n, dtype=np.uint64).astype(np.uint32)
s = rng.integers(0, 2**32, size=n, dtype=np.uint64).astype(np.uint32)
# Black model over white photograph, white over black, equal grey.
d[:3] = [0xFFFFFFFF, 0x00000000, 0x80808080]
s[:3] = [0x00000000, 0xFFFFFFFF, 0x80808080]


def ch(v, k):
    return (v >> (8 * k)) & 0xFF


out = np.zeros(n, dtype=np.uint32)
for k in range(3):
    out |= (((3 * ch(s, k).astype(np.uint32) + ch(d, k).astype(np.uint32)) // 4) << (8 * k)).astype(np.uint32)
with open("blend_fixture.txt", "w") as f:
    f.write("# destination (photograph) source (model) and the colour bytes of"
            " (3 source + destination) / 4, from numpy\n")
    for a, b, c in zip(d, s, out):
        f.write("%08X %08X %06X\n" % (a, b, c))
