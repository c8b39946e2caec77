// The animation panel built from the program's element file over a document
// with key frames: the strip follows the document's key-frame hints, the
// buttons step, add and remove through the document, the settings keep
// whole seconds, and each thumbnail is the scene rendered through its key
// frame's camera under the frame image.
#include "app/panels/animationpanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/document/modevadoc.h"
#include "app/panels/keyframethumbnail.h"
#include "drawing/scenedraw/renderscene3d.h"
#include "model/box2d.h"
#include "model/primitives/boxprimitives.h"
#include "platform/talmo/image.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/shellhost.h"
#include "platform/talmo/timer.h"
#include "platform/vantrel/scrolling.h"
#include "platform/vantrel/vantrel_test.h"
#include "render/drask3drenderer.h"
#include "render/drasktask.h"
#include "render/pixelbufferinfo.h"
#include "scene/camera/worldcamera.h"
#include "scene/keyframeinterpolator.h"
#include "scene/worldscene.h"
#include "talmoui/elsystem.h"
#include "talmoui/txelement.h"

namespace paneltest {

// The controls' application with the open document as its shell host's.
// As a view it hears of every undo snapshot the document takes.
class TPanelAppl : public CVtAppl, public MShellHost, public CTalmoView {
  public:
    CShellDocument* CurrentDocument() const override { return document; }
    long Update(long hint, std::intptr_t, std::intptr_t, std::intptr_t,
                std::intptr_t) override {
        snapshots += hint == kHintRefresh ? 1 : 0;
        return 0;
    }
    CShellDocument* document = nullptr;
    int snapshots = 0;
};

// A view after the panel that counts the hints it hears.
class CLaterView : public CTalmoView {
  public:
    long Update(long hint, std::intptr_t, std::intptr_t, std::intptr_t,
                std::intptr_t) override {
        hints.push_back(hint);
        return 0;
    }
    std::vector<long> hints;
};

// The settings dialog as the user fills it in.
double gDialogSeconds = 0;
std::int32_t gDialogRate = 0;
int gDialogRuns = 0;
long FakeSettings(double& seconds, std::int32_t& rate) {
    ++gDialogRuns;
    seconds = gDialogSeconds;
    rate = gDialogRate;
    return long('O') << 24 | long('K') << 16 | long('_') << 8 | long('_');
}

std::uint32_t gNowMs = 0;

class AnimationPanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(DraskStartup(nullptr, false));
        ASSERT_EQ(appl.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        env = std::make_unique<CResourceEnv>(
            CFileSp(MODEVA_DATA_DIR "/velmos/data/BottomPanels.dat"));
        appl.document = &doc;
        // A unit box on the ground at the origin.
        auto box = std::make_unique<TCubePrimitive>(TRefString("Box"));
        const double values[] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
        for (std::uint32_t i = 0; i < 9; ++i) {
            box->GetStateObject()->SetValue(i, values[i]);
        }
        ASSERT_TRUE(Scene().AddPrimitive(std::move(box)));
        LookAtTheBox(0);
        ASSERT_EQ(CAnimationPanel::CreateFromRes(panel, *env, "$animation panel"), 0);
        ASSERT_NE(panel, nullptr);
        ASSERT_EQ(appl.Root().AddDescendent(panel, 16, 0, nullptr, CExSysCreation()), 0);
        CExObject parms{CExObjCreate()};
        ASSERT_EQ(panel->FinishCreate(parms), 0);
        ASSERT_EQ(doc.AddView(panel), 0);
        ASSERT_EQ(doc.AddView(&later), 0);
        previousRunner = CAnimationPanel::SetSettingsRunner(&FakeSettings);
        gDialogRuns = 0;
    }
    void TearDown() override {
        CAnimationPanel::SetSettingsRunner(previousRunner);
        doc.RemoveView(&later, 0);
        doc.RemoveView(panel, 0);
        appl.Root().DestroyDescendent(panel, 1, 0);
        EXPECT_EQ(CAnimationPanel::sInstance, nullptr);
        appl.document = nullptr;
        DraskShutdown();
    }
    TWorldScene& Scene() { return doc.Scene(); }
    TKeyframeInterpolator& Keyframes() { return Scene().GetKeyframes(); }
    // Puts the world camera before the box looking at it, moved a little by
    // |step|.
    void LookAtTheBox(int step) {
        TWorldCamera& world = Scene().GetWorldCamera();
        const TVector3D eye(1.8 + 0.3 * step, -3.0, 1.8);
        world.SetEye(eye);
        world.SetAngles(
            CameraAnglesFromLookAt(eye, TVector3D(0.5, 0.5, 0.5), TVector3D(0, 0, 1)));
        world.SetFocalLength(35.0);
    }
    // Three key frames from three places; the last one added is selected.
    void ThreeKeyframes() {
        for (int i = 0; i < 3; ++i) {
            LookAtTheBox(i);
            ASSERT_EQ(doc.AddKeyframe(-1), 0);
        }
    }
    // Holds the Option key from now until |ms| later (0: until released).
    void HoldOption(std::uint32_t ms) {
        sTalmoEvent down =
            VtEvent(eTalmoEvent::kKeyDown, appl.script->Now(), 0, 0, kVkMenu);
        down.modifiers = kModOption;
        appl.script->Script(down);
        if (ms > 0) {
            appl.script->Script(
                VtEvent(eTalmoEvent::kKeyUp, appl.script->Now() + ms, 0, 0, kVkMenu));
        }
    }
    void ReleaseOption() {
        appl.script->Script(
            VtEvent(eTalmoEvent::kKeyUp, appl.script->Now(), 0, 0, kVkMenu));
        appl.Loop()->Pump();
    }
    long Press(const char* name, CElButtonProc expected) {
        CElement* button = nullptr;
        EXPECT_EQ(panel->FindByPathName(name, button), 0) << name;
        EXPECT_EQ(button->TButton(), expected) << name;
        CElement* handled = nullptr;
        CPlatformData data;
        return button->TButton()(button, handled, C2iVector(1, 1), data);
    }
    long PressTransport(const char* name) {
        return Press(name, &CAnimationPanel::TransportButtonProc);
    }
    bool WorldAtKeyframe(std::int32_t i) {
        return (Scene().GetWorldCamera().GetEye() - Keyframes().GetKeyframe(i)->GetEye())
                   .Length() < 1e-9;
    }
    void ClickDurationAt(std::uint32_t ms) {
        gNowMs = ms;
        Press("$play duration", &CAnimationPanel::DurationButtonProc);
    }

    TPanelAppl appl;
    std::unique_ptr<CResourceEnv> env;
    CModevaDoc doc;
    CAnimationPanel* panel = nullptr;
    CLaterView later;
    CAnimationPanel::SettingsRunner previousRunner = nullptr;
};

TEST_F(AnimationPanelTest, TheElementFileGivesEveryPartAndTheFrame) {
    EXPECT_EQ(CAnimationPanel::sInstance, panel);
    EXPECT_EQ(panel->FrameWidth(), 96);
    EXPECT_EQ(panel->FrameHeight(), 72);
    ASSERT_NE(panel->PlayButton(), nullptr);
    EXPECT_EQ(panel->PlayButton()->TwoState(), 1);
    EXPECT_EQ(panel->KeyframesList()->Content(), panel->KeyframesArea());
    EXPECT_TRUE(CAnimationPanel::IsDurationFormat(panel->DurationFormat()));
    EXPECT_EQ(panel->SelectedIndex(), -1);
    EXPECT_EQ(panel->ThumbnailCount(), 0u);
}

TEST_F(AnimationPanelTest, PanelsWithoutAPartOrTheFrameImageAreRefused) {
    // The same records but for one part, in an environment of their own.
    auto missing = Env({Record("elem", 1, "$p", VtElemRecord("$p", {0, 0, 50, 50}))});
    CAnimationPanel* bare = nullptr;
    ASSERT_EQ(CAnimationPanel::CreateFromRes(bare, *missing, "$p"), 0);
    CExObject parms{CExObjCreate()};
    EXPECT_EQ(bare->FinishCreate(parms), 14);
    delete bare;
    EXPECT_EQ(CAnimationPanel::sInstance, nullptr);
    // Every part, but an environment without the frame image.
    ASSERT_EQ(CAnimationPanel::CreateFromRes(bare, *env, "$animation panel"), 0);
    bare->SetResEnv(missing.get());
    EXPECT_EQ(bare->FinishCreate(parms), 6);
    EXPECT_EQ(bare->FrameImage(), nullptr);
    delete bare;
    CAnimationPanel::sInstance = panel;
}

TEST_F(AnimationPanelTest, ElementFilesBuildThePanelByItsClassOnceSubscribed) {
    auto records = Env({
        Record("elem", 1, "$holder", VtElemRecord("$holder", {0, 0, 60, 60}, "$parts")),
        Record("eset", 1, "$parts", VtEsetRecord({{"anim", "$p"}})),
        Record("elem", 2, "$p", VtElemRecord("$p", {0, 0, 50, 50})),
    });
    CAnimationPanel* const live = panel;
    ASSERT_TRUE(CAnimationPanel::Initialize());
    CElement* holder = nullptr;
    ASSERT_EQ(CElement::CreateFromRes(holder, *records, "$holder"), 0);
    CAnimationPanel* built = nullptr;
    EXPECT_EQ(holder->FindByPathName("$p", built), 0);
    EXPECT_NE(built, nullptr);
    delete holder;
    ASSERT_TRUE(CAnimationPanel::Terminate());
    // Without the subscription the class is not known: no panel is built.
    holder = nullptr;
    ASSERT_EQ(CElement::CreateFromRes(holder, *records, "$holder"), 0);
    built = nullptr;
    EXPECT_NE(holder->FindByPathName("$p", built), 0);
    EXPECT_EQ(built, nullptr);
    delete holder;
    CAnimationPanel::sInstance = live;
}

TEST_F(AnimationPanelTest, TheOptionWaitEndsWhenTheProgramQuits) {
    ThreeKeyframes();
    HoldOption(0);
    appl.script->Quit(appl.script->Now() + 50);
    CElement* handled = nullptr;
    CPlatformData data;
    EXPECT_EQ(CAnimationPanel::KeyframeThumbnailButtonProc(panel->Thumbnail(0), handled,
                                                           C2iVector(), data),
              0);
    EXPECT_TRUE(appl.Loop()->Quitting());
    EXPECT_EQ(Keyframes().KeyframeCount(), 2);
    appl.ProcessASQ();
}

TEST_F(AnimationPanelTest, AddingInsertsAfterTheSelectionOrAppends) {
    ThreeKeyframes();
    ASSERT_EQ(panel->ThumbnailCount(), 3u);
    EXPECT_EQ(panel->SelectedIndex(), 2);
    panel->SetSelectedIndex(1);
    LookAtTheBox(7);
    EXPECT_EQ(Press("$add frame", &CAnimationPanel::KeyframeEditButtonProc), 0);
    ASSERT_EQ(Keyframes().KeyframeCount(), 4);
    EXPECT_EQ(panel->SelectedIndex(), 2);
    EXPECT_TRUE(WorldAtKeyframe(2));
    EXPECT_EQ(panel->ThumbnailCount(), 4u);

    panel->SetSelectedIndex(-1);
    LookAtTheBox(9);
    EXPECT_EQ(Press("$add frame", &CAnimationPanel::KeyframeEditButtonProc), 0);
    EXPECT_EQ(panel->SelectedIndex(), 4);
    EXPECT_TRUE(WorldAtKeyframe(4));
    // The strip is laid out in key-frame order, 6 pixels apart.
    for (std::size_t i = 0; i < panel->ThumbnailCount(); ++i) {
        EXPECT_EQ(panel->Thumbnail(i)->Location().left, long(i) * (96 + 6));
        EXPECT_EQ(panel->Thumbnail(i)->Visible(), 1);
    }
    EXPECT_EQ(panel->SelectionHighlight()->Location().left, 4 * 102);

    // A click on the list beside the strip appends; one on the strip's
    // place is left to what lies under it.
    CScrollList* list = panel->KeyframesList();
    CElement* handled = nullptr;
    CPlatformData data;
    const long right = panel->KeyframesArea()->Location().right;
    EXPECT_EQ(CAnimationPanel::KeyframesListButtonProc(list, handled,
                                                       C2iVector(right - 3, 5), data),
              0);
    EXPECT_EQ(handled, nullptr);
    EXPECT_EQ(Keyframes().KeyframeCount(), 5);
    EXPECT_EQ(CAnimationPanel::KeyframesListButtonProc(list, handled,
                                                       C2iVector(right + 3, 5), data),
              0);
    EXPECT_EQ(handled, list);
    EXPECT_EQ(Keyframes().KeyframeCount(), 6);
    EXPECT_EQ(panel->SelectedIndex(), 5);
}

TEST_F(AnimationPanelTest, RemovingMovesTheSelectionAndPlayNeedsTwo) {
    ThreeKeyframes();
    EXPECT_EQ(panel->PlayButton()->Enabled(), 1);
    // The selected last one: the new last is selected.
    EXPECT_EQ(Press("$remove frame", &CAnimationPanel::KeyframeEditButtonProc), 0);
    EXPECT_EQ(Keyframes().KeyframeCount(), 2);
    EXPECT_EQ(panel->SelectedIndex(), 1);
    EXPECT_EQ(panel->PlayButton()->Enabled(), 1);
    // Removing an earlier one keeps the number, which now marks the
    // thumbnail that moved into its place.
    ASSERT_EQ(doc.AddKeyframe(-1), 0);
    panel->SetSelectedIndex(1);
    CKeyFrameThumbnail* third = panel->Thumbnail(2);
    ASSERT_EQ(doc.RemoveKeyframe(0), 0);
    EXPECT_EQ(panel->SelectedIndex(), 1);
    EXPECT_EQ(panel->Thumbnail(1), third);
    // The selected first one: the next moves into the selection.
    panel->SetSelectedIndex(0);
    EXPECT_EQ(Press("$remove frame", &CAnimationPanel::KeyframeEditButtonProc), 0);
    EXPECT_EQ(panel->SelectedIndex(), 0);
    EXPECT_EQ(panel->Thumbnail(0), third);
    EXPECT_EQ(panel->PlayButton()->Enabled(), 0);
    // The only one.
    EXPECT_EQ(Press("$remove frame", &CAnimationPanel::KeyframeEditButtonProc), 0);
    EXPECT_EQ(Keyframes().KeyframeCount(), 0);
    EXPECT_EQ(panel->SelectedIndex(), -1);
    EXPECT_EQ(panel->ThumbnailCount(), 0u);
    EXPECT_EQ(panel->SelectionHighlight()->Visible(), 0);
    // The removed thumbnails go from the deferred queue.
    EXPECT_NE(panel->KeyframesArea()->Descendency()->Count(), 1u);
    appl.ProcessASQ();
    EXPECT_EQ(panel->KeyframesArea()->Descendency()->Count(), 1u);  // the highlight
}

TEST_F(AnimationPanelTest, ThumbnailsWaitingForDestructionGoWithThePanel) {
    ThreeKeyframes();
    ASSERT_EQ(doc.RemoveKeyframe(1), 0);
    // The panel (and its tree) goes before the queue runs: the queue must
    // not reach the thumbnail.
    doc.RemoveView(panel, 0);
    appl.Root().DestroyDescendent(panel, 1, 0);
    appl.ProcessASQ();
    ASSERT_EQ(CAnimationPanel::CreateFromRes(panel, *env, "$animation panel"), 0);
    ASSERT_EQ(appl.Root().AddDescendent(panel, 16, 0, nullptr, CExSysCreation()), 0);
    ASSERT_EQ(doc.AddView(panel), 0);
}

TEST_F(AnimationPanelTest, TransportStepsAndMovesTheWorldCamera) {
    ThreeKeyframes();
    struct sCase {
        const char* button;
        std::int32_t from;
        bool option;
        std::int32_t to;
        bool moves;
    };
    const sCase cases[] = {
        {"$previous frame", 0, false, 0, false}, {"$previous frame", 2, false, 1, true},
        {"$previous frame", 2, true, 0, true},   {"$next frame", -1, false, -1, false},
        {"$next frame", 2, false, 2, false},     {"$next frame", 0, false, 1, true},
        {"$next frame", -1, true, 2, true},
    };
    for (const sCase& c : cases) {
        LookAtTheBox(20);
        panel->SetSelectedIndex(c.from);
        panel->SetResumePending(1);
        if (c.option) {
            HoldOption(0);
        }
        EXPECT_EQ(PressTransport(c.button), 0) << c.button << " " << c.from;
        EXPECT_EQ(panel->SelectedIndex(), c.to) << c.button << " " << c.from;
        if (c.moves) {
            EXPECT_TRUE(WorldAtKeyframe(c.to)) << c.button << " " << c.from;
            EXPECT_EQ(panel->ResumePending(), 0);
        } else {
            EXPECT_FALSE(WorldAtKeyframe(0) || WorldAtKeyframe(1) || WorldAtKeyframe(2));
        }
        if (c.option) {
            ReleaseOption();
        }
    }
}

TEST_F(AnimationPanelTest, OptionClickOnAThumbnailRemovesItsKeyframe) {
    ThreeKeyframes();
    CKeyFrameThumbnail* middle = panel->Thumbnail(1);
    // A plain click selects it and moves the world camera there.
    CElement* handled = nullptr;
    CPlatformData data;
    LookAtTheBox(20);
    EXPECT_EQ(
        CAnimationPanel::KeyframeThumbnailButtonProc(middle, handled, C2iVector(), data),
        0);
    EXPECT_EQ(handled, middle);
    EXPECT_EQ(panel->SelectedIndex(), 1);
    EXPECT_TRUE(WorldAtKeyframe(1));

    const TVector3D lastEye = Keyframes().GetKeyframe(2)->GetEye();
    HoldOption(200);
    const std::uint32_t before = appl.script->Now();
    EXPECT_EQ(
        CAnimationPanel::KeyframeThumbnailButtonProc(middle, handled, C2iVector(), data),
        0);
    // It waited until the key came up.
    EXPECT_GE(appl.script->Now(), before + 200);
    EXPECT_EQ(Keyframes().KeyframeCount(), 2);
    EXPECT_EQ(panel->ThumbnailCount(), 2u);
    EXPECT_NEAR((Keyframes().GetKeyframe(1)->GetEye() - lastEye).Length(), 0.0, 1e-12);
    // A thumbnail no longer in the strip is not resolved.
    EXPECT_EQ(
        CAnimationPanel::KeyframeThumbnailButtonProc(middle, handled, C2iVector(), data),
        1);
    appl.ProcessASQ();
}

TEST_F(AnimationPanelTest, TwoClicksOnTheDurationUnderTwentyTicksOpenTheSettings) {
    CTimerSourceScope clock([] { return gNowMs; });
    ThreeKeyframes();
    gDialogSeconds = Keyframes().GetDuration();
    gDialogRate = Keyframes().GetFrameRate();
    struct sCase {
        std::uint32_t first;
        std::uint32_t second;
        int runs;
    };
    const sCase cases[] = {{10000, 10300, 1}, {20000, 20400, 0}, {30000, 30000, 1}};
    for (const sCase& c : cases) {
        gDialogRuns = 0;
        ClickDurationAt(c.first);
        ClickDurationAt(c.second);
        EXPECT_EQ(gDialogRuns, c.runs) << c.second - c.first << " ms";
        // A single click later on does not open it.
        ClickDurationAt(c.second + 5000);
        EXPECT_EQ(gDialogRuns, c.runs);
    }
}

TEST_F(AnimationPanelTest, SettingsKeepWholeSecondsAndCanBeUndone) {
    ThreeKeyframes();
    ASSERT_TRUE(Keyframes().SetDuration(4));
    // Each case starts where the one before left the settings.
    struct sCase {
        double seconds;
        std::int32_t rate;
        double stored;
        std::int32_t storedRate;
        bool changes;
        bool beeps;
    };
    const sCase cases[] = {
        {7.9, 25, 7, 25, true, false},  {0.5, 25, 1, 25, true, false},
        {1.2, 25, 1, 25, false, false}, {0.0, 30, 1, 30, true, false},
        {-2, 12, 1, 12, true, true},    {2e6, 12, 1, 12, false, true},
        {NAN, 12, 1, 12, false, true},  {3, 0, 3, 12, true, true},
        {3, 20000, 3, 12, false, true},
    };
    for (const sCase& c : cases) {
        gDialogSeconds = c.seconds;
        gDialogRate = c.rate;
        appl.snapshots = 0;
        const int beeps = appl.script->Beeps();
        EXPECT_EQ(panel->RunAnimationSettings(), 0);
        EXPECT_EQ(Keyframes().GetDuration(), c.stored) << c.seconds;
        EXPECT_EQ(Keyframes().GetFrameRate(), c.storedRate) << c.seconds;
        // A change is undoable (which marks the document); no change takes
        // no snapshot.
        EXPECT_EQ(appl.snapshots, c.changes ? 1 : 0) << c.seconds;
        EXPECT_EQ(appl.script->Beeps() > beeps, c.beeps) << c.seconds;
    }
    EXPECT_EQ(doc.IsModified(), 1);
    // The duration text shows the stored value.
    EXPECT_STREQ(panel->DurationText()->TxString(), "3.0 s");
    // 7.9 s became 7 and 0.5 s became 1: undone step by step.
    gDialogSeconds = 7.9;
    gDialogRate = 12;
    ASSERT_EQ(panel->RunAnimationSettings(), 0);
    gDialogSeconds = 0.5;
    ASSERT_EQ(panel->RunAnimationSettings(), 0);
    ASSERT_EQ(Keyframes().GetDuration(), 1);
    ASSERT_TRUE(Scene().CanUndo());
    ASSERT_EQ(doc.Undo(), 0);
    EXPECT_EQ(Scene().GetKeyframes().GetDuration(), 7);
    ASSERT_EQ(doc.Undo(), 0);
    EXPECT_EQ(Scene().GetKeyframes().GetDuration(), 3);
}

TEST_F(AnimationPanelTest, DurationFormatsNeedOneDoubleConversion) {
    struct sCase {
        const char* format;
        bool used;
    };
    const sCase cases[] = {
        {"%.1f s", true}, {"%5.2lf%%", true}, {"%g", true},         {"no number", false},
        {"%d s", false},  {"%s", false},      {"%f and %f", false}, {"%*f", false},
        {"100%", false},  {"%n", false},      {"%Lf", false},
    };
    for (const sCase& c : cases) {
        EXPECT_EQ(CAnimationPanel::IsDurationFormat(c.format), c.used) << c.format;
    }
}

TEST_F(AnimationPanelTest, TheLoopItemOfALoopingSetTakesNoSnapshot) {
    ThreeKeyframes();
    Keyframes().SetLooping(true);
    // Down to an item and Return: item 1 (loop) while looping, then item 2.
    struct sCase {
        int downs;
        bool loops;
        bool snapshot;
    };
    const sCase cases[] = {
        {1, true, false}, {2, false, true}, {2, false, false}, {1, true, true}};
    for (const sCase& c : cases) {
        std::uint32_t at = appl.script->Now() + 5;
        for (int i = 0; i < c.downs; ++i) {
            appl.script->Key(at, kVkDown, 0);
            at += 5;
        }
        appl.script->Key(at, kVkReturn, '\r');
        appl.snapshots = 0;
        EXPECT_EQ(Press("$options caption", &CAnimationPanel::AnimationOptionsButtonProc),
                  0);
        EXPECT_EQ(Keyframes().IsLooping(), c.loops) << c.downs;
        EXPECT_EQ(appl.snapshots, c.snapshot ? 1 : 0) << c.downs;
    }
}

TEST_F(AnimationPanelTest, AMismatchedStripIsRebuiltAndTheBroadcastGoesOn) {
    ThreeKeyframes();
    // The key frames change behind the panel's back.
    LookAtTheBox(5);
    ASSERT_TRUE(Keyframes().AddKeyframe(Scene().GetWorldCamera(), -1));
    later.hints.clear();
    EXPECT_EQ(doc.UpdateAllViews(kHintTexturesExtracted, 0, 0, 0, 0, nullptr), 0);
    // (The progress of the rebuild is announced too.)
    ASSERT_FALSE(later.hints.empty());
    EXPECT_EQ(later.hints.back(), kHintTexturesExtracted);
    EXPECT_EQ(panel->ThumbnailCount(), 4u);
    // A removal hint beyond the strip rebuilds it too.
    ASSERT_TRUE(Keyframes().RemoveKeyframe(0));
    EXPECT_EQ(panel->Update(kHintKeyframeRemoved, 7, 0, 0, 0), 0);
    EXPECT_EQ(panel->ThumbnailCount(), 3u);
    // The document going away empties the strip.
    EXPECT_EQ(panel->Update(kHintDocumentClosing, 0, 0, 0, 0), 0);
    EXPECT_EQ(panel->ThumbnailCount(), 0u);
    EXPECT_EQ(panel->Update(kHintDocumentOpened, 0, 0, 0, 0), 0);
    EXPECT_EQ(panel->ThumbnailCount(), 3u);
    appl.ProcessASQ();
}

// The thumbnail's picture: inside the border the scene as the fitted camera
// sees it, rendered here on its own; on the border the frame image.
TEST_F(AnimationPanelTest, ThumbnailsShowTheFittedCameraUnderTheFrame) {
    ThreeKeyframes();
    CImage* frame = panel->FrameImage();
    ASSERT_EQ(frame->Hold(), 1);
    for (std::size_t k = 0; k < panel->ThumbnailCount(); ++k) {
        CKeyFrameThumbnail* thumbnail = panel->Thumbnail(k);
        CImage* image = thumbnail->Image();
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->Width(), 96);
        ASSERT_EQ(image->Height(), 72);

        std::vector<std::uint32_t> expected(96 * 72, 0u);
        TWorldCamera fitted;
        thumbnail->FitCamera(*Keyframes().GetKeyframe(std::int32_t(k)), fitted);
        // The point the camera looks at lies in the middle of the thumbnail.
        const TVector2D middle = fitted.Project(TVector3D(0.5, 0.5, 0.5));
        EXPECT_NEAR(middle.x, 48.0, 1e-6);
        EXPECT_NEAR(middle.y, 36.0, 1e-6);
        {
            TDrask3DRenderer renderer;
            TPixelBufferInfo info;
            info.Setup(reinterpret_cast<std::uint8_t*>(expected.data()), 96 * 4, 96, 72,
                       32, 32, 4, 1, kDraskFormatView32);
            renderer.SetOutputBitmap(&info);
            renderer.CreateDepthBuffer();
            renderer.Clear(nullptr);
            ASSERT_TRUE(renderer.LockOutput());
            RenderScene3D(renderer, Scene(), fitted, false);
            renderer.UnlockOutput();
        }
        ASSERT_EQ(image->Hold(), 1);
        const std::uint32_t* got = image->Pixels();
        int inside = 0;
        int drawn = 0;
        for (int y = 0; y < 72; ++y) {
            for (int x = 0; x < 96; ++x) {
                const std::uint32_t f = frame->Pixels()[y * 96 + x];
                const std::uint32_t g = got[y * 96 + x];
                if ((f >> 24) == 0xFF) {
                    ASSERT_EQ(g & 0xFFFFFF, f & 0xFFFFFF) << x << "," << y;
                } else {
                    ++inside;
                    ASSERT_EQ(g & 0xFFFFFF, expected[std::size_t(y * 96 + x)] & 0xFFFFFF)
                        << k << ": " << x << "," << y;
                    drawn += (g & 0xFFFFFF) != (got[36 * 96 + 4] & 0xFFFFFF) ? 1 : 0;
                }
            }
        }
        image->Release(0, 0);
        EXPECT_GT(inside, 90 * 66 - 1);
        // The box covers a good part of the picture, but not all of it.
        EXPECT_GT(drawn, inside / 20) << k;
        EXPECT_LT(drawn, inside) << k;
    }
    frame->Release(0, 0);
}

}  // namespace paneltest
