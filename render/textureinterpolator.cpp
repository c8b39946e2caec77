// The textured interpolators' set-up: texture binding, the per-polygon
// perspective switch and the texture-coordinate gradients.
#include "render/textureinterpolator.h"

#include <algorithm>

#include "render/shadetables.h"
#include "render/spanfills_internal.h"

namespace {

// log2 of a power of two.
std::uint32_t Log2(std::uint32_t n) {
    // Counts the halvings needed to reach 1, so 128 gives 7; both 0 and 1 give 0.
    std::uint32_t s = 0;
    while (n > 1) {
        n >>= 1;
        ++s;
    }
    return s;
}

// Textures the masks and shifts can address: power-of-two sides up to 2^24.
bool UsableTexture(const TPixelBufferInfo* t) {
    // The null check has to come first because the other tests read through the pointer. Up to the
    // size limit, side - 1 still converts to float without rounding, which the texture scales
    // depend on.
    return t && DraskIsPowerOfTwo(t->width) && DraskIsPowerOfTwo(t->height) &&
           t->width <= (1u << 24) && t->height <= (1u << 24) && t->firstRow;
}

}  // namespace

// Null is a valid argument that unbinds and returns true. A refused texture also unbinds, so the
// previous one never stays in use. Only the pointer is stored, so the caller's descriptor must
// outlive its use here.
bool TDraskFlatInterpolator::BindTexture(const TPixelBufferInfo* t) {
    const bool usable = !t || UsableTexture(t);
    texture = usable ? t : nullptr;
    return usable;
}

bool TDraskGouraudInterpolator::SetGouraudTexture(const TPixelBufferInfo* t) {
    const bool usable = BindTexture(t);
    // Tests the bound texture, not the return value, because null counts as usable but has no
    // sides to read. The old shifts then stay as they were.
    if (texture) {
        textureXShift = Log2(t->width);
        textureYShift = Log2(t->height);
    }
    return usable;
}

// --- textured ---

void TDraskLitTextureInterpolator::SelectSpanRoutine() {
    // The shade tables are shared by all interpolators and depend on the output's channel layout,
    // so selecting for a 5-6-5 output changes the 16-bit tables for everyone until the next
    // selection.
    DraskBuildShadeTables(true, output.channelLayout);
    fillRoutine = FillTexturedEdgePair32;
}

void TDraskTextureInterpolator::SelectSpanRoutine() {
    fillRoutine = FillTexturedEdgePair32;
}

bool TDraskLitTextureInterpolator::SetInterpolatorTexture(const TPixelBufferInfo* t) {
    const bool usable = BindTexture(t);
    if (texture) {
        // Sides are powers of two, so side - 1 works as a wrapping mask. The same value is the
        // scale: with 8 columns, coordinate 1 lands on column 7, and column 8 wraps to 0.
        textureXMask = t->width - 1;
        textureYMask = t->height - 1;
        textureXScale = static_cast<float>(textureXMask);
        textureYScale = static_cast<float>(textureYMask);
    }
    return usable;
}

void TDraskLitTextureInterpolator::DrawTexturedPiece(
    const float* positions, const float* lights, const float* texCoords,
    const std::uint32_t* indices, const std::uint32_t* texIndices, std::uint32_t count) {
    // The lane path takes triangles only; larger pieces, and triangles it cannot handle, go
    // through the plain path.
    if (count == 3 && TriangleLanesUsable()) {
        DrawTriangleLanes(positions, lights, texCoords, indices, texIndices);
        return;
    }
    DrawPlainPiece(positions, lights, texCoords, indices, texIndices, count);
}

void TDraskLitTextureInterpolator::DrawPlainPiece(
    const float* positions, const float* lights, const float* texCoords,
    const std::uint32_t* indices, const std::uint32_t* texIndices, std::uint32_t count) {
    if (count < 3) return;
    // The set-up may clear the switch for a small piece. Restoring it below keeps that decision
    // from reaching the next piece or the caller's setting.
    const std::uint8_t savedPerspective = perspectiveCorrection;
    const std::uint32_t edges =
        SetUpTexturedPiece(positions, lights, texCoords, indices, texIndices, count);
    // FillAffineFace is tried only for affine pieces, and when it returns false the edge walk
    // draws the piece instead. Zero edges means there is nothing to draw.
    if (edges && (perspectiveCorrection || !FillAffineFace(edges)))
        WalkEdges(topRow, bottomRow, topEdge, bottomEdge, edges);
    perspectiveCorrection = savedPerspective;
}

std::uint32_t TDraskLitTextureInterpolator::SetUpTexturedPiece(
    const float* positions, const float* lights, const float* texCoords,
    const std::uint32_t* indices, const std::uint32_t* texIndices, std::uint32_t count) {
    // The first triangle's set-up before the edge table, so that their
    // divisions overlap.
    const Triangle tri = SetUpTriangle(positions, indices);
    const std::uint32_t edges = BuildEdgeTable(positions, indices, count, false);
    if (!edges) return 0;

    // Small polygons are drawn affine: the divisions would cost more than
    // the error they remove.
    float minX = positions[static_cast<std::size_t>(indices[0]) * 3], maxX = minX;
    // Indices are widened before the multiplication so that large ones cannot wrap in 32 bits.
    for (std::uint32_t k = 1; k < count; ++k) {
        const float x = positions[static_cast<std::size_t>(indices[k]) * 3];
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
    }
    // Both extents must be small: a triangle 10 wide and 12 rows high turns affine, while a narrow
    // but tall sliver keeps its perspective.
    if (maxX - minX < kDraskPerspectiveThreshold && bottomRow - topRow < 16) {
        perspectiveCorrection = 0;
    }

    const Vertex &p0 = tri.p[0], &p1 = tri.p[1], &p2 = tri.p[2];
    // Unlit drawing passes null lights and leaves the three light attributes unset.
    if (lights) {
        const float* a0 = lights + static_cast<std::size_t>(indices[0]) * 3;
        const float* a1 = lights + static_cast<std::size_t>(indices[1]) * 3;
        const float* a2 = lights + static_cast<std::size_t>(indices[2]) * 3;
        for (int c = 0; c < 3; ++c) SetAttribute(c, p0, p1, p2, a0[c], a1[c], a2[c]);
    }
    const std::uint32_t* ti = texIndices ? texIndices : indices;
    const float* t0 = texCoords + static_cast<std::size_t>(ti[0]) * 2;
    const float* t1 = texCoords + static_cast<std::size_t>(ti[1]) * 2;
    const float* t2 = texCoords + static_cast<std::size_t>(ti[2]) * 2;
    const bool perspective = perspectiveCorrection != 0;
    // Read after the small-polygon test, so the attributes match the mode the fill will use. With
    // perspective, u * z is what varies linearly on screen: for z from 1 to 0.4 and u from 0 to 1,
    // halfway gives 0.2 / 0.7, about 0.29, not 0.5. Affine pieces use weight 1 and interpolate u
    // itself.
    const double w0 = perspective ? p0.z : 1.0;
    const double w1 = perspective ? p1.z : 1.0;
    const double w2 = perspective ? p2.z : 1.0;
    // The gradients come from the first three vertices alone, so any further vertex of the piece
    // has to lie on the same plane.
    SetAttribute(kDraskAttrU, p0, p1, p2, t0[0] * w0, t1[0] * w1, t2[0] * w2,
                 textureXScale);
    SetAttribute(kDraskAttrV, p0, p1, p2, t0[1] * w0, t1[1] * w1, t2[1] * w2,
                 textureYScale);
    return edges;
}

void TDraskLitTextureInterpolator::DrawLitTexturedPolygon(
    const float* positions, const float* lights, const float* texCoords,
    const std::uint32_t* indices, const std::uint32_t* texIndices, std::uint32_t count) {
    // A triangle is one piece.
    if (count == 3) {
        DrawTexturedPiece(positions, lights, texCoords, indices, texIndices, 3);
        return;
    }
    DrawLitTexturedPieces(positions, lights, texCoords, indices, texIndices, count);
}

void TDraskLitTextureInterpolator::DrawLitTexturedPieces(
    const float* positions, const float* lights, const float* texCoords,
    const std::uint32_t* indices, const std::uint32_t* texIndices, std::uint32_t count) {
    // Only the index lists are split; every piece reads the same vertex arrays.
    ForEachPiece(
        indices, texIndices, count,
        [&](const std::uint32_t* idx, const std::uint32_t* tidx, std::uint32_t n) {
            DrawTexturedPiece(positions, lights, texCoords, idx, tidx, n);
        });
}

void TDraskLitTextureInterpolator::DrawLitTexturedFan(
    const float* positions, const float* lights, const float* texCoords,
    const std::uint32_t* indices, const std::uint32_t* texIndices, std::uint32_t count) {
    // Four vertices give triangles 0, 1, 2 and 0, 2, 3; fewer than three draw nothing. Each
    // triangle gets its own gradients and its own affine decision, so the fan need not be flat.
    for (std::uint32_t k = 2; k < count; ++k) {
        const std::uint32_t tri[3] = {indices[0], indices[k - 1], indices[k]};
        if (texIndices) {
            const std::uint32_t ttri[3] = {texIndices[0], texIndices[k - 1],
                                           texIndices[k]};
            DrawTexturedPiece(positions, lights, texCoords, tri, ttri, 3);
        } else {
            DrawTexturedPiece(positions, lights, texCoords, tri, nullptr, 3);
        }
    }
}

void TDraskTextureInterpolator::DrawTexturedPolygon(const float* positions,
                                                    const float* texCoords,
                                                    const std::uint32_t* indices,
                                                    const std::uint32_t* texIndices,
                                                    std::uint32_t count) {
    DrawLitTexturedPolygon(positions, nullptr, texCoords, indices, texIndices, count);
}

void TDraskTextureInterpolator::DrawTexturedFan(const float* positions,
                                                const float* texCoords,
                                                const std::uint32_t* indices,
                                                const std::uint32_t* texIndices,
                                                std::uint32_t count) {
    DrawLitTexturedFan(positions, nullptr, texCoords, indices, texIndices, count);
}

std::int32_t TDraskLitTextureInterpolator::FillEdgePair(std::uint32_t a, std::uint32_t b,
                                                        std::int32_t firstRow,
                                                        std::int32_t endRow) {
    // The routine is looked up on each call, so it follows the current state. If there is none,
    // nothing is drawn and endRow is returned.
    const TDraskFillRoutine r = DraskChooseTextureFill(*this, true);
    return r ? r(*this, a, b, firstRow, endRow) : endRow;
}

std::int32_t TDraskTextureInterpolator::FillEdgePair(std::uint32_t a, std::uint32_t b,
                                                     std::int32_t firstRow,
                                                     std::int32_t endRow) {
    // Differs from the lit version only in asking for an unlit fill.
    const TDraskFillRoutine r = DraskChooseTextureFill(*this, false);
    return r ? r(*this, a, b, firstRow, endRow) : endRow;
}
