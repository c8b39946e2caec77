// The Gaussian and Laplacian pyramids: REDUCE, EXPAND, the band
// differences, their coverage-weighted blend and the collapse.
#include "drawing/pyramids.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "model/exceptions.h"

namespace {

// The kernel's side is 2 x kRadius + 1 = 5; the two must change together.
constexpr int kRadius = 2;
// The weights sum to 121 and are not normalised. Every user divides by the sum of the weights it
// actually applied, so taps cut off at a border do not darken the result.
constexpr std::int16_t kKernel[5][5] = {{1, 2, 3, 2, 1},
                                        {2, 7, 11, 7, 2},
                                        {3, 11, 17, 11, 3},
                                        {2, 7, 11, 7, 2},
                                        {1, 2, 3, 2, 1}};

// A Gaussian pixel is four bytes in the order alpha, red, green, blue. A Laplacian pixel is three
// signed 16-bit differences without alpha.
constexpr int kGaussianBytes = 4;
constexpr int kLaplacianBytes = 6;

struct sLevel {
    int width;
    int height;
};

// The sizes are made signed because tap positions go below zero and are compared with them.
sLevel LevelOf(const TGenericPyramid& p, std::uint32_t level) {
    return {int(p.GetLevelWidth(level)), int(p.GetLevelHeight(level))};
}

// REDUCE: each output pixel the coverage-weighted mean over the 25 taps
// centred on (2x, 2y) that lie in the finer level.
void Reduce(const std::uint8_t* in, sLevel fine, std::uint8_t* out, sLevel coarse) {
    for (int y = 0; y < coarse.height; ++y) {
        for (int x = 0; x < coarse.width; ++x) {
            std::uint32_t sa = 0, sr = 0, sg = 0, sb = 0;
            std::uint32_t valid = 0, empty = 0;
            for (int dy = -kRadius; dy <= kRadius; ++dy) {
                const int yy = 2 * y + dy;
                // Taps outside the level are left out, not mirrored. For output pixel (0, 0) of a
                // large enough level, the 3 x 3 taps that remain weigh 57 in total.
                if (yy < 0 || yy >= fine.height) continue;
                for (int dx = -kRadius; dx <= kRadius; ++dx) {
                    const int xx = 2 * x + dx;
                    if (xx < 0 || xx >= fine.width) continue;
                    const std::uint32_t w =
                        std::uint32_t(kKernel[dy + kRadius][dx + kRadius]);
                    const std::uint8_t* p = in + (std::size_t(yy) * fine.width + xx) * 4;
                    // Alpha 0 marks a pixel without data. Its weight counts against the output's
                    // alpha but its colour is ignored, so unset colours do not bleed into covered
                    // ones.
                    if (p[0] != 0) {
                        sa += p[0] * w;
                        sr += p[1] * w;
                        sg += p[2] * w;
                        sb += p[3] * w;
                        valid += w;
                    } else {
                        empty += w;
                    }
                }
            }
            std::uint8_t* q = out + (std::size_t(y) * coarse.width + x) * 4;
            const std::uint32_t total = valid + empty;
            // Alpha is divided by all weights, colours only by those of covered taps. If just the
            // centre tap is covered, with alpha 255, the result is 255 x 17 / 121 = 35 with its
            // colour unchanged.
            std::uint32_t alpha = total != 0 ? sa / total : 0;
            // Truncation must not turn a partly covered pixel into an empty one: a lone corner tap
            // of alpha 100 gives 100 / 121 = 0, which is raised to 1 so that later levels still
            // use its colour.
            if (sa > 0 && alpha == 0) alpha = 1;
            q[0] = std::uint8_t(alpha);
            q[1] = std::uint8_t(valid != 0 ? sr / valid : 0);
            q[2] = std::uint8_t(valid != 0 ? sg / valid : 0);
            q[3] = std::uint8_t(valid != 0 ? sb / valid : 0);
        }
    }
}

// EXPAND at pixel (x, y) of the finer level: the weighted mean of the
// coarser pixels at the even positions among the 25 taps. Colours only;
// (0, 0, 0) where no tap applies.
void ExpandAt(const std::uint8_t* coarse, sLevel size, int x, int y, int out[3]) {
    int sr = 0, sg = 0, sb = 0, weight = 0;
    for (int dy = -kRadius; dy <= kRadius; ++dy) {
        const int yy = y + dy;
        // Only even positions of the finer level correspond to a coarser pixel. The negative test
        // comes first because halving -1 would give 0, a valid index.
        if (yy < 0 || (yy & 1) != 0 || yy / 2 >= size.height) continue;
        for (int dx = -kRadius; dx <= kRadius; ++dx) {
            const int xx = x + dx;
            if (xx < 0 || (xx & 1) != 0 || xx / 2 >= size.width) continue;
            const int w = kKernel[dy + kRadius][dx + kRadius];
            const std::uint8_t* p =
                coarse + (std::size_t(yy / 2) * size.width + xx / 2) * 4;
            sr += p[1] * w;
            sg += p[2] * w;
            sb += p[3] * w;
            // The weight depends on the position: away from borders it is 33 where x and y are
            // both even, 30 where one is odd and 28 where both are. Dividing by a fixed number
            // would leave a visible pattern.
            weight += w;
        }
    }
    if (weight == 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    out[0] = sr / weight;
    out[1] = sg / weight;
    out[2] = sb / weight;
}

std::uint8_t Clamp255(int v) {
    return std::uint8_t(std::clamp(v, 0, 255));
}

// Called at the start of both constructors so that a level without storage is reported before any
// pixel work begins.
void RequireLevels(const TGenericPyramid& p) {
    for (std::uint32_t i = 0; i < p.GetLevelCount(); ++i)
        if (!p.HasLevel(i)) throw TMemoryException();
}

}  // namespace

// If the hold fails, the exception leaves the constructor and the destructor does not run, so a
// hold that was never obtained is not released.
TLevelHold::TLevelHold(const TGenericPyramid& pyramid, std::uint32_t level, bool dirty)
    : pyramid_(const_cast<TGenericPyramid*>(&pyramid)), level_(level), dirty_(dirty) {
    // Holding is bookkeeping of the storage; a read-only hold changes
    // nothing a caller sees.
    if (pyramid_->HoldLevel(level) == 0) throw TMemoryException();
}

TLevelHold::~TLevelHold() {
    pyramid_->ReleaseLevel(level_, dirty_);
}

// An empty image becomes a 1 x 1 base level, since each side is raised to at least 1. Level 0 is
// filled from the image, then every further level is reduced from the one before it.
TGaussianPyramid::TGaussianPyramid(const TPixels& image)
    : TGenericPyramid(std::uint32_t(std::max(image.GetWidth(), 1)),
                      std::uint32_t(std::max(image.GetHeight(), 1)), kGaussianBytes) {
    RequireLevels(*this);
    {
        // The inner scope ends this hold and the image lock before the reductions take holds of
        // their own.
        const TLevelHold hold(*this, 0, true);
        std::uint8_t* out = Bytes(0);
        const sLevel size = LevelOf(*this, 0);
        const TPixelsLock lock(&image, true);
        const std::uint32_t* words = lock.Words();
        for (int i = 0; i < size.width * size.height; ++i) {
            // For an empty image the sizes differ from the base level, so the pixel is set to 0,
            // meaning no coverage, and words is not read.
            const std::uint32_t w = words != nullptr && image.GetWidth() == size.width &&
                                            image.GetHeight() == size.height
                                        ? words[i]
                                        : 0u;
            out[4 * i + 0] = std::uint8_t(w >> 24);
            out[4 * i + 1] = std::uint8_t(w >> 16);
            out[4 * i + 2] = std::uint8_t(w >> 8);
            out[4 * i + 3] = std::uint8_t(w);
        }
    }
    // The order matters: level n must be finished before it serves as the source of level n + 1.
    // Only the coarser level is released as modified.
    for (std::uint32_t n = 0; n + 1 < GetLevelCount(); ++n) {
        const TLevelHold fine(*this, n, false);
        const TLevelHold coarse(*this, n + 1, true);
        Reduce(Bytes(n), LevelOf(*this, n), Bytes(n + 1), LevelOf(*this, n + 1));
    }
}

std::unique_ptr<TPixels> TGaussianPyramid::GetLevelPixels(int level) const {
    const sLevel size = LevelOf(*this, level);
    auto image = std::make_unique<TPixels>(size.width, size.height);
    // The image was just made with the level's own size, so the size check in CopyLevelTo lets it
    // through.
    CopyLevelTo(level, image.get());
    return image;
}

void TGaussianPyramid::CopyLevelTo(int level, TPixels* image) const {
    const sLevel size = LevelOf(*this, level);
    if (image == nullptr || image->GetWidth() != size.width ||
        image->GetHeight() != size.height)
        return;
    const TLevelHold hold(*this, level, false);
    const std::uint8_t* in = Bytes(level);
    const TPixelsLock lock(image, false);
    std::uint32_t* out = lock.Words();
    if (out == nullptr) return;
    for (int i = 0; i < size.width * size.height; ++i) {
        const std::uint8_t* p = in + 4 * i;
        out[i] = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
                 std::uint32_t(p[2]) << 8 | p[3];
    }
}

void TGaussianPyramid::ExpandLevel(TPixels* image, int level) const {
    if (level <= 0) {
        CopyLevelTo(0, image);
        return;
    }
    const sLevel base = LevelOf(*this, 0);
    if (image == nullptr || image->GetWidth() != base.width ||
        image->GetHeight() != base.height || level >= int(GetLevelCount()))
        return;
    // Expand the colours one level at a time through scratch levels.
    sLevel size = LevelOf(*this, level);
    // The expansion works on scratch copies, so the pyramid's levels stay as they are. Each round
    // replaces the scratch level by one of the next finer size.
    std::vector<std::uint8_t> current(std::size_t(size.width) * size.height * 4);
    {
        const TLevelHold hold(*this, level, false);
        std::memcpy(current.data(), Bytes(level), current.size());
    }
    // The loop below writes only bytes 1 to 3 and leaves byte 0 at zero, so the starting level is
    // kept to supply the alpha.
    const std::vector<std::uint8_t> top = current;
    const sLevel topSize = size;
    for (int n = level - 1; n >= 0; --n) {
        const sLevel finer = LevelOf(*this, n);
        std::vector<std::uint8_t> next(std::size_t(finer.width) * finer.height * 4);
        for (int y = 0; y < finer.height; ++y) {
            for (int x = 0; x < finer.width; ++x) {
                int c[3];
                ExpandAt(current.data(), size, x, y, c);
                std::uint8_t* q = next.data() + (std::size_t(y) * finer.width + x) * 4;
                q[1] = Clamp255(c[0]);
                q[2] = Clamp255(c[1]);
                q[3] = Clamp255(c[2]);
            }
        }
        // ExpandAt needs the pixels and the size of the same level, so both move on together.
        current.swap(next);
        size = finer;
    }
    const TPixelsLock lock(image, false);
    std::uint32_t* out = lock.Words();
    if (out == nullptr) return;
    for (int y = 0; y < base.height; ++y) {
        for (int x = 0; x < base.width; ++x) {
            const std::uint8_t* p =
                current.data() + (std::size_t(y) * base.width + x) * 4;
            // Alpha is not interpolated: each pixel takes that of the starting-level pixel
            // covering its block. For level 2, x = 7 gives column 1; with a starting level 2 wide,
            // x = 9 would give 2 and is held at 1.
            const int tx = std::min(x >> level, topSize.width - 1);
            const int ty = std::min(y >> level, topSize.height - 1);
            const std::uint8_t alpha = top[(std::size_t(ty) * topSize.width + tx) * 4];
            out[std::size_t(y) * base.width + x] = std::uint32_t(alpha) << 24 |
                                                   std::uint32_t(p[1]) << 16 |
                                                   std::uint32_t(p[2]) << 8 | p[3];
        }
    }
}

void TGaussianPyramid::PropagateDown(TLaplacianPyramid& laplacian) {
    if (GetLevelCount() < 2) return;
    // Runs from the second coarsest level to the finest, because each level is rebuilt from the
    // already rebuilt level n + 1. The level's former colours are overwritten, while its alpha
    // bytes are kept.
    for (int n = int(GetLevelCount()) - 2; n >= 0; --n) {
        const TLevelHold coarse(*this, n + 1, false);
        const TLevelHold fine(*this, n, true);
        const TLevelHold diff(laplacian, n, false);
        const sLevel coarseSize = LevelOf(*this, n + 1);
        const sLevel size = LevelOf(*this, n);
        std::uint8_t* g = Bytes(n);
        const std::int16_t* l = laplacian.Differences(n);
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const std::size_t i = std::size_t(y) * size.width + x;
                int c[3];
                // This is the same expansion that produced the differences, so its truncations
                // cancel. With an unmasked Laplacian and an unchanged coarsest level, the original
                // colours come back exactly.
                ExpandAt(Bytes(n + 1), coarseSize, x, y, c);
                // A changed difference can push the sum out of range: 250 + 20 is stored as 255.
                // The laplacian must have the same level sizes, since one index serves both.
                for (int k = 0; k < 3; ++k)
                    g[4 * i + 1 + k] = Clamp255(c[k] + l[3 * i + k]);
            }
        }
    }
}

TLaplacianPyramid::TLaplacianPyramid(const TGaussianPyramid& g, bool masked)
    : TGenericPyramid(g.GetLevelWidth(0), g.GetLevelHeight(0), kLaplacianBytes) {
    RequireLevels(*this);
    // The coarsest level has nothing below it to expand from, so it receives no differences;
    // PropagateDown does not read it either.
    for (std::uint32_t n = 0; n + 1 < GetLevelCount(); ++n) {
        const TLevelHold fine(g, n, false);
        const TLevelHold coarse(g, n + 1, false);
        const TLevelHold out(*this, n, true);
        const sLevel size = LevelOf(g, n);
        const sLevel coarseSize = LevelOf(g, n + 1);
        const std::uint8_t* in = g.Bytes(n);
        std::int16_t* d = Differences(n);
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const std::size_t i = std::size_t(y) * size.width + x;
                // An uncovered pixel has no meaningful colour. Black beside an expansion of 200
                // would otherwise record a difference of -200, a false edge along the border of
                // the coverage.
                if (masked && in[4 * i] == 0) {
                    d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = 0;
                    continue;
                }
                int c[3];
                ExpandAt(g.Bytes(n + 1), coarseSize, x, y, c);
                // Differences range from -255 to 255, which is why they are stored as signed
                // 16-bit values.
                for (int k = 0; k < 3; ++k)
                    d[3 * i + k] = std::int16_t(in[4 * i + 1 + k] - c[k]);
            }
        }
    }
}

void TLaplacianPyramid::Blend(const TGaussianPyramid& piece,
                              const TGaussianPyramid& accumulated) {
    // Pyramids of different depth are blended only over the levels they share, and the last shared
    // level is used for expansion alone.
    const std::uint32_t count =
        std::min({GetLevelCount(), piece.GetLevelCount(), accumulated.GetLevelCount()});
    for (std::uint32_t n = 0; n + 1 < count; ++n) {
        const TLevelHold out(*this, n, true);
        const TLevelHold p(piece, n, false);
        const TLevelHold pc(piece, n + 1, false);
        const TLevelHold a(accumulated, n, false);
        const sLevel size = LevelOf(*this, n);
        const sLevel coarseSize = LevelOf(piece, n + 1);
        std::int16_t* l = Differences(n);
        const std::uint8_t* pb = piece.Bytes(n);
        const std::uint8_t* ab = accumulated.Bytes(n);
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const std::size_t i = std::size_t(y) * size.width + x;
                const int aa = ab[4 * i];
                const int pa = pb[4 * i];
                // Where the accumulated coverage is full the existing difference stays, and where
                // the piece has no coverage there is nothing to add. The accumulated alphas must
                // describe the state before this piece was added, as they decide how much of the
                // old difference survives.
                if (aa > 254 || pa == 0) continue;
                int c[3];
                ExpandAt(piece.Bytes(n + 1), coarseSize, x, y, c);
                for (int k = 0; k < 3; ++k) {
                    // The piece's difference is computed on the spot from its Gaussian levels, so
                    // no Laplacian pyramid of the piece is needed.
                    const int d = pb[4 * i + 1 + k] - c[k];
                    // With no accumulated coverage the piece's difference replaces whatever is
                    // stored. Otherwise the two are weighted by alpha: d = 40 with pa = 255
                    // against -20 with aa = 85 gives (10200 - 1700) / 340 = 25.
                    l[3 * i + k] =
                        aa == 0 ? std::int16_t(d)
                                : std::int16_t((d * pa + l[3 * i + k] * aa) / (aa + pa));
                }
            }
        }
    }
}

std::unique_ptr<TPixels> TLaplacianPyramid::GetLevelPixels(int level) const {
    const sLevel size = LevelOf(*this, level);
    auto image = std::make_unique<TPixels>(size.width, size.height);
    const TLevelHold hold(*this, level, false);
    const std::int16_t* d = Differences(level);
    // The lock is declared after the image and holds a plain pointer to it, so it is released
    // while the pixels still exist.
    const TPixelsLock lock(image.get(), false);
    std::uint32_t* out = lock.Words();
    if (out == nullptr) return image;
    for (int i = 0; i < size.width * size.height; ++i) {
        // A difference of 0 is shown as 127, a middle grey. Values from -127 to 128 are shown
        // exactly and larger ones are clamped, so -200 appears as 0.
        out[i] = 0xFF000000u | std::uint32_t(Clamp255(d[3 * i] + 127)) << 16 |
                 std::uint32_t(Clamp255(d[3 * i + 1] + 127)) << 8 |
                 Clamp255(d[3 * i + 2] + 127);
    }
    return image;
}
