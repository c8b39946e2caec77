// The creation commands: names from the resource list, the default shapes
// and freezes of every plain and stacked kind at a known size unit and size
// vector, the stair's faceted stand-ins and refusals, the sweep profiles,
// the floor with its wall, the sheet under the scene, imported geometry, and
// that every created scene reopens as it was written.
#include "scene/creation.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/modeltolerance.h"
#include "model/primitives/flatpolygon.h"
#include "model/primitives/line.h"
#include "model/primitives/primitive.h"
#include "model/primitives/translationsweep.h"
#include "model/stateobject.h"
#include "platform/talmo/rescontainer.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/timer.h"
#include "scene/camera/worldcamera.h"
#include "scene/creationfixture_test.h"
#include "scene/placement.h"
#include "scene/solver.h"
#include "scene/solverfixture_test.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

using creationtest::CreationTest;

// Absolute bound for values the commands compute. The expectations below use the same nine-decimal
// turn constants, because an exact pi would by itself shift a coordinate by an amount close to
// this bound.
constexpr double kCreationTight = 1e-9;
// Pi / 2 rounded to nine decimals. It is about 2e-10 from the exact quarter turn, so it stays
// within kCreationTight whichever of the two a command stores.
constexpr double kQuarterTurn = 1.570796327;

// An expected state variable: by name, or by index when |name| is null.
struct sValue {
    const char* name;
    // Used for lookup only when |name| is null, which is how contour coordinates are addressed
    // here. With a name given it appears only in the failure message.
    std::uint32_t index;
    double value;
};

// A named variable is looked up at run time, so the tables need not know where each kind keeps it.
// A missing name is reported and yields NaN, which EXPECT_NEAR also rejects; casting the negative
// index to unsigned would instead read far out of range.
double ValueOf(TPrimitive& primitive, const sValue& v) {
    TStateObject& state = *primitive.GetStateObject();
    if (v.name == nullptr) return state.GetValue(v.index);
    const std::int32_t i = state.FindVariable(TRefString(v.name));
    EXPECT_GE(i, 0) << v.name;
    return i < 0 ? std::nan("") : state.GetValue(static_cast<std::uint32_t>(i));
}

struct sKindCase {
    const char* what;
    int kind;
    // Handed to the dispatch as its |extra|: the curtain's point count or the stair's step count,
    // where 98 and 99 select the faceted kinds. The other cases pass 0.
    std::uint32_t extra;
    const char* name;
    std::vector<sValue> values;
    // State indices that must be frozen after creation, with |free| listing those that must not
    // be. An index in neither list is not checked, so an empty list says nothing about the freezes
    // of that kind.
    std::vector<std::uint32_t> frozen;
    std::vector<std::uint32_t> free;
};

using Creation = CreationTest;

// Creates |c| in a fresh scene seen by the fixture's camera (stacked on an
// unturned 4 x 3 x 2 box when |stacked|) and checks it.
void CheckKind(const sKindCase& c, bool stacked) {
    // A new scene for each case keeps the names free of a numeric suffix and lets the undo and
    // notification checks below compare with 1 instead of with a difference.
    TWorldScene scene;
    scene.SetEditLocked(0);
    CreationTest::LookFrom(scene, TVector3D(2, -20, 12), TVector3D(0, 0, 0));
    if (stacked) {
        scene.SetSelectedPrimitive(CreationTest::AddBox(scene, "Base", 0, 0, 4, 3, 2));
    }
    creationtest::TCountingHandler handler;
    // Installed only after the base box has been added and selected, so the counts cover the
    // creation command alone.
    scene.SetNotificationHandler(&handler);
    const std::uint32_t before = scene.PrimitiveCount();
    // A failed ASSERT leaves only this function; the calling loop still goes on to the next case.
    ASSERT_TRUE(CreatePrimitiveOfKind(scene, c.kind, stacked, c.extra, false, false))
        << c.what;
    // The handler is declared after the scene and so is destroyed first. Detaching it here keeps
    // the scene from holding a pointer to it during the checks and the scene's own destruction.
    scene.SetNotificationHandler(nullptr);

    EXPECT_EQ(scene.PrimitiveCount(), before + 1) << c.what;
    TPrimitive* made = scene.FindPrimitive(TRefString(c.name));
    ASSERT_NE(made, nullptr) << c.what << ": no " << c.name;
    EXPECT_EQ(scene.GetSelectedPrimitive(), made) << c.what;
    for (const sValue& v : c.values) {
        EXPECT_NEAR(ValueOf(*made, v), v.value, kCreationTight)
            << c.what << ": " << (v.name ? v.name : "") << " " << v.index;
    }
    for (std::uint32_t i : c.frozen)
        EXPECT_TRUE(made->GetStateObject()->IsFrozen(i)) << c.what << ": " << i;
    for (std::uint32_t i : c.free)
        EXPECT_FALSE(made->GetStateObject()->IsFrozen(i)) << c.what << ": " << i;
    EXPECT_EQ(scene.GetUndoSnapshotCount(), 1u) << c.what;
    EXPECT_EQ(handler.Count(TWorldScene::kNotifyPlacingPrimitive), 1) << c.what;
    EXPECT_EQ(handler.Count(TWorldScene::kNotifyGeometryChanged), 1) << c.what;
    CreationTest::ExpectReopensIdentical(scene);
}

TEST_F(Creation, EveryPlainKindTakesItsShapeFromTheSizeUnit) {
    TVector3D p;
    // The size unit |m| and the ground point |p| come from the fixture scene's camera, while
    // CheckKind builds scenes of its own. The view set in CheckKind therefore has to agree with
    // the fixture's, or the expected sizes would not match.
    const double m = FindPlacementPoint(scene.GetWorldCamera(), 0.0, p);
    const double r = 0.5 * m;  // the sweep's half width
    // Sizes are multiples of |m|, except the plain cylinder's height, a fixed 3.0. Indices 0 to 5
    // are the pose; contour points are x, y pairs that start at 6 for the polygons and at 7 for
    // the curtain and the sweep, whose index 6 holds "majorAxis". The curtain of 4 zigzags: (0,
    // 0), (-0.3m, m), (0, 2m), (-0.3m, 3m). The horizontal polygon starts at a full turn and goes
    // down by thirds, so its first y is a tiny sine and not exactly 0.
    const std::vector<sKindCase> cases = {
        {"line", 1, 0, "Line", {{"L", 0, 2 * m}}, {}, {0}},
        {"box",
         2,
         0,
         "Box",
         {{"L", 0, 2 * m}, {"W", 0, 3 * m}, {"H", 0, m}},
         {1, 2, 5},
         {0}},
        {"rectangle", 3, 0, "Rectangle", {{"L", 0, m}, {"W", 0, 2 * m}}, {}, {}},
        {"vertical rectangle", 4, 0, "Panel", {{"W", 0, m}, {"H", 0, 2 * m}}, {}, {}},
        {"pyramid",
         5,
         0,
         "Pyramid",
         {{"L", 0, 1.5 * m}, {"W", 0, 1.5 * m}, {"H", 0, 2.5 * m}},
         {},
         {}},
        {"roof", 6, 0, "Roof", {{"L", 0, 3 * m}, {"W", 0, 2 * m}, {"H", 0, m}}, {}, {}},
        {"slanted roof",
         7,
         0,
         "SlantedRoof",
         {{"L", 0, 3 * m}, {"W", 0, 2 * m}, {"H", 0, m}, {"TopL", 0, 2 * m}},
         {},
         {}},
        {"arch",
         8,
         0,
         "Arch",
         {{"L", 0, m},
          {"W", 0, 2 * m},
          {"H1", 0, m},
          {"H2", 0, m},
          {"RW", 0, 0.5 * m},
          {"RH", 0, m}},
         {},
         {}},
        {"truncated pyramid",
         9,
         0,
         "TruncatedPyramid",
         {{"bottomL", 0, 3 * m},
          {"bottomW", 0, 3 * m},
          {"topL", 0, m},
          {"topW", 0, m},
          {"H", 0, 2 * m}},
         {},
         {}},
        {"cylinder",
         10,
         0,
         "Cylinder",
         {{"R", 0, m}, {"H", 0, 3.0}, {"alpha", 0, 0}},
         {0},
         {}},
        {"sphere", 11, 0, "Sphere", {{"R", 0, m}}, {0}, {}},
        {"table",
         12,
         0,
         "Table",
         {{"TopL", 0, 2 * m},
          {"TopW", 0, 3 * m},
          {"TopH", 0, 0.3 * m},
          {"LegW", 0, 0.3 * m},
          {"LegH", 0, 2 * m},
          {"LegOX", 0, 1.4 * m},
          {"LegOY", 0, 2.4 * m}},
         {},
         {}},
        {"curtain of 4",
         13,
         4,
         "Curtain",
         {{"majorAxis", 0, 2 * m},
          {nullptr, 7, 0},
          {nullptr, 8, 0},
          {nullptr, 9, -0.3 * m},
          {nullptr, 10, m},
          {nullptr, 11, 0},
          {nullptr, 12, 2 * m},
          {nullptr, 13, -0.3 * m},
          {nullptr, 14, 3 * m}},
         {},
         {}},
        {"horizontal polygon",
         14,
         0,
         "Polygon",
         {{nullptr, 6, m},
          {nullptr, 7, m * std::sin(6.283185308)},
          {nullptr, 8, m * std::cos(2.0 / 3.0 * 6.283185308)},
          {nullptr, 9, m * std::sin(2.0 / 3.0 * 6.283185308)},
          {nullptr, 10, m * std::cos(1.0 / 3.0 * 6.283185308)},
          {nullptr, 11, m * std::sin(1.0 / 3.0 * 6.283185308)},
          {"X0", 0, p.x},
          {"Y0", 0, p.y}},
         {3, 4},
         {}},
        {"vertical polygon",
         15,
         0,
         "Triangle",
         {{nullptr, 6, 0.5 * m},
          {nullptr, 7, 0},
          {nullptr, 8, -0.5 * m},
          {nullptr, 9, 0},
          {nullptr, 10, 0},
          {nullptr, 11, 2 * m},
          {"beta", 0, kQuarterTurn},
          {"alpha", 0, kQuarterTurn}},
         {1, 7, 9},
         {0, 3, 4}},
        {"stair",
         16,
         2,
         "Stair",
         {{"L", 0, 2 * m}, {"W", 0, 3 * m}, {"H", 0, m}},
         {},
         {}},
        {"stair 99: faceted cone",
         16,
         99,
         "FacetedCone",
         {{"Radius", 0, m}, {"Height", 0, 3 * m}},
         {},
         {}},
        {"stair 98: faceted cylinder",
         16,
         98,
         "FacetedCylinder",
         {{"Radius", 0, m}, {"Height", 0, 3 * m}},
         {},
         {}},
        {"sweep along y",
         17,
         0,
         "Sweep",
         {{"majorAxis", 0, 2 * r},
          {nullptr, 7, r},
          {nullptr, 8, 0},
          {nullptr, 9, -r},
          {nullptr, 10, 0},
          {nullptr, 11, 0},
          {nullptr, 12, 2 * r}},
         {8, 10},
         {7, 9, 11, 12}},
        {"sweep along z", 18, 0, "Sweep", {{"majorAxis", 0, 2 * r}}, {}, {8, 10, 12}},
    };
    for (const sKindCase& c : cases) CheckKind(c, false);
}

TEST_F(Creation, EveryStackedKindTakesItsShapeFromTheSizeVector) {
    // On the 4 x 3 x 2 box the size vector is (1, 1.25, 0.625).
    const double dx = 1.0, dy = 1.25, dz = 0.625;
    // The length of the size vector, about 1.718 here. It is the stacked sphere's radius and the
    // stacked curtain's unit, and a quarter of it, about 0.43, is the unit of the stacked table.
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double q = 0.25 * d;
    // The sweep takes the smallest component of the size vector, here dz, so r = 0.3125 and the
    // triangle is 0.625 wide and high.
    const double r = 0.5 * dz;  // the sweep's half width
    // Most stacked kinds take their length, width and height from dx, dy and dz separately. The
    // arch splits dz into thirds, 0.2083 each for H1, H2 and RH, and the roofs use half of it. The
    // table's leg offsets are the top's size less two leg widths: 2q - 0.6q = 1.4q and 3q - 0.6q =
    // 2.4q. The box's list leaves out index 5, its z, which the plain box on the ground must have
    // frozen.
    const std::vector<sKindCase> cases = {
        {"line", 1, 0, "StackedLine", {{"L", 0, dx}}, {}, {0}},
        {"box",
         2,
         0,
         "StackedBox",
         {{"L", 0, dx}, {"W", 0, dy}, {"H", 0, dz}},
         {1, 2},
         {0}},
        {"rectangle", 3, 0, "StackedRectangle", {{"L", 0, dx}, {"W", 0, dy}}, {}, {}},
        {"vertical rectangle",
         4,
         0,
         "StackedPanel",
         {{"W", 0, dy}, {"H", 0, dz}},
         {},
         {}},
        {"pyramid",
         5,
         0,
         "StackedPyramid",
         {{"L", 0, dx}, {"W", 0, dy}, {"H", 0, dz}},
         {},
         {}},
        {"roof",
         6,
         0,
         "StackedRoof",
         {{"L", 0, dx}, {"W", 0, dy}, {"H", 0, 0.5 * dz}},
         {},
         {}},
        {"slanted roof",
         7,
         0,
         "StackedSlantedRoof",
         {{"L", 0, dx}, {"W", 0, dy}, {"H", 0, 0.5 * dz}, {"TopL", 0, 0.6 * dx}},
         {},
         {}},
        {"arch",
         8,
         0,
         "StackedArch",
         {{"L", 0, dx},
          {"W", 0, dy},
          {"H1", 0, dz / 3},
          {"H2", 0, dz / 3},
          {"RW", 0, 0.25 * dy},
          {"RH", 0, dz / 3}},
         {},
         {}},
        {"truncated pyramid",
         9,
         0,
         "StackedTruncatedPyramid",
         {{"bottomL", 0, dx},
          {"bottomW", 0, dy},
          {"topL", 0, 0.5 * dx},
          {"topW", 0, 0.5 * dy},
          {"H", 0, dz}},
         {},
         {}},
        {"cylinder", 10, 0, "StackedCylinder", {{"R", 0, dx}, {"H", 0, dz}}, {0}, {}},
        {"sphere", 11, 0, "StackedSphere", {{"R", 0, d}}, {0}, {}},
        {"table",
         12,
         0,
         "StackedTable",
         {{"TopL", 0, 2 * q},
          {"TopW", 0, 3 * q},
          {"TopH", 0, 0.3 * q},
          {"LegW", 0, 0.3 * q},
          {"LegH", 0, 2 * q},
          {"LegOX", 0, 1.4 * q},
          {"LegOY", 0, 2.4 * q}},
         {},
         {}},
        {"curtain of 3",
         13,
         3,
         "StackedCurtain",
         {{"majorAxis", 0, d},
          {nullptr, 7, 0},
          {nullptr, 8, 0},
          {nullptr, 9, 0},
          {nullptr, 10, d},
          {nullptr, 11, 0},
          {nullptr, 12, 2 * d}},
         {},
         {}},
        {"horizontal polygon",
         14,
         0,
         "StackedPolygon",
         {{nullptr, 6, 0.5 * dx},
          {nullptr, 9, 0.5 * dy * std::sin(2.0 / 3.0 * 6.283185308)}},
         {},
         {}},
        {"vertical polygon",
         15,
         0,
         "StackedTriangle",
         {{nullptr, 6, 0.5 * dx},
          {nullptr, 8, -0.5 * dx},
          {nullptr, 11, 2 * dy},
          {"beta", 0, kQuarterTurn},
          {"alpha", 0, kQuarterTurn}},
         {1, 7, 9},
         {0}},
        {"stair",
         16,
         3,
         "StackedStair",
         {{"L", 0, dx}, {"W", 0, dy}, {"H", 0, dz}},
         {},
         {}},
        {"stair 99: faceted cone",
         16,
         99,
         "StackedFacetedCone",
         {{"Radius", 0, 0.5 * (dx + dy)}, {"Height", 0, dz}},
         {},
         {}},
        {"stair 98: faceted cylinder",
         16,
         98,
         "StackedFacetedCylinder",
         {{"Radius", 0, 0.5 * (dx + dy)}, {"Height", 0, dz}},
         {},
         {}},
        {"sweep along y",
         17,
         0,
         "StackedSweep",
         {{"majorAxis", 0, 2 * r}, {nullptr, 7, r}, {nullptr, 12, 2 * r}},
         {8, 10},
         {12}},
        {"sweep along z", 18, 0, "StackedSweep", {{"majorAxis", 0, 2 * r}}, {}, {8, 10}},
    };
    for (const sKindCase& c : cases) CheckKind(c, true);
}

TEST_F(Creation, NamesComeFromTheResourceListMadeUnique) {
    ASSERT_TRUE(CreateCubePrimitive(scene, false, false));
    // The second box has the same list entry as the first, so MakeUniqueName has to add a number,
    // giving "Box1".
    ASSERT_TRUE(CreateCubePrimitive(scene, false, false));
    EXPECT_NE(scene.FindPrimitive("Box"), nullptr);
    EXPECT_NE(scene.FindPrimitive("Box1"), nullptr);
    // No selection is made here: the stacked command stands on "Box1", which the previous command
    // left selected.
    ASSERT_TRUE(CreateStackedCubePrimitive(scene, false, false));
    EXPECT_EQ(scene.GetSelectedPrimitive(), scene.FindPrimitive("StackedBox"));
    // One snapshot per command.
    EXPECT_EQ(scene.GetUndoSnapshotCount(), 3u);
    EXPECT_EQ(handler.Count(TWorldScene::kNotifyGeometryChanged), 3);
}

TEST_F(Creation, RefusedCommandsChangeNothing) {
    struct Case {
        const char* what;
        bool (*create)(TWorldScene&);
    };
    // The counts and codes lie just outside what is accepted: 0 and 10001 steps around 1 to 10000,
    // 1 curtain point below the minimum of 2, axis 3 after 0 to 2, and kind 21 after 20. Kind 19
    // exists, but only as a plain command. The lambdas capture nothing, which lets them convert to
    // the plain function pointer in Case.
    const Case cases[] = {
        {"stair of 0 steps",
         [](TWorldScene& s) { return CreateStairPrimitive(s, 0, false, false); }},
        {"stair of 10001 steps",
         [](TWorldScene& s) {
             return CreateStackedStairPrimitive(s, 10001, false, false);
         }},
        {"curtain of 1 point",
         [](TWorldScene& s) { return CreateCurtainPrimitive(s, 1, false, false); }},
        {"sweep along axis 3",
         [](TWorldScene& s) {
             return CreateTranslationSweepPrimitive(s, 3, false, false);
         }},
        {"stacked without a selection",
         [](TWorldScene& s) { return CreateStackedCubePrimitive(s, false, false); }},
        {"stacked floor",
         [](TWorldScene& s) {
             return CreatePrimitiveOfKind(s, 19, true, 0, false, false);
         }},
        {"unknown kind",
         [](TWorldScene& s) {
             return CreatePrimitiveOfKind(s, 21, false, 0, false, false);
         }},
        {"missing imported file",
         [](TWorldScene& s) {
             return CreateImportedGeometryPrimitive(s, "missing.cob", "/nonexistent/",
                                                    false, false);
         }},
    };
    for (const Case& c : cases) {
        // Comparing the written document catches changes that the counters miss, such as an
        // altered variable. The cases share one scene, and the absolute zero counts hold for later
        // cases only because each refusal leaves it empty.
        const std::string before = creationtest::WriteToText(scene);
        EXPECT_FALSE(c.create(scene)) << c.what;
        EXPECT_EQ(scene.PrimitiveCount(), 0u) << c.what;
        EXPECT_EQ(scene.GetUndoSnapshotCount(), 0u) << c.what;
        // An empty map also rules out the placing notification, so a refusal has to come before
        // the command announces anything.
        EXPECT_TRUE(handler.counts.empty()) << c.what;
        EXPECT_EQ(creationtest::WriteToText(scene), before) << c.what;
    }
}

// A name list whose entries the scene cannot take for a primitive (a '.'
// splits the document's "primitive.variable" wiring): every command refuses
// before it builds anything, and the primitive it would have made is not
// written through afterwards.
TEST_F(Creation, CommandsRefuseANameTheSceneWouldRefuse) {
    // The box gives the stacked commands something to stand on, so that their refusal is due to
    // the name and not to a missing selection.
    TCubePrimitive* hut = AddBox("Hut", 0, 0, 2, 2, 3);
    struct Names {
        const char* what;
        // Returns the list entry with the 1-based number |n|.
        std::function<std::string(int)> entry;
    };
    const Names lists[] = {
        {"every name dotted", [](int n) { return "Kind." + std::to_string(n); }},
        // Only the floor command's wall (entry 15): its floor must not stay.
        {"the wall's name dotted",
         [](int n) {
             // Entry 15 gets the dot and the others a letter from n % 26, so entry 1 is "KindB".
             // The letters repeat after 26 entries, which does no harm because only the floor
             // command runs with this list.
             return n == 15 ? std::string("Wall.")
                            : "Kind" + std::string(1, char('A' + n % 26));
         }},
    };
    for (const Names& list : lists) {
        SCOPED_TRACE(list.what);
        std::vector<std::string> entries;
        // Counting from 1 puts entry |n| at position n - 1 of the vector, so the numbers passed to
        // |entry| are the list's own 1-based numbers.
        for (int n = 1; n <= 60; ++n) entries.push_back(list.entry(n));
        std::vector<sResRecord> records(1);
        records[0].type = kIxTextResType;
        records[0].id = 1;
        records[0].name = "$low ascii";
        records[0].data = CResContainer::WriteTextList(entries);
        const std::string bytes = CResContainer::Write(records);
        // Replaces the shell's resources, so the commands below draw their names from the list
        // just built. |bytes| stays in scope until every command of this round has run.
        shell.SetResourceEnv(new CResourceEnv(bytes.data(), bytes.size()));
        // The first entry tells the lists apart: "Kind.1" has a dot, "KindB" has none. With the
        // second list the other commands would get usable names and succeed, so only the floor
        // command is tried with it.
        const bool everyName = list.entry(1).find('.') != std::string::npos;
        std::vector<std::pair<std::string, std::function<bool()>>> commands;
        commands.emplace_back("floor",
                              [&] { return CreateFloorPolygon(scene, false, false); });
        if (everyName) {
            commands.emplace_back("curtain around the scene", [&] {
                return CreateCurtainAroundScene(scene, true, false);
            });
            // Kinds 1 to 18 exist both plain and stacked, which makes 36 commands. Kinds 19 and 20
            // have no stacked form and were added above through their own functions.
            for (int kind = kCreateLine; kind <= kCreateSweepAlongZ; ++kind) {
                for (bool stacked : {false, true}) {
                    // |kind| and |stacked| are captured by value because the lambda runs after
                    // these loops have ended. The extra value 4 is valid both as a curtain's point
                    // count and as a stair's step count, so the count cannot be the reason for a
                    // refusal.
                    commands.emplace_back(
                        "kind " + std::to_string(kind) + (stacked ? " stacked" : ""),
                        [&, kind, stacked] {
                            return CreatePrimitiveOfKind(scene, kind, stacked, 4, true,
                                                         true);
                        });
                }
            }
        }
        for (const auto& [what, create] : commands) {
            // Selected again before each command, both as the base for the stacked ones and as the
            // known value for the selection check. |before| and |counts| are taken afterwards, so
            // nothing the selection itself does is put down to the command.
            scene.SetSelectedPrimitive(hut);
            const std::string before = creationtest::WriteToText(scene);
            const auto counts = handler.counts;
            EXPECT_FALSE(create()) << what;
            // Only the hut may remain. With the second list this is the check that a floor is not
            // left behind when its wall is refused.
            EXPECT_EQ(scene.PrimitiveCount(), 1u) << what;
            EXPECT_EQ(scene.GetSelectedPrimitive(), hut) << what;
            EXPECT_EQ(scene.GetUndoSnapshotCount(), 0u) << what;
            EXPECT_EQ(handler.counts, counts) << what;
            EXPECT_EQ(creationtest::WriteToText(scene), before) << what;
        }
    }
}

TEST_F(Creation, SweepProfilesAreTriangleSquareAndArch) {
    struct Case {
        std::uint32_t n;
        std::vector<TVector2D> points;
    };
    // Within (2, 3, 4): r = 1.
    const double s60 = std::sin(3.141592654 / 3) + 2;
    // Four points leave no room for an arc and give a square. Six put the arc on the circle of
    // radius 1 around (0, 2), from 180 degrees at (-1, 2) in steps of 60 to (1, 2), so the points
    // between are at 120 and 60 degrees.
    const Case cases[] = {
        {3, {{1, 0}, {-1, 0}, {0, 2}}},
        {4, {{1, 0}, {-1, 0}, {-1, 2}, {1, 2}}},
        {6, {{1, 0}, {-1, 0}, {-1, 2}, {-0.5, s60}, {0.5, s60}, {1, 2}}},
    };
    for (const Case& c : cases) {
        // The count given here has to equal the one passed to CreateSweepProfile, which does
        // nothing for any other count.
        TTranslationSweepPrimitive sweep("Sweep", 2, c.n);
        CreateSweepProfile(sweep, c.n, TVector3D(2, 3, 4));
        EXPECT_DOUBLE_EQ(
            sweep.GetStateObject()->GetValue(TTranslationSweepPrimitive::kMajorAxis),
            2.0);
        for (std::uint32_t i = 0; i < c.n; ++i) {
            const TVector2D got = sweep.GetContourPoint(i);
            EXPECT_NEAR(got.x, c.points[i].x, 1e-9) << c.n << " point " << i;
            EXPECT_NEAR(got.y, c.points[i].y, 1e-9) << c.n << " point " << i;
        }
    }
}

TEST_F(Creation, FloorPolygonMakesFloorWallAndSixGluesInOneStep) {
    AddBox("Hut", 0, 0, 2, 2, 3);  // -1 .. 1, -1 .. 1, 0 .. 3
    // Set before the command because the floor takes its depth under the ground from the model
    // tolerance; a round value makes the exact comparison of kZ0 possible.
    SetModelTolerance(0.001);
    ASSERT_TRUE(CreateFloorPolygon(scene, false, false));
    ASSERT_EQ(scene.PrimitiveCount(), 3u);
    auto* floor = dynamic_cast<TFlatPolygonPrimitive*>(scene.FindPrimitive("Floor"));
    auto* wall = dynamic_cast<TCurtainPrimitive*>(scene.FindPrimitive("Wall"));
    ASSERT_NE(floor, nullptr);
    ASSERT_NE(wall, nullptr);
    EXPECT_TRUE(floor->IsOneSided());
    EXPECT_EQ(scene.GetSelectedPrimitive(), wall);
    EXPECT_EQ(scene.GetUndoSnapshotCount(), 1u);
    EXPECT_EQ(handler.Count(TWorldScene::kNotifyPlacingPrimitive), 1);
    EXPECT_EQ(handler.Count(TWorldScene::kNotifyGeometryChanged), 1);

    // Grown by its extent: -3 .. 3 around (0, 0), h = 3, top at z = 6.
    TStateObject& floorState = *floor->GetStateObject();
    // Six pose variables and five contour points of two coordinates each. Point i has its x at 6 +
    // 2i and its y at 7 + 2i.
    ASSERT_EQ(floorState.GetCount(), 16u);
    EXPECT_EQ(floorState.GetValue(TPrimitive::kZ0), -0.001);
    for (std::uint32_t i = 0; i < 5; ++i) {
        // The corners run from a full turn down by a fifth each, so clockwise seen from above.
        // Corner 1 is at 288 degrees, about (0.927, -2.853).
        const double a = (1.0 - 0.2 * i) * 6.283185308;
        EXPECT_NEAR(floor->GetContourPoint(i).x, 3 * std::cos(a), kCreationTight) << i;
        EXPECT_NEAR(floor->GetContourPoint(i).y, 3 * std::sin(a), kCreationTight) << i;
    }
    // 3 to 5 are the position and 8, 10, 12 and 14 the x of corners 1 to 4. Corner 0 stays free in
    // both coordinates, as the next list shows.
    for (std::uint32_t i : {3u, 4u, 5u, 8u, 10u, 12u, 14u})
        EXPECT_TRUE(floorState.IsFrozen(i)) << i;
    for (std::uint32_t i : {6u, 7u, 9u, 15u}) EXPECT_FALSE(floorState.IsFrozen(i)) << i;
    // kPoseCount is the index of the first variable after the pose, which for a curtain is
    // "majorAxis". Here it is the wall's height: the hut's top at 3 plus its extent of 3.
    EXPECT_DOUBLE_EQ(wall->GetStateObject()->GetValue(TPrimitive::kPoseCount), 6.0);
    // The wall has six points for five corners, the last returning to the first. One lies at angle
    // 0 and the other at the rounded full turn, about 3 * 8.2e-10 = 2.5e-9 apart, which is more
    // than kCreationTight and explains the wider bound.
    EXPECT_NEAR((wall->GetContourPoint(5) - wall->GetContourPoint(0)).Length(), 0.0,
                1e-8);  // up to the rounded full turn

    ASSERT_EQ(scene.ConstraintCount(), 6u);
    for (std::uint32_t k = 0; k < 6; ++k) {
        auto* glue = dynamic_cast<TSymbolicGlueConstraint*>(scene.GetConstraint(k));
        ASSERT_NE(glue, nullptr);
        // A vertex name carries three times the vertex number, so wall corner 2 is 6. The loop
        // also fixes the order of the pins: the five onto the floor first, then the one that
        // closes the wall from 15 back to 0.
        EXPECT_EQ(glue->GetVertex(0), TVertexName("Wall", 3 * k));
        EXPECT_EQ(glue->GetVertex(1),
                  k < 5 ? TVertexName("Floor", 3 * k) : TVertexName("Wall", 0));
    }
    ExpectReopensIdentical();
}

// A line of length |l| from (|x|, |y|, 0) along x.
void AddLine(TWorldScene& scene, const char* name, double x, double y, double l) {
    auto line = std::make_unique<TLinePrimitive>(TRefString(name));
    TStateObject& state = *line->GetStateObject();
    state.SetValue(TPrimitive::kX0, x);
    state.SetValue(TPrimitive::kY0, y);
    // The first variable after the pose is the line's length. The angles keep their defaults, and
    // the values are set before the move hands the line to the scene.
    state.SetValue(TPrimitive::kPoseCount, l);
    ASSERT_TRUE(scene.AddPrimitive(std::move(line)));
}

TEST_F(Creation, SheetAroundTheScenesBoxLiesJustUnderTheGround) {
    // Two lines make the box (0, 0, 0) .. (10, 2, 0).
    AddLine(scene, "Near", 0, 0, 10);
    AddLine(scene, "Far", 0, 2, 10);
    ASSERT_TRUE(CreatePrimitiveOfKind(scene, 20, false, 0, false, false));
    auto* sheet = dynamic_cast<TCurtainPrimitive*>(scene.FindPrimitive("Ground"));
    ASSERT_NE(sheet, nullptr);
    // The diagonal of the lines' box, sqrt(10 * 10 + 2 * 2), divided by 10000: about 0.00102. The
    // sheet lies this far under the ground.
    const double tol = std::sqrt(104.0) / 10000;
    EXPECT_NEAR(GetModelTolerance(), tol, 1e-15);
    TStateObject& state = *sheet->GetStateObject();
    // A fifth of the box's length of 10 is 2, so the sheet starts at 0 - 2 and is 10 + 2 * 2 = 14
    // long.
    EXPECT_DOUBLE_EQ(state.GetValue(TPrimitive::kX0), -2.0);
    EXPECT_EQ(state.GetValue(TPrimitive::kY0), 0.0);
    EXPECT_TRUE(state.IsFrozen(TPrimitive::kY0));
    EXPECT_TRUE(state.IsFrozen(TPrimitive::kZ0));
    EXPECT_DOUBLE_EQ(state.GetValue(TPrimitive::kPoseCount), 14.0);
    // The sheet's extent across lies in its contour and not in kY0, which stays 0. The box's width
    // of 2 grows by 0.4 on each side, giving 2.4 and -0.4, and the contour's second coordinate is
    // the height.
    EXPECT_NEAR(sheet->GetContourPoint(0).x, 2.4, kCreationTight);
    EXPECT_NEAR(sheet->GetContourPoint(1).x, -0.4, kCreationTight);
    EXPECT_DOUBLE_EQ(sheet->GetContourPoint(0).y, -tol);
    EXPECT_DOUBLE_EQ(sheet->GetContourPoint(1).y, -tol);
    // 8 and 10 are the heights of the two contour points. Frozen together with kZ0, they keep the
    // sheet under the ground when the scene is solved.
    EXPECT_TRUE(state.IsFrozen(8));
    EXPECT_TRUE(state.IsFrozen(10));
    ExpectReopensIdentical();
}

TEST_F(Creation, SheetOverAnEmptySceneIsDegenerate) {
    // An empty scene is not a reason to refuse: the command succeeds, and the sheet it selects has
    // no length and no width.
    ASSERT_TRUE(CreateCurtainAroundScene(scene, false, false));
    auto* sheet = dynamic_cast<TCurtainPrimitive*>(scene.GetSelectedPrimitive());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->GetStateObject()->GetValue(TPrimitive::kX0), 0.0);
    EXPECT_EQ(sheet->GetStateObject()->GetValue(TPrimitive::kPoseCount), 0.0);
    EXPECT_EQ(sheet->GetContourPoint(0), TVector2D(0, 0));
    EXPECT_EQ(sheet->GetContourPoint(1), TVector2D(0, 0));
}

TEST_F(Creation, ImportedGeometryIsScaledToTheUnitAndStandsOnThePlacementPoint) {
    TVector3D p;
    const double m = FindPlacementPoint(scene.GetWorldCamera(), 0.0, p);
    ASSERT_TRUE(CreateImportedGeometryPrimitive(
        scene, "group.cob", MODEVA_SOURCE_DIR "/model/primitives/testdata/cob/", false,
        false));
    TPrimitive* imported = scene.FindPrimitive("Imported");
    ASSERT_NE(imported, nullptr);
    const TBox3D box = imported->GetBoundingBox();
    const TVector3D size = box.GetSize();
    // The file's name does not begin with "3", so one parameter scales all axes alike. That is why
    // only the largest extent is compared with 2.5 units.
    EXPECT_NEAR(std::max(size.x, std::max(size.y, size.z)), 2.5 * m, 1e-9);
    // The smallest corner of the bounding box stands on the placement point, not its centre.
    EXPECT_NEAR(box.GetMin().x, p.x, 1e-9);
    EXPECT_NEAR(box.GetMin().y, p.y, 1e-9);
    EXPECT_NEAR(box.GetMin().z, 0.0, 1e-9);
    ExpectReopensIdentical();
}

}  // namespace

namespace {

// End to end: a box made by the creation command where the world camera,
// looking through the first of two generated photographs, shows the ground,
// then pinned at four corners in each photograph where the cameras see a
// known box, solves to that box.
TEST_F(Creation, CreatedBoxPinnedInTwoPhotographsSolvesToTheTruth) {
    solvertest::RegisterSizedStreamer();
    struct sPhoto {
        const char* name;
        TVector3D eye;
        // Box corners pinned in this photograph. Corners 2 and 3 are pinned in both, so the eight
        // pins cover six different corners and give 16 pixel equations.
        std::uint32_t corners[4];
    };
    const sPhoto photos[] = {{"left.photo320", {-6, -16, 7}, {0, 1, 2, 3}},
                             {"right.photo320", {9, -13, 5}, {2, 3, 6, 7}}};
    for (const sPhoto& p : photos) {
        auto image = std::make_unique<TWorldImage>(TRefString(p.name));
        TWorldCamera& camera = image->GetCamera();
        camera.SetScreenFromBox(TBox2D(0, 0, 320, 240));
        camera.SetEye(p.eye);
        camera.SetAngles(
            CameraAnglesFromLookAt(p.eye, TVector3D(0, 0, 1), TVector3D(0, 0, 1)));
        camera.SetFocalLength(35);
        // The photographs' cameras are known: only the box is solved for.
        camera.GetStateObject().SetAllFrozen(true);
        ASSERT_TRUE(scene.AddImage(std::move(image)));
    }
    TWorldImage* left = scene.FindImage("left.photo320");
    scene.SetCurrentImage(left);
    // The creation command places by the world camera. Copying the left photograph's camera into
    // it puts the new box on the ground that this photograph shows.
    scene.GetWorldCamera().CopyFrom(left->GetCamera());

    // The view point of the world camera, which looks through the left
    // photograph, is where the user clicked.
    TVector3D clicked;
    // Read before the command runs, because the true box below is described relative to this point
    // and unit.
    const double m = FindPlacementPoint(scene.GetWorldCamera(), 0.0, clicked);
    ASSERT_TRUE(CreateCubePrimitive(scene, false, false));
    TPrimitive* box = scene.FindPrimitive("Box");
    ASSERT_NE(box, nullptr);
    EXPECT_NEAR(box->GetParameterValue(TPrimitive::kX0), clicked.x, kCreationTight);
    EXPECT_NEAR(box->GetParameterValue(TPrimitive::kY0), clicked.y, kCreationTight);

    // The truth: near the click, turned a little and of another size.
    TCubePrimitive truth("Truth");
    // The order is three angles, the position, then L, W and H. Indices 1, 2 and 5 are 0 because a
    // plain box has them frozen, so the solver could not reach another value there. The box starts
    // at 2m, 3m and m and has to reach 2.4m, 2.6m and 1.3m.
    const double values[] = {0.25, 0,       0,       clicked.x + 0.4, clicked.y - 0.3,
                             0,    2.4 * m, 2.6 * m, 1.3 * m};
    for (std::uint32_t i = 0; i < 9; ++i) truth.GetStateObject()->SetValue(i, values[i]);
    TSymbolicPointConstraint* first = nullptr;
    for (const sPhoto& p : photos) {
        TWorldCamera& camera = scene.FindImage(p.name)->GetCamera();
        for (std::uint32_t corner : p.corners) {
            const TVector2D pixel = camera.Project(truth.GetWorldVertex(corner));
            // The pixel comes from the true box, which is not added to the scene, while the pin
            // names the same corner of the created one. Solving has to move "Box" until its
            // corners project onto these pixels.
            auto pin = std::make_unique<TSymbolicPointConstraint>(
                pixel.x, pixel.y, TVertexName("Box", 3 * corner), p.name);
            // The solver below is started from one pin. The pointer is taken before the move and
            // refers to the object the scene then holds.
            if (first == nullptr) first = pin.get();
            scene.AddConstraint(std::move(pin));
        }
    }

    std::uint32_t now = 1000;
    CTimerSourceScope clock([&] { return now; });  // no slice runs out of time
    TSolver solver(scene, first, false);
    ASSERT_TRUE(solver.HasController());
    // Run works in slices and is called until it has nothing left to do. The limit of 50 turns a
    // solve that does not settle into a failure instead of an endless loop.
    int slices = 0;
    while (solver.Run()) ASSERT_LT(++slices, 50);
    // The loop also ends when solving stops for another reason, so the reason itself is checked.
    EXPECT_EQ(solver.GetLastStop(), TSolver::eSliceStop::kConverged);
    // The bound is wider than kCreationTight because these values come from an iterative solve and
    // not from a formula.
    for (std::uint32_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(box->GetParameterValue(i), values[i], 1e-3) << "variable " << i;
    }
    for (const sPhoto& p : photos) {
        TWorldCamera& camera = scene.FindImage(p.name)->GetCamera();
        for (std::uint32_t corner : p.corners) {
            // Compares the solved corner with the true one in pixels, which shows that the pins
            // are met in both photographs and not only that the variables are close.
            const TVector2D error = camera.Project(box->GetWorldVertex(corner)) -
                                    camera.Project(truth.GetWorldVertex(corner));
            EXPECT_LT(error.Length(), 0.01) << p.name << " corner " << corner;
        }
    }
}

}  // namespace
