// THitDrawHandler: recording the faces a ray meets in front of its origin
// and picking the nearest of them.
#include "drawing/visitor/hitdrawhandler.h"

#include <utility>

#include "model/polygon3d.h"

THitDrawHandler::THitDrawHandler(TLine3D ray, const TPrimitive* ignored)
    : ray_(std::move(ray)), ignored_(ignored) {}

void THitDrawHandler::EndObject(TPrimitive* /*primitive*/) {
    current_ = nullptr;
}

void THitDrawHandler::DrawPolygon(std::uint32_t faceId, TPolygon3D* polygon,
                                  TGrowArray<TVector2D>* /*texture*/,
                                  TTextureId /*textureId*/) {
    if (polygon == nullptr) return;
    if (ignored_ != nullptr && current_ == ignored_) return;
    // Only faces turned towards the ray's origin; one seen edge-on (product
    // 0) has no defined hit and is passed over too.
    if (!(Dot(polygon->GetNormal(), ray_.GetDirection()) < 0.0)) return;
    double t = 0.0;
    if (!ray_.IntersectPolygon(*polygon, t) || !(t > 0.0)) return;
    depths_.Append(t);
    primitives_.Append(current_);
    faceIds_.Append(faceId);
}

TVector3D THitDrawHandler::NearestHitWithFace(TPrimitive*& primitive,
                                              std::uint32_t& faceId) const {
    primitive = nullptr;
    if (depths_.GetCount() == 0) return ray_.GetPoint();
    std::uint32_t best = 0;
    for (std::uint32_t i = 1; i < depths_.GetCount(); ++i)
        if (depths_[i] < depths_[best]) best = i;
    primitive = primitives_[best];
    faceId = faceIds_[best];
    return ray_.PointAt(depths_[best]);
}

void THitDrawHandler::NearestHitWithFace(TVector3D& point, TPrimitive*& primitive,
                                         std::uint32_t& faceId) const {
    const TVector3D nearest = NearestHitWithFace(primitive, faceId);
    if (primitive != nullptr) point = nearest;
}

TVector3D THitDrawHandler::NearestHit(TPrimitive*& primitive) const {
    std::uint32_t faceId = 0;
    return NearestHitWithFace(primitive, faceId);
}

bool THitDrawHandler::WasObjectHit(const TPrimitive* primitive) const {
    for (std::uint32_t i = 0; i < primitives_.GetCount(); ++i)
        if (primitives_[i] == primitive) return true;
    return false;
}
