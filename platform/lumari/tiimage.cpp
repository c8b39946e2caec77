// Tiled and multi-resolution images over framework images.
#include "platform/lumari/tiimage.h"

#include <algorithm>
#include <cstring>

#include "platform/talmo/talmoerror.h"

// Cuts an image into square tiles, smaller at the right and bottom edges, and builds a chain of
// coarser levels over it. Pixels pass between tiles and a flat image through CopyRows, which
// serves both directions and reports writes through Changed. CMrImage answers such a report by
// lowering freshUpTo_; Level later rebuilds the stale levels in order, each from the next finer
// one. ResampleIVsTo picks a level that still covers the target and resamples from there. Active
// areas steer the copies, so a method that borrows one puts it back.
CTiImage::CTiImage(const CImCreation& creation, long tileSide)
    : width_(creation.width < 0 ? 0 : creation.width),
      height_(creation.height < 0 ? 0 : creation.height),
      side_(tileSide == 0 ? 128 : tileSide) {
    if (creation.spoolSys == nullptr || creation.width < 0 || creation.height < 0 ||
        side_ < 1 || side_ > 4096) {
        SetStatus(kTalmoBadParameter);
        return;
    }
    // Rounds up so that a partial tile counts: 300 pixels with side 128 give (300 + 127) / 128 = 3
    // tiles.
    across_ = (width_ + side_ - 1) / side_;
    down_ = (height_ + side_ - 1) / side_;
    active_ = TotalArea();
    tiles_.reserve(std::size_t(across_) * std::size_t(down_));
    for (long ty = 0; ty < down_; ++ty) {
        for (long tx = 0; tx < across_; ++tx) {
            // The last tile takes what is left, here 300 - 2 * 128 = 44 pixels.
            const long w = std::min(side_, width_ - tx * side_);
            const long h = std::min(side_, height_ - ty * side_);
            auto* tile = new CImage(CImCreation(creation.spoolSys, w, h), CImParms());
            if (tile == nullptr || !tile->IsValid()) {
                delete tile;
                SetStatus(kTalmoMemory);
                return;
            }
            tiles_.emplace_back(tile);
        }
    }
}

CTiImage::~CTiImage() = default;

void CTiImage::SetActiveArea(const CiRect& area) {
    // Clipping to the image keeps the tile indices that CopyRows derives from this area within
    // tiles_.
    const CiRect a = area.Intersect(TotalArea());
    active_ = a.NotEmpty() ? a : CiRect();
}

// Lines up the top left corners of both active areas and copies the smaller width and height;
// having nothing to copy counts as success. The callback gets the tile row first and the flat row
// second in either direction, so it alone decides which way the pixels go.
template <class CopyFn>
long CTiImage::CopyRows(CImage& flat, bool intoFlat, CopyFn&& copy) {
    if (!IsValid() || !flat.IsValid()) {
        return SetErr_(kTalmoBadParameter);
    }
    const long w = std::min(active_.Width(), flat.ActiveArea().Width());
    const long h = std::min(active_.Height(), flat.ActiveArea().Height());
    if (w <= 0 || h <= 0) {
        return kTalmoNoErr;
    }
    const CiRect region = CiRect::FromOrigin(active_.TopLeft(), C2iVector(w, h));
    // The flag is 1 when the flat image is the side written to; the tile's Release below gets the
    // opposite value.
    CImNavigator nav(flat, intoFlat ? 1 : 0);
    if (!nav.IsHeld()) {
        return SetErr_(kTalmoMemory);
    }
    // Visits only tiles that meet the region: with side 128, rows 100 to 300 touch the tiles
    // starting at 0, 128 and 256.
    for (long ty = region.top / side_; ty * side_ < region.bottom; ++ty) {
        for (long tx = region.left / side_; tx * side_ < region.right; ++tx) {
            CImage& tile = *tiles_[std::size_t(ty * across_ + tx)];
            const CiRect t = CiRect::FromOrigin(C2iVector(tx * side_, ty * side_),
                                                C2iVector(tile.Width(), tile.Height()));
            const CiRect part = region.Intersect(t);
            if (tile.Hold() == 0) {
                return SetErr_(kTalmoMemory);
            }
            for (long y = part.top; y < part.bottom; ++y) {
                // Tile rows lie Width() pixels apart, and an edge tile is narrower, so the step is
                // the tile's own width and not side_.
                std::uint32_t* inTile =
                    tile.Pixels() + (y - t.top) * tile.Width() + (part.left - t.left);
                std::uint32_t* inFlat =
                    nav.Row(y - region.top) + (part.left - region.left);
                copy(inTile, inFlat, part.Width());
            }
            tile.Release(intoFlat ? 0 : 1, 0);
        }
    }
    // Reading leaves the tiles as they were, so only a copy into them is reported.
    if (!intoFlat) {
        Changed(region);
    }
    return kTalmoNoErr;
}

long CTiImage::CopyIVsTo(CImage& destination) {
    return CopyRows(destination, true,
                    [](std::uint32_t* tile, std::uint32_t* flat, long n) {
                        std::memcpy(flat, tile, std::size_t(n) * 4);
                    });
}

long CTiImage::CopyIVsFrom(CImage& source) {
    return CopyRows(source, false, [](std::uint32_t* tile, std::uint32_t* flat, long n) {
        std::memcpy(tile, flat, std::size_t(n) * 4);
    });
}

// Reports a change without copying pixels; an area outside the image reports nothing and still
// succeeds.
long CTiImage::Touch(const CiRect& area) {
    const CiRect a = area.Intersect(TotalArea());
    if (a.NotEmpty()) {
        Changed(a);
    }
    return kTalmoNoErr;
}

// A plain tiled image derives nothing from its pixels, so there is nothing to mark stale.
void CTiImage::Changed(const CiRect& /*area*/) {}

CMrImage::CMrImage(const CImCreation& creation, long tileSide)
    : CTiImage(creation, tileSide), spoolSys_(creation.spoolSys) {
    if (!IsValid()) {
        return;
    }
    long w = Width();
    long h = Height();
    // Halving rounds up, so a side never drops from 1 to 0: 5 x 3 gives 3 x 2, 2 x 1 and 1 x 1.
    while (w > 1 || h > 1) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        auto* level = new CTiImage(CImCreation(spoolSys_, w, h), TileSide());
        if (level == nullptr || !level->IsValid()) {
            delete level;
            SetStatus(kTalmoMemory);
            return;
        }
        levels_.emplace_back(level);
    }
    freshUpTo_ = Levels() - 1;  // all zero: consistent
}

CMrImage::~CMrImage() = default;

// The area is ignored: any change makes all the coarser levels stale, while level 0, the image
// itself, stays current.
void CMrImage::Changed(const CiRect& /*area*/) {
    freshUpTo_ = 0;
}

CTiImage* CMrImage::Level(long k) {
    if (k < 0 || k >= Levels()) {
        return nullptr;
    }
    // The mark moves only after a successful rebuild, so a failure keeps the finished levels and
    // the next call resumes there. Rebuilding does not reset the mark, because the coarser levels
    // are plain CTiImage objects with an empty Changed.
    while (freshUpTo_ < k) {
        if (Rebuild(freshUpTo_ + 1) != kTalmoNoErr) {
            return nullptr;
        }
        ++freshUpTo_;
    }
    return k == 0 ? this : levels_[std::size_t(k - 1)].get();
}

// Needs level k - 1 to be current and k to be at least 1. Level k is stored at levels_[k - 1], and
// level 0 is this image, hence the special case for the finer one.
long CMrImage::Rebuild(long k) {
    CTiImage& finer = k == 1 ? *this : *levels_[std::size_t(k - 2)];
    CTiImage& coarser = *levels_[std::size_t(k - 1)];
    // Through two flat bands: 2 x side finer rows make side coarser rows.
    const long bandRows = coarser.TileSide();
    CImage in(CImCreation(spoolSys_, finer.Width(), 2 * bandRows), CImParms());
    CImage out(CImCreation(spoolSys_, coarser.Width(), bandRows), CImParms());
    if (!in.IsValid() || !out.IsValid()) {
        return SetErr_(kTalmoMemory);
    }
    const CiRect keepFiner = finer.ActiveArea();
    const CiRect keepCoarser = coarser.ActiveArea();
    long status = kTalmoNoErr;
    for (long top = 0; top < coarser.Height() && status == kTalmoNoErr; top += bandRows) {
        const long rows = std::min(bandRows, coarser.Height() - top);
        // An odd height leaves the last coarser row a single finer row: for 5 rows made into 3,
        // the row at top = 2 gets 5 - 4 = 1.
        const long finerRows = std::min(2 * rows, finer.Height() - 2 * top);
        finer.SetActiveArea(CiRect(2 * top, 0, 2 * top + finerRows, finer.Width()));
        in.SetActiveArea(CiRect(0, 0, finerRows, finer.Width()));
        status = finer.CopyIVsTo(in);
        if (status != kTalmoNoErr || in.Hold() == 0 || out.Hold() == 0) {
            status = status != kTalmoNoErr ? status : kTalmoMemory;
            break;
        }
        for (long y = 0; y < rows; ++y) {
            const long y0 = 2 * y;
            // At an odd edge the second row falls back onto the first; y1 == y0 then tells the
            // averaging below to leave it out.
            const long y1 = std::min(y0 + 1, finerRows - 1);
            for (long x = 0; x < coarser.Width(); ++x) {
                const long x0 = 2 * x;
                const long x1 = std::min(x0 + 1, finer.Width() - 1);
                const std::uint32_t p[4] = {
                    in.Pixels()[y0 * in.Width() + x0], in.Pixels()[y0 * in.Width() + x1],
                    in.Pixels()[y1 * in.Width() + x0], in.Pixels()[y1 * in.Width() + x1]};
                const std::uint32_t n = 1 + (x1 != x0 ? 1 : 0);
                // One, two or four distinct pixels make up the average.
                const std::uint32_t count = n * (y1 != y0 ? 2 : 1);
                std::uint32_t result = 0;
                // Averages each byte separately so that no sum carries into its neighbour. Adding
                // count / 2 rounds to nearest: 1, 2, 2 and 2 give (7 + 2) / 4 = 2.
                for (int shift = 0; shift < 32; shift += 8) {
                    std::uint32_t sum = 0;
                    for (int i = 0; i < 4; ++i) {
                        // i % 2 picks the column and i / 2 the row, matching the order of p; a
                        // repeated edge pixel is not counted twice.
                        const bool used =
                            (i % 2 == 0 || x1 != x0) && (i / 2 == 0 || y1 != y0);
                        sum += used ? (p[i] >> shift) & 0xFF : 0;
                    }
                    result |= ((sum + count / 2) / count) << shift;
                }
                out.Pixels()[y * out.Width() + x] = result;
            }
        }
        in.Release(0, 0);
        out.Release(1, 0);
        coarser.SetActiveArea(CiRect(top, 0, top + rows, coarser.Width()));
        // The last band may have fewer rows, so the areas on both sides are limited to those just
        // computed.
        out.SetActiveArea(CiRect(0, 0, rows, coarser.Width()));
        status = coarser.CopyIVsFrom(out);
    }
    // A break out of the loop arrives here too, so both areas are restored after a failure as
    // well.
    finer.SetActiveArea(keepFiner);
    coarser.SetActiveArea(keepCoarser);
    return status;
}

long CMrImage::ResampleIVsTo(CImage& destination, long filter) {
    if (!IsValid() || !destination.IsValid()) {
        return SetErr_(kTalmoBadParameter);
    }
    const CiRect area = ActiveArea();
    const CiRect target = destination.ActiveArea();
    if (area.IsEmpty() || target.IsEmpty()) {
        return kTalmoNoErr;
    }
    // The coarsest level at which the area still covers the target.
    long k = 0;
    // Both sides must still cover the target. For an area 1000 wide and a target of 200, 1000 >> 2
    // = 250 is enough but 1000 >> 3 = 125 is not, so width allows k = 2 at most.
    while (k + 1 < Levels() && (area.Width() >> (k + 1)) >= target.Width() &&
           (area.Height() >> (k + 1)) >= target.Height()) {
        ++k;
    }
    CTiImage* level = Level(k);
    if (level == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    // Carries the area over to level k: at k = 2, columns 100 to 1100 become 25 to 275.
    const CiRect scaled(area.top >> k, area.left >> k,
                        std::max((area.bottom >> k), (area.top >> k) + 1),
                        std::max((area.right >> k), (area.left >> k) + 1));
    CImage band(CImCreation(spoolSys_, scaled.Width(), scaled.Height()), CImParms());
    // At k = 0 the level is this image itself, so its own active area has to be saved and put back
    // before the status is looked at.
    const CiRect keep = level->ActiveArea();
    level->SetActiveArea(scaled);
    long status = level->CopyIVsTo(band);
    level->SetActiveArea(keep);
    if (status == kTalmoNoErr) {
        status = destination.Resample(band, filter);
    }
    return status;
}
