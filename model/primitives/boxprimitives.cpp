// The box-like kinds: coefficient tables of their vertices, their face
// tables and the two topologies whose texture follows the shape.
#include "model/primitives/boxprimitives.h"

#include <array>
#include <cmath>

#include "model/primitives/kindsupport.h"
#include "model/primitives/modelsettings.h"
#include "model/primitives/primitivetypes.h"

namespace {

// Coefficients: half a length along +x, -x, +y, -y, a whole one up, none.
constexpr TVector3D kXp(0.5, 0, 0);
constexpr TVector3D kXm(-0.5, 0, 0);
constexpr TVector3D kYp(0, 0.5, 0);
constexpr TVector3D kYm(0, -0.5, 0);
constexpr TVector3D kUp(0, 0, 1);
constexpr TVector3D kNo(0, 0, 0);

// Rows: vertices; columns: shape parameters in their order.

// L, W, H.
constexpr TVector3D kBoxCoefficients[8 * 3] = {
    kXp, kYm, kUp, kXp, kYp, kUp, kXm, kYp, kUp, kXm, kYm, kUp,
    kXp, kYm, kNo, kXp, kYp, kNo, kXm, kYp, kNo, kXm, kYm, kNo,
};
// bottomL, bottomW, topL, topW, H.
constexpr TVector3D kTruncatedPyramidCoefficients[8 * 5] = {
    kNo, kNo, kXp, kYm, kUp, kNo, kNo, kXp, kYp, kUp,  // 0, 1
    kNo, kNo, kXm, kYp, kUp, kNo, kNo, kXm, kYm, kUp,  // 2, 3
    kXp, kYm, kNo, kNo, kNo, kXp, kYp, kNo, kNo, kNo,  // 4, 5
    kXm, kYp, kNo, kNo, kNo, kXm, kYm, kNo, kNo, kNo,  // 6, 7
};
// L, W, H.
constexpr TVector3D kPyramidCoefficients[5 * 3] = {
    kXp, kYm, kNo, kXp, kYp, kNo, kXm, kYp, kNo, kXm, kYm, kNo, kNo, kNo, kUp,
};
// L, W.
constexpr TVector3D kRectangleCoefficients[4 * 2] = {
    kXp, kYm, kXp, kYp, kXm, kYp, kXm, kYm,
};
// W, H.
constexpr TVector3D kVerticalRectangleCoefficients[4 * 2] = {
    kYp, kNo, kYp, kUp, kYm, kUp, kYm, kNo,
};
// L, W, H.
constexpr TVector3D kRoofCoefficients[6 * 3] = {
    kXp, kYm, kNo, kXp, kYp, kNo, kXm, kYp, kNo,
    kXm, kYm, kNo, kXp, kNo, kUp, kXm, kNo, kUp,
};
// L, W, H, TopL.
constexpr TVector3D kSlantedRoofCoefficients[6 * 4] = {
    kXp, kYm, kNo, kNo, kXp, kYp, kNo, kNo, kXm, kYp, kNo, kNo,
    kXm, kYm, kNo, kNo, kNo, kNo, kUp, kXp, kNo, kNo, kUp, kXm,
};

// Faces of the box and the truncated pyramid.
constexpr std::uint32_t kBoxFaceEnds[6] = {4, 8, 12, 16, 20, 24};
// Corners are stored face after face; kBoxFaceEnds gives where each face stops, so face f starts
// at entry 4f. The winding is clockwise seen from outside: the top's 1, 0, 3, 2 runs (+x, +y),
// (+x, -y), (-x, -y), (-x, +y). Reversing a row would turn that face's normal round.
constexpr std::uint32_t kBoxCorners[24] = {
    2, 3, 7, 6,  // -x end
    1, 5, 4, 0,  // +x end
    0, 4, 7, 3,  // -y side
    1, 2, 6, 5,  // +y side
    5, 6, 7, 4,  // bottom
    1, 0, 3, 2,  // top
};
// One (u, v) pair per entry of kBoxCorners in the same order, so corner k of face f is at 8f + 2k.
// On the four upright faces v is 0 at the upper edge and 1 at the lower one.
constexpr double kBoxUV[48] = {
    0, 0, 1, 0, 1, 1, 0, 1,  //
    1, 0, 1, 1, 0, 1, 0, 0,  //
    1, 0, 1, 1, 0, 1, 0, 0,  //
    0, 0, 1, 0, 1, 1, 0, 1,  //
    0, 0, 1, 0, 1, 1, 0, 1,  //
    0, 1, 0, 0, 1, 0, 1, 1,  //
};
// Entry f names the face that shares its texture with face f. The relation is mutual: the two
// ends, the two sides, and bottom with top.
constexpr std::int32_t kBoxShares[6] = {1, 0, 3, 2, 5, 4};
// The sides, faces 2 and 3, run u the other way from kBoxUV. On faces 0 to 3 v must be exactly 0
// on the top edge and non-zero on the bottom one, because TTruncatedPyramidTopology tells the two
// edges apart by that value.
constexpr double kTruncatedPyramidUV[48] = {
    0, 0, 1, 0, 1, 1, 0, 1,  //
    1, 0, 1, 1, 0, 1, 0, 0,  //
    0, 0, 0, 1, 1, 1, 1, 0,  //
    1, 0, 0, 0, 0, 1, 1, 1,  //
    0, 0, 1, 0, 1, 1, 0, 1,  //
    0, 1, 0, 0, 1, 0, 1, 1,  //
};

constexpr std::uint32_t kPyramidFaceEnds[5] = {3, 6, 9, 12, 16};
// Each triangle is a base corner, the apex 4 and the next base corner. The quadrilateral base
// comes last, so the face ends go up in threes to 12 and then jump to 16.
constexpr std::uint32_t kPyramidCorners[16] = {0, 4, 1, 1, 4, 2, 2, 4,
                                               3, 3, 4, 0, 0, 1, 2, 3};
constexpr double kPyramidUV[32] = {
    1, 0, 0.5, 1, 0, 0,  //
    1, 0, 0.5, 1, 0, 0,  //
    1, 0, 0.5, 1, 0, 0,  //
    1, 0, 0.5, 1, 0, 0,  //
    0, 1, 0,   0, 1, 0, 1, 1,
};
// Opposite slopes pair up, 0 with 2 and 1 with 3; -1 marks the base, which has no partner.
constexpr std::int32_t kPyramidShares[5] = {2, 3, 0, 1, -1};

// Both rectangles: the two sides of one quadrilateral.
constexpr std::uint32_t kRectangleFaceEnds[2] = {4, 8};
// Both faces use the same four vertices in opposite directions, which is what gives them opposite
// normals. The tables hold for any kind whose vertices 0 to 3 go round the quadrilateral in order.
constexpr std::uint32_t kRectangleCorners[8] = {1, 0, 3, 2, 1, 2, 3, 0};
// Between the two faces a vertex keeps its v and swaps u for 1 - u: vertex 0 has (0, 0) on face 0
// and (1, 0) on face 1.
constexpr double kRectangleUV[16] = {0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0};
constexpr std::int32_t kRectangleShares[2] = {1, 0};

// Both roofs.
constexpr std::uint32_t kRoofFaceEnds[5] = {4, 7, 11, 14, 18};
// The slanted roof uses the same rows. There the gables 1 and 3 lean, because ridge vertices 4 and
// 5 are no longer above the ends of the eaves.
constexpr std::uint32_t kRoofCorners[18] = {
    0, 1, 2, 3,  // base
    0, 4, 1,     // +x gable
    1, 4, 5, 2,  // +y slope
    2, 5, 3,     // -x gable
    3, 5, 4, 0,  // -y slope
};
// On the slopes, faces 2 and 4, u is exactly 0 at the eave and 1 at the ridge.
// TSlantedRoofTopology depends on this to know which edge a corner lies on.
constexpr double kRoofUV[36] = {
    0, 0, 1,   0, 1, 1, 0, 1,  //
    1, 0, 0.5, 1, 0, 0,        //
    0, 0, 1,   0, 1, 1, 0, 1,  //
    1, 0, 0.5, 1, 0, 0,        //
    0, 0, 1,   0, 1, 1, 0, 1,  //
};
constexpr std::int32_t kRoofShares[5] = {-1, 3, 4, 1, 2};

// The disk: corner k at angle -(k x 6.283185308) / 16, (u, v) on the unit
// square's inscribed circle; its vertex coefficients follow from them.
struct sDiskTables {
    std::array<double, 2 * TDiskPrimitive::kCornerCount> uv;
    std::array<TVector3D, TDiskPrimitive::kCornerCount> coefficients;
    std::array<std::uint32_t, TDiskPrimitive::kCornerCount> corners;
    // A one-element face-end table: the disk's topology is handed its address, so it has to be an
    // object with a lasting place in memory and not a mere constant.
    std::uint32_t faceEnd = TDiskPrimitive::kCornerCount;
};

// The tables are built on the first call and live until the program ends. Disks hold pointers into
// them, so the function returns a reference to the one static object and must not hand out a
// temporary.
const sDiskTables& DiskTables() {
    static const sDiskTables tables = [] {
        constexpr double kFullTurn = 6.283185308;
        sDiskTables t;
        for (std::uint32_t k = 0; k < TDiskPrimitive::kCornerCount; ++k) {
            // The minus sign makes the corners run clockwise seen from above. Corner 4 is at minus
            // a quarter turn: u = 0.5, v = 0, and its coefficient is (0, -1, 0).
            const double angle = -(k * kFullTurn) / TDiskPrimitive::kCornerCount;
            const double u = (std::cos(angle) + 1) * 0.5;
            const double v = (std::sin(angle) + 1) * 0.5;
            t.uv[2 * k] = u;
            t.uv[2 * k + 1] = v;
            // Maps the unit square back to -1 .. 1. Taking the coefficient from u and v, and not
            // from the angle again, ties position and texture to the same rounded numbers.
            t.coefficients[k] = TVector3D((u - 0.5) * 2, (v - 0.5) * 2, 0);
            t.corners[k] = k;
        }
        return t;
    }();
    return tables;
}

// The disk's lift above the base plane.
constexpr double kDiskHeight = 0.001;

// |u| moved toward the middle by |ratio|.
double Squeeze(double u, double ratio) {
    // With ratio 0.5 the ends 0 and 1 go to 0.25 and 0.75; ratio 1 leaves u as it is and ratio 0
    // puts every u at 0.5.
    return 0.5 + (u - 0.5) * ratio;
}

// a / b, with a zero divisor taken as 1 so that a collapsed shape gives
// finite texture coordinates.
double SafeRatio(double a, double b) {
    return a / (b == 0 ? 1.0 : b);
}

}  // namespace

// --- TLinearShapePrimitive ------------------------------------------------

TLinearShapePrimitive::TLinearShapePrimitive(std::uint32_t faceCount,
                                             std::uint32_t vertexCount,
                                             std::uint32_t shapeCount,
                                             const TRefString& name,
                                             const TVector3D* coefficients)
    : TPolyhedronPrimitive(faceCount, vertexCount, shapeCount, name),
      vertexCount_(vertexCount),
      shapeCount_(shapeCount),
      coefficients_(coefficients) {}

// Adds up row i of the coefficient table, each entry scaled by its parameter's current value. For
// a box with L 2, W 4, H 3, vertex 0 has the row +x/2, -y/2, up and comes out as (1, -2, 3).
TVector3D TLinearShapePrimitive::GetLocalVertex(std::uint32_t i) {
    if (i >= vertexCount_) return TVector3D::Zero;
    // The virtual offset is the starting value, so a kind that is lifted off its base plane
    // overrides only that and keeps this sum.
    TVector3D p = GetVertexOffset(i);
    for (std::uint32_t k = 0; k < shapeCount_; ++k) {
        const TVector3D& c = coefficients_[i * shapeCount_ + k];
        const double value = GetParameterValue(kPoseCount + k);
        // Only the axes a parameter moves take part, so that a vertex is
        // exactly the parameter times its factor.
        if (c.x != 0) p.x += c.x * value;
        // Skipping zero factors also keeps an infinite or NaN parameter out of the axes it does
        // not drive, since zero times either is NaN.
        if (c.y != 0) p.y += c.y * value;
        if (c.z != 0) p.z += c.z * value;
    }
    return p;
}

TVector3D TLinearShapePrimitive::GetLocalVertexDerivative(std::uint32_t i,
                                                          std::uint32_t k) {
    // The test against kPoseCount has to come before the subtraction below: k is unsigned, and a
    // pose index would wrap to a huge column number.
    if (i >= vertexCount_ || k < kPoseCount || k >= kPoseCount + shapeCount_) {
        return TVector3D::Zero;
    }
    // The vertex is linear in the parameters, so the derivative is the coefficient itself,
    // whatever the current values are. The offset is constant in them and adds nothing.
    return coefficients_[i * shapeCount_ + (k - kPoseCount)];
}

TVector3D TLinearShapePrimitive::GetVertexOffset(std::uint32_t /*i*/) {
    return TVector3D::Zero;
}

// Called from the body of each kind's constructor. The order of the names must be the column order
// of the coefficient table, because position k becomes parameter kPoseCount + k in both.
void TLinearShapePrimitive::InitializeKind(std::initializer_list<const char*> shapeNames,
                                           TPrimitiveCreator creator) {
    std::uint32_t k = 0;
    for (const char* name : shapeNames) SetShapeName(k++, TRefString(name));
    // The id is looked up by the reader function, so the creator passed must be the same
    // ReadPrimitiveOfKind instance that RegisterBoxPrimitives enters for this kind.
    SetTypeId(GetPrimitiveTypeId(creator));
}

// --- the kinds ------------------------------------------------------------

TCubePrimitive::TCubePrimitive(const TRefString& name)
    : TLinearShapePrimitive(6, 8, 3, name, kBoxCoefficients),
      topology_(8, 6, kBoxFaceEnds, kBoxCorners, kBoxUV, kBoxShares) {
    InitializeKind({"L", "W", "H"}, ReadPrimitiveOfKind<TCubePrimitive>);
}

std::unique_ptr<TPrimitive> TCubePrimitive::Clone(const TRefString& name) {
    return CloneWithParameters(*this, std::make_unique<TCubePrimitive>(name));
}

TTruncatedPyramidTopology::TTruncatedPyramidTopology(TPrimitive* primitive)
    : TStaticPolyhedronTopology(8, 6, kBoxFaceEnds, kBoxCorners, kTruncatedPyramidUV,
                                kBoxShares),
      primitive_(primitive) {}

// Starts from the stored corner and narrows the shorter of the side's two horizontal edges. The
// lengths are read from the primitive on every call, so a changed shape shows without any update
// step.
TVector2D TTruncatedPyramidTopology::GetCornerCoordinates(std::uint32_t face,
                                                          std::uint32_t k) const {
    TVector2D uv = TStaticPolyhedronTopology::GetCornerCoordinates(face, k);
    // Bottom and top stay rectangles whatever the lengths are, so their stored coordinates already
    // fit.
    if (face > 3) return uv;
    // Ends (faces 0, 1) span the width, sides (2, 3) the length; parameters
    // bottomL 6, bottomW 7, topL 8, topW 9.
    const bool end = face < 2;
    const double top = primitive_->GetParameterValue(end ? 9 : 8);
    const double bottom = primitive_->GetParameterValue(end ? 7 : 6);
    // An exact comparison works here because v comes straight from the table and has not been
    // through any arithmetic.
    const bool onTop = uv.y == 0;
    if (bottom < top) {
        if (!onTop) uv.x = Squeeze(uv.x, SafeRatio(bottom, top));
    } else if (onTop) {
        // With bottomW 4 and topW 2 the ratio is 0.5 and the end's top corners move to u = 0.25
        // and 0.75. Equal lengths give ratio 1 and no change; two zero lengths give ratio 0, which
        // puts both top corners at 0.5.
        uv.x = Squeeze(uv.x, SafeRatio(top, bottom));
    }
    return uv;
}

// The topology gets this while the object is still being built. That works because its constructor
// only stores the pointer; parameters are first read when coordinates are asked for.
TTruncatedPyramidPrimitive::TTruncatedPyramidPrimitive(const TRefString& name)
    : TLinearShapePrimitive(6, 8, 5, name, kTruncatedPyramidCoefficients),
      topology_(this) {
    InitializeKind({"bottomL", "bottomW", "topL", "topW", "H"},
                   ReadPrimitiveOfKind<TTruncatedPyramidPrimitive>);
}

// The copy is built by its own constructor, so its topology points back to the copy and not to the
// source; the parameters are carried over afterwards.
std::unique_ptr<TPrimitive> TTruncatedPyramidPrimitive::Clone(const TRefString& name) {
    return CloneWithParameters(*this, std::make_unique<TTruncatedPyramidPrimitive>(name));
}

TPyramidPrimitive::TPyramidPrimitive(const TRefString& name)
    : TLinearShapePrimitive(5, 5, 3, name, kPyramidCoefficients),
      topology_(5, 5, kPyramidFaceEnds, kPyramidCorners, kPyramidUV, kPyramidShares) {
    InitializeKind({"L", "W", "H"}, ReadPrimitiveOfKind<TPyramidPrimitive>);
}

std::unique_ptr<TPrimitive> TPyramidPrimitive::Clone(const TRefString& name) {
    return CloneWithParameters(*this, std::make_unique<TPyramidPrimitive>(name));
}

TRectanglePrimitive::TRectanglePrimitive(const TRefString& name)
    : TLinearShapePrimitive(2, 4, 2, name, kRectangleCoefficients),
      topology_(4, 2, kRectangleFaceEnds, kRectangleCorners, kRectangleUV,
                kRectangleShares) {
    InitializeKind({"L", "W"}, ReadPrimitiveOfKind<TRectanglePrimitive>);
}

std::unique_ptr<TPrimitive> TRectanglePrimitive::Clone(const TRefString& name) {
    return CloneWithParameters(*this, std::make_unique<TRectanglePrimitive>(name));
}

TVector3D TRectanglePrimitive::GetVertexOffset(std::uint32_t /*i*/) {
    // Read anew on each call, so a change of the model tolerance moves existing rectangles too.
    return TVector3D(0, 0, GetModelTolerance());
}

TVerticalRectanglePrimitive::TVerticalRectanglePrimitive(const TRefString& name)
    : TLinearShapePrimitive(2, 4, 2, name, kVerticalRectangleCoefficients),
      topology_(4, 2, kRectangleFaceEnds, kRectangleCorners, kRectangleUV,
                kRectangleShares) {
    InitializeKind({"W", "H"}, ReadPrimitiveOfKind<TVerticalRectanglePrimitive>);
}

std::unique_ptr<TPrimitive> TVerticalRectanglePrimitive::Clone(const TRefString& name) {
    return CloneWithParameters(*this,
                               std::make_unique<TVerticalRectanglePrimitive>(name));
}

TRoofPrimitive::TRoofPrimitive(const TRefString& name)
    : TLinearShapePrimitive(5, 6, 3, name, kRoofCoefficients),
      topology_(6, 5, kRoofFaceEnds, kRoofCorners, kRoofUV, kRoofShares) {
    InitializeKind({"L", "W", "H"}, ReadPrimitiveOfKind<TRoofPrimitive>);
}

std::unique_ptr<TPrimitive> TRoofPrimitive::Clone(const TRefString& name) {
    return CloneWithParameters(*this, std::make_unique<TRoofPrimitive>(name));
}

TSlantedRoofTopology::TSlantedRoofTopology(TPrimitive* primitive)
    : TStaticPolyhedronTopology(6, 5, kRoofFaceEnds, kRoofCorners, kRoofUV, kRoofShares),
      primitive_(primitive) {}

TVector2D TSlantedRoofTopology::GetCornerCoordinates(std::uint32_t face,
                                                     std::uint32_t k) const {
    TVector2D uv = TStaticPolyhedronTopology::GetCornerCoordinates(face, k);
    // The base and the two end faces keep their stored coordinates; only the slopes are fitted.
    if (face != 2 && face != 4) return uv;
    // On a slope u = 0 is the eave (L, parameter 6), u = 1 the ridge (TopL,
    // parameter 9); v runs along the length.
    const double eave = primitive_->GetParameterValue(6);
    const double ridge = primitive_->GetParameterValue(9);
    const bool onEave = uv.x == 0;
    if (eave < ridge) {
        // With L 4 and TopL 8 the eave corners move to v = 0.25 and 0.75 while the ridge keeps the
        // full 0 to 1.
        if (onEave) uv.y = Squeeze(uv.y, SafeRatio(eave, ridge));
    } else if (!onEave) {
        uv.y = Squeeze(uv.y, SafeRatio(ridge, eave));
    }
    return uv;
}

TSlantedRoofPrimitive::TSlantedRoofPrimitive(const TRefString& name)
    : TLinearShapePrimitive(5, 6, 4, name, kSlantedRoofCoefficients), topology_(this) {
    InitializeKind({"L", "W", "H", "TopL"}, ReadPrimitiveOfKind<TSlantedRoofPrimitive>);
}

std::unique_ptr<TPrimitive> TSlantedRoofPrimitive::Clone(const TRefString& name) {
    return CloneWithParameters(*this, std::make_unique<TSlantedRoofPrimitive>(name));
}

// All disks share the tables of DiskTables(). No share table is passed, as the single face has no
// partner.
TDiskPrimitive::TDiskPrimitive(const TRefString& name)
    : TLinearShapePrimitive(1, kCornerCount, 1, name, DiskTables().coefficients.data()),
      topology_(kCornerCount, 1, &DiskTables().faceEnd, DiskTables().corners.data(),
                DiskTables().uv.data()) {
    InitializeKind({"R"}, ReadPrimitiveOfKind<TDiskPrimitive>);
}

std::unique_ptr<TPrimitive> TDiskPrimitive::Clone(const TRefString& name) {
    return CloneWithParameters(*this, std::make_unique<TDiskPrimitive>(name));
}

TVector3D TDiskPrimitive::GetLocalVertexDerivative(std::uint32_t i, std::uint32_t /*k*/) {
    // Putting kPoseCount in place of the asked input always passes the base class's test on k, so
    // only a vertex index out of range still gives zero.
    return TLinearShapePrimitive::GetLocalVertexDerivative(i, kPoseCount);
}

TVector3D TDiskPrimitive::GetVertexOffset(std::uint32_t /*i*/) {
    return TVector3D(0, 0, kDiskHeight);
}

void RegisterBoxPrimitives() {
    // The initialiser of a function-local static runs once, even if several threads arrive
    // together; the bool exists only to carry it.
    static const bool registered = [] {
        RegisterPrimitiveCreator("cube", ReadPrimitiveOfKind<TCubePrimitive>);
        RegisterPrimitiveCreator("truncatedpyramid",
                                 ReadPrimitiveOfKind<TTruncatedPyramidPrimitive>);
        RegisterPrimitiveCreator("pyramid", ReadPrimitiveOfKind<TPyramidPrimitive>);
        RegisterPrimitiveCreator("rectangle", ReadPrimitiveOfKind<TRectanglePrimitive>);
        RegisterPrimitiveCreator("verticalrectangle",
                                 ReadPrimitiveOfKind<TVerticalRectanglePrimitive>);
        RegisterPrimitiveCreator("roof", ReadPrimitiveOfKind<TRoofPrimitive>);
        RegisterPrimitiveCreator("slantedroof",
                                 ReadPrimitiveOfKind<TSlantedRoofPrimitive>);
        RegisterPrimitiveCreator("disk", ReadPrimitiveOfKind<TDiskPrimitive>);
        return true;
    }();
    (void)registered;
}
