// Pixel loops of TPixels.
#include "drawing/pixelops_internal.h"

#include <algorithm>
#include <cstring>

#include "model/box2d.h"
#include "model/hostservices.h"

// The eight-word vectors below are only passed between functions of this
// file, so the calling convention they would have across builds with and
// without AVX does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace pixelops {
namespace {

// The factor 2^-shift, kept below 2^30 (beyond that every box is the whole
// source anyway).
std::int64_t ReductionFactor(int shift) {
    return std::int64_t{1} << std::min(-shift, 30);
}

}  // namespace

int ReducedSide(int side, int shift) {
    const std::int64_t f = ReductionFactor(shift);
    return side >= f ? static_cast<int>(side / f) : 1;
}

void Reduce(const TConstView& src, int shift, const TView& dst) {
    const std::int64_t f = ReductionFactor(shift);
    const int boxWidth = static_cast<int>(std::min<std::int64_t>(f, src.width));
    const int boxHeight = static_cast<int>(std::min<std::int64_t>(f, src.height));
    const std::uint64_t count = std::uint64_t(boxWidth) * std::uint64_t(boxHeight);
    if (count == 0) return;
    for (int r = 0; r < dst.height; ++r) {
        std::uint32_t* out = dst.words + std::int64_t{r} * dst.width;
        for (int c = 0; c < dst.width; ++c) {
            std::uint64_t red = 0, green = 0, blue = 0;
            for (int y = 0; y < boxHeight; ++y) {
                const std::uint32_t* in = &src.words[(r * f + y) * src.width + c * f];
                for (int x = 0; x < boxWidth; ++x) {
                    red += (in[x] & kRedMask) >> kRedShift;
                    green += (in[x] & kGreenMask) >> kGreenShift;
                    blue += (in[x] & kBlueMask) >> kBlueShift;
                }
            }
            out[c] = (static_cast<std::uint32_t>(red / count) << kRedShift) |
                     (static_cast<std::uint32_t>(green / count) << kGreenShift) |
                     (static_cast<std::uint32_t>(blue / count) << kBlueShift);
        }
    }
}

std::int64_t ToFixed(double value) {
    constexpr double kLimit = 1152921504606846976.0;  // 2^60
    const double scaled = value * 65536.0;
    if (!(scaled > -kLimit)) return scaled != scaled ? 0 : -(std::int64_t{1} << 60);
    if (!(scaled < kLimit)) return std::int64_t{1} << 60;
    return static_cast<std::int64_t>(scaled);
}

TStepping WholeImageStepping(int srcWidth, int srcHeight, int width, int height) {
    TStepping s;
    s.stepX = ToFixed(double(srcWidth) / width);
    s.stepY = ToFixed(double(srcHeight) / height);
    return s;
}

TStepping RegionStepping(const TBox2D& region, int width, int height) {
    TStepping s;
    s.startX = ToFixed(region.GetMin().x);
    s.startY = ToFixed(region.GetMin().y);
    s.stepX = ToFixed(region.GetWidth() / width);
    s.stepY = ToFixed(region.GetHeight() / height);
    return s;
}

std::uint32_t SampleBilinear(const TConstView& src, std::int64_t px, std::int64_t py) {
    const int ix = static_cast<int>(px >> 16);
    const int iy = static_cast<int>(py >> 16);
    const std::uint32_t fx = static_cast<std::uint32_t>(px >> 8) & 255u;
    const std::uint32_t fy = static_cast<std::uint32_t>(py >> 8) & 255u;
    const bool right = ix + 2 < src.width;
    const bool below = iy + 2 < src.height;
    const std::uint32_t p00 = src.At(ix, iy);
    const std::uint32_t p10 = right ? src.At(ix + 1, iy) : p00;
    const std::uint32_t p01 = below ? src.At(ix, iy + 1) : p00;
    const std::uint32_t p11 = right && below ? src.At(ix + 1, iy + 1) : p00;
    return Blend(Blend(p00, p10, fx), Blend(p01, p11, fx), fy);
}

namespace {

// start + i step for the output pixel |i| (0 or more), where start and step
// lie within +-2^60 (ToFixed). A position past +-2^61, far outside any
// source, is answered as 2^62 with the product's sign, so that a region of
// absurd size cannot overflow.
std::int64_t SamplePosition(std::int64_t start, std::int64_t step, int i) {
    constexpr std::int64_t kFar = std::int64_t{1} << 61;
    if (i > 0 && (step > kFar / i || step < -kFar / i))
        return step > 0 ? 2 * kFar : -2 * kFar;
    return start + step * i;
}

// Eight words, and Blend on eight pixels at once: the same 32-bit
// arithmetic, lane by lane, so the results are those of Blend.
typedef std::uint32_t TWords8 __attribute__((vector_size(32)));
// Four pairs of neighbouring words, as loaded from a row.
typedef std::uint64_t TPairs4 __attribute__((vector_size(32)));
// The left and the right word of each pair of two TPairs4 in a row (the
// even and the odd words of the two vectors' sixteen), always inlined like
// Blend8.
[[gnu::always_inline]] inline TWords8 LeftWords(const TWords8& a, const TWords8& b) {
#if defined(__clang__)
    return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
#else
    constexpr TWords8 kLeftWords = {0, 2, 4, 6, 8, 10, 12, 14};
    return __builtin_shuffle(a, b, kLeftWords);
#endif
}

[[gnu::always_inline]] inline TWords8 RightWords(const TWords8& a, const TWords8& b) {
#if defined(__clang__)
    return __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
#else
    constexpr TWords8 kRightWords = {1, 3, 5, 7, 9, 11, 13, 15};
    return __builtin_shuffle(a, b, kRightWords);
#endif
}

// Always inlined: a call between the AVX clone and this would disagree on
// how the vectors are passed.
[[gnu::always_inline]] inline TWords8 Blend8(TWords8 a, TWords8 b, TWords8 t) {
    const TWords8 rb =
        (((((b & 0x00FF00FFu) - (a & 0x00FF00FFu)) * t) >> 8) + (a & 0x00FF00FFu)) &
        0x00FF00FFu;
    const TWords8 ag =
        ((((b & 0xFF00FF00u) >> 8) - ((a & 0xFF00FF00u) >> 8)) * t + (a & 0xFF00FF00u)) &
        0xFF00FF00u;
    return rb | ag;
}

// The pixels at the four positions from |px| by |step| in |row| and their
// right neighbours, as word pairs.
[[gnu::always_inline]] inline TWords8 LoadPairs4(const std::uint32_t* row,
                                                 std::int64_t px, std::int64_t step) {
    std::uint64_t q[4];
    for (int k = 0; k < 4; ++k) std::memcpy(&q[k], row + ((px + k * step) >> 16), 8);
    return reinterpret_cast<TWords8>(TPairs4{q[0], q[1], q[2], q[3]});
}

// |count| samples of SampleBilinear along one output row, from |px| by
// |stepX| at |py|: the row's index, vertical weight and source rows are
// found once, the blend of each pixel is inline, and where the samples run
// forward with a right neighbour eight pixels are blended at a time.
__attribute__((target_clones("avx2", "default"))) void BilinearRow(
    const TConstView& src, std::int64_t px, std::int64_t stepX, std::int64_t py,
    std::uint32_t* out, int count) {
    const int iy = static_cast<int>(py >> 16);
    const std::uint32_t fy = static_cast<std::uint32_t>(py >> 8) & 255u;
    const bool below = iy + 2 < src.height;
    const std::uint32_t* row0 = src.words + std::int64_t{iy} * src.width;
    const std::uint32_t* row1 = below ? row0 + src.width : row0;
    const int rightLimit = src.width - 2;  // a column below it has a right neighbour
    int c = 0;
    if (stepX >= 0) {
        const TWords8 vy = {fy, fy, fy, fy, fy, fy, fy, fy};
        const TWords8 lanes = {0, 1, 2, 3, 4, 5, 6, 7};
        const std::uint32_t step32 = static_cast<std::uint32_t>(stepX);
        for (; c + 8 <= count && ((px + 7 * stepX) >> 16) < rightLimit; c += 8) {
            // Each sample's pixel and its right neighbour come as one 64-bit
            // pair per source row; the pairs are then split into the left
            // and the right words. The weights depend on the low bits of the
            // positions only, which 32-bit lanes keep.
            const TWords8 top0 = LoadPairs4(row0, px, stepX);
            const TWords8 bottom0 = LoadPairs4(row1, px, stepX);
            const TWords8 top1 = LoadPairs4(row0, px + 4 * stepX, stepX);
            const TWords8 bottom1 = LoadPairs4(row1, px + 4 * stepX, stepX);
            const TWords8 fx =
                ((static_cast<std::uint32_t>(px) + lanes * step32) >> 8) & 255u;
            px += 8 * stepX;
            const TWords8 p00 = LeftWords(top0, top1);
            const TWords8 p10 = RightWords(top0, top1);
            TWords8 p01 = LeftWords(bottom0, bottom1);
            TWords8 p11 = RightWords(bottom0, bottom1);
            if (!below) p01 = p11 = p00;
            const TWords8 w = Blend8(Blend8(p00, p10, fx), Blend8(p01, p11, fx), vy);
            std::memcpy(out + c, &w, sizeof w);
        }
    }
    for (; c < count; ++c, px += stepX) {
        const int ix = static_cast<int>(px >> 16);
        const std::uint32_t fx = static_cast<std::uint32_t>(px >> 8) & 255u;
        const std::uint32_t p00 = row0[ix];
        std::uint32_t p10 = p00, p01 = p00, p11 = p00;
        if (ix < rightLimit) {
            p10 = row0[ix + 1];
            if (below) p11 = row1[ix + 1];
        }
        if (below) p01 = row1[ix];
        out[c] = Blend(Blend(p00, p10, fx), Blend(p01, p11, fx), fy);
    }
}

}  // namespace

void Resample(const TConstView& src, const TStepping& stepping, eSampling sampling,
              const TView& dst, int x, int y, int width, int height) {
    // The sample positions move monotonically along a row, so the columns
    // whose sample lies in the source and whose target lies in the
    // destination form one run [first, last). Target positions are summed
    // in 64 bits: a rectangle far off the destination must not wrap onto it.
    int first = width;
    int last = 0;
    for (int c = 0; c < width; ++c) {
        const std::int64_t ix = SamplePosition(stepping.startX, stepping.stepX, c) >> 16;
        const std::int64_t tx = std::int64_t{x} + c;
        if (ix >= 0 && ix < src.width && tx >= 0 && tx < dst.width) {
            first = std::min(first, c);
            last = c + 1;
        }
    }
    for (int r = 0; r < height; ++r) {
        const std::int64_t py = SamplePosition(stepping.startY, stepping.stepY, r);
        const std::int64_t ty = std::int64_t{y} + r;
        if (ty < 0 || ty >= dst.height || (py >> 16) < 0 || (py >> 16) >= src.height) {
            continue;
        }
        std::uint32_t* out = dst.words + ty * dst.width;
        std::int64_t px = SamplePosition(stepping.startX, stepping.stepX, first);
        if (sampling == eSampling::kNearest) {
            for (int c = first; c < last; ++c, px += stepping.stepX) {
                out[x + c] = SampleNearest(src, px, py);
            }
        } else {
            BilinearRow(src, px, stepping.stepX, py, out + x + first, last - first);
        }
    }
}

void Fill(const TView& image, std::uint32_t value) {
    std::fill_n(image.words, std::int64_t{image.width} * image.height, value);
}

void FlipVertical(const TView& image) {
    for (int r = 0; r < image.height / 2; ++r) {
        std::uint32_t* top = image.words + std::int64_t{r} * image.width;
        std::uint32_t* bottom =
            image.words + std::int64_t{image.height - 1 - r} * image.width;
        std::swap_ranges(top, top + image.width, bottom);
    }
}

void SetAlpha(const TView& image, std::uint8_t alpha) {
    const std::uint32_t a = std::uint32_t{alpha} << kAlphaShift;
    std::uint32_t* words = image.words;
    for (std::int64_t i = 0, n = std::int64_t{image.width} * image.height; i < n; ++i) {
        words[i] = (words[i] & ~kAlphaMask) | a;
    }
}

void NormalizeAlpha(const TView& image) {
    const std::int64_t n = std::int64_t{image.width} * image.height;
    std::uint32_t* words = image.words;
    const bool anyOpaque = std::any_of(words, words + n, [](std::uint32_t w) {
        return (w & kAlphaMask) >> kAlphaShift > 127;
    });
    if (!anyOpaque) return;
    for (std::int64_t i = 0; i < n; ++i) words[i] ^= kAlphaMask;  // a -> 255 - a
}

}  // namespace pixelops
