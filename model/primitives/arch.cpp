// The arch primitive.
#include "model/primitives/arch.h"

#include <cmath>

#include "model/primitives/kindsupport.h"
#include "model/primitives/primitivetypes.h"

namespace {

// Builds an arch as a prism: a closed contour in the (y, z) plane, repeated at x = -L/2 and x =
// L/2. ArchPoint holds the contour as constant factors, and both the vertex positions and their
// derivatives read it, so the two stay in step. The topology takes its end face coordinates from
// the same vertices.
constexpr std::uint32_t kFaces = 15;
constexpr std::uint32_t kVertices = 26;
constexpr std::uint32_t kN = TArchPrimitive::kContourCount;
// One third of a quarter turn, from the system's rounded quarter turn.
constexpr double kStep = 0.5235987756666667;

constexpr TPrimitiveCreator ReadArch = ReadPrimitiveOfKind<TArchPrimitive>;

// A contour point's (y, z) as a sum of the parameters with constant
// factors: y = fW W + fRW RW, z = fH1 H1 + fH2 H2 + fRH RH.
struct sArchPoint {
    double fW, fRW, fH1, fH2, fRH;
};

// The walk starts at the crown of the opening, goes down its +y side to the floor, around the
// outside and back up the -y side. Point 2, for example, lies at y = 0.866 RW, z = H1 + 0.5 RH.
sArchPoint ArchPoint(std::uint32_t k) {
    switch (k) {
        case 0:
            return {0, 0, 1, 0, 1};
        case 1:
            return {0, std::sin(kStep), 1, 0, std::cos(kStep)};
        case 2:
            return {0, std::sin(2 * kStep), 1, 0, std::cos(2 * kStep)};
        case 3:
            return {0, 1, 1, 0, 0};
        case 4:
            return {0, 1, 0, 0, 0};
        case 5:
            return {0.5, 0, 0, 0, 0};
        case 6:
            return {0.5, 0, 1, 1, 1};
        case 7:
            return {-0.5, 0, 1, 1, 1};
        case 8:
            return {-0.5, 0, 0, 0, 0};
        case 9:
            return {0, -1, 0, 0, 0};
        case 10:
            return {0, -1, 1, 0, 0};
        case 11:
            return {0, -std::cos(kStep), 1, 0, std::sin(kStep)};
        // Point 12, since callers reduce the index modulo kN.
        default:
            return {0, -std::cos(2 * kStep), 1, 0, std::sin(2 * kStep)};
    }
}

}  // namespace

TArchTopology::TArchTopology(TArchPrimitive* primitive, const std::uint32_t* faceEnds,
                             const std::uint32_t* cornerVertices,
                             const std::int32_t* shared)
    : TStaticPolyhedronTopology(kVertices, kFaces, faceEnds, cornerVertices, nullptr,
                                shared),
      primitive_(primitive) {}

// The last two faces are the ends, whose corners are placed within the contour's bounding box; the
// other faces are plain quads.
TVector2D TArchTopology::GetCornerCoordinates(std::uint32_t face, std::uint32_t k) const {
    if (face < kFaces - 2) {
        return UnitSquareCorner(k);
    }
    if (!IsCacheValid(stamp_)) {
        // The first kN vertices are enough, as both ends have the same y and z.
        for (std::uint32_t v = 0; v < kN; ++v) {
            const TVector3D p = primitive_->GetLocalVertex(v);
            if (v == 0) {
                box_.Start(TVector2D(p.y, p.z));
            } else {
                box_.Extend(TVector2D(p.y, p.z));
            }
        }
        stamp_ = TakeChangeStamp();
    }
    const TVector3D p = primitive_->GetLocalVertex(GetFaceVertex(face, k));
    return box_.Normalize(TVector2D(p.y, p.z));
}

// The topology keeps raw pointers into tables_, so tables_ must be initialised first, which the
// order of declaration in the class decides.
TArchPrimitive::TArchPrimitive(const TRefString& name)
    : TPolyhedronPrimitive(kFaces, kVertices, 6, name),
      tables_(kN, true),
      topology_(this, tables_.faceEnds.get(), tables_.cornerVertices.get(),
                tables_.sharedFaces.get()) {
    static const char* const kNames[6] = {"L", "W", "RH", "RW", "H1", "H2"};
    for (std::uint32_t k = 0; k < 6; ++k) SetShapeName(k, TRefString(kNames[k]));
    SetTypeId(RegisteredTypeId("arch", ReadArch));
}

TArchPrimitive::~TArchPrimitive() = default;

std::unique_ptr<TPrimitive> TArchPrimitive::Clone(const TRefString& name) {
    return CloneWithParameters(*this, std::make_unique<TArchPrimitive>(name));
}

// With L = 2, W = 6, RH = 2, H1 = 3 and H2 = 1, vertex 19 is contour point 6 at the far end: (1,
// 3, 6).
TVector3D TArchPrimitive::GetLocalVertex(std::uint32_t i) {
    const sArchPoint a = ArchPoint(i % kN);
    const double x = (i < kN ? -0.5 : 0.5) * GetParameterValue(kL);
    return TVector3D(x, a.fW * GetParameterValue(kW) + a.fRW * GetParameterValue(kRW),
                     a.fH1 * GetParameterValue(kH1) + a.fH2 * GetParameterValue(kH2) +
                         a.fRH * GetParameterValue(kRH));
}

// Vertices are linear in the shape parameters, so each derivative is the bare factor, whatever the
// current values; other parameters give zero.
TVector3D TArchPrimitive::GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) {
    const sArchPoint a = ArchPoint(i % kN);
    switch (k) {
        case kL:
            return TVector3D(i < kN ? -0.5 : 0.5, 0, 0);
        case kW:
            return TVector3D(0, a.fW, 0);
        case kRW:
            return TVector3D(0, a.fRW, 0);
        case kH1:
            return TVector3D(0, 0, a.fH1);
        case kH2:
            return TVector3D(0, 0, a.fH2);
        case kRH:
            return TVector3D(0, 0, a.fRH);
        default:
            return TVector3D(0, 0, 0);
    }
}

void TArchPrimitive::Draw(TDrawHandler& handler) {
    DrawPrism(*this, handler, kN);
}

bool TArchPrimitive::StartsVisibilityGroup(std::uint32_t /*face*/) {
    return true;
}

void RegisterArchPrimitive() {
    RegisterPrimitiveCreator("arch", ReadArch);
}
