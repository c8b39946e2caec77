// The faceted cone and cylinder.
#include "model/primitives/facetedsolids.h"

#include <cmath>

#include "model/primitives/kindsupport.h"
#include "model/primitives/kindsupport_internal.h"
#include "model/primitives/primitivetypes.h"
#include "model/stateobject.h"

namespace {

// The system's full turn, rounded to nine decimals.
constexpr double kFullTurn = 6.283185308;

// Where ring point |m| of |n| lies: its angle's cosine and sine.
TVector2D RingDirection(std::uint32_t m, std::uint32_t n) {
    // The index is not reduced modulo n, so m = n + 2 gives the direction of m = 2 only up to
    // rounding.
    const double a = m * kFullTurn / n;
    return TVector2D(std::cos(a), std::sin(a));
}

// The ring fitted into the unit square.
TVector2D RingTexture(std::uint32_t m, std::uint32_t n) {
    // Shifts and halves cosine and sine from -1 .. 1 to 0 .. 1: with n = 10, m = 0 gives (1, 0.5)
    // and m = 5 about (0, 0.5).
    const double b = (kFullTurn / n) * m;
    return TVector2D((std::cos(b) + 1) / 2, (std::sin(b) + 1) / 2);
}

constexpr TPrimitiveCreator ReadCone = ReadPrimitiveOfKind<TFacetedConePrimitive>;

constexpr TPrimitiveCreator ReadCylinder = ReadPrimitiveOfKind<TFacetedCylinderPrimitive>;

// Serves both solids, whose eShape enums put kRadius and kHeight in these same two slots right
// after the pose; the names have to stay in that order.
void NameRadiusAndHeight(TStateObject& state) {
    state.SetVariableName(TPrimitive::kPoseCount, TRefString("Radius"));
    state.SetVariableName(TPrimitive::kPoseCount + 1, TRefString("Height"));
}

}  // namespace

// --- Cone -----------------------------------------------------------------

std::uint32_t TFacetedConeTopology::GetFaceVertexCount(std::uint32_t face) const {
    return face == 0 ? n_ : 3;
}

std::uint32_t TFacetedConeTopology::GetFaceVertex(std::uint32_t face,
                                                  std::uint32_t k) const {
    if (face == 0) return k;
    // With n = 10, face 10 is 9, 10, 0: the modulo closes the ring. Each side runs its base edge
    // against the direction of face 0, so for a positive radius and height all faces turn
    // clockwise seen from outside.
    switch (k) {
        case 0:
            return face - 1;
        case 1:
            return n_;
        case 2:
            return face % n_;
        default:
            return 0;
    }
}

TVector2D TFacetedConeTopology::GetCornerCoordinates(std::uint32_t face,
                                                     std::uint32_t k) const {
    if (face == 0) return RingTexture(k, n_);
    // The corners follow the order of GetFaceVertex, which puts the apex at the middle of the
    // square's top edge.
    switch (k) {
        case 0:
            return TVector2D(0, 0);
        case 1:
            return TVector2D(0.5, 1);
        case 2:
            return TVector2D(1, 0);
        default:
            return TVector2D(0, 0);
    }
}

std::int32_t TFacetedConeTopology::GetSharedTextureFace(std::uint32_t face) const {
    if (face == 0) return -1;
    // Steps half a ring on, counting sides from 0: with n = 10, face 1 gives 6 and face 6 gives 1.
    // The pairing is mutual only for an even n.
    return static_cast<std::int32_t>((face - 1 + n_ / 2) % n_ + 1);
}

// The base class gets the face count, the vertex count and the number of shape parameters, here
// 11, 11 and 2; the first two must agree with what topology_ reports.
TFacetedConePrimitive::TFacetedConePrimitive(const TRefString& name)
    : TPolyhedronPrimitive(kFacets + 1, kFacets + 1, 2, name), topology_(kFacets) {
    NameRadiusAndHeight(*GetStateObject());
    SetTypeId(RegisteredTypeId("fcone", ReadCone));
}

std::unique_ptr<TPrimitive> TFacetedConePrimitive::Clone(const TRefString& name) {
    return CloneWithParameters(*this, std::make_unique<TFacetedConePrimitive>(name));
}

// The ring lies in the plane z = 0 and the apex, the last vertex, on the z axis.
TVector3D TFacetedConePrimitive::GetLocalVertex(std::uint32_t i) {
    const std::uint32_t n = topology_.GetVertexCount() - 1;
    if (i == n) return TVector3D(0, 0, GetParameterValue(kHeight));
    const TVector2D d = RingDirection(i, n);
    const double r = GetParameterValue(kRadius);
    return TVector3D(r * d.x, r * d.y, 0);
}

// Here k counts from the first pose parameter, not from the first shape parameter. Vertices are
// linear in radius and height, so no parameter value enters; a change to GetLocalVertex needs its
// counterpart here.
TVector3D TFacetedConePrimitive::GetLocalVertexDerivative(std::uint32_t i,
                                                          std::uint32_t k) {
    const std::uint32_t n = topology_.GetVertexCount() - 1;
    if (i == n) return TVector3D(0, 0, k == kHeight ? 1.0 : 0.0);
    if (k != kRadius) return TVector3D(0, 0, 0);
    const TVector2D d = RingDirection(i, n);
    return TVector3D(d.x, d.y, 0);
}

// --- Cylinder -------------------------------------------------------------

std::uint32_t TFacetedCylinderTopology::GetFaceVertexCount(std::uint32_t face) const {
    return face < 2 ? n_ : 4;
}

std::uint32_t TFacetedCylinderTopology::GetFaceVertex(std::uint32_t face,
                                                      std::uint32_t k) const {
    if (face == 0) return k;
    // Running the top ring backwards makes both caps turn the same way seen from outside. With n =
    // 10, corner 0 is vertex 19 and corner 9 is vertex 10.
    if (face == 1) return 2 * n_ - 1 - k;
    const std::uint32_t s = face - 2;
    // The last side wraps to the start of both rings: with n = 10, face 11 has s = 9 and the
    // corners 9, 19, 10, 0.
    const std::uint32_t next = (s + 1) % n_;
    switch (k) {
        case 0:
            return s;
        case 1:
            return n_ + s;
        case 2:
            return n_ + next;
        default:
            return next;
    }
}

TVector2D TFacetedCylinderTopology::GetCornerCoordinates(std::uint32_t face,
                                                         std::uint32_t k) const {
    if (face == 0) return RingTexture(k, n_);
    // Corner k of the top is ring point n - 1 - k, so a top vertex gets the coordinates of the
    // bottom vertex beneath it, which keeps the texture the two caps share aligned.
    if (face == 1) return RingTexture(n_ - k - 1, n_);
    return UnitSquareCorner(k);
}

std::int32_t TFacetedCylinderTopology::GetSharedTextureFace(std::uint32_t face) const {
    if (face < 2) return static_cast<std::int32_t>(1 - face);
    // Sides start at face 2, hence the offset: with n = 10, face 2 pairs with 7 and face 7 with 2.
    // As for the cone, an even n makes this mutual.
    return static_cast<std::int32_t>((face - 2 + n_ / 2) % n_ + 2);
}

TFacetedCylinderPrimitive::TFacetedCylinderPrimitive(const TRefString& name)
    : TPolyhedronPrimitive(kFacets + 2, 2 * kFacets, 2, name), topology_(kFacets) {
    NameRadiusAndHeight(*GetStateObject());
    SetTypeId(RegisteredTypeId("fcylinder", ReadCylinder));
}

std::unique_ptr<TPrimitive> TFacetedCylinderPrimitive::Clone(const TRefString& name) {
    return CloneWithParameters(*this, std::make_unique<TFacetedCylinderPrimitive>(name));
}

// The top ring's angles run on past the full turn (vertex n + k at
// (n + k) * 2pi / n), so the rings agree only to the rounding of the turn.
TVector3D TFacetedCylinderPrimitive::GetLocalVertex(std::uint32_t i) {
    const std::uint32_t n = topology_.GetVertexCount() / 2;
    const TVector2D d = RingDirection(i, n);
    const double r = GetParameterValue(kRadius);
    return TVector3D(r * d.x, r * d.y, i < n ? 0.0 : GetParameterValue(kHeight));
}

TVector3D TFacetedCylinderPrimitive::GetLocalVertexDerivative(std::uint32_t i,
                                                              std::uint32_t k) {
    const std::uint32_t n = topology_.GetVertexCount() / 2;
    // Height moves only the top ring, while radius moves both rings alike.
    if (k == kHeight) return TVector3D(0, 0, i < n ? 0.0 : 1.0);
    if (k != kRadius) return TVector3D(0, 0, 0);
    const TVector2D d = RingDirection(i, n);
    return TVector3D(d.x, d.y, 0);
}

void RegisterFacetedPrimitives() {
    // The names and readers have to match those the constructors pass to RegisteredTypeId.
    RegisterPrimitiveCreator("fcone", ReadCone);
    RegisterPrimitiveCreator("fcylinder", ReadCylinder);
}
