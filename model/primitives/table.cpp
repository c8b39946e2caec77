// The table primitive.
#include "model/primitives/table.h"

#include "model/primitives/kindsupport.h"
#include "model/primitives/kindsupport_internal.h"
#include "model/primitives/primitivetypes.h"
#include "model/stateobject.h"

namespace {

// Models a table as five boxes, one slab and four legs, that share one corner numbering. Layout
// and textures never depend on the parameters, so one constant topology serves every table, and
// only the vertex positions are computed from the parameter values. A vertex number splits into a
// box (i / 8) and a corner of it (i % 8), which the position and derivative code both use. The
// face tables rely on the same numbering, so they must change together with the corner signs.
constexpr std::uint32_t kTableFaces = 22;
constexpr std::uint32_t kTableVertices = 40;

// Running totals of corners: each face has four, so face f owns entries 4f to 4f + 3 of
// kTableCorners.
constexpr std::uint32_t kTableFaceEnds[kTableFaces] = {
    4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64, 68, 72, 76, 80, 84, 88};
// clang-format off
constexpr std::uint32_t kTableCorners[4 * kTableFaces] = {
    0, 1, 2, 3,      3, 2, 6, 7,      7, 6, 5, 4,      4, 5, 1, 0,      // slab sides
    2, 1, 5, 6,      3, 7, 4, 0,                                        // top, underside
    8, 9, 10, 11,    11, 10, 14, 15,  15, 14, 13, 12,  12, 13, 9, 8,    // leg 1
    16, 17, 18, 19,  19, 18, 22, 23,  23, 22, 21, 20,  20, 21, 17, 16,  // leg 2
    24, 25, 26, 27,  27, 26, 30, 31,  31, 30, 29, 28,  28, 29, 25, 24,  // leg 3
    32, 33, 34, 35,  35, 34, 38, 39,  39, 38, 37, 36,  36, 37, 33, 32,  // leg 4
};
// clang-format on
// (0,0) (1,0) (1,1) (0,1) on every face but the top, which turns it.
constexpr double kSquare[8] = {0, 0, 1, 0, 1, 1, 0, 1};
// Matches the top's corner order 2, 1, 5, 6, so that u grows with x and v grows towards -y.
constexpr double kTop[8] = {1, 0, 1, 1, 0, 1, 0, 0};
// Pairs opposite faces in both directions: 0 with 2, 1 with 3, top with underside, and likewise
// within each leg.
constexpr std::int32_t kTableShared[kTableFaces] = {
    2, 3, 0, 1, 5, 4, 8, 9, 6, 7, 12, 13, 10, 11, 16, 17, 14, 15, 20, 21, 18, 19};

// Spreads the two patterns over all faces at compile time, eight numbers (four u, v pairs) per
// face; the top's begin at index 32.
struct sTableCoordinates {
    double values[8 * kTableFaces];
    constexpr sTableCoordinates() : values() {
        for (std::uint32_t f = 0; f < kTableFaces; ++f) {
            const double* corners = f == 4 ? kTop : kSquare;
            for (std::uint32_t j = 0; j < 8; ++j) values[8 * f + j] = corners[j];
        }
    }
};
constexpr sTableCoordinates kCoordinates;

const TStaticPolyhedronTopology kTopology(kTableVertices, kTableFaces, kTableFaceEnds,
                                          kTableCorners, kCoordinates.values,
                                          kTableShared);

// Corner k of a box (x = +a: 0 1 2 3, x = -a: 4 5 6 7) as signs of the
// half-extents along x and y and whether it lies at the upper height.
struct sCornerSigns {
    double sx;
    double sy;
    bool upper;
};
// The row order is the vertex numbering that kTableCorners refers to, so rows cannot be swapped on
// their own.
constexpr sCornerSigns kBoxCorner[8] = {{1, -1, false}, {1, -1, true},   {1, 1, true},
                                        {1, 1, false},  {-1, -1, false}, {-1, -1, true},
                                        {-1, 1, true},  {-1, 1, false}};
// Leg centres as signs of (LegOX, LegOY).
constexpr double kLegSign[4][2] = {{1, -1}, {-1, -1}, {-1, 1}, {1, 1}};

constexpr TPrimitiveCreator ReadTable = ReadPrimitiveOfKind<TTablePrimitive>;

constexpr double kTopHLowerFactor = 0.5;
constexpr double kLegWLowerFactor = 0.3333333333333333;

}  // namespace

TTablePrimitive::TTablePrimitive(const TRefString& name)
    : TPolyhedronPrimitive(kTableFaces, kTableVertices, 7, name) {
    // Same order as eShape, because the names are assigned by position.
    static const char* const kNames[7] = {"TopL", "TopW",  "TopH", "LegH",
                                          "LegW", "LegOX", "LegOY"};
    for (std::uint32_t k = 0; k < 7; ++k) SetShapeName(k, TRefString(kNames[k]));
    SetTypeId(RegisteredTypeId("table", ReadTable));
}

std::unique_ptr<TPrimitive> TTablePrimitive::Clone(const TRefString& name) {
    return CloneWithParameters(*this, std::make_unique<TTablePrimitive>(name));
}

// Vertex 21, for example, is corner 5 of leg 1: x = -LegOX - LegW, y = -LegOY - LegW, z = LegH.
// The parameters are half-extents, so the signs are applied without a factor of 0.5.
TVector3D TTablePrimitive::GetLocalVertex(std::uint32_t i) {
    const sCornerSigns& c = kBoxCorner[i % 8];
    const double legH = GetParameterValue(kLegH);
    if (i < 8) {
        return TVector3D(c.sx * GetParameterValue(kTopL), c.sy * GetParameterValue(kTopW),
                         c.upper ? legH + GetParameterValue(kTopH) : legH);
    }
    // Box 0 is the slab, hence the - 1; slab vertices have to be dealt with before this, or the
    // unsigned index would wrap.
    const double* leg = kLegSign[i / 8 - 1];
    const double w = GetParameterValue(kLegW);
    return TVector3D(leg[0] * GetParameterValue(kLegOX) + c.sx * w,
                     leg[1] * GetParameterValue(kLegOY) + c.sy * w, c.upper ? legH : 0.0);
}

TVector3D TTablePrimitive::GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) {
    const sCornerSigns& c = kBoxCorner[i % 8];
    if (i < 8) {
        switch (k) {
            case kTopL:
                return TVector3D(c.sx, 0, 0);
            case kTopW:
                return TVector3D(0, c.sy, 0);
            case kTopH:
                return TVector3D(0, 0, c.upper ? 1.0 : 0.0);
            case kLegH:
                // The slab rests on the legs, so a change of LegH lifts all eight of its vertices,
                // but only the upper corners of a leg.
                return TVector3D(0, 0, 1);
            default:
                return TVector3D(0, 0, 0);
        }
    }
    const double* leg = kLegSign[i / 8 - 1];
    switch (k) {
        case kLegH:
            return TVector3D(0, 0, c.upper ? 1.0 : 0.0);
        case kLegW:
            return TVector3D(c.sx, c.sy, 0);
        case kLegOX:
            return TVector3D(leg[0], 0, 0);
        case kLegOY:
            return TVector3D(0, leg[1], 0);
        default:
            return TVector3D(0, 0, 0);
    }
}

const TPolyhedronTopology* TTablePrimitive::GetTopology() {
    return &kTopology;
}

bool TTablePrimitive::StartsVisibilityGroup(std::uint32_t face) {
    // The first face of the slab and of each leg; these numbers follow from six slab faces and
    // then four per leg.
    return face == 0 || face == 6 || face == 10 || face == 14 || face == 18;
}

std::uint32_t TTablePrimitive::CollectFreeVariables(TVariableList& list) {
    // Remembered before the call so that entries already in the list keep their bounds.
    const std::uint32_t first = list.GetCount();
    const std::uint32_t added = TPrimitive::CollectFreeVariables(list);
    for (std::uint32_t j = first; j < first + added; ++j) {
        TVariableRef& ref = list[j];
        // A variable held by another object is numbered in that object's own terms, so comparing
        // it with kTopH or kLegW would be meaningless.
        if (ref.port != GetStateObject()) continue;
        // A lower bound of 0.6 becomes 0.3 here and about 0.2 for LegW; upper bounds stay as they
        // are.
        if (ref.variable == kTopH) ref.lower *= kTopHLowerFactor;
        if (ref.variable == kLegW) ref.lower *= kLegWLowerFactor;
    }
    return added;
}

void RegisterTablePrimitive() {
    RegisterPrimitiveCreator("table", ReadTable);
}
