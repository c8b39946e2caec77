// Tests of coordinate conversions, clipping and link paths.
#include <gtest/gtest.h>

#include <cstring>

#include "talmoui/element.h"
#include "talmoui/elementtest_util.h"
#include "talmoui/elsystem.h"

namespace {

// root (0, 0, 100, 100)
//  +- A at (10, 20), origin (1, 1)
//  |   +- B at (5, 5) with a shadow of 3 below and right
//  +- S at (50, 50)
class CoordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // CiRect lists top, left, bottom, right, while C2iVector lists x, y. A starts 10 down and
        // 20 across, so its top left corner is the root's point (20, 10).
        root_ = std::make_unique<CElement>(Create("root", CiRect{0, 0, 100, 100}));
        a_ = Add(*root_, "A", CiRect{10, 20, 40, 60});
        b_ = Add(*a_, "B", CiRect{5, 5, 15, 15});
        s_ = Add(*root_, "S", CiRect{50, 50, 60, 60});
        // The origin gives A's top left corner the local coordinates (1, 1), so a conversion that
        // leaves the origin out is off by one and shows up in the tests.
        ASSERT_EQ(a_->SetOrigin(C2iVector{1, 1}, 0), 0);
        ASSERT_EQ(b_->SetPhDelta(C2iVector(), C2iVector{3, 3}, 0), 0);
    }
    static CElement* Add(CElement& to, const char* name, CiRect at) {
        auto* e = new CElement(Create(name, at));
        // EXPECT, because the ASSERT macros return without a value and cannot stand in a function
        // that returns a pointer.
        EXPECT_EQ(to.AddDescendent(e, 16, 0, nullptr, CExSysCreation()), 0);
        return e;
    }
    std::unique_ptr<CElement> root_;
    CElement* a_ = nullptr;
    CElement* b_ = nullptr;
    CElement* s_ = nullptr;
};

TEST_F(CoordTest, NeighbourConversionsAreInverseTranslations) {
    EXPECT_EQ(a_->ParentToLocal(C2iVector{20, 10}), (C2iVector{1, 1}));
    EXPECT_EQ(a_->LocalToParent(C2iVector{1, 1}), (C2iVector{20, 10}));
    const CiRect r{3, 4, 9, 12};
    EXPECT_EQ(a_->ParentToLocal(a_->LocalToParent(r)), r);
    // With the element itself as destination the point comes back unchanged; the null destination
    // used below stands for the root.
    EXPECT_EQ(b_->Translate(C2iVector{2, 3}, b_), (C2iVector{2, 3}));
    // B's (0, 0) is A's (5, 5), which is root's (24, 14) and S's (-26, -36).
    EXPECT_EQ(b_->Translate(C2iVector(), nullptr), (C2iVector{24, 14}));
    EXPECT_EQ(b_->Translate(C2iVector(), s_), (C2iVector{-26, -36}));
    EXPECT_EQ(b_->Root(), root_.get());
    EXPECT_EQ(b_->LocalToTalmoDesktop(C2iVector()), (C2iVector{24, 14}));
    EXPECT_EQ(b_->TalmoDesktopToLocal(C2iVector{24, 14}), C2iVector());
}

TEST_F(CoordTest, APointInTheShadowIsOutsideClipAndInsideClipPh) {
    // B's local (11, 11) lies in its shadow, not in its location.
    const C2iVector shadow{11, 11};
    // B is 10 by 10, so its location ends at 10 and its physical area at 13; 11 falls between the
    // two.
    EXPECT_EQ(b_->Clip(shadow, nullptr), 0);
    EXPECT_EQ(b_->ClipPh(shadow, nullptr), 1);
    EXPECT_EQ(b_->Clip(C2iVector{2, 2}, nullptr), 1);
    // A point of B outside A is clipped away by A.
    CElement* far = Add(*a_, "far", CiRect{0, 0, 200, 200});
    // A spans 1 to 41 across and 1 to 31 down in its own coordinates, so it cuts off (150, 150)
    // although far contains it. With far as the limit, in the next call, A has no say.
    EXPECT_EQ(far->Clip(C2iVector{150, 150}, nullptr), 0);
    EXPECT_EQ(far->Clip(C2iVector{150, 150}, far), 1);
    // far lies at A's (0, 0), so both share coordinates and what remains is A's own local
    // rectangle, 30 high and 40 wide from its origin.
    const CiRect clipped = far->Clip(CiRect{0, 0, 200, 200}, nullptr);
    EXPECT_EQ(clipped, (CiRect{1, 1, 31, 41}));
    EXPECT_EQ(far->Clip(CiRect(), nullptr), CiRect());
}

struct sLinkCase {
    const char* name;
    int from;  // 0 root, 1 A, 2 B, 3 S
    int to;
    long result;
    const char* path;
};

class LinkPathTest : public CoordTest, public ::testing::WithParamInterface<sLinkCase> {
  protected:
    CElement* At(int i) {
        // The order must match the numbers given at sLinkCase::from, or the cases link the wrong
        // elements.
        CElement* all[] = {root_.get(), a_, b_, s_};
        return all[i];
    }
};

TEST_P(LinkPathTest, MakesTheRelativePathAndResolvesItBack) {
    CMemBlock* path = nullptr;
    CElement* to = At(GetParam().to);
    // Each leading bar climbs one level, and later bars separate names on the way down: from B,
    // "||S" goes to A, to the root, then down to S.
    EXPECT_EQ(CElement::MakeLinkPath(path, At(GetParam().from), to), GetParam().result);
    // The caller owns the block it receives; this frees it even when an ASSERT below returns
    // early.
    std::unique_ptr<CMemBlock> owned(path);
    if (GetParam().path == nullptr) {
        EXPECT_EQ(path, nullptr);
        return;
    }
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(static_cast<const char*>(path->Ptr()), GetParam().path);
    CElement* found = nullptr;
    EXPECT_EQ(CElement::ResolveLink(At(GetParam().from), *path, found), 0);
    EXPECT_EQ(found, to);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkPathTest,
                         ::testing::Values(sLinkCase{"ToGrandchild", 0, 2, 0, "A|B"},
                                           sLinkCase{"ToParent", 2, 1, 0, "|"},
                                           sLinkCase{"ToGrandparent", 2, 0, 0, "||"},
                                           sLinkCase{"ToSibling", 1, 3, 0, "|S"},
                                           sLinkCase{"ToCousin", 2, 3, 0, "||S"},
                                           sLinkCase{"ToItself", 1, 1, 16, nullptr}),
                         [](const auto& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

TEST_F(CoordTest, ElementsOfTwoTreesCannotBeLinked) {
    CElement other(Create("other"));
    CMemBlock* path = nullptr;
    EXPECT_EQ(CElement::MakeLinkPath(path, root_.get(), &other), 16);
    EXPECT_EQ(CElement::MakeLinkPath(path, b_, &other), 16);
    EXPECT_EQ(path, nullptr);
}

TEST_F(CoordTest, SetLinkKeepsAnUnresolvablePathAndNullRemovesIt) {
    // The status 14 reports that the path leads nowhere, yet the link is stored and LinkTarget
    // repeats the 14 later.
    EXPECT_EQ(b_->SetLink("|nothing", 1), 14);
    ASSERT_NE(b_->Link(), nullptr);
    CElement* target = nullptr;
    EXPECT_EQ(b_->LinkTarget(target), 14);
    // The cast makes the null a text pointer, so the overload that takes a path is called.
    EXPECT_EQ(b_->SetLink(static_cast<const char*>(nullptr), 1), 0);
    EXPECT_EQ(b_->Link(), nullptr);
    ASSERT_EQ(b_->SetLink(s_), 0);
    EXPECT_EQ(b_->LinkTarget(target), 0);
    EXPECT_EQ(target, s_);
    ASSERT_EQ(b_->SetLink("||S", 0), 0);
    EXPECT_EQ(b_->LinkTarget(target), 0);
    EXPECT_EQ(target, s_);
}

TEST_F(CoordTest, LinkPathsComeFromTextListsByIdOrName) {
    auto env =
        Env({Record("ixtx", 3, "links", CResContainer::WriteTextList({"x", "||S"}))});
    CElement* target = nullptr;
    // Record id 3, entry 1: entries count from 0, so this picks "||S" and not "x".
    ASSERT_EQ(b_->SetLink(*env, 3, 1, 1), 0);
    EXPECT_EQ(b_->LinkTarget(target), 0);
    EXPECT_EQ(target, s_);
    EXPECT_EQ(b_->SetLink(*env, "links", 5, 1), 6);
    EXPECT_EQ(b_->SetLink(*env, "none", 0, 1), 6);
}

TEST_F(CoordTest, PathBlockWithoutItsNulIsReadBounded) {
    CMemBlock block(1);
    // The single byte fills the block, so ResolveLink has to stop at the block's size.
    std::memcpy(block.Ptr(), "S", 1);
    CElement* found = nullptr;
    EXPECT_EQ(CElement::ResolveLink(root_.get(), block, found), 0);
    EXPECT_EQ(found, s_);
}

}  // namespace
