// Tests of element set-up from "elem" records, deferred children, the
// children's environment and symbol tables.
#include <gtest/gtest.h>

#include "platform/talmo/filesp.h"
#include "platform/talmo/positioner.h"
#include "talmoui/element.h"
#include "talmoui/elementtest_util.h"
#include "talmoui/elsystem.h"
#include "talmoui/fragmentsys.h"
#include "talmoui/talmoui.h"
#include "testutil/testutil.h"

namespace {

// Feeds hand-built resource containers to CElement and checks what set-up makes of them. Typically
// a test writes record bytes with the helper writers, wraps them in an environment with Env, runs
// CreateFromRes, SetupFromRes or LinkSymbolReferenceTable, and reads the outcome back through the
// element's accessors. The fixture starts the framework before each test and stops it afterwards.
// Tests that need procedures make a local CFragmentSys current, so TearDown clears that pointer
// before it terminates the framework.
class ElemRecordTest : public ::testing::Test {
  protected:
    void SetUp() override { CTalmoUI::Initialize(); }
    void TearDown() override {
        CFragmentSys::SetCurrent(nullptr);
        CTalmoUI::Terminate();
    }
};

// One damaged record. The name becomes the suffix of the generated test's name, so it must be
// unique and use letters, digits or underscores.
struct sRefusedCase {
    const char* name;
    std::string bytes;
};

class RefusedElemTest : public ElemRecordTest,
                        public ::testing::WithParamInterface<sRefusedCase> {};

TEST_P(RefusedElemTest, IsRefusedAndBuildsNothing) {
    auto env = Env({Record("elem", 1, "x", GetParam().bytes)});
    // The pointer starts out non-null so that the check below proves a refused record clears it,
    // rather than leaving it as it was.
    CElement* e = reinterpret_cast<CElement*>(1);
    EXPECT_EQ(CElement::CreateFromRes(e, *env, 1), 2);
    EXPECT_EQ(e, nullptr);
}

// A valid 472-byte record. Each case but the empty one damages a copy in a single way, so a
// refusal can be put down to that one defect.
std::string Good() {
    return ElemRecord("x", CiRect{0, 0, 5, 5}, 1).Str();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedElemTest,
    ::testing::Values(sRefusedCase{"OneByteShort", Good().substr(0, 471)},
                      sRefusedCase{"OneByteLong", Good() + std::string(1, '\0')},
                      sRefusedCase{"Version0101",
                                   [] {
                                       std::string s = Good();
                                       // Byte 7 is the last digit of the version text at bytes 4
                                       // to 7, so "0100" becomes "0101".
                                       s[7] = '1';
                                       return s;
                                   }()},
                      sRefusedCase{"WrongType",
                                   [] {
                                       std::string s = Good();
                                       // The type text "elem" becomes "xlem", while size and
                                       // version stay right.
                                       s[0] = 'x';
                                       return s;
                                   }()},
                      sRefusedCase{"Empty", std::string()}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(ElemRecordTest, FieldsAreReadBigEndianAndAnEmptyNameTakesTheLookUpName) {
    // The name field stays empty and bit 0 stays clear; both have a visible effect in the checks
    // below.
    CRecordWriter w = ElemRecord("", CiRect{1, 2, 11, 22}, (1u << 1) | (1u << 7));
    // The offsets are those DecodeElem reads: class at 56, group at 88, the first user datum at
    // 120 and the relative priority at 452, where 40 replaces the 16 that ElemRecord wrote. The
    // bytes 01 02 03 04 tell the byte orders apart, since a little-endian read would give
    // 0x04030201.
    w.Bytes(56, "klass").Bytes(88, "grp").U32(120, 0x01020304).U32(452, 40);
    // Negative values must survive the trip: -2 is stored as 0xFFFFFFFE and has to come back
    // signed. States 0 and 3 are the two ends of the four state bytes at 456 to 459.
    w.I8(456, -3).I8(459, 9).U32(436, std::uint32_t(-2)).U32(448, 4);
    auto env = Env({Record("elem", 7, "looked-up", w.Str())});
    CElement* e = nullptr;
    ASSERT_EQ(CElement::CreateFromRes(e, *env, "looked-up"), 0);
    std::unique_ptr<CElement> owned(e);
    EXPECT_STREQ(e->Name(), "looked-up");
    EXPECT_STREQ(e->Class(), "klass");
    EXPECT_STREQ(e->Group(), "grp");
    EXPECT_EQ(e->UserData(CExObject::kUserData0), 0x01020304);
    EXPECT_EQ(e->Location(), (CiRect{1, 2, 11, 22}));
    EXPECT_EQ(e->RelativePriority(), 40);
    EXPECT_EQ(e->State0(), -3);
    EXPECT_EQ(e->State3(), 9);
    // Offset 436 is the first half of the upper pair and 448 the second half of the lower pair, so
    // swapped pairs or halves would show up here.
    EXPECT_EQ(e->PhDeltaUpper(), (C2iVector{-2, 0}));
    EXPECT_EQ(e->PhDeltaLower(), (C2iVector{0, 4}));
    EXPECT_EQ(e->Active(), 1);
    EXPECT_EQ(e->HitOnButton(), 1);
    EXPECT_EQ(e->Visible(), 0);  // bit 0 clear: hidden after set-up
    long id = 0;
    EXPECT_EQ(e->LastSetupId(id), 0);
    // The id reported is the container's id for the record, even though the look-up went by name.
    EXPECT_EQ(id, 7);
}

TEST_F(ElemRecordTest, NeverSetUpElementHasNoLastSetup) {
    CElement e(Create("e"));
    // Starts at 5 to show that the failing call resets the id to 0.
    long id = 5;
    EXPECT_EQ(e.LastSetupId(id), 15);
    EXPECT_EQ(id, 0);
    // With no set-up behind it there are no deferred children, and that counts as success.
    EXPECT_EQ(e.ConstructDescendents(0, 1), 0);
}

TEST_F(ElemRecordTest, DeferredChildrenAreBuiltLaterAndResizedAround) {
    // Parent: children in "eset" 2 (bit 4), deferred (bit 15), resize
    // around them (bit 11) keeping nothing else.
    const std::uint32_t flags = (1u << 4) | (1u << 15) | (1u << 11) | (1u << 22);
    CRecordWriter parent = ElemRecord("p", CiRect{0, 0, 10, 10}, flags);
    // Offset 136 holds the id of the child set, which is used here because bit 5, the look-up by
    // name, is clear.
    parent.U32(136, 2);
    auto env =
        Env({Record("elem", 1, "p", parent.Str()),
             Record("elem", 3, "c", ElemRecord("c", CiRect{5, 5, 30, 40}, 1).Str()),
             Record("eset", 2, "", EsetBytes({{"elem", 3, "", 16, 0, 0}}))});
    CElement* e = nullptr;
    ASSERT_EQ(CElement::CreateFromRes(e, *env, 1), 0);
    std::unique_ptr<CElement> owned(e);
    // Creation succeeds without touching the child set; the children wait for
    // ConstructDescendents.
    EXPECT_EQ(e->Descendency(), nullptr);
    ASSERT_EQ(e->ConstructDescendents(0, 1), 0);
    ASSERT_NE(e->Descendency(), nullptr);
    EXPECT_EQ(e->Descendency()->Count(), 1u);
    // The parent takes over the child's rectangle exactly. A union with its own {0, 0, 10, 10}
    // would have kept the top left corner at 0, 0.
    EXPECT_EQ(e->Location(), (CiRect{5, 5, 30, 40}));
}

TEST_F(ElemRecordTest, ChildrenAreBuiltAtOnceWithoutDeferral) {
    // Bit 5 makes the set be found by the name at offset 140, and bit 15 is clear, so
    // CreateFromRes builds the children itself.
    CRecordWriter parent = ElemRecord("p", CiRect{0, 0, 10, 10}, (1u << 4) | (1u << 5));
    parent.Bytes(140, "kids");
    auto env = Env({Record("elem", 1, "p", parent.Str()),
                    Record("elem", 3, "c", ElemRecord("c", CiRect{0, 0, 1, 1}, 1).Str()),
                    Record("eset", 2, "kids", EsetBytes({{"elem", 3, "", 16, 0, 0}}))});
    CElement* e = nullptr;
    ASSERT_EQ(CElement::CreateFromRes(e, *env, 1), 0);
    std::unique_ptr<CElement> owned(e);
    ASSERT_NE(e->Descendency(), nullptr);
    CElement* c = nullptr;
    // The path is relative to the element it is asked of, so a plain "c" names a direct child.
    EXPECT_EQ(e->FindByPathName("c", c), 0);
}

// The length of the environment name to write and the status that set-up must return for it.
struct sEnvNameCase {
    const char* name;
    std::size_t length;
    long result;
};

class EnvNameTest : public ElemRecordTest,
                    public ::testing::WithParamInterface<sEnvNameCase> {};

TEST_P(EnvNameTest, SixtyThreeCharactersAreTheLimit) {
    testutil::ScratchDir dir;
    CFileSp::SetInstallDataFolder(dir.path().string());
    CFileSp::SetUserDataFolder((dir / "user").string());
    // The file name is capped at 63 characters in both cases. With a 64-character record, a name
    // silently cut to 63 would find this file and succeed, so status 16 shows that the length
    // itself is refused.
    const std::string file(std::min<std::size_t>(GetParam().length, 63), 'f');
    testutil::WriteFileBytes(dir / file, CResContainer::Write({}));
    CRecordWriter w = ElemRecord("p", CiRect{0, 0, 1, 1}, 0);
    // The field is 64 bytes wide, so 64 characters fill it and leave no room for a terminating
    // NUL.
    w.Bytes(172, std::string(GetParam().length, 'f'));
    auto env = Env({Record("elem", 1, "p", w.Str())});
    CElement e(Create("e"));
    EXPECT_EQ(e.SetupFromRes(*env, 1, nullptr), GetParam().result);
    // The element holds an environment for its children exactly when set-up succeeded.
    EXPECT_EQ(e.DescendencyRes() != nullptr, GetParam().result == 0);
    // The folders are set through static calls and would outlive this test, so they are cleared
    // while the scratch directory still exists.
    CFileSp::SetInstallDataFolder("");
    CFileSp::SetUserDataFolder("");
}

INSTANTIATE_TEST_SUITE_P(Cases, EnvNameTest,
                         ::testing::Values(sEnvNameCase{"SixtyThree", 63, 0},
                                           sEnvNameCase{"SixtyFour", 64, 16}),
                         [](const auto& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// This and the next three procedures serve as distinct addresses: the test compares the pointers,
// not the values they return.
long ButtonA(CElement*, CElement*&, const C2iVector&, CPlatformData&) {
    return 1;
}
long KeyA(CElement*, CElement*&, CPlatformData&) {
    return 2;
}
long PointerA(CElement*, CElement*&, const C2iVector&, CPlatformData&) {
    return 3;
}
long HeartbeatA(CElement*, const C2iVector&) {
    return 4;
}

TEST_F(ElemRecordTest, SymbolTableBindsRegisteredProceduresOnly) {
    CFragmentSys sys;
    ASSERT_EQ(sys.Register(kSymButton, "btn", 0, &ButtonA), 0);
    ASSERT_EQ(sys.Register(kSymKey, "key", 0, &KeyA), 0);
    ASSERT_EQ(sys.Register(kSymPointer, "ptr", 0, &PointerA), 0);
    // Registered under the heartbeat type: never bound as a button.
    ASSERT_EQ(sys.Register(kSymHeartbeat, "beat", 0, &HeartbeatA), 0);
    // The position in the list decides the handler: entry 0 is the button procedure, entry 1 the
    // key procedure and entry 2 the pointer procedure.
    auto env = Env({Record("ixtx", 5, "syms",
                           CResContainer::WriteTextList({"btn", "key", "ptr", "beat"})),
                    Record("ixtx", 6, "bad", CResContainer::WriteTextList({"beat"}))});
    CElement e(Create("e"));
    // Without a current procedure table the call fails with its own status, before any name is
    // looked up.
    EXPECT_EQ(e.LinkSymbolReferenceTable(*env, 5, nullptr), kNoFragmentSystem);
    CFragmentSys::SetCurrent(&sys);
    ASSERT_EQ(e.LinkSymbolReferenceTable(*env, 5, nullptr), 0);
    EXPECT_EQ(e.TButton(), &ButtonA);
    EXPECT_EQ(e.TKey(), &KeyA);
    EXPECT_EQ(e.TPointer(), &PointerA);
    EXPECT_EQ(e.THeartbeat(), nullptr);  // entry 3 is never read
    // "beat" is no button procedure: the button handler is cleared.
    ASSERT_EQ(e.LinkSymbolReferenceTable(*env, "bad"), 0);
    EXPECT_EQ(e.TButton(), nullptr);
    // The list "bad" has one entry, so the key handler bound by the longer list stays in place.
    EXPECT_EQ(e.TKey(), &KeyA);
}

long gSetupCalls = 0;
// The element arrives as the first parameter. Setting its state 1 to 4 leaves a trace that shows
// the right element was passed, and the result of SetState1 becomes the procedure's status.
long CountingSetup(CCFEntryParms& parms) {
    ++gSetupCalls;
    return reinterpret_cast<CElement*>(parms.parm[0])->SetState1(4, 0);
}

TEST_F(ElemRecordTest, SetupProcedureIsCalledOnlyWhenTheProgramRegisteredIt) {
    // Bits 26 and 27, with the name at offset 316, ask for a set-up procedure called "setup".
    CRecordWriter w = ElemRecord("p", CiRect{0, 0, 1, 1}, (1u << 26) | (1u << 27));
    w.Bytes(316, "setup");
    auto env = Env({Record("elem", 1, "p", w.Str())});
    CFragmentSys sys;
    CFragmentSys::SetCurrent(&sys);
    CElement e(Create("e"));
    // A procedure that is named but not registered fails the whole set-up instead of being
    // skipped.
    EXPECT_EQ(e.SetupFromRes(*env, 1, nullptr), kFragSymbolNotFound);
    ASSERT_EQ(sys.Register(kSymSetup, "setup", 0, &CountingSetup), 0);
    gSetupCalls = 0;
    // The same element can be set up again after the failure, now that the name resolves.
    EXPECT_EQ(e.SetupFromRes(*env, 1, nullptr), 0);
    EXPECT_EQ(gSetupCalls, 1);
    EXPECT_EQ(e.State1(), 4);
}

TEST_F(ElemRecordTest, ShowBitShowsAndItsAbsenceHidesAVisibleElement) {
    auto env =
        Env({Record("elem", 1, "shown", ElemRecord("s", CiRect{0, 0, 1, 1}, 1).Str()),
             Record("elem", 2, "hidden", ElemRecord("h", CiRect{0, 0, 1, 1}, 0).Str())});
    // One element goes through both records, so the second set-up has a visible element to hide.
    CElement e(Create("e"));
    ASSERT_EQ(e.SetupFromRes(*env, 1, nullptr), 0);
    EXPECT_EQ(e.Visible(), 1);
    ASSERT_EQ(e.SetupFromRes(*env, "hidden"), 0);
    EXPECT_EQ(e.Visible(), 0);
}

}  // namespace

namespace {

// Bit 19 of an "elem" record gives the element a positioner from the
// environment, by id, by name (bit 20) or under the record's own id (bit
// 21), and places the element through it.
TEST_F(ElemRecordTest, APositionerRecordIsReadAndApplied) {
    // The first vector is the offset of the upper left corner and the third that of the lower
    // right corner, each with the horizontal part first.
    const CPositioner inset(C2Vector(10, 5), C2Vector(0, 0), C2Vector(-10, -5),
                            C2Vector(0, 0), C2Vector(0, 0), 0, 0, 0, 0);
    const std::string posi = CPositioner::Write(inset);
    struct Case {
        const char* what;
        std::uint32_t flags;
        long expected;
    } const cases[] = {
        {"by id", 1u << 19, 0},
        {"by name", (1u << 19) | (1u << 20), 0},
        {"under the record's own id", (1u << 19) | (1u << 21), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRecordWriter w = ElemRecord("x", CiRect{0, 0, 5, 5}, c.flags);
        // Id and name are filled in for all three cases; the flags decide which is used. In the
        // last case the element's own id, 4, leads to "$own".
        w.U32(348, 3).Bytes(352, "$inset");
        auto env =
            Env({Record("elem", 4, "x", w.Str()), Record("posi", 3, "$inset", posi),
                 Record("posi", 4, "$own", posi)});
        CElement parent(Create("parent", CiRect{0, 0, 100, 200}));
        CElement* e = nullptr;
        ASSERT_EQ(CElement::CreateFromRes(e, *env, 4), c.expected);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->Positioner(), nullptr);
        ASSERT_EQ(parent.AddDescendent(e, 0, 0, nullptr, CExSysCreation()), 0);
        // The cast selects the overload that takes an update flag and recomputes the place from
        // the positioner.
        EXPECT_EQ(e->SetLocation(static_cast<unsigned char>(1)), 0);
        // In the parent's 100 by 200 area the top is 0 + 5, the left 0 + 10, the bottom 100 - 5
        // and the right 200 - 10.
        EXPECT_EQ(e->Location(), (CiRect{5, 10, 95, 190}));
        // The offsets change in place and the next placement follows them.
        e->Positioner()->UpperLeftOffset() = C2Vector(0, 0);
        EXPECT_EQ(e->SetLocation(static_cast<unsigned char>(1)), 0);
        EXPECT_EQ(e->Location(), (CiRect{0, 0, 95, 190}));
    }
}

TEST_F(ElemRecordTest, AMissingPositionerRecordFailsTheSetUp) {
    // Bit 19 asks for positioner 3, but the container holds nothing except the element record.
    CRecordWriter w = ElemRecord("x", CiRect{0, 0, 5, 5}, 1u << 19);
    w.U32(348, 3);
    auto env = Env({Record("elem", 4, "x", w.Str())});
    CElement e(Create("e"));
    EXPECT_EQ(e.SetupFromRes(*env, 4, nullptr), kTalmoNoResource);
    EXPECT_EQ(e.Positioner(), nullptr);
}

}  // namespace
