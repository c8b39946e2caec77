// Calls of the element library the program makes: the pointer position in
// an element's coordinates, set-up procedures run by name or id, and the
// progress report of an element set's construction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/talmo/progress.h"
#include "talmoui/elementtest_util.h"
#include "talmoui/fragmentsys.h"
#include "talmoui/talmoui.h"

namespace {

// Each level computes origin + pointer - top left corner. The child's corner is x 30, y 20 and its
// origin is (-5, 7), so the pointer (131, 57) becomes (-5 + 131 - 30, 7 + 57 - 20) = (96, 44). A
// pointer exactly on the corner gives the origin itself.
TEST(ElementCalls, PointerLocIsTheApplicationsPointerInLocalCoordinates) {
    CAppl appl;
    CElement root(Create("root", CiRect{0, 0, 300, 400}));
    auto* child = new CElement(Create("child", CiRect{20, 30, 120, 130}));
    ASSERT_EQ(root.AddDescendent(child, 0, 0, nullptr, CExSysCreation()), 0);
    ASSERT_EQ(child->SetOrigin(C2iVector(-5, 7), 0), 0);
    struct Case {
        int x;
        int y;
        C2iVector rootLocal;
        C2iVector childLocal;
    } const cases[] = {
        {0, 0, {0, 0}, {-35, -13}},
        {30, 20, {30, 20}, {-5, 7}},
        {131, 57, {131, 57}, {96, 44}},
    };
    for (const Case& c : cases) {
        appl.Loop()->SetPointerLoc(c.x, c.y);
        EXPECT_EQ(root.PointerLoc(), c.rootLocal) << c.x << "," << c.y;
        EXPECT_EQ(child->PointerLoc(), c.childLocal) << c.x << "," << c.y;
    }
}

// The registered procedure is a plain function, so what it saw is kept in globals. They are reset
// before each case, because otherwise a call from an earlier case would hide a missing one.
long gPdCalls = 0;
std::intptr_t gPdElement = 0;
// Takes both its evidence and its answer from the parameter block: slot 0 carries the element and
// slot 3 the result to return.
long RecordingPdSetup(CCFEntryParms& parms) {
    ++gPdCalls;
    gPdElement = parms.parm[0];
    return parms.parm[3];  // the caller chooses the answer
}

// A procedure is found either by name with id 0 or by id with a null name. Its own error comes
// back unchanged, and a missing table has a different code from a missing symbol.
TEST(ElementCalls, PdProcRunsTheNamedSetUpProcedure) {
    CFragmentSys sys;
    ASSERT_EQ(sys.Register(kSymSetup, "$setup", 41, &RecordingPdSetup), 0);
    struct Case {
        const char* what;
        CFragmentSys* table;
        long id;
        const char* name;
        std::intptr_t answer;
        long result;
        long calls;
    } const cases[] = {
        {"by name", &sys, 0, "$setup", 0, 0, 1},
        {"by id", &sys, 41, nullptr, 0, 0, 1},
        {"the procedure's error", &sys, 41, nullptr, 16, 16, 1},
        {"no such name", &sys, 0, "$other", 0, kFragSymbolNotFound, 0},
        {"no such id", &sys, 42, nullptr, 0, kFragSymbolNotFound, 0},
        {"no table", nullptr, 41, nullptr, 0, kNoFragmentSystem, 0},
    };
    CElement element(Create("e"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFragmentSys::SetCurrent(c.table);
        gPdCalls = 0;
        gPdElement = 0;
        CCFEntryParms parms;
        parms.parm[0] = reinterpret_cast<std::intptr_t>(&element);
        parms.parm[3] = c.answer;
        EXPECT_EQ(CPdProc::call_(c.id, c.name, parms), c.result);
        EXPECT_EQ(gPdCalls, c.calls);
        // When no call is expected the element must still be 0, which confirms that a failed
        // look-up ran nothing.
        EXPECT_EQ(gPdElement, c.calls ? parms.parm[0] : 0);
    }
    // The current table is global state that outlasts the test, while sys is a local. It has to be
    // unset before sys is destroyed, or later look-ups would use a dead table.
    CFragmentSys::SetCurrent(nullptr);
}

// The vector's address also serves as the key under which the hook is subscribed and later
// removed.
std::vector<std::string> gProgress;
// Writes each report as message:reached/range, so "2:1/2" is message 2 with one of two entries
// done.
long ProgressHook(std::intptr_t, const CCFEntryParms* parms, CCFEntryData*) {
    const auto* p = reinterpret_cast<const CProgress*>(parms->parm[0]);
    gProgress.push_back(std::to_string(parms->message) + ":" +
                        std::to_string(p->Reached()) + "/" + std::to_string(p->Range()));
    return 0;
}

// Message 0 comes first with nothing reached, message 2 follows each constructed entry and message
// 7 comes last. An unknown type ends the run early: the valid third entry is not tried, but 7 is
// still sent, with 1/3. An empty set gives only the first and the last report.
TEST(ElementCalls, ConstructingAnElementSetReportsItsProgress) {
    CTalmoUI::Initialize();
    CAppl appl;
    struct Case {
        const char* what;
        std::vector<sEsetItem> items;
        std::vector<std::string> heard;
    } const cases[] = {
        {"two entries",
         {{"elem", 1, "a"}, {"elem", 2, "b"}},
         {"0:0/2", "2:1/2", "2:2/2", "7:2/2"}},
        {"an unknown type stops it",
         {{"elem", 1, "a"}, {"zzzz", 2, "b"}, {"elem", 2, "c"}},
         {"0:0/3", "2:1/3", "7:1/3"}},
        {"empty", {}, {"0:0/0", "7:0/0"}},
    };
    ASSERT_EQ(CProgress::SubscribeToTLCF(&gProgress, &ProgressHook), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto env =
            Env({Record("eset", 9, "set", EsetBytes(c.items)),
                 Record("elem", 1, "a", ElemRecord("a", CiRect{0, 0, 5, 5}, 0).Str()),
                 Record("elem", 2, "b", ElemRecord("b", CiRect{0, 0, 5, 5}, 0).Str())});
        // A new parent for each case keeps the elements of one set out of the next. It is declared
        // after the environment and so is destroyed before it.
        CElement parent(Create("parent"));
        gProgress.clear();
        // The result is 0 even when an unknown type stops the set, so only the reports show that
        // entries were left out.
        EXPECT_EQ(CTalmoUI::ElRegistry().ConstructFromRes(&parent, *env, 9, nullptr), 0);
        EXPECT_EQ(gProgress, c.heard);
    }
    // Removal uses the same key as the subscription and comes before the library is shut down.
    EXPECT_EQ(CProgress::RemoveFromTLCF(&gProgress), 0);
    CTalmoUI::Terminate();
}

}  // namespace
