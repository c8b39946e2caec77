// Dispatch order, stop bits, pre-handlers, invalidation up and down the
// tree, the render analysis's order and the display guards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/talmo/appl.h"
#include "talmoui/elementtest_util.h"
#include "talmoui/elguards.h"
#include "talmoui/elsystem.h"
#include "talmoui/renderlist.h"

namespace {

// The procedures below are free functions that get only the element and the event, so they report
// through globals. DispatchTest resets both globals before each test.
std::vector<std::string> gEventLog;
// The element whose LogButton claims the click; null lets clicks pass through everyone.
CElement* gTaker = nullptr;

// Taking is signalled through handled alone; the status stays 0, since any other value would end
// the walk as an error.
long LogButton(CElement* e, CElement*& handled, const C2iVector&, CPlatformData&) {
    gEventLog.push_back(e->Name());
    if (e == gTaker) {
        handled = e;
    }
    return 0;
}
long LogKey(CElement* e, CElement*&, CPlatformData&) {
    gEventLog.push_back(e->Name());
    return 0;
}
long LogBeat(CElement* e, const C2iVector&) {
    gEventLog.push_back(e->Name());
    return 0;
}
long LogEventCustom(CElement* e, CElement*&, const C2iVector&, CCFEntryParms& parms) {
    // Messages of kElementCategory are left out, so the log holds just what a test sends under
    // another category, such as 7.
    if (parms.category != kElementCategory) {
        gEventLog.push_back(e->Name());
    }
    return 0;
}
long FailButton(CElement* e, CElement*&, const C2iVector&, CPlatformData&) {
    gEventLog.push_back(e->Name());
    // An arbitrary nonzero status, easy to recognise when the dispatch returns it.
    return 42;
}

CElement* AddChild(CElement& parent, const char* name, long priority,
                   CiRect at = CiRect{0, 0, 100, 100}, unsigned char visible = 1) {
    auto* child = new CElement(Create(name, at, visible));
    // Procedures alone do not bring events in: apart from clicks, the wants bits must be set too,
    // which the fixture does for its three children.
    child->SetButton(LogButton);
    child->SetKey(LogKey);
    child->SetHeartbeat(LogBeat);
    child->SetCustom(LogEventCustom);
    EXPECT_EQ(parent.AddDescendent(child, priority, 0, nullptr, CExSysCreation()), 0);
    return child;
}

class DispatchTest : public ::testing::Test {
  protected:
    DispatchTest() : parent(Create("parent")) {
        gEventLog.clear();
        gTaker = nullptr;
        parent.SetButton(LogButton);
        parent.SetKey(LogKey);
        parent.SetHeartbeat(LogBeat);
        parent.SetCustom(LogEventCustom);
        // kWantsButton is missing here because the click tests rely on elements wanting buttons
        // from the start.
        parent.SetWanted(
            CElement::EWantsMessage(CElement::kWantsKey | CElement::kWantsHeartbeat |
                                    CElement::kWantsCustom),
            1);
        // Relative priority 16: 20 and 16 are in front, 10 behind.
        c10 = AddChild(parent, "c10", 10);
        // 20 is added before 16, so the logged order can only be right if the children are sorted
        // by priority.
        c20 = AddChild(parent, "c20", 20);
        c16 = AddChild(parent, "c16", 16);
        for (CElement* c : {c10, c16, c20}) {
            c->SetWanted(
                CElement::EWantsMessage(CElement::kWantsKey | CElement::kWantsHeartbeat |
                                        CElement::kWantsCustom),
                1);
        }
    }
    // Starts with handled null, as Button requires, and calls the parent directly, so the parent's
    // own hit test is not run. The default point lies inside all three children.
    long Click(C2iVector at = {5, 5}) {
        CElement* handled = nullptr;
        CPlatformData data;
        const long r = parent.Button(handled, at, data);
        lastHandled = handled;
        return r;
    }

    CElement parent;
    CElement* c10;
    CElement* c16;
    CElement* c20;
    CElement* lastHandled = nullptr;
};

TEST_F(DispatchTest, UpperChildrenThenTheElementThenLowerChildren) {
    EXPECT_EQ(Click(), 0);
    EXPECT_EQ(gEventLog, (std::vector<std::string>{"c20", "c16", "parent", "c10"}));
    EXPECT_EQ(lastHandled, nullptr);
}

TEST_F(DispatchTest, ATakerEndsTheWalk) {
    // c20 is asked first and passes, c16 claims the click, and neither the parent nor c10 hears of
    // it.
    gTaker = c16;
    EXPECT_EQ(Click(), 0);
    EXPECT_EQ(gEventLog, (std::vector<std::string>{"c20", "c16"}));
    EXPECT_EQ(lastHandled, c16);
    gEventLog.clear();
    // The element's own take counts like a child's: the upper children have passed by then and c10
    // is skipped.
    gTaker = &parent;
    Click();
    EXPECT_EQ(gEventLog, (std::vector<std::string>{"c20", "c16", "parent"}));
}

TEST_F(DispatchTest, AnErrorEndsTheWalkAndIsReturned) {
    // c20 passes, c16 fails, and its status comes back unchanged through the parent's walk.
    c16->SetButton(FailButton);
    EXPECT_EQ(Click(), 42);
    EXPECT_EQ(gEventLog, (std::vector<std::string>{"c20", "c16"}));
}

TEST_F(DispatchTest, StopBitsKeepEventsFromTheChildren) {
    // Each kind of event has its own stop bit, so this one shuts the children off from clicks but
    // not from keys.
    parent.SetWanted(CElement::kStopsButton, 1);
    Click();
    EXPECT_EQ(gEventLog, (std::vector<std::string>{"parent"}));
    gEventLog.clear();
    // Keys still reach the children.
    CElement* handled = nullptr;
    CPlatformData data;
    parent.Key(handled, data);
    EXPECT_EQ(gEventLog, (std::vector<std::string>{"c20", "c16", "parent", "c10"}));
    gEventLog.clear();
    // The button bit set above stays set; the beat is held back by its own bit.
    parent.SetWanted(CElement::kStopsHeartbeat, 1);
    parent.Heartbeat(C2iVector());
    EXPECT_EQ(gEventLog, (std::vector<std::string>{"parent"}));
}

TEST_F(DispatchTest, ButtonsGoOnlyToChildrenUnderThePoint) {
    // c20 moves away from (5, 5), so its hit test refuses and the walk goes on with c16.
    c20->SetLocation(CiRect(50, 50, 60, 60), 0);
    Click({5, 5});
    EXPECT_EQ(gEventLog, (std::vector<std::string>{"c16", "parent", "c10"}));
}

TEST_F(DispatchTest, HitOnButtonWithoutProcedureTakesEveryClick) {
    c20->SetLocation(CiRect(50, 50, 60, 60), 0);
    // HitOnButton works only while no procedure is bound. c20 has the highest priority, so it
    // takes the click before anyone can log it, and the log stays empty.
    c20->SetButton(nullptr);
    c20->SetHitOnButton(1);
    Click({5, 5});  // outside c20's location
    EXPECT_EQ(lastHandled, c20);
    EXPECT_TRUE(gEventLog.empty());
    // With a procedure bound the hit test holds again.
    gEventLog.clear();
    c20->SetButton(LogButton);
    Click({5, 5});
    EXPECT_EQ(gEventLog, (std::vector<std::string>{"c16", "parent", "c10"}));
}

TEST_F(DispatchTest, PhysicalHitsTakeClicksOnTheShadow) {
    c20->SetLocation(CiRect(50, 50, 60, 60), 0);
    // The physical area now runs from 50 to 70 while the location still ends at 60, so (65, 65)
    // lies in the shadow only.
    c20->SetPhDelta(C2iVector(0, 0), C2iVector(10, 10), 0);
    gTaker = c20;
    Click({65, 65});
    EXPECT_EQ(lastHandled, nullptr);
    // Until this is set the shadow does not count for the hit test, and the first click reached
    // nobody who would take it.
    c20->SetPhysicalHits(1);
    gEventLog.clear();
    Click({65, 65});
    EXPECT_EQ(lastHandled, c20);
}

TEST_F(DispatchTest, HeartbeatsReachEveryoneAndHiddenOnesOnlyWithInvisibleBeats) {
    // A hidden child drops out of the beat; the others keep their order around the gap.
    c16->Hide(0);
    parent.Heartbeat(C2iVector());
    EXPECT_EQ(gEventLog, (std::vector<std::string>{"c20", "parent", "c10"}));
    gEventLog.clear();
    c16->SetInvisibleBeats(1);
    parent.Heartbeat(C2iVector());
    EXPECT_EQ(gEventLog, (std::vector<std::string>{"c20", "c16", "parent", "c10"}));
}

TEST_F(DispatchTest, CustomMessagesReachHiddenElements) {
    c20->Hide(0);
    // c16 is visible but does not want custom messages, c20 is hidden but does: only the wants bit
    // decides, so c16 is the one missing from the log.
    c16->SetWanted(CElement::kWantsCustom, 0);
    CElement* handled = nullptr;
    CCFEntryParms parms;
    parms.category = 7;
    EXPECT_EQ(parent.Custom(handled, C2iVector(), parms), 0);
    EXPECT_EQ(gEventLog, (std::vector<std::string>{"c20", "parent", "c10"}));
}

TEST_F(DispatchTest, ChildrenGetThePointInTheirOwnCoordinates) {
    struct CPointElement : CElement {
        using CElement::CElement;
        // Overrides the own handling, not Button, so the point recorded here has already passed
        // through the parent's conversion.
        long Button_(CElement*& handled, const C2iVector& p, CPlatformData&) override {
            got = p;
            handled = this;
            return 0;
        }
        C2iVector got;
    };
    auto* child = new CPointElement(Create("moved", CiRect{10, 20, 50, 60}));
    // Priority 30 puts the child ahead of c20, so it takes the click before the others see it.
    ASSERT_EQ(parent.AddDescendent(child, 30, 0, nullptr, CExSysCreation()), 0);
    // The child starts at x 20, y 10, so (25, 15) reaches it as (25 - 20, 15 - 10) = (5, 5).
    Click({25, 15});
    EXPECT_EQ(lastHandled, child);
    EXPECT_EQ(child->got, C2iVector(5, 5));
}

TEST(TargetMsgTest, WithoutLinkNothingIsSent) {
    CElement e(Create("e"));
    CCFEntryParms parms;
    // No link means no target, which counts as success and not as an error.
    EXPECT_EQ(e.TargetMsg(parms), 0);
}

// --- invalidation ------------------------------------------------------------

struct InvalidationTree {
    InvalidationTree() : root(Create("root", CiRect{0, 0, 200, 200})) {
        parent = new CRecordingElement(Create("parent", CiRect{10, 10, 50, 50}));
        EXPECT_EQ(root.AddDescendent(parent, 20, 0, nullptr, CExSysCreation()), 0);
        // The child reaches from 30 to 80 in a parent only 40 wide and high, so part of it is
        // always cut off.
        child = new CRecordingElement(Create("child", CiRect{30, 30, 80, 80}));
        EXPECT_EQ(parent->AddDescendent(child, 20, 0, nullptr, CExSysCreation()), 0);
        // Building the tree may already have recorded requests; the tests count from a clean
        // slate.
        root.repaints.clear();
        parent->repaints.clear();
        child->repaints.clear();
    }
    CRecordingElement root;
    CRecordingElement* parent;
    CRecordingElement* child;
};

TEST(InvalidationTest, RequestsAreClippedByEveryAncestor) {
    InvalidationTree t;
    EXPECT_EQ(t.child->Invalidated_(1), 0);
    // The child's area in the parent: (30,30)-(80,80), clipped to the
    // parent's 40 x 40, then moved into the root's coordinates.
    ASSERT_EQ(t.parent->repaints.size(), 1u);
    EXPECT_EQ(t.parent->repaints[0], (CiRect{40, 40, 50, 50}));
    // A request wholly outside the parent's area repaints nothing.
    ASSERT_EQ(t.root.repaints.size(), 1u);
    EXPECT_EQ(t.root.repaints[0], (CiRect{40, 40, 50, 50}));
    t.root.repaints.clear();
    // In the parent's coordinates this is (50,50)-(60,60), still within the child but past the
    // parent's edge at 40, so nothing is left to pass on to the root.
    EXPECT_EQ(t.child->Invalidated(CiRect{20, 20, 30, 30}, 0), 0);
    EXPECT_TRUE(t.root.repaints.empty());
}

TEST(InvalidationTest, InsideAHiddenParentNothingIsRepainted) {
    InvalidationTree t;
    t.parent->Hide(0);
    // Cleared after hiding, so that only the child's request below is judged.
    t.parent->repaints.clear();
    EXPECT_EQ(t.child->Invalidated_(1), 0);
    EXPECT_TRUE(t.parent->repaints.empty());
}

TEST(InvalidationTest, AContainerRepaintsWhereItsChildrenDraw) {
    InvalidationTree t;
    auto* second = new CRecordingElement(Create("second", CiRect{0, 0, 5, 5}));
    // Priority 10 puts the second child behind the first one, so it comes later in the front to
    // back order checked below.
    ASSERT_EQ(t.parent->AddDescendent(second, 10, 0, nullptr, CExSysCreation()), 0);
    t.parent->SetContainerMode(1);
    t.root.repaints.clear();
    t.parent->repaints.clear();
    // The parent fans the request out to its children, and each child sends its share back up with
    // flag 0. That is why the parent records its own request first and then one entry for each
    // child.
    EXPECT_EQ(t.parent->Invalidated_(1), 0);
    // Not the parent's whole area: each child's share, front to back.
    ASSERT_EQ(t.parent->repaints.size(), 3u);
    EXPECT_EQ(t.parent->repaints[0], (CiRect{10, 10, 50, 50}));  // the request itself
    EXPECT_EQ(t.child->repaints.size(), 1u);
    EXPECT_EQ(t.child->repaints[0], (CiRect{30, 30, 40, 40}));
    EXPECT_EQ(second->repaints[0], (CiRect{0, 0, 5, 5}));
    EXPECT_EQ(t.parent->repaints[1], (CiRect{40, 40, 50, 50}));
    EXPECT_EQ(t.parent->repaints[2], (CiRect{10, 10, 15, 15}));
    // With flag 0 the container repaints the rectangle itself.
    t.parent->repaints.clear();
    t.parent->Invalidated_(0);
    ASSERT_EQ(t.parent->repaints.size(), 1u);
}

// --- render analysis ---------------------------------------------------------

TEST(RenderAnalysisTest, ListsLowerChildrenThenTheElementThenUpperChildren) {
    // The order to expect: A lies behind the root's own drawing, B in front of it, and A places A1
    // and A2 around itself in the same way. far misses the dirty area, so farChild is never looked
    // at, and hidden is skipped.
    CElement root(Create("R", CiRect{0, 0, 100, 100}));
    auto* a = new CElement(Create("A", CiRect{0, 0, 50, 50}));
    ASSERT_EQ(root.AddDescendent(a, 10, 0, nullptr, CExSysCreation()), 0);
    auto* b = new CElement(Create("B", CiRect{0, 0, 50, 50}));
    ASSERT_EQ(root.AddDescendent(b, 20, 0, nullptr, CExSysCreation()), 0);
    auto* a2 = new CElement(Create("A2", CiRect{5, 5, 20, 20}));
    ASSERT_EQ(a->AddDescendent(a2, 30, 0, nullptr, CExSysCreation()), 0);
    auto* a1 = new CElement(Create("A1", CiRect{0, 0, 10, 10}));
    ASSERT_EQ(a->AddDescendent(a1, 5, 0, nullptr, CExSysCreation()), 0);
    auto* far = new CElement(Create("far", CiRect{80, 80, 90, 90}));
    ASSERT_EQ(root.AddDescendent(far, 25, 0, nullptr, CExSysCreation()), 0);
    auto* farChild = new CElement(Create("farChild", CiRect{0, 0, 5, 5}));
    ASSERT_EQ(far->AddDescendent(farChild, 25, 0, nullptr, CExSysCreation()), 0);
    auto* hidden = new CElement(Create("hidden", CiRect{0, 0, 50, 50}, 0));
    ASSERT_EQ(root.AddDescendent(hidden, 22, 0, nullptr, CExSysCreation()), 0);

    CRendList list(16, 16);
    ASSERT_EQ(root.RenderAnalysis(list, CiRect{0, 0, 60, 60}, C2iVector()), 0);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        names.push_back(list[i].Element()->Name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A1", "A", "A2", "R", "B"}));
    // Each entry's area is clipped to the element's physical area.
    EXPECT_EQ(list[2].Area(), (CiRect{0, 0, 15, 15}));
    EXPECT_EQ(list[2].MapVector(), C2iVector(-5, -5));

    // A full list answers 9.
    CRendList full(1, 1);
    // Five entries are needed and only two fit, so adding the third one fails.
    full.SetLimit(2);
    EXPECT_EQ(root.RenderAnalysis(full, CiRect{0, 0, 60, 60}, C2iVector()), 9);
}

// --- guards ------------------------------------------------------------------

TEST(GuardTest, HiderShowerAndDirectUndoWhatTheyDid) {
    CElement e(Create("e"));
    {
        // The inner blocks make each guard's destructor run before the state is checked again.
        CElHider hider(&e, 0);
        EXPECT_FALSE(e.Visible());
        EXPECT_TRUE(hider.WasVisible());
    }
    EXPECT_TRUE(e.Visible());
    e.Hide(0);
    {
        // The guard found the element hidden and so must leave it hidden when it ends.
        CElHider hider(&e, 0);
        EXPECT_FALSE(hider.WasVisible());
    }
    EXPECT_FALSE(e.Visible());
    {
        CElShower shower(&e, 0);
        EXPECT_TRUE(e.Visible());
    }
    EXPECT_FALSE(e.Visible());
    e.Show(0);
    { CElShower shower(&e, 0); }
    EXPECT_TRUE(e.Visible());
    {
        CElDirect direct(&e, 0, 0);
        EXPECT_TRUE(e.BlitterDirect());
    }
    EXPECT_FALSE(e.BlitterDirect());
}

}  // namespace
