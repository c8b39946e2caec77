// TPixels::ApplyNeighbourhoodOperator: the window of extended row copies and
// the border modes.
#include "drawing/neighbourhood.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "drawing/pixels.h"

namespace {

// The index inside [0, size) that mirrors |i| without repeating the edge:
// -i takes i, size - 1 + i takes size - 1 - i, and so on periodically.
int Mirrored(int i, int size) {
    if (size == 1) return 0;
    const int period = 2 * (size - 1);
    int k = i % period;
    if (k < 0) k += period;
    return k < size ? k : period - k;
}

int Wrapped(int i, int size) {
    const int k = i % size;
    return k < 0 ? k + size : k;
}

int Clamped(int i, int size) {
    return std::clamp(i, 0, size - 1);
}

// 2 x edge - mirrored, per channel, clamped to 0 .. 255.
std::uint32_t OddReflection(std::uint32_t edge, std::uint32_t mirrored) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int e = int((edge >> shift) & 0xFF), m = int((mirrored >> shift) & 0xFF);
        out |= std::uint32_t(std::clamp(2 * e - m, 0, 255)) << shift;
    }
    return out;
}

// The value of index |i| along a line of |size| pixels read by |pixel|
// (which takes indices inside the line), under |mode|.
template <class TRead>
std::uint32_t Bordered(int i, int size, int mode, const TRead& pixel) {
    if (i >= 0 && i < size) return pixel(i);
    switch (mode) {
        case kBorderMirror:
            return pixel(Mirrored(i, size));
        case kBorderWrap:
            return pixel(Wrapped(i, size));
        case kBorderClamp:
            return pixel(Clamped(i, size));
        case kBorderOddReflection:
            return OddReflection(pixel(Clamped(i, size)), pixel(Mirrored(i, size)));
        default:
            return 0;
    }
}

}  // namespace

void TPixels::ApplyNeighbourhoodOperator(TPixelOperator& op, const TBox2D& region,
                                         int borderMode) {
    const int width = GetWidth(), height = GetHeight();
    if (width <= 0 || height <= 0) return;
    const int r = op.Radius();
    // The region's rows and columns, inside the image.
    const auto first = [](double v) { return int(std::clamp(std::trunc(v), -1e9, 1e9)); };
    const auto end = [](double v) { return int(std::clamp(std::ceil(v), -1e9, 1e9)); };
    const int x0 = std::max(0, first(region.GetMin().x));
    const int y0 = std::max(0, first(region.GetMin().y));
    const int x1 = std::min(width, end(region.GetMax().x));
    const int y1 = std::min(height, end(region.GetMax().y));
    if (x0 >= x1 || y0 >= y1) return;

    int mode = borderMode;
    // A mirror that would have to fold more than once over a region spanning
    // the whole image is taken as a clamp.
    if (mode == kBorderMirror && ((x0 == 0 && x1 == width && 2 * width - 2 < r) ||
                                  (y0 == 0 && y1 == height && 2 * height - 2 < r)))
        mode = kBorderClamp;

    const TPixelsLock lock = TPixelsLock::LockForWriting(this);
    std::uint32_t* words = lock.Words();
    if (words == nullptr) return;
    const int extended = width + 2 * r;
    const int span = 2 * r + 1;
    std::vector<std::uint32_t> storage(std::size_t(span) * std::size_t(extended));
    // Rows beyond the bottom edge stand for rows near either edge that the
    // pass may have written by the time they enter the window: those rows
    // are read from copies taken before anything was written.
    std::vector<const std::uint32_t*> source(height);
    std::vector<std::uint32_t> edges;
    for (int y = 0; y < height; ++y) {
        source[y] = words + std::size_t(y) * width;
        if (mode != kBorderZero && mode != kBorderClamp && (y < r || y >= height - 1 - r))
            edges.insert(edges.end(), source[y], source[y] + width);
    }
    for (int y = 0, at = 0; y < height && !edges.empty(); ++y) {
        if (y < r || y >= height - 1 - r)
            source[y] = edges.data() + std::size_t(at++) * width;
    }
    // Fills window row |slot| with image row |y| (bordered), extended.
    const auto fill = [&](int slot, int y) {
        std::uint32_t* row = storage.data() + std::size_t(slot) * extended + r;
        const auto rowPixel = [&](int yy) {
            return [&, yy](int x) { return source[yy][x]; };
        };
        for (int x = -r; x < width + r; ++x) {
            row[x] = Bordered(y, height, mode, [&](int yy) {
                return Bordered(x, width, mode, rowPixel(yy));
            });
        }
    };
    // slotOf[k] is the storage slot of window row k (image row y - r + k).
    std::vector<int> slotOf(span);
    for (int k = 0; k < span; ++k) {
        slotOf[k] = k;
        fill(k, y0 - r + k);
    }
    std::vector<const std::uint32_t*> rows(span);
    for (int y = y0; y < y1; ++y) {
        for (int k = 0; k < span; ++k)
            rows[k] = storage.data() + std::size_t(slotOf[k]) * extended + r;
        const sPixelWindow window{rows.data(), r};
        std::uint32_t* out = words + std::size_t(y) * width;
        for (int x = x0; x < x1; ++x) op.Apply(x, y, window, out + x);
        if (y + 1 == y1) break;
        // The oldest copy takes the row that enters the window, which no
        // pass has written yet.
        const int oldest = slotOf[0];
        std::rotate(slotOf.begin(), slotOf.begin() + 1, slotOf.end());
        slotOf[span - 1] = oldest;
        fill(oldest, y + 1 + r);
    }
}
