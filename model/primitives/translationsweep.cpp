// The translation sweep.
#include "model/primitives/translationsweep.h"

#include <algorithm>
#include <cassert>

#include "model/persisttext.h"
#include "model/polygon2d.h"
#include "model/primitives/kindsupport.h"
#include "model/primitives/primitivetypes.h"
#include "model/stateobject.h"

namespace {

// Models a prism whose outline is itself made of parameters, so its points can be moved or tied to
// other objects. Because an edit can flip the outline's direction, the geometry update first tests
// the orientation and tells the topology, which then hands out the corners of every face in
// reverse if needed. Vertices, derivatives and contour edits all use the same numbering, two
// parameters per point after the sweep length. The axis and point count are fixed at construction
// and precede the other values in a document.
TPrimitive* ReadSweep(const TRefString& name, TStream& stream) {
    std::uint32_t axis = 0;
    std::uint32_t n = 0;
    PersistReadUnsigned(stream, axis);
    PersistReadUnsigned(stream, n);
    CheckRecordCount(axis, 0, 2);
    CheckRecordCount(n, 3, kPersistUnsignedLimit);
    return FinishKindRead(std::make_unique<TTranslationSweepPrimitive>(name, axis, n),
                          stream);
}

}  // namespace

// No texture table is passed (nullptr), since the cap coordinates change with the contour and are
// worked out on request. The primitive pointer is only stored here, as the primitive is still
// being constructed.
TTranslationSweepTopology::TTranslationSweepTopology(
    TTranslationSweepPrimitive* primitive, std::uint32_t n, const std::uint32_t* faceEnds,
    const std::uint32_t* cornerVertices, const std::int32_t* shared)
    : TStaticPolyhedronTopology(2 * n, n + 2, faceEnds, cornerVertices, nullptr, shared),
      primitive_(primitive) {}

std::uint32_t TTranslationSweepTopology::TableCorner(std::uint32_t face,
                                                     std::uint32_t k) const {
    // On a reversed four-corner face 0, 1, 2, 3 become 3, 2, 1, 0. k must be below the face's
    // corner count, or the subtraction wraps.
    return reversed_ ? GetFaceVertexCount(face) - k - 1 : k;
}

std::uint32_t TTranslationSweepTopology::GetFaceVertex(std::uint32_t face,
                                                       std::uint32_t k) const {
    return TStaticPolyhedronTopology::GetFaceVertex(face, TableCorner(face, k));
}

TVector2D TTranslationSweepTopology::GetCornerCoordinates(std::uint32_t face,
                                                          std::uint32_t k) const {
    // The same mapping as in GetFaceVertex, so a texture coordinate stays with its vertex when the
    // walk is reversed.
    const std::uint32_t corner = TableCorner(face, k);
    if (face < GetFaceCount() - 2) {
        return UnitSquareCorner(corner);
    }
    const std::uint32_t n = GetVertexCount() / 2;
    // The box takes in all n points, so it is kept until the change stamp is out of date instead
    // of being rebuilt for each corner.
    if (!IsCacheValid(stamp_)) {
        box_.Start(primitive_->GetContourPoint(0));
        for (std::uint32_t i = 1; i < n; ++i) box_.Extend(primitive_->GetContourPoint(i));
        stamp_ = TakeChangeStamp();
    }
    // The second cap lists the contour backwards: with n = 5, table corner 1 is contour point 3.
    const std::uint32_t c = face == n ? corner : n - corner - 1;
    return box_.Normalize(primitive_->GetContourPoint(c));
}

TTranslationSweepPrimitive::TTranslationSweepPrimitive(const TRefString& name,
                                                       std::uint32_t axis,
                                                       std::uint32_t n)
    : TPolyhedronPrimitive(n + 2, 2 * n, 2 * n + 1, name),
      axis_(axis),
      n_(n),
      tables_(n, false),
      topology_(this, n, tables_.faceEnds.get(), tables_.cornerVertices.get(),
                tables_.sharedFaces.get()) {
    assert(n >= 3 && "a sweep needs three contour points");
    SetShapeName(0, TRefString("majorAxis"));
    NameContour(*GetStateObject(), kFirstContour, n);
    SetTypeId(RegisteredTypeId("translationsweep", ReadSweep));
    for (std::uint32_t k = 0; k < 3; ++k) {
        // Adding one offset to all contour points already shifts the body across the sweep axis.
        // For axis 2, x and y are frozen and z stays free.
        if (k != axis) GetStateObject()->SetFrozen(kX0 + k, true);
    }
}

TTranslationSweepPrimitive::~TTranslationSweepPrimitive() = default;

std::unique_ptr<TPrimitive> TTranslationSweepPrimitive::Clone(const TRefString& name) {
    return CloneWithParameters(
        *this, std::make_unique<TTranslationSweepPrimitive>(name, axis_, n_));
}

TVector2D TTranslationSweepPrimitive::GetContourPoint(std::uint32_t i) {
    return GetContourParameters(*this, kFirstContour, i);
}

void TTranslationSweepPrimitive::SetContourPoint(std::uint32_t i, const TVector2D& p) {
    const double values[2] = {p.x, p.y};
    for (std::uint32_t a = 0; a < 2; ++a) {
        std::uint32_t outputIndex = 0;
        TPort* port = nullptr;
        // Each coordinate is looked up separately, as u and v may be bound to different objects. A
        // binding to a port that is not a state object is left unchanged.
        GetParameterBinding(kFirstContour + 2 * i + a, outputIndex, port);
        // Parameters are bound to variables of state objects: the own one or
        // the shared variables of another object.
        if (auto* state = dynamic_cast<TStateObject*>(port)) {
            state->SetValue(outputIndex, values[a]);
        }
    }
}

// In all three cases the u direction crossed with the v direction points against the sweep axis,
// so one clockwise test serves every axis. The mapping has no constant term, which lets the
// derivatives use it too.
TVector3D TTranslationSweepPrimitive::MapContourPoint(const TVector2D& p,
                                                      double d) const {
    switch (axis_) {
        case 0:
            return TVector3D(d, -p.x, p.y);
        case 1:
            return TVector3D(p.x, d, p.y);
        case 2:
            return TVector3D(-p.x, p.y, d);
        default:
            return TVector3D(0, 0, 0);
    }
}

TVector3D TTranslationSweepPrimitive::GetLocalVertex(std::uint32_t i) {
    const double m = GetParameterValue(kMajorAxis);
    const bool far = i >= n_;
    // With a length of 4 the ends lie at 0 and 4 along z, but at -2 and 2 along x or y.
    const double d = axis_ == 2 ? (far ? m : 0.0) : (far ? 0.5 : -0.5) * m;
    return MapContourPoint(GetContourPoint(i % n_), d);
}

TVector3D TTranslationSweepPrimitive::GetLocalVertexDerivative(std::uint32_t i,
                                                               std::uint32_t k) {
    const bool far = i >= n_;
    if (k == kMajorAxis) {
        const double e = axis_ == 2 ? (far ? 1.0 : 0.0) : (far ? 0.5 : -0.5);
        return MapContourPoint(TVector2D(0, 0), e);
    }
    // Offset 7 is the v of point 3 and affects only vertices 3 and n + 3. A pose index wraps to a
    // huge offset that matches no point, which gives zero.
    const std::uint32_t q = k - kFirstContour;
    if (q / 2 != i % n_) return TVector3D(0, 0, 0);
    return MapContourPoint(q % 2 == 0 ? TVector2D(1, 0) : TVector2D(0, 1), 0);
}

TPolyhedronPrimitive::sVertexShapeInputs TTranslationSweepPrimitive::GetVertexShapeInputs(
    std::uint32_t i) {
    // These three parameters are the ones with a derivative above; for n = 5, vertex 7 uses point
    // 2, at offsets 4 and 5.
    return {kFirstContour + 2 * (i % n_), 2, kMajorAxis};
}

void TTranslationSweepPrimitive::Draw(TDrawHandler& handler) {
    DrawPrism(*this, handler, n_);
}

bool TTranslationSweepPrimitive::StartsVisibilityGroup(std::uint32_t /*face*/) {
    return true;
}

void TTranslationSweepPrimitive::SetParametersFrozen(std::uint32_t pinCount,
                                                     std::uint32_t dragPinCount,
                                                     bool dragged) {
    TPolyhedronPrimitive::SetParametersFrozen(std::max<std::uint32_t>(pinCount, 2),
                                              dragPinCount, dragged);
}

std::uint32_t TTranslationSweepPrimitive::CollectFreeVariables(TVariableList& list) {
    const std::uint32_t first = list.GetCount();
    const std::uint32_t added = AppendFreeVariables(list, TVariableRef::kUnboundedLower,
                                                    TVariableRef::kUnboundedUpper);
    // Runs after the append because it adjusts entries already listed, from first on. Contour
    // coordinates may have either sign and stay unbounded.
    GiveShapeBounds(*this, list, first, kMajorAxis);
    return added;
}

void TTranslationSweepPrimitive::UpdateGeometry() {
    if (IsCacheValid(changeStamp_)) return;
    // The contour as the vertices see it (through the bindings), so that
    // the orientation always belongs to the points the faces are made of.
    TPolygon2D contour;
    for (std::uint32_t i = 0; i < n_; ++i) contour.Append(GetContourPoint(i));
    // Must come before the base class update, which builds the face polygons from the corner order
    // set here.
    topology_.SetReversed(!contour.IsClockwise());
    TPolyhedronPrimitive::UpdateGeometry();
}

// Axis first, then the point count, the order in which ReadSweep takes them.
void TTranslationSweepPrimitive::WriteHeaderValues(TStream& stream) {
    PersistWriteUnsigned(stream, axis_);
    PersistWriteUnsigned(stream, n_);
}

void RegisterTranslationSweepPrimitive() {
    RegisterPrimitiveCreator("translationsweep", ReadSweep);
}
