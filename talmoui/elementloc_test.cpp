// Tests of location evaluation, physical deltas, repaint of moves and
// resizing around the children.
#include <gtest/gtest.h>

#include "talmoui/element.h"
#include "talmoui/elementtest_util.h"
#include "talmoui/elsystem.h"

namespace {

// Checks how elements evaluate, move, repaint and resize, using small trees whose expected
// rectangles can be worked out by hand. A table of cases runs one child through a fixed parent
// under different options, and separate tests cover what the table cannot show: messages, repaints
// and physical deltas. Rectangles are written as top, left, bottom, right, and vectors as x, y.
// Recorded messages and repaints are cleared after set-up, so that the expectations see only the
// call under test.
struct sLayoutCase {
    const char* name;
    unsigned long options;
    C2Vector positioning;
    C2Vector scaling;
    CiRect wanted;
    CiRect expected;
};

class LayoutTest : public ::testing::TestWithParam<sLayoutCase> {};

// The parent is 101 x 51 at (10, 20); the child's rectangle is evaluated in
// it.
TEST_P(LayoutTest, EvaluatesAgainstTheParent) {
    CElement parent(Create("p", CiRect{10, 20, 61, 121}));
    auto* child = new CElement(Create("c", CiRect{0, 0, 10, 10}, 0));
    ASSERT_EQ(parent.AddDescendent(child, 16, 0, nullptr, CExSysCreation()), 0);
    // The vectors are set ahead of the options, so that the first evaluation under the new options
    // already uses them.
    child->SetPositioning(GetParam().positioning, 0);
    child->SetScaling(GetParam().scaling, 0);
    ASSERT_EQ(child->SetOptions(GetParam().options, 0), 0);
    // The wanted rectangle comes last because SetOptions has already evaluated the initial one,
    // and the result must follow from the case's own rectangle.
    ASSERT_EQ(child->SetLocation(GetParam().wanted, 0), 0);
    EXPECT_EQ(child->Location(), GetParam().expected);
}

// The parent's local rectangle is (0, 0, 51, 101).
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutTest,
    ::testing::Values(
        sLayoutCase{"Centred", 0x0C00, {}, {1, 1}, {0, 0, 10, 10}, {20, 45, 30, 55}},
        sLayoutCase{"FractionOwnPoint",
                    0x0014,
                    {0.5f, 0},
                    {1, 1},
                    {3, 0, 13, 11},
                    {3, 45, 13, 56}},
        sLayoutCase{"KeepInsideWiderThanParent",
                    0x4000,
                    {},
                    {1, 1},
                    {0, 30, 5, 150},
                    {0, 0, 5, 120}},
        sLayoutCase{
            "KeepInsidePullsBack", 0x4000, {}, {1, 1}, {0, 95, 5, 105}, {0, 91, 5, 101}},
        sLayoutCase{"ScaledHalf", 0x0003, {}, {0.5f, 0.5f}, {1, 2, 3, 4}, {1, 2, 26, 52}},
        sLayoutCase{"BottomRight", 0x0300, {}, {1, 1}, {0, 0, 10, 10}, {41, 91, 51, 101}},
        sLayoutCase{"TopLeft", 0x00C0, {}, {1, 1}, {7, 8, 17, 18}, {0, 0, 10, 10}},
        sLayoutCase{
            "NoOptions", 0, {0.5f, 0.5f}, {1, 1}, {7, 8, 17, 18}, {7, 8, 17, 18}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// The positioning fraction matters only under options that use it, so here it is stored without
// moving the element.
TEST(LocationTest, PositioningWithoutOptionsStoresAndDoesNotMove) {
    CRecordingElement e(Create("e", CiRect{1, 1, 5, 5}));
    EXPECT_EQ(e.SetPositioning(C2Vector{0.5f, 0.5f}, 1), 0);
    EXPECT_EQ(e.Positioning(), (C2Vector{0.5f, 0.5f}));
    EXPECT_EQ(e.Location(), (CiRect{1, 1, 5, 5}));
    e.messages.clear();
    // The rectangle equals the current one, so SetLocation returns before it sends a message or
    // repaints, even with update set.
    EXPECT_EQ(e.SetLocation(CiRect{1, 1, 5, 5}, 1), 0);
    EXPECT_TRUE(e.messages.empty());
    EXPECT_TRUE(e.repaints.empty());
}

TEST(LocationTest, PhysicalDeltasAreClampedToGrowTheAreaOnly) {
    CElement e(Create("e"));
    // The upper x of 3 and the lower x of -1 point inward and become 0.
    ASSERT_EQ(e.SetPhDelta(C2iVector{3, -2}, C2iVector{-1, 4}, 0), 0);
    EXPECT_EQ(e.PhDeltaUpper(), (C2iVector{0, -2}));
    EXPECT_EQ(e.PhDeltaLower(), (C2iVector{0, 4}));
    // The top goes from 0 to -2 and the bottom from 100 to 104, while left and right keep their
    // values.
    EXPECT_EQ(e.PhLocation(), (CiRect{-2, 0, 104, 100}));
}

TEST(LocationTest, DisjointMoveRepaintsTwoRectanglesAndOverlappingOneUnion) {
    CRecordingElement root(Create("root", CiRect{0, 0, 200, 200}));
    auto* child = new CElement(Create("c", CiRect{0, 0, 10, 10}));
    ASSERT_EQ(root.AddDescendent(child, 16, 0, nullptr, CExSysCreation()), 0);
    // Adding the child may already have repainted the root, and those entries would upset the
    // exact comparison below.
    root.repaints.clear();
    ASSERT_EQ(child->SetLocation(C2iVector{50, 50}, 1), 0);
    EXPECT_EQ(root.repaints, (std::vector<CiRect>{{0, 0, 10, 10}, {50, 50, 60, 60}}));
    root.repaints.clear();
    // The child goes from (50, 50, 60, 60) to (50, 55, 60, 65). The two overlap, so a single union
    // is expected.
    ASSERT_EQ(child->OffsetLocation(C2iVector{5, 0}, 1), 0);
    EXPECT_EQ(root.repaints, (std::vector<CiRect>{{50, 50, 60, 65}}));
}

TEST(LocationTest, ResizingTheParentReappliesTheChildrensOptions) {
    CElement parent(Create("p", CiRect{0, 0, 10, 10}));
    auto* child = new CElement(Create("c", CiRect{0, 0, 2, 2}));
    ASSERT_EQ(parent.AddDescendent(child, 16, 0, nullptr, CExSysCreation()), 0);
    ASSERT_EQ(child->SetOptions(CElement::kOptAlignBottom | CElement::kOptAlignRight, 0),
              0);
    // With a size of 2 in a parent of 10, both edges start at 10 - 2 = 8.
    EXPECT_EQ(child->Location(), (CiRect{8, 8, 10, 10}));
    // Only the parent is told to move; the child follows because a changed size refreshes the
    // descendants. The new height of 20 and width of 30 put it at 18 and 28.
    ASSERT_EQ(parent.SetLocation(CiRect{0, 0, 20, 30}, 0), 0);
    EXPECT_EQ(child->Location(), (CiRect{18, 28, 20, 30}));
}

class ResizeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        parent_ = std::make_unique<CElement>(Create("p", CiRect{100, 100, 110, 110}));
        auto* a = new CElement(Create("a", CiRect{-5, 0, 10, 20}));
        // This child is left out when only visible ones are asked for, which the first test relies
        // on.
        auto* b = new CElement(Create("b", CiRect{30, 40, 50, 60}, 0));
        ASSERT_EQ(parent_->AddDescendent(a, 16, 0, nullptr, CExSysCreation()), 0);
        ASSERT_EQ(parent_->AddDescendent(b, 16, 0, nullptr, CExSysCreation()), 0);
        // Makes the physical area of the first child differ from its location, so that a mix-up of
        // the two changes the results.
        ASSERT_EQ(a->SetPhDelta(C2iVector{-2, -2}, C2iVector{3, 3}, 0), 0);
    }
    std::unique_ptr<CElement> parent_;
};

TEST_F(ResizeTest, KeepLocationOnlyGrowsThePhysicalArea) {
    // Visible children only, own rectangle included, location kept: the result can show up in the
    // deltas alone.
    ASSERT_EQ(parent_->ResizeAroundDe(0, 1, 0, 1, 1, 0, C2iVector(), C2iVector()), 0);
    EXPECT_EQ(parent_->Location(), (CiRect{100, 100, 110, 110}));
    // a's physical area (-7, -2, 13, 23) grows the own (0, 0, 10, 10).
    EXPECT_EQ(parent_->PhDeltaUpper(), (C2iVector{-2, -7}));
    // Right is 23 - 10 = 13 and bottom is 13 - 10 = 3.
    EXPECT_EQ(parent_->PhDeltaLower(), (C2iVector{13, 3}));
}

TEST_F(ResizeTest, ResizingKeepsTheChildrenInPlaceOnTheScreen) {
    CElement* a = nullptr;
    ASSERT_EQ(parent_->FindByPathName("a", a), 0);
    // Taken before the resize, as the comparison needs the child's old place outside the parent's
    // local system.
    const C2iVector before = a->Translate(C2iVector(), nullptr);
    ASSERT_EQ(parent_->ResizeAroundDe(0, 0, 0, 0, 0, 0, C2iVector(), C2iVector()), 0);
    // Both children count here, by location and not physical area: (-5, 0, 10, 20) and (30, 40,
    // 50, 60) join to (-5, 0, 50, 60), which the parent's corner at (100, 100) shifts to this.
    EXPECT_EQ(parent_->Location(), (CiRect{95, 100, 150, 160}));
    // The parent's top went up by 5, so this holds only if the origin moved by the same amount.
    EXPECT_EQ(a->Translate(C2iVector(), nullptr), before);
}

}  // namespace
