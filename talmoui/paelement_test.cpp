// Value, behaviour and text-edit elements: the default value procedures,
// the procedure table, set-up twice, behaviours, option bits, the edit, the
// typed look-up and the records.
#include "talmoui/paelement.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "talmoui/elementtest_util.h"
#include "talmoui/teelement.h"

namespace {

// The text element part owns strings and caches: no copies.
static_assert(!std::is_copy_constructible_v<CPaElement>);
static_assert(!std::is_copy_assignable_v<CSeElement>);
static_assert(!std::is_copy_constructible_v<CTeElement>);

// Shared by every logging procedure below and kept across tests in the process, so a test that
// checks it clears it first. The order of entries is what the tests compare.
std::vector<std::string> gCalls;

long LogSetup(CPaElement*) {
    gCalls.push_back("setup");
    return 0;
}
long LogTerminate(CPaElement*) {
    gCalls.push_back("terminate");
    return 0;
}
// Never looks at the element, so an answer of 7 can only come from this procedure and not from the
// kept parameter.
long GetSeven(CPaElement*, float& r) {
    r = 7.0f;
    return 0;
}
// Stores nothing and answers a non-zero code, which lets a test tell that the code is passed on
// and that the parameter was left alone.
long RefuseSetI(CPaElement*, long) {
    return 42;
}
// A set-up procedure called through the procedure table gets its element as an integer in parm[0].
// The cast back is right only while the caller stores a CElement pointer there.
long LogRecordSetup(CCFEntryParms& parms) {
    auto* e = reinterpret_cast<CElement*>(parms.parm[0]);
    gCalls.push_back(std::string("record setup ") + e->Name());
    return 0;
}

CElemCreate Named(const char* name) {
    return Create(name, CiRect{0, 0, 10, 10}, 0);
}

TEST(PaElementTest, UnboundProceduresUseTheKeptParameters) {
    CPaElement e(Named("v"));
    EXPECT_EQ(e.Identity(), kPaElementIdentity);
    // Starts at a value the test never stores, so the check for 5 fails if DynGetI leaves its
    // argument untouched.
    long i = -1;
    ASSERT_EQ(e.DynSetI(5), 0);
    EXPECT_EQ(e.DynGetI(i), 0);
    EXPECT_EQ(i, 5);
    // Filled beforehand, so the empty result shows that DynGetT writes a terminated string even
    // when no text was ever set.
    char text[kPaTextBytes] = "junk";
    EXPECT_EQ(e.DynGetT(text), 0);
    EXPECT_STREQ(text, "");
    ASSERT_EQ(e.DynSetR(2.5f), 0);
    float r = 0;
    e.GetRParm(r);
    EXPECT_EQ(r, 2.5f);
    // A longer text keeps its first 63 characters.
    const std::string longText(100, 'x');
    ASSERT_EQ(e.DynSetT(longText.c_str()), 0);
    ASSERT_EQ(e.DynGetT(text), 0);
    EXPECT_EQ(std::string(text), std::string(63, 'x'));
}

TEST(PaElementTest, BoundProceduresTakeOver) {
    CPaElement e(Named("v"));
    e.SetDynGetR(GetSeven);
    e.SetDynSetI(RefuseSetI);
    // The kept parameter is made 1 while the bound procedure answers 7, so the value read below
    // shows which of the two was used.
    e.SetRParm(1.0f);
    float r = 0;
    EXPECT_EQ(e.DynGetR(r), 0);
    EXPECT_EQ(r, 7.0f);
    // A procedure's answer comes back unchanged and the parameter stays.
    EXPECT_EQ(e.DynSetI(3), 42);
    long i = -1;
    e.GetIParm(i);
    // A new element's integer parameter is 0. The refused 3 was not stored, and the -1 was
    // overwritten by the read.
    EXPECT_EQ(i, 0);
}

TEST(PaElementTest, TheDestructorTerminates) {
    gCalls.clear();
    {
        // The inner block ends the element's life before gCalls is checked. Binding the procedure
        // logs nothing by itself, so the single entry comes from the destructor.
        CPaElement e(Named("v"));
        e.SetDynTerminate(LogTerminate);
    }
    EXPECT_EQ(gCalls, (std::vector<std::string>{"terminate"}));
}

// Registers the logging procedures by symbol, name and id so that records can refer to them. The
// checks in the constructor are EXPECT because the fatal ASSERT forms return from the function,
// which a constructor cannot do with them.
class PaRecordTest : public ::testing::Test {
  protected:
    PaRecordTest() {
        gCalls.clear();
        CFragmentSys& f = started.fragments;
        EXPECT_EQ(f.Register(kSymPaSetup, "setup", 1, &LogSetup), 0);
        EXPECT_EQ(f.Register(kSymPaTerminate, "terminate", 2, &LogTerminate), 0);
        EXPECT_EQ(f.Register(kSymPaGetR, "seven", 3, &GetSeven), 0);
        EXPECT_EQ(f.Register(kSymPaSetI, "refuse", 4, &RefuseSetI), 0);
        EXPECT_EQ(f.Register(kSymSetup, "recordSetup", 5, &LogRecordSetup), 0);
    }
    // Builds a full 180-byte value record: table name at 28, set-up procedure at 64, the three
    // parameters from 96, the two data words at 168 and 172, and the flags at 176. The -9 is
    // written as its unsigned 32-bit pattern and must read back signed.
    static std::string Pael(std::uint32_t flags, const std::string& table) {
        CRecordWriter w(180);
        w.Bytes(0, "pael").Bytes(4, "0100").Bytes(28, table).Bytes(64, "recordSetup");
        w.F32(96, 1.5f).U32(100, std::uint32_t(-9)).Bytes(104, "hello");
        w.U32(168, 11).U32(172, 12).U32(176, flags);
        return w.Str();
    }
    // Members are constructed before the constructor's body runs, so the procedure table already
    // exists when the body registers into it.
    sStarted started;
};

TEST_F(PaRecordTest, ARecordSetsTheParametersAndBindsItsTable) {
    // The flags 0x1 and 0x2 go with the table named at 28, 0x8 and 0x10 with the set-up procedure
    // named at 64. In the text list the position picks the procedure: entry 0 is set-up, 1
    // terminate, 2 the float getter.
    auto env =
        Env({Record("elem", 1, "v", ElemRecord("v", CiRect{0, 0, 5, 5}, 0).Str()),
             Record("pael", 1, "v", Pael(0x1 | 0x2 | 0x8 | 0x10, "procs")),
             Record("ixtx", 9, "procs",
                    CResContainer::WriteTextList({"setup", "terminate", "seven"}))});
    CPaElement* e = nullptr;
    ASSERT_EQ(CPaElement::CreateFromRes(e, *env, 1), 0);
    ASSERT_NE(e, nullptr);
    float r = 0;
    long i = 0;
    char text[kPaTextBytes];
    e->GetRParm(r);
    e->GetIParm(i);
    e->GetTParm(text);
    EXPECT_EQ(r, 1.5f);
    EXPECT_EQ(i, -9);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(e->Data0(), 11);
    EXPECT_EQ(e->Data1(), 12);
    // Three entries bind the first three procedures only.
    EXPECT_NE(e->TDynSetup(), nullptr);
    EXPECT_NE(e->TDynTerminate(), nullptr);
    EXPECT_NE(e->TDynGetR(), nullptr);
    EXPECT_EQ(e->TDynSetR(), nullptr);
    EXPECT_EQ(e->TDynSetI(), nullptr);
    // The table's own set-up procedure runs as part of the binding, before the procedure the
    // record names for the element.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"setup", "record setup v"}));
    // Set up again: the first binding is terminated before anything else.
    gCalls.clear();
    ASSERT_EQ(e->SetupFromRes(*env, 1, nullptr), 0);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"terminate", "setup", "record setup v"}));
    // The caller frees what CreateFromRes made. The destructor logs one more "terminate", which no
    // check here sees.
    delete e;
}

TEST_F(PaRecordTest, AnUnresolvedEntryUnbinds) {
    auto env = Env({Record("ixtx", 9, "procs",
                           CResContainer::WriteTextList({"setup", "nothing", "seven"}))});
    CPaElement e(Named("v"));
    // Both bindings are made beforehand, so the test can tell an entry that clears its procedure
    // (position 1, "nothing") from a position the three-entry list does not reach.
    e.SetDynTerminate(LogTerminate);
    e.SetDynSetI(RefuseSetI);
    // A name that is not registered does not fail the call: the result is still 0 and only that
    // one procedure is cleared.
    ASSERT_EQ(e.LinkSymbolReferenceTable(*env, "procs"), 0);
    EXPECT_EQ(e.TDynTerminate(), nullptr);
    EXPECT_NE(e.TDynSetup(), nullptr);
    // Entries past the list's end keep their binding.
    EXPECT_NE(e.TDynSetI(), nullptr);
    // Without a procedure table nothing is bound.
    CFragmentSys::SetCurrent(nullptr);
    // The text list is still in the container, so the error comes from the missing current
    // CFragmentSys alone.
    EXPECT_EQ(e.LinkSymbolReferenceTable(*env, "procs"), kNoFragmentSystem);
}

// Each record is wrong in one way: the value record is 179 bytes instead of 180, the edit record
// 27 instead of 28, and the behaviour record has its full size but the wrong type tag. All three
// give 2.
TEST_F(PaRecordTest, MalformedRecordsAreRefused) {
    std::string shortPael = Pael(0, "");
    shortPael.resize(179);
    CRecordWriter shortTeel(27);
    shortTeel.Bytes(0, "teel").Bytes(4, "0100");
    CRecordWriter seel(100);
    seel.Bytes(0, "seex").Bytes(4, "0100");
    auto env = Env({Record("elem", 1, "p", ElemRecord("p", CiRect{0, 0, 5, 5}, 0).Str()),
                    Record("pael", 1, "p", shortPael),
                    Record("elem", 2, "t", ElemRecord("t", CiRect{0, 0, 5, 5}, 0).Str()),
                    Record("teel", 2, "t", shortTeel.Str()),
                    Record("elem", 3, "s", ElemRecord("s", CiRect{0, 0, 5, 5}, 0).Str()),
                    Record("seel", 3, "s", seel.Str())});
    // A non-null start value that is never dereferenced. It shows that a failed creation writes
    // null and does not just leave the caller's pointer as it was.
    CPaElement* p = reinterpret_cast<CPaElement*>(8);
    EXPECT_EQ(CPaElement::CreateFromRes(p, *env, 1), 2);
    EXPECT_EQ(p, nullptr);
    CTeElement* t = nullptr;
    EXPECT_EQ(CTeElement::CreateFromRes(t, *env, 2), 2);
    EXPECT_EQ(t, nullptr);
    CSeElement* s = nullptr;
    EXPECT_EQ(CSeElement::CreateFromRes(s, *env, 3), 2);
    EXPECT_EQ(s, nullptr);
}

// --- behaviour element ---------------------------------------------------------------

long gPressed = 0;
// Counts its calls and reports the element as the handler, so a test can check both that it was
// reached and that the arguments came through.
long Press(CSeElement* e, CElement*& handled, const C2iVector&, CPlatformData&) {
    ++gPressed;
    handled = e;
    return 0;
}
// Its 99 would show up if a second SetSeBehavior replaced the first procedure.
long OtherPress(CSeElement*, CElement*&, const C2iVector&, CPlatformData&) {
    return 99;
}
// Works as a behaviour named by a record: it installs Press on the element in parm[0]. parm[1] is
// non-zero when the caller has an environment to hand over, and the log entry records which case
// occurred.
long InstallPress(CCFEntryParms& parms) {
    auto* e = reinterpret_cast<CSeElement*>(parms.parm[0]);
    gCalls.push_back(parms.parm[1] != 0 ? "install with env" : "install");
    return e->SetSeBehavior(Press, 0);
}

TEST(SeElementTest, ASecondButtonBehaviourChangesNothing) {
    CSeElement e(Named("s"));
    EXPECT_EQ(e.Identity(), kSeElementIdentity);
    EXPECT_EQ(e.Category(), kSeElementIdentity);
    // Set before the behaviour is installed, so that the check below can see SetSeBehavior clear
    // it.
    ASSERT_EQ(e.SetWanted(CElement::kStopsButton, 1), 0);
    ASSERT_EQ(e.SetSeBehavior(Press, 0), 0);
    EXPECT_EQ(e.SeBehavior(), kSeBehaviorNone);
    EXPECT_FALSE(e.Wanted(CElement::kStopsButton));
    // The second call still answers 0 although Press stays installed, so a caller cannot learn
    // from the result that its procedure was not taken.
    ASSERT_EQ(e.SetSeBehavior(OtherPress, 0), 0);
    EXPECT_EQ(e.SeButton(), &Press);
    // The button procedure reaches the behaviour procedure.
    gPressed = 0;
    CElement* handled = nullptr;
    CPlatformData data;
    ASSERT_NE(e.TButton(), nullptr);
    // Called through the element's general button procedure, as opposed to SeButton, to show that
    // installing a behaviour also hooks it up there.
    EXPECT_EQ(e.TButton()(&e, handled, C2iVector(), data), 0);
    EXPECT_EQ(gPressed, 1);
    EXPECT_EQ(handled, &e);
}

TEST(SeElementTest, ARecordInstallsItsBehaviour) {
    sStarted started;
    gCalls.clear();
    ASSERT_EQ(started.fragments.Register(kSymSetup, "install", 7, &InstallPress), 0);
    ASSERT_EQ(started.fragments.Register(kSymSetup, "recordSetup", 8, &LogRecordSetup),
              0);
    CRecordWriter seel(100);
    // The behaviour is found by the name at 28 and the set-up procedure by the id at 60, where 8
    // is the id "recordSetup" was registered under.
    seel.Bytes(0, "seel").Bytes(4, "0100").Bytes(28, "install").U32(60, 8);
    // Behaviour by name, set-up procedure by id.
    seel.U32(96, 0x1 | 0x8 | 0x10);
    auto env =
        Env({Record("elem", 1, "s", ElemRecord("s", CiRect{0, 0, 5, 5}, 0).Str()),
             Record("seel", 1, "s", seel.Str()),
             Record("ixtx", 3, "names", CResContainer::WriteTextList({"install"}))});
    CSeElement* s = nullptr;
    ASSERT_EQ(CSeElement::CreateFromRes(s, *env, 1), 0);
    EXPECT_EQ(s->SeBehavior(), kSeBehaviorNone);
    EXPECT_EQ(s->SeButton(), &Press);
    // The behaviour is installed before the record's set-up procedure runs, so that procedure
    // already finds it in place.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"install with env", "record setup s"}));
    // The text-list form hands no environment.
    gCalls.clear();
    CIxText names(*env, "names", 0);
    // InstallPress runs again, but Press is already installed, so its own SetSeBehavior changes
    // nothing and 0 comes back.
    EXPECT_EQ(s->SetSeBehavior(names, nullptr, 0), 0);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"install"}));
    EXPECT_EQ(s->SetSeBehavior(*env, "missing", nullptr, 0), kFragSymbolNotFound);
    delete s;
}

// --- text-edit element ---------------------------------------------------------------

TEST(TeElementTest, OptionBits) {
    CTeElement e(Named("t"));
    EXPECT_EQ(e.Identity(), kTeElementIdentity);
    EXPECT_EQ(e.TeOptions(), 0u);
    e.SetTeOption(0x1, 1);
    // Only 0x1 is set, yet asking for 0x3 gives 1: one matching bit of the mask is enough.
    EXPECT_EQ(e.TeOption(0x3), 1);
    e.SetTeOptions(0x7);
    e.SetTeOption(0x2, 0);
    // Clearing 0x2 from 0x7 leaves 0x5; the other bits are not touched.
    EXPECT_EQ(e.TeOptions(), 0x5u);
    EXPECT_EQ(e.TeOption(0x2), 0);
}

TEST(TeElementTest, TheEditIsShown) {
    CTeElement e(Named("t"));
    // The string must be in place before BeginTeEdit, since the edit starts from it: the first key
    // gives "abc", not "c".
    ASSERT_EQ(e.SetTxLocalString("ab", 0, 1, 1, 1, 0), 0);
    ASSERT_EQ(e.BeginTeEdit(3), 0);
    sTalmoEvent key;
    key.kind = eTalmoEvent::kKeyDown;
    key.character = 'c';
    EXPECT_TRUE(e.TeKey(key));
    EXPECT_STREQ(e.TxDrawnText(), "abc");
    // The limit holds.
    key.character = 'd';
    e.TeKey(key);
    EXPECT_EQ(e.TeText(), "abc");
    // The character is cleared so that the event carries the backspace key alone.
    key.character = 0;
    key.vkey = kVkBack;
    EXPECT_TRUE(e.TeKey(key));
    EXPECT_STREQ(e.TxDrawnText(), "ab");
    // A masked edit shows the mask only.
    e.TeCanvas().SetMask('*');
    key.vkey = 0;
    key.character = 'z';
    e.TeKey(key);
    EXPECT_STREQ(e.TxDrawnText(), "***");
    EXPECT_EQ(e.TeText(), "abz");
    e.EndTeEdit();
    // Once the edit has ended, TeKey turns the same event away.
    EXPECT_FALSE(e.TeKey(key));
}

TEST(TeElementTest, ATeelRecordIsRead) {
    sStarted started;
    CRecordWriter teel(28);
    // Several lines, masked, at most 12 bytes.
    teel.Bytes(0, "teel").Bytes(4, "0100").U32(24, (12u << 16) | 0x3);
    auto env = Env({Record("elem", 1, "t", ElemRecord("t", CiRect{0, 0, 5, 5}, 0).Str()),
                    Record("teel", 1, "t", teel.Str())});
    CTeElement* t = nullptr;
    ASSERT_EQ(CTeElement::CreateFromRes(t, *env, 1), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->TeOptions(), (12u << 16) | 0x3);
    EXPECT_TRUE(t->TeCanvas().SeveralLines());
    EXPECT_TRUE(t->TeCanvas().Masked());
    EXPECT_EQ(t->TeCanvas().Limit(), 12u);
    delete t;
}

// --- typed look-up -------------------------------------------------------------------

TEST(TypedLookupTest, AnotherClassIsAnError) {
    CElement root(Create("root"));
    ASSERT_EQ(root.AddDescendent(new CPaElement(Named("value")), 20, 0, nullptr,
                                 CExSysCreation()),
              0);
    ASSERT_EQ(root.AddDescendent(new CTeElement(Named("edit")), 20, 0, nullptr,
                                 CExSysCreation()),
              0);
    CPaElement* value = nullptr;
    EXPECT_EQ(root.FindByPathName("value", value), 0);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->Name(), "value");
    CSeElement* behaviour = reinterpret_cast<CSeElement*>(8);
    // The name is found but the element is a CPaElement, so the typed look-up answers
    // kElWrongClass and nulls the pointer. A name that does not exist gives 14 instead, as the
    // last case shows.
    EXPECT_EQ(root.FindByPathName("value", behaviour), kElWrongClass);
    EXPECT_EQ(behaviour, nullptr);
    CPaElement* notValue = reinterpret_cast<CPaElement*>(8);
    EXPECT_EQ(root.FindByPathName("edit", notValue), kElWrongClass);
    EXPECT_EQ(notValue, nullptr);
    CTeElement* edit = nullptr;
    EXPECT_EQ(root.FindByPathName("missing", edit), 14);
    EXPECT_EQ(edit, nullptr);
}

}  // namespace
