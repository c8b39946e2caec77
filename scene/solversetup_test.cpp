// The scene's solver set-up: freezing by pin counts, the columns and rows of
// the problem with dead placeholder rows, column counts, the crowded-column
// rule, and the variables of one solve (the held shape variable, the
// limited neighbourhood of a dragged pin).
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "model/statevector.h"
#include "scene/solverfixture_test.h"
#include "scene/solversetup.h"

namespace {

using solvertest::AddBox;
using solvertest::AddPhoto;
using solvertest::kPhoto;
using solvertest::PinCorner;

// The (state object, variable) pairs of a list.
std::vector<std::pair<const TStateObject*, std::uint32_t>> Pairs(
    const TVariableList& list) {
    std::vector<std::pair<const TStateObject*, std::uint32_t>> pairs;
    for (const TVariableRef& v : list) pairs.emplace_back(v.port, v.variable);
    return pairs;
}

bool Holds(const TVariableList& list, const TStateObject* owner, std::uint32_t variable) {
    auto pairs = Pairs(list);
    return std::find(pairs.begin(), pairs.end(), std::make_pair(owner, variable)) !=
           pairs.end();
}

std::uint32_t ColumnOf(const TWorldScene& scene, const TStateObject* owner,
                       std::uint32_t variable) {
    const TVariableList& columns = scene.GetSolverVariables();
    for (std::uint32_t c = 0; c < columns.GetCount(); ++c) {
        if (columns[c].port == owner && columns[c].variable == variable) return c;
    }
    ADD_FAILURE() << "no column";
    return 0;
}

TEST(SolverSetupTest, ColumnsInOrderAndRowsPerPinWithDeadPlaceholders) {
    TWorldScene scene;
    scene.GetGlobals().AddVariable(2.5, "height");
    scene.GetGlobals().AddVariable(1.0, "held");
    scene.GetGlobals().SetFrozen(1, true);
    TCubePrimitive* box = AddBox(scene, "Box", 0, 0);
    TCubePrimitive* wall = AddBox(scene, "Wall", 4, 0);
    TWorldImage* photo = AddPhoto(scene);
    PinCorner(scene, *box, 0);
    // Names a photograph the scene lacks: two dead rows in its place.
    scene.AddConstraint(std::make_unique<TSymbolicPointConstraint>(
        1, 2, TVertexName("Box", 3), "other.photo320"));
    scene.AddConstraint(std::make_unique<TSymbolicMeasurementConstraint>(
        TVertexName("Wall", 0), TVertexName("Wall", 3), 5.0));
    PinCorner(scene, *wall, 1);

    TOwnedConstraintList constraints;
    EXPECT_EQ(scene.InstantiateConstraints(constraints), 4u);
    EXPECT_NE(dynamic_cast<TPlaceholderConstraint*>(constraints.list[1]), nullptr);
    EXPECT_EQ(constraints.list[1]->GetRowCount(), 2u);

    scene.SetUpProblem();
    EXPECT_FALSE(scene.IsSetupDirty());
    // Columns: the free global, Wall's 9 and Box's 9 (descending names),
    // then the camera's 9.
    const TVariableList& columns = scene.GetSolverVariables();
    ASSERT_EQ(columns.GetCount(), 1u + 9 + 9 + 9);  // 28
    EXPECT_EQ(columns[0].port, &scene.GetGlobals());
    EXPECT_EQ(columns[1].port, wall->GetStateObject());
    EXPECT_EQ(columns[10].port, box->GetStateObject());
    EXPECT_EQ(columns[19].port, &photo->GetCamera().GetStateObject());
    EXPECT_EQ(columns[26].lower, -0.5);  // CX
    EXPECT_EQ(columns[27].upper, 0.5);   // CY

    const TSparseMatrix& jacobian = *scene.GetJacobian();
    ASSERT_EQ(jacobian.GetRowCount(), 2u + 2 + 1 + 2);
    EXPECT_TRUE(jacobian.GetRow(2).IsEmpty());
    EXPECT_TRUE(jacobian.GetRow(3).IsEmpty());
    EXPECT_EQ(scene.GetResiduals()->GetSize(), 7u);

    // Column counts: the global occurs nowhere; Box's X0 in the first pin's
    // two rows; Wall's X0 in the measurement's row (its corners 0 and 1
    // differ in y only, so X0 cancels there) and in the last pin's rows; the
    // focal length in the four live image rows.
    const std::vector<std::uint32_t>& counts = scene.GetColumnCounts();
    EXPECT_EQ(counts[0], 0u);
    EXPECT_EQ(counts[ColumnOf(scene, box->GetStateObject(), 3)], 2u);
    EXPECT_EQ(counts[ColumnOf(scene, wall->GetStateObject(), 3)], 2u);
    EXPECT_EQ(counts[ColumnOf(scene, wall->GetStateObject(), 7)], 1u + 2);  // W
    EXPECT_EQ(counts[ColumnOf(scene, &photo->GetCamera().GetStateObject(), 6)], 4u);

    // The temporary state vector is gone: nothing stays bound.
    EXPECT_EQ(box->GetStateObject()->GetStateVector(), nullptr);
    EXPECT_EQ(TStateVector::Current(), nullptr);
}

TEST(SolverSetupTest, CamerasFreezeByTheirPhotographsPinCounts) {
    // dragPins: the pins of the primitive the dragged pin is on.
    const struct {
        std::uint32_t pins;
        std::uint32_t dragPins;
        bool allFrozen;
        bool centreFrozen;
    } cases[] = {
        {51, 51, true, true},  {25, 1, true, true}, {25, 25, false, false},
        {15, 1, false, false}, {5, 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.pins << " pins, " << c.dragPins << " dragged");
        TWorldScene scene;
        TCubePrimitive* box = AddBox(scene, "Box", 0, 0);
        TCubePrimitive* single = AddBox(scene, "Single", 5, 0);
        TWorldImage* photo = AddPhoto(scene);
        const std::uint32_t onBox = c.dragPins == 1 ? c.pins - 1 : c.pins;
        TSymbolicConstraint* dragged = nullptr;
        for (std::uint32_t k = 0; k < onBox; ++k) dragged = PinCorner(scene, *box, k % 8);
        if (c.dragPins == 1) dragged = PinCorner(scene, *single, 0);
        scene.UpdateFreeParameters(dragged);
        EXPECT_TRUE(scene.IsSetupDirty());
        const TStateObject& camera = photo->GetCamera().GetStateObject();
        EXPECT_EQ(camera.IsFrozen(TWorldCamera::kEyeX), c.allFrozen);
        EXPECT_EQ(camera.IsFrozen(TWorldCamera::kFocalLength), c.allFrozen);
        EXPECT_EQ(camera.IsFrozen(TWorldCamera::kCenterX), c.centreFrozen);
        EXPECT_EQ(camera.IsFrozen(TWorldCamera::kCenterY), c.centreFrozen);
    }
}

TEST(SolverSetupTest, PrimitivesFreezeByTheirPinsAndWhetherTheyAreDragged) {
    TWorldScene scene;
    TCubePrimitive* box = AddBox(scene, "Box", 0, 0);
    TCubePrimitive* roof = AddBox(scene, "Roof", 4, 0);
    AddPhoto(scene);
    TSymbolicConstraint* dragged = PinCorner(scene, *box, 0);
    PinCorner(scene, *box, 1);
    PinCorner(scene, *roof, 0);
    // The glue counts once for each primitive it ties; a name no primitive
    // has counts for none.
    scene.AddConstraint(std::make_unique<TSymbolicGlueConstraint>(
        TVertexName("Box", 3), TVertexName("Gone", 0)));
    scene.UpdateFreeParameters(dragged);
    // Box: dragged with 3 pins, all free. Roof: 1 pin, not dragged, with 3
    // pins on the dragged primitives: only its base position moves.
    for (std::uint32_t i = 0; i < 9; ++i)
        EXPECT_FALSE(box->GetStateObject()->IsFrozen(i)) << i;
    const TStateObject& r = *roof->GetStateObject();
    EXPECT_TRUE(r.IsFrozen(0));
    EXPECT_FALSE(r.IsFrozen(3));
    EXPECT_FALSE(r.IsFrozen(5));
    EXPECT_TRUE(r.IsFrozen(6));

    // Without a dragged pin nothing is dragged: every primitive is held.
    scene.UpdateFreeParameters(nullptr);
    for (std::uint32_t i = 0; i < 9; ++i)
        EXPECT_TRUE(box->GetStateObject()->IsFrozen(i)) << i;
}

TEST(SolverSetupTest,
     SmallSceneSolvesAllButOneShapeVariableOfTheFirstUnrelatedPrimitive) {
    TWorldScene scene;
    TCubePrimitive* box = AddBox(scene, "Box", 0, 0);
    TCubePrimitive* wall = AddBox(scene, "Wall", 4, 0);
    TCubePrimitive* idle = AddBox(scene, "Idle", -4, 0);  // no pin: never solved
    AddPhoto(scene);
    TSymbolicConstraint* onBox = PinCorner(scene, *box, 0);
    PinCorner(scene, *wall, 0);

    // The full solve: Wall comes first in the list (descending names), so
    // Wall's first free shape variable (L, variable 6) is held.
    TVariableList out;
    const std::uint32_t n = scene.CollectSolveVariables(out, nullptr, nullptr, 100000);
    EXPECT_EQ(n, out.GetCount());
    EXPECT_EQ(n, 9u + 8 + 9);  // Box, Wall without L, the camera
    EXPECT_FALSE(Holds(out, wall->GetStateObject(), 6));
    EXPECT_TRUE(Holds(out, wall->GetStateObject(), 7));
    EXPECT_TRUE(Holds(out, box->GetStateObject(), 6));
    for (std::uint32_t i = 0; i < 9; ++i)
        EXPECT_FALSE(Holds(out, idle->GetStateObject(), i));

    // Dragging the pin on Box: Box's variables all solve; the one held
    // comes from the first other primitive, Wall, whose first free shape
    // variable is now W.
    wall->GetStateObject()->SetFrozen(6, true);
    scene.SetSetupDirty(true);
    scene.CollectSolveVariables(out, onBox, nullptr, 80);
    for (std::uint32_t i = 0; i < 9; ++i)
        EXPECT_TRUE(Holds(out, box->GetStateObject(), i));
    EXPECT_FALSE(Holds(out, wall->GetStateObject(), 7));
    EXPECT_TRUE(Holds(out, wall->GetStateObject(), 8));
}

TEST(SolverSetupTest, HeldVariableOutsideEveryRowRemovesNothing) {
    TWorldScene scene;
    TCubePrimitive* box = AddBox(scene, "Box", 0, 0);
    AddBox(scene, "Wall", 4, 0);  // first in the list, without pins
    AddPhoto(scene);
    PinCorner(scene, *box, 0);
    TVariableList out;
    scene.CollectSolveVariables(out, nullptr, nullptr, 100000);
    // Box's nine and the camera's nine: Wall's L is held but was not there.
    EXPECT_EQ(out.GetCount(), 18u);
    for (std::uint32_t i = 0; i < 9; ++i)
        EXPECT_TRUE(Holds(out, box->GetStateObject(), i));
}

TEST(SolverSetupTest, ColumnsTouchedByFiftyOrMoreOfTheRowsAreDropped) {
    TWorldScene scene;
    TCubePrimitive* box = AddBox(scene, "Box", 0, 0);
    TWorldImage* photo = AddPhoto(scene);
    for (int k = 0; k < 25; ++k) PinCorner(scene, *box, 0);  // 50 rows
    scene.SetUpProblem();
    const std::uint32_t focal = ColumnOf(scene, &photo->GetCamera().GetStateObject(), 6);
    std::vector<std::uint32_t> rows;
    for (std::uint32_t r = 0; r < 49; ++r) rows.push_back(r);
    std::vector<std::uint32_t> columns = scene.ColumnsOfRows(rows);
    EXPECT_NE(std::find(columns.begin(), columns.end(), focal), columns.end());
    EXPECT_TRUE(std::is_sorted(columns.begin(), columns.end()));
    rows.push_back(49);
    rows.push_back(1000);  // past the last row: ignored
    columns = scene.ColumnsOfRows(rows);
    EXPECT_EQ(std::find(columns.begin(), columns.end(), focal), columns.end());
    // CX moves the pins' x rows only: 25 of the 50, so it stays.
    const std::uint32_t cx = ColumnOf(scene, &photo->GetCamera().GetStateObject(), 7);
    EXPECT_EQ(columns, std::vector<std::uint32_t>({cx, cx + 1}));
    EXPECT_TRUE(scene.ColumnsOfRows({}).empty());
}

// Three turned boxes C, B, A (list order) with the camera held: A is pinned
// in the photograph and glued to B at its corner 0; B's corner 6 is glued to
// C. 27 columns, C's first. Turned and offset so that every variable of a
// corner moves all three of its coordinates.
class LimitedSelectionTest : public testing::Test {
  protected:
    void SetUp() override {
        a = AddBox(scene, "A", 0, 0);
        b = AddBox(scene, "B", 4, 0);
        c = AddBox(scene, "C", 8, 0);
        double turn = 0.1;
        for (TCubePrimitive* box : {a, b, c}) {
            for (std::uint32_t i = 0; i < 3; ++i)
                box->GetStateObject()->SetValue(i, turn += 0.1);
        }
        b->GetStateObject()->SetValue(4, 1.0);
        b->GetStateObject()->SetValue(5, 0.5);
        c->GetStateObject()->SetValue(5, -0.5);
        TWorldImage* photo = AddPhoto(scene);
        photo->GetCamera().GetStateObject().SetAllFrozen(true);
        pin = PinCorner(scene, *a, 0);
        scene.AddConstraint(std::make_unique<TSymbolicGlueConstraint>(
            TVertexName("A", 0), TVertexName("B", 0)));
        scene.AddConstraint(std::make_unique<TSymbolicGlueConstraint>(
            TVertexName("B", 18), TVertexName("C", 0)));
    }

    std::uint32_t CountOf(const TVariableList& out, TPrimitive* p) {
        std::uint32_t n = 0;
        for (const TVariableRef& v : out) n += v.port == p->GetStateObject() ? 1 : 0;
        return n;
    }

    TWorldScene scene;
    TCubePrimitive* a = nullptr;
    TCubePrimitive* b = nullptr;
    TCubePrimitive* c = nullptr;
    TSymbolicConstraint* pin = nullptr;
};

TEST_F(LimitedSelectionTest, PinNeighbourhoodGrowsThroughTheRowsItsVariablesOccurIn) {
    TVariableList out;
    // The pin's rows reach all of A; A's rows (the pin and the glue to B)
    // reach B too, and the 18 fit the limit of 20.
    EXPECT_EQ(scene.CollectSolveVariables(out, pin, nullptr, 20), 18u);
    EXPECT_EQ(CountOf(out, a), 9u);
    EXPECT_EQ(CountOf(out, b), 9u);
    EXPECT_EQ(CountOf(out, c), 0u);
    // Neither held nor reordered: A's columns come after B's.
    EXPECT_EQ(out[0].port, b->GetStateObject());
}

TEST_F(LimitedSelectionTest, OverTheLimitTheRingAddsTheColumnsInFewestRowsFirst) {
    TVariableList out;
    ASSERT_EQ(scene.CollectSolveVariables(out, pin, nullptr, 12), 12u);
    // A's nine first, then three of B's: a glue row follows one coordinate,
    // so B's X0, Y0 and Z0 occur in two rows (one of each glue), its other
    // variables in three or more.
    for (std::uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(out[i].port, a->GetStateObject()) << i;
    for (std::uint32_t i = 9; i < 12; ++i) {
        EXPECT_EQ(out[i].port, b->GetStateObject()) << i;
        EXPECT_EQ(out[i].variable, i - 6) << i;
    }
}

TEST_F(LimitedSelectionTest, SeedAtTheLimitIsTakenAlone) {
    TVariableList out;
    // A's nine reach the limit of 9 by themselves.
    EXPECT_EQ(scene.CollectSolveVariables(out, pin, nullptr, 9), 9u);
    EXPECT_EQ(CountOf(out, a), 9u);
    // A dragged primitive seeds with its own variables.
    EXPECT_EQ(scene.CollectSolveVariables(out, nullptr, c, 9), 9u);
    EXPECT_EQ(CountOf(out, c), 9u);
    // A pin the scene does not hold seeds nothing.
    TSymbolicPointConstraint stranger(1, 2, TVertexName("A", 0), kPhoto);
    EXPECT_EQ(scene.CollectSolveVariables(out, &stranger, nullptr, 9), 0u);
}

}  // namespace
