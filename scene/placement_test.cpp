// Placement of new primitives: the ground point and the size unit with
// their fallbacks, the clamp into the scene's box, the align and concentric
// ties, and stacking on boxes, spheres and cylinders.
#include "scene/placement.h"

#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "model/primitives/boxprimitives.h"
#include "model/primitives/quadricprimitives.h"
#include "model/standardblocks.h"
#include "model/stateobject.h"
#include "scene/camera/worldcamera.h"
#include "scene/creationfixture_test.h"
#include "scene/worldscene.h"

namespace {

using creationtest::CreationTest;

// Allows for rounding in computed poses and sizes. Values that are set directly rather than
// computed, such as frozen zeros, are compared exactly, and projected pixel positions get a looser
// 1e-6.
constexpr double kPlacementTight = 1e-9;

// The view point of a 320 x 240 view: the middle column, 65% down.
const TVector2D kViewPoint(160, 0.65 * 240);

// Recomputes the unit from the point alone, so the tests hold for whatever pose the camera has. A
// point 20 away gives 2 at focal length 25 and 1 at focal length 50.
double ExpectedUnit(const TWorldCamera& camera, const TVector3D& p) {
    return 0.1 * (p - camera.GetEye()).Length() * 25 / camera.GetFocalLength();
}

// Callers take the raw pointer with get() before moving the box into a placement call, because
// afterwards the scene owns it and the unique_ptr is empty.
std::unique_ptr<TCubePrimitive> NewBox(const char* name = "New") {
    return std::make_unique<TCubePrimitive>(TRefString(name));
}

using Placement = CreationTest;

TEST_F(Placement, GroundPointUnderTheViewPointAndItsSizeUnit) {
    TWorldCamera& camera = scene.GetWorldCamera();
    TVector3D p;
    // Asked while the scene is still empty. With no scene box to clamp into, the placement further
    // down must land on this same point with this same unit.
    const double m = FindPlacementPoint(camera, 0.0, p);
    EXPECT_NEAR(p.z, 0.0, kPlacementTight);
    // Projecting the point back shows that it lies on the intended ray: it must land on pixel
    // (160, 156), since 0.65 x 240 = 156.
    const TVector2D seen = camera.Project(p);
    EXPECT_NEAR(seen.x, kViewPoint.x, 1e-6);
    EXPECT_NEAR(seen.y, kViewPoint.y, 1e-6);
    EXPECT_NEAR(m, ExpectedUnit(camera, p), kPlacementTight);

    auto box = NewBox();
    TCubePrimitive* placed = box.get();
    EXPECT_NEAR(PlaceNewPrimitive(std::move(box), scene, false, false), m,
                kPlacementTight);
    // Without a selection or ties the pose parameters read the box's own variables, so the state
    // object can be asked directly. Tied parameters need GetParameterValue, which follows the
    // binding.
    TStateObject& state = *placed->GetStateObject();
    EXPECT_NEAR(state.GetValue(TPrimitive::kX0), p.x, kPlacementTight);
    EXPECT_NEAR(state.GetValue(TPrimitive::kY0), p.y, kPlacementTight);
    for (std::uint32_t i : {TPrimitive::kZ0, TPrimitive::kBeta, TPrimitive::kGamma}) {
        EXPECT_EQ(state.GetValue(i), 0.0) << i;
        EXPECT_TRUE(state.IsFrozen(i)) << i;
    }
    EXPECT_EQ(state.GetValue(TPrimitive::kAlpha), 0.0);
    // Alpha starts at 0 like beta and gamma but stays free, because the box may turn about z
    // unless align was asked for.
    EXPECT_FALSE(state.IsFrozen(TPrimitive::kAlpha));
    EXPECT_EQ(scene.GetSelectedPrimitive(), placed);
    EXPECT_EQ(scene.PrimitiveCount(), 1u);
    // One snapshot, taken before the primitive was added, and the notice
    // that a primitive is being placed.
    EXPECT_EQ(scene.GetUndoSnapshotCount(), 1u);
    EXPECT_EQ(std::string(scene.GetUndoSnapshot(0)).find("New"), std::string::npos);
    EXPECT_EQ(handler.Count(TWorldScene::kNotifyPlacingPrimitive), 1);
}

TEST_F(Placement, ViewThatMissesTheGroundFallsBackToTheUnitSize) {
    struct Case {
        const char* what;
        TVector3D eye, target;
    };
    // In the first case the ray climbs away from a plane below it. In the second it starts on the
    // plane, so it meets it at distance 0. In the third it descends from below the plane. None has
    // a meeting point in front of the eye.
    const Case cases[] = {
        {"looking up", {0, -20, 5}, {0, 0, 40}},
        {"eye on the ground", {0, -20, 0}, {0, 0, 0}},
        {"eye below the ground looking down", {0, -20, -3}, {0, 0, -10}},
    };
    for (const Case& c : cases) {
        LookFrom(c.eye, c.target);
        TWorldCamera& camera = scene.GetWorldCamera();
        TVector3D p;
        EXPECT_EQ(FindPlacementPoint(camera, 0.0, p), 1.0) << c.what;
        // The image point minus the eye is one image-plane distance along the ray, so ten of them
        // give x and y. The z of this sum is not compared, because the fallback replaces it with
        // the plane's height, checked exactly below.
        const TVector3D expected =
            c.eye + 10.0 * (camera.ImagePointToWorld(kViewPoint) - c.eye);
        EXPECT_NEAR(p.x, expected.x, kPlacementTight) << c.what;
        EXPECT_NEAR(p.y, expected.y, kPlacementTight) << c.what;
        EXPECT_EQ(p.z, 0.0) << c.what;
    }
}

TEST_F(Placement, NonFinitePlacementIsRefusedForAFixedOne) {
    TWorldCamera& camera = scene.GetWorldCamera();
    // A focal length of 0 makes the unit infinite.
    camera.SetFocalLength(0.0);
    TVector3D p;
    EXPECT_EQ(FindPlacementPoint(camera, 0.0, p), 1.0);
    // The fallback must give a usable position even when the camera's own numbers produce an
    // infinite unit, since these coordinates would go straight into a pose.
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    EXPECT_EQ(p.z, 0.0);
    // An eye that is not a number leaves nothing to measure from.
    camera.SetFocalLength(35);
    camera.SetEye(TVector3D(std::numeric_limits<double>::quiet_NaN(), 0, 10));
    // A height of 2 rather than 0 shows that the last resort still honours the requested plane: x
    // and y drop to 0 while z keeps the height.
    EXPECT_EQ(FindPlacementPoint(camera, 2.0, p), 1.0);
    EXPECT_EQ(p, TVector3D(0, 0, 2.0));
}

TEST_F(Placement, PointIsClampedIntoTheMiddleOfTheScenesBox) {
    // A box far to the right: 45 .. 55 in x and y, 0 .. 10 in z; its middle
    // 60% runs from 47 to 53 and from 2 to 8.
    AddBox("Far", 50, 50, 10, 10, 10);
    auto box = NewBox();
    TCubePrimitive* placed = box.get();
    const double m = PlaceNewPrimitive(std::move(box), scene, false, false);
    TStateObject& state = *placed->GetStateObject();
    // The ground point lies below 47 in both x and y, so each is raised to the lower bound: 45 +
    // 0.2 x 10 = 47.
    EXPECT_DOUBLE_EQ(state.GetValue(TPrimitive::kX0), 47.0);
    EXPECT_DOUBLE_EQ(state.GetValue(TPrimitive::kY0), 47.0);
    // The unit is measured to the clamped point, whose z has also been raised from 0 to 2.
    // Measuring before the clamp would give the size for a spot where the box does not stand.
    EXPECT_NEAR(m, ExpectedUnit(scene.GetWorldCamera(), TVector3D(47, 47, 2)),
                kPlacementTight);
}

TEST_F(Placement, AlignAndConcentricTieToTheSelection) {
    TCubePrimitive* selected = AddBox("Sel", 3, 4, 1, 1, 1);
    // Freezing alpha explicitly matters: ShareParameter carries a freeze over to the shared
    // variable unless the kAutoFrozen flag is set.
    selected->GetStateObject()->SetAndFreeze(TPrimitive::kAlpha, 0.3);
    scene.SetSelectedPrimitive(selected);
    TStateObject& globals = scene.GetGlobals();

    auto box = NewBox();
    TCubePrimitive* placed = box.get();
    PlaceNewPrimitive(std::move(box), scene, true, true);
    // alpha, X0 and Y0 each read one new shared variable, frozen where the
    // user had frozen the selection's.
    ASSERT_EQ(globals.GetCount(), 3u);
    // Both primitives must read the same output of the globals. Equal values alone would not prove
    // a tie, since a copied value would drift apart on the next change.
    for (std::uint32_t i : {TPrimitive::kAlpha, TPrimitive::kX0, TPrimitive::kY0}) {
        std::uint32_t output = 0, selOutput = 0;
        TPort* port = nullptr;
        TPort* selPort = nullptr;
        placed->GetParameterBinding(i, output, port);
        selected->GetParameterBinding(i, selOutput, selPort);
        EXPECT_EQ(port, &globals) << i;
        EXPECT_EQ(selPort, &globals) << i;
        EXPECT_EQ(output, selOutput) << i;
    }
    EXPECT_DOUBLE_EQ(placed->GetParameterValue(TPrimitive::kAlpha), 0.3);
    // Index 0 is alpha because it is shared first and each new variable is appended. Index 1 is
    // X0, which was free on the selection and so stays free.
    EXPECT_TRUE(globals.IsFrozen(0));
    EXPECT_DOUBLE_EQ(placed->GetParameterValue(TPrimitive::kX0), 3.0);
    EXPECT_DOUBLE_EQ(placed->GetParameterValue(TPrimitive::kY0), 4.0);
    EXPECT_FALSE(globals.IsFrozen(1));
    EXPECT_EQ(scene.GetSelectedPrimitive(), placed);
    ExpectReopensIdentical();
}

// With nothing to tie to, align still fixes the angle at 0, while concentric leaves the box at the
// ordinary ground point. Neither adds a shared variable.
TEST_F(Placement, AlignWithoutSelectionFreezesAlphaAndConcentricIsIgnored) {
    TVector3D p;
    FindPlacementPoint(scene.GetWorldCamera(), 0.0, p);
    auto box = NewBox();
    TCubePrimitive* placed = box.get();
    PlaceNewPrimitive(std::move(box), scene, true, true);
    TStateObject& state = *placed->GetStateObject();
    EXPECT_EQ(state.GetValue(TPrimitive::kAlpha), 0.0);
    EXPECT_TRUE(state.IsFrozen(TPrimitive::kAlpha));
    EXPECT_NEAR(state.GetValue(TPrimitive::kX0), p.x, kPlacementTight);
    EXPECT_NEAR(state.GetValue(TPrimitive::kY0), p.y, kPlacementTight);
    EXPECT_EQ(scene.GetGlobals().GetCount(), 0u);
}

// The block N's Z0 reads, checked to be a z-plane block.
TZPlaneBlock* BaseBlock(TPrimitive& primitive) {
    std::uint32_t output = 0;
    TPort* port = nullptr;
    primitive.GetParameterBinding(TPrimitive::kZ0, output, port);
    // Output 2 of a z-plane block is its height; outputs 0 and 1 are X and Y.
    EXPECT_EQ(output, 2u);
    // The cast gives null when Z0 reads anything but a z-plane block, so callers assert the result
    // before using it.
    return dynamic_cast<TZPlaneBlock*>(port);
}

TEST_F(Placement, StackingOnABoxSizesFromItsTopAndStandsOnVertexThree) {
    TCubePrimitive* base = AddBox("Base", 0, 0, 4, 3, 2);
    scene.SetSelectedPrimitive(base);
    auto box = NewBox();
    TCubePrimitive* placed = box.get();
    TVector3D centre, size;
    PlaceStackedPrimitive(std::move(box), scene, false, false, centre, size);

    EXPECT_NEAR(size.x, 1.0, kPlacementTight);
    EXPECT_NEAR(size.y, 1.25, kPlacementTight);
    EXPECT_NEAR(size.z, 0.625, kPlacementTight);
    // The centre is the middle of the whole 4 x 3 top at height 2, so no part of this top is cut
    // off by the view.
    EXPECT_NEAR((centre - TVector3D(0, 0, 2)).Length(), 0.0, kPlacementTight);

    TZPlaneBlock* block = BaseBlock(*placed);
    ASSERT_NE(block, nullptr);
    std::uint32_t output = 0;
    TPort* port = nullptr;
    // Input 0 is the height the block stands at; inputs 1 and 2 are the positions that its X and Y
    // outputs pass on.
    block->GetInputBinding(0, output, port);
    EXPECT_EQ(port, base);
    // MakeStackTop compares with >=, so among corners of equal height the last one wins: k = 3
    // gives output 3 x 3 + 2 = 11.
    EXPECT_EQ(output, 11u);  // the z of vertex 3, the last of the top corners
    // X0 and Y0 read the block's X and Y, which read two new free globals
    // at the centre.
    TStateObject& globals = scene.GetGlobals();
    ASSERT_EQ(globals.GetCount(), 2u);
    EXPECT_FALSE(globals.IsFrozen(0));
    EXPECT_FALSE(globals.IsFrozen(1));
    for (std::uint32_t i : {TPrimitive::kX0, TPrimitive::kY0}) {
        placed->GetParameterBinding(i, output, port);
        EXPECT_EQ(port, block);
        // The subtraction maps X0 to output 0 and Y0 to output 1, which relies on the two
        // parameters being numbered one after the other.
        EXPECT_EQ(output, i - TPrimitive::kX0);
    }
    EXPECT_NEAR(placed->GetParameterValue(TPrimitive::kZ0), 2.0, kPlacementTight);
    // The base grows: the stacked box follows.
    base->GetStateObject()->SetValue(8, 5.0);
    // Nothing is placed again here. Z0 reads the block, which reads the base's vertex, so raising
    // the base from 2 to 5 reaches the stacked box through the bindings.
    EXPECT_NEAR(placed->GetParameterValue(TPrimitive::kZ0), 5.0, kPlacementTight);
    EXPECT_TRUE(placed->GetStateObject()->IsFrozen(TPrimitive::kBeta));
    EXPECT_FALSE(placed->GetStateObject()->IsFrozen(TPrimitive::kAlpha));
    EXPECT_EQ(scene.GetSelectedPrimitive(), placed);
    ExpectReopensIdentical();
}

TEST_F(Placement, ConcentricStackingAddsNoPositionVariablesOfItsOwn) {
    TCubePrimitive* base = AddBox("Base", 1, 2, 4, 3, 2);
    scene.SetSelectedPrimitive(base);
    auto box = NewBox();
    TCubePrimitive* placed = box.get();
    TVector3D centre, size;
    PlaceStackedPrimitive(std::move(box), scene, true, true, centre, size);
    // alpha, X0 and Y0 shared: three "shared" variables and no "s" or "t".
    TStateObject& globals = scene.GetGlobals();
    EXPECT_EQ(globals.GetCount(), 3u);
    // FindVariable answers -1 for a name that is absent. The block's position inputs use the
    // shared X0 and Y0 variables here, so no separate pair is needed.
    EXPECT_EQ(globals.FindVariable("s"), -1);
    EXPECT_DOUBLE_EQ(placed->GetParameterValue(TPrimitive::kX0), 1.0);
    EXPECT_DOUBLE_EQ(placed->GetParameterValue(TPrimitive::kY0), 2.0);
    EXPECT_NEAR(placed->GetParameterValue(TPrimitive::kZ0), 2.0, kPlacementTight);
    ExpectReopensIdentical();
}

TEST_F(Placement, StackingOnASphereStandsOnTwiceItsRadius) {
    auto sphere = std::make_unique<TSpherePrimitive>(TRefString("Ball"));
    TSpherePrimitive* ball = sphere.get();
    // The radius starts as the sphere's own variable. The first stacking has to move it into the
    // globals, or the product block would have no shared source to read.
    ball->GetStateObject()->SetValue(TQuadricPrimitive::kR, 1.5);
    ASSERT_TRUE(scene.AddPrimitive(std::move(sphere)));
    scene.SetSelectedPrimitive(ball);
    TStateObject& globals = scene.GetGlobals();

    auto first = NewBox("First");
    TCubePrimitive* one = first.get();
    TVector3D centre, size;
    PlaceStackedPrimitive(std::move(first), scene, false, true, centre, size);
    // "R" holding the radius, free, and a frozen 2 (no "s" and "t": the
    // placement is concentric, and the sphere's X0 and Y0 add "shared").
    const std::int32_t r = globals.FindVariable("R");
    const std::int32_t two = globals.FindVariable("V");
    // These assertions must stop the test before the indices are used, since -1 converted to an
    // unsigned index would be far out of range.
    ASSERT_GE(r, 0);
    ASSERT_GE(two, 0);
    EXPECT_EQ(globals.GetValue(r), 1.5);
    // The radius stays free so that it can still change, while the factor is frozen: a factor
    // other than 2 would no longer put the base at the sphere's top.
    EXPECT_FALSE(globals.IsFrozen(r));
    EXPECT_EQ(globals.GetValue(two), 2.0);
    EXPECT_TRUE(globals.IsFrozen(two));
    // The four are "R", "V" and one shared variable each for X0 and Y0. Alpha adds none because
    // align is off.
    EXPECT_EQ(globals.GetCount(), 4u);
    std::uint32_t output = 0;
    TPort* port = nullptr;
    // The sphere itself must read the moved variable. If it kept its own, changing the global
    // radius would lift the stacked boxes but leave the sphere as it was.
    ball->GetParameterBinding(TQuadricPrimitive::kR, output, port);
    EXPECT_EQ(port, &globals);
    EXPECT_EQ(output, static_cast<std::uint32_t>(r));
    TZPlaneBlock* block = BaseBlock(*one);
    ASSERT_NE(block, nullptr);
    block->GetInputBinding(0, output, port);
    EXPECT_NE(dynamic_cast<TMultiplyBlock*>(port), nullptr);
    EXPECT_DOUBLE_EQ(one->GetParameterValue(TPrimitive::kZ0), 3.0);

    // A second primitive on the same sphere reads the same radius, so
    // both follow it.
    scene.SetSelectedPrimitive(ball);
    auto second = NewBox("Second");
    TCubePrimitive* two_ = second.get();
    PlaceStackedPrimitive(std::move(second), scene, false, false, centre, size);
    // The index r is still valid although more variables have been added since, because new ones
    // go at the end. Changing it to 2 moves both boxes to 2 x 2 = 4.
    globals.SetValue(r, 2.0);
    EXPECT_DOUBLE_EQ(one->GetParameterValue(TPrimitive::kZ0), 4.0);
    EXPECT_DOUBLE_EQ(two_->GetParameterValue(TPrimitive::kZ0), 4.0);
    ExpectReopensIdentical();
}

// Every primitive stacked on one sphere stands on the same product of one
// frozen 2 and its radius, however it was placed.
TEST_F(Placement, ThreeStackingsOnASphereShareOneFactorAndOneProduct) {
    auto sphere = std::make_unique<TSpherePrimitive>(TRefString("Ball"));
    TSpherePrimitive* ball = sphere.get();
    ball->GetStateObject()->SetValue(TQuadricPrimitive::kR, 1.25);
    ASSERT_TRUE(scene.AddPrimitive(std::move(sphere)));
    // The ties differ from one stacking to the next, to show that the choice of align or
    // concentric has no influence on which product block is found.
    const struct {
        const char* name;
        bool align, concentric;
    } stackings[] = {
        {"First", false, false}, {"Second", false, true}, {"Third", true, false}};
    std::vector<TCubePrimitive*> stacked;
    for (const auto& s : stackings) {
        // Each placement selects the box it has just added, so without this the second box would
        // stand on the first instead of on the ball.
        scene.SetSelectedPrimitive(ball);
        auto box = NewBox(s.name);
        stacked.push_back(box.get());
        TVector3D centre, size;
        ASSERT_TRUE(PlaceStackedPrimitive(std::move(box), scene, s.align, s.concentric,
                                          centre, size));
    }
    TStateObject& globals = scene.GetGlobals();
    std::uint32_t factors = 0;
    for (std::uint32_t i = 0; i < globals.GetCount(); ++i) {
        const std::string name = globals.GetOutputName(i).CharPointer();
        // Adds 1 for each name that starts with V, so a second factor renamed to stay unique would
        // be counted as well.
        factors += name[0] == 'V';
        // Once the radius reads a global, MakeStackTop reuses that binding, so later stackings
        // must not create another radius variable.
        EXPECT_NE(name, "R1");
    }
    EXPECT_EQ(factors, 1u);
    TGrowArray<TFunctionBlock*> blocks;
    // MakeStackTop searches these owned blocks for a product whose right operand is the radius and
    // whose left is a frozen 2. It makes a new one only when none matches.
    scene.CollectOwnedFunctionBlocks(blocks);
    std::uint32_t products = 0;
    for (TFunctionBlock* block : blocks)
        products += dynamic_cast<TMultiplyBlock*>(block) != nullptr;
    EXPECT_EQ(products, 1u);
    const std::int32_t r = globals.FindVariable("R");
    ASSERT_GE(r, 0);
    globals.SetValue(static_cast<std::uint32_t>(r), 2.0);
    for (TCubePrimitive* box : stacked)
        EXPECT_DOUBLE_EQ(box->GetParameterValue(TPrimitive::kZ0), 4.0) << box->GetName();
    ExpectReopensIdentical();
}

TEST_F(Placement, StackingOnACylinderStandsOnItsHeight) {
    auto made = std::make_unique<TCylinderPrimitive>(TRefString("Drum"));
    TCylinderPrimitive* drum = made.get();
    drum->GetStateObject()->SetValue(TQuadricPrimitive::kR, 1.0);
    drum->GetStateObject()->SetValue(TCylinderPrimitive::kH, 2.5);
    ASSERT_TRUE(scene.AddPrimitive(std::move(made)));
    scene.SetSelectedPrimitive(drum);
    auto box = NewBox();
    TCubePrimitive* placed = box.get();
    TVector3D centre, size;
    PlaceStackedPrimitive(std::move(box), scene, false, false, centre, size);
    // A cylinder needs no product block: its height moves into "H" and the z-plane block reads
    // that variable directly. The radius plays no part in it.
    const std::int32_t h = scene.GetGlobals().FindVariable("H");
    ASSERT_GE(h, 0);
    EXPECT_DOUBLE_EQ(placed->GetParameterValue(TPrimitive::kZ0), 2.5);
    scene.GetGlobals().SetValue(h, 4.0);
    // Checks the drum as well as the box, because both must read the one variable for the box to
    // stay on the drum's top.
    EXPECT_DOUBLE_EQ(drum->GetParameterValue(TCylinderPrimitive::kH), 4.0);
    EXPECT_DOUBLE_EQ(placed->GetParameterValue(TPrimitive::kZ0), 4.0);
    ExpectReopensIdentical();
}

TEST_F(Placement, TopOutOfViewIsSizedFromTheBox) {
    // Far behind the camera: nothing of its top is in view.
    TCubePrimitive* base = AddBox("Behind", 0, -200, 4, 3, 2);
    scene.SetSelectedPrimitive(base);
    auto box = NewBox();
    TVector3D centre, size;
    PlaceStackedPrimitive(std::move(box), scene, false, false, centre, size);
    // Here the size is 0.8 of the base's own 4 x 3 x 2, and the expected centre equals the top's
    // middle (0, -200, 2) less half that size: -1.6, -201.2 and 1.2.
    EXPECT_NEAR((size - TVector3D(3.2, 2.4, 1.6)).Length(), 0.0, kPlacementTight);
    EXPECT_NEAR((centre - TVector3D(-1.6, -201.2, 1.2)).Length(), 0.0, kPlacementTight);
}

}  // namespace

namespace {

TEST_F(Placement, RefusesANameADocumentCannotCarry) {
    // The document text is taken first so that the comparison at the end covers the whole written
    // scene, not just the counts.
    const std::string before = creationtest::WriteToText(scene);
    EXPECT_EQ(PlaceNewPrimitive(std::make_unique<TCubePrimitive>(TRefString("bad\"name")),
                                scene, false, false),
              0.0);
    EXPECT_EQ(scene.PrimitiveCount(), 0u);
    EXPECT_EQ(scene.GetUndoSnapshotCount(), 0u);
    // No notice at all may have been sent: the name is checked before the handler hears that a
    // primitive is being placed.
    EXPECT_TRUE(handler.counts.empty());
    EXPECT_EQ(creationtest::WriteToText(scene), before);
}

}  // namespace

namespace {

TEST_F(Placement, ConcentricStackingWithoutGlobalVariablesReadsTheTop) {
    // The selection's X0 and Y0 read another box's corner, so sharing them
    // adds nothing to the globals.
    TCubePrimitive* anchor = AddBox("Anchor", 1, 1, 1, 1, 1);
    TCubePrimitive* base = AddBox("Base", 0, 0, 4, 3, 2);
    // Outputs 0 and 1 of the anchor are the x and y of its vertex 0. Since the base no longer
    // reads its own variables here, ShareParameter copies these bindings instead of creating
    // globals.
    base->BindParameter(TPrimitive::kX0, 0, anchor);
    base->BindParameter(TPrimitive::kY0, 1, anchor);
    scene.SetSelectedPrimitive(base);
    auto box = NewBox();
    TCubePrimitive* placed = box.get();
    TVector3D centre, size;
    PlaceStackedPrimitive(std::move(box), scene, false, true, centre, size);
    EXPECT_EQ(scene.GetGlobals().GetCount(), 0u);
    TZPlaneBlock* block = BaseBlock(*placed);
    ASSERT_NE(block, nullptr);
    // With no global variables for the position inputs, all three inputs read the same output of
    // the base. The stacked box takes its X0 and Y0 from the anchor, so these position values do
    // not place it.
    for (std::uint32_t input = 0; input < block->GetInputCount(); ++input) {
        std::uint32_t output = 0;
        TPort* port = nullptr;
        block->GetInputBinding(input, output, port);
        EXPECT_EQ(port, base) << input;
        EXPECT_EQ(output, 11u) << input;
    }
    EXPECT_DOUBLE_EQ(placed->GetParameterValue(TPrimitive::kX0),
                     anchor->GetWorldVertex(0).x);
    // The height still comes through the block from the base's top at 2, independent of where the
    // anchor puts the base in x and y.
    EXPECT_NEAR(placed->GetParameterValue(TPrimitive::kZ0), 2.0, kPlacementTight);
}

}  // namespace
