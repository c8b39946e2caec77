// Rooms and room sets: entry counts, the room messages, modality, GoTo's
// cases and the records.
#include "talmoui/rmelement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/talmo/appl.h"
#include "talmoui/elementtest_util.h"
#include "talmoui/elsystem.h"
#include "talmoui/fragmentsys.h"
#include "talmoui/talmoui.h"

namespace {

// The logging rooms and the procedures below share this log, so their entries interleave in call
// order. It outlives a single test, so a test clears it before the calls it checks.
std::vector<std::string> gRmCalls;
// Status that RefuseLeave answers: 0 lets the room be left, and any other value stops GoTo. The
// fixture resets it before each of its tests.
long gRefuse = 0;

// A room that logs its own messages.
class CLoggingRoom : public CRmElement {
  public:
    using CRmElement::CRmElement;
    // Logs the room's name with "m" or "s" and the message number, then passes the message on to
    // the base class. Messages of other categories go through unlogged.
    long CustomMsg(CCFEntryParms& parms) override {
        if (parms.category == kRoomCategory || parms.category == kRoomSetCategory) {
            gRmCalls.push_back(std::string(Name()) + ":" +
                               (parms.category == kRoomCategory ? "m" : "s") +
                               std::to_string(parms.message));
        }
        return CRmElement::CustomMsg(parms);
    }
};

long LogCanEnter(CRmElement* room, CCFEntryParms&) {
    gRmCalls.push_back(std::string(room->Name()) + ":canEnter");
    return 0;
}
// Refuses only while gRefuse is non-zero; the call is logged either way.
long RefuseLeave(CRmElement* room, CCFEntryParms&) {
    gRmCalls.push_back(std::string(room->Name()) + ":canLeave");
    return gRefuse;
}

TEST(RoomTest, MessagesComeInOrder) {
    gRmCalls.clear();
    CLoggingRoom room(Create("r", CiRect{0, 0, 10, 10}, 0));
    // Construct-on-enter is on by default. This room is made in code and not from a record, so the
    // test switches it off before entering.
    room.SetConstructOnEnter(0);
    CCFEntryParms p;
    ASSERT_EQ(room.CanEnter(p), 0);
    ASSERT_EQ(room.Enter(p), 0);
    ASSERT_EQ(room.CanLeave(p), 0);
    ASSERT_EQ(room.Leave(p), 0);
    // The order follows the calls, not the numbers: CanEnter gives 0 and 1, Enter 4 and 5,
    // CanLeave 2 and 3, Leave 6 and 7.
    EXPECT_EQ(gRmCalls, (std::vector<std::string>{"r:m0", "r:m1", "r:m4", "r:m5", "r:m2",
                                                  "r:m3", "r:m6", "r:m7"}));
    // Leaving an empty room says nothing and answers 20.
    gRmCalls.clear();
    EXPECT_EQ(room.Leave(p), 20);
    EXPECT_TRUE(gRmCalls.empty());
}

TEST(RoomTest, NestedEntriesAreCounted) {
    CAppl appl;
    CRmElement room(Create("r", CiRect{0, 0, 10, 10}, 0));
    room.SetConstructOnEnter(0);
    room.SetModal(1);
    CCFEntryParms p;
    ASSERT_EQ(room.Enter(p), 0);
    EXPECT_TRUE(room.Visible());
    EXPECT_EQ(appl.Modality(), 1);
    ASSERT_EQ(room.Enter(p), 0);
    // The nested entry raises both counters to 2 but must not repeat the first entry's effects, so
    // the modality stays at 1.
    EXPECT_EQ(room.Visitors(), 2u);
    EXPECT_EQ(room.HasBeenVisited(), 2u);
    EXPECT_EQ(appl.Modality(), 1);
    ASSERT_EQ(room.Leave(p), 0);
    // This Leave takes the visitors from 2 to 1, so the room stays visible. The next one reaches
    // 0, which hides it and ends the modality.
    EXPECT_TRUE(room.Visible());
    ASSERT_EQ(room.Leave(p), 0);
    EXPECT_FALSE(room.Visible());
    EXPECT_EQ(appl.Modality(), 0);
    EXPECT_EQ(room.Leave(p), 20);
    EXPECT_EQ(room.HasBeenVisited(), 2u);
}

// Builds a set with the logging rooms "a" and "b", both hidden and carrying the can-enter and
// can-leave procedures. The set itself is a plain CRsElement, so its own 'rsel' messages do not
// reach the log.
class RoomSetTest : public ::testing::Test {
  protected:
    RoomSetTest() : set(Create("set")) {
        gRmCalls.clear();
        gRefuse = 0;
        for (const char* name : {"a", "b"}) {
            auto* room = new CLoggingRoom(Create(name, CiRect{0, 0, 10, 10}, 0));
            room->SetConstructOnEnter(0);
            room->SetCanEnter(LogCanEnter);
            room->SetCanLeave(RefuseLeave);
            // Once added, the room belongs to the set, which is why nothing here deletes it and
            // the rooms vector only borrows the pointers.
            EXPECT_EQ(set.AddDescendent(room, 20, 0, nullptr, CExSysCreation()), 0);
            rooms.push_back(room);
        }
    }
    long GoTo(const char* name) {
        CCFEntryParms enter;
        CCFEntryParms leave;
        return set.GoTo(name, enter, leave);
    }
    CRsElement set;
    std::vector<CLoggingRoom*> rooms;
};

TEST_F(RoomSetTest, SwitchesRooms) {
    ASSERT_EQ(GoTo("a"), 0);
    EXPECT_EQ(set.Current(), rooms[0]);
    EXPECT_TRUE(rooms[0]->Visible());
    gRmCalls.clear();
    ASSERT_EQ(GoTo("b"), 0);
    EXPECT_EQ(set.Current(), rooms[1]);
    EXPECT_FALSE(rooms[0]->Visible());
    EXPECT_TRUE(rooms[1]->Visible());
    // Both questions come before any change: "a" agrees to be left, then "b" agrees to be entered.
    // Only then is "a" left (6, 7) and "b" entered (4, 5), so a refusal from either side finds the
    // old room still occupied.
    EXPECT_EQ(gRmCalls, (std::vector<std::string>{"a:m2", "a:canLeave", "a:m3", "b:m0",
                                                  "b:canEnter", "b:m1", "a:m6", "a:m7",
                                                  "b:m4", "b:m5"}));
}

TEST_F(RoomSetTest, TheCurrentRoomCallsNoProcedure) {
    ASSERT_EQ(GoTo("a"), 0);
    gRmCalls.clear();
    EXPECT_EQ(GoTo("a"), 0);
    EXPECT_TRUE(gRmCalls.empty());
    // A second entry would make this 2, and a single Leave would then no longer empty the room.
    EXPECT_EQ(rooms[0]->Visitors(), 1u);
}

TEST_F(RoomSetTest, ARefusedLeaveChangesNothing) {
    ASSERT_EQ(GoTo("a"), 0);
    gRefuse = 5;
    // GoTo hands back the procedure's own status unchanged, here 5.
    EXPECT_EQ(GoTo("b"), 5);
    EXPECT_EQ(set.Current(), rooms[0]);
    EXPECT_EQ(rooms[1]->Visitors(), 0u);
    EXPECT_TRUE(rooms[0]->Visible());
}

TEST_F(RoomSetTest, NullLeavesTheCurrentRoom) {
    ASSERT_EQ(GoTo("a"), 0);
    ASSERT_EQ(GoTo(nullptr), 0);
    EXPECT_EQ(set.Current(), nullptr);
    EXPECT_EQ(rooms[0]->Visitors(), 0u);
    EXPECT_FALSE(rooms[0]->Visible());
}

TEST_F(RoomSetTest, UnknownNamesAndEmptySets) {
    EXPECT_EQ(GoTo("nowhere"), 14);
    CRsElement empty(Create("empty"));
    CCFEntryParms enter;
    CCFEntryParms leave;
    // A set without children answers 6 before any name is compared; the fixture's set has
    // children, so an unknown name gives 14 there.
    EXPECT_EQ(empty.GoTo("a", enter, leave), 6);
    // A child that is not a room is refused.
    set.AddDescendent(new CElement(Create("plain")), 20, 0, nullptr, CExSysCreation());
    // The name is found, so the answer is not 14; the child's class is what makes GoTo refuse it.
    EXPECT_EQ(GoTo("plain"), 16);
    EXPECT_EQ(set.Current(), nullptr);
}

// --- records -------------------------------------------------------------------------

TEST(RoomRecordTest, ARoomSetEntersItsFirstRoomAtSetUp) {
    CAppl appl;
    sStarted started;
    CFragmentSys& fragments = started.fragments;
    // Makes the procedure known under the name and symbol type by which the room's table will look
    // it up.
    ASSERT_EQ(fragments.Register(kSymCanEnter, "logEnter", 1, &LogCanEnter), 0);
    gRmCalls.clear();
    // The name at offset 28 points to the "roomprocs" table, whose entry 0 is the can-enter
    // procedure.
    CRecordWriter rmel(100);
    rmel.Bytes(0, "rmel").Bytes(4, "0100").Bytes(28, "roomprocs");
    rmel.U32(96, (1u << 2) | (1u << 3) | (1u << 5) | (1u << 6));
    CRecordWriter rsel(132);
    rsel.Bytes(0, "rsel").Bytes(4, "0100").Bytes(24, "first");
    // One byte shorter than the 132 bytes of the valid record above, which is enough for set-up to
    // refuse it with 2.
    CRecordWriter shortRsel(131);
    shortRsel.Bytes(0, "rsel").Bytes(4, "0100");
    auto env = Env(
        {Record("elem", 1, "set", ElemRecord("set", CiRect{0, 0, 50, 50}, 0x10).Str()),
         Record("eset", 0, "", EsetBytes({sEsetItem{"rmel", 2, "first"}})),
         Record("rsel", 1, "set", rsel.Str()),
         Record("elem", 2, "first", ElemRecord("first", CiRect{0, 0, 5, 5}, 0).Str()),
         Record("rmel", 2, "first", rmel.Str()),
         Record("ixtx", 9, "roomprocs", CResContainer::WriteTextList({"logEnter"})),
         Record("elem", 3, "bad", ElemRecord("bad", CiRect{0, 0, 5, 5}, 0).Str()),
         Record("rsel", 3, "bad", shortRsel.Str())});
    CRsElement* set = nullptr;
    ASSERT_EQ(CRsElement::CreateFromRes(set, *env, 1), 0);
    ASSERT_NE(set, nullptr);
    ASSERT_NE(set->Current(), nullptr);
    EXPECT_STREQ(set->Current()->Name(), "first");
    EXPECT_EQ(set->Current()->Visitors(), 1u);
    // The room built from the record is a plain CRmElement, so its messages are not logged. The
    // single entry shows that the procedure was bound and that set-up asked it once.
    EXPECT_EQ(gRmCalls, (std::vector<std::string>{"first:canEnter"}));
    delete set;
    // A non-null start value, not dereferenced here, lets the test see that a failed creation sets
    // the pointer to null.
    CRsElement* bad = reinterpret_cast<CRsElement*>(8);
    EXPECT_EQ(CRsElement::CreateFromRes(bad, *env, 3), 2);
    EXPECT_EQ(bad, nullptr);
}

}  // namespace
