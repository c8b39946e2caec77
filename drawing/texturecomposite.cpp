// Compositing, feathering, border extension and tag selection of texture
// pieces.
#include "drawing/texturecomposite.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Coverage sits in the top byte, so the shift needs no mask.
inline std::uint32_t Alpha(std::uint32_t w) {
    return w >> 24;
}

// |a| must be 0 .. 255; higher bits are lost in the shift, so 256 would give alpha 0.
inline std::uint32_t WithAlpha(std::uint32_t w, std::uint32_t a) {
    return (w & 0x00FFFFFFu) | (a << 24);
}

// Feathers the runs of one line of |count| pixels |step| words apart.
// |lowerOnly| keeps alphas that are already below the ramp.
void FeatherLine(std::uint32_t* line, int count, std::ptrdiff_t step,
                 const std::vector<std::uint32_t>& ramp, bool lowerOnly, bool& covered) {
    // The ramp is never empty here, because FeatherPieceEdges refuses lengths below 1. |last| is
    // the greatest distance from a run's end that still fades.
    const int last = int(ramp.size()) - 1;
    auto set = [&](int i, std::uint32_t a) {
        std::uint32_t& w = line[i * step];
        if (!lowerOnly || Alpha(w) > a) w = WithAlpha(w, a);
    };
    int x = 0;
    while (x < count) {
        if (Alpha(line[x * step]) == 0) {
            ++x;
            continue;
        }
        covered = true;
        // The run covers s .. e, both included.
        const int s = x;
        while (x + 1 < count && Alpha(line[(x + 1) * step]) != 0) ++x;
        const int e = x;
        ++x;
        // A run that begins inside the line follows an empty pixel, so its start is a cut edge.
        // One that begins at the image border is not faded there; the same holds for its end.
        const bool fadeStart = s > 0;
        const bool fadeEnd = e < count - 1;
        // |n| is an inclusive offset, so n + 1 pixels fade. With both ends fading, a run 3 .. 7
        // gives n = 2: pixels 3 .. 5 and 5 .. 7, meeting in the middle with the same ramp entry.
        const int n =
            fadeStart && fadeEnd ? std::min((e - s) >> 1, last) : std::min(e - s, last);
        if (n < 0) continue;
        if (fadeStart)
            for (int i = s; i <= s + n; ++i) set(i, ramp[std::size_t(i - s)]);
        if (fadeEnd)
            for (int i = e - n; i <= e; ++i) set(i, ramp[std::size_t(e - i)]);
    }
}

}  // namespace

bool CompositeTexturePiece(const TPixels* piece, TPixels* target) {
    if (piece == nullptr || target == nullptr ||
        piece->GetWidth() != target->GetWidth() ||
        piece->GetHeight() != target->GetHeight())
        return false;
    const TPixelsLock in(piece, true);
    const TPixelsLock out(target, false);
    const std::uint32_t* p = in.Words();
    std::uint32_t* t = out.Words();
    if (p == nullptr || t == nullptr) return false;
    bool holes = false;
    const std::size_t count = std::size_t(target->GetWidth()) * target->GetHeight();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t ta = Alpha(t[i]);
        const std::uint32_t pa = Alpha(p[i]);
        // Tested before the piece, so that an opaque target over an empty piece pixel does not
        // count as a hole.
        if (ta == 255) continue;
        if (pa == 0) {
            holes = true;
            continue;
        }
        // The whole word is taken, alpha included, so the pixel may stay partly covered and be
        // mixed again with a later piece.
        if (ta == 0) {
            t[i] = p[i];
            continue;
        }
        std::uint32_t mixed = 0;
        if (pa == 255) {
            for (int shift = 0; shift < 24; shift += 8) {
                const std::uint32_t tc = (t[i] >> shift) & 0xFF;
                const std::uint32_t pc = (p[i] >> shift) & 0xFF;
                // The weights sum to 255 but the shift divides by 256, so results round down: 255
                // mixed with 255 gives 254.
                mixed |= ((tc * ta + pc * (255 - ta)) >> 8) << shift;
            }
            t[i] = mixed | 0xFF000000u;
        } else {
            // Both alphas are 1 .. 254 here, so the divisor is not zero. Target 64 and piece 128
            // give w = 170, leaving 85 for the target.
            const std::uint32_t w = std::uint32_t(pa * 255.0 / (ta + pa));
            for (int shift = 0; shift < 24; shift += 8) {
                const std::uint32_t tc = (t[i] >> shift) & 0xFF;
                const std::uint32_t pc = (p[i] >> shift) & 0xFF;
                mixed |= ((tc * (255 - w) + pc * w) >> 8) << shift;
            }
            // The larger alpha is still below 255, so a further piece can contribute to this
            // pixel.
            t[i] = mixed | (std::max(ta, pa) << 24);
        }
    }
    return holes;
}

bool FeatherPieceEdges(TPixels* piece, int length, int solid) {
    if (piece == nullptr || length < 1) return false;
    std::vector<std::uint32_t> ramp(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        // Solid pixels get 1 rather than 0 so that the column pass still sees them as covered.
        // Length 8 and solid 4 give 1, 1, 1, 1, 51, 102, 153, 204: steps of 255 / 5. When solid
        // reaches length or more, the division is never evaluated.
        ramp[std::size_t(i)] =
            i < solid ? 1u
                      : std::uint32_t(std::clamp(
                            (i - solid + 1) * 255.0 / (length - solid + 1), 0.0, 255.0));
    }
    const TPixelsLock lock(piece, false);
    std::uint32_t* words = lock.Words();
    if (words == nullptr) return false;
    const int w = piece->GetWidth();
    const int h = piece->GetHeight();
    bool covered = false;
    for (int y = 0; y < h; ++y)
        FeatherLine(words + std::size_t(y) * w, w, 1, ramp, false, covered);
    // Columns run second and may only lower: a pixel that its row faded to 1 must not be raised to
    // 204 by its column.
    for (int x = 0; x < w; ++x) FeatherLine(words + x, h, w, ramp, true, covered);
    return covered;
}

void ExtendTextureBorder(TPixels* piece) {
    if (piece == nullptr) return;
    const TPixelsLock lock(piece, false);
    std::uint32_t* words = lock.Words();
    if (words == nullptr) return;
    const int w = piece->GetWidth();
    const int h = piece->GetHeight();
    auto fill = [](std::uint32_t& to, std::uint32_t from) {
        if (Alpha(to) == 0) to = from;
    };
    // Three columns are the least for which row[w - 3] and row[2] exist.
    if (w >= 3 && h >= 1) {
        for (int y = 0; y < h; ++y) {
            std::uint32_t* row = words + std::size_t(y) * w;
            // The inner column is filled before the outer one, so a colour can travel two columns
            // outwards. At width 3 both sides share the middle column, and the left pixel gets the
            // first chance to fill it.
            fill(row[w - 2], row[w - 3]);
            fill(row[w - 1], row[w - 2]);
            fill(row[1], row[2]);
            fill(row[0], row[1]);
        }
    }
    // Rows follow the columns so that corners can take pixels the column step has just filled.
    if (h > 1) {
        std::uint32_t* lastRow = words + std::size_t(h - 1) * w;
        for (int x = 0; x < w; ++x) fill(lastRow[x], lastRow[x - w]);
        for (int x = 0; x < w; ++x) fill(words[x], words[x + w]);
    }
}

// A tag of 0 selects the empty pixels, which then become covered if |alpha| is not 0.
void SelectAlphaTag(TPixels* piece, std::uint8_t tag, std::uint8_t alpha) {
    if (piece == nullptr) return;
    const TPixelsLock lock(piece, false);
    std::uint32_t* words = lock.Words();
    if (words == nullptr) return;
    const std::size_t count = std::size_t(piece->GetWidth()) * piece->GetHeight();
    for (std::size_t i = 0; i < count; ++i)
        words[i] = Alpha(words[i]) == tag ? WithAlpha(words[i], alpha) : 0x00FFFFFFu;
}

void FillPixels(TPixels* image, std::uint32_t value) {
    if (image != nullptr) image->Fill(value);
}

void HSVToRGB(std::uint8_t hue, std::uint8_t saturation, std::uint8_t value,
              std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
    if (saturation == 0) {
        r = g = b = value;
        return;
    }
    const double h = hue * 0.02343749999999982;
    // For hues 0 .. 255 the product stays below 6, so the sector is 0 .. 5 and the default branch
    // below is sector 5. Hue 86 gives about 2.016: sector 2, fraction 0.016.
    const int sector = int(std::floor(h));
    const double f = h - sector;
    const double s = saturation * (1.0 / 255.0);
    const std::uint8_t v = value;
    // |p| is the lowest channel; across a sector |q| falls from the value towards |p| while |t|
    // rises from |p| towards the value. The casts truncate.
    const auto p = std::uint8_t((1.0 - s) * value);
    const auto q = std::uint8_t((1.0 - f * s) * value);
    const auto t = std::uint8_t((1.0 - (1.0 - f) * s) * value);
    switch (sector) {
        case 0:
            r = v, g = t, b = p;
            break;
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        default:
            r = v, g = p, b = q;
            break;
    }
}
