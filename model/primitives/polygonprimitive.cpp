// The polygon primitive with its self-mapping texture, and the fixed-geometry
// primitive.
#include "model/primitives/polygonprimitive.h"

#include <algorithm>

#include "model/persisttext.h"
#include "model/primitives/kindsupport.h"
#include "model/primitives/kindsupport_internal.h"
#include "model/primitives/primitivetypes.h"
#include "model/primitives/worldobject.h"

// --- TPolygonPrimitiveTopology ----------------------------------------------

TPolygonPrimitiveTopology::TPolygonPrimitiveTopology(bool oneSided, std::uint32_t n)
    : oneSided_(oneSided), n_(n) {}

// Chooses the two longest box axes as the texture plane and stores the box corner and extents
// along them. For a size of (4, 1, 3), axisA_ becomes x and axisB_ becomes z. The comparisons are
// strict, so ties have a fixed outcome: (2, 2, 0) gives y first, then x.
void TPolygonPrimitiveTopology::RefreshCache() const {
    const TBox3D box = primitive_->GetBoundingBox();
    const TVector3D size = box.GetSize();
    std::uint32_t a = 0;
    if (size.x > size.y) {
        a = size.z > size.x ? 2 : 0;
    } else {
        a = size.z > size.y ? 2 : 1;
    }
    // The modulo steps name the two axes other than a; the longer one becomes b, and on a tie the
    // second wins.
    const std::uint32_t first = (a + 1) % 3;
    const std::uint32_t second = (a + 2) % 3;
    const std::uint32_t b = size[first] > size[second] ? first : second;
    axisA_ = a;
    axisB_ = b;
    origin_ = TVector2D(box.GetMin()[a], box.GetMin()[b]);
    extent_ = TVector2D(size[a], size[b]);
    cacheStamp_ = TakeChangeStamp();
}

// Maps a corner's world position into the bounding box, so the texture follows the polygon as it
// changes shape. With a box minimum of 2 and an extent of 4, a vertex at 5 gets 0.75. primitive_
// must be set before this is called.
TVector2D TPolygonPrimitiveTopology::GetCornerCoordinates(std::uint32_t face,
                                                          std::uint32_t k) const {
    if (!IsCacheValid(cacheStamp_)) RefreshCache();
    const TVector3D p = primitive_->GetWorldVertex(GetFaceVertex(face, k));
    // A polygon without extent along an axis (a line, a point) would divide
    // by zero there.
    const double sa = extent_.x != 0 ? extent_.x : 1.0;
    const double sb = extent_.y != 0 ? extent_.y : 1.0;
    return TVector2D((p[axisA_] - origin_.x) / sa, (p[axisB_] - origin_.y) / sb);
}

// --- TPolygonPrimitive ------------------------------------------------------

TPolygonPrimitive::TPolygonPrimitive(const TRefString& name, std::uint32_t n,
                                     bool oneSided)
    : TPolyhedronPrimitive(oneSided ? 1 : 2, n, 3 * n, name),
      n_(n),
      topology_(oneSided, n) {
    topology_.SetPrimitive(this);
    TStateObject* state = GetStateObject();
    static const char kAxes[3] = {'x', 'y', 'z'};
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t a = 0; a < 3; ++a) {
            // Shape names count from the first shape value, while SetFrozen below takes absolute
            // indices and needs the kPoseCount offset. For y of point 2 that is 7 here and
            // kPoseCount + 7 there.
            SetShapeName(3 * i + a, NumberedName(kAxes[a], i));
        }
        // Freezes the point's local z, so that x and y remain to shape the polygon within its own
        // plane.
        state->SetFrozen(kPoseCount + 3 * i + 2, true);
    }
    state->SetFrozen(kX0, true);
    state->SetFrozen(kY0, true);
    SetTypeId(GetPrimitiveTypeId(ReadRecord));
}

TVector3D TPolygonPrimitive::GetPoint(std::uint32_t i) {
    const std::uint32_t k = kPoseCount + 3 * i;
    return TVector3D(GetParameterValue(k), GetParameterValue(k + 1),
                     GetParameterValue(k + 2));
}

// Writes all three coordinates, the frozen z included, and leaves the frozen flags alone. The
// index is not checked, so i must be below n_.
void TPolygonPrimitive::SetPoint(std::uint32_t i, const TVector3D& p) {
    TStateObject* state = GetStateObject();
    const std::uint32_t k = kPoseCount + 3 * i;
    state->SetValue(k, p.x);
    state->SetValue(k + 1, p.y);
    state->SetValue(k + 2, p.z);
}

std::unique_ptr<TPrimitive> TPolygonPrimitive::Clone(const TRefString& name) {
    return CloneWithParameters(*this,
                               std::make_unique<TPolygonPrimitive>(name, n_, false));
}

TVector3D TPolygonPrimitive::GetLocalVertex(std::uint32_t i) {
    return i < n_ ? GetPoint(i) : TVector3D::Zero;
}

TVector3D TPolygonPrimitive::GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) {
    // The test against kPoseCount has to come first, because the unsigned subtraction would wrap
    // for a pose index. For k = kPoseCount + 7, the division picks point 2 and the remainder picks
    // y.
    if (k < kPoseCount || (k - kPoseCount) / 3 != i) return TVector3D::Zero;
    TVector3D unit = TVector3D::Zero;
    unit[(k - kPoseCount) % 3] = 1;
    return unit;
}

// Tells which shape values move vertex i: the three starting at its own x, or none when i is out
// of range. This must agree with the nonzero cases of GetLocalVertexDerivative.
TPolyhedronPrimitive::sVertexShapeInputs TPolygonPrimitive::GetVertexShapeInputs(
    std::uint32_t i) {
    if (i >= n_) return {kPoseCount, 0, kNoSharedShape};
    return {kPoseCount + 3 * i, 3, kNoSharedShape};
}

const TPolyhedronTopology* TPolygonPrimitive::GetTopology() {
    // The topology reads world vertices and the box through this back pointer, so it is set again
    // on each request.
    topology_.SetPrimitive(this);
    return &topology_;
}

void TPolygonPrimitive::Draw(TDrawHandler& handler) {
    handler.BeginObject(this);
    for (std::uint32_t f = 0; f < GetFaceCount(); ++f) {
        // The handler's concave split rewrites the polygon's normal; the
        // cached faces stay as they are.
        TPolygon3D polygon = GetFacePolygon3D(f);
        TPolygon2D texture = GetFacePolygon2D(f);
        const TTextureId id = GetFaceAttachmentRaw(handler, f);
        // A triangle cannot be concave and goes straight to the handler; any other count takes the
        // concave path, even if the polygon happens to be convex.
        if (polygon.GetCount() == 3) {
            handler.DrawPolygon(GetFaceId(f), &polygon, &texture, id);
        } else {
            handler.DrawConcavePolygon(GetFaceId(f), &polygon, &texture, id);
        }
    }
    handler.EndObject(this);
}

void TPolygonPrimitive::SetParametersFrozen(std::uint32_t pinCount,
                                            std::uint32_t dragPinCount, bool dragged) {
    // Passes on a pin count of at least 2: 0 and 1 become 2, while 3 stays 3. The template
    // argument is spelled out because the literal 2 is an int and deduction would fail.
    TPolyhedronPrimitive::SetParametersFrozen(std::max<std::uint32_t>(pinCount, 2),
                                              dragPinCount, dragged);
}

std::uint32_t TPolygonPrimitive::CollectFreeVariables(TVariableList& list) {
    // Point coordinates may take either sign, so the variables get no bounds.
    return AppendFreeVariables(list, TVariableRef::kUnboundedLower,
                               TVariableRef::kUnboundedUpper);
}

std::unique_ptr<TWorldObject> TPolygonPrimitive::CreateWorldObject(TWorldCamera& camera) {
    return BuildWorldObject(camera, false);
}

// The point count goes into the header because ReadRecord needs it before it can construct the
// polygon.
void TPolygonPrimitive::WriteHeaderValues(TStream& stream) {
    PersistWriteUnsigned(stream, n_);
}

// Reads the count, builds a polygon with 3 * n shape values and lets Read fill it. The caller owns
// the returned pointer; a failed Read destroys the polygon and yields null, and too small a count
// throws.
TPrimitive* TPolygonPrimitive::ReadRecord(const TRefString& name, TStream& stream) {
    std::uint32_t n = 0;
    PersistReadUnsigned(stream, n);
    // Fewer than three points make no face.
    if (n < kMinimumPoints) throw MPersistent::kErrUnsignedRange;
    auto primitive = std::make_unique<TPolygonPrimitive>(name, n, false);
    if (!primitive->Read(stream)) return nullptr;
    return primitive.release();
}

void RegisterPolygonPrimitive() {
    // The function-local static makes registration run once, however often this is called.
    static const bool registered =
        RegisterPrimitiveCreator("polygon", TPolygonPrimitive::ReadRecord);
    (void)registered;
}

// --- TFixedGeometryPrimitive ------------------------------------------------

TFixedGeometryPrimitive::TFixedGeometryPrimitive(
    std::unique_ptr<TPolyhedronTopology> topology, const TGrowArray<TVector3D>& positions,
    const TRefString& name, std::uint32_t shapeCount)
    : TPolyhedronPrimitive(topology->GetFaceCount(), topology->GetVertexCount(),
                           shapeCount, name),
      topology_(std::move(topology)),
      positions_(positions),
      shapeCount_(shapeCount) {
    static const char* const kNames[3][3] = {
        {"scale", nullptr, nullptr}, {"radius", "height", nullptr}, {"L", "W", "H"}};
    // Other counts leave the shape values unnamed. The lower bound also keeps shapeCount - 1 from
    // wrapping when the count is 0.
    if (shapeCount >= 1 && shapeCount <= 3) {
        for (std::uint32_t k = 0; k < shapeCount; ++k) {
            SetShapeName(k, TRefString(kNames[shapeCount - 1][k]));
        }
    }
}

// Copying is not supported, so callers must be ready for null.
std::unique_ptr<TPrimitive> TFixedGeometryPrimitive::Clone(const TRefString& /*name*/) {
    return nullptr;
}

// Gives the absolute index of the parameter that scales an axis, or -1 for no scaling. One value
// scales all axes, two split into x and y against z, and three give each axis its own.
std::int32_t TFixedGeometryPrimitive::ScaleParameter(std::uint32_t axis) const {
    switch (shapeCount_) {
        case 1:
            return kPoseCount;
        case 2:
            return axis < 2 ? kPoseCount : kPoseCount + 1;
        case 3:
            return static_cast<std::int32_t>(kPoseCount + axis);
        default:
            return -1;
    }
}

TVector3D TFixedGeometryPrimitive::GetLocalVertex(std::uint32_t i) {
    if (i >= positions_.GetCount()) return TVector3D::Zero;
    // Works on a copy, so the stored positions stay unscaled. With radius 2 and height 5, (1, 0,
    // 1) becomes (2, 0, 5).
    TVector3D p = positions_[i];
    for (std::uint32_t a = 0; a < 3; ++a) {
        const std::int32_t k = ScaleParameter(a);
        if (k >= 0) p[a] *= GetParameterValue(static_cast<std::uint32_t>(k));
    }
    return p;
}

TVector3D TFixedGeometryPrimitive::GetLocalVertexDerivative(std::uint32_t i,
                                                            std::uint32_t k) {
    TVector3D d = TVector3D::Zero;
    if (i >= positions_.GetCount()) return d;
    for (std::uint32_t a = 0; a < 3; ++a) {
        // Each coordinate is its stored value times one parameter, so the derivative is the stored
        // value itself. For (1, 2, 3) and k = kPoseCount, a single scale gives (1, 2, 3), while
        // three separate ones give (1, 0, 0).
        if (ScaleParameter(a) == static_cast<std::int32_t>(k)) d[a] = positions_[i][a];
    }
    return d;
}

// Writes nothing and reports that through the false result.
bool TFixedGeometryPrimitive::Write(TStream& /*stream*/) {
    return false;
}
