// Flat polygons and curtains.
#include "model/primitives/flatpolygon.h"

#include <algorithm>
#include <cassert>

#include "model/persisttext.h"
#include "model/polygon2d.h"
#include "model/primitives/kindsupport.h"
#include "model/primitives/modelsettings.h"
#include "model/primitives/primitivetypes.h"
#include "model/primitives/worldobject.h"

namespace {

// Reads the header in the order WriteHeaderValues writes it, point count first, and leaves the
// rest of the record to FinishKindRead. The count is checked before the constructor sizes its
// parameters by it.
TPrimitive* ReadFlatPolygon(const TRefString& name, TStream& stream) {
    std::uint32_t n = 0;
    std::uint32_t oneSided = 0;
    PersistReadUnsigned(stream, n);
    PersistReadUnsigned(stream, oneSided);
    CheckRecordCount(n, 3, kPersistUnsignedLimit);
    auto polygon = std::make_unique<TFlatPolygonPrimitive>(name, n, oneSided != 0);
    // The record marks every frozen variable; X0 and Y0 are frozen only where
    // it says so (an upright polygon stands with both free).
    polygon->GetStateObject()->SetFrozen(TPrimitive::kX0, false);
    polygon->GetStateObject()->SetFrozen(TPrimitive::kY0, false);
    // Comes after the two releases above, because the constructor has frozen X0 and Y0 and the
    // record can only add marks.
    return FinishKindRead(std::move(polygon), stream);
}

TPrimitive* ReadCurtain(const TRefString& name, TStream& stream) {
    std::uint32_t axis = 0;
    std::uint32_t n = 0;
    PersistReadUnsigned(stream, axis);
    PersistReadUnsigned(stream, n);
    // The axis must be one of the three cases of TCurtainPrimitive::Place, which puts every vertex
    // at the origin for other values.
    CheckRecordCount(axis, 0, 2);
    CheckRecordCount(n, 2, kPersistUnsignedLimit);
    return FinishKindRead(std::make_unique<TCurtainPrimitive>(name, axis, n), stream);
}

}  // namespace

// --- Flat polygon ---------------------------------------------------------

void TFlatPolygonTopology::Refresh() const {
    // Box and orientation depend on the contour parameters, so they are worked out again only when
    // the stamp no longer holds.
    if (IsCacheValid(stamp_)) return;
    TPolygon2D contour;
    for (std::uint32_t i = 0; i < n_; ++i) {
        const TVector2D p = primitive_->GetContourPoint(i);
        contour.Append(p);
        if (i == 0) {
            box_.Start(p);
        } else {
            box_.Extend(p);
        }
    }
    // A contour that is not clockwise is walked backwards, so the front face comes out clockwise
    // whichever way the points were entered.
    reversed_ = !contour.IsClockwise();
    stamp_ = TakeChangeStamp();
}

std::uint32_t TFlatPolygonTopology::GetFaceVertex(std::uint32_t face,
                                                  std::uint32_t k) const {
    // Uses reversed_ as the last Refresh left it, so one must have run since the contour changed.
    // With n = 4 and a reversed contour, corner 0 is vertex 3 on the front and vertex 0 on the
    // back, which always runs opposite to the front.
    const std::uint32_t front = reversed_ ? n_ - 1 - k : k;
    return face == 0 ? front : n_ - 1 - front;
}

TVector2D TFlatPolygonTopology::GetCornerCoordinates(std::uint32_t face,
                                                     std::uint32_t k) const {
    // Has to come first: both box_ and the reversed_ that GetFaceVertex reads must fit the present
    // contour. Vertex i is contour point i, so the face's vertex index also finds the point to
    // normalize.
    Refresh();
    return box_.Normalize(primitive_->GetContourPoint(GetFaceVertex(face, k)));
}

// Both faces use the same n vertices, and each vertex has two shape parameters: a two-sided
// polygon of 4 points has 2 faces, 4 vertices and 8 shape parameters.
TFlatPolygonPrimitive::TFlatPolygonPrimitive(const TRefString& name, std::uint32_t n,
                                             bool oneSided)
    : TPolyhedronPrimitive(oneSided ? 1 : 2, n, 2 * n, name),
      n_(n),
      oneSided_(oneSided),
      topology_(this, n, oneSided) {
    assert(n >= 3 && "a flat polygon needs three contour points");
    NameContour(*GetStateObject(), kPoseCount, n);
    // Adding one offset to every contour point shifts an unrotated polygon just as X0 and Y0 do,
    // so with all of them free the same shift could be expressed in two ways.
    GetStateObject()->SetFrozen(kX0, true);
    GetStateObject()->SetFrozen(kY0, true);
    SetTypeId(RegisteredTypeId("flatpolygon", ReadFlatPolygon));
}

// The point count fixes the number of parameters, so the copy must be built with the same n_ and
// side setting before it can take over the values.
std::unique_ptr<TPrimitive> TFlatPolygonPrimitive::Clone(const TRefString& name) {
    return CloneWithParameters(
        *this, std::make_unique<TFlatPolygonPrimitive>(name, n_, oneSided_));
}

TVector2D TFlatPolygonPrimitive::GetContourPoint(std::uint32_t i) {
    return GetContourParameters(*this, kPoseCount, i);
}

void TFlatPolygonPrimitive::SetContourPoint(std::uint32_t i, const TVector2D& p) {
    SetContourParameters(*this, kPoseCount, i, p);
}

TVector3D TFlatPolygonPrimitive::GetLocalVertex(std::uint32_t i) {
    const TVector2D p = GetContourPoint(i);
    // The polygon lies off its local plane z = 0 by the model tolerance. This offset depends on no
    // parameter, so the derivatives have no z part.
    return TVector3D(p.x, p.y, GetModelTolerance());
}

TVector3D TFlatPolygonPrimitive::GetLocalVertexDerivative(std::uint32_t i,
                                                          std::uint32_t k) {
    // Parameters alternate x and y per point: e = 5 is the y of point 2. For a pose parameter the
    // unsigned difference wraps to a huge value, whose half matches no vertex, so the result is
    // zero.
    const std::uint32_t e = k - kPoseCount;
    if (e / 2 != i) return TVector3D(0, 0, 0);
    return e % 2 == 0 ? TVector3D(1, 0, 0) : TVector3D(0, 1, 0);
}

TPolyhedronPrimitive::sVertexShapeInputs TFlatPolygonPrimitive::GetVertexShapeInputs(
    std::uint32_t i) {
    return {kPoseCount + 2 * i, 2, kNoSharedShape};
}

void TFlatPolygonPrimitive::Draw(TDrawHandler& handler) {
    handler.BeginObject(this);
    for (std::uint32_t f = 0; f < GetFaceCount(); ++f)
        DrawKindFace(*this, handler, f, true);
    handler.EndObject(this);
}

void TFlatPolygonPrimitive::SetParametersFrozen(std::uint32_t pinCount,
                                                std::uint32_t dragPinCount,
                                                bool dragged) {
    // A pin count of 0 or 1 is passed on as 2; larger counts go through unchanged.
    TPolyhedronPrimitive::SetParametersFrozen(std::max<std::uint32_t>(pinCount, 2),
                                              dragPinCount, dragged);
}

std::uint32_t TFlatPolygonPrimitive::CollectFreeVariables(TVariableList& list) {
    // Contour coordinates may take either sign, so no lower or upper bound is set.
    return AppendFreeVariables(list, TVariableRef::kUnboundedLower,
                               TVariableRef::kUnboundedUpper);
}

void TFlatPolygonPrimitive::UpdateGeometry() {
    // Must precede the base class's update, since GetFaceVertex does not refresh the orientation
    // itself.
    topology_.Refresh();
    TPolyhedronPrimitive::UpdateGeometry();
}

void TFlatPolygonPrimitive::WriteHeaderValues(TStream& stream) {
    PersistWriteUnsigned(stream, n_);
    PersistWriteUnsigned(stream, oneSided_ ? 1 : 0);
}

// --- Curtain --------------------------------------------------------------

namespace {

// The length comes before the contour pairs, which makes 2n + 1 shape parameters in all.
constexpr std::uint32_t kCurtainLength = TPrimitive::kPoseCount;  // "majorAxis"
constexpr std::uint32_t kCurtainContour = TPrimitive::kPoseCount + 1;

}  // namespace

std::uint32_t TCurtainTopology::GetFaceVertex(std::uint32_t face, std::uint32_t k) const {
    // Panel f spans contour points f and f + 1, with the upper contour n vertices further on: with
    // n = 4, panel 2 is 2, 6, 7, 3. Nothing wraps, because the curtain is open and has only n - 1
    // panels.
    switch (k) {
        case 0:
            return face;
        case 1:
            return n_ + face;
        case 2:
            return n_ + face + 1;
        default:
            return face + 1;
    }
}

TVector2D TCurtainTopology::GetCornerCoordinates(std::uint32_t /*face*/,
                                                 std::uint32_t k) const {
    // Every panel fills the whole texture square, whatever its width.
    return UnitSquareCorner(k);
}

TCurtainPrimitive::TCurtainPrimitive(const TRefString& name, std::uint32_t majorAxis,
                                     std::uint32_t n)
    : TPolyhedronPrimitive(n - 1, 2 * n, 2 * n + 1, name),
      axis_(majorAxis),
      n_(n),
      topology_(n) {
    assert(n >= 2 && "a curtain needs two contour points");
    TStateObject* state = GetStateObject();
    state->SetVariableName(kCurtainLength, TRefString("majorAxis"));
    NameContour(*state, kCurtainContour, n);
    // Only the shift along the major axis stays free, as the contour points already cover the
    // other two directions. For axis 0 this freezes Y0 and Z0. It relies on the three shifts lying
    // next to each other from kX0.
    for (std::uint32_t a = 0; a < 3; ++a) {
        if (a != majorAxis) state->SetFrozen(kX0 + a, true);
    }
    SetTypeId(RegisteredTypeId("curtain", ReadCurtain));
}

std::unique_ptr<TPrimitive> TCurtainPrimitive::Clone(const TRefString& name) {
    return CloneWithParameters(*this,
                               std::make_unique<TCurtainPrimitive>(name, axis_, n_));
}

TVector2D TCurtainPrimitive::GetContourPoint(std::uint32_t i) {
    return GetContourParameters(*this, kCurtainContour, i);
}

void TCurtainPrimitive::SetContourPoint(std::uint32_t i, const TVector2D& p) {
    SetContourParameters(*this, kCurtainContour, i, p);
}

// Takes contour coordinates u, v and the distance h along the major axis: axis 1 gives (u, h, v).
// Being linear, it serves for the derivatives as well as the positions.
TVector3D TCurtainPrimitive::Place(double u, double v, double h) const {
    switch (axis_) {
        case 0:
            return TVector3D(h, u, v);
        case 1:
            return TVector3D(u, h, v);
        case 2:
            return TVector3D(u, v, h);
        default:
            return TVector3D(0, 0, 0);
    }
}

TVector3D TCurtainPrimitive::GetLocalVertex(std::uint32_t i) {
    // Vertices i and n + i share one contour point, so moving a point moves the panel edge at both
    // ends.
    const TVector2D p = GetContourPoint(i % n_);
    const double h = i < n_ ? 0.0 : GetParameterValue(kCurtainLength);
    return Place(p.x, p.y, h);
}

// The upper contour follows "majorAxis" one to one whatever its sign.
TVector3D TCurtainPrimitive::GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) {
    if (k == kCurtainLength) return i < n_ ? TVector3D(0, 0, 0) : Place(0, 0, 1);
    // With n = 4, vertex 6 belongs to point 2, and e = 5 is that point's y, so the result is
    // Place(0, 1, 0). Pose parameters wrap to huge values here and give zero.
    const std::uint32_t e = k - kCurtainContour;
    if (e / 2 != i % n_) return TVector3D(0, 0, 0);
    return e % 2 == 0 ? Place(1, 0, 0) : Place(0, 1, 0);
}

TPolyhedronPrimitive::sVertexShapeInputs TCurtainPrimitive::GetVertexShapeInputs(
    std::uint32_t i) {
    // Lower vertices name the length too, although their derivative by it is zero.
    return {kCurtainContour + 2 * (i % n_), 2, kCurtainLength};
}

bool TCurtainPrimitive::StartsVisibilityGroup(std::uint32_t /*face*/) {
    // The curtain can bend at each contour point, so no panel joins the group of the one before
    // it.
    return true;
}

void TCurtainPrimitive::SetParametersFrozen(std::uint32_t pinCount,
                                            std::uint32_t dragPinCount, bool dragged) {
    TPolyhedronPrimitive::SetParametersFrozen(std::max<std::uint32_t>(pinCount, 2),
                                              dragPinCount, dragged);
}

std::uint32_t TCurtainPrimitive::CollectFreeVariables(TVariableList& list) {
    // Taken before appending, so that the bounds for the length are looked for from this
    // primitive's first entry on and not among variables already in the list.
    const std::uint32_t first = list.GetCount();
    const std::uint32_t added = AppendFreeVariables(list, TVariableRef::kUnboundedLower,
                                                    TVariableRef::kUnboundedUpper);
    GiveShapeBounds(*this, list, first, kCurtainLength);
    return added;
}

std::unique_ptr<TWorldObject> TCurtainPrimitive::CreateWorldObject(TWorldCamera& camera) {
    return BuildWorldObject(camera, false);
}

void TCurtainPrimitive::WriteHeaderValues(TStream& stream) {
    // Axis first, then point count: ReadCurtain expects this order.
    PersistWriteUnsigned(stream, axis_);
    PersistWriteUnsigned(stream, n_);
}

void RegisterFlatPolygonAndCurtain() {
    RegisterPrimitiveCreator("flatpolygon", ReadFlatPolygon);
    RegisterPrimitiveCreator("curtain", ReadCurtain);
}
