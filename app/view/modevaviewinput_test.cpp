// The editing view's input on a scene read from a case of
// scene/testdata/boxsolve_fixture.py (one box pinned in two photographs of
// 640 x 480, seen at half size in a view of 320 x 240). Presses, moves and
// timers are called directly or come as events of the scripted back end,
// whose clock is the program's (CTimer) and moves only as the script says.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/document/modevadoc.h"
#include "app/interaction/interactor.h"
#include "app/view/modevaview.h"
#include "app/view/viewinputhost.h"
#include "drawing/snapstate/snapstate.h"
#include "model/hostservices.h"
#include "model/primitives/primitive.h"
#include "model/stream.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/shellhost.h"
#include "platform/vantrel/popupmenu.h"
#include "platform/vantrel/vantrel_test.h"
#include "render/drasktask.h"
#include "scene/camera/worldcamera.h"
#include "scene/solver.h"
#include "scene/solverfixture_test.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"
#include "testutil/testutil.h"

namespace viewinputtest {

// Records what the view asks of the program; the pin menu answers |choice|.
class TRecordingHost : public MViewInputHost {
  public:
    void SetPanelsHeartbeatWanted(bool wanted, const C2iVector& p) override {
        (void)p;
        heartbeats.push_back(wanted);
    }
    bool HasStatusInfo() const override { return true; }
    long RunPinMenu(CPopupMenu& menu) override {
        ++menus;
        texts.clear();
        enabled.clear();
        for (long i = 1; i <= menu.ItemCount(); ++i) {
            texts.emplace_back(menu.GetItemText(i));
            enabled.push_back(menu.ItemEnabled(i) != 0);
        }
        return choice;
    }
    long ViewFromCurrentPhotograph(CModevaDoc& doc) override {
        commands.emplace_back("view from photograph");
        return MViewInputHost::ViewFromCurrentPhotograph(doc);
    }
    long DeletePins(CModevaDoc& doc, bool currentPhotoOnly) override {
        commands.emplace_back(currentPhotoOnly ? "pins in photograph" : "pins");
        (void)doc;
        return 0;
    }
    long DeleteSelection(CModevaDoc& doc) override {
        (void)doc;
        commands.emplace_back("selection");
        return 0;
    }

    std::vector<bool> heartbeats;
    int menus = 0;
    long choice = 0;
    std::vector<std::string> texts;
    std::vector<bool> enabled;
    std::vector<std::string> commands;
};

// The view, counting its frames.
class CCountingView : public CModevaView {
  public:
    using CModevaView::CModevaView;
    long Redraw() override {
        ++frames;
        return CModevaView::Redraw();
    }
    int frames = 0;
};

// The default commands, with the pin menu answering |choice|.
class TMenuHost : public MViewInputHost {
  public:
    long RunPinMenu(CPopupMenu& menu) override {
        (void)menu;
        return choice;
    }
    long choice = 0;
};

class TInputAppl : public CVtAppl, public MShellHost {
  public:
    CShellDocument* CurrentDocument() const override { return document; }
    CShellDocument* document = nullptr;
};

// Where a pin's corner is seen in its photograph now.
TVector2D SeenCorner(TWorldScene& scene, const TSymbolicPointConstraint& pin) {
    TWorldCamera& camera = scene.FindImage(pin.GetImageName())->GetCamera();
    TPrimitive* box = scene.FindPrimitive(pin.GetPrimitiveName());
    return camera.Project(box->GetWorldVertex(pin.GetVertex().GetCornerNumber()));
}

double PinError(TWorldScene& scene, const TSymbolicPointConstraint& pin) {
    TVector2D at;
    pin.GetImagePosition(at);
    return (SeenCorner(scene, pin) - at).Length();
}

class InputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(DraskStartup(nullptr, false));
        ASSERT_EQ(appl.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        appl.document = &doc;
        SetViewInputHost(&host);
        ReadCase();
        view = new CCountingView(CElemCreate(CiRect{0, 0, 240, 320}, 1, 1, 0, "view"),
                                 nullptr);
        ASSERT_EQ(
            appl.Root().AddDescendent(view, 0x3FFFFFFF, 0, nullptr, CExSysCreation()), 0);
        ASSERT_EQ(doc.AddView(view), 0);
        LookThroughPhotograph();
        appl.script->Advance(1000);
    }
    void TearDown() override {
        ASSERT_EQ(doc.RemoveView(view, 0), 0);
        appl.Root().DestroyDescendent(view, 1, 0);
        SetViewInputHost(nullptr);
        appl.document = nullptr;
        DraskShutdown();
    }

    void ReadCase() {
        static solvertest::TSizedStreamer streamer(640, 480);
        static const bool registered =
            TStreamerFactory::RegisterStreamer(".photo640\0", &streamer);
        (void)registered;
        const std::string text = testutil::ReadFileBytes(
            testutil::SourcePath("scene/testdata/boxsolve_1.3dv"));
        TStringStream in(text.c_str());
        Scene().Read(in);
        Scene().SetEditLocked(kEditMode);
        Scene().SetCurrentImage(Scene().GetImage(0));
        box = Scene().FindPrimitive(TRefString("Box1"));
        ASSERT_NE(box, nullptr);
    }
    // The world camera on the current photograph's, the view's screen box.
    void LookThroughPhotograph() {
        TWorldCamera& from = Scene().GetCurrentImage()->GetCamera();
        TWorldCamera& world = Scene().GetWorldCamera();
        world.SetEye(from.GetEye());
        world.SetAngles(from.GetAngles());
        world.SetFocalLength(from.GetFocalLength());
        world.SetCenter(from.GetCenter());
        world.SetScreenFromBox(TBox2D(0, 0, 320, 240));
    }
    // Brings the start document onto its pins.
    void SolveCase() {
        TSolver solver(Scene(), static_cast<const TSymbolicConstraint*>(nullptr), false);
        for (int i = 0; i < 40 && solver.Run(); ++i) {
        }
        LookThroughPhotograph();
    }
    TWorldScene& Scene() { return doc.Scene(); }
    // The first point pin of the current photograph.
    TSymbolicPointConstraint* FirstPin() {
        for (TSymbolicConstraint* pin : Scene().GetConstraints()) {
            auto* point = dynamic_cast<TSymbolicPointConstraint*>(pin);
            if (point != nullptr &&
                point->GetImageName() == Scene().GetCurrentImage()->GetNameRef()) {
                return point;
            }
        }
        return nullptr;
    }
    // The view pixel of |pin|'s place (the view shows the photograph at
    // half size).
    static C2iVector ViewPixel(const TSymbolicPointConstraint& pin) {
        TVector2D at;
        pin.GetImagePosition(at);
        return C2iVector(long(std::lround(0.5 * at.x)), long(std::lround(0.5 * at.y)));
    }
    std::uint32_t Now() const { return appl.script->Now(); }
    // Takes in what the script holds up to now (the button and the pointer).
    void Pump() { appl.Loop()->Pump(); }
    void HoldButton(const C2iVector& at) {
        appl.Press(Now(), int(at.x), int(at.y));
        Pump();
    }
    void LetGo(const C2iVector& at) {
        appl.Release(Now(), int(at.x), int(at.y));
        Pump();
    }
    long Press(const C2iVector& p) {
        CElement* target = nullptr;
        CPlatformData data;
        return view->Press(target, p, data);
    }
    // A click of the view's own handlers at |p|, the pointer there.
    void Click(const C2iVector& p) {
        CPlatform::SetPointerLoc(int(p.x), int(p.y));
        view->MouseMove(p);
        Press(p);
        view->ButtonUp(p);
        appl.script->Advance(500);
    }

    TInputAppl appl;
    TRecordingHost host;
    TMenuHost quiet;
    CModevaDoc doc;
    CCountingView* view = nullptr;
    TPrimitive* box = nullptr;
};

// Two presses 14 ticks apart are a double click, 15 apart are not; the zoom
// tool never sees one.
TEST_F(InputTest, DoubleClickWithinFourteenTicksOutsideTheZoomTool) {
    struct sCase {
        std::int32_t tool;
        std::uint32_t gapMs;  // ticks are ms * 3 / 50
        bool doubleClick;
    } cases[] = {
        {kToolSelect, 234, true},   // 14 ticks
        {kToolSelect, 250, false},  // 15 ticks
        {kToolPan, 234, true},
        {kToolZoom, 234, false},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.tool * 1000 + c.gapMs);
        doc.SetInteractionMode(c.tool, false, 0);
        host.commands.clear();
        appl.script->Advance(1000);
        appl.script->Advance(1000 - Now() % 50);  // on a tick boundary
        Press(C2iVector(5, 5));
        view->ButtonUp(C2iVector(5, 5));
        appl.script->Advance(c.gapMs);
        Press(C2iVector(5, 5));
        view->ButtonUp(C2iVector(5, 5));
        EXPECT_EQ(host.commands.size(), c.doubleClick ? 1u : 0u);
        if (c.doubleClick) {
            // The world camera looks through the photograph's.
            TWorldCamera& photoCamera = Scene().GetCurrentImage()->GetCamera();
            EXPECT_EQ(Scene().GetWorldCamera().GetEye(), photoCamera.GetEye());
            EXPECT_EQ(Scene().GetWorldCamera().GetAngles(), photoCamera.GetAngles());
        }
        Scene().GetWorldCamera().SetEye(TVector3D(0, -30, 5));
    }
}

TEST_F(InputTest, PressAndReleaseSwitchThePanelsHeartbeatsOffAndOn) {
    Press(C2iVector(5, 5));
    view->ButtonUp(C2iVector(5, 5));
    EXPECT_EQ(host.heartbeats, (std::vector<bool>{false, true}));
}

// The zoom tool: released within 3 pixels it zooms in by 0.8 (the focal
// length grows by 1.25), 4 pixels make it a rubber band under a hidden
// pointer, and Option zooms out by 1.2 at once.
TEST_F(InputTest, ZoomClickFactorOrRubberBand) {
    doc.SetInteractionMode(kToolZoom, false, 0);
    struct sCase {
        long dx;
        bool option;
        double factor;
        bool band;
    } cases[] = {
        {3, false, 1.25, false},
        {4, false, 1.0, true},
        {0, true, 1.0 / 1.2, false},
    };
    const C2iVector p(100, 80);
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.dx);
        LookThroughPhotograph();
        const double f = Scene().GetWorldCamera().GetFocalLength();
        if (c.option) {
            appl.script->Key(Now(), kVkMenu, 0, kModOption);
        }
        HoldButton(p);
        appl.script->Move(Now() + 10, int(p.x + c.dx), int(p.y));
        appl.Release(Now() + 20, int(p.x + c.dx), int(p.y));
        EXPECT_EQ(Press(p), 0);
        EXPECT_NEAR(Scene().GetWorldCamera().GetFocalLength(), f * c.factor, 1e-9 * f);
        EXPECT_EQ(dynamic_cast<TZoomInteractor*>(view->Interactor()) != nullptr, c.band);
        EXPECT_EQ(appl.PointerHidden(), c.band);
        view->ButtonUp(p);
        EXPECT_FALSE(appl.PointerHidden());
        if (c.option) {
            appl.script->Script(VtEvent(eTalmoEvent::kKeyUp, Now(), 0, 0, kVkMenu));
            Pump();
        }
        appl.script->Advance(500);
    }
}

// A release the view never hears (the window lost the pointer) must not
// leave the pointer hidden: the next move with the button up or the next
// press shows it.
TEST_F(InputTest, ALostReleaseShowsThePointerAgain) {
    doc.SetInteractionMode(kToolZoom, false, 0);
    const C2iVector p(100, 80);
    for (bool byPress : {false, true}) {
        SCOPED_TRACE(byPress);
        HoldButton(p);
        appl.script->Move(Now() + 10, int(p.x + 6), int(p.y));
        ASSERT_EQ(Press(p), 0);
        ASSERT_TRUE(appl.PointerHidden());
        LetGo(p);
        appl.script->Advance(500);
        if (byPress) {
            Press(p);
        } else {
            view->MouseMove(p);
        }
        EXPECT_FALSE(appl.PointerHidden());
        view->ButtonUp(p);
        appl.script->Advance(500);
    }
}

TEST_F(InputTest, PanModeIgnoresMovesAndTheHint) {
    SolveCase();
    Scene().SetSelectedPrimitive(box);
    const C2iVector at = ViewPixel(*FirstPin());
    doc.SetInteractionMode(kToolPan, false, 0);
    view->SetTipText("before");
    EXPECT_EQ(view->MouseMove(at), 0);
    EXPECT_STREQ(view->TipText(), "before");
    EXPECT_EQ(view->SnapState()->SnapKind(), kSnapNothing);
    doc.SetInteractionMode(kToolSelect, false, 0);
    view->MouseMove(at);
    EXPECT_EQ(view->SnapState()->SnapKind(), kSnapPin);
    EXPECT_STRNE(view->TipText(), "before");
}

// The pan tool follows the held pointer: the model moves with it.
TEST_F(InputTest, PanDragMovesTheModelWithThePointer) {
    doc.SetInteractionMode(kToolPan, false, 0);
    const TVector3D corner = box->GetWorldVertex(0);
    const TVector2D before = Scene().GetWorldCamera().Project(corner);
    const C2iVector p(100, 80);
    HoldButton(p);
    appl.script->Move(Now() + 10, 107, 80);
    appl.script->Move(Now() + 20, 112, 76);
    appl.Release(Now() + 30, 112, 76);
    EXPECT_EQ(Press(p), 0);
    const TVector2D after = Scene().GetWorldCamera().Project(corner);
    EXPECT_NEAR(after.x - before.x, 12.0, 1e-6);
    EXPECT_NEAR(after.y - before.y, -4.0, 1e-6);
}

TEST_F(InputTest, PanStepShiftsTheViewByTenPixels) {
    struct sCase {
        long direction;
        double dx, dy;
    } cases[] = {{0, -10, 0}, {1, 10, 0}, {2, 0, -10}, {3, 0, 10}, {7, 0, 0}};
    const TVector3D corner = box->GetWorldVertex(0);
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.direction);
        LookThroughPhotograph();
        const TVector2D before = Scene().GetWorldCamera().Project(corner);
        EXPECT_EQ(view->PanStep(c.direction), 0);
        const TVector2D after = Scene().GetWorldCamera().Project(corner);
        EXPECT_NEAR(after.x - before.x, c.dx, 1e-6);
        EXPECT_NEAR(after.y - before.y, c.dy, 1e-6);
    }
}

TEST_F(InputTest, NoPinMenuInNavigationModeOrOutsideTheView) {
    Scene().SetEditLocked(kNavigationMode);
    EXPECT_EQ(view->RButtonDown(C2iVector(50, 50)), 0);
    Scene().SetEditLocked(kEditMode);
    EXPECT_EQ(view->RButtonDown(C2iVector(321, 50)), 0);
    EXPECT_EQ(host.menus, 0);
    EXPECT_EQ(view->RButtonDown(C2iVector(320, 240)), 0);  // edges are inside
    EXPECT_EQ(host.menus, 1);
}

TEST_F(InputTest, PinMenuTextsAndStates) {
    SolveCase();
    auto engine = [](long n) { return std::string(GetEngineString(n).GetText()); };
    // Nothing snapped, nothing selected.
    Scene().SetSelectedPrimitive(nullptr);
    view->RButtonDown(C2iVector(5, 5));
    ASSERT_EQ(host.texts.size(), 5u);
    EXPECT_EQ(host.texts[0], engine(76));
    EXPECT_FALSE(host.texts[0].empty());
    EXPECT_EQ(host.enabled, (std::vector<bool>{false, false, false, false, false}));
    for (long i = 1; i < 5; ++i) EXPECT_EQ(host.texts[i], engine(76 + i));
    // A point pin of the selected box under the pointer.
    Scene().SetSelectedPrimitive(box);
    TSymbolicPointConstraint* pin = FirstPin();
    view->MouseMove(ViewPixel(*pin));
    ASSERT_EQ(view->SnapState()->SnappedObject(), pin);
    view->RButtonDown(ViewPixel(*pin));
    EXPECT_EQ(host.texts[0], engine(74));
    EXPECT_EQ(host.enabled, (std::vector<bool>{true, false, true, true, true}));
    // The menu cleared the snap and ran nothing (choice 0).
    EXPECT_EQ(view->SnapState()->SnapKind(), kSnapNothing);
    EXPECT_EQ(Scene().GetConstraints().GetCount(), 16u);
}

TEST_F(InputTest, EveryPinMenuItemReachesItsCommand) {
    // Item 1 removes the snapped pin (0), item 2 the glue (1).
    struct sCase {
        long item;
        int removed;
        const char* command;
    } cases[] = {
        {1, 0, nullptr},      {2, 1, nullptr},
        {3, -1, "pins"},      {4, -1, "pins in photograph"},
        {5, -1, "selection"}, {0, -1, nullptr},
        {6, -1, nullptr},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.item);
        // Undo makes the scene's objects anew.
        box = Scene().FindPrimitive(TRefString("Box1"));
        Scene().SetSelectedPrimitive(box);
        TSymbolicConstraint* const pin = Scene().GetConstraint(0);
        TSymbolicConstraint* const glue = Scene().GetConstraint(1);
        // The snap state as a move over the pin leaves it, with a glue.
        view->SnapState()->SetPin(pin);
        view->SnapState()->SetGlue(glue);
        view->SnapState()->SetPrimitiveName(box->GetName());
        host.choice = c.item;
        host.commands.clear();
        const std::uint32_t count = Scene().GetConstraints().GetCount();
        view->RButtonDown(C2iVector(5, 5));
        EXPECT_EQ(Scene().GetConstraints().GetCount(),
                  c.removed >= 0 ? count - 1 : count);
        EXPECT_EQ(host.commands.size(), c.command != nullptr ? 1u : 0u);
        if (c.command != nullptr && !host.commands.empty()) {
            EXPECT_EQ(host.commands[0], c.command);
        }
        auto holds = [&](const TSymbolicConstraint* which) {
            for (const TSymbolicConstraint* kept : Scene().GetConstraints()) {
                if (kept == which) return true;
            }
            return false;
        };
        EXPECT_EQ(holds(pin), c.removed != 0);
        EXPECT_EQ(holds(glue), c.removed != 1);
        if (c.removed >= 0) {
            Scene().Undo();  // the pin back for the next case
        }
        EXPECT_EQ(view->PendingPin(), nullptr);
        EXPECT_EQ(view->MenuGlue(), nullptr);
    }
}

// Without the program's host the pin menu's document commands run on the
// scene: the selection's pins everywhere or in this photograph, or the
// selected box itself.
TEST_F(InputTest, TheDefaultHostRunsThePinMenusCommandsOnTheScene) {
    SetViewInputHost(&quiet);
    struct sCase {
        long item;
        std::uint32_t pinsLeft;
        std::uint32_t boxesLeft;
    } cases[] = {{3, 0, 1}, {4, 8, 1}, {5, 0, 0}};
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.item);
        box = Scene().FindPrimitive(TRefString("Box1"));
        Scene().SetSelectedPrimitive(box);
        view->SnapState()->SetPrimitiveName(box->GetName());
        quiet.choice = c.item;
        view->RButtonDown(C2iVector(5, 5));
        EXPECT_EQ(Scene().GetConstraints().GetCount(), c.pinsLeft);
        EXPECT_EQ(Scene().GetPrimitives().GetCount(), c.boxesLeft);
        ASSERT_TRUE(Scene().Undo());
    }
}

TEST_F(InputTest, DeletingThePendingPinLeavesOneSnapshotAndASettleSolver) {
    SolveCase();
    Scene().SetSelectedPrimitive(box);
    TSymbolicPointConstraint* pin = FirstPin();
    ASSERT_FALSE(Scene().CanUndo());
    view->MouseMove(ViewPixel(*pin));
    host.choice = 1;
    view->RButtonDown(ViewPixel(*pin));
    EXPECT_EQ(Scene().GetConstraints().GetCount(), 15u);
    ASSERT_NE(view->Solver(), nullptr);
    EXPECT_TRUE(view->Solver()->HasController());
    EXPECT_EQ(view->PendingPin(), nullptr);
    ASSERT_TRUE(Scene().CanUndo());
    Scene().Undo();
    EXPECT_FALSE(Scene().CanUndo());
    EXPECT_EQ(Scene().GetConstraints().GetCount(), 16u);
}

// The pin that the hover interactor dragged last can go through the menu,
// and hovering, hints and frames go on without it.
TEST_F(InputTest, RemovingTheLastDraggedPinDropsItFromTheInteractor) {
    SolveCase();
    TSymbolicPointConstraint* pin = FirstPin();
    const C2iVector at = ViewPixel(*pin);
    Click(at);  // selects the box
    Click(at);  // grabs and drops the pin
    auto* edit = dynamic_cast<TEditInteractor*>(view->Interactor());
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(edit->GetResultPin(), pin);
    view->MouseMove(at);
    host.choice = 1;
    view->RButtonDown(at);
    EXPECT_EQ(Scene().GetConstraints().GetCount(), 15u);
    view->MouseMove(at);
    Click(at);
    view->UpdateHint();
    EXPECT_EQ(view->RenderView(1), 0);
}

TEST_F(InputTest, ModifierKeysChangeSnappingAtOnce) {
    appl.script->Key(Now(), kVkShift, 0, kModShift);
    Pump();
    EXPECT_EQ(view->KeyUp(), 0);
    EXPECT_TRUE(view->SnapState()->IsAddPoint());
    appl.script->Script(VtEvent(eTalmoEvent::kKeyUp, Now(), 0, 0, kVkShift));
    Pump();
    view->KeyUp();
    EXPECT_FALSE(view->SnapState()->IsAddPoint());
    doc.SetInteractionMode(kToolGlue, false, 0);
    view->KeyUp();
    EXPECT_TRUE(view->SnapState()->IsGlueKey());
}

TEST_F(InputTest, NavigationHintAndTimerTwoWhileHeld) {
    Scene().SetEditLocked(kNavigationMode);
    const C2iVector p(160, 120);
    HoldButton(p);
    CPlatform::SetPointerLoc(160, 100);
    Press(p);
    ASSERT_NE(dynamic_cast<TNavigateInteractor*>(view->Interactor()), nullptr);
    const TVector3D eye = Scene().GetWorldCamera().GetEye();
    appl.script->Advance(50);
    view->TimerExpired(2);  // the pointer stands still, the camera moves on
    EXPECT_NE(Scene().GetWorldCamera().GetEye(), eye);
    EXPECT_STREQ(view->TipText(), GetEngineString(64).GetText());
    LetGo(p);
    view->ButtonUp(p);
    EXPECT_EQ(view->Interactor(), nullptr);
}

// A drag of a pinned corner by 40 pixels as events every 20 ms through the
// controls library: each move runs a slice at once with twice the time since
// the slice before as its budget (150 ms at most), unless a newer position
// already waits; after the release the settle solve runs on timer 1 until a
// slice reports completion, and then the view stays idle with the corner
// on its pin.
TEST_F(InputTest, DragSolvesInTimedSlicesAndSettlesAfterTheRelease) {
    SolveCase();
    Scene().SetSelectedPrimitive(box);
    TSymbolicPointConstraint* pin = FirstPin();
    // Two more pins hold this photograph's camera loosely enough for the
    // dragged corner to be met: the box stays as the other photograph pins it.
    std::vector<TSymbolicConstraint*> loose;
    int kept = 0;
    for (TSymbolicConstraint* other : Scene().GetConstraints()) {
        if (other->GetImageName() == pin->GetImageName() && other != pin && ++kept > 2) {
            loose.push_back(other);
        }
    }
    for (TSymbolicConstraint* other : loose) Scene().RemoveConstraint(other);
    const C2iVector at = ViewPixel(*pin);
    std::uint32_t t = Now() + 10;
    appl.script->Move(t, int(at.x), int(at.y));
    appl.Press(t + 20, int(at.x), int(at.y));
    appl.RunScript(t + 21);
    ASSERT_NE(view->Solver(), nullptr);
    const TSolver* grabbed = view->Solver();
    EXPECT_EQ(grabbed->GetLastBudget(), TSolver::kMaxBudget);
    t += 20;
    for (int step = 1; step <= 20; ++step) {
        SCOPED_TRACE(step);
        t += 20;
        const int x = int(at.x) + 2 * step;
        if (step == 10) {
            // Two positions at once: only the newer one runs a slice.
            appl.script->Move(t, x - 1, int(at.y));
        }
        appl.script->Move(t, x, int(at.y));
        appl.RunScript(t + 1);
        ASSERT_EQ(view->Solver(), grabbed);
        EXPECT_EQ(grabbed->GetLastBudget(), 40u);
    }
    // Held still, timer 1 runs the slices: 50 ms apart.
    appl.RunScript(t + 51);
    EXPECT_EQ(grabbed->GetLastBudget(), 100u);
    t += 60;
    appl.Release(t, int(at.x) + 40, int(at.y));
    appl.RunScript(t + 1);
    const TSolver* settle = view->Solver();
    ASSERT_NE(settle, nullptr);
    EXPECT_NE(settle, grabbed);
    appl.RunScript(t + 3000);
    ASSERT_EQ(view->Solver(), settle);  // the hover interactor keeps it
    EXPECT_NE(settle->GetLastStop(), TSolver::eSliceStop::kBudgetUsed);
    EXPECT_NE(settle->GetLastStop(), TSolver::eSliceStop::kNotRun);
    // Idle: no more slices, no more frames.
    const int frames = view->frames;
    EXPECT_GT(frames, 20);
    appl.RunScript(t + 4000);
    EXPECT_EQ(view->frames, frames);
    TVector2D placed;
    pin->GetImagePosition(placed);
    EXPECT_NEAR(placed.x, 2.0 * double(at.x + 40), 1.0);
    EXPECT_LT(PinError(Scene(), *pin), 1.0);
    EXPECT_EQ(host.heartbeats, (std::vector<bool>{false, true}));
}

}  // namespace viewinputtest
