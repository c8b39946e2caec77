// THitDrawHandler, the draw handler that finds what a ray hits: built with
// the pick ray and an optional primitive to pass over, walked over the scene
// (or one primitive), then asked for the nearest hit or whether a primitive
// was hit. A face counts when it looks towards the ray's origin and the ray
// meets it in front of the origin; a face seen edge-on or from behind never
// counts. One handler serves one ray; a second walk adds to the same hits.
#pragma once

#include <cstdint>

#include "drawing/visitor/drawhandler.h"
#include "model/growarray.h"
#include "model/line3d.h"
#include "model/vector3d.h"

class THitDrawHandler : public TDrawHandler {
  public:
    // |ignored| (not owned, may be null) contributes no hits.
    THitDrawHandler(TLine3D ray, const TPrimitive* ignored);
    ~THitDrawHandler() override = default;

    void BeginObject(TPrimitive* primitive) override { current_ = primitive; }
    void EndObject(TPrimitive* primitive) override;
    std::uint32_t TextureSetIndex() const override { return kDisplayTextureSet; }
    // Records a hit of the face by the ray; the texture arguments are unused.
    void DrawPolygon(std::uint32_t faceId, TPolygon3D* polygon,
                     TGrowArray<TVector2D>* texture, TTextureId textureId) override;

    // The point on the ray at the smallest hit parameter and, in |primitive|,
    // its primitive; of equal hits the first recorded wins. Without any hit
    // |primitive| is null and the answer is the ray's origin.
    TVector3D NearestHit(TPrimitive*& primitive) const;
    // The same, also giving the hit's face id (written only on a hit).
    TVector3D NearestHitWithFace(TPrimitive*& primitive, std::uint32_t& faceId) const;
    // The same with the point as an out parameter too, for the shell's
    // queries: |point| and |faceId| are written only on a hit.
    void NearestHitWithFace(TVector3D& point, TPrimitive*& primitive,
                            std::uint32_t& faceId) const;
    // True when |primitive| is among the hit primitives.
    bool WasObjectHit(const TPrimitive* primitive) const;
    std::uint32_t HitCount() const { return depths_.GetCount(); }

  private:
    TLine3D ray_;
    TGrowArray<double> depths_;  // ray parameters, in recorded order
    TGrowArray<TPrimitive*> primitives_;
    TGrowArray<std::uint32_t> faceIds_;
    TPrimitive* current_ = nullptr;
    const TPrimitive* ignored_;
};
