// Tests of the element model, the tree, path look-up and priorities.
#include "talmoui/element.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "platform/talmo/appl.h"
#include "talmoui/elementtest_util.h"
#include "talmoui/elsystem.h"
#include "talmoui/hoelement.h"

namespace {

// Both conditions are checked at compile time, so giving CElement a copy constructor or a copy
// assignment stops this program from building before a single test runs.
static_assert(!std::is_copy_constructible_v<CElement> &&
                  !std::is_copy_assignable_v<CElement>,
              "elements own pointers and are never copied");
static_assert(!std::is_copy_constructible_v<CElSystem> &&
                  !std::is_copy_assignable_v<CElSystem>,
              "descendencies own their children and are never copied");

// The third argument of Create is the visible flag. With 0 the element starts hidden and has no
// parent, so the values below are those of construction alone.
TEST(ElementModelTest, NewElementHasItsDocumentedDefaults) {
    CElement e(Create("e", CiRect{1, 2, 3, 4}, 0));
    EXPECT_EQ(e.RelativePriority(), 16);
    EXPECT_EQ(e.Scaling(), (C2Vector{1.0f, 1.0f}));
    EXPECT_EQ(e.WantedMask(), 0x10001u);
    EXPECT_EQ(e.BlitterOpt(), 1);
    EXPECT_EQ(e.Location(), (CiRect{1, 2, 3, 4}));
    EXPECT_EQ(e.Parent(), nullptr);
    EXPECT_EQ(e.Descendency(), nullptr);
    EXPECT_EQ(e.Positioner(), nullptr);
    EXPECT_EQ(e.Link(), nullptr);
    // The pointer starts as a non-null dummy that is never read through, so the null check further
    // down proves that DirectBlitImage clears it itself even though it answers an error.
    CImage* image = reinterpret_cast<CImage*>(1);
    C2iVector at;
    CiRect area;
    EXPECT_EQ(e.DirectBlitImage(image, at, area), 14);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(e.Category(), kElementCategory);
}

TEST(ElementModelTest, ShowOnAVisibleElementAndAnUnchangedStateSendNothing) {
    CRecordingElement e(Create("e"));
    EXPECT_EQ(e.Show(1), 0);
    ASSERT_EQ(e.SetState2(5, 1), 0);
    // The first change to 5 may have recorded messages. Clearing them makes the empty check speak
    // only about the second call, which sets the value already held.
    e.messages.clear();
    EXPECT_EQ(e.SetState2(5, 1), 0);
    EXPECT_TRUE(e.messages.empty());
    // Hiding a visible element is a real change, so exactly one message is recorded. This also
    // shows that the recorder was listening while the repeated state change stayed silent.
    EXPECT_EQ(e.Hide(0), 0);
    EXPECT_EQ(e.messages, (std::vector<long>{kElMsgHidden}));
}

// The recording element answers failWith when failMessage arrives. For a state byte that answer
// works as a veto: the caller gets 42 and the byte stays 0.
TEST(ElementModelTest, ARefusedStateChangeKeepsTheOldByteAndAnswersTheError) {
    CRecordingElement e(Create("e"));
    e.failMessage = kElMsgState0;
    e.failWith = 42;
    EXPECT_EQ(e.SetState0(3, 1), 42);
    EXPECT_EQ(e.State0(), 0);
    // Show keeps its new value even when the message fails.
    CRecordingElement hidden(Create("h", CiRect{0, 0, 1, 1}, 0));
    // Show differs from the state setters: the caller gets 7, yet Visible is already 1. An error
    // from Show therefore does not mean that the element is still hidden.
    hidden.failMessage = kElMsgShown;
    hidden.failWith = 7;
    EXPECT_EQ(hidden.Show(1), 7);
    EXPECT_EQ(hidden.Visible(), 1);
}

// Button_ answers 0 both when it claims the event and when it does not, so a caller has to look at
// the handled pointer to tell the two apart. Once a procedure is set, its result is what Button_
// returns.
TEST(ElementModelTest, ButtonWithoutProcedureClaimsTheEventWhenHitOnButtonIsSet) {
    // The probe adds no behaviour. Its using declarations make Button_ callable from the test and
    // take over the element's constructors.
    struct CProbe : CElement {
        using CElement::Button_;
        using CElement::CElement;
    } e(Create("e"));
    CElement* handled = nullptr;
    CPlatformData data;
    EXPECT_EQ(e.Button_(handled, C2iVector(), data), 0);
    EXPECT_EQ(handled, nullptr);
    e.SetHitOnButton(1);
    EXPECT_EQ(e.Button_(handled, C2iVector(), data), 0);
    EXPECT_EQ(handled, &e);
    e.SetButton([](CElement*, CElement*&, const C2iVector&, CPlatformData&) -> long {
        return 5;
    });
    EXPECT_EQ(e.Button_(handled, C2iVector(), data), 5);
}

// The custom procedure is a plain function without a context argument, so it reaches the running
// test's log through this pointer. While it is null, messages are dropped.
std::vector<std::string>* gLog = nullptr;

// Answers 0 to every message, so logging never refuses a step. The category check keeps messages
// of other categories out of the log.
long LogCustom(CElement* e, CElement*&, const C2iVector&, CCFEntryParms& parms) {
    if (gLog != nullptr && parms.category == kElementCategory) {
        gLog->push_back(std::string(e->Name()) + " msg " + std::to_string(parms.message));
    }
    return 0;
}

// The expected log fixes the order: the parent's two messages come first, then the child's. The
// child was created hidden, so it has no message 6 of its own, while the visible parent starts
// with one.
TEST(ElementModelTest, DestroyingAVisibleElementHidesItThenSaysSoThenDestroysChildren) {
    std::vector<std::string> log;
    gLog = &log;
    {
        auto* parent = new CElement(Create("p"));
        parent->SetCustom(&LogCustom);
        auto* child = new CElement(Create("c", CiRect{0, 0, 10, 10}, 0));
        child->SetCustom(&LogCustom);
        ASSERT_EQ(parent->AddDescendent(child, 16, 0, nullptr, CExSysCreation()), 0);
        // Creation and joining may have logged lines already. Only those caused by the delete are
        // compared.
        log.clear();
        // The parent owns the child since AddDescendent succeeded, so this one delete destroys
        // both, and deleting the child as well would free it twice.
        delete parent;
    }
    gLog = nullptr;
    EXPECT_EQ(log,
              (std::vector<std::string>{"p msg 6", "p msg 3", "c msg 2", "c msg 3"}));
}

// --- the tree -------------------------------------------------------------

// parent
//  +- a ("a")
//  |   +- b ("b")
//  +- s
class TreeTest : public ::testing::Test {
  protected:
    // Elements join from the root downwards, so each parent exists before its child. The root's
    // own children get different priorities, 16 for a and 20 for s.
    void SetUp() override {
        root_ = std::make_unique<CRecordingElement>(Create("root"));
        a_ = Add(*root_, "a", 16);
        b_ = Add(*a_, "b", 16);
        s_ = Add(*root_, "s", 20);
    }
    // On success the new element belongs to the parent it joins. The check is an EXPECT because a
    // googletest ASSERT returns without a value and cannot stand in a function that returns a
    // pointer.
    static CElement* Add(CElement& to, const char* name, long priority) {
        auto* e = new CElement(Create(name, CiRect{0, 0, 10, 10}));
        EXPECT_EQ(to.AddDescendent(e, priority, 0, nullptr, CExSysCreation()), 0);
        return e;
    }
    // The root is the only owner held here. The raw pointers below are borrowed and become invalid
    // once their element is destroyed through the tree.
    std::unique_ptr<CRecordingElement> root_;
    CElement* a_ = nullptr;
    CElement* b_ = nullptr;
    CElement* s_ = nullptr;
};

TEST_F(TreeTest, JoiningSetsTheParentAndLeavingClearsIt) {
    EXPECT_EQ(a_->Parent(), root_.get());
    EXPECT_EQ(b_->Parent(), a_);
    EXPECT_EQ(root_->Descendency()->HostElement(), root_.get());
    // With 0 as its second argument DestroyDescendent only detaches the child. The element stays
    // alive and belongs to the caller again, which is why the test deletes it.
    EXPECT_EQ(root_->DestroyDescendent(s_, 0, 0), 0);
    EXPECT_EQ(s_->Parent(), nullptr);
    delete s_;
    // b has no children. Removing by pointer answers 6 there, while removing by name answers 0, so
    // a result of 0 from the second form does not prove that something was removed.
    EXPECT_EQ(b_->DestroyDescendent(a_, 1, 0), 6);
    EXPECT_EQ(b_->DestroyDescendentByName("x", 1, 0), 0);
    // This destroys a, and b with it, and drops the root's child list as well, so Descendency is
    // null afterwards rather than an empty list. The fixture's pointers to both are dead from here
    // on.
    EXPECT_EQ(root_->DestroyDescendents(), 0);
    EXPECT_EQ(root_->Descendency(), nullptr);
}

// An error answered to the registering message cancels the join and is returned unchanged.
// Ownership does not pass to the parent, so the test has to delete the element itself.
TEST_F(TreeTest, ARefusedRegistrationLeavesTheChildOutside) {
    auto* refusing = new CRecordingElement(Create("r"));
    refusing->failMessage = kElMsgRegistering;
    refusing->failWith = 16;
    EXPECT_EQ(root_->AddDescendent(refusing, 16, 0, nullptr, CExSysCreation()), 16);
    EXPECT_EQ(refusing->Parent(), nullptr);
    // The two are a and s. b is counted by its own parent, not by the root.
    EXPECT_EQ(root_->Descendency()->Count(), 2u);
    delete refusing;
}

// The name becomes part of the test's name, so it must be unique and hold only characters that
// googletest accepts there. A null found means that the look-up must also clear its result
// pointer.
struct sPathCase {
    const char* name;
    const char* path;
    long result;
    const char* found;  // name of the element found, from "b"
};

// Taking TreeTest as a base gives every path case a freshly built tree.
class PathTest : public TreeTest, public ::testing::WithParamInterface<sPathCase> {};

// The walk starts at b. Each leading separator goes up one level and later ones lead down, so
// "||a|b" goes to a, to the root, down to a and back to b.
TEST_P(PathTest, FindsFromTheInnermostElement) {
    CElement* found = reinterpret_cast<CElement*>(1);
    EXPECT_EQ(b_->FindByPathName(GetParam().path, found), GetParam().result);
    if (GetParam().found == nullptr) {
        EXPECT_EQ(found, nullptr);
    } else {
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->Name(), GetParam().found);
    }
}

// The codes tell the failures apart: 6 when there is no level to step to or no children to search,
// 14 when children exist but none has the name, and 19 for a name that is too long. The last two
// cases fix that limit: 31 characters are still looked up and not found, 32 are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathTest,
    ::testing::Values(sPathCase{"UpTwoThenDown", "||a|b", 0, "b"},
                      sPathCase{"EmptyComponent", "||a||b", 6, nullptr},
                      sPathCase{"EmptyPath", "", 0, "b"},
                      sPathCase{"Parent", "|", 0, "a"},
                      sPathCase{"Sibling", "||s", 0, "s"},
                      sPathCase{"Root", "@|", 0, "root"},
                      sPathCase{"FromRoot", "@|a|b", 0, "b"},
                      sPathCase{"AboveTheRoot", "|||", 6, nullptr},
                      sPathCase{"NoSuchChild", "||x", 14, nullptr},
                      sPathCase{"NoChildrenAtAll", "x", 6, nullptr},
                      sPathCase{"ThirtyTwoCharacters",
                                "||aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 19, nullptr},
                      sPathCase{"ThirtyOneCharacters",
                                "||aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 14, nullptr}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Two separators mean two steps up only at the start of a path. After a name the second one
// encloses an empty component, so "a||b" fails although a and b both exist.
TEST_F(TreeTest, PathWithDoubledSeparatorBelowTheStartIsRefused) {
    CElement* found = nullptr;
    EXPECT_EQ(root_->FindByPathName("a||b", found), 6);
    EXPECT_EQ(found, nullptr);
}

// Three siblings share one parent and one name, so the tests tell them apart by pointer. Their
// order in kids_ is the order of their priorities: 16, 20 and 0x3FFFFFFF.
class PriorityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        parent_ = std::make_unique<CElement>(Create("p"));
        for (long p : {16L, 20L, 0x3FFFFFFFL}) {
            auto* e = new CElement(Create("c"));
            ASSERT_EQ(parent_->AddDescendent(e, p, 0, nullptr, CExSysCreation()), 0);
            kids_.push_back(e);
        }
    }
    std::unique_ptr<CElement> parent_;
    std::vector<CElement*> kids_;
};

// The queries answer for the whole group of siblings: the first child reports the third one's
// value as highest, and the third reports the first one's 16 as lowest.
TEST_F(PriorityTest, HighestAndLowestAreFoundAndSetAroundTheSiblings) {
    long v = 0;
    EXPECT_EQ(kids_[0]->HighestPriority(v), 0);
    EXPECT_EQ(v, 0x3FFFFFFF);
    EXPECT_EQ(kids_[2]->LowestPriority(v), 0);
    EXPECT_EQ(v, 16);
    EXPECT_EQ(kids_[2]->SetLowestPriority(0), 16);  // 16 - 1 is below 16
    // The new value is one above the highest, 0x3FFFFFFF + 1 = 0x40000000. The move also takes 16
    // out of the group, which the next step relies on.
    EXPECT_EQ(kids_[0]->SetHighestPriority(0), 0);
    EXPECT_EQ(kids_[0]->Priority(v), 0);
    EXPECT_EQ(v, 0x40000000);
    // Now 20 is the lowest, so there is room below it.
    EXPECT_EQ(kids_[2]->SetLowestPriority(0), 0);
    EXPECT_EQ(kids_[2]->Priority(v), 0);
    EXPECT_EQ(v, 19);
}

// Priority 0 can be set directly, but with all three siblings there SetHighestPriority finds no
// value to give and answers 16.
TEST_F(PriorityTest, NoRoomAboveZeroOrWithoutParentIsRefused) {
    for (CElement* k : kids_) {
        ASSERT_EQ(k->SetPriority(0, 0), 0);
    }
    EXPECT_EQ(kids_[0]->SetHighestPriority(0), 16);
    CElement orphan(Create("o"));
    long v = 0;
    // Without a parent the answer is 15, yet the output is still written, here with 0x7FFFFFFF. A
    // caller must check the result before using the value.
    EXPECT_EQ(orphan.LowestPriority(v), 15);
    EXPECT_EQ(v, 0x7FFFFFFF);
    EXPECT_EQ(orphan.Priority(v), 15);
    EXPECT_EQ(orphan.SetHighestPriority(0), 15);
}

TEST(ElementParentTest, MovingAVisibleElementRepaintsTheOldAreaThenTheNewOne) {
    // Both parents write to one log, so the order of repaints across them can be compared. It is
    // declared before them and so outlives them when the test ends.
    std::vector<std::string> log;
    CRecordingElement first(Create("first"), &log);
    CRecordingElement second(Create("second"), &log);
    auto* child = new CElement(Create("c", CiRect{0, 0, 10, 10}));
    ASSERT_EQ(first.AddDescendent(child, 16, 0, nullptr, CExSysCreation()), 0);
    ASSERT_EQ(first.DestroyDescendent(child, 0, 0), 0);
    // Joining and leaving the first parent may have logged repaints. After this, the single
    // expected line shows that an element without a parent has no old area to repaint.
    log.clear();
    ASSERT_EQ(second.AddDescendent(child, 16, 0, nullptr, CExSysCreation()), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"repaint second"}));
    // Moving between parents: the old area is repainted before the move.
    ASSERT_EQ(second.DestroyDescendent(child, 0, 0), 0);
    EXPECT_EQ(log.back(), "repaint second");
    ASSERT_EQ(first.AddDescendent(child, 16, 0, nullptr, CExSysCreation()), 0);
    EXPECT_EQ(log.back(), "repaint first");
}

}  // namespace

namespace {

// The blit image depends on the size of the visible part, not on its place. The rectangle's order
// is top, left, bottom, right, so {0, 0, 10, 20} gives a width of 20 and a height of 10.
TEST(BlitImageTest, KeptOnAMoveRebuiltOnAResizeDroppedWithoutBlitter) {
    CAppl appl;
    CElement root(Create("root", CiRect{0, 0, 100, 100}));
    auto* e =
        new CElement(CElemCreate(CiRect{0, 0, 10, 20}, 1, 1, 1, "e", nullptr, nullptr));
    ASSERT_EQ(root.AddDescendent(e, 16, 0, nullptr, CExSysCreation()), 0);
    CImage* first = nullptr;
    ASSERT_EQ(e->BlitImage(first), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Width(), 20);
    EXPECT_EQ(first->Height(), 10);
    ASSERT_EQ(e->OffsetLocation(C2iVector{5, 5}, 0), 0);
    CImage* moved = nullptr;
    ASSERT_EQ(e->BlitImage(moved), 0);
    EXPECT_EQ(moved, first);
    // After the resize the test looks at the width and not at the pointer, because a new image
    // could be placed at the old one's address.
    ASSERT_EQ(e->SetLocation(CiRect{0, 0, 30, 30}, 0), 0);
    CImage* resized = nullptr;
    ASSERT_EQ(e->BlitImage(resized), 0);
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->Width(), 30);
    // Only the part the ancestors show is kept: a child half outside.
    ASSERT_EQ(e->SetLocation(CiRect{90, 90, 120, 120}, 0), 0);
    // The element spans 90 to 120 in a root that ends at 100, which leaves 10. Its top left corner
    // is still visible, so the blit origin stays at zero.
    CImage* clipped = nullptr;
    ASSERT_EQ(e->BlitImage(clipped), 0);
    ASSERT_NE(clipped, nullptr);
    EXPECT_EQ(clipped->Width(), 10);
    EXPECT_EQ(e->BlitOrigin(), C2iVector());
    ASSERT_EQ(e->DisableBlitter(0), 0);
    // Without a blitter BlitImage still answers 0 and only the pointer becomes null, so callers
    // must test the pointer as well as the result.
    CImage* none = reinterpret_cast<CImage*>(1);
    EXPECT_EQ(e->BlitImage(none), 0);
    EXPECT_EQ(none, nullptr);
}

}  // namespace

// IsValid called on an element reaches the element's own check, which also
// looks at what the element holds, not only at its construction status.
TEST(ElementValidityTest, IsValidLooksAtWhatTheElementHolds) {
    const char junk[] = "not a container";
    CResourceEnv broken(junk, sizeof junk);
    ASSERT_FALSE(broken.IsValid());

    CElement plain(Create("plain", CiRect{0, 0, 10, 10}, 0));
    CElement withBadEnv(Create("env", CiRect{0, 0, 10, 10}, 0));
    // The element only refers to the environment, which therefore has to outlive this use. The
    // pointer is taken back at the end of the test.
    withBadEnv.SetLastSetupResEnv(&broken);
    CHoElement hostless(nullptr, Create("host", CiRect{0, 0, 10, 10}, 0));
    CElement* asElement = &hostless;

    // The validity calls run while the table is being built, before the loop starts. Naming
    // CExObject explicitly asks for the construction status alone.
    struct Case {
        const char* what;
        unsigned char valid;
        unsigned char constructed;
    } const cases[] = {
        {"plain element", plain.IsValid(), plain.CExObject::IsValid()},
        {"invalid set-up environment", withBadEnv.IsValid(),
         withBadEnv.CExObject::IsValid()},
        {"host element without a canvas", hostless.IsValid(),
         hostless.CExObject::IsValid()},
        {"the same through CElement", asElement->IsValid(),
         asElement->CExObject::IsValid()},
    };
    // The last two rows ask the same object. Called on the host element, the check notices the
    // absent canvas and gives 0. Called through a CElement pointer it gives 1, so the static type
    // decides which check runs.
    const unsigned char expected[] = {1, 0, 0, 1};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(cases[i].valid, expected[i]);
        // Construction succeeded in all four rows, so each 0 above comes from what the element
        // holds.
        EXPECT_EQ(cases[i].constructed, 1);
    }
    withBadEnv.SetLastSetupResEnv(nullptr);
}
