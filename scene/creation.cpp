// The creation commands (scene/creation.h): per kind the primitive built,
// its "$low ascii" name entries and its default shape, plain (scaled from
// the size unit m) and stacked (from the size vector D).
#include "scene/creation.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "model/box3d.h"
#include "model/documentname.h"
#include "model/hostservices.h"
#include "model/modeltolerance.h"
#include "model/primitives/arch.h"
#include "model/primitives/boxprimitives.h"
#include "model/primitives/facetedsolids.h"
#include "model/primitives/flatpolygon.h"
#include "model/primitives/importedgeometry.h"
#include "model/primitives/line.h"
#include "model/primitives/quadricprimitives.h"
#include "model/primitives/stair.h"
#include "model/primitives/table.h"
#include "model/primitives/translationsweep.h"
#include "model/stateobject.h"
#include "model/vector2d.h"
#include "model/vector3d.h"
#include "scene/constraints/vertexref.h"
#include "scene/placement.h"
#include "scene/symbolicpins.h"
#include "scene/worldscene.h"

namespace {

// The rounded turns the modeling core uses.
constexpr double kFullTurn = 6.283185308;
constexpr double kHalfTurn = 3.141592654;
constexpr double kQuarterTurn = 1.570796327;

// A primitive's state variable by name; nothing for a name it lacks.
void SetShape(TPrimitive& primitive, const char* name, double value) {
    // A name the primitive lacks is passed over without a sign, so a misspelled name in one of the
    // tables below leaves that variable at the value it had.
    TStateObject& state = *primitive.GetStateObject();
    const std::int32_t i = state.FindVariable(TRefString(name));
    if (i >= 0) state.SetValue(static_cast<std::uint32_t>(i), value);
}

// The base name of |entry|; a missing entry gives a plain word, so that a
// new primitive never goes without a name.
TRefString BaseName(long entry) {
    const TRefString text = GetLowAsciiString(entry);
    return text.IsEmpty() ? TRefString("Object") : text;
}

// A new primitive of a kind, built under its unique name.
using TMake = std::function<std::unique_ptr<TPrimitive>(const TRefString&)>;
// Sets the shape after placement from the size unit or the size vector.
using TShapePlain = std::function<void(TPrimitive&, double)>;
using TShapeStacked = std::function<void(TPrimitive&, const TVector3D&)>;

// The steps are the same for each plain kind: find a unique name, build, place, shape, notify. The
// shape comes after the placement because the size unit m is the placement's result. A bad name or
// a maker that returns null ends the command before the scene is touched.
bool CreatePlain(TWorldScene& scene, long entry, bool align, bool concentric,
                 const TMake& make, const TShapePlain& shape) {
    const TRefString name = scene.MakeUniqueName(BaseName(entry));
    if (!IsPrimitiveName(name)) return false;
    std::unique_ptr<TPrimitive> primitive = make(name);
    if (!primitive) return false;
    // The placement takes over the pointer, so the reference is taken first. The object itself
    // does not move, but the reference may be used only once the placement has succeeded.
    TPrimitive& made = *primitive;
    const double m = PlaceNewPrimitive(std::move(primitive), scene, align, concentric);
    // A size unit of exactly 0 is how the placement reports failure, so no shape is ever scaled
    // with 0 here.
    if (m == 0.0) return false;
    shape(made, m);
    // Sent after the shape is set, so that whoever listens sees the finished primitive and not its
    // default shape.
    scene.GeometryChanged();
    return true;
}

// Works like CreatePlain, but the selected primitive is required, and the shape follows from the
// size vector that the placement fills in. The selection is tested first, so nothing is named or
// built without it.
bool CreateStacked(TWorldScene& scene, long entry, bool align, bool concentric,
                   const TMake& make, const TShapeStacked& shape) {
    if (scene.GetSelectedPrimitive() == nullptr) return false;
    const TRefString name = scene.MakeUniqueName(BaseName(entry));
    if (!IsPrimitiveName(name)) return false;
    std::unique_ptr<TPrimitive> primitive = make(name);
    if (!primitive) return false;
    TPrimitive& made = *primitive;
    TVector3D centre, size;
    // Both centre and size are outputs, but the shapes use the size alone. The placement has
    // already put the primitive where it belongs.
    if (!PlaceStackedPrimitive(std::move(primitive), scene, align, concentric, centre,
                               size))
        return false;
    shape(made, size);
    scene.GeometryChanged();
    return true;
}

// Serves the kinds whose constructor takes just the name. Kinds that also need a count, an axis or
// a flag write their own lambda.
template <typename Kind>
TMake Maker() {
    return [](const TRefString& name) { return std::make_unique<Kind>(name); };
}

// A shape value: factor x m plus a constant (plain), or the combination
// x Dx + y Dy + z Dz + length |D| (stacked).
struct sPlainValue {
    const char* name;
    // With m = 2 a factor of 1.5 and a constant of 0 give 3. A factor of 0 leaves just the
    // constant, whatever the size unit is.
    double factor;
    double constant;
};
struct sStackedValue {
    const char* name;
    // The four factors are added up, so {0.5, 0.5, 0, 0} is the mean of D.x and D.y, and {0, 0, 0,
    // 1} is |D|, which is 5 for D = (3, 4, 0).
    double x, y, z, length;
};

TShapePlain PlainValues(std::initializer_list<sPlainValue> values,
                        bool freezeAlpha = false) {
    // An initializer list only refers to an array that ends with the caller's expression. The
    // values are copied into a vector that the lambda owns, so the returned function can be kept
    // longer.
    std::vector<sPlainValue> list(values);
    return [list, freezeAlpha](TPrimitive& primitive, double m) {
        for (const sPlainValue& v : list)
            SetShape(primitive, v.name, v.factor * m + v.constant);
        // The cylinder and the sphere ask for this. It overrides the alpha that the placement
        // chose and holds it at 0, while the other kinds of these tables keep the alpha they were
        // placed with.
        if (freezeAlpha)
            primitive.GetStateObject()->SetAndFreeze(TPrimitive::kAlpha, 0.0);
    };
}

TShapeStacked StackedValues(std::initializer_list<sStackedValue> values,
                            bool freezeAlpha = false) {
    std::vector<sStackedValue> list(values);
    return [list, freezeAlpha](TPrimitive& primitive, const TVector3D& d) {
        // Computed once for the whole table, since each entry may use it.
        const double length = d.Length();
        for (const sStackedValue& v : list) {
            SetShape(primitive, v.name,
                     v.x * d.x + v.y * d.y + v.z * d.z + v.length * length);
        }
        if (freezeAlpha)
            primitive.GetStateObject()->SetAndFreeze(TPrimitive::kAlpha, 0.0);
    };
}

// The stacked arch uses it for three heights, H1, H2 and RH, which together make up D.z.
constexpr double kThird = 1.0 / 3.0;

// ---- contour kinds --------------------------------------------------------------

// The flat polygon's first contour variable, the curtain's and the sweep's.
constexpr std::uint32_t kPolygonContour = TPrimitive::kPoseCount;
// One further than for the flat polygon, because the extrusion length takes the first place after
// the pose. Point i then has its coordinates at this index plus 2i and 2i + 1.
constexpr std::uint32_t kExtrudedContour = TPrimitive::kPoseCount + 1;

void SetTriangle(TFlatPolygonPrimitive& polygon, double rx, double ry) {
    for (std::uint32_t i = 0; i < 3; ++i) {
        // The angle runs down from a full turn in steps of a third, so the points go clockwise:
        // (rx, 0), then (-rx / 2, -0.87 ry), then (-rx / 2, 0.87 ry). Dividing by 3.0 and not by 3
        // keeps the fraction.
        const double a = (1.0 - i / 3.0) * kFullTurn;
        polygon.SetContourPoint(i, TVector2D(rx * std::cos(a), ry * std::sin(a)));
    }
}

// The upright triangle of the vertical polygon: base 2 |half| wide, |height|
// high, its base corners held to the ground.
void SetUprightTriangle(TFlatPolygonPrimitive& polygon, double half, double height) {
    polygon.SetContourPoint(0, TVector2D(half, 0.0));
    polygon.SetContourPoint(1, TVector2D(-half, 0.0));
    polygon.SetContourPoint(2, TVector2D(0.0, height));
    TStateObject& state = *polygon.GetStateObject();
    // Beta stands the polygon upright and is held there, while alpha is merely set, so the
    // triangle can still be turned.
    state.SetAndFreeze(TPrimitive::kBeta, kQuarterTurn);
    state.SetValue(TPrimitive::kAlpha, kQuarterTurn);
    // Offsets 1 and 3 are the second coordinates of points 0 and 1, both set to 0 above. The first
    // coordinates and the whole top point stay free.
    state.SetFrozen(kPolygonContour + 1, true);
    state.SetFrozen(kPolygonContour + 3, true);
}

// Along x or y the sweep's profile stands on the ground: the second
// coordinates that are 0 stay there.
void HoldSweepBase(TTranslationSweepPrimitive& sweep) {
    // Along z the profile lies flat and has no base to hold, so axis 2 is left alone.
    if (sweep.GetAxis() > 1) return;
    TStateObject& state = *sweep.GetStateObject();
    for (std::uint32_t i = 0; i < 3 && i < sweep.GetContourPointCount(); ++i) {
        const std::uint32_t v = kExtrudedContour + 2 * i + 1;
        // The exact comparison works because the profile stores a plain 0.0 for its base points
        // and does not compute it. This must therefore run after CreateSweepProfile, or it would
        // test the contour the sweep was built with.
        if (state.GetValue(v) == 0.0) state.SetFrozen(v, true);
    }
}

// Both limits are included. The upper one also keeps a count from the caller from building a
// primitive of any size.
bool ValidCount(std::uint32_t n, std::uint32_t least) {
    return n >= least && n <= kMaxCreationCount;
}

// ---- imported geometry ------------------------------------------------------------

std::uint32_t ImportedShapeCount(const TRefString& fileName) {
    // The first character of the file name decides: 3house gets three shape parameters, house3
    // gets one. An empty name is tested before its first character is read and gives one.
    return !fileName.IsEmpty() && fileName.CharPointer()[0] == '3' ? 3 : 1;
}

// Every shape parameter at |value|.
void SetAllShape(TPrimitive& primitive, double value) {
    // Shape variables begin right behind the pose, so position and turns stay as they are. With
    // one parameter or three, the same value in each of them scales the geometry evenly.
    TStateObject& state = *primitive.GetStateObject();
    for (std::uint32_t i = TPrimitive::kPoseCount; i < state.GetCount(); ++i)
        state.SetValue(i, value);
}

double LargestExtent(const TBox3D& box) {
    // Geometry without extent can give a result that is zero, below zero or not finite. It is
    // returned as it is, and both callers test it before they divide by it.
    const TVector3D size = box.GetSize();
    return std::max(size.x, std::max(size.y, size.z));
}

// Hands over the primitive read before the placement began.
TMake Handover(std::unique_ptr<TPrimitive>& read) {
    // The pointer is taken by reference because std::function needs a lambda that can be copied,
    // which one owning a unique_ptr cannot be. So the caller's variable must outlive the maker,
    // and a second call would hand over null. The name passed in is ignored, as the primitive got
    // its name when it was read.
    return [&read](const TRefString&) { return std::move(read); };
}

}  // namespace

// ---- the kinds with a fixed shape -------------------------------------------------

bool CreateLinePrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreatePlain(scene, 4, align, concentric, Maker<TLinePrimitive>(),
                       PlainValues({{"L", 2, 0}}));
}

bool CreateStackedLinePrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreateStacked(scene, 26, align, concentric, Maker<TLinePrimitive>(),
                         StackedValues({{"L", 1, 0, 0, 0}}));
}

// The number passed on picks the name entry, and each kind has one for the plain and one for the
// stacked command, here 6 and 24. With m = 2 the box becomes 4 long, 6 wide and 2 high.
bool CreateCubePrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreatePlain(scene, 6, align, concentric, Maker<TCubePrimitive>(),
                       PlainValues({{"L", 2, 0}, {"W", 3, 0}, {"H", 1, 0}}));
}

bool CreateStackedCubePrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreateStacked(
        scene, 24, align, concentric, Maker<TCubePrimitive>(),
        StackedValues({{"L", 1, 0, 0, 0}, {"W", 0, 1, 0, 0}, {"H", 0, 0, 1, 0}}));
}

bool CreateRectanglePrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreatePlain(scene, 8, align, concentric, Maker<TRectanglePrimitive>(),
                       PlainValues({{"L", 1, 0}, {"W", 2, 0}}));
}

bool CreateStackedRectanglePrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreateStacked(scene, 28, align, concentric, Maker<TRectanglePrimitive>(),
                         StackedValues({{"L", 1, 0, 0, 0}, {"W", 0, 1, 0, 0}}));
}

bool CreateVerticalRectanglePrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreatePlain(scene, 1, align, concentric, Maker<TVerticalRectanglePrimitive>(),
                       PlainValues({{"W", 1, 0}, {"H", 2, 0}}));
}

// The rectangle stands, so its width follows D.y and its height D.z. D.x has no part in the shape.
bool CreateStackedVerticalRectanglePrimitive(TWorldScene& scene, bool align,
                                             bool concentric) {
    return CreateStacked(scene, 33, align, concentric,
                         Maker<TVerticalRectanglePrimitive>(),
                         StackedValues({{"W", 0, 1, 0, 0}, {"H", 0, 0, 1, 0}}));
}

bool CreatePyramidPrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreatePlain(scene, 7, align, concentric, Maker<TPyramidPrimitive>(),
                       PlainValues({{"L", 1.5, 0}, {"W", 1.5, 0}, {"H", 2.5, 0}}));
}

bool CreateStackedPyramidPrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreateStacked(
        scene, 29, align, concentric, Maker<TPyramidPrimitive>(),
        StackedValues({{"L", 1, 0, 0, 0}, {"W", 0, 1, 0, 0}, {"H", 0, 0, 1, 0}}));
}

bool CreateRoofPrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreatePlain(scene, 9, align, concentric, Maker<TRoofPrimitive>(),
                       PlainValues({{"L", 3, 0}, {"W", 2, 0}, {"H", 1, 0}}));
}

// The roof rises to half of D.z: a size vector of (4, 3, 2) gives L 4, W 3 and H 1.
bool CreateStackedRoofPrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreateStacked(
        scene, 30, align, concentric, Maker<TRoofPrimitive>(),
        StackedValues({{"L", 1, 0, 0, 0}, {"W", 0, 1, 0, 0}, {"H", 0, 0, 0.5, 0}}));
}

bool CreateSlantedRoofPrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreatePlain(
        scene, 10, align, concentric, Maker<TSlantedRoofPrimitive>(),
        PlainValues({{"L", 3, 0}, {"W", 2, 0}, {"H", 1, 0}, {"TopL", 2, 0}}));
}

// The ridge is 0.6 of the length, so a D.x of 5 gives L 5 and TopL 3. The plain roof has 2 to 3
// instead.
bool CreateStackedSlantedRoofPrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreateStacked(scene, 31, align, concentric, Maker<TSlantedRoofPrimitive>(),
                         StackedValues({{"L", 1, 0, 0, 0},
                                        {"W", 0, 1, 0, 0},
                                        {"H", 0, 0, 0.5, 0},
                                        {"TopL", 0.6, 0, 0, 0}}));
}

bool CreateArchPrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreatePlain(scene, 5, align, concentric, Maker<TArchPrimitive>(),
                       PlainValues({{"L", 1, 0},
                                    {"W", 2, 0},
                                    {"H1", 1, 0},
                                    {"H2", 1, 0},
                                    {"RW", 0.5, 0},
                                    {"RH", 1, 0}}));
}

// The opening is half of the width in total if RW is read once for each side: a D of (1, 4, 3)
// gives W 4, RW 1 and each of the three heights 1.
bool CreateStackedArchPrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreateStacked(scene, 27, align, concentric, Maker<TArchPrimitive>(),
                         StackedValues({{"L", 1, 0, 0, 0},
                                        {"W", 0, 1, 0, 0},
                                        {"H1", 0, 0, kThird, 0},
                                        {"H2", 0, 0, kThird, 0},
                                        {"RW", 0, 0.25, 0, 0},
                                        {"RH", 0, 0, kThird, 0}}));
}

bool CreateTruncatedPyramidPrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreatePlain(scene, 11, align, concentric, Maker<TTruncatedPyramidPrimitive>(),
                       PlainValues({{"bottomL", 3, 0},
                                    {"bottomW", 3, 0},
                                    {"topL", 1, 0},
                                    {"topW", 1, 0},
                                    {"H", 2, 0}}));
}

// The top is half as long and half as wide as the bottom, whereas the plain kind has a third: 1 m
// over 3 m.
bool CreateStackedTruncatedPyramidPrimitive(TWorldScene& scene, bool align,
                                            bool concentric) {
    return CreateStacked(scene, 32, align, concentric,
                         Maker<TTruncatedPyramidPrimitive>(),
                         StackedValues({{"bottomL", 1, 0, 0, 0},
                                        {"bottomW", 0, 1, 0, 0},
                                        {"topL", 0.5, 0, 0, 0},
                                        {"topW", 0, 0.5, 0, 0},
                                        {"H", 0, 0, 1, 0}}));
}

// The height is the constant 3 and does not follow m, while the radius does. With m = 2 the
// cylinder gets R 2 and H 3.
bool CreateCylinderPrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreatePlain(scene, 23, align, concentric, Maker<TCylinderPrimitive>(),
                       PlainValues({{"R", 1, 0}, {"H", 0, 3}}, true));
}

bool CreateStackedCylinderPrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreateStacked(scene, 40, align, concentric, Maker<TCylinderPrimitive>(),
                         StackedValues({{"R", 1, 0, 0, 0}, {"H", 0, 0, 1, 0}}, true));
}

bool CreateSpherePrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreatePlain(scene, 17, align, concentric, Maker<TSpherePrimitive>(),
                       PlainValues({{"R", 1, 0}}, true));
}

bool CreateStackedSpherePrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreateStacked(scene, 41, align, concentric, Maker<TSpherePrimitive>(),
                         StackedValues({{"R", 0, 0, 0, 1}}, true));
}

bool CreateTablePrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreatePlain(scene, 12, align, concentric, Maker<TTablePrimitive>(),
                       PlainValues({{"TopL", 2, 0},
                                    {"TopW", 3, 0},
                                    {"TopH", 0.3, 0},
                                    {"LegW", 0.3, 0},
                                    {"LegH", 2, 0},
                                    {"LegOX", 1.4, 0},
                                    {"LegOY", 2.4, 0}}));
}

// For |D| = 8 the unit q is 2, so the top becomes 4 by 6, the legs 4 high and both thicknesses
// 0.6. D counts only by its length, so the table keeps its proportions whatever it is stacked on.
bool CreateStackedTablePrimitive(TWorldScene& scene, bool align, bool concentric) {
    // The plain table's proportions over q = |D| / 4.
    return CreateStacked(scene, 39, align, concentric, Maker<TTablePrimitive>(),
                         StackedValues({{"TopL", 0, 0, 0, 0.25 * 2},
                                        {"TopW", 0, 0, 0, 0.25 * 3},
                                        {"TopH", 0, 0, 0, 0.25 * 0.3},
                                        {"LegW", 0, 0, 0, 0.25 * 0.3},
                                        {"LegH", 0, 0, 0, 0.25 * 2},
                                        {"LegOX", 0, 0, 0, 0.25 * 1.4},
                                        {"LegOY", 0, 0, 0, 0.25 * 2.4}}));
}

bool CreateFacetedConePrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreatePlain(scene, 18, align, concentric, Maker<TFacetedConePrimitive>(),
                       PlainValues({{"Radius", 1, 0}, {"Height", 3, 0}}));
}

// The radius is the mean of D.x and D.y, so both count equally on an uneven base: 2 and 4 give 3.
bool CreateStackedFacetedConePrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreateStacked(
        scene, 42, align, concentric, Maker<TFacetedConePrimitive>(),
        StackedValues({{"Radius", 0.5, 0.5, 0, 0}, {"Height", 0, 0, 1, 0}}));
}

bool CreateFacetedCylinderPrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreatePlain(scene, 19, align, concentric, Maker<TFacetedCylinderPrimitive>(),
                       PlainValues({{"Radius", 1, 0}, {"Height", 3, 0}}));
}

bool CreateStackedFacetedCylinderPrimitive(TWorldScene& scene, bool align,
                                           bool concentric) {
    return CreateStacked(
        scene, 43, align, concentric, Maker<TFacetedCylinderPrimitive>(),
        StackedValues({{"Radius", 0.5, 0.5, 0, 0}, {"Height", 0, 0, 1, 0}}));
}

bool CreateStairPrimitive(TWorldScene& scene, std::uint32_t steps, bool align,
                          bool concentric) {
    // Two values of the step count stand for other kinds. They are tested before the range, since
    // they are not counts and the range check is not meant for them.
    if (steps == kStairFacetedCone)
        return CreateFacetedConePrimitive(scene, align, concentric);
    if (steps == kStairFacetedCylinder)
        return CreateFacetedCylinderPrimitive(scene, align, concentric);
    if (!ValidCount(steps, 1)) return false;
    return CreatePlain(
        scene, 20, align, concentric,
        [steps](const TRefString& name) {
            // The step count is fixed when the stair is built, so the lambda carries it along. The
            // placement and the shape values do not change it.
            return std::make_unique<TStairPrimitive>(name, steps);
        },
        PlainValues({{"L", 2, 0}, {"W", 3, 0}, {"H", 1, 0}}));
}

bool CreateStackedStairPrimitive(TWorldScene& scene, std::uint32_t steps, bool align,
                                 bool concentric) {
    // The two special values lead to the stacked forms here, so a missing selection is refused
    // there in the same way as for a stair.
    if (steps == kStairFacetedCone)
        return CreateStackedFacetedConePrimitive(scene, align, concentric);
    if (steps == kStairFacetedCylinder)
        return CreateStackedFacetedCylinderPrimitive(scene, align, concentric);
    if (!ValidCount(steps, 1)) return false;
    return CreateStacked(
        scene, 37, align, concentric,
        [steps](const TRefString& name) {
            return std::make_unique<TStairPrimitive>(name, steps);
        },
        StackedValues({{"L", 1, 0, 0, 0}, {"W", 0, 1, 0, 0}, {"H", 0, 0, 1, 0}}));
}

// ---- the contour kinds --------------------------------------------------------------

bool CreateCurtainPrimitive(TWorldScene& scene, std::uint32_t pointCount, bool align,
                            bool concentric) {
    // Two points are the least that make one wall face. The check comes first, so a bad count
    // leaves the scene as it was.
    if (!ValidCount(pointCount, 2)) return false;
    return CreatePlain(
        scene, 22, align, concentric,
        [pointCount](const TRefString& name) {
            return std::make_unique<TCurtainPrimitive>(name, 2, pointCount);
        },
        [](TPrimitive& primitive, double m) {
            // The cast needs no check, because the maker just above builds exactly this type.
            // Maker and shape of a contour kind must be changed together.
            auto& curtain = static_cast<TCurtainPrimitive&>(primitive);
            SetShape(curtain, "majorAxis", 2 * m);
            // Odd points step aside by 0.3 m, so the curtain zigzags from the start. With m = 2
            // and four points these are (0, 0), (-0.6, 2), (0, 4) and (-0.6, 6).
            for (std::uint32_t i = 0; i < curtain.GetContourPointCount(); ++i)
                curtain.SetContourPoint(i, TVector2D(i % 2 == 1 ? -0.3 * m : 0.0, i * m));
        });
}

bool CreateStackedCurtainPrimitive(TWorldScene& scene, std::uint32_t pointCount,
                                   bool align, bool concentric) {
    if (!ValidCount(pointCount, 2)) return false;
    return CreateStacked(
        scene, 25, align, concentric,
        [pointCount](const TRefString& name) {
            return std::make_unique<TCurtainPrimitive>(name, 2, pointCount);
        },
        [](TPrimitive& primitive, const TVector3D& d) {
            auto& curtain = static_cast<TCurtainPrimitive&>(primitive);
            const double length = d.Length();
            SetShape(curtain, "majorAxis", length);
            // The stacked curtain is straight and goes on by a whole |D| for each point, so three
            // points with |D| = 5 lie at 0, 5 and 10. Its length therefore grows with the point
            // count.
            for (std::uint32_t i = 0; i < curtain.GetContourPointCount(); ++i)
                curtain.SetContourPoint(i, TVector2D(0.0, i * length));
        });
}

bool CreateHorizontalPolygonPrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreatePlain(
        scene, 2, align, concentric,
        [](const TRefString& name) {
            // A new polygon starts with 3 points and gets more through contour editing. The last
            // argument makes it one-sided when true, as for the floor below.
            return std::make_unique<TFlatPolygonPrimitive>(name, 3, false);
        },
        [](TPrimitive& primitive, double m) {
            SetTriangle(static_cast<TFlatPolygonPrimitive&>(primitive), m, m);
        });
}

bool CreateStackedHorizontalPolygonPrimitive(TWorldScene& scene, bool align,
                                             bool concentric) {
    return CreateStacked(
        scene, 34, align, concentric,
        [](const TRefString& name) {
            return std::make_unique<TFlatPolygonPrimitive>(name, 3, false);
        },
        [](TPrimitive& primitive, const TVector3D& d) {
            // Half the size in each direction serves as the radius, so the triangle lies within an
            // ellipse that fits the size vector. For D.x = 4 and D.y = 2 its first point is (2,
            // 0).
            SetTriangle(static_cast<TFlatPolygonPrimitive&>(primitive), 0.5 * d.x,
                        0.5 * d.y);
        });
}

bool CreateVerticalPolygonPrimitive(TWorldScene& scene, bool align, bool concentric) {
    return CreatePlain(
        scene, 3, align, concentric,
        [](const TRefString& name) {
            return std::make_unique<TFlatPolygonPrimitive>(name, 3, false);
        },
        [](TPrimitive& primitive, double m) {
            // For m = 2 the base runs from (1, 0) to (-1, 0) and the top lies at (0, 4).
            SetUprightTriangle(static_cast<TFlatPolygonPrimitive&>(primitive), 0.5 * m,
                               2 * m);
            TStateObject& state = *primitive.GetStateObject();
            // Lets the triangle slide over the ground, whatever the placement did to x and y. It
            // has to come after the placement, and z is left as it was.
            state.SetFrozen(TPrimitive::kX0, false);
            state.SetFrozen(TPrimitive::kY0, false);
        });
}

bool CreateStackedVerticalPolygonPrimitive(TWorldScene& scene, bool align,
                                           bool concentric) {
    return CreateStacked(
        scene, 35, align, concentric,
        [](const TRefString& name) {
            return std::make_unique<TFlatPolygonPrimitive>(name, 3, false);
        },
        [](TPrimitive& primitive, const TVector3D& d) {
            SetUprightTriangle(static_cast<TFlatPolygonPrimitive&>(primitive), 0.5 * d.x,
                               2 * d.y);
        });
}

bool CreateTranslationSweepPrimitive(TWorldScene& scene, std::uint32_t majorAxis,
                                     bool align, bool concentric) {
    // The axes are 0 for x, 1 for y and 2 for z. Anything above is refused before a name is taken.
    if (majorAxis > 2) return false;
    return CreatePlain(
        scene, 21, align, concentric,
        [majorAxis](const TRefString& name) {
            return std::make_unique<TTranslationSweepPrimitive>(name, majorAxis, 3);
        },
        [](TPrimitive& primitive, double m) {
            auto& sweep = static_cast<TTranslationSweepPrimitive&>(primitive);
            // An even size of m gives r = m / 2. The profile must be written before the base is
            // held, since HoldSweepBase looks for the zeros it stores.
            CreateSweepProfile(sweep, 3, TVector3D(m, m, m));
            HoldSweepBase(sweep);
        });
}

bool CreateStackedTranslationSweepPrimitive(TWorldScene& scene, std::uint32_t majorAxis,
                                            bool align, bool concentric) {
    if (majorAxis > 2) return false;
    return CreateStacked(
        scene, 38, align, concentric,
        [majorAxis](const TRefString& name) {
            return std::make_unique<TTranslationSweepPrimitive>(name, majorAxis, 3);
        },
        [](TPrimitive& primitive, const TVector3D& d) {
            auto& sweep = static_cast<TTranslationSweepPrimitive&>(primitive);
            // Only the smallest component of d counts, so the sweep is as long as it is wide and
            // does not fill the size vector in the other directions.
            CreateSweepProfile(sweep, 3, d);
            HoldSweepBase(sweep);
        });
}

void CreateSweepProfile(TTranslationSweepPrimitive& sweep, std::uint32_t n,
                        const TVector3D& size) {
    // The count must be the one the sweep was built with, as the points below are written up to n
    // - 1. On a mismatch the sweep keeps its shape and the caller is not told.
    if (n < 3 || n != sweep.GetContourPointCount()) return;
    // The smallest extent sets the scale: a size of (2, 4, 6) gives r = 1, a sweep 2 long and,
    // with three points, the profile (1, 0), (-1, 0), (0, 2).
    const double r = 0.5 * std::min(size.x, std::min(size.y, size.z));
    sweep.GetStateObject()->SetValue(TTranslationSweepPrimitive::kMajorAxis, 2 * r);
    sweep.SetContourPoint(0, TVector2D(r, 0.0));
    sweep.SetContourPoint(1, TVector2D(-r, 0.0));
    if (n == 3) {
        sweep.SetContourPoint(2, TVector2D(0.0, 2 * r));
        return;
    }
    // A square of side 2r whose top edge is an arc through its top corners.
    sweep.SetContourPoint(2, TVector2D(-r, 2 * r));
    // Written as k + 4 <= n because n - 4 would wrap round for a smaller unsigned n. With n = 4 no
    // arc point is added and the square remains. With n = 6 and r = 1 the angles are 60 and 120
    // degrees, which gives point 3 at (-0.5, 2.87) and point 4 at (0.5, 2.87).
    for (std::uint32_t k = 1; k + 4 <= n; ++k) {
        const double a = k * kHalfTurn / (n - 3);
        sweep.SetContourPoint(k + 2, TVector2D(-r * std::cos(a), r * (std::sin(a) + 2)));
    }
    // The arc fills numbers 3 to n - 2, so the top right corner comes last and the contour closes
    // down the right side to point 0.
    sweep.SetContourPoint(n - 1, TVector2D(r, 2 * r));
}

// ---- the floor, the sheet and imported geometry --------------------------------------

bool CreateFloorPolygon(TWorldScene& scene, bool align, bool concentric) {
    const TRefString floorName = scene.MakeUniqueName(BaseName(14));
    // The wall's unique name keeps its base's letters: both are checked
    // before anything is built.
    if (!IsPrimitiveName(floorName) || !IsPrimitiveName(BaseName(15))) return false;

    // Round every primitive, grown by its own extent on every side.
    TBox3D box;
    std::uint32_t cursor = scene.HasPrimitives();
    bool first = true;
    while (TPrimitive* primitive = scene.NextPrimitive(cursor)) {
        const TBox3D part = primitive->GetBoundingBox();
        // A primitive without vertices holds no point.
        const TVector3D low = part.GetMin(), high = part.GetMax();
        // Such a box has its minimum above its maximum and would spoil the sum, so the primitive
        // is passed over.
        if (low.x > high.x || low.y > high.y || low.z > high.z) continue;
        // The first real box replaces the starting one, so that whatever a new box holds does not
        // count as part of the scene.
        if (first) {
            box = part;
            first = false;
        } else {
            box.Extend(part.GetMin());
            box.Extend(part.GetMax());
        }
    }
    // The extent is kept before the box grows, since both sides need the old one. A scene from 0
    // to 10 becomes -10 to 20, three times as wide.
    const TVector3D extent = box.GetSize();
    box = TBox3D(box.GetMin() - extent, box.GetMax() + extent);
    const TVector2D centre(box.GetCenter().x, box.GetCenter().y);
    // The larger side sets the circle's radius: a scene of 10 by 4 grows to 30 by 12 and gives h =
    // 15.
    const double h = 0.5 * std::max(box.GetSize().x, box.GetSize().y);
    auto ring = [&](std::uint32_t i) {
        // Five steps of a fifth of a turn, going clockwise. For i = 5 the angle is 0, which is the
        // same place as i = 0 at a full turn up to rounding, and the wall uses that to come back
        // to its start.
        const double a = (1.0 - 0.2 * i) * kFullTurn;
        return centre + h * TVector2D(std::cos(a), std::sin(a));
    };

    auto floorMade = std::make_unique<TFlatPolygonPrimitive>(floorName, 5, true);
    TFlatPolygonPrimitive& floor = *floorMade;
    // The only placement of the command. If it fails there is no wall either, and the scene gets
    // no notification from here.
    if (PlaceNewPrimitive(std::move(floorMade), scene, align, concentric) == 0.0)
        return false;
    TStateObject& floorState = *floor.GetStateObject();
    const double tolerance = GetModelTolerance();
    // The ring is already in world coordinates, so the position must be the origin. This overrides
    // what the placement chose, and x, y and z are held there.
    floorState.SetAndFreeze(TPrimitive::kX0, 0.0);
    floorState.SetAndFreeze(TPrimitive::kY0, 0.0);
    // The floor lies one tolerance below zero, so that it does not fall into the same plane as
    // faces standing at z = 0.
    floorState.SetAndFreeze(TPrimitive::kZ0, -tolerance);
    floorState.SetValue(TPrimitive::kAlpha, 0.0);
    for (std::uint32_t i = 0; i < 5; ++i) {
        floor.SetContourPoint(i, ring(i));
        // The first coordinates of points 1 to 4 hold the floor's outline.
        const std::uint32_t held = kPolygonContour + 2 * (i + 1);
        // For i = 4 the index is ten behind the first contour variable, and five points have only
        // the offsets 0 to 9. The test against the count leaves that one out.
        if (held < floorState.GetCount()) floorState.SetFrozen(held, true);
    }

    // The wall: no placement of its own, so no second snapshot.
    auto wallMade =
        std::make_unique<TCurtainPrimitive>(scene.MakeUniqueName(BaseName(15)), 2, 6);
    TCurtainPrimitive& wall = *wallMade;
    TStateObject& wallState = *wall.GetStateObject();
    // The wall gets its whole pose here, because it does not go through the placement. It is the
    // floor's pose, so that ring(i) means the same point for both.
    for (std::uint32_t i :
         {TPrimitive::kX0, TPrimitive::kY0, TPrimitive::kGamma, TPrimitive::kBeta})
        wallState.SetAndFreeze(i, 0.0);
    wallState.SetAndFreeze(TPrimitive::kZ0, -tolerance);
    wallState.SetValue(TPrimitive::kAlpha, 0.0);
    // Measured from the floor, the wall reaches about the top of the grown box: a scene from 0 to
    // 3 in height gives a wall of 6.
    SetShape(wall, "majorAxis", box.GetMax().z);
    for (std::uint32_t i = 0; i < 6; ++i) wall.SetContourPoint(i, ring(i));
    // Copied before the wall is handed over, because the pins below need the name and the
    // reference is good only if the scene accepts the wall.
    const TRefString wallName = wall.GetName();
    // If the scene refuses the wall, the floor stays without it and the command still counts as
    // done.
    if (scene.AddPrimitive(std::move(wallMade))) {
        scene.SetSelectedPrimitive(&wall);
        // Ties the wall's lower corners 0 to 4 to the floor's corners of the same numbers, so the
        // two move together when either contour changes.
        for (std::uint32_t k = 0; k < 5; ++k) {
            scene.AddConstraint(std::make_unique<TSymbolicGlueConstraint>(
                TVertexName(wallName, 3 * k), TVertexName(floorName, 3 * k)));
        }
        // Vertex 15 is corner 5, the lower end of the wall's sixth point. Gluing it to corner 0
        // closes the wall, which as a curtain has no closing edge of its own.
        scene.AddConstraint(std::make_unique<TSymbolicGlueConstraint>(
            TVertexName(wallName, 15), TVertexName(wallName, 0)));
    }
    scene.GeometryChanged();
    return true;
}

bool CreateCurtainAroundScene(TWorldScene& scene, bool align, bool concentric) {
    const TRefString name = scene.MakeUniqueName(BaseName(13));
    if (!IsPrimitiveName(name)) return false;
    // The scene's box (which also sets the tolerance), grown by a fifth of
    // its extent on every side and at least a tenth of its largest extent
    // thick on every axis.
    scene.UpdateModelTolerance();
    TBox3D box = scene.GetBoundingBox();
    const TVector3D extent = box.GetSize();
    // A scene from 0 to 10 becomes -2 to 12, so 14 wide.
    box = TBox3D(box.GetMin() - 0.2 * extent, box.GetMax() + 0.2 * extent);
    TVector3D grown = box.GetSize();
    // A flat scene has no extent on one axis. With a grown size of (14, 14, 0) the least is 1.4,
    // and the third side is raised to it.
    const double least = 0.1 * std::max(grown.x, std::max(grown.y, grown.z));
    grown = TVector3D(std::max(grown.x, least), std::max(grown.y, least),
                      std::max(grown.z, least));
    box.SetSize(grown);

    // Extruded along x with two points, the curtain is a single rectangle: the points span y and
    // the extrusion length spans x.
    auto made = std::make_unique<TCurtainPrimitive>(name, 0, 2);
    TCurtainPrimitive& sheet = *made;
    if (PlaceNewPrimitive(std::move(made), scene, align, concentric) == 0.0) return false;
    TStateObject& state = *sheet.GetStateObject();
    // Only x carries a position. The contour points hold y and z in world coordinates, so those
    // two are set to 0 and held, or the sheet would be shifted twice.
    state.SetValue(TPrimitive::kX0, box.GetMin().x);
    state.SetAndFreeze(TPrimitive::kY0, 0.0);
    state.SetAndFreeze(TPrimitive::kZ0, 0.0);
    const double tolerance = GetModelTolerance();
    // Both points lie one tolerance below zero, so the sheet is level. The holds that follow, at
    // the offsets 1 and 3, keep these two heights, while the y values stay free.
    sheet.SetContourPoint(0, TVector2D(box.GetMax().y, -tolerance));
    sheet.SetContourPoint(1, TVector2D(box.GetMin().y, -tolerance));
    state.SetFrozen(kExtrudedContour + 1, true);
    state.SetFrozen(kExtrudedContour + 3, true);
    SetShape(sheet, "majorAxis", box.GetSize().x);
    scene.GeometryChanged();
    return true;
}

namespace {

// The file is read under the name the primitive is to have. Null stands for a bad name as well as
// for a file that gave no geometry, and the callers treat both alike.
std::unique_ptr<TPrimitive> ReadImported(TWorldScene& scene, long entry,
                                         const TRefString& fileName,
                                         const TRefString& folder) {
    const TRefString name = scene.MakeUniqueName(BaseName(entry));
    if (!IsPrimitiveName(name)) return nullptr;
    return ReadCobGeometry(name, fileName, folder, ImportedShapeCount(fileName));
}

}  // namespace

bool CreateImportedGeometryPrimitive(TWorldScene& scene, const TRefString& fileName,
                                     const TRefString& folder, bool align,
                                     bool concentric) {
    // Read before the placement starts, so an unreadable file leaves the scene unchanged. The
    // variable has to live until CreatePlain returns, because the maker from Handover refers to
    // it.
    std::unique_ptr<TPrimitive> read = ReadImported(scene, 16, fileName, folder);
    if (!read) return false;
    return CreatePlain(scene, 16, align, concentric, Handover(read),
                       [](TPrimitive& primitive, double m) {
                           // A scale of 1 gives the geometry's natural size, from which the real
                           // scale is worked out.
                           SetAllShape(primitive, 1.0);
                           const TBox3D box = primitive.GetBoundingBox();
                           const double largest = LargestExtent(box);
                           // Written as a negation so that a NaN is caught too. The primitive then
                           // stays in the scene at scale 1, where the placement put it.
                           if (!(largest > 0.0) || !std::isfinite(largest)) return;
                           // The largest side comes to 2.5 m: with m = 2 and a natural size of 10
                           // the scale is 0.5 and the side 5.
                           const double k = 2.5 * m / largest;
                           SetAllShape(primitive, k);
                           // The scaled geometry's lowest corner onto the
                           // placement point (the box is measured with the
                           // primitive standing there, unturned).
                           TStateObject& state = *primitive.GetStateObject();
                           const TVector3D at(state.GetValue(TPrimitive::kX0),
                                              state.GetValue(TPrimitive::kY0),
                                              state.GetValue(TPrimitive::kZ0));
                           // The box was measured at scale 1 and holds the position, so that is
                           // taken off first. What remains grows with k.
                           const TVector3D low = box.GetMin() - at;
                           // With the position at 1 and the box starting at 4, low is 3. For k =
                           // 0.5 the new position is 1 - 1.5 = -0.5, and the scaled corner lies at
                           // -0.5 + 1.5 = 1, the placement point.
                           state.SetValue(TPrimitive::kX0, at.x - k * low.x);
                           state.SetValue(TPrimitive::kY0, at.y - k * low.y);
                           state.SetValue(TPrimitive::kZ0, at.z - k * low.z);
                       });
}

bool CreateStackedImportedGeometryPrimitive(TWorldScene& scene,
                                            const TRefString& fileName,
                                            const TRefString& folder, bool align,
                                            bool concentric) {
    // CreateStacked makes the same test, but only after the file would have been read.
    if (scene.GetSelectedPrimitive() == nullptr) return false;
    std::unique_ptr<TPrimitive> read = ReadImported(scene, 36, fileName, folder);
    if (!read) return false;
    return CreateStacked(scene, 36, align, concentric, Handover(read),
                         [](TPrimitive& primitive, const TVector3D& d) {
                             SetAllShape(primitive, 1.0);
                             const double largest =
                                 LargestExtent(primitive.GetBoundingBox());
                             if (!(largest > 0.0) || !std::isfinite(largest)) return;
                             // The mean of the three sizes becomes the largest side: D = (2, 4, 6)
                             // and a natural size of 8 give 4 / 8 = 0.5. The position is left to
                             // the stacking, unlike in the plain command.
                             SetAllShape(primitive, (d.x + d.y + d.z) / 3.0 / largest);
                         });
}

// ---- the dispatch -----------------------------------------------------------------

bool CreatePrimitiveOfKind(TWorldScene& scene, int kind, bool stacked,
                           std::uint32_t extra, bool align, bool concentric) {
    using TSimple = bool (*)(TWorldScene&, bool, bool);
    // The index is the kind minus kCreateLine, so the order here must be that of the kind
    // constants up to kCreateTable. A kind added to that range needs an entry in both tables at
    // the same place.
    static const TSimple kPlain[] = {CreateLinePrimitive,
                                     CreateCubePrimitive,
                                     CreateRectanglePrimitive,
                                     CreateVerticalRectanglePrimitive,
                                     CreatePyramidPrimitive,
                                     CreateRoofPrimitive,
                                     CreateSlantedRoofPrimitive,
                                     CreateArchPrimitive,
                                     CreateTruncatedPyramidPrimitive,
                                     CreateCylinderPrimitive,
                                     CreateSpherePrimitive,
                                     CreateTablePrimitive};
    static const TSimple kStacked[] = {CreateStackedLinePrimitive,
                                       CreateStackedCubePrimitive,
                                       CreateStackedRectanglePrimitive,
                                       CreateStackedVerticalRectanglePrimitive,
                                       CreateStackedPyramidPrimitive,
                                       CreateStackedRoofPrimitive,
                                       CreateStackedSlantedRoofPrimitive,
                                       CreateStackedArchPrimitive,
                                       CreateStackedTruncatedPyramidPrimitive,
                                       CreateStackedCylinderPrimitive,
                                       CreateStackedSpherePrimitive,
                                       CreateStackedTablePrimitive};
    // Both ends are tested, so the index into the tables cannot leave them. Every other kind goes
    // on to the switch.
    if (kind >= kCreateLine && kind <= kCreateTable) {
        return (stacked ? kStacked : kPlain)[kind - kCreateLine](scene, align,
                                                                 concentric);
    }
    switch (kind) {
        case kCreateCurtain:
            // The extra number is the point count for a curtain and the step count for a stair.
            // The other kinds ignore it, and its range is tested in the command itself.
            return stacked
                       ? CreateStackedCurtainPrimitive(scene, extra, align, concentric)
                       : CreateCurtainPrimitive(scene, extra, align, concentric);
        case kCreateHorizontalPolygon:
            return stacked
                       ? CreateStackedHorizontalPolygonPrimitive(scene, align, concentric)
                       : CreateHorizontalPolygonPrimitive(scene, align, concentric);
        case kCreateVerticalPolygon:
            return stacked
                       ? CreateStackedVerticalPolygonPrimitive(scene, align, concentric)
                       : CreateVerticalPolygonPrimitive(scene, align, concentric);
        case kCreateStair:
            return stacked ? CreateStackedStairPrimitive(scene, extra, align, concentric)
                           : CreateStairPrimitive(scene, extra, align, concentric);
        case kCreateSweepAlongY:
        case kCreateSweepAlongZ: {
            // Only y and z have a kind of their own, so a sweep along x is made by calling its
            // command directly.
            const std::uint32_t axis = kind == kCreateSweepAlongY ? 1 : 2;
            return stacked
                       ? CreateStackedTranslationSweepPrimitive(scene, axis, align,
                                                                concentric)
                       : CreateTranslationSweepPrimitive(scene, axis, align, concentric);
        }
        case kCreateFloorPolygon:
            // The floor and the sheet are built round the whole scene and not on a selected
            // primitive, so a stacked request is refused without calling the command.
            return !stacked && CreateFloorPolygon(scene, align, concentric);
        case kCreateCurtainAroundScene:
            return !stacked && CreateCurtainAroundScene(scene, align, concentric);
        default:
            return false;
    }
}
