// The shared layers of the raster objects: the back-face test, the batch,
// point and line operations of both layers, and the near-plane clipper.
#include "render/primitiverasterizer.h"

#include <algorithm>
#include <cmath>

#include "render/drask3drenderer.h"
#include "render/draskconstants.h"
#include "render/facetests_internal.h"
#include "render/fixedpoint.h"
#include "render/projection.h"
#include "render/spanfills_internal.h"

// Splits triangle, quad, strip, fan, point and line batches into single primitives and passes them
// to the polygon method of the concrete class or to the line drawer. The direct layer tests
// finiteness and facing itself and then calls the method without culling, while the clipping layer
// hands its faces to DrawPolygon and supplies the near-plane clipper. Both read the renderer's
// transformed arrays through shared pointers, which must be current before a batch starts. Facing,
// the current normal and the renderer's per-corner lists are changed in place during a batch and
// put back afterwards. Clipped vertices go into spare slots, which have to be reserved before they
// are written.
bool drask::plainFaceTest = false;

namespace {

using drask::At3;

// The segments of DrawLines: (i, i + 1) stepping by 1 or 2.
template <class Segment>
void EachSegment(const std::uint32_t* indices, std::uint32_t count, std::uint8_t polyline,
                 Segment&& segment) {
    const std::uint32_t step = polyline ? 1 : 2;
    // Writing the bound as i + 1 < count keeps a count of 0 from wrapping and drops an unpaired
    // last entry: 5 entries give 4 polyline segments, but only (0, 1) and (2, 3) as separate
    // lines.
    for (std::uint32_t i = 0; i + 1 < count; i += step) {
        segment(indices ? indices[i] : i, indices ? indices[i + 1] : i + 1);
    }
}

}  // namespace

// The sign of the cross product of two edges gives the winding. (0,0), (1,0), (0,1) gives (-1)(-1)
// - 0 = 1 and so true, which is clockwise where y grows downwards. A NaN coordinate makes the
// comparison false, like a zero area.
bool DraskOrientationFlag(const float* p0, const float* p1, const float* p2) {
    return (p0[0] - p1[0]) * (p1[1] - p2[1]) - (p0[1] - p1[1]) * (p1[0] - p2[0]) > 0.0f;
}

std::uint32_t DraskChannelByte(float channel) {
    const std::int32_t v = DraskToFixed16(channel);
    const std::int32_t b = v >> 8;
    // A channel of 1.0 is 65536 in 16.16, which shifts to 256 and just misses the range, so it is
    // caught below and becomes 255; 0.5 gives 128.
    if (b >= 0 && b <= 255) return static_cast<std::uint32_t>(b);
    return v >= 0 ? 255u : 0u;
}

std::uint32_t DraskPackedColour(const float* c) {
    return DraskChannelByte(c[0]) << 16 | DraskChannelByte(c[1]) << 8 |
           DraskChannelByte(c[2]);
}

// Dark is half the channel, base is the channel capped at about three quarters, and highlight is
// the base moved a little over halfway to full brightness.
void DraskPackColor(const float* colour, std::uint32_t* dark, std::uint32_t* base,
                    std::uint32_t* highlight, std::uint32_t bitsPerPixel) {
    std::uint32_t v[3];
    for (int c = 0; c < 3; ++c) {
        const std::int32_t x = DraskToFixed16(colour[c]);
        // The dark colour has no cap of its own, so this clamp is what keeps it inside its field:
        // an unclamped 3.0 would give 196608 >> 12 = 48, too large for five bits.
        v[c] = x <= 0 ? 0u : (x >= 65535 ? 65535u : static_cast<std::uint32_t>(x));
    }
    if (bitsPerPixel == 16) {
        auto pack = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
            return r << 10 | g << 5 | b;
        };
        std::uint32_t b5[3], h5[3];
        for (int c = 0; c < 3; ++c) {
            b5[c] = std::min(v[c] >> 11, 24u);
            // 31 + floor((17 c - 527) / 32), the division rounding down.
            const std::int32_t t = 17 * static_cast<std::int32_t>(b5[c]) - 527;
            // Integer division truncates toward zero, so a negative t is negated and rounded up to
            // get the floor. With b5 at its cap of 24, t is -119 and the result 31 - 4 = 27; with
            // 0, t is -527 and the result 14.
            h5[c] =
                static_cast<std::uint32_t>(31 + (t >= 0 ? t / 32 : -((-t + 31) / 32)));
        }
        *dark = pack(v[0] >> 12, v[1] >> 12, v[2] >> 12);
        *base = pack(b5[0], b5[1], b5[2]);
        *highlight = pack(h5[0], h5[1], h5[2]);
        return;
    }
    std::uint32_t b8[3], h8[3];
    for (int c = 0; c < 3; ++c) {
        // The cap leaves room for a brighter highlight: at 192, t is -63 * 129 = -8127, whose
        // floored quotient is -32, giving 223.
        b8[c] = std::min(v[c] >> 8, 192u);
        const std::int32_t t = (static_cast<std::int32_t>(b8[c]) - 255) * 129;
        h8[c] =
            static_cast<std::uint32_t>(255 + (t >= 0 ? t / 256 : -((-t + 255) / 256)));
    }
    *dark = (v[0] >> 9) << 16 | (v[1] >> 9) << 8 | (v[2] >> 9);
    *base = b8[0] << 16 | b8[1] << 8 | b8[2];
    *highlight = h8[0] << 16 | h8[1] << 8 | h8[2];
}

// --- common ---

bool TDraskPolygonRasterizer::FacesFront(const std::uint32_t* indices) const {
    if (cullingOff) return true;
    const bool flag = DraskOrientationFlag(At3(screenPositions, indices[0]),
                                           At3(screenPositions, indices[1]),
                                           At3(screenPositions, indices[2]));
    // The flag is compared as a number, so frontFacing must be exactly 0 or 1; the strip methods
    // depend on this when they flip it with an exclusive or.
    return (flag ? 1u : 0u) == frontFacing;
}

// This has to come before the facing test: a NaN corner yields orientation 0, which would pass as
// front-facing whenever frontFacing is 0.
bool TDraskPolygonRasterizer::CornersFinite(const std::uint32_t* indices,
                                            std::uint32_t count) const {
    for (std::uint32_t k = 0; k < count; ++k) {
        const float* p = At3(screenPositions, indices[k]);
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            return false;
    }
    return true;
}

// Tests the bounding box of the corners, so a polygon that passes a viewport corner without
// touching it can still count as inside. At least one corner is required, since the first one
// seeds the box.
bool TDraskPolygonRasterizer::MissesViewport(const std::uint32_t* indices,
                                             std::uint32_t count) const {
    const float* first = At3(screenPositions, indices[0]);
    float left = first[0], right = first[0], top = first[1], bottom = first[1];
    for (std::uint32_t k = 1; k < count; ++k) {
        const float* p = At3(screenPositions, indices[k]);
        left = std::min(left, p[0]);
        right = std::max(right, p[0]);
        top = std::min(top, p[1]);
        bottom = std::max(bottom, p[1]);
    }
    return OutsideViewport(left, right, top, bottom);
}

TDraskPolygonRasterizer::eCornerTest TDraskPolygonRasterizer::TestCorners(
    const std::uint32_t* indices, std::uint32_t count) const {
#if defined(__SSE2__)
    // Setting plainFaceTest sends triangles through the scalar tests below as well, which polygons
    // with other corner counts take in either case.
    if (count == 3 && !drask::plainFaceTest) {
        const float* s[3] = {At3(screenPositions, indices[0]),
                             At3(screenPositions, indices[1]),
                             At3(screenPositions, indices[2])};
        return TestScreenCorners(s, true);
    }
#endif
    // The order decides which result is reported and also protects the later tests, whose
    // comparisons mean nothing for NaN coordinates.
    if (!CornersFinite(indices, count)) return eCornerTest::kNotFinite;
    if (!FacesFront(indices)) return eCornerTest::kBack;
    if (MissesViewport(indices, count)) return eCornerTest::kOutside;
    return eCornerTest::kDraw;
}

std::uint32_t TDraskPolygonRasterizer::FlatPixel(const float* colour,
                                                 std::uint32_t litVertex) const {
    // Without a colour the prepared pixel is returned as it is, and no lighting is applied even
    // when a normal is set.
    if (!colour) return flatPixel;
    float lit[3];
    if (currentNormal) {
        renderer->LightVertex(lit, litVertex, currentNormal, colour);
        colour = lit;
    }
    const std::uint32_t r = DraskChannelByte(colour[0]), g = DraskChannelByte(colour[1]),
                        b = DraskChannelByte(colour[2]);
    const TPixelBufferInfo& out = renderer->output;
    if (out.bitsPerPixel == 16) {
        const TDraskChannelLayout& l = out.channelLayout;
        // Bytes are cut to their top five bits before shifting. In 5-6-5, where the green shift is
        // 6, full green becomes 31 << 6 = 0x7C0, the upper five bits of the six-bit field.
        return (r >> 3) << l.redShift | (g >> 3) << l.greenShift | (b >> 3);
    }
    if (out.bitsPerPixel == 32) return r << 16 | g << 8 | b;
    // Output depths other than 16 and 32 bits get pixel 0.
    return 0;
}

template <class Draw>
void TDraskPolygonRasterizer::EachPrimitive(std::uint32_t primitives,
                                            std::uint32_t corners, Draw&& draw) {
    const std::uint32_t* savedTex = renderer->texCoordIndices;
    const std::uint32_t* savedNormals = renderer->normalIndices;
    const float* savedNormal = currentNormal;
    for (std::uint32_t k = 0; k < primitives; ++k) {
        // With no face normals the current normal set by the caller stays in force for the whole
        // batch.
        if (faceNormals) currentNormal = faceNormals + static_cast<std::size_t>(k) * 3;
        draw(k);
        // The per-corner lists hold a separate run for each primitive even where vertices are
        // shared: a strip of 5 indices draws 3 triangles and moves through 9 entries. They advance
        // after a rejected primitive too, so later ones stay aligned.
        if (renderer->texCoordIndices) renderer->texCoordIndices += corners;
        if (renderer->normalIndices) renderer->normalIndices += corners;
    }
    // The lists belong to the renderer, so without this step its next draw call would start
    // reading past this batch.
    renderer->texCoordIndices = savedTex;
    renderer->normalIndices = savedNormals;
    currentNormal = savedNormal;
}

// The predicate is asked after shading, so hidden points are shaded as well. The line drawer keeps
// the colour of the last dot drawn.
template <class Visible>
void TDraskPolygonRasterizer::DrawDots(const std::uint32_t* indices, std::uint32_t count,
                                       const float* colour, Visible&& visible) {
    if (indices) {
        renderer->vertexColorRoutine(*renderer, indices, count, colour);
    } else {
        renderer->vertexColorRoutine(*renderer, nullptr, count, colour);
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t v = indices ? indices[k] : k;
        if (!visible(v)) continue;
        // This reads the entry that the colour routine wrote for the vertex, so the shading call
        // has to come first.
        lineDrawer->colour = DraskPackedColour(At3(vertexColors, v));
        lineDrawer->DrawVertexPoint(screenPositions, v);
    }
}

// --- direct layer ---

bool TDraskDirectRasterizer::DrawPolygon(const std::uint32_t* indices,
                                         std::uint32_t count, const float* colour) {
    // Too few corners count as handled, like corners that are not finite below; this method itself
    // returns false just for a back face.
    if (count < 3) return true;
    switch (TestCorners(indices, count)) {
        case eCornerTest::kNotFinite:
            return true;
        case eCornerTest::kBack:
            return false;
        case eCornerTest::kOutside:
            // As the layer below treats a face off the viewport.
            return DrawPolygonNoCull(indices, count, colour);
        case eCornerTest::kDraw:
            break;
    }
    return DrawPolygonOnViewport(indices, count, colour);
}

// Faces go straight to the drawing method without a viewport test. An incomplete triangle at the
// end is ignored: 7 indices draw 2 triangles.
void TDraskDirectRasterizer::DrawTriangles(const std::uint32_t* indices,
                                           std::uint32_t count, const float* colour) {
    EachPrimitive(count / 3, 3, [&](std::uint32_t k) {
        const std::uint32_t* t = indices + 3 * k;
        if (CornersFinite(t, 3) && FacesFront(t)) DrawPolygonNoCull(t, 3, colour);
    });
}

void TDraskDirectRasterizer::DrawQuads(const std::uint32_t* indices, std::uint32_t count,
                                       const float* colour) {
    EachPrimitive(count / 4, 4, [&](std::uint32_t k) {
        const std::uint32_t* q = indices + 4 * k;
        // The four corners must be finite, but facing is judged on the first three, so the quad is
        // taken to be flat.
        if (CornersFinite(q, 4) && FacesFront(q)) DrawPolygonNoCull(q, 4, colour);
    });
}

void TDraskDirectRasterizer::DrawTriangleStrip(const std::uint32_t* indices,
                                               std::uint32_t count, const float* colour) {
    // The count is unsigned, so count - 2 would wrap to a huge number for shorter input.
    if (count < 3) return;
    const std::uint32_t saved = frontFacing;
    EachPrimitive(count - 2, 3, [&](std::uint32_t i) {
        const std::uint32_t* t = indices + i;
        if (CornersFinite(t, 3) && FacesFront(t)) DrawPolygonNoCull(t, 3, colour);
        // The winding alternates along a strip, so the accepted orientation flips after each
        // triangle, including rejected ones; flipping only after drawn triangles would cull the
        // wrong ones from then on.
        frontFacing ^= 1u;
    });
    // An odd number of triangles leaves the flag flipped, which would turn the facing of later
    // batches around.
    frontFacing = saved;
}

void TDraskDirectRasterizer::DrawTriangleFan(const std::uint32_t* indices,
                                             std::uint32_t count, const float* colour) {
    if (count < 3) return;
    EachPrimitive(count - 2, 3, [&](std::uint32_t k) {
        // The fan's corners are not adjacent in the list, so they are gathered here: k = 1 takes
        // entries 0, 2 and 3.
        const std::uint32_t t[3] = {indices[0], indices[k + 1], indices[k + 2]};
        if (CornersFinite(t, 3) && FacesFront(t)) DrawPolygonNoCull(t, 3, colour);
    });
}

void TDraskDirectRasterizer::DrawQuadStrip(const std::uint32_t* indices,
                                           std::uint32_t count, const float* colour) {
    if (count < 4) return;
    // Neighbouring quads share two indices, so 6 indices give 2 quads, and the odd one of 7 is
    // ignored.
    EachPrimitive((count - 2) / 2, 4, [&](std::uint32_t j) {
        const std::uint32_t* q = indices + 2 * j;
        if (!CornersFinite(q, 4) || !FacesFront(q)) return;
        DrawPolygonNoCull(q, 3, colour);
        // The second half, corners 1, 2, 3, winds the opposite way to the first, so one facing
        // test on the first half serves both and neither half is tested again.
        DrawPolygonNoCull(q + 1, 3, colour);
    });
}

void TDraskDirectRasterizer::DrawPoints(const std::uint32_t* indices, std::uint32_t count,
                                        const float* colour) {
    DrawDots(indices, count, colour, [](std::uint32_t) { return true; });
}

void TDraskDirectRasterizer::DrawLines(const std::uint32_t* indices, std::uint32_t count,
                                       const float* colour, std::uint8_t polyline) {
    const std::uint32_t mode = renderer->rasterMode;
    if (mode == 3) {
        // A missing colour falls back to the renderer's default, read as three consecutive floats
        // from x onwards.
        const float* c = colour ? colour : &renderer->defaultColor.x;
        float lit[3];
        if (currentNormal) {
            // Lighting runs once, at the first vertex of the batch, and its result colours the
            // whole set of segments.
            renderer->LightVertex(lit, indices ? indices[0] : 0, currentNormal, c);
            c = lit;
        }
        lineDrawer->colour = DraskPackedColour(c);
        EachSegment(indices, count, polyline, [&](std::uint32_t i, std::uint32_t j) {
            lineDrawer->DrawFlatEdge(screenPositions, i, j);
        });
        return;
    }
    // If the line drawer has no texture, these modes fall through to the interpolated vertex
    // colours at the end.
    if ((mode == 4 || mode == 6) && lineDrawer->texture) {
        EachSegment(indices, count, polyline, [&](std::uint32_t i, std::uint32_t j) {
            lineDrawer->DrawTexturedEdgeByIndex(screenPositions, texCoords, i, j);
        });
        return;
    }
    if (mode == 10) {
        const std::uint32_t* normalList = renderer->normalIndices;
        const std::uint32_t step = polyline ? 1 : 2;
        for (std::uint32_t i = 0; i + 1 < count; i += step) {
            // Sphere coordinates belong to normals, so an edge is looked up through both lists
            // when both exist; otherwise the vertex number also selects the sphere coordinates.
            if (!normalList || !indices) {
                lineDrawer->DrawTexturedEdgeByIndex(screenPositions, sphereCoords,
                                                    indices ? indices[i] : i,
                                                    indices ? indices[i + 1] : i + 1);
            } else {
                // Both lists are passed from position i, so the drawer can read the two ends of
                // the segment from each and keep vertex and normal paired.
                lineDrawer->DrawTexturedEdge(screenPositions, sphereCoords, indices + i,
                                             normalList + i);
            }
        }
        return;
    }
    // The edges below interpolate vertexColors, so the batch is shaded before the first one is
    // drawn.
    renderer->vertexColorRoutine(*renderer, indices, count, colour);
    EachSegment(indices, count, polyline, [&](std::uint32_t i, std::uint32_t j) {
        lineDrawer->DrawColouredEdgeByIndex(screenPositions, vertexColors, i, j);
    });
}

// --- clipping layer ---

TDraskClipRasterizer::TDraskClipRasterizer() {
    // Twice the corner count is needed for a clipped outline, so 64 entries serve polygons of up
    // to 32 corners before ClipNear has to grow the lists.
    clipVertexIndices.resize(64);
    clipTexCoordIndices.resize(64);
    clipNormalIndices.resize(64);
    for (std::uint32_t k = 0; k < 64; ++k) clipVertexIndices[k] = k;
}

void TDraskClipRasterizer::DrawTriangles(const std::uint32_t* indices,
                                         std::uint32_t count, const float* colour) {
    // No test is made here: each triangle goes to the concrete class's DrawPolygon, with the
    // renderer's lists already positioned at its corners.
    EachPrimitive(count / 3, 3,
                  [&](std::uint32_t k) { DrawPolygon(indices + 3 * k, 3, colour); });
}

void TDraskClipRasterizer::DrawQuads(const std::uint32_t* indices, std::uint32_t count,
                                     const float* colour) {
    EachPrimitive(count / 4, 4,
                  [&](std::uint32_t k) { DrawPolygon(indices + 4 * k, 4, colour); });
}

void TDraskClipRasterizer::DrawTriangleStrip(const std::uint32_t* indices,
                                             std::uint32_t count, const float* colour) {
    if (count < 3) return;
    const std::uint32_t saved = frontFacing;
    EachPrimitive(count - 2, 3, [&](std::uint32_t i) {
        DrawPolygon(indices + i, 3, colour);
        // DrawPolygon reads frontFacing for its back-face test, so the flip has to wait until the
        // current triangle is finished, whatever it returned.
        frontFacing ^= 1u;
    });
    frontFacing = saved;
}

void TDraskClipRasterizer::DrawTriangleFan(const std::uint32_t* indices,
                                           std::uint32_t count, const float* colour) {
    if (count < 3) return;
    EachPrimitive(count - 2, 3, [&](std::uint32_t k) {
        const std::uint32_t t[3] = {indices[0], indices[k + 1], indices[k + 2]};
        DrawPolygon(t, 3, colour);
    });
}

void TDraskClipRasterizer::DrawQuadStrip(const std::uint32_t* indices,
                                         std::uint32_t count, const float* colour) {
    if (count < 4) return;
    EachPrimitive((count - 2) / 2, 4, [&](std::uint32_t j) {
        const std::uint32_t* q = indices + 2 * j;
        // False for the first half means the quad is rejected, so its second half is skipped too.
        if (!DrawPolygon(q, 3, colour)) return;
        const std::uint32_t saved = cullingOff;
        // The second half winds the opposite way and would be culled just when the first is
        // visible, so culling is switched off for that call. The saved value is put back because
        // the caller may have turned culling off already.
        cullingOff = 1;
        DrawPolygon(q + 1, 3, colour);
        cullingOff = saved;
    });
}

void TDraskClipRasterizer::DrawPoints(const std::uint32_t* indices, std::uint32_t count,
                                      const float* colour) {
    const float near = renderer->GetClipDepth();
    // A point exactly on the near plane is left out, whereas DrawLines below accepts ends that lie
    // on it.
    DrawDots(indices, count, colour,
             [&](std::uint32_t v) { return At3(cameraPositions, v)[2] > near; });
}

void TDraskClipRasterizer::DrawLines(const std::uint32_t* indices, std::uint32_t count,
                                     const float* colour, std::uint8_t polyline) {
    const float near = renderer->GetClipDepth();
    renderer->vertexColorRoutine(*renderer, indices, count, colour);
    // Two spare slots serve the whole batch, since they are overwritten for each segment that
    // needs them; if they cannot be had, nothing is drawn.
    if (!renderer->ReserveSpareSlots(2)) return;
    const std::uint32_t a = renderer->positionCount, b = a + 1;
    EachSegment(indices, count, polyline, [&](std::uint32_t i, std::uint32_t j) {
        const float wi = At3(cameraPositions, i)[2], wj = At3(cameraPositions, j)[2];
        if (wi >= near && wj >= near) {
            lineDrawer->DrawColouredEdgeByIndex(screenPositions, vertexColors, i, j);
            return;
        }
        // Both ends into the two scratch slots; the near-clipped end moves
        // to the plane.
        for (int c = 0; c < 3; ++c) {
            // Clipping works on copies because a polyline's neighbouring segments share the
            // original vertices, which must keep their positions and colours.
            cameraPositions[3 * a + c] = At3(cameraPositions, i)[c];
            cameraPositions[3 * b + c] = At3(cameraPositions, j)[c];
            vertexColors[3 * a + c] = At3(vertexColors, i)[c];
            vertexColors[3 * b + c] = At3(vertexColors, j)[c];
        }
        // The strict comparisons drop segments wholly behind the plane and those that just touch
        // it from behind. They also guarantee that the depths differ, so the division below is not
        // by zero.
        if (!((wi > near && wj < near) || (wi < near && wj > near))) return;
        // The fraction runs from i to j whichever end is cut: with near 1 and depths 0.5 and 2 it
        // is 0.5 / 1.5 = 1/3, and slot a is the one moved.
        const float t = (near - wi) / (wj - wi);
        const std::uint32_t moved = wi < near ? a : b;
        for (int c = 0; c < 3; ++c) {
            // Both ends are read before the write, because the moved slot is also one of the two
            // inputs.
            const float ca = cameraPositions[3 * a + c], cb = cameraPositions[3 * b + c];
            const float ka = vertexColors[3 * a + c], kb = vertexColors[3 * b + c];
            cameraPositions[3 * moved + c] = ca + (cb - ca) * t;
            vertexColors[3 * moved + c] = ka + (kb - ka) * t;
        }
        // The copy above left out screen positions, so the end that did not move has to be
        // projected as well.
        for (const std::uint32_t s : {a, b}) {
            DraskProjectToScreen(cameraPositions[3 * s], cameraPositions[3 * s + 1],
                                 cameraPositions[3 * s + 2], screenOffset,
                                 screenPositions + 3 * s);
        }
        lineDrawer->DrawColouredEdgeByIndex(screenPositions, vertexColors, a, b);
    });
}

TDraskClipRasterizer::eClipPath TDraskClipRasterizer::Classify(
    const std::uint32_t* indices, std::uint32_t count) const {
    if (count != 3 && count != 4) return eClipPath::kClip;
    const float near = renderer->GetClipDepth();
    std::uint32_t behind = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        // A corner exactly on the plane is not counted as behind, matching the clipper, which
        // keeps it. Depths 1, 2 and 3 with near 1 therefore take the quick path, while 0.5, 2 and
        // 3 need clipping.
        if (At3(cameraPositions, indices[k])[2] < near) ++behind;
    }
    if (behind == count) return eClipPath::kDone;
    return behind == 0 ? eClipPath::kQuick : eClipPath::kClip;
}

std::uint32_t TDraskClipRasterizer::ClipNear(const std::uint32_t* indices,
                                             std::uint32_t count,
                                             const TDraskClipCarry& carry) {
    // Resetting the count first means that a rejected polygon leaves an empty outline instead of
    // the previous one.
    clipCount = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        const float* p = At3(cameraPositions, indices[k]);
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            return 0;
    }
    // A polygon of n corners crosses the plane at most n times: n spare
    // slots and 2n output corners are always enough.
    if (!renderer->ReserveSpareSlots(count)) return 0;
    if (clipVertexIndices.size() < 2u * count) {
        clipVertexIndices.resize(2u * count);
        clipTexCoordIndices.resize(2u * count);
        clipNormalIndices.resize(2u * count);
    }
    const float near = renderer->GetClipDepth();
    const std::uint32_t* texList = renderer->texCoordIndices;
    const std::uint32_t* normalList = renderer->normalIndices;
    float* intensities = renderer->Intensities();
    // The counters restart from the same free positions on each call, so a new clip may overwrite
    // the vertices of the last one; an outline has to be used before the next polygon is clipped.
    std::uint32_t vertexFree = firstFreeVertex;
    std::uint32_t normalFree = renderer->normalCount;
    std::uint32_t texFree = texCoordCount;
    std::uint32_t m = 0;
    // Walks the edges from corner ck to nk, with the last edge closing back to corner 0. With near
    // 1 and depths 2, 2, 0.5, it keeps corners 0 and 1, adds a crossing at t = 2/3 on edge 1-2 and
    // another at t = 1/3 on edge 2-0: four output corners.
    for (std::uint32_t k = 1; k <= count; ++k) {
        const std::uint32_t ck = k - 1, nk = k == count ? 0 : k;
        const std::uint32_t cur = indices[ck], nxt = indices[nk];
        const float cw = At3(cameraPositions, cur)[2], nw = At3(cameraPositions, nxt)[2];
        // Without a separate list the vertex number doubles as the texture-coordinate index.
        const std::uint32_t curTex = texList ? texList[ck] : cur;
        const std::uint32_t curNormal = normalList ? normalList[ck] : cur;
        if (cw >= near) {
            clipVertexIndices[m] = cur;
            clipTexCoordIndices[m] = curTex;
            clipNormalIndices[m] = curNormal;
            ++m;
        }
        // A corner on the plane has already been kept above, so the strict test avoids adding it
        // again as a crossing and keeps the divisor below from being zero.
        if (!((cw > near && nw < near) || (cw < near && nw > near))) continue;
        const float t = (near - cw) / (nw - cw);
        const std::uint32_t s = vertexFree++;
        auto lerp = [t](float* array, std::uint32_t stride, std::uint32_t from,
                        std::uint32_t to, std::uint32_t into) {
            for (std::uint32_t c = 0; c < stride; ++c) {
                const float a = array[std::size_t(from) * stride + c];
                const float b = array[std::size_t(to) * stride + c];
                array[std::size_t(into) * stride + c] = a + (b - a) * t;
            }
        };
        // The position is interpolated in camera space and then projected; interpolating screen
        // positions would go wrong because projection divides by depth.
        lerp(cameraPositions, 3, cur, nxt, s);
        const float* q = At3(cameraPositions, s);
        DraskProjectToScreen(q[0], q[1], q[2], screenOffset, screenPositions + 3 * s);
        if (carry.colours) lerp(vertexColors, 3, cur, nxt, s);
        if (carry.intensities) lerp(intensities, 1, cur, nxt, s);
        clipVertexIndices[m] = s;
        // These indices are placeholders from the current corner, replaced below when the matching
        // coordinates are carried, so the three lists stay equally long.
        clipTexCoordIndices[m] = curTex;
        clipNormalIndices[m] = curNormal;
        if (carry.texCoords) {
            const std::uint32_t nxtTex = texList ? texList[nk] : nxt;
            // Texture coordinates have their own free counter because they are indexed apart from
            // vertices: one vertex can have different coordinates in different faces.
            lerp(texCoords, 2, curTex, nxtTex, texFree);
            clipTexCoordIndices[m] = texFree++;
        }
        if (carry.sphereCoords) {
            const std::uint32_t nxtNormal = normalList ? normalList[nk] : nxt;
            lerp(sphereCoords, 2, curNormal, nxtNormal, normalFree);
            // The new entry lies past the renderer's normals and holds sphere coordinates for the
            // crossing; no normal is interpolated here.
            clipNormalIndices[m] = normalFree++;
        }
        ++m;
    }
    // The count can be below three: depths 1, 0.5, 0.5 with near 1 keep a single corner. A polygon
    // wholly behind the plane gives 0, the same as a rejected one.
    clipCount = m;
    return m;
}
