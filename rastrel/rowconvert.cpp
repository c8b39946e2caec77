// Pixel-row conversions. Widening loops walk from the last pixel to the
// first so that an in-place conversion never overwrites unread input.
#include "rastrel/rowconvert.h"

#include <cmath>
#include <cstring>

namespace rowconv {

// In place this works because pixel i reads byte i / 8, which never lies beyond i, so the bytes
// already written sit above everything still to be read.
void Unpack1(std::size_t n, const std::uint8_t* src, std::uint8_t* dst) {
    // The test comes before the decrement, so the unsigned index stops after pixel 0 and n = 0
    // does nothing.
    for (std::size_t i = n; i-- > 0;) {
        // Pixel 9, for example, reads byte 1 shifted right by 6.
        dst[i] = static_cast<std::uint8_t>((src[i >> 3] >> (7 - (i & 7))) & 1);
    }
}

void Unpack4(std::size_t n, const std::uint8_t* src, std::uint8_t* dst) {
    // With an odd n the low nibble of the last source byte is left unread.
    for (std::size_t i = n; i-- > 0;) {
        const std::uint8_t b = src[i >> 1];
        dst[i] = static_cast<std::uint8_t>((i & 1) ? (b & 15) : (b >> 4));
    }
}

// Indices are not range-checked: the table needs an entry for the highest index in the row, 256
// entries if any byte may occur. The fourth byte of an entry is dropped, not passed on.
void Map8Quad(std::size_t n, const std::uint8_t* src, std::uint8_t* dst,
              const std::uint8_t* table) {
    for (std::size_t i = n; i-- > 0;) {
        const std::uint8_t* e = table + std::size_t(src[i]) * 4;
        std::uint8_t* d = dst + i * 4;
        d[0] = e[0];
        d[1] = e[1];
        d[2] = e[2];
        d[3] = 0;
    }
}

void Map8Triple(std::size_t n, const std::uint8_t* src, std::uint8_t* dst,
                const std::uint8_t* table) {
    for (std::size_t i = n; i-- > 0;) {
        const std::uint8_t* e = table + std::size_t(src[i]) * 3;
        std::uint8_t* d = dst + i * 4;
        d[0] = e[0];
        d[1] = e[1];
        d[2] = e[2];
        d[3] = 0;
    }
}

void Grey8ToQuad(std::size_t n, const std::uint8_t* src, std::uint8_t* dst) {
    for (std::size_t i = n; i-- > 0;) {
        const std::uint8_t g = src[i];
        std::uint8_t* d = dst + i * 4;
        d[0] = g;
        d[1] = g;
        d[2] = g;
        d[3] = 0;
    }
}

void Rgb555ToTriple(std::size_t n, const std::uint8_t* src, std::uint8_t* dst) {
    for (std::size_t i = n; i-- > 0;) {
        // Building the word from single bytes keeps the result independent of the machine's byte
        // order and of the alignment of src. It is complete before the first store, which matters
        // in place, where pixel 0 overwrites its own two bytes.
        const unsigned w = unsigned(src[i * 2]) | unsigned(src[i * 2 + 1]) << 8;
        std::uint8_t* d = dst + i * 3;
        d[0] = Widen5(w);
        // Widen5 masks to five bits, so the higher fields still present in the shifted word drop
        // out; 31 becomes 255 and 16 becomes 132.
        d[1] = Widen5(w >> 5);
        d[2] = Widen5(w >> 10);
    }
}

void Argb1555ToQuad(std::size_t n, const std::uint8_t* src, std::uint8_t* dst) {
    for (std::size_t i = n; i-- > 0;) {
        const unsigned w = unsigned(src[i * 2]) | unsigned(src[i * 2 + 1]) << 8;
        std::uint8_t* d = dst + i * 4;
        d[0] = Widen5(w);
        d[1] = Widen5(w >> 5);
        d[2] = Widen5(w >> 10);
        d[3] = (w & 0x8000u) ? 255 : 0;
    }
}

void TripleToQuad(std::size_t n, const std::uint8_t* src, std::uint8_t* dst) {
    for (std::size_t i = n; i-- > 0;) {
        const std::uint8_t* s = src + i * 3;
        std::uint8_t* d = dst + i * 4;
        const std::uint8_t b0 = s[0], b1 = s[1], b2 = s[2];
        d[0] = b0;
        d[1] = b1;
        d[2] = b2;
        d[3] = 0;
    }
}

void TripleToQuadSwapped(std::size_t n, const std::uint8_t* src, std::uint8_t* dst) {
    for (std::size_t i = n; i-- > 0;) {
        const std::uint8_t* s = src + i * 3;
        std::uint8_t* d = dst + i * 4;
        // All three bytes are read before any store: in place, pixel 0 has s equal to d, and
        // storing b2 first would destroy b0.
        const std::uint8_t b0 = s[0], b1 = s[1], b2 = s[2];
        d[0] = b2;
        d[1] = b1;
        d[2] = b0;
        d[3] = 0;
    }
}

// The narrowing conversions walk forwards for the same reason.
void QuadToTriple(std::size_t n, const std::uint8_t* src, std::uint8_t* dst) {
    // Pixel i ends at byte 3i + 2, below the next unread pixel at 4i + 4, so a forward in-place
    // walk is sound.
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* s = src + i * 4;
        const std::uint8_t b0 = s[0], b1 = s[1], b2 = s[2];
        std::uint8_t* d = dst + i * 3;
        d[0] = b0;
        d[1] = b1;
        d[2] = b2;
    }
}

void QuadToTripleSwapped(std::size_t n, const std::uint8_t* src, std::uint8_t* dst) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* s = src + i * 4;
        const std::uint8_t b0 = s[0], b1 = s[1], b2 = s[2];
        std::uint8_t* d = dst + i * 3;
        d[0] = b2;
        d[1] = b1;
        d[2] = b0;
    }
}

void QuadReversed(std::size_t n, const std::uint8_t* src, std::uint8_t* dst) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* s = src + i * 4;
        // Source and destination pixels have the same size, so an exact in-place reversal needs
        // only these four copies, whatever the direction.
        const std::uint8_t b0 = s[0], b1 = s[1], b2 = s[2], b3 = s[3];
        std::uint8_t* d = dst + i * 4;
        d[0] = b3;
        d[1] = b2;
        d[2] = b1;
        d[3] = b0;
    }
}

void QuadCopy(std::size_t n, const std::uint8_t* src, std::uint8_t* dst) {
    // The n test keeps null pointers of an empty row away from memmove, which does not allow them
    // even for zero bytes.
    if (n != 0 && src != dst) {
        std::memmove(dst, src, n * 4);
    }
}

void ExtractChannel(std::size_t n, const std::uint8_t* src, std::uint8_t* dst,
                    unsigned k) {
    for (std::size_t i = 0; i < n; ++i) {
        // The mask keeps the read inside the pixel: k = 5 picks byte 1.
        dst[i] = src[i * 4 + (k & 3)];
    }
}

namespace {

// Averages boxes of floor(step) |bpp|-byte pixels, byte by byte.
void ReduceRow(std::size_t n, const std::uint8_t* src, std::uint8_t* dst,
               std::size_t width, double step, std::size_t bpp) {
    // A step of 1 or less gives a box of one pixel, so the row is then sampled without averaging.
    std::size_t box = step > 1.0 ? static_cast<std::size_t>(std::floor(step)) : 1;
    // Keeps width - box below from wrapping around.
    if (box > width) {
        box = width;
    }
    // Reached only for width 0; dst is left untouched and the division by box is avoided.
    if (box == 0) {
        return;
    }
    double position = 0.0;
    // The position advances by the full step, not by the box, so fractions accumulate: a step of
    // 2.5 starts boxes of 2 at 0, 2 and 5, and pixel 4 enters none of them.
    for (std::size_t i = 0; i < n; ++i, position += step) {
        std::size_t d = static_cast<std::size_t>(position);
        // With width 5 and box 2, a start at 5 is pulled back to 3, so neighbouring boxes may
        // overlap at the end of the row.
        if (d + box > width) {
            d = width - box;
        }
        for (std::size_t c = 0; c < bpp; ++c) {
            unsigned long sum = 0;
            for (std::size_t k = 0; k < box; ++k) {
                sum += src[(d + k) * bpp + c];
            }
            // The mean is truncated: 255 and 0 give 127.
            dst[i * bpp + c] = static_cast<std::uint8_t>(sum / box);
        }
    }
}

}  // namespace

void ReduceQuadRow(std::size_t n, const std::uint8_t* src, std::uint8_t* dst,
                   std::size_t width, double step) {
    // The fourth byte is averaged like the others, so alpha is reduced independently of the
    // colours.
    ReduceRow(n, src, dst, width, step, 4);
}

void ReduceTripleRow(std::size_t n, const std::uint8_t* src, std::uint8_t* dst,
                     std::size_t width, double step) {
    ReduceRow(n, src, dst, width, step, 3);
}

}  // namespace rowconv
