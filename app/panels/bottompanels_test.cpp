// The bottom panels built from the program's element file over a document
// with a box: the tabs follow the user and the document's hints, and the
// animation panel's playback runs on the scripted clock, paced by the
// frame rate, with scripted keys and clicks.
#include "app/panels/bottompanels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/document/modevadoc.h"
#include "app/panels/animationpanel.h"
#include "app/panels/creationfixture_test.h"
#include "app/panels/creationpanel.h"
#include "app/panels/primitiveselector.h"
#include "model/primitives/boxprimitives.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/shellhost.h"
#include "platform/talmo/timer.h"
#include "platform/vantrel/scrolling.h"
#include "platform/vantrel/tipmanager.h"
#include "platform/vantrel/vantrel_test.h"
#include "render/drasktask.h"
#include "scene/camera/worldcamera.h"
#include "scene/constraints/vertexref.h"
#include "scene/keyframeinterpolator.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"
#include "talmoui/txelement.h"

namespace bottomtest {

// The main view: counts the frames drawn and notes, for each, the clock,
// the world camera's eye and the selected key frame; drawing may take
// |drawMs| of the scripted clock.
class CFakeMainView : public CTalmoView, public MMainView {
  public:
    // Only refresh hints count as frames; the other hints the document sends its views are
    // answered with 0 and leave no note.
    long Update(long hint, std::intptr_t, std::intptr_t, std::intptr_t,
                std::intptr_t) override {
        if (hint != kHintRefresh || scene == nullptr) {
            return 0;
        }
        // Noted before the clock is advanced below, so this is when the draw begins. With |drawMs|
        // at 80, two neighbouring entries lie at least 80 ms apart.
        times.push_back(CTimer::MilliSeconds());
        eyes.push_back(scene->GetWorldCamera().GetEye());
        // -2 marks a draw made without an animation panel, which keeps it apart from a real index.
        selections.push_back(CAnimationPanel::sInstance != nullptr
                                 ? CAnimationPanel::sInstance->SelectedIndex()
                                 : -2);
        if (script != nullptr && drawMs > 0) {
            script->Advance(drawMs);
        }
        if (onDraw) {
            // The frame is already in |times|, so the callback counts from 1: the first draw
            // passes 1.
            onDraw(times.size());
        }
        // At least one frame has been noted here, so a |failAt| of 0 never matches. With 4, the
        // first three draws answer 0 and the fourth answers 9.
        return times.size() == failAt ? 9 : 0;
    }
    void ReleaseRendering() override {}
    void ResetInteraction() override {}
    // Forgets the notes only; |drawMs|, |failAt| and |onDraw| stay set until a test changes them.
    void Clear() {
        times.clear();
        eyes.clear();
        selections.clear();
    }

    TWorldScene* scene = nullptr;
    CScriptedBackEnd* script = nullptr;
    std::uint32_t drawMs = 0;
    // The draw that fails (with 9); 0: none.
    std::size_t failAt = 0;
    std::function<void(std::size_t drawn)> onDraw;
    std::vector<std::uint32_t> times;
    std::vector<TVector3D> eyes;
    std::vector<std::int32_t> selections;
};

// The scripted application, the document's shell host, on a canvas wide
// enough for the bottom panels.
using CBottomHost = creationtest::CPanelHost;

// Playback's host: the scripted heartbeat, the canvas's root for keys and
// a layer holding a button that counts its presses.
class CTestPlaybackHost : public MPlaybackHost {
  public:
    CElement* KeyElement() override { return key; }
    CElement* StandardLayer() override { return layer; }
    CElement* key = nullptr;
    CElement* layer = nullptr;
};

// A global, because a button procedure is a plain function without access to the fixture. SetUp
// resets it for every test.
int gLayerPresses = 0;
long CountPress(CElement* element, CElement*& handled, const C2iVector&, CPlatformData&) {
    ++gLayerPresses;
    // Marks the press as taken by this element, which BottomTabButtonProc does not do.
    handled = element;
    return 0;
}

class BottomPanelsTest : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_TRUE(DraskStartup(nullptr, false));
        CCreationPanel::Initialize();
        CPrimitiveSelector::Initialize();
        CAnimationPanel::Initialize();
        ASSERT_EQ(host.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        env = std::make_unique<CResourceEnv>(
            CFileSp(MODEVA_DATA_DIR "/velmos/data/BottomPanels.dat"));
        ASSERT_TRUE(env->IsValid()) << env->ErrorText();
        doc = std::make_unique<CModevaDoc>();
        host.document = doc.get();
        // Kept because AddPin ties its constraint to this photograph's name.
        photo = doc->AddPlaceholderPhotograph();
        ASSERT_NE(photo, nullptr);
        auto box = std::make_unique<TCubePrimitive>(TRefString("Box"));
        // Nine state values by index: 0 to 5 are zero, 6 to 8 are one.
        const double values[] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
        for (std::uint32_t i = 0; i < 9; ++i) {
            box->GetStateObject()->SetValue(i, values[i]);
        }
        ASSERT_TRUE(doc->Scene().AddPrimitive(std::move(box)));
        LookAtTheBox(0);

        ASSERT_EQ(CBottomPanels::Create(panels, *env, "$body"), 0);
        // From here on the root holds the panels, and TearDown destroys them through it, hence the
        // plain pointer.
        ASSERT_EQ(host.Root().AddDescendent(panels, 16, 0, nullptr, CExSysCreation()), 0);
        // Presses on the panels' buttons land there; the layer's button lies
        // beside them.
        panels->SetLocation(C2iVector(0, 0), 0);
        layer = VtAdd<CElement>(host.Root(), "$layer", CiRect{300, 1000, 400, 1280});
        layerButton = VtAdd<CControl>(*layer, "$tool", CiRect{10, 10, 60, 100});
        layerButton->SetButton(&CountPress);
        gLayerPresses = 0;
        CExObject parms{CExObjCreate()};
        parms.SetUserData(CExObject::kUserData0,
                          reinterpret_cast<std::intptr_t>(env.get()));
        // Finished before being added as a view, so the first hint already finds both panels and
        // the container.
        ASSERT_EQ(panels->FinishCreate(parms), 0);
        ASSERT_EQ(doc->AddView(panels), 0);
        // Added as a view of its own, because CBottomPanels::Update passes hints on to the
        // creation panel only.
        ASSERT_EQ(doc->AddView(panels->AnimationPanel()), 0);
        view.scene = &doc->Scene();
        view.script = host.script;
        ASSERT_EQ(doc->AddView(&view), 0);
        playbackHost.key = &host.Root();
        playbackHost.layer = layer;
        // The playback host is set for the whole program while the object is a member of this
        // fixture, so TearDown has to take it back.
        SetPlaybackHost(&playbackHost);
    }
    void TearDown() override {
        SetPlaybackHost(nullptr);
        // The document knows its views by plain pointers, so they are all removed before the
        // panels are destroyed and the document goes.
        doc->RemoveView(&view, 0);
        doc->RemoveView(panels->AnimationPanel(), 0);
        doc->RemoveView(panels, 0);
        host.Root().DestroyDescendent(panels, 1, 0);
        // The destructors must have cleared both instance pointers, or the next test would start
        // with a dangling one.
        EXPECT_EQ(CBottomPanels::sInstance, nullptr);
        EXPECT_EQ(CAnimationPanel::sInstance, nullptr);
        host.document = nullptr;
        doc.reset();
        // In the reverse order of the Initialize calls in SetUp.
        CAnimationPanel::Terminate();
        CPrimitiveSelector::Terminate();
        CCreationPanel::Terminate();
        DraskShutdown();
    }

    TWorldScene& Scene() { return doc->Scene(); }
    TKeyframeInterpolator& Keyframes() { return Scene().GetKeyframes(); }
    CAnimationPanel& Animation() { return *panels->AnimationPanel(); }
    void LookAtTheBox(int step) {
        TWorldCamera& world = Scene().GetWorldCamera();
        // Each step moves the eye, so key frames can be told apart by it alone: step 0 gives (1.8,
        // -3.0, 1.8) and step 2 gives (2.4, -3.0, 2.2).
        const TVector3D eye(1.8 + 0.3 * step, -3.0, 1.8 + 0.2 * step);
        world.SetEye(eye);
        world.SetAngles(
            CameraAnglesFromLookAt(eye, TVector3D(0.5, 0.5, 0.5), TVector3D(0, 0, 1)));
        world.SetFocalLength(35.0);
    }
    void AddPin() {
        // Pins vertex 0 of the box in the photograph. The tab cases use it to turn the scene into
        // one that allows navigation mode.
        Scene().AddConstraint(std::make_unique<TSymbolicPointConstraint>(
            1, 2, TVertexName(TRefString("Box"), 0), photo->GetNameRef()));
    }
    // Overloads the accessor above: with a number it adds that many key frames, each from its own
    // camera place. The document's hint for an added key frame also brings up the animation tab,
    // so tests that click on that panel need no tab press.
    void Keyframes(int n) {
        for (int i = 0; i < n; ++i) {
            LookAtTheBox(i);
            ASSERT_EQ(doc->AddKeyframe(-1), 0);
        }
    }
    // Calls the button procedure directly, without the canvas, so the result is the procedure's
    // own status and no clock time is scripted.
    long PressTab(const char* name) {
        CElement* tab = nullptr;
        EXPECT_EQ(panels->FindByPathName(name, tab), 0) << name;
        CElement* handled = nullptr;
        CPlatformData data;
        return BottomTabButtonProc(tab, handled, C2iVector(1, 1), data);
    }
    // The same shortcut for the animation panel's buttons; ClickAt is the way through the canvas.
    long PressTransport(const char* name) {
        CElement* button = nullptr;
        EXPECT_EQ(Animation().FindByPathName(name, button), 0) << name;
        CElement* handled = nullptr;
        CPlatformData data;
        return CAnimationPanel::TransportButtonProc(button, handled, C2iVector(1, 1),
                                                    data);
    }
    bool WorldAt(const TVector3D& eye) {
        // Compares the eye only, within a small tolerance for rounding; the angles and the focal
        // length are not looked at.
        return (Scene().GetWorldCamera().GetEye() - eye).Length() < 1e-9;
    }
    bool WorldAtKeyframe(std::int32_t i) {
        return WorldAt(Keyframes().GetKeyframe(i)->GetEye());
    }
    // The middle of the animation panel's button |name| on the desktop.
    C2iVector ButtonMiddle(const char* name) {
        CElement* button = nullptr;
        EXPECT_EQ(Animation().FindByPathName(name, button), 0) << name;
        const CiRect r = button->LocalToTalmoDesktop(button->LocalLocation());
        return C2iVector(r.left + r.Width() / 2, r.top + r.Height() / 2);
    }
    // Only puts the click into the script for clock time |at|. Since Play returns when playback is
    // over, input meant for the middle of a run has to be scripted before Play is called.
    void ClickAt(std::uint32_t at, const C2iVector& p) { host.Click(at, p.x, p.y, 10); }
    std::uint32_t Now() const { return host.script->Now(); }
    // Plays and answers Play's status; |view| notes the frames.
    long Play() {
        // Clearing first makes the counts in |view| those of this run alone. A test that compares
        // two runs must copy the notes in between.
        view.Clear();
        return Animation().Play();
    }

    CBottomHost host;
    std::unique_ptr<CResourceEnv> env;
    std::unique_ptr<CModevaDoc> doc;
    TWorldImage* photo = nullptr;
    CBottomPanels* panels = nullptr;
    CElement* layer = nullptr;
    CControl* layerButton = nullptr;
    CFakeMainView view;
    CTestPlaybackHost playbackHost;
};

TEST_F(BottomPanelsTest, FinishingShowsTheCreationTabWithItsPartsAndTips) {
    EXPECT_EQ(CBottomPanels::sInstance, panels);
    ASSERT_NE(panels->Panels(), nullptr);
    EXPECT_EQ(panels->Panels()->Panel(1), panels->CreationPanel());
    EXPECT_EQ(panels->Panels()->Panel(2), panels->AnimationPanel());
    EXPECT_EQ(panels->ShownTab(), 1);
    EXPECT_TRUE(panels->CreationPanel()->Visible());
    EXPECT_FALSE(panels->AnimationPanel()->Visible());
    EXPECT_EQ(panels->CreationTabTitle()->TxStyle(), panels->WhiteStyle());
    EXPECT_EQ(panels->AnimationTabTitle()->TxStyle(), panels->BlackStyle());
    EXPECT_EQ(panels->WhiteStyle()->Color().value, 0xFFFFFFFFu);
    EXPECT_TRUE(panels->WhiteStyle()->Desc().bold);
    // Both panels were finished with the manager; without a floating window
    // the two left parts and the creation panel's 17 tiles are subscribed.
    EXPECT_EQ(panels->CreationPanel()->TipManager(), panels->TipManager());
    EXPECT_NE(Animation().FrameImage(), nullptr);
    EXPECT_EQ(panels->TipManager()->Subscribers(), 2u + 17u);
    CElement* info = nullptr;
    ASSERT_EQ(panels->FindByPathName("$status bar|$status info", info), 0);
    EXPECT_GE(info->Location().Width(), 646);
}

TEST_F(BottomPanelsTest, ARecordWithoutATabTitleIsRefused) {
    // A record with nothing but its body. The search already ends at "$creation tab", the first
    // part that SetUpTab looks for.
    auto missing = Env({Record("elem", 1, "$p", VtElemRecord("$p", {0, 0, 50, 50}))});
    CBottomPanels* bare = nullptr;
    ASSERT_EQ(CBottomPanels::Create(bare, *missing, "$p"), 0);
    CExObject parms{CExObjCreate()};
    // The good element file is passed, so both title styles load and the 14 can only come from the
    // missing part.
    parms.SetUserData(CExObject::kUserData0, reinterpret_cast<std::intptr_t>(env.get()));
    EXPECT_EQ(bare->FinishCreate(parms), 14);
    // Never added to a root, so the test deletes it itself.
    delete bare;
    // Constructing |bare| took over the instance pointer and deleting it left null; the fixture's
    // panels are put back.
    CBottomPanels::sInstance = panels;
}

// The tabs as the user and the document's hints move them.
TEST_F(BottomPanelsTest, TabsFollowTheUserTheSceneModeAndAddedKeyframes) {
    struct sCase {
        const char* what;
        bool pin;
        std::function<void(BottomPanelsTest&)> act;
        // The expected tab and mode are separate fields because they may differ: a tab can change
        // without the mode.
        long tab;
        bool navigation;
    };
    // All cases share one scene and a pin is never removed, so the case without pins has to come
    // first.
    const std::vector<sCase> cases = {
        {"animation tab without pins", false,
         [](BottomPanelsTest& t) { EXPECT_EQ(t.PressTab("$animation tab"), 0); }, 1,
         false},
        {"animation tab in a suitable scene", true,
         [](BottomPanelsTest& t) { EXPECT_EQ(t.PressTab("$animation tab"), 0); }, 2,
         true},
        {"then hint 6 still in navigation mode", true,
         [](BottomPanelsTest& t) {
             EXPECT_EQ(t.PressTab("$animation tab"), 0);
             // The hint is sent by hand while the mode is unchanged; Update must leave the
             // animation tab alone.
             EXPECT_EQ(t.doc->UpdateAllViews(kHintSceneMode, 0, 0, 0, 0, nullptr), 0);
         },
         2, true},
        {"a key frame added from the menus", true,
         [](BottomPanelsTest& t) { EXPECT_EQ(t.doc->AddKeyframe(-1), 0); }, 2, false},
        {"back in edit mode", true,
         [](BottomPanelsTest& t) {
             EXPECT_EQ(t.PressTab("$animation tab"), 0);
             // Leaving navigation mode has to bring back the creation tab without a press.
             EXPECT_EQ(t.doc->SetSceneMode(kEditMode, false, false), 0);
         },
         1, false},
        {"creation tab in navigation mode", true,
         [](BottomPanelsTest& t) {
             EXPECT_EQ(t.PressTab("$animation tab"), 0);
             // The creation tab shows, yet the document goes on navigating.
             EXPECT_EQ(t.PressTab("$creation tab"), 0);
         },
         1, true},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the creation tab in edit mode, whatever the one before left
        // behind.
        ASSERT_EQ(panels->ShowTab(CBottomPanels::kCreationTab), 0);
        ASSERT_EQ(doc->SetSceneMode(kEditMode, false, true), 0);
        ASSERT_EQ(panels->ShownTab(), 1);
        // One pin is enough for all later cases, so it is added only once.
        if (c.pin && Scene().CountImagePins(nullptr) == 0) {
            AddPin();
        }
        c.act(*this);
        EXPECT_EQ(panels->ShownTab(), c.tab);
        EXPECT_EQ(doc->InNavigationMode(), c.navigation);
        // The tab's number is also its panel's number in the container.
        CElement* shown = panels->Panels()->Panel(c.tab);
        EXPECT_TRUE(shown->Visible());
        EXPECT_EQ(panels->CreationTabTitle()->TxStyle(),
                  c.tab == 1 ? panels->WhiteStyle() : panels->BlackStyle());
        EXPECT_EQ(panels->AnimationTabTitle()->TxStyle(),
                  c.tab == 2 ? panels->WhiteStyle() : panels->BlackStyle());
        // ChooseTab and ShowTab each hold a busy pointer object; after the nested pair the pointer
        // must be ready again.
        EXPECT_FALSE(host.PointerBusy());
    }
}

TEST_F(BottomPanelsTest, EveryHintReachesTheCreationPanelFirst) {
    CControl* floor = panels->CreationPanel()->FloorSelector()->IconControl();
    ASSERT_NE(floor, nullptr);
    // 999 stands for a hint that CBottomPanels::Update has no branch for; it must be passed on as
    // well.
    for (long hint : std::vector<long>{kHintRefresh, kHintGeometryChanged, kHintSceneMode,
                                       kHintKeyframeAdded, kHintPrefsValue, 999L}) {
        SCOPED_TRACE(hint);
        // Disabled anew in every round, so finding the floor enabled afterwards proves that this
        // very hint arrived.
        ASSERT_EQ(panels->CreationPanel()->DisableFloorButton(), 0);
        ASSERT_EQ(floor->Enabled(), 0);
        EXPECT_EQ(panels->Update(hint, 0, 0, 0, 0), 0);
        // The scene holds the box: the creation panel enables the floor.
        EXPECT_EQ(floor->Enabled(), 1);
    }
}

// ---- playback ------------------------------------------------------------------

// 3 key frames over 2 s at 20 frames per second: 41 frames, frame k shown
// no earlier than k / 20 s after the start, none skipped when drawing is
// slower than that.
TEST_F(BottomPanelsTest, PlaybackIsPacedByTheFrameRateAndSkipsNoFrame) {
    Keyframes(3);
    ASSERT_EQ(Keyframes().GetDuration(), 2.0);
    ASSERT_EQ(Keyframes().GetFrameRate(), 20);
    ASSERT_EQ(Keyframes().FrameCount(), 41);
    // A frame has 50 ms at 20 frames per second. 0 leaves all of it for waiting, while 80 overruns
    // every frame: 41 draws then take at least 3280 ms, and still none may be dropped.
    for (std::uint32_t drawMs : {0u, 80u}) {
        SCOPED_TRACE(drawMs);
        view.drawMs = drawMs;
        const std::uint32_t start = Now();
        EXPECT_EQ(Play(), 0);
        ASSERT_EQ(view.times.size(), 41u);
        for (std::size_t k = 0; k < view.times.size(); ++k) {
            // Frame k is due k times 50 ms after the start, so the last one, k = 40, comes no
            // earlier than 2000 ms.
            EXPECT_GE(view.times[k] - start, k * 50) << k;
        }
        // These properties only go into the test report; nothing is checked against them.
        RecordProperty(drawMs == 0 ? "last_frame_ms" : "last_frame_ms_slow",
                       int(view.times.back() - start));
        RecordProperty(drawMs == 0 ? "played_ms" : "played_ms_slow", int(Now() - start));
        if (drawMs == 0) {
            // An upper limit makes sense only when drawing takes no time: the whole run may last
            // less than 100 ms, or two frames, beyond its 2 s.
            EXPECT_GE(view.times.back() - start, 2000u);
            EXPECT_LT(Now() - start, 2100u);
        }
        // The path does not loop: it stops and goes back to key frame 0.
        EXPECT_TRUE(WorldAtKeyframe(0));
        EXPECT_EQ(Animation().SelectedIndex(), 0);
        // Reaching the end is no pause, so there is nothing to resume and the second round starts
        // at the beginning again.
        EXPECT_EQ(Animation().ResumePending(), 0);
        EXPECT_EQ(Animation().PlayButton()->GetValue(0), 0.0);
    }
}

TEST_F(BottomPanelsTest, TheSelectionFollowsTheSegmentBeingPlayed) {
    Keyframes(3);
    ASSERT_EQ(Play(), 0);
    ASSERT_EQ(view.selections.size(), 41u);
    for (std::size_t i = 0; i < view.selections.size(); ++i) {
        // Three key frames make two segments. Frames 0 to 19 belong to segment 0 and frames 20 to
        // 40 to segment 1; the last frame keeps 1, although it stands on key frame 2.
        EXPECT_EQ(view.selections[i], i >= 20 ? 1 : 0) << i;
    }
}

// Keys and clicks during playback, each a table case: what the user does
// how long after the start, and how playback ends.
TEST_F(BottomPanelsTest, KeysAndClicksStopOrPauseThePlayback) {
    Keyframes(3);
    struct sCase {
        const char* what;
        // |at| is a time on the scripted clock, not a delay; the loop below adds the delay.
        std::function<void(BottomPanelsTest&, std::uint32_t at)> input;
        bool paused;
        bool atFirstKeyframe;
    };
    const std::vector<sCase> cases = {
        {"Escape stops",
         [](BottomPanelsTest& t, std::uint32_t at) {
             t.host.script->Key(at, kVkEscape, 0);
         },
         false, true},
        {"A pauses",
         [](BottomPanelsTest& t, std::uint32_t at) { t.host.script->Key(at, 'A', 'A'); },
         true, false},
        {"a pauses",
         [](BottomPanelsTest& t, std::uint32_t at) { t.host.script->Key(at, 'A', 'a'); },
         true, false},
        {"a click on stop",
         [](BottomPanelsTest& t, std::uint32_t at) {
             t.ClickAt(at, t.ButtonMiddle("$stop"));
         },
         false, true},
        {"a click on play after 200 ms",
         [](BottomPanelsTest& t, std::uint32_t at) {
             t.ClickAt(at, t.ButtonMiddle("$play"));
         },
         true, false},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the pause that the case before may have left, so that each run starts at key frame
        // 0.
        ASSERT_EQ(PressTransport("$stop"), 0);
        // 600 ms at 50 ms a frame is about 12 frames: well inside the limits of 5 and 41 checked
        // below, and past the 200 ms in which a click on play is ignored.
        c.input(*this, Now() + 600);
        EXPECT_EQ(Play(), 0);
        EXPECT_GT(view.times.size(), 5u);
        EXPECT_LT(view.times.size(), 41u);
        // The pause and stop requests last only for the run; a pause leaves just |ResumePending|
        // behind.
        EXPECT_EQ(Animation().Paused(), 0);
        EXPECT_EQ(Animation().StopRequested(), 0);
        EXPECT_EQ(Animation().ResumePending(), c.paused ? 1 : 0);
        // A stop goes back to key frame 0, while a pause leaves the camera where it was on the
        // path.
        EXPECT_EQ(WorldAtKeyframe(0), c.atFirstKeyframe);
        EXPECT_EQ(Animation().PlayButton()->GetValue(0), 0.0);
    }
}

TEST_F(BottomPanelsTest, AClickOnPlayWithin200msOfTheStartIsIgnored) {
    Keyframes(3);
    ClickAt(Now() + 100, ButtonMiddle("$play"));
    EXPECT_EQ(Play(), 0);
    // All 41 frames were drawn, so the click neither paused nor stopped the run.
    EXPECT_EQ(view.times.size(), 41u);
    EXPECT_EQ(Animation().ResumePending(), 0);
}

// A pause at segment 2 resumes there at the same step: the two runs
// together show the frames of one uninterrupted run. "$next frame" in
// between makes the next play start at key frame 0.
TEST_F(BottomPanelsTest, APauseResumesWhereItStoppedUnlessTheUserStepped) {
    Keyframes(4);
    ASSERT_EQ(Play(), 0);
    // A copy, because the next Play clears the view's notes.
    const std::vector<TVector3D> whole = view.eyes;
    ASSERT_EQ(whole.size(), std::size_t(Keyframes().FrameCount()));

    // With segments of one second, as in the pacing test, 2250 ms falls a quarter into the third
    // segment, which is index 2.
    host.script->Key(Now() + 2250, 'A', 'a');
    ASSERT_EQ(Play(), 0);
    std::vector<TVector3D> shown = view.eyes;
    EXPECT_EQ(Animation().SelectedIndex(), 2);
    EXPECT_EQ(Animation().ResumePending(), 1);
    const std::int32_t step = Animation().ResumeStep();
    // Had it paused right at the start of the segment, a resume that forgot the step would pass
    // unnoticed.
    EXPECT_GT(step, 0);
    ASSERT_EQ(Play(), 0);
    shown.insert(shown.end(), view.eyes.begin(), view.eyes.end());
    // Equal counts mean that the frame at the pause is neither shown twice nor left out.
    ASSERT_EQ(shown.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_LT((shown[i] - whole[i]).Length(), 1e-12) << i;
    }

    // The resumed run went to its end, so this one starts from the beginning and is paused at the
    // same place.
    host.script->Key(Now() + 2250, 'A', 'a');
    ASSERT_EQ(Play(), 0);
    ASSERT_EQ(Animation().ResumePending(), 1);
    // Stepping by hand gives up the place kept by the pause.
    ASSERT_EQ(PressTransport("$next frame"), 0);
    EXPECT_EQ(Animation().ResumePending(), 0);
    ASSERT_EQ(Play(), 0);
    // A full run again, not just the rest after the pause.
    ASSERT_EQ(view.eyes.size(), whole.size());
    EXPECT_LT((view.eyes.front() - whole.front()).Length(), 1e-12);
}

TEST_F(BottomPanelsTest, ALoopingPathPlaysUntilStoppedAndAQuitEndsItToo) {
    Keyframes(3);
    Keyframes().SetLooping(true);
    // Read after looping is switched on, so that it counts the frames of the looping path.
    const std::size_t frames = std::size_t(Keyframes().FrameCount());
    // The path never ends by itself, so this key is what lets Play return. 7000 ms at 50 ms a
    // frame is about 140 frames, enough for more than two rounds.
    host.script->Key(Now() + 7000, kVkEscape, 0);
    EXPECT_EQ(Play(), 0);
    EXPECT_GT(view.times.size(), 2 * frames);
    EXPECT_TRUE(WorldAtKeyframe(0));

    // No key is scripted this time: the quit alone has to end the run, after about 80 frames and
    // so more than one round.
    host.script->Quit(Now() + 4000);
    EXPECT_EQ(Play(), 0);
    EXPECT_GT(view.times.size(), frames);
    // Playback ends on the quit but does not swallow it: the application's loop still knows that
    // it has to end.
    EXPECT_TRUE(host.Loop()->Quitting());
    EXPECT_TRUE(WorldAtKeyframe(0));
    EXPECT_TRUE(host.MenuBar()->BarEnabled());
    // The root no longer directs keys to an element once playback is over.
    EXPECT_EQ(host.Root().TKey(), nullptr);
}

// While playing, the menu bar is disabled and the layer hears no press;
// afterwards both work again.
TEST_F(BottomPanelsTest, DuringPlaybackTheMenusAndTheLayerTakeNothing) {
    Keyframes(3);
    const CiRect button = layerButton->LocalToTalmoDesktop(layerButton->LocalLocation());
    const C2iVector tool(button.left + 5, button.top + 5);
    // Scripted for the middle of the run, when the layer must not hear it.
    ClickAt(Now() + 500, tool);
    // Both start as false, so the test also fails if the third draw never comes.
    bool menusOff = false;
    bool layerDeaf = false;
    view.onDraw = [&](std::size_t drawn) {
        // The third draw is due 100 ms after the start, well before the click at 500 ms.
        if (drawn == 3) {
            menusOff = !host.MenuBar()->BarEnabled();
            layerDeaf = layer->Wanted(CElement::kWantsButton) == 0 &&
                        layer->Wanted(CElement::kWantsKey) == 0 &&
                        layer->Wanted(CElement::kWantsHeartbeat) == 0;
        }
    };
    EXPECT_EQ(Play(), 0);
    // The callback refers to this test's local variables and |view| outlives them, so it is taken
    // away once it has done its work.
    view.onDraw = nullptr;
    EXPECT_TRUE(menusOff);
    EXPECT_TRUE(layerDeaf);
    EXPECT_EQ(view.times.size(), 41u);
    // The press made during playback is lost; it is not kept and delivered afterwards.
    EXPECT_EQ(gLayerPresses, 0);
    EXPECT_TRUE(host.MenuBar()->BarEnabled());
    EXPECT_NE(layer->Wanted(CElement::kWantsButton), 0);
    // The same point now counts, which also shows that the earlier click was aimed at the button.
    ClickAt(Now() + 10, tool);
    // Outside Play nothing runs the script, so the test has to do it for the click to arrive.
    host.RunScript(Now() + 100);
    EXPECT_EQ(gLayerPresses, 1);
}

TEST_F(BottomPanelsTest, AFailingDrawEndsPlaybackWithItsStatusAndRestoresAll) {
    Keyframes(3);
    view.failAt = 4;
    // The view's 9 comes back through the document's update as the result of Play.
    EXPECT_EQ(Play(), 9);
    EXPECT_EQ(view.times.size(), 4u);
    EXPECT_TRUE(host.MenuBar()->BarEnabled());
    EXPECT_EQ(host.Root().TKey(), nullptr);
    EXPECT_NE(layer->Wanted(CElement::kWantsButton), 0);
    EXPECT_EQ(Animation().PlayButton()->GetValue(0), 0.0);
    // Neither a stop nor a pause: the next play starts afresh.
    EXPECT_EQ(Animation().ResumePending(), 0);
    view.failAt = 0;
    EXPECT_EQ(Play(), 0);
    EXPECT_EQ(view.times.size(), 41u);
}

// Real clicks through the canvas reach the animation panel's thumbnails
// and buttons once its tab shows.
TEST_F(BottomPanelsTest, ClicksReachTheThumbnailsAndTheButtonsThroughTheCanvas) {
    Keyframes(3);
    // Nobody pressed the tab: adding the key frames brought it up, and the clicks below need the
    // panel visible.
    ASSERT_EQ(panels->ShownTab(), 2);
    const CiRect third = Animation().Thumbnail(2)->LocalToTalmoDesktop(
        Animation().Thumbnail(2)->LocalLocation());
    // A point just inside the thumbnail's corner. Index 2 is the third key frame.
    ClickAt(Now() + 10, C2iVector(third.left + 10, third.top + 10));
    host.RunScript(Now() + 100);
    EXPECT_EQ(Animation().SelectedIndex(), 2);
    EXPECT_TRUE(WorldAtKeyframe(2));
    // Goes from the selected key frame 2 to key frame 1.
    ClickAt(Now() + 10, ButtonMiddle("$previous frame"));
    host.RunScript(Now() + 100);
    EXPECT_EQ(Animation().SelectedIndex(), 1);
    EXPECT_TRUE(WorldAtKeyframe(1));
}

TEST_F(BottomPanelsTest, WithoutAMainViewOrASecondKeyframePlayTouchesNothing) {
    Keyframes(3);
    doc->RemoveView(&view, 0);
    // Neither the first nor the last key frame, so a rewind or a step made by Play would show.
    Animation().SetSelectedIndex(1);
    EXPECT_EQ(Play(), 0);
    EXPECT_TRUE(view.times.empty());
    EXPECT_EQ(Animation().SelectedIndex(), 1);
    EXPECT_EQ(Animation().PlayButton()->GetValue(0), 0.0);
    EXPECT_TRUE(host.MenuBar()->BarEnabled());
    // One key frame: nothing to play.
    ASSERT_EQ(doc->AddView(&view), 0);
    // The highest index goes first, so that 1 still names the same key frame in the next call. Key
    // frame 0 is left, and without a second one there is no segment to play.
    ASSERT_EQ(doc->RemoveKeyframe(2), 0);
    ASSERT_EQ(doc->RemoveKeyframe(1), 0);
    EXPECT_EQ(Play(), 0);
    EXPECT_TRUE(view.times.empty());
}

}  // namespace bottomtest
