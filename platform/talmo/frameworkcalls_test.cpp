// Calls of the framework core the element library and the program make:
// the status helpers, local text copies, blocks withdrawn from purging, the
// heartbeat call function and the pointer states of an event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/talmo/image.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/talmoerror.h"

namespace {

// Runs small framework calls through tables of cases and an application on a scripted back end.
// The table tests state input and expected result side by side and name the failing case in the
// message. The resource and image tests check lifetimes: text copies must outlive their
// environment, and pixels must survive or be lost in a purge. The application tests script events
// with times, hook the dispatch of those events through a function member, and examine the counts
// and pointer states after the run.
TEST(FrameworkCalls, ByteFlipReversesTheFourBytes) {
    struct Case {
        std::uint32_t in;
        std::uint32_t out;
    } const cases[] = {{0x01020304u, 0x04030201u},
                       {0xFF000000u, 0x000000FFu},
                       {0x00000000u, 0x00000000u},
                       {0x80FF7F01u, 0x017FFF80u}};
    for (const Case& c : cases) {
        EXPECT_EQ(TalmoByteFlip_(c.in), c.out) << std::hex << c.in;
        // Flipping twice must give the input back, which also holds for inputs added to the table
        // later.
        EXPECT_EQ(TalmoByteFlip_(TalmoByteFlip_(c.in)), c.in);
    }
    static_assert(TalmoByteFlip_(0x686F6361u) == 0x61636F68u, "usable in constants");
}

TEST(FrameworkCalls, WindowsErrorsMapToFrameworkStatuses) {
    // Several Windows codes share one status: a missing file (2) and a missing path (3), or access
    // denied (5) and a sharing violation (32). Callers that see the status cannot tell them apart.
    struct Case {
        unsigned long win;
        long status;
    } const cases[] = {
        {0, kTalmoNoErr},        {2, kTalmoFileNotFound},  {3, kTalmoFileNotFound},
        {5, kTalmoPermission},   {32, kTalmoPermission},   {80, kTalmoFileExists},
        {183, kTalmoFileExists}, {8, kTalmoMemory},        {14, kTalmoMemory},
        {38, kTalmoEndOfFile},   {87, kTalmoBadParameter}, {1117, kTalmoIOError}};
    for (const Case& c : cases) {
        EXPECT_EQ(TalmoWinError_(c.win), c.status) << c.win;
    }
}

TEST(FrameworkCalls, OnlyRealFailuresAreReported) {
    // An event that was taken and an action the user cancelled travel as statuses too, but they
    // are outcomes and must not bring up a message.
    struct Case {
        long status;
        unsigned char shown;
    } const cases[] = {{kTalmoNoErr, 0},       {kTalmoEventTaken, 0},
                       {kTalmoCancelled, 0},   {kTalmoMemory, 1},
                       {kTalmoNoResource, 1},  {kTalmoIOError, 1},
                       {kTalmoFileNotFound, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(TalmoReportError_(c.status), c.shown) << c.status;
    }
}

TEST(FrameworkCalls, ALocalTextIsACopyOfOneEntry) {
    const std::string bytes =
        CResContainer::Write({{kIxTextResType, 5, "$paths",
                               CResContainer::WriteTextList({"|a|b", "@|root"})}});
    // The environment is on the heap so that it can be deleted while the copies made from it are
    // still in use.
    auto* env = new CResourceEnv(bytes.data(), bytes.size());
    struct Case {
        const char* what;
        long id;
        const char* name;
        unsigned long index;
        long status;
        const char* text;
    } const cases[] = {
        {"by id", 5, nullptr, 1, 0, "@|root"},
        {"by name", 0, "$paths", 0, 0, "|a|b"},
        {"beyond the list", 5, nullptr, 2, kTalmoNoResource, ""},
        {"no such list", 6, nullptr, 0, kTalmoNoResource, ""},
        {"no such name", 0, "$other", 0, kTalmoNoResource, ""},
    };
    // Results are kept in the order of the cases, so one index serves both lists in the second
    // loop, which also deletes them.
    std::vector<CIxTextLocal*> kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case with a name looks the list up by name, the others by number. The index counts
        // from 0, so 1 is the second entry and 2 is beyond this list of two.
        auto* text = c.name ? new CIxTextLocal(*env, c.name, c.index)
                            : new CIxTextLocal(*env, c.id, c.index);
        // A failed lookup still yields an object. Its status tells of the failure and its text is
        // empty, not null.
        EXPECT_EQ(text->Status(), c.status);
        kept.push_back(text);
    }
    delete env;  // the copies stay
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_STREQ(kept[i]->Text(), cases[i].text) << cases[i].what;
        delete kept[i];
    }
}

TEST(FrameworkCalls, AnUnsubscribedImageKeepsItsPixelsThroughAPurge) {
    CSpoolSys sys;
    struct Case {
        const char* what;
        bool unsubscribe;
        std::uint32_t after;
    } const cases[] = {{"purgeable", false, 0u},
                       {"withdrawn from purging", true, 0xFF123456u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The image is made anew for each case and destroyed at the end of the turn, before sys,
        // so the count of resident bytes after the loop must be 0.
        CImage image(CImCreation(&sys, 2, 2), CImParms());
        ASSERT_EQ(image.SetIVs(CImVector(0xFF123456u)), 0);
        if (c.unsubscribe) {
            image.Unsubscribe();
        }
        EXPECT_EQ(image.IsPurgeable(), !c.unsubscribe);
        // The purge comes while nothing holds the image. A purgeable one loses its contents, and
        // the next Hold finds zeros; one withdrawn beforehand keeps the colour.
        image.Purge();
        ASSERT_TRUE(image.Hold());
        EXPECT_EQ(image.Pixels()[3], c.after);
        image.Release(0, 0);
    }
    EXPECT_EQ(sys.ResidentBytes(), 0u);  // destruction frees either
}

// An application over the scripted back end whose window is in front.
class CHcfAppl : public CAppl {
  public:
    CHcfAppl() {
        // The raw pointer is taken before the move, which leaves backEnd null. The application
        // owns the back end from then on.
        auto backEnd = std::make_unique<CScriptedBackEnd>();
        script = backEnd.get();
        SetBackEnd(std::move(backEnd));
    }
    CScriptedBackEnd* script;
    std::function<void(const sTalmoEvent&)> onEvent;

  protected:
    void Dispatch(const sTalmoEvent& e) override {
        // Calling an empty std::function throws, so an application without a hook lets its events
        // pass.
        if (onEvent) {
            onEvent(e);
        }
    }
};

struct sBeats {
    int count = 0;
    // The value -1 differs from the expected 0, so the test can tell a pulse that was heard from
    // none.
    long message = -1;
    static long Beat(sBeats* who, const CCFEntryParms* parms, CCFEntryData*) {
        ++who->count;
        who->message = parms->message;
        return 0;  // every subscriber hears every pulse
    }
};

TEST(FrameworkCalls, HeartbeatSubscribersHearEveryPulseUntilRemoved) {
    CHcfAppl appl;
    sBeats first;
    sBeats second;
    ASSERT_EQ(appl.SubscribeToHCF(&first, &sBeats::Beat), 1);
    ASSERT_EQ(appl.SubscribeToHCF(&second, &sBeats::Beat), 1);
    // The menu event at 100 is the halfway mark of a run that ends at 200. The second subscriber
    // is removed there, from inside an event, while the first hears the pulses to the end.
    appl.script->Menu(100, 1);
    appl.onEvent = [&](const sTalmoEvent& e) {
        if (e.kind == eTalmoEvent::kMenu) {
            EXPECT_EQ(appl.RemoveFromHCF(&second), 1);
        }
    };
    appl.script->Quit(200);
    appl.Run();
    EXPECT_GE(first.count, 10);
    EXPECT_EQ(first.message, 0);
    EXPECT_GE(second.count, 4);
    // The bounds are loose because the exact number of pulses is not fixed here. What counts is
    // that the first gets at least four more than the second after the removal.
    EXPECT_LT(second.count, first.count - 3);
    // Removing a subscriber that is already gone returns 0 and changes nothing for the first,
    // which is still subscribed after the run.
    EXPECT_EQ(appl.RemoveFromHCF(&second), 0);
    EXPECT_EQ(appl.RemoveFromHCF(&first), 1);
}

TEST(FrameworkCalls, PointerStatesOfAnEvent) {
    CHcfAppl appl;
    // Masked over a canvas for one move, shown again by the next unmasked one.
    std::vector<bool> shownAfter;
    int moves = 0;
    appl.onEvent = [&](const sTalmoEvent& e) {
        // The count rises for pointer moves alone, because the kind is tested first. Masking
        // therefore happens in the first move and not again in the second.
        if (e.kind == eTalmoEvent::kPointerMove && ++moves == 1) {
            appl.MaskPointer();
        }
        // The state is noted after the hook has acted, so the entry of the masking event already
        // shows the pointer hidden.
        shownAfter.push_back(appl.script->CursorShown());
    };
    for (std::uint32_t at : {10u, 20u}) {
        sTalmoEvent move;
        move.time = at;
        move.x = int(at);
        appl.script->Script(move);
    }
    appl.script->Quit(30);
    appl.Run();
    ASSERT_GE(shownAfter.size(), 2u);
    EXPECT_FALSE(shownAfter[0]);
    EXPECT_TRUE(appl.script->CursorShown());
    EXPECT_FALSE(appl.PointerMasked());

    // PointerTalmo returns the state before the call. The value 0xFFFFFFFF asks without changing
    // anything, while 0 and 1 set the state. The rows build on each other: the state after one row
    // is the state before the next, so their order matters.
    struct Case {
        unsigned long set;
        unsigned char before;
        unsigned char after;
    } const cases[] = {{0xFFFFFFFFu, 1, 1}, {0, 1, 0}, {0xFFFFFFFFu, 0, 0}, {1, 0, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(appl.PointerTalmo(c.set), c.before) << c.set;
        EXPECT_EQ(appl.PointerTalmo(0xFFFFFFFFu), c.after) << c.set;
    }
    CPlatformData data;
    EXPECT_EQ(appl.PointerHandled(data), 0);
    appl.SetPointerHandled(data);
    EXPECT_EQ(appl.PointerHandled(data), 1);
}

}  // namespace
