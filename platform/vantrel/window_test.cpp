// Windows, dialog boxes and popup menus under scripted input: move and
// resize tracking with the minimum size and subclasses' own tracking
// operations, modal Start and Stop with their codes, and the popup's
// answers.
#include "platform/vantrel/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vantrel/popupmenu.h"
#include "platform/vantrel/scrolling.h"
#include "platform/vantrel/vantrel_test.h"

namespace {

// Drives windows, dialogs and popup menus with timed pointer and key events, then checks where
// things ended up and which codes came back. Events are queued first and play out when the script
// runs, so expectations on their effects follow that call. The modal tests wrap the program's
// event dispatcher: a menu event makes the wrapper call Start or Run, which blocks there while
// later events pass through the same wrapper again. Rectangles are written top, left, bottom,
// right, while pointer positions are x, then y.
class WindowTest : public ::testing::Test {
  protected:
    template <class T>
    T* Add(CElement& parent, const char* name, CiRect at) {
        return VtAdd<T>(parent, name, at);
    }
    CVtAppl appl;
};

// The window moves by the pointer's distance from the press, not by the sum of clamped steps: from
// (110, 55) to (150, 45) is +40, -10, so top 50 becomes 40 and left 100 becomes 140.
TEST_F(WindowTest, DraggingMovesTheWindowFromItsTitleBar) {
    auto* w = Add<CWindow>(appl.Root(), "w", {50, 100, 150, 250});
    w->SetTitleBarHeight(20);
    appl.Press(10, 110, 55);
    appl.script->Move(20, 130, 65);
    appl.script->Move(30, 150, 45);
    appl.Release(40, 150, 45);
    // Below the title bar the window does not move.
    appl.Press(60, 200, 120);
    appl.script->Move(70, 220, 140);
    appl.Release(80, 220, 140);
    appl.RunScript(120);
    EXPECT_EQ(w->Location(), (CiRect{40, 140, 140, 290}));
}

TEST_F(WindowTest, ResizingThroughTheResizerKeepsTheMinimumSize) {
    auto* w = Add<CWindow>(appl.Root(), "w", {50, 100, 150, 250});
    w->SetResizable(1);
    // Width comes first here, then height, the reverse of the rectangles' order of vertical before
    // horizontal.
    w->SetMinimumSize(120, 80);
    auto* grip = Add<CResizer>(*w, "grip", {70, 110, 80, 120});
    grip->SetResizesWindow(1);
    // The grip's top-left is at (210, 120) on the desktop.
    appl.Press(10, 215, 125);
    appl.script->Move(20, 245, 145);  // +30, +20: grows
    appl.script->Move(30, 115, 85);   // -100, -40: held at the minimum size
    // From 150 by 100, the full offset would leave 50 by 60. Each side is held on its own, giving
    // 120 by 80, so the bottom is 50 + 80 = 130 and the right edge 100 + 120 = 220.
    appl.Release(40, 115, 85);
    appl.RunScript(80);
    EXPECT_EQ(w->Location(), (CiRect{50, 100, 130, 220}));
    // A window that is not resizable keeps its size and place.
    w->SetResizable(0);
    const CiRect before = w->Location();
    // The script's clock has already advanced past the first run, so the new events are timed from
    // Now(). The grip's rectangle still fits inside the 120 by 80 window, so the same press point
    // serves again.
    appl.Press(appl.script->Now() + 10, 215, 125);
    appl.script->Move(appl.script->Now() + 20, 260, 160);
    appl.Release(appl.script->Now() + 30, 260, 160);
    appl.RunScript(appl.script->Now() + 60);
    EXPECT_EQ(w->Location(), before);
}

// A window whose tracking operations do not call the base's: it moves
// only where it says.
class CGridWindow : public CWindow {
  public:
    using CWindow::CWindow;
    // Records the call and leaves the base out, so whatever the drag still does in the test can't
    // depend on the base's version of this step.
    long StartTracking() override {
        calls.push_back("start");
        return 0;
    }
    long DoTracking() override {
        calls.push_back("do");
        // Snaps to a grid of 50 pixels.
        CiRect r = TrackedLocation();
        // Adding half a cell before the integer division rounds to the nearest multiple of 50. For
        // example 121 gives 146 / 50 = 2, so 100, and 74 gives 99 / 50 = 1, so 50; 75 would
        // already go to 100.
        const long left = (r.left + 25) / 50 * 50;
        const long top = (r.top + 25) / 50 * 50;
        // Width and height are taken from the tracked rectangle, so snapping moves the window
        // without changing its size.
        return SetLocation(CiRect(top, left, top + r.Height(), left + r.Width()), 1);
    }
    long EndTracking() override {
        calls.push_back("end");
        return 0;
    }
    // The order of calls as the window made them, compared as a whole by the test.
    std::vector<std::string> calls;
};

TEST_F(WindowTest, ASubclassTracksWithItsOwnOperations) {
    auto* w = Add<CGridWindow>(appl.Root(), "w", {50, 100, 150, 250});
    std::vector<long> heard;
    appl.SubscribeToRCF(
        TalmoFourCC_("drgh"),
        [&](long message, void* sender, void*) {
            // The sender arrives as a bare pointer, so the window is converted to CElement before
            // it becomes void*. Going there straight from the derived type could give a different
            // address if the base does not sit at the start of the object.
            if (sender == static_cast<void*>(static_cast<CElement*>(w))) {
                heard.push_back(message);
            }
        },
        0);
    appl.Press(10, 110, 60);
    appl.script->Move(20, 131, 84);
    appl.Release(30, 131, 84);
    appl.RunScript(60);
    // One scripted move gives one "do": the release at the same point adds no further tracking
    // step.
    EXPECT_EQ(w->calls, (std::vector<std::string>{"start", "do", "end"}));
    EXPECT_EQ(w->Location(), (CiRect{50, 100, 150, 250}));  // +21,+24 snaps back
    // Both notifications arrive although none of the three overrides calls the base, so a subclass
    // that replaces the operations need not send them itself.
    EXPECT_EQ(heard, (std::vector<long>{kVtDragBegins, kVtDragEnds}));
}

TEST_F(WindowTest, CenteringPlacesTheWindowInTheMiddleOfItsParent) {
    auto* w = Add<CWindow>(appl.Root(), "w", {0, 0, 100, 200});
    ASSERT_EQ(w->CenterOnScreen(1), 0);
    // The window is 200 wide and 100 high. A left and top of 100 leave the same margin on the far
    // sides of a parent 400 wide and 300 high.
    EXPECT_EQ(w->Location(), (CiRect{100, 100, 200, 300}));
}

// --- dialog boxes --------------------------------------------------------------------

constexpr std::uint32_t kOk = 0x4F4B5F5F;    // 'OK__'
constexpr std::uint32_t kCncl = 0x434E434C;  // 'CNCL'

// Stops its dialog with |code| when pressed.
class CStopButton : public CControl {
  public:
    CStopButton(const CElemCreate& c, CDialogBox* dialog, std::uint32_t code)
        : CControl(c), dialog_(dialog), code_(code) {}

  protected:
    // Stops the dialog from inside its own event handling, so Stop has to work while Start's loop
    // is still on the stack. The press is marked as handled by this button and Stop's result is
    // passed on.
    long Press(CElement*& handled, const C2iVector&, CPlatformData&) override {
        handled = this;
        return dialog_->Stop(code_);
    }

  private:
    // A plain pointer that is used on each press; the dialog has to outlive its buttons' last
    // event.
    CDialogBox* dialog_;
    std::uint32_t code_;
};

class DialogTest : public WindowTest {
  protected:
    // Builds the hidden dialog with its two buttons. The checks here are EXPECT and not ASSERT,
    // because googletest's ASSERT macros return from the function, which a constructor does not
    // allow.
    DialogTest() {
        dialog = Add<CDialogBox>(appl.Root(), "d", {0, 0, 100, 200});
        // Starts hidden, so that a test which finds the dialog visible knows that starting it made
        // it so.
        dialog->Hide(0);
        // OK covers x 10 to 60 and Cancel x 130 to 190, both at y 70 to 90 in the dialog. Once it
        // is centred at (100, 100), the presses at (130, 180) and (250, 180) fall at (30, 80) and
        // (150, 80), one in each button.
        auto* ok = new CStopButton(CElemCreate({70, 10, 90, 60}, 1, 1, 0, "ok", 0, 0),
                                   dialog, kOk);
        auto* cancel = new CStopButton(
            CElemCreate({70, 130, 90, 190}, 1, 1, 0, "no", 0, 0), dialog, kCncl);
        EXPECT_EQ(dialog->AddDescendent(ok, 20, 0, nullptr, CExSysCreation()), 0);
        EXPECT_EQ(dialog->AddDescendent(cancel, 21, 0, nullptr, CExSysCreation()), 0);
        // Escape shares Cancel's code, so the caller cannot tell the two apart by StopCode().
        dialog->SetEscapeCode(kCncl);
    }
    CDialogBox* dialog = nullptr;
};

sTalmoEvent At(eTalmoEvent kind, std::uint32_t time, int x, int y, int vkey = 0) {
    return VtEvent(kind, time, x, y, vkey);
}

struct sCodeCase {
    const char* label;
    // Times must be later than the menu event at 10 ms, or the events would play before the dialog
    // is up.
    std::vector<sTalmoEvent> events;  // after the dialog starts at 10 ms
    std::uint32_t code;
};

class DialogCodeTest : public DialogTest,
                       public ::testing::WithParamInterface<sCodeCase> {};

TEST_P(DialogCodeTest, StartRunsUntilStopAndTheCallerReadsTheCode) {
    // Asks for key events, which the Escape case needs in order to reach the dialog.
    dialog->SetWanted(CElement::kWantsKey, 1);
    // A value that no case expects, so a Start that never returned can't pass as an answer.
    std::uint32_t code = 0xFFFFFFFF;
    int modalityInside = -1;
    bool visibleInside = false;
    appl.Script(eTalmoEvent::kMenu, 10, 0, 0);
    for (const sTalmoEvent& e : GetParam().events) {
        appl.script->Script(e);
    }
    // Swapping in nullptr hands back the current dispatcher, which the wrapper below then calls
    // for everything it does not handle itself.
    CMainLoop::EventProc program = appl.Loop()->SwapDispatcher(nullptr);
    appl.Loop()->SwapDispatcher([&](const sTalmoEvent& e) {
        if (e.kind == eTalmoEvent::kMenu) {
            dialog->Prepare();
            dialog->CenterOnScreen(0);
            // Blocks until the dialog stops. The scripted events arrive meanwhile through this
            // same lambda, one level deeper, and take the branch for a running dialog. The code is
            // read only after the return, when it is final.
            EXPECT_EQ(dialog->Start(1), 0);
            code = dialog->StopCode();
            return;
        }
        if (dialog->Running()) {
            modalityInside = appl.Modality();
            visibleInside = dialog->Visible() != 0;
            EXPECT_TRUE(appl.PointerSystem());
        }
        // Comes after the samples on purpose: this event may press a button and stop the dialog,
        // after which modality and visibility are already reset.
        program(e);
    });
    appl.RunScript(200);
    EXPECT_EQ(code, GetParam().code);
    EXPECT_EQ(modalityInside, 1);
    // One begin and one end, in that order; a second begin or an unmatched end would show up as
    // extra letters.
    EXPECT_EQ(appl.modalityLog, "BE");
    EXPECT_TRUE(visibleInside);
    EXPECT_FALSE(dialog->Visible());
    EXPECT_EQ(appl.Modality(), 0);
    EXPECT_FALSE(appl.PointerSystem());
}

// The dialog is centred: (100, 100) to (300, 200) on the desktop.
INSTANTIATE_TEST_SUITE_P(
    Codes, DialogCodeTest,
    ::testing::Values(
        sCodeCase{"OkButton",
                  {At(eTalmoEvent::kButtonDown, 30, 130, 180),
                   At(eTalmoEvent::kButtonUp, 40, 130, 180)},
                  kOk},
        sCodeCase{"CancelButton",
                  {At(eTalmoEvent::kButtonDown, 30, 250, 180),
                   At(eTalmoEvent::kButtonUp, 40, 250, 180)},
                  kCncl},
        sCodeCase{"Escape", {At(eTalmoEvent::kKeyDown, 30, 0, 0, kVkEscape)}, kCncl}),
    [](const auto& p) { return std::string(p.param.label); });

// A dialog that fills itself in Prepare and stops from its own timer.
class CTimedDialog : public CDialogBox {
  public:
    using CDialogBox::CDialogBox;
    // Counts its calls and sets the timer before the dialog's loop runs. The timer then ends the
    // dialog with no scripted input at all.
    long Prepare() override {
        ++prepared;
        return SetTimer(7, 40);
    }
    long TimerExpired(unsigned long id) override {
        // Ended before stopping, so the timer can't expire again for a dialog that is already
        // down.
        KillTimer(id);
        return Stop(0x59455f5f);  // 'YES_'
    }
    int prepared = 0;
};

TEST_F(WindowTest, RunPreparesCentresRunsAndAnswersTheCode) {
    auto* d = Add<CTimedDialog>(appl.Root(), "timed", {0, 0, 100, 200});
    d->Hide(0);
    appl.Script(eTalmoEvent::kMenu, 10, 0, 0);
    std::uint32_t answer = 0;
    CMainLoop::EventProc program = appl.Loop()->SwapDispatcher(nullptr);
    appl.Loop()->SwapDispatcher([&](const sTalmoEvent& e) {
        if (e.kind == eTalmoEvent::kMenu) {
            // The test calls neither Prepare nor CenterOnScreen. The count of 1 and the centred
            // rectangle below therefore show that Run did both, and its return value is the stop
            // code itself.
            answer = d->Run(0);
            return;
        }
        program(e);
    });
    appl.RunScript(200);
    EXPECT_EQ(answer, 0x59455f5fu);
    EXPECT_EQ(d->prepared, 1);
    EXPECT_EQ(d->Location(), (CiRect{100, 100, 200, 300}));
    EXPECT_FALSE(d->Visible());
    EXPECT_EQ(d->SetTitleFromList(2), 0);
}

TEST_F(DialogTest, StopLeavesAModalPhaseTheCallerBeganAlike) {
    // The caller begins a modal phase and shows the dialog itself.
    appl.BeginModality();
    dialog->Show(1);
    // Start was never called here. Stop still hides the dialog and ends the caller's phase,
    // because the dialog is showing.
    ASSERT_EQ(dialog->Stop(kOk), 0);
    EXPECT_EQ(dialog->StopCode(), kOk);
    EXPECT_EQ(appl.Modality(), 0);
    EXPECT_EQ(appl.modalityLog, "BE");
    EXPECT_FALSE(dialog->Visible());
    // Stopping a dialog that is not up records the code only.
    appl.BeginModality();
    ASSERT_EQ(dialog->Stop(kCncl), 0);
    EXPECT_EQ(dialog->StopCode(), kCncl);
    // The dialog was hidden by the first Stop, so this one leaves the phase open, and whoever
    // began it has to end it.
    EXPECT_EQ(appl.Modality(), 1);
    appl.EndModality();
}

TEST_F(DialogTest, AProgramThatQuitsEndsTheModalPhase) {
    appl.Script(eTalmoEvent::kMenu, 10, 0, 0);
    CMainLoop::EventProc program = appl.Loop()->SwapDispatcher(nullptr);
    long started = -1;
    appl.Loop()->SwapDispatcher([&](const sTalmoEvent& e) {
        if (e.kind == eTalmoEvent::kMenu) {
            started = dialog->Start(0);
            return;
        }
        program(e);
    });
    // The quit comes while Start is still blocking. Start has to return 0 and close its modal
    // phase; since nobody called Stop, the code reads 0, which a caller can tell from both
    // buttons' codes.
    appl.script->Quit(50);
    appl.Run();
    EXPECT_EQ(started, 0);
    EXPECT_EQ(dialog->StopCode(), 0u);
    EXPECT_EQ(appl.Modality(), 0);
    EXPECT_EQ(appl.modalityLog, "BE");
    EXPECT_FALSE(dialog->Visible());
}

// --- popup menus -----------------------------------------------------------------------

class PopupTest : public WindowTest {
  protected:
    // The arguments after the text are enabled, then checked: Copy is disabled, and Paste is
    // enabled and checked.
    PopupTest() {
        menu.AppendItem("Cut", 1, 0);
        menu.AppendItem("Copy", 0, 0);
        menu.AppendItem("Paste", 1, 1);
        appl.Loop()->SetPointerLoc(100, 100);
    }
    // Runs the menu from a menu event at 10 ms with the script given.
    long RunWith(const std::function<void()>& script,
                 const std::vector<sTalmoEvent>& before = {}) {
        // These events are queued ahead of the menu event, for input that has to happen before the
        // menu opens, such as a press that is still held.
        for (const sTalmoEvent& e : before) {
            appl.script->Script(e);
        }
        appl.Script(eTalmoEvent::kMenu, 10, 100, 100);
        script();
        // Neither an item number, nor 0, nor -1, so it marks that Run has not answered yet. The
        // test for it below keeps a later menu event from opening the menu again.
        long answer = -2;
        CMainLoop::EventProc program = appl.Loop()->SwapDispatcher(nullptr);
        appl.Loop()->SwapDispatcher([&](const sTalmoEvent& e) {
            if (e.kind == eTalmoEvent::kMenu && answer == -2) {
                // Earlier events may have moved the pointer, and the menu opens where the pointer
                // is, so it is put back just before Run.
                appl.Loop()->SetPointerLoc(100, 100);
                answer = menu.Run();
                return;
            }
            program(e);
        });
        appl.RunScript(500);
        return answer;
    }
    CPopupMenu menu{0};
};

TEST_F(PopupTest, ItemsAreNumberedFromOneWithTheirStates) {
    EXPECT_EQ(menu.ItemCount(), 3);
    EXPECT_STREQ(menu.GetItemText(1), "Cut");
    EXPECT_EQ(menu.GetItemText(0), nullptr);
    EXPECT_EQ(menu.GetItemText(4), nullptr);
    EXPECT_EQ(menu.ItemEnabled(2), 0);
    EXPECT_EQ(menu.ItemChecked(3), 1);
    EXPECT_EQ(menu.EnableItem(2), 0);
    EXPECT_EQ(menu.ItemEnabled(2), 1);
    // The order here is checked, then enabled, the reverse of AppendItem: 1, 0 leaves "Cut"
    // checked and disabled.
    EXPECT_EQ(menu.SetItemState(1, 1, 0), 0);
    EXPECT_EQ(menu.ItemChecked(1), 1);
    EXPECT_EQ(menu.ItemEnabled(1), 0);
    EXPECT_EQ(menu.DisableItem(9), 6);
}

struct sPopupCase {
    const char* label;
    std::vector<sTalmoEvent> events;
    // The item's number from 1, 0 when the user finished without a usable choice, or -1 when the
    // menu was dismissed.
    long answer;
};

class PopupAnswerTest : public PopupTest,
                        public ::testing::WithParamInterface<sPopupCase> {};

// The menu at the pointer (100, 100): items of 18 pixels from y 100.
TEST_P(PopupAnswerTest, AnswersWhatTheUserDid) {
    const long answer = RunWith([&] {
        for (const sTalmoEvent& e : GetParam().events) {
            appl.script->Script(e);
        }
    });
    EXPECT_EQ(answer, GetParam().answer);
    EXPECT_EQ(appl.Modality(), 0);
    EXPECT_EQ(appl.modalityLog, "BE");
}

// The row under a click is (y - 100) / 18 + 1: y 140 gives item 3, y 101 item 1 and y 120 item 2,
// which is disabled and so answers 0.
INSTANTIATE_TEST_SUITE_P(
    Scripts, PopupAnswerTest,
    ::testing::Values(sPopupCase{"ClickOnTheThirdItem",
                                 {At(eTalmoEvent::kButtonDown, 20, 120, 140),
                                  At(eTalmoEvent::kButtonUp, 30, 120, 140)},
                                 3},
                      sPopupCase{"ClickOnTheFirstItem",
                                 {At(eTalmoEvent::kButtonDown, 20, 110, 101),
                                  At(eTalmoEvent::kButtonUp, 30, 110, 101)},
                                 1},
                      sPopupCase{"ReleaseOnADisabledItem",
                                 {At(eTalmoEvent::kButtonDown, 20, 120, 120),
                                  At(eTalmoEvent::kButtonUp, 30, 120, 120)},
                                 0},
                      sPopupCase{"PressOutside",
                                 {At(eTalmoEvent::kButtonDown, 20, 20, 20),
                                  At(eTalmoEvent::kButtonUp, 30, 20, 20)},
                                 -1},
                      sPopupCase{
                          "Escape", {At(eTalmoEvent::kKeyDown, 20, 0, 0, kVkEscape)}, -1},
                      // Down skips the disabled item; Return takes the highlighted one.
                      sPopupCase{"KeysDownDownReturn",
                                 {At(eTalmoEvent::kKeyDown, 20, 0, 0, kVkDown),
                                  At(eTalmoEvent::kKeyDown, 30, 0, 0, kVkDown),
                                  At(eTalmoEvent::kKeyDown, 40, 0, 0, kVkReturn)},
                                 3},
                      sPopupCase{"ReturnWithNothingHighlighted",
                                 {At(eTalmoEvent::kKeyDown, 20, 0, 0, kVkReturn)},
                                 0},
                      sPopupCase{"Quit", {At(eTalmoEvent::kQuit, 20, 0, 0)}, -1}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(PopupTest, TheReleaseOfTheOpeningPressOutsideKeepsTheMenuOpen) {
    // The press that opens the menu is held when Run begins.
    const long answer = RunWith(
        [&] {
            // At y 90 this is above the menu, which begins at y 100. If it counted as a dismissal
            // the answer would be -1; the full click that follows at y 105 chooses item 1 instead.
            appl.script->Script(At(eTalmoEvent::kButtonUp, 20, 100, 90));
            appl.script->Script(At(eTalmoEvent::kButtonDown, 30, 110, 105));
            appl.script->Script(At(eTalmoEvent::kButtonUp, 40, 110, 105));
        },
        {At(eTalmoEvent::kButtonDown, 5, 100, 90)});
    EXPECT_EQ(answer, 1);
}

TEST_F(PopupTest, TheConstructionValuePutsThatItemUnderThePointer) {
    CPopupMenu below(0);
    CPopupMenu over(3);
    for (CPopupMenu* m : {&below, &over}) {
        m->AppendItem("a", 1, 0);
        m->AppendItem("b", 1, 0);
        m->AppendItem("c", 1, 0);
    }
    const C2iVector at(100, 100);
    EXPECT_EQ(below.PlaceAt(at).top, 100);
    EXPECT_EQ(below.ItemAt(below.PlaceAt(at), C2iVector(101, 101)), 1);
    // With rows of 18 pixels, item 3 starts 36 below the menu's top, so the menu has to open
    // upwards from the pointer for this to hold.
    EXPECT_EQ(over.ItemAt(over.PlaceAt(at), at), 3);
}

TEST_F(PopupTest, AMenuOverATextListTakesItsEntries) {
    auto env = Env({Record("ixtx", 1, "choices",
                           CResContainer::WriteTextList({"Loop", "Once", "Bounce"}))});
    // Index -1 stands for the whole list, and the menu gets an item for each entry. An index of 0
    // or more picks one entry, counted from 0, whereas menu items count from 1.
    CIxText all(*env, "choices", -1);
    CPopupMenu whole(all, 1);
    EXPECT_EQ(whole.ItemCount(), 3);
    EXPECT_STREQ(whole.GetItemText(3), "Bounce");
    EXPECT_EQ(whole.Value(), 1);
    // Building the menu reads all the entries but leaves the caller's index as it was.
    EXPECT_EQ(all.Index(), -1);
    CIxText one(*env, "choices", 1);
    CPopupMenu single(one, 0);
    EXPECT_EQ(single.ItemCount(), 1);
    EXPECT_STREQ(single.GetItemText(1), "Once");
    // An empty menu is dismissed at once.
    CPopupMenu empty(0);
    EXPECT_EQ(empty.Run(), -1);
}

TEST_F(PopupTest, AShownMenuIsAnElementOfItsLayerWhileItRuns) {
    // The layer is set for the class and not for one menu, so it has to be cleared again below,
    // before the fixture's root goes away.
    CPopupMenu::SetLayer(&appl.Root());
    CiRect shownAt;
    // Its address is what matters: it identifies the timers to set and to kill.
    int owner = 0;
    // A timer looks at the layer while the menu runs.
    appl.Loop()->SetTimer(&owner, 1, 15, [&](long) {
        CElement* shown = nullptr;
        if (appl.Root().FindByPathName("$popup menu", shown) == 0 && shown != nullptr) {
            shownAt = shown->Location();
        }
        appl.Loop()->KillAllTimers(&owner);
    });
    const long answer = RunWith([&] {
        appl.script->Script(At(eTalmoEvent::kButtonDown, 20, 120, 140));
        appl.script->Script(At(eTalmoEvent::kButtonUp, 30, 120, 140));
    });
    CPopupMenu::SetLayer(nullptr);
    EXPECT_EQ(answer, 3);
    EXPECT_EQ(shownAt, menu.PlaceAt(C2iVector(100, 100)));
    CElement* left = nullptr;
    // A nonzero result means the path was not found: the element has left the layer once Run has
    // answered.
    EXPECT_NE(appl.Root().FindByPathName("$popup menu", left), 0);
}

}  // namespace
