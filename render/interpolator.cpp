// Edge table, gradients and the edge walk of the polygon interpolators. The
// fills they hand rows to live in spanfills.cpp and texturefills.cpp.
#include "render/interpolator.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "render/fixedpoint.h"
#include "render/spanfills_internal.h"

using drask::To11_21;
using drask::To16_16;
using drask::To20_12;
using drask::To5_27;
using drask::ToInt;

// Turns screen-space polygons into row ranges for the fill routines. A draw call computes how
// depth, and for shaded polygons the attributes, change per pixel, then the kept edges are walked
// in pairs, each pair going with its rows to a fill. Gradients, reference pixel and colour travel
// in the object's fields, because a fill receives just the interpolator, two edges and a row
// range. The order therefore matters: gradients come before a BuildEdgeTable call that sets the
// reference, and WalkThroughRoutine draws nothing until a routine is selected.
TDraskFlatInterpolator::TDraskFlatInterpolator() {
    output.Setup(nullptr, 0, 0, 0, 0, 0, 0, 0, 0);
}

void TDraskFlatInterpolator::SelectSpanRoutine() {
    fillRoutine = DraskChooseFlatFill(*this);
}

// The base class fills nothing and returns endRow, the same answer the ramp and tint versions give
// when they find no routine.
std::int32_t TDraskFlatInterpolator::FillEdgePair(std::uint32_t, std::uint32_t,
                                                  std::int32_t, std::int32_t endRow) {
    return endRow;
}

TDraskFlatInterpolator::Vertex TDraskFlatInterpolator::VertexAt(const float* positions,
                                                                std::uint32_t index) {
    // An index counts corners, not floats: index 5 reads floats 15, 16 and 17.
    const float* p = positions + static_cast<std::size_t>(index) * 3;
    return {p[0], p[1], p[2]};
}

TDraskFlatInterpolator::Triangle TDraskFlatInterpolator::SetUpTriangle(
    const float* positions, const std::uint32_t* indices) {
    const Triangle t{{VertexAt(positions, indices[0]), VertexAt(positions, indices[1]),
                      VertexAt(positions, indices[2])}};
    // The reference pixel must be set before SetDepthGradients, which computes the starting depth
    // at its centre. A corner at x = 10.6 gives column 11, so the depth is moved by 11.5 - 10.6 =
    // 0.9 columns.
    referenceX = ToInt(t.p[0].x);
    referenceY = ToInt(t.p[0].y);
    SetDepthGradients(t.p[0], t.p[1], t.p[2], true);
    return t;
}

void TDraskFlatInterpolator::SetDepthGradients(const Vertex& p0, const Vertex& p1,
                                               const Vertex& p2, bool setStart) {
    // Twice the triangle's signed area; its sign cancels in the gradients, so either winding
    // works. For (0,0), (4,0), (0,4) with depths 1, 3, 1, d is -16 and dzdx is -8 / -16 = 0.5 per
    // column, with dzdy 0.
    const double d = (p1.x - p2.x) * (p0.y - p2.y) - (p1.y - p2.y) * (p0.x - p2.x);
    // Corners on one line give d = 0; the zero inverse then makes both gradients 0, so depth stays
    // constant instead of becoming infinite.
    gradientInverse_ = d != 0.0 ? 1.0 / d : 0.0;
    const double dzdx = ((p1.z - p2.z) * (p0.y - p2.y) - (p1.y - p2.y) * (p0.z - p2.z)) *
                        gradientInverse_;
    const double dzdy = -((p1.z - p2.z) * (p0.x - p2.x) - (p1.x - p2.x) * (p0.z - p2.z)) *
                        gradientInverse_;
    depthGradientFloat[0] = static_cast<float>(dzdx);
    depthGradientFloat[1] = static_cast<float>(dzdy);
    // 5.27 fixed point holds -16 up to just under 16; a steeper gradient wraps, while the float
    // copy above keeps its value.
    depthGradient[0] = To5_27(dzdx);
    depthGradient[1] = To5_27(dzdy);
    if (setStart) {
        const double z =
            p0.z + (referenceX + 0.5 - p0.x) * dzdx + (referenceY + 0.5 - p0.y) * dzdy;
        depthAtReferenceFloat = static_cast<float>(z);
        depthAtReference = To5_27(z);
    }
}

std::uint32_t TDraskFlatInterpolator::BuildEdgeTable(const float* positions,
                                                     const std::uint32_t* indices,
                                                     std::uint32_t count,
                                                     bool flatReference) {
    // The upper limit protects the fixed-size corner and slope arrays below.
    if (count < 2 || count > kDraskMaxEdges) return 0;

    // Polygons wholly left or wholly right of the clip columns are skipped
    // before any edge is made.
    bool allLeft = true, allRight = true;
    for (std::uint32_t k = 0; k < count; ++k) {
        const float x = positions[static_cast<std::size_t>(indices[k]) * 3];
        // The comparisons are strict, so a corner exactly on a clip column keeps the polygon.
        allLeft = allLeft && x < static_cast<float>(clipLeft);
        allRight = allRight && x > static_cast<float>(clipRight);
    }
    if (allLeft || allRight) return 0;

    // The corners and every edge's slope first, so that the divisions run
    // side by side instead of each waiting for the edge before. A level
    // edge, whose slope would divide by zero, is never kept.
    Vertex corner[kDraskMaxEdges];
    double slopes[kDraskMaxEdges];
    for (std::uint32_t k = 0; k < count; ++k) corner[k] = VertexAt(positions, indices[k]);
    for (std::uint32_t k = 0; k < count; ++k) {
        const Vertex& p = corner[k];
        // The last corner joins back to the first, which closes the polygon.
        const Vertex& q = corner[k + 1 == count ? 0 : k + 1];
        const double rise = q.y - p.y;
        slopes[k] = (q.x - p.x) / (rise != 0.0 ? rise : 1.0);
    }
    std::uint32_t kept = 0;
    for (std::uint32_t k = 1; k <= count; ++k) {
        const Vertex& p = corner[k - 1];
        const Vertex& q = corner[k == count ? 0 : k];
        // Rounding picks the rows whose centres the edge crosses: from y = 2.3 to 5.7 gives 2 and
        // 6, so rows 2 to 5. Edges that meet at a corner round it alike, leaving no gap or overlap
        // between their rows.
        const std::int32_t py = ToInt(p.y), qy = ToInt(q.y);
        const bool pTop = p.y - q.y < 0;
        const Vertex& top = pTop ? p : q;
        const std::int32_t first = std::max(pTop ? py : qy, clipTop);
        const std::int32_t end = std::min(pTop ? qy : py, clipBottom);
        // Drops edges with no row left: level ones, those outside the clip rows, and short ones
        // such as 2.6 to 3.4, where both ends round to 3.
        if (first >= end) continue;

        const double slope = slopes[k - 1];
        // The column is taken at the centre of the first row kept, so clipping the top moves the
        // start along the edge. From (10, 2.3) with slope 2 and clipTop 4, it is 10 + 2 * (4.5 -
        // 2.3) = 14.4.
        KeepEdge(kept, To20_12(top.x + slope * (first + 0.5 - top.y)), To20_12(slope),
                 first, end);
        // The first kept edge supplies the reference pixel. This reads the depth gradients, so
        // SetDepthGradients must already have run for this polygon.
        if (flatReference && kept == 0) {
            referenceY = first;
            // The shift rounds down, unlike ToInt: 10.6 gives column 10 here, not 11.
            referenceX = To16_16(top.x) >> 16;
            const double z = top.z + (referenceX + 0.5 - top.x) * depthGradientFloat[0] +
                             (first + 0.5 - top.y) * depthGradientFloat[1];
            depthAtReferenceFloat = static_cast<float>(z);
            depthAtReference = To5_27(z);
        }
        ++kept;
    }
    // One edge alone cannot bound a row, so it counts as nothing to draw.
    return kept >= 2 ? kept : 0;
}

void TDraskFlatInterpolator::WalkThroughRoutine(std::uint32_t edgeCount) {
    if (!fillRoutine) return;
    // The rows and the first edge come from fields here, whereas WalkEdges takes them from its
    // caller.
    Walk(topRow, bottomRow, topEdge, edgeCount,
         [this](std::uint32_t a, std::uint32_t b, std::int32_t y0, std::int32_t y1) {
             return fillRoutine(*this, a, b, y0, y1);
         });
}

void TDraskFlatInterpolator::WalkEdges(std::int32_t top, std::int32_t bottom,
                                       std::uint32_t first, std::uint32_t,
                                       std::uint32_t edgeCount) {
    if (edgeCount < 2 || first >= edgeCount) return;
    Walk(top, bottom, first, edgeCount,
         [this](std::uint32_t a, std::uint32_t b, std::int32_t y0, std::int32_t y1) {
             // A virtual call, so a derived class supplies the fill without fillRoutine being set.
             return FillEdgePair(a, b, y0, y1);
         });
}

void TDraskFlatInterpolator::DrawFlatPolygon(const float* positions,
                                             const std::uint32_t* indices,
                                             std::uint32_t count,
                                             std::uint32_t colourWord) {
    // Stored before any piece is drawn, since the fills can reach the colour only through this
    // object.
    colour = colourWord;
    ForEachPiece(indices, nullptr, count,
                 [&](const std::uint32_t* idx, const std::uint32_t*, std::uint32_t n) {
                     DrawFlatPiece(positions, idx, n);
                 });
}

void TDraskFlatInterpolator::DrawFlatPiece(const float* positions,
                                           const std::uint32_t* indices,
                                           std::uint32_t count) {
    // The depth plane needs three corners; BuildEdgeTable alone would accept two.
    if (count < 3) return;
    // Passes false because the reference pixel is not known yet; BuildEdgeTable sets it, with the
    // depth there, from these gradients.
    SetDepthGradients(VertexAt(positions, indices[0]), VertexAt(positions, indices[1]),
                      VertexAt(positions, indices[2]), false);
    const std::uint32_t edges = BuildEdgeTable(positions, indices, count, true);
    if (edges) WalkThroughRoutine(edges);
}

// --- hit recorder ---

TDraskHitInterpolator::TDraskHitInterpolator() {
    hits.Init(0, 0, 32, true);
}

TDraskHitInterpolator::~TDraskHitInterpolator() {
    hits.Free();
}

void TDraskHitInterpolator::SelectSpanRoutine() {
    fillRoutine = DraskChooseHitFill(*this);
}

void TDraskHitInterpolator::AppendHit(const TDraskHitRecord& record) {
    // A record the array cannot take is dropped: a missed hit only loses one
    // pick candidate.
    const std::uint32_t n = hits.count;
    // The old count is the new record's index, so it is read before SetCount changes it.
    if (hits.SetCount(n + 1)) hits[n] = record;
}

// --- Gouraud ---

void TDraskGouraudInterpolator::SelectSpanRoutine() {
    // Without a matching fill the earlier routine stays, unlike the flat, hit and ramp versions,
    // which store a null choice.
    if (TDraskFillRoutine r = DraskChooseGouraudFill(*this)) fillRoutine = r;
}

void TDraskGouraudInterpolator::DrawShadedPolygon(const float* positions,
                                                  const float* attributes,
                                                  const std::uint32_t* indices,
                                                  std::uint32_t count) {
    DrawShadedPieces(
        positions, indices, count, false,
        [&](const Triangle& t, const std::uint32_t* idx) {
            // Attributes share the positions' indices and hold three floats per corner; each float
            // gets its own gradient below.
            const float* a0 = attributes + static_cast<std::size_t>(idx[0]) * 3;
            const float* a1 = attributes + static_cast<std::size_t>(idx[1]) * 3;
            const float* a2 = attributes + static_cast<std::size_t>(idx[2]) * 3;
            for (int c = 0; c < 3; ++c) {
                SetAttribute(c, t.p[0], t.p[1], t.p[2], a0[c], a1[c], a2[c]);
            }
        });
}

void TDraskGouraudInterpolator::DrawShadedFan(const float* positions,
                                              const float* attributes,
                                              const std::uint32_t* indices,
                                              std::uint32_t count) {
    // Each triangle of the fan is drawn as a polygon of its own, so its attribute gradients come
    // from its own three corners.
    ForEachFanTriangle(indices, count, [&](const std::uint32_t* tri) {
        DrawShadedPolygon(positions, attributes, tri, 3);
    });
}

// --- ramp and tint ---

void TDraskRampInterpolator::SelectSpanRoutine() {
    fillRoutine = DraskChooseRampFill(*this);
}

std::int32_t TDraskRampInterpolator::FillEdgePair(std::uint32_t a, std::uint32_t b,
                                                  std::int32_t firstRow,
                                                  std::int32_t endRow) {
    // Chosen again for each edge pair and not read from fillRoutine, so WalkEdges works without an
    // earlier SelectSpanRoutine.
    const TDraskFillRoutine r = DraskChooseRampFill(*this);
    return r ? r(*this, a, b, firstRow, endRow) : endRow;
}

std::int32_t TDraskTintInterpolator::FillEdgePair(std::uint32_t a, std::uint32_t b,
                                                  std::int32_t firstRow,
                                                  std::int32_t endRow) {
    const TDraskFillRoutine r = DraskChooseTintFill(*this);
    return r ? r(*this, a, b, firstRow, endRow) : endRow;
}

void TDraskRampInterpolator::DrawShadedPolygon(const float* positions,
                                               const float* intensities,
                                               const std::uint32_t* indices,
                                               std::uint32_t count) {
    DrawShadedPieces(positions, indices, count, true,
                     [&](const Triangle& t, const std::uint32_t* idx) {
                         // One intensity per corner, so the index is used without the factor of 3,
                         // and a single attribute is set.
                         SetAttribute(kDraskAttrC0, t.p[0], t.p[1], t.p[2],
                                      intensities[idx[0]], intensities[idx[1]],
                                      intensities[idx[2]]);
                     });
}

void TDraskRampInterpolator::DrawShadedFan(const float* positions,
                                           const float* intensities,
                                           const std::uint32_t* indices,
                                           std::uint32_t count) {
    ForEachFanTriangle(indices, count, [&](const std::uint32_t* tri) {
        DrawShadedPolygon(positions, intensities, tri, 3);
    });
}
