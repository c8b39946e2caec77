// The plain group: its body bit for bit, round trips, the member view
// during a read, failing members, and hostile counts.
#include "zeb_core/rfgroup.h"

#include "zeb_core/errorx.h"
#include "zeb_core/plugfixture_test.h"
#include "zeb_core/readerfactories.h"

#include <gtest/gtest.h>

namespace zeb {
namespace {

using testing::BitsPlug;

// Checks the group plug by writing members to memory and reading them back, mostly through RFIFile
// and a registry that each test gets afresh. Two tests put a factory of their own under "grp", so
// that watchedGroup points at the group being read and its member lists can be looked into. The
// watching state is global and outlives a test, so a test that uses it has to reset it before it
// reads.
class GroupTest : public ::testing::Test {
  protected:
    GroupTest() {
        RegisterReaderFactories(registry);
        registry.Insert("dat", new RFIPlugFactoryTmpl<testing::RFIBytesPlug>());
    }

    // The body bits of |group| written on its own.
    static MemBitStream* Body(RFOPlug& group, MemBitStream& stream) {
        // The reset lets one stream serve several groups in turn, with the bits of each looked up
        // from position 0.
        stream.Reset(BitStream::kWriting);
        group.Write(stream, nullptr);
        return &stream;
    }

    RFIPlugRegistry registry;
};

TEST_F(GroupTest, CountIsTheOnlyFieldBeforeTheMembers) {
    BitsPlug a("dat", {1}), b("dat", {2});
    RFOPlug* none[] = {};
    RFOPlug* one[] = {&a};
    RFOPlug* two[] = {&a, &b};
    MemBitStream stream;
    RFOGroupPlug empty{std::span<RFOPlug* const>(none, 0)};
    // Write puts out no tag of its own, so the position counts the body alone: five zero bits for
    // a count of 0.
    EXPECT_EQ(Body(empty, stream)->buffer.position, 5);
    EXPECT_EQ(testing::BitString(stream, 0, 5), "00000");
    RFOGroupPlug single(one);
    Body(single, stream);
    EXPECT_EQ(testing::BitString(stream, 0, 5), "10000");  // then the member's tag
    RFOGroupPlug pair(two);
    Body(pair, stream);
    EXPECT_EQ(testing::BitString(stream, 0, 6), "010000");
}

TEST_F(GroupTest, MembersReadBackInOrder) {
    BitsPlug a("dat", testing::Pattern(5, 1)), box("bbox", testing::Pattern(24, 2)),
        unknown("what", {9});
    RFOPlug* members[] = {&a, &box, &unknown};
    RFOGroupPlug group(members);
    const auto result = testing::ReadFile(testing::WriteFile(group), registry, false);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.tree.substr(0, 4), "grp(");
    // Lengths in the tree are in bits: 5 bytes show as 40, 24 as 192 and 1 as 8. The opening brace
    // pins dat as the first member and the closing one pins what as the last, which leaves bbox
    // between them.
    EXPECT_NE(result.tree.find("{dat(40)#"), std::string::npos);
    EXPECT_NE(result.tree.find(";bbox(192) "), std::string::npos);
    EXPECT_NE(result.tree.find(";what(8);}"), std::string::npos);
}

TEST_F(GroupTest, EmptyGroupReadsBackEmpty) {
    RFOGroupPlug group{std::span<RFOPlug* const>()};
    const auto result = testing::ReadFile(testing::WriteFile(group), registry, false);
    // The 5 is the body length in bits, the same five count bits that the first test finds for an
    // empty group.
    EXPECT_EQ(result.tree, "grp(5){}");
}

// While it is read, looks at the group being read (the first "grp" the
// factory made) and records what it shows.
RFIGroupPlug* watchedGroup = nullptr;
struct Seen {
    std::size_t done, pending, all;
    bool lastIsSelf;
};
std::vector<Seen> gSeenVisits;

class WatchedGroupFactory : public RFIPlugFactory {
  public:
    RFIPlug* Create() override {
        auto* group = new RFIGroupPlug();
        // Keeps the first group made since the last reset. The pointer does not own the group, so
        // it is good only while something else holds it.
        if (!watchedGroup) watchedGroup = group;
        return group;
    }
};

class RFIProbePlug : public RFIPlug {
  public:
    // Runs inside the group's Read, between SetCurrentPlug and CommitCurrentPlug. The group must
    // not hold its lock while it reads a body, or these calls would block for ever.
    void Read(BitStream& stream, RFIFile&) override {
        std::vector<RFIPlug*> done, pending, all;
        watchedGroup->GetPlugs(done, &pending);
        watchedGroup->GetAllPlugs(all);
        gSeenVisits.push_back({done.size(), pending.size(), all.size(),
                               !all.empty() && all.back() == this});
        stream.Skip(BodyLength());
    }
};

TEST_F(GroupTest, DuringTheReadTheMemberBeingReadIsPending) {
    watchedGroup = nullptr;
    gSeenVisits.clear();
    // The probe uses watchedGroup without a null check, so the group has to come from this
    // factory.
    registry.Insert("grp", new WatchedGroupFactory());
    registry.Insert("probe", new RFIPlugFactoryTmpl<RFIProbePlug>());
    BitsPlug p0("probe", {1}), p1("probe", {2}), p2("probe", {3});
    RFOPlug* members[] = {&p0, &p1, &p2};
    RFOGroupPlug group(members);
    MemBitStream stream;
    testing::LoadStream(stream, testing::WriteFile(group));
    RFIFile file;
    file.SetRegistry(&registry);
    file.Read(stream);
    ASSERT_EQ(gSeenVisits.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        // Probe k runs once k members are committed: the second one sees 1 done, itself pending
        // and 2 in all.
        EXPECT_EQ(gSeenVisits[k].done, k);
        EXPECT_EQ(gSeenVisits[k].pending, 1u);
        EXPECT_EQ(gSeenVisits[k].all, k + 1);
        EXPECT_TRUE(gSeenVisits[k].lastIsSelf);
    }
    std::vector<Ref<RFIPlug>> taken;
    std::vector<RFIPlug*> pending, done;
    // The group is still alive here because file holds it as its current plug.
    watchedGroup->TakePlugs(taken, &pending);
    EXPECT_EQ(taken.size(), 3u);
    EXPECT_TRUE(pending.empty());
    watchedGroup->GetPlugs(done, nullptr);
    EXPECT_TRUE(done.empty());
}

// Reads 16 bits of a body of 8.
class RFIGroupOverrunPlug : public RFIPlug {
  public:
    void Read(BitStream& stream, RFIFile&) override { stream.ReadBits(16); }
};

TEST_F(GroupTest, FailingMemberEndsUpLastAndTheErrorGoesOn) {
    watchedGroup = nullptr;
    registry.Insert("grp", new WatchedGroupFactory());
    registry.Insert("over", new RFIPlugFactoryTmpl<RFIGroupOverrunPlug>());
    BitsPlug a("dat", {1}), bad("over", {2}), c("dat", {3});
    RFOPlug* members[] = {&a, &bad, &c};
    RFOGroupPlug group(members);
    MemBitStream stream;
    testing::LoadStream(stream, testing::WriteFile(group));
    RFIFile file;
    file.SetRegistry(&registry);
    file.Read(stream);
    // The group's Read ends with the error; the file collects it as the
    // group's body error and skips the rest of the group.
    ASSERT_EQ(file.Errors().size(), 1u);
    EXPECT_EQ(testing::Text(file.Errors()[0]), "ReadBody: Unexpected end of file");
    std::vector<RFIPlug*> done, pending;
    watchedGroup->GetPlugs(done, &pending);
    // The list holds a and the failed member; c is missing because the error ended the loop before
    // its tag was read.
    ASSERT_EQ(done.size(), 2u);
    EXPECT_STREQ(done[1]->Name(), "over");
    EXPECT_TRUE(pending.empty());
}

TEST_F(GroupTest, CountBeyondTheBodyIsRefused) {
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    stream.WriteString("grp", true);
    // Claims a body of 16 bits, room for 2 members at most, so the count of 100 is refused before
    // a member tag is read.
    stream.WriteBits(16, 32);
    stream.WriteVarUInt(100);
    stream.WriteBits(0, 5);
    const auto result = testing::ReadFile(testing::StreamBytes(stream), registry, false);
    EXPECT_EQ(result.Outcome(), "grp: Bad plug count");
}

}  // namespace
}  // namespace zeb
