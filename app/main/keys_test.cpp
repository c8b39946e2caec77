// The standard layer's shortcuts, the tools held while a key is down, the
// heartbeat only in front, the panels' hover over the main view, and the
// pointer's shape there.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/document/modevadoc.h"
#include "app/main/headlessapp_test.h"
#include "app/main/modevaapp.h"
#include "model/box2d.h"
#include "model/primitives/boxprimitives.h"
#include "model/primitives/line.h"
#include "platform/talmo/eventqueue.h"
#include "platform/talmo/platform.h"
#include "scene/camera/worldcamera.h"
#include "scene/textureedits.h"
#include "scene/worldscene.h"
#include "talmoui/element.h"

namespace {

using headlessapp::CDispatchApp;
using headlessapp::CHeadlessApp;
using headlessapp::HeadlessAppTest;

// One key press and what should follow from it. |reaches| is the whole log in order, so an
// unexpected extra command fails the case as well.
struct sKeyCase {
    const char* what;
    // 0 in the cases where the letter must be found from the character alone.
    int vkey;
    std::uint32_t character;
    std::uint32_t mods;
    std::vector<std::string> reaches;
    // Kept apart from |reaches| because a key can be taken without logging anything, as undo is.
    bool handled;
};

class KeysTest : public HeadlessAppTest {
  protected:
    // New, open and save are answered by the application itself and not by the recorder, so this
    // class is needed for them to show in the log.
    std::unique_ptr<CHeadlessApp> MakeApp() override {
        return std::make_unique<CDispatchApp>();
    }

    // The key procedure's answer for a key press; |handled| whether the
    // layer took it.
    long Press(int vkey, std::uint32_t character, std::uint32_t mods, bool* handled) {
        // Fills the four fields that the key procedure reads.
        CPlatformData data;
        data.message = long(eTalmoEvent::kKeyDown);
        data.wParam = vkey;
        data.lParam = long(character);
        data.modifiers = mods;
        // Starts null, so a key nobody takes is told apart from one the layer took. The status is
        // returned separately, which lets a test see a failure with the key taken.
        CElement* by = nullptr;
        const long status = StandardLayerKeyProc(&layer_, by, data);
        *handled = by == &layer_;
        return status;
    }

    // Each key reaches its commands and is taken or not.
    template <std::size_t N>
    void ExpectKeys(const sKeyCase (&cases)[N]) {
        for (const sKeyCase& c : cases) {
            // The log starts empty for each case, but the document carries over: a mode changed by
            // one case is still in force for the next.
            app_->log.clear();
            bool handled = false;
            EXPECT_EQ(Press(c.vkey, c.character, c.mods, &handled), 0) << c.what;
            EXPECT_EQ(app_->log, c.reaches) << c.what;
            EXPECT_EQ(handled, c.handled) << c.what;
        }
    }

    // The rectangle is given as top, left, bottom, right: 768 high and 1024 wide.
    CElement layer_{
        CElemCreate(CiRect(0, 0, 768, 1024), 1, 1, 0, "layer", nullptr, nullptr)};
};

TEST_F(KeysTest, ShortcutsWithADocument) {
    ASSERT_EQ(app_->NewDocument(), 0);
    // Ctrl+A asks this first; without the yes it would be left unhandled with an empty log.
    app_->recorder->can["PlayAnimation"] = true;
    // Ctrl+Z and Ctrl+Y expect an empty log yet a taken key, since they go to the document and not
    // to the recorder. Shift with a letter changes nothing: 'D' with shift still pans in direction
    // 1. For '+' the virtual key is '=', so the character has to decide.
    const sKeyCase cases[] = {
        {"Ctrl+S", 'S', 0, kModCommand, {"SaveDocumentCommand"}, true},
        {"Ctrl+s as a character", 0, 's', kModCommand, {"SaveDocumentCommand"}, true},
        {"Ctrl+N", 'N', 0, kModCommand, {"NewDocumentCommand"}, true},
        {"Ctrl+o", 0, 'o', kModCommand, {"OpenDocumentCommand none"}, true},
        {"Ctrl+L", 'L', 0, kModCommand, {"AddPhotograph"}, true},
        {"Ctrl+R", 'R', 0, kModCommand, {"AddKeyframe -1"}, true},
        {"Ctrl+D", 'D', 0, kModCommand, {"CloneSelection 0"}, true},
        {"Ctrl+A", 'A', 0, kModCommand, {"ShowAnimationPanel", "PlayAnimation"}, true},
        {"Ctrl+Z", 'Z', 0, kModCommand, {}, true},
        {"Ctrl+y", 0, 'y', kModCommand, {}, true},
        {"Ctrl+I without a selection", 'I', 0, kModCommand, {}, false},
        {"Ctrl+Q", 'Q', 0, kModCommand, {}, false},
        {"Tab", kVkTab, 9, 0, {}, true},
        {"Delete", kVkDelete, 0, 0, {"DeleteSelection"}, true},
        {"Left", kVkLeft, 0, 0, {"PanStep 0"}, true},
        {"a", 'A', 'a', 0, {"PanStep 0"}, true},
        {"Right", kVkRight, 0, 0, {"PanStep 1"}, true},
        {"D", 'D', 'D', kModShift, {"PanStep 1"}, true},
        {"Up", kVkUp, 0, 0, {"PanStep 2"}, true},
        {"e", 'E', 'e', 0, {"PanStep 2"}, true},
        {"Down", kVkDown, 0, 0, {"PanStep 3"}, true},
        {"X", 'X', 'X', kModShift, {"PanStep 3"}, true},
        {"+", '=', '+', kModShift, {"ZoomAtCenter 1"}, true},
        {"c", 'C', 'c', 0, {"ZoomAtCenter 1"}, true},
        {"-", 0, '-', 0, {"ZoomAtCenter 0"}, true},
        {"Z", 'Z', 'Z', kModShift, {"ZoomAtCenter 0"}, true},
        {"5", '5', '5', 0, {"ViewFromCurrentPhotograph"}, true},
        {"s", 'S', 's', 0, {"ViewFromCurrentPhotograph"}, true},
        {"Enter", kVkReturn, 13, 0, {"ViewFromCurrentPhotograph"}, true},
        {"q", 'Q', 'q', 0, {}, false},
        {"F1", kVkF1, 0, 0, {}, false},
    };
    ExpectKeys(cases);
}

// The key and the menu item must agree on which dialog runs, so both are tried for each kind of
// primitive.
TEST_F(KeysTest, InformationOnTheSelectionRunsTheDialogOfItsKind) {
    ASSERT_EQ(app_->NewDocument(), 0);
    TWorldScene& scene = app_->CurrentDoc()->Scene();
    auto line = std::make_unique<TLinePrimitive>(TRefString("Guide"));
    auto box = std::make_unique<TCubePrimitive>(TRefString("Box"));
    // The plain pointers are taken before the moves, after which the unique_ptrs are empty.
    TPrimitive* guide = line.get();
    TPrimitive* cube = box.get();
    ASSERT_TRUE(scene.AddPrimitive(std::move(line)));
    ASSERT_TRUE(scene.AddPrimitive(std::move(box)));
    for (const auto& [selected, reaches] :
         {std::pair<TPrimitive*, const char*>{guide, "RunInfoDialog 1"},
          {cube, "RunInfoDialog 0"}}) {
        scene.SetSelectedPrimitive(selected);
        // Cleared once for each primitive and not between key and menu, which is why the same
        // entry is expected twice.
        app_->log.clear();
        bool handled = false;
        EXPECT_EQ(Press('I', 0, kModCommand, &handled), 0);
        EXPECT_TRUE(handled);
        bool byMenu = false;
        // Item 7 of menu 4 is expected to reach the same command as Ctrl+I.
        EXPECT_EQ(app_->DispatchMenuCommand(4, 7, byMenu), 0);
        EXPECT_TRUE(byMenu);
        EXPECT_EQ(app_->log, (std::vector<std::string>{reaches, reaches}));
    }
    scene.SetSelectedPrimitive(nullptr);
}

// Ctrl+S is among the keys that work: the key code calls the save command without looking for a
// document, and the recorded one answers 0, so the key is taken. The letters that need a document
// leave the log empty and the key free.
TEST_F(KeysTest, WithoutADocumentOnlyTheApplicationsShortcutsWork) {
    const sKeyCase cases[] = {
        {"Ctrl+N", 'N', 0, kModCommand, {"NewDocumentCommand"}, true},
        {"Ctrl+O", 'O', 0, kModCommand, {"OpenDocumentCommand none"}, true},
        {"Ctrl+S", 'S', 0, kModCommand, {"SaveDocumentCommand"}, true},
        {"Ctrl+L", 'L', 0, kModCommand, {}, false},
        {"Ctrl+R", 'R', 0, kModCommand, {}, false},
        {"Ctrl+D", 'D', 0, kModCommand, {}, false},
        {"Ctrl+A", 'A', 0, kModCommand, {}, false},
        {"Ctrl+Z", 'Z', 0, kModCommand, {}, false},
        {"Tab", kVkTab, 9, 0, {}, false},
        {"Left", kVkLeft, 0, 0, {}, false},
    };
    ExpectKeys(cases);
}

TEST_F(KeysTest, AFailingCommandIsTheAnswerAndLeavesTheKey) {
    ASSERT_EQ(app_->NewDocument(), 0);
    // Set after the document is made. It affects the recorder's commands, not those CDispatchApp
    // records.
    app_->recorder->status = 9;
    for (int vkey : {'L', 'R'}) {
        // Starts as the opposite of what is expected, so the check below cannot pass on the
        // starting value.
        bool handled = true;
        EXPECT_EQ(Press(vkey, 0, kModCommand, &handled), 9);
        EXPECT_FALSE(handled);
    }
    // The arrows' status is the answer too, the key taken.
    bool handled = false;
    // PlainKey() marks the key as taken before it returns the status, so 9 arrives together with a
    // handled key.
    EXPECT_EQ(Press(kVkLeft, 0, 0, &handled), 9);
    EXPECT_TRUE(handled);
}

TEST_F(KeysTest, SharedTexturesToggleButTheKeyGoesOn) {
    const bool before = CModevaPrefs::UseSharedTextures();
    // No virtual key here: each character alone must be recognised. Two presses toggle twice and
    // bring back the first value, which is checked after the loop; one more press then shows that
    // a single toggle changes it.
    for (std::uint32_t character : {std::uint32_t('m'), std::uint32_t('M')}) {
        bool handled = true;
        EXPECT_EQ(Press(0, character, kModCommand, &handled), 0);
        EXPECT_FALSE(handled);
    }
    EXPECT_EQ(CModevaPrefs::UseSharedTextures(), before);
    bool handled = true;
    Press('M', 0, kModCommand, &handled);
    EXPECT_EQ(CModevaPrefs::UseSharedTextures(), !before);
    // The value is read through a static function, so it is shared beyond this application and has
    // to be put back for other tests.
    app_->Prefs().SetUseSharedTextures(before, false);
}

TEST_F(KeysTest, AltSpaceTogglesSoloModeWithOrWithoutADocument) {
    // Compared with the starting value, so the test does not depend on the default. Two presses
    // lead back to it.
    const bool before = app_->Prefs().SoloMode();
    bool handled = false;
    EXPECT_EQ(Press(kVkSpace, ' ', kModOption, &handled), 0);
    EXPECT_TRUE(handled);
    EXPECT_EQ(app_->Prefs().SoloMode(), !before);
    Press(kVkSpace, ' ', kModOption, &handled);
    EXPECT_EQ(app_->Prefs().SoloMode(), before);
    // A plain space is no shortcut.
    ASSERT_EQ(app_->NewDocument(), 0);
    // With a document the plain space gets as far as PlainKey(), which has no branch for it.
    // Panning with space is the heartbeat's work, not the key procedure's.
    EXPECT_EQ(Press(kVkSpace, ' ', 0, &handled), 0);
    EXPECT_FALSE(handled);
}

TEST_F(KeysTest, KeyReleasesAreNoShortcuts) {
    ASSERT_EQ(app_->NewDocument(), 0);
    CPlatformData data;
    // The same key going down would pan, and a document is there, so the kind of event is all that
    // can turn it away.
    data.message = long(eTalmoEvent::kKeyUp);
    data.wParam = kVkLeft;
    CElement* by = nullptr;
    EXPECT_EQ(StandardLayerKeyProc(&layer_, by, data), 0);
    EXPECT_EQ(by, nullptr);
    EXPECT_TRUE(app_->log.empty());
}

// ---- tools held by a key -------------------------------------------------------------

class HeldToolTest : public HeadlessAppTest {
  protected:
    // The base comes first because it makes |app_|. The recorder is then lent this fixture's
    // elements, and the panel begins with its heartbeat on, so that the first beat over the view
    // has something to switch off.
    void SetUp() override {
        HeadlessAppTest::SetUp();
        ASSERT_EQ(app_->NewDocument(), 0);
        app_->recorder->mainView = &view_;
        app_->recorder->hoverPanels = {&panel_};
        panel_.SetWanted(CElement::kWantsHeartbeat, 1);
    }
    CModevaDoc& Doc() { return *app_->CurrentDoc(); }
    // A key goes down or up, with the modifiers then held.
    void Key(eTalmoEvent kind, int vkey, std::uint32_t mods) {
        sTalmoEvent e;
        e.kind = kind;
        e.time = app_->Script().Now();
        e.vkey = vkey;
        e.modifiers = mods;
        app_->Script().Script(e);
        app_->Loop()->Pump();
    }
    // Pressed and released at |inside_|, so the button never takes the pointer out of the view.
    void Button(bool down) {
        sTalmoEvent e;
        e.kind = down ? eTalmoEvent::kButtonDown : eTalmoEvent::kButtonUp;
        e.time = app_->Script().Now();
        e.x = inside_.x;
        e.y = inside_.y;
        app_->Script().Script(e);
        app_->Loop()->Pump();
    }
    // Moves the pointer without scripting an event.
    void PointerAt(const C2iVector& p) {
        app_->Loop()->SetPointerLoc(int(p.x), int(p.y));
    }
    // The element is ignored by the procedure, and the point matters just for the call that ends
    // the panels' hover.
    void Beat() { StandardLayerHeartbeatProc(nullptr, C2iVector()); }

    // Top, left, bottom, right: the view spans 100 to 400 across and 100 to 300 down, so |inside_|
    // lies in it and |outside_| to its upper left.
    CElement view_{
        CElemCreate(CiRect(100, 100, 300, 400), 1, 1, 0, "view", nullptr, nullptr)};
    CElement panel_{
        CElemCreate(CiRect(0, 0, 50, 50), 1, 1, 0, "panel", nullptr, nullptr)};
    const C2iVector inside_{150, 150};
    const C2iVector outside_{20, 20};
};

TEST_F(HeldToolTest, SpaceOverTheViewPansUntilReleasedInEitherMode) {
    // Each tool must come back as itself, which shows that the saved value is used and not a fixed
    // default.
    for (std::int32_t tool : {kToolSelect, kToolZoom, kToolEditTexture}) {
        Doc().SetInteractionMode(tool, false, 0);
        PointerAt(inside_);
        Key(eTalmoEvent::kKeyDown, kVkSpace, 0);
        Beat();
        EXPECT_EQ(Doc().GetInteractionMode(), kToolPan) << tool;
        EXPECT_EQ(app_->SavedTool(), tool);
        // A second beat with space still down must not save pan over the first tool; the check of
        // SavedTool() after the release would then fail.
        Beat();
        EXPECT_EQ(Doc().GetInteractionMode(), kToolPan) << "held";
        Key(eTalmoEvent::kKeyUp, kVkSpace, 0);
        // Released anywhere: the tool before comes back.
        PointerAt(outside_);
        // The pointer is outside now, yet the tool is restored, because ending a hold does not ask
        // where the pointer is.
        Beat();
        EXPECT_EQ(Doc().GetInteractionMode(), tool);
        EXPECT_EQ(app_->SavedTool(), -1);
    }
}

// The key state is the same as in the test above; the pointer's place alone prevents the hold. The
// new document starts with the select tool, which must remain.
TEST_F(HeldToolTest, SpaceOutsideTheViewDoesNothing) {
    PointerAt(outside_);
    Key(eTalmoEvent::kKeyDown, kVkSpace, 0);
    Beat();
    EXPECT_EQ(Doc().GetInteractionMode(), kToolSelect);
    EXPECT_EQ(app_->SavedTool(), -1);
    Key(eTalmoEvent::kKeyUp, kVkSpace, 0);
}

TEST_F(HeldToolTest, GlueStaysWhileTheButtonIsDownAfterCtrlGoesUp) {
    PointerAt(inside_);
    Key(eTalmoEvent::kKeyDown, kVkControl, kModCommand);
    Beat();
    EXPECT_EQ(Doc().GetInteractionMode(), kToolGlue);
    // The button goes down before Ctrl comes up, so at the next beat one of glue's two conditions
    // still holds.
    Button(true);
    Key(eTalmoEvent::kKeyUp, kVkControl, 0);
    Beat();
    EXPECT_EQ(Doc().GetInteractionMode(), kToolGlue) << "the drag goes on";
    Button(false);
    // Now neither Ctrl nor the button is down, and the select tool saved at the first beat
    // returns.
    Beat();
    EXPECT_EQ(Doc().GetInteractionMode(), kToolSelect);
}

// Shift is first tried alone, then together with space.
TEST_F(HeldToolTest, ShiftAddsPointsInEditModeAndSpaceWinsOverIt) {
    PointerAt(inside_);
    Key(eTalmoEvent::kKeyDown, kVkShift, kModShift);
    Beat();
    EXPECT_EQ(Doc().GetInteractionMode(), kToolAddPoint);
    Key(eTalmoEvent::kKeyUp, kVkShift, 0);
    Beat();
    EXPECT_EQ(Doc().GetInteractionMode(), kToolSelect);
    Key(eTalmoEvent::kKeyDown, kVkShift, kModShift);
    // No beat comes between the two keys, so both are seen at once: add point is chosen, then
    // replaced by pan, and the saved tool is select and not add point.
    Key(eTalmoEvent::kKeyDown, kVkSpace, kModShift);
    Beat();
    EXPECT_EQ(Doc().GetInteractionMode(), kToolPan);
    EXPECT_EQ(app_->SavedTool(), kToolSelect);
    // Both keys are up before the next beat; with shift still down, a later beat would borrow add
    // point again.
    Key(eTalmoEvent::kKeyUp, kVkSpace, kModShift);
    Key(eTalmoEvent::kKeyUp, kVkShift, 0);
    Beat();
    EXPECT_EQ(Doc().GetInteractionMode(), kToolSelect);
}

TEST_F(HeldToolTest, AnotherToolChosenMeanwhileForgetsTheHeldOne) {
    PointerAt(inside_);
    Key(eTalmoEvent::kKeyDown, kVkSpace, 0);
    Beat();
    ASSERT_EQ(Doc().GetInteractionMode(), kToolPan);
    // The tool bar chooses zoom while space is down.
    Doc().SetInteractionMode(kToolZoom, false, 0);
    // A hold is still recorded, so no new one starts although space is down. The current tool is
    // none of the three that can be held, so the saved select tool is dropped and zoom stays.
    Beat();
    EXPECT_EQ(app_->SavedTool(), -1);
    // Released before the next beat, which would otherwise borrow pan again, this time from zoom.
    Key(eTalmoEvent::kKeyUp, kVkSpace, 0);
    Beat();
    EXPECT_EQ(Doc().GetInteractionMode(), kToolZoom);
}

TEST_F(HeldToolTest, ThePanelsHoverOnlyWhileThePointerIsOutsideTheView) {
    PointerAt(inside_);
    Beat();
    EXPECT_EQ(panel_.Wanted(CElement::kWantsHeartbeat), 0);
    PointerAt(outside_);
    Beat();
    EXPECT_NE(panel_.Wanted(CElement::kWantsHeartbeat), 0);
    // The view's edge counts as inside.
    PointerAt(C2iVector(400, 300));
    // (400, 300) is the lower right corner of the view, so this checks both inclusive edges at
    // once.
    Beat();
    EXPECT_EQ(panel_.Wanted(CElement::kWantsHeartbeat), 0);
}

TEST_F(HeldToolTest, TheHeartbeatRunsOnlyInFront) {
    // Compared as a difference, since the count may already have moved during set-up.
    const unsigned long before = app_->pulse_;
    app_->Script().SetFront(false);
    // Dispatch and queue are off, so what remains is the pulse and the pointer, and both depend on
    // being in front.
    app_->Heartbeat(false, true, false);
    EXPECT_EQ(app_->pulse_, before);
    app_->Script().SetFront(true);
    app_->Heartbeat(false, true, false);
    EXPECT_EQ(app_->pulse_, before + 1);
}

TEST_F(HeldToolTest, ThePointerOverTheViewFollowsTheTool) {
    ASSERT_EQ(app_->OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
    PointerAt(inside_);
    // |cursor| is the number the application reports, 1000 above the shape's own: zoom is shape 2
    // and cursor 1002, zoom out with option is 1003. The arrow is 0 in both.
    struct sCase {
        std::int32_t tool;
        std::uint32_t mods;
        long cursor;
    };
    const sCase cases[] = {
        {kToolPan, 0, 1001},  {kToolZoom, 0, 1002},        {kToolZoom, kModOption, 1003},
        {kToolGlue, 0, 1006}, {kToolEditTexture, 0, 1997}, {kToolSelect, 0, 0},
    };
    for (const sCase& c : cases) {
        // A modifier reaches the platform's state through an event, so each case presses the menu
        // key with its modifiers and releases it afterwards, leaving none for the next case.
        Key(eTalmoEvent::kKeyDown, kVkMenu, c.mods);
        Doc().SetInteractionMode(c.tool, false, 0);
        app_->PointerHeart(0);
        EXPECT_EQ(app_->Cursor(), c.cursor) << c.tool;
        Key(eTalmoEvent::kKeyUp, kVkMenu, 0);
    }
    // Add point leaves it.
    Doc().SetInteractionMode(kToolGlue, false, 0);
    app_->PointerHeart(0);
    Doc().SetInteractionMode(kToolAddPoint, false, 0);
    app_->PointerHeart(0);
    EXPECT_EQ(app_->Cursor(), 1006);
    // Out of the view, the arrow; under a modal phase nothing changes.
    PointerAt(outside_);
    // The view had chosen the cursor, so leaving it gives the arrow back.
    app_->PointerHeart(0);
    EXPECT_EQ(app_->Cursor(), 0);
    PointerAt(inside_);
    // With a modal phase begun the view sets no shape, so coming back over it leaves the arrow.
    app_->BeginModality();
    app_->PointerHeart(0);
    EXPECT_EQ(app_->Cursor(), 0);
    app_->EndModality();
}

TEST_F(HeldToolTest, TheEditTextureToolShowsAnEditedFaceOnlyOverOne) {
    ASSERT_EQ(app_->OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
    TWorldScene& scene = Doc().Scene();
    // A box of 2 x 3 x 1.5 at the origin.
    auto box = std::make_unique<TCubePrimitive>(TRefString("Box"));
    // Nine values in the order of the primitive's state: the first six are zero and the last three
    // are the size.
    const double parameters[] = {0, 0, 0, 0, 0, 0, 2, 3, 1.5};
    for (std::uint32_t i = 0; i < 9; ++i) {
        box->GetStateObject()->SetValue(i, parameters[i]);
    }
    ASSERT_TRUE(scene.AddPrimitive(std::move(box)));
    // The world camera looks at the box from the front.
    const TVector3D centre = scene.GetBoundingBox().GetCenter();
    TWorldCamera& camera = scene.GetWorldCamera();
    // Ten units in front of the centre along y and two above it, looking at the centre.
    const TVector3D eye = centre + TVector3D(0, -10, 2);
    camera.SetAngles(CameraAnglesFromLookAt(eye, centre, TVector3D(0, 0, 1)));
    camera.SetEye(eye);
    // The camera's image is 400 by 300, the same as the view below, so that a projected point can
    // be used directly as a point of the view.
    camera.SetScreenFromBox(TBox2D(0, 0, 400, 300));
    // Placed at the origin, so that pointer and view coordinates are the same here.
    CElement view(CElemCreate(CiRect(0, 0, 300, 400), 1, 1, 0, "view", nullptr, nullptr));
    app_->recorder->mainView = &view;
    // Projecting the centre gives the pixel whose ray leads back through the box. It is cut to
    // whole pixels, and the corner point (5, 5) serves as the miss.
    const TVector2D over = camera.Project(centre);
    const C2iVector onBox(long(over.x), long(over.y));
    const C2iVector offBox(5, 5);
    Doc().SetInteractionMode(kToolEditTexture, false, 0);
    // The modifier is down just while the shape is chosen; the cursor is read after the release,
    // with no further call to PointerHeart() here.
    const auto shapeAt = [&](const C2iVector& p, std::uint32_t mods) {
        Key(eTalmoEvent::kKeyDown, kVkMenu, mods);
        PointerAt(p);
        app_->PointerHeart(0);
        Key(eTalmoEvent::kKeyUp, kVkMenu, 0);
        return app_->Cursor();
    };
    EXPECT_EQ(shapeAt(onBox, kModOption), 1997) << "no edits yet";
    // All six faces get an edit, so the result does not depend on which face the ray meets first.
    for (std::uint32_t face = 0; face < 6; ++face) {
        ASSERT_TRUE(scene.GetTextureEdits().Add(
            TRefString("Box"), face,
            TRefString(("Box-" + std::to_string(face) + ".png").c_str()), 0));
    }
    EXPECT_EQ(shapeAt(onBox, kModOption), 1996);
    // The edits exist, but the ray misses the box, so there is no face to look up.
    EXPECT_EQ(shapeAt(offBox, kModOption), 1997);
    EXPECT_EQ(shapeAt(onBox, 0), 1997) << "without Alt no test";
    // |view| is local and is destroyed before the application, so the recorder must not keep its
    // address.
    app_->recorder->mainView = nullptr;
}

}  // namespace
