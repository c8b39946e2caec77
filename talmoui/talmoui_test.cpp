// Tests of start-up, the class registry and element sets.
#include "talmoui/talmoui.h"

#include <gtest/gtest.h>

#include "talmoui/elementtest_util.h"
#include "talmoui/elsystem.h"

namespace {

// Starts the library for one test and stops it afterwards.
class StartedTest : public ::testing::Test {
  protected:
    // The start and stop pair around each test keeps the count balanced, so the start test below
    // can expect a count of 0 whatever order the tests run in.
    void SetUp() override { CTalmoUI::Initialize(); }
    void TearDown() override { CTalmoUI::Terminate(); }
};

TEST(TalmoUIStartTest, CountsStartsAndOnlyTheLastStopDestroysTheRegistry) {
    ASSERT_EQ(CTalmoUI::InitCount(), 0u);
    EXPECT_EQ(CTalmoUI::IsReady(), 0);
    CTalmoUI::Initialize();
    CElRegistry* first = CTalmoUI::ercf;
    CTalmoUI::Initialize();
    // The second start must reuse the registry; a new one would lose the subscriptions made so
    // far.
    EXPECT_EQ(CTalmoUI::ercf, first);
    EXPECT_EQ(CTalmoUI::InitCount(), 2u);
    CTalmoUI::Terminate();
    EXPECT_EQ(CTalmoUI::InitCount(), 1u);
    EXPECT_EQ(CTalmoUI::IsReady(), 1);
    // A class's identity is the address of its record type constant, not the characters in it, so
    // the lookup needs that same constant.
    EXPECT_TRUE(CTalmoUI::ElRegistry().IsERCFSubscriber(
        reinterpret_cast<std::intptr_t>(kCElementResType)));
    CTalmoUI::Terminate();
    EXPECT_EQ(CTalmoUI::InitCount(), 0u);
    EXPECT_EQ(CTalmoUI::ercf, nullptr);
    EXPECT_EQ(CTalmoUI::IsReady(), 0);
    CTalmoUI::Terminate();  // a third stop does nothing
    EXPECT_EQ(CTalmoUI::InitCount(), 0u);
}

// Answers 0, which tells the registry that the request was not taken, so subscribing it does not
// disturb construction.
long HostProc(std::intptr_t, const CCFEntryParms*, CCFEntryData*) {
    return 0;
}

TEST_F(StartedTest, HostSubscriptionsAreAddedFoundAndRemovedOnce) {
    CElRegistry& registry = CTalmoUI::ElRegistry();
    // Any value not used as an identity by another subscriber will do here, as the registry only
    // compares it.
    const std::intptr_t id = 0x1234;
    EXPECT_FALSE(registry.IsERCFSubscriber(id));
    EXPECT_EQ(registry.RemoveFromERCF(id), 0);
    ASSERT_TRUE(registry.SubscribeToERCF(id, &HostProc));
    EXPECT_TRUE(registry.IsERCFSubscriber(id));
    EXPECT_EQ(registry.RemoveFromERCF(id), 1);
    EXPECT_FALSE(registry.IsERCFSubscriber(id));
}

struct sTypeCase {
    const char* name;
    const char* requested;
    bool matches;
};

class RecordTypeTest : public ::testing::TestWithParam<sTypeCase> {};

// The class type is exactly 15 characters long, so the cases sit on the limit: extra characters
// after it are ignored, while a change in the fifteenth or a missing fifteenth counts.
TEST_P(RecordTypeTest, OnlyTheFirstFifteenCharactersDecide) {
    EXPECT_EQ(SameRecordType_(GetParam().requested, "abcdefghijklmno"),
              GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordTypeTest,
    ::testing::Values(sTypeCase{"Same", "abcdefghijklmno", true},
                      sTypeCase{"Longer", "abcdefghijklmnoXYZ", true},
                      sTypeCase{"Shorter", "abcdefghijklmn", false},
                      sTypeCase{"DiffersAt15", "abcdefghijklmnX", false},
                      sTypeCase{"Null", nullptr, false}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// An "elem" record of a visible 10 x 10 child named |name| at id |id|.
sResRecord Child(std::int32_t id, const std::string& name) {
    return Record("elem", id, name, ElemRecord(name, CiRect{0, 0, 10, 10}, 1).Str());
}

// One "eset" record given as raw bytes, with the status ConstructFromRes must answer and the
// number of children the parent must hold afterwards.
struct sEsetCase {
    const char* name;
    std::string bytes;
    long result;
    std::size_t children;
};

class EsetRecordTest : public StartedTest,
                       public ::testing::WithParamInterface<sEsetCase> {};

// Runs a case against an environment that also holds the children "a" (id 10) and "b" (id 11). Any
// other id or name in a set therefore leads to a missing record.
TEST_P(EsetRecordTest, IsBuiltOrRefused) {
    auto env =
        Env({Record("eset", 1, "", GetParam().bytes), Child(10, "a"), Child(11, "b")});
    ASSERT_TRUE(env->IsValid()) << env->ErrorText();
    CElement parent(Create("parent"));
    EXPECT_EQ(CTalmoUI::ElRegistry().ConstructFromRes(&parent, *env, 1, nullptr),
              GetParam().result);
    CElSystem* sys = parent.Descendency();
    // A parent that has received no child may have no descendency at all, so null counts as 0
    // children.
    EXPECT_EQ(sys ? sys->Count() : 0u, GetParam().children);
}

// Takes the string by value, so the shared kTwo stays intact while a case damages its own copy.
// The offset must lie inside the string.
std::string WithByte(std::string s, std::size_t at, char c) {
    s[at] = c;
    return s;
}

// The first entry finds its record by id 10. The second has flag 1 set, so it goes by the name "b"
// and its id 0 is not used; its priority is 20 and its user data 7.
const std::string kTwo =
    EsetBytes({{"elem", 10, "", 0x3FFFFFFF, 0, 0}, {"elem", 0, "b", 20, 7, 1}});

// Damaged records answer 2 with no children, because decoding fails before the first child is
// built. The last two cases fail midway and keep the child "a": an unknown type ends the set with
// 0, a missing record ends it with 6. In both, the valid third entry is not reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, EsetRecordTest,
    ::testing::Values(sEsetCase{"EmptySet", EsetBytes({}), 0, 0},
                      sEsetCase{"TwoEntries", kTwo, 0, 2},
                      sEsetCase{"OneByteTooMany", kTwo + std::string(1, '\0'), 2, 0},
                      sEsetCase{"OneByteShort", kTwo.substr(0, kTwo.size() - 1), 2, 0},
                      sEsetCase{"WrongVersion", WithByte(kTwo, 7, '1'), 2, 0},
                      sEsetCase{"WrongType", WithByte(kTwo, 0, 'E'), 2, 0},
                      sEsetCase{"HugeCount", WithByte(kTwo, 72, '\x7F'), 2, 0},
                      sEsetCase{"UnknownTypeStopsQuietly",
                                EsetBytes({{"elem", 10, "", 16, 0, 0},
                                           {"zzzz", 0, "", 16, 0, 0},
                                           {"elem", 11, "", 16, 0, 0}}),
                                0, 1},
                      sEsetCase{"MissingRecordStops",
                                EsetBytes({{"elem", 10, "", 16, 0, 0},
                                           {"elem", 99, "", 16, 0, 0},
                                           {"elem", 11, "", 16, 0, 0}}),
                                6, 1}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(StartedTest, EntriesCarryPriorityUserDataAndTheRecordByName) {
    auto env = Env({Record("eset", 1, "", kTwo), Child(10, "a"), Child(11, "b")});
    CElement parent(Create("parent"));
    ASSERT_EQ(CTalmoUI::ElRegistry().ConstructFromRes(&parent, *env, 1, nullptr), 0);
    CElSystem* sys = parent.Descendency();
    ASSERT_EQ(sys->Count(), 2u);
    // A priority this large has to come through the record and the descendency unchanged.
    EXPECT_EQ(sys->EntryAt(0).priority, 0x3FFFFFFF);
    EXPECT_STREQ(sys->EntryAt(1).object->Name(), "b");
    EXPECT_EQ(sys->EntryAt(1).priority, 20);
    EXPECT_EQ(sys->EntryAt(1).userData, 7);
    CElement* b = nullptr;
    EXPECT_EQ(sys->FindByName("b", b, 0), 0);
    // Being listed in the descendency is not enough; the child must also point back to its parent.
    EXPECT_EQ(b->Parent(), &parent);
}

// A host class whose procedure builds the element under the parent itself.
long SelfAddingProc(std::intptr_t, const CCFEntryParms* parms, CCFEntryData*) {
    auto* request = reinterpret_cast<CConstructR*>(parms->parm[0]);
    // Each subscriber may be offered requests meant for other classes, so it has to decline
    // foreign types with 0 and leave the request untouched.
    if (!SameRecordType_(request->recordType, "host")) {
        return 0;
    }
    auto* element = new CElement(Create("self"));
    request->result =
        request->parent->AddDescendent(element, 5, 0, nullptr, CExSysCreation());
    // Handing the element back although it is already placed is the point of the test: the
    // registry must notice its parent and leave it alone.
    request->element = element;
    return 1;
}

TEST_F(StartedTest, AnElementThatAlreadyHasItsParentIsNotAddedTwice) {
    ASSERT_TRUE(CTalmoUI::ElRegistry().SubscribeToERCF(0x77, &SelfAddingProc));
    auto env = Env({Record("eset", 1, "", EsetBytes({{"host", 0, "", 16, 0, 0}}))});
    CElement parent(Create("parent"));
    EXPECT_EQ(CTalmoUI::ElRegistry().ConstructFromRes(&parent, *env, 1, nullptr), 0);
    EXPECT_EQ(parent.Descendency()->Count(), 1u);
    // The priority 5 comes from the procedure. A second addition by the registry would have used
    // the record's 16.
    EXPECT_EQ(parent.Descendency()->EntryAt(0).priority, 5);
    // Takes the subscription back out, so the registry no longer calls this procedure.
    CTalmoUI::ElRegistry().RemoveFromERCF(0x77);
}

TEST_F(StartedTest, FixedStringFieldsWithoutTheirNulAreReadBounded) {
    sEsetItem item;
    // The names must be read by field width: 32 characters here and 16 in the type leave no room
    // for a terminator, so reading on to a NUL would run into the neighbouring fields.
    item.name = std::string(32, 'n');  // fills the field, no NUL
    item.type = std::string(16, 'e');  // likewise
    auto env = Env({Record("eset", 1, "", EsetBytes({item}))});
    CElement parent(Create("parent"));
    // No class has that type: nothing is built and nothing is read past it.
    EXPECT_EQ(CTalmoUI::ElRegistry().ConstructFromRes(&parent, *env, 1, nullptr), 0);
    // Null rather than an empty list: the unknown type ended the set before anything was added to
    // the parent.
    EXPECT_EQ(parent.Descendency(), nullptr);
}

}  // namespace
