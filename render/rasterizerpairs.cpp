// The concrete raster object pairs: per way of colouring pixels, what the
// polygon operation shades, what the clipper carries and which filler
// operation draws it.
#include <cmath>
#include <type_traits>

#include "render/drask3drenderer.h"
#include "render/facetests_internal.h"
#include "render/primitiverasterizer.h"

namespace {

// Stands in for a null colour in the ramp and tint classes only. The colour routines are handed
// the null as it is, and the sphere map falls back on the renderer's default colour instead.
const float kGrey[3] = {0.5f, 0.5f, 0.5f};

// The shading step of the clip frame: the renderer's colour routine, or its
// intensity routine, on the given corners.
auto ColourShade(TDrask3DRenderer* r, const float* colour) {
    // The colour pointer is captured, not the three values, so it has to stay valid until
    // ClipFrame returns.
    return [r, colour](const std::uint32_t* idx, std::uint32_t n) {
        r->vertexColorRoutine(*r, idx, n, colour);
    };
}
// The step for a face that misses the viewport instead of the colour
// routine.
auto DeferColourShade(TDrask3DRenderer* r, const float* colour) {
    // ClipFrame calls this with the face's own corner list, before any clipping, so the indices
    // recorded name the caller's vertices and not ones made by the clipper.
    return [r, colour](const std::uint32_t* idx, std::uint32_t n) {
        r->DeferVertexShading(idx, n, colour);
    };
}
// Takes no colour: the face's colour already sits in the interpolator as a ramp or tint, and only
// the brightness differs per corner.
auto IntensityShade(TDrask3DRenderer* r) {
    return [r](const std::uint32_t* idx, std::uint32_t n) {
        r->vertexIntensityRoutine(*r, idx, n);
    };
}

// The flags have to cover what the fill step reads from the corner arrays, because corners made at
// the near plane get only the values asked for here.
TDraskClipCarry Carrying(bool colours, bool intensities, bool texCoords, bool sphere) {
    TDraskClipCarry c;
    c.colours = colours;
    c.intensities = intensities;
    c.texCoords = texCoords;
    c.sphereCoords = sphere;
    return c;
}

}  // namespace

// Runs one face through testing, shading, near-plane clipping and filling, with the steps that
// differ between classes passed in. False means the face is turned away. Every other outcome
// returns true, also when nothing was drawn because the face was degenerate, off the viewport or
// clipped down to nothing.
template <class Shade, class Fill, class Defer>
bool TDraskClipRasterizer::ClipFrame(const std::uint32_t* indices, std::uint32_t count,
                                     const TDraskClipCarry& carry, Shade&& shade,
                                     Fill&& fill, Defer&& defer) {
    if (count < 3) return true;
    // Passing a null pointer for |defer| switches the viewport test off, so such a class never
    // gets kOutside. The reference is stripped first because a forwarded lvalue deduces Defer as a
    // reference type, which would not compare equal to nullptr_t.
    constexpr bool kCullOutside = !std::is_null_pointer_v<std::remove_cvref_t<Defer>>;
    switch (TestFace(indices, count, kCullOutside)) {
        case eFaceTest::kDone:
            return true;
        case eFaceTest::kBack:
            return false;
        case eFaceTest::kOutside:
            // Has to be a compile-time test: with a null |defer| the call would not compile, even
            // though the case is never reached.
            if constexpr (kCullOutside) defer(indices, count);
            return true;
        case eFaceTest::kDraw:
            shade(indices, count);
            // An unclipped face keeps the renderer's current texture and normal index lists, which
            // run alongside |indices|. The clipped path below must use the clipper's own three
            // lists instead.
            fill(indices, renderer->texCoordIndices, renderer->normalIndices, count,
                 false);
            return true;
        case eFaceTest::kClip:
            break;
    }
    // Shading comes before clipping because the new corners take their colours or intensities from
    // the original ones. It therefore runs on the caller's indices, and its work is spent even if
    // the face then proves empty or turned away.
    shade(indices, count);
    const std::uint32_t m = ClipNear(indices, count, carry);
    // Fewer than three corners left means that no area lies in front of the near plane. That
    // counts as handled, not as a back face.
    if (m < 3) return true;
    // Facing is judged on the clipped outline, since corners behind the near plane have no usable
    // screen position.
    if (!FacesFront(clipVertexIndices.data())) return false;
    // The closing true tells the fill step that the outline was cut, which makes it take the fan
    // routine even for three corners.
    fill(clipVertexIndices.data(), clipTexCoordIndices.data(), clipNormalIndices.data(),
         m, true);
    return true;
}

// --- flat ---

bool TDraskFlatRasterizer::DrawPolygonNoCull(const std::uint32_t* indices,
                                             std::uint32_t count, const float* colour) {
    // One pixel value serves the whole face, so no vertex routine runs. The first index is read
    // without a check, so |count| must be at least 1.
    interpolator->DrawFlatPolygon(screenPositions, indices, count,
                                  FlatPixel(colour, indices[0]));
    return true;
}

bool TDraskFlatClipRasterizer::DrawPolygon(const std::uint32_t* indices,
                                           std::uint32_t count, const float* colour) {
    // Nothing is shaded or carried, because only positions matter here. The pixel is worked out
    // inside the fill step, so a culled face costs none, and after clipping idx[0] is the first
    // corner of the clipped list.
    return ClipFrame(
        indices, count, {}, [](const std::uint32_t*, std::uint32_t) {},
        [&](const std::uint32_t* idx, const std::uint32_t*, const std::uint32_t*,
            std::uint32_t n, bool) {
            interpolator->DrawFlatPolygon(screenPositions, idx, n,
                                          FlatPixel(colour, idx[0]));
        });
}

// --- Gouraud ---

bool TDraskGouraudRasterizer::DrawPolygonNoCull(const std::uint32_t* indices,
                                                std::uint32_t count,
                                                const float* colour) {
    // A face off the viewport is not shaded now; its corners and colour are handed to the renderer
    // for later. It still returns true, as it was dealt with.
    if (MissesViewport(indices, count)) {
        renderer->DeferVertexShading(indices, count, colour);
        return true;
    }
    return DrawPolygonOnViewport(indices, count, colour);
}

// Expects the viewport test to have been made already: it shades and fills without asking again.
bool TDraskGouraudRasterizer::DrawPolygonOnViewport(const std::uint32_t* indices,
                                                    std::uint32_t count,
                                                    const float* colour) {
    // Must come before the fill, which reads the colours that this writes to vertexColors.
    renderer->vertexColorRoutine(*renderer, indices, count, colour);
    if (count == 3) {
        interpolator->DrawShadedPolygon(screenPositions, vertexColors, indices, 3);
    } else {
        interpolator->DrawShadedFan(screenPositions, vertexColors, indices, count);
    }
    return true;
}

bool TDraskGouraudClipRasterizer::DrawPolygon(const std::uint32_t* indices,
                                              std::uint32_t count, const float* colour) {
    return ClipFrame(
        indices, count, Carrying(true, false, false, false),
        ColourShade(renderer, colour),
        [&](const std::uint32_t* idx, const std::uint32_t*, const std::uint32_t*,
            std::uint32_t n, bool clipped) {
            // A triangle left over from clipping goes to the fan routine too: n = 3 with |clipped|
            // false takes the polygon routine, while n = 3 with |clipped| true, or n = 4, takes
            // the fan.
            if (n == 3 && !clipped) {
                interpolator->DrawShadedPolygon(screenPositions, vertexColors, idx, 3);
            } else {
                interpolator->DrawShadedFan(screenPositions, vertexColors, idx, n);
            }
        },
        DeferColourShade(renderer, colour));
}

// --- ramp and tint ---

namespace {

// The ramp of |colour| (grey when null) into |it|; false without one. A
// run of faces of one colour asks the cache once.
bool InstallRamp(TDrask3DRenderer& r, TDraskRampInterpolator& it, const float* colour) {
    const float* c = colour ? colour : kGrey;
    const float key = c[0] * 4096.0f + c[1] * 64.0f + c[2];
    // The null test comes first, so that the first face asks for a ramp whatever lastRampKey
    // happens to hold.
    if (!r.lastRamp || r.lastRampKey != key) {
        TDraskShadeEntry* entry = r.ShadeEntry(c, 0);
        // Leaves lastRamp and its key as they were, so the ramp found earlier can still be reused
        // by a later face.
        if (!entry) return false;
        r.lastRamp = entry;
        r.lastRampKey = key;
    }
    // Set on a reuse as well: the last ramp is remembered in the renderer, but the tables belong
    // to the interpolator passed in, which need not be the one that was given them last time.
    it.ramp32 = r.lastRamp->table32;
    it.ramp16 = r.lastRamp->table16;
    return true;
}

// Packs the colour for the output's pixel depth anew for each face. Unlike InstallRamp it has no
// way to fail.
void InstallTint(TDrask3DRenderer& r, TDraskTintInterpolator& it, const float* colour) {
    DraskPackColor(colour ? colour : kGrey, &it.tint[0], &it.tint[1], &it.tint[2],
                   r.output.bitsPerPixel);
}

// The intensity fill shared by the ramp and tint classes.
template <class Interpolator>
void FillIntensities(Interpolator& it, TDrask3DRenderer& r, const float* positions,
                     const std::uint32_t* idx, std::uint32_t n, bool fan) {
    // The intensities are fetched from the renderer at this point, so the intensity routine must
    // have run for these corners beforehand.
    if (n == 3 && !fan) {
        it.DrawShadedPolygon(positions, r.Intensities(), idx, 3);
    } else {
        it.DrawShadedFan(positions, r.Intensities(), idx, n);
    }
}

}  // namespace

bool TDraskRampRasterizer::DrawPolygonNoCull(const std::uint32_t* indices,
                                             std::uint32_t count, const float* colour) {
    // Done before shading, so a face without a ramp costs no vertex work. False here means no
    // ramp, not a back face.
    if (!InstallRamp(*renderer, *interpolator, colour)) return false;
    renderer->vertexIntensityRoutine(*renderer, indices, count);
    FillIntensities(*interpolator, *renderer, screenPositions, indices, count, false);
    return true;
}

bool TDraskRampClipRasterizer::DrawPolygon(const std::uint32_t* indices,
                                           std::uint32_t count, const float* colour) {
    // False has two sources in this method: no ramp could be had, or ClipFrame found the face
    // turned away.
    if (!InstallRamp(*renderer, *interpolator, colour)) return false;
    return ClipFrame(
        indices, count, Carrying(false, true, false, false), IntensityShade(renderer),
        [&](const std::uint32_t* idx, const std::uint32_t*, const std::uint32_t*,
            std::uint32_t n, bool clipped) {
            FillIntensities(*interpolator, *renderer, screenPositions, idx, n, clipped);
        });
}

bool TDraskTintRasterizer::DrawPolygonNoCull(const std::uint32_t* indices,
                                             std::uint32_t count, const float* colour) {
    InstallTint(*renderer, *interpolator, colour);
    renderer->vertexIntensityRoutine(*renderer, indices, count);
    FillIntensities(*interpolator, *renderer, screenPositions, indices, count, false);
    return true;
}

bool TDraskTintClipRasterizer::DrawPolygon(const std::uint32_t* indices,
                                           std::uint32_t count, const float* colour) {
    // Installed ahead of the facing test, so even a culled face replaces the interpolator's tint.
    InstallTint(*renderer, *interpolator, colour);
    return ClipFrame(
        indices, count, Carrying(false, true, false, false), IntensityShade(renderer),
        [&](const std::uint32_t* idx, const std::uint32_t*, const std::uint32_t*,
            std::uint32_t n, bool clipped) {
            FillIntensities(*interpolator, *renderer, screenPositions, idx, n, clipped);
        });
}

// --- textures ---

namespace {

// |idx| picks positions and colours while |texIdx| picks texture coordinates; both hold |n|
// entries in the same corner order. With |lighted| set, vertexColors must already be filled in for
// the corners.
__attribute__((always_inline)) inline void FillTextured(
    TDraskTextureInterpolator& it, TDraskLitTextureInterpolator& lit, bool lighted,
    const TDraskPolygonRasterizer& r, const std::uint32_t* idx,
    const std::uint32_t* texIdx, std::uint32_t n, bool fan) {
    const bool polygon = n == 3 && !fan;
    if (lighted) {
        if (polygon) {
            lit.DrawLitTexturedPolygon(r.screenPositions, r.vertexColors, r.texCoords,
                                       idx, texIdx, 3);
        } else {
            lit.DrawLitTexturedFan(r.screenPositions, r.vertexColors, r.texCoords, idx,
                                   texIdx, n);
        }
    } else if (polygon) {
        it.DrawTexturedPolygon(r.screenPositions, r.texCoords, idx, texIdx, 3);
    } else {
        it.DrawTexturedFan(r.screenPositions, r.texCoords, idx, texIdx, n);
    }
}

}  // namespace

bool TDraskTextureRasterizer::DrawPolygonNoCull(const std::uint32_t* indices,
                                                std::uint32_t count,
                                                const float* colour) {
    if (MissesViewport(indices, count)) {
        // Only raster mode 6 uses vertex colours here, so in other modes a face off the viewport
        // leaves nothing to defer.
        if (renderer->rasterMode == 6)
            renderer->DeferVertexShading(indices, count, colour);
        return true;
    }
    return DrawPolygonOnViewport(indices, count, colour);
}

bool TDraskTextureRasterizer::DrawPolygonOnViewport(const std::uint32_t* indices,
                                                    std::uint32_t count,
                                                    const float* colour) {
    // Read again here because this method can be entered without going through DrawPolygonNoCull.
    const bool lighted = renderer->rasterMode == 6;
    if (lighted) renderer->vertexColorRoutine(*renderer, indices, count, colour);
    FillTextured(*interpolator, *litInterpolator, lighted, *this, indices,
                 renderer->texCoordIndices, count, false);
    return true;
}

bool TDraskTextureClipRasterizer::DrawPolygon(const std::uint32_t* indices,
                                              std::uint32_t count, const float* colour) {
    // Read once and shared by the three steps below, so that shading, filling and deferring agree
    // on whether the face is lit.
    const bool lighted = renderer->rasterMode == 6;
    // Colours are carried in every mode, though the fill reads them only when lit. Texture
    // coordinates are always needed.
    return ClipFrame(
        indices, count, Carrying(true, false, true, false),
        [&](const std::uint32_t* idx, std::uint32_t n) {
            if (lighted) renderer->vertexColorRoutine(*renderer, idx, n, colour);
        },
        [&](const std::uint32_t* idx, const std::uint32_t* texIdx, const std::uint32_t*,
            std::uint32_t n, bool clipped) {
            FillTextured(*interpolator, *litInterpolator, lighted, *this, idx, texIdx, n,
                         clipped);
        },
        [&](const std::uint32_t* idx, std::uint32_t n) {
            if (lighted) renderer->DeferVertexShading(idx, n, colour);
        });
}

// --- wire and dots ---

bool TDraskWireRasterizer::DrawPolygonNoCull(const std::uint32_t* indices,
                                             std::uint32_t count, const float* colour) {
    renderer->vertexColorRoutine(*renderer, indices, count, colour);
    for (std::uint32_t k = 0; k < count; ++k) {
        // The last corner joins back to the first: with three corners the edges are 0-1, 1-2 and
        // 2-0. Each edge is drawn in the single colour of its starting corner.
        const std::uint32_t i = indices[k], j = indices[k + 1 == count ? 0 : k + 1];
        lineDrawer->colour = DraskPackedColour(drask::At3(vertexColors, i));
        lineDrawer->DrawFlatEdge(screenPositions, i, j);
    }
    return true;
}

bool TDraskWireClipRasterizer::DrawPolygon(const std::uint32_t* indices,
                                           std::uint32_t count, const float* colour) {
    return ClipFrame(indices, count, Carrying(true, false, false, false),
                     ColourShade(renderer, colour),
                     [&](const std::uint32_t* idx, const std::uint32_t*,
                         const std::uint32_t*, std::uint32_t n, bool clipped) {
                         // The clipped outline starts with its closing edge, the one
                         // along the near plane among them.
                         for (std::uint32_t e = 0; e < n; ++e) {
                             // For a clipped outline of four corners k runs 3, 0, 1, 2, so edge
                             // 3-0 is drawn first. Adding n before subtracting 1 keeps the
                             // unsigned sum from wrapping when e is 0.
                             const std::uint32_t k = clipped ? (e + n - 1) % n : e;
                             lineDrawer->DrawColouredEdgeByIndex(
                                 screenPositions, vertexColors, idx[k], idx[(k + 1) % n]);
                         }
                     });
}

bool TDraskDotRasterizer::DrawPolygonNoCull(const std::uint32_t* indices,
                                            std::uint32_t count, const float* colour) {
    // All corners are shaded in one call, then each is drawn as a point in its own colour.
    renderer->vertexColorRoutine(*renderer, indices, count, colour);
    for (std::uint32_t k = 0; k < count; ++k) {
        lineDrawer->colour = DraskPackedColour(drask::At3(vertexColors, indices[k]));
        lineDrawer->DrawVertexPoint(screenPositions, indices[k]);
    }
    return true;
}

// Does without ClipFrame, since a point is either kept or dropped and no new corners are needed.
// Unlike there, one or two corners are enough to draw.
bool TDraskDotClipRasterizer::DrawPolygon(const std::uint32_t* indices,
                                          std::uint32_t count, const float* colour) {
    if (count < 1) return true;
    // Only a face of three or more corners on the quick path is tested for facing. Others are
    // never culled as a whole; their corners are checked one by one below.
    const bool quick = count >= 3 && Classify(indices, count) == eClipPath::kQuick;
    if (quick && !FacesFront(indices)) return false;
    renderer->vertexColorRoutine(*renderer, indices, count, colour);
    const float near = renderer->GetClipDepth();
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t v = indices[k];
        // Written as a negated >= so that a NaN depth is skipped too. With a clip depth of 1, a
        // corner at 1 is drawn and one at 0.5 is not.
        if (!quick && !(drask::At3(cameraPositions, v)[2] >= near)) continue;
        lineDrawer->colour = DraskPackedColour(drask::At3(vertexColors, v));
        lineDrawer->DrawVertexPoint(screenPositions, v);
    }
    return true;
}

// --- sphere map ---

bool TDraskSphereMapRasterizer::DrawPolygonNoCull(const std::uint32_t* indices,
                                                  std::uint32_t count,
                                                  const float* colour) {
    // A null colour becomes the renderer's default colour, passed as the address of its first
    // component. The tint holds for the whole face, so no vertex routine is needed.
    interpolator->SetTint(colour ? colour : &renderer->defaultColor.x);
    // Sphere coordinates are looked up through the normal indices, not the texture ones, so the
    // renderer's normalIndices must match this face.
    if (count == 3) {
        interpolator->DrawTexturedPolygon(screenPositions, sphereCoords, indices,
                                          renderer->normalIndices, 3);
    } else {
        interpolator->DrawTexturedFan(screenPositions, sphereCoords, indices,
                                      renderer->normalIndices, count);
    }
    return true;
}

bool TDraskSphereMapClipRasterizer::DrawPolygon(const std::uint32_t* indices,
                                                std::uint32_t count,
                                                const float* colour) {
    interpolator->SetTint(colour ? colour : &renderer->defaultColor.x);
    // Only the sphere coordinates need values at new corners. The shading step is empty because
    // the tint was set above, before the facing test.
    return ClipFrame(
        indices, count, Carrying(false, false, false, true),
        [](const std::uint32_t*, std::uint32_t) {},
        [&](const std::uint32_t* idx, const std::uint32_t*,
            const std::uint32_t* normalIdx, std::uint32_t n, bool clipped) {
            // |normalIdx| is the renderer's list for a whole face and the clipper's for a cut one,
            // so it always matches |idx|.
            if (n == 3 && !clipped) {
                interpolator->DrawTexturedPolygon(screenPositions, sphereCoords, idx,
                                                  normalIdx, 3);
            } else {
                interpolator->DrawTexturedFan(screenPositions, sphereCoords, idx,
                                              normalIdx, n);
            }
        });
}
