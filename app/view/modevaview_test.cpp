// The editing view: its state after construction, the document's update
// hints row by row, location changes, the render pixels, the renderer of
// each mode, backgrounds, blending and the cached photograph's copy.
#include "app/view/modevaview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/interaction/interactor.h"
#include "app/prefs/modevaprefs.h"
#include "drawing/pixels.h"
#include "drawing/snapstate/snapstate.h"
#include "model/primitives/boxprimitives.h"
#include "model/stateobject.h"
#include "platform/talmo/image.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/shellhost.h"
#include "platform/vantrel/vantrel_test.h"
#include "render/drask3drenderer.h"
#include "render/drasktask.h"
#include "scene/camera/worldcamera.h"
#include "scene/constraints/vertexref.h"
#include "scene/solver.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"
#include "testutil/testutil.h"

namespace viewtest {

// A photograph whose pixels are given, needing no file.
class TGivenPhoto : public TWorldImage {
  public:
    // The name is what the tests' pins refer to the photograph by. The given size fixes both the
    // pixel buffer and what PhotoSize reports, so the two cannot differ.
    TGivenPhoto(const char* name, int width, int height)
        : TWorldImage(TRefString(name)), pixels_(width, height) {}
    // Hands out the address of a member: the photograph keeps ownership, and colours written
    // through Pixels() land in the same buffer that a caller of OpenPhoto gets.
    TPixels* OpenPhoto() override { return &pixels_; }
    TVector2D PhotoSize() const override {
        return TVector2D(pixels_.GetWidth(), pixels_.GetHeight());
    }
    TPixels& Pixels() { return pixels_; }

  private:
    TPixels pixels_;
};

// The controls' application with the open document as its shell host's.
class TViewAppl : public CVtAppl, public MShellHost {
  public:
    CShellDocument* CurrentDocument() const override { return document; }
    // Not owned. SetUp points it at the fixture's document and TearDown clears it before the
    // platform is shut down.
    CShellDocument* document = nullptr;
};

// Rows lie one after another, Width() words each, so (3, 3) in an image 80 wide is word 243. The
// word is copied before the release. It still carries its top byte, which callers mask off with
// 0xFFFFFF where the colour alone matters.
std::uint32_t At(CImage& image, long x, long y) {
    image.Hold();
    const std::uint32_t v = image.Pixels()[y * image.Width() + x];
    image.Release(0, 0);
    return v;
}

// The rectangles run top, left, bottom, right, so the view here is 80 wide and 60 high. The
// photograph is 160 by 120, twice that on both sides: with the cameras matched, it fills the view
// at half scale.
class ViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(DraskStartup(nullptr, false));
        appl.document = &doc;
        view =
            new CModevaView(CElemCreate(CiRect{0, 0, 60, 80}, 1, 1, 0, "view"), nullptr);
        view->SetPrefs(&prefs);
        ASSERT_EQ(doc.AddView(view), 0);
        // The raw pointer is taken before the move, because the unique_ptr is empty afterwards.
        // From then on the scene owns the photograph and the fixture merely points at it.
        auto given = std::make_unique<TGivenPhoto>("front.jpg", 160, 120);
        photo = given.get();
        ASSERT_TRUE(Scene().AddImage(std::move(given)));
        Scene().SetCurrentImage(photo);
        // The world camera sits on the photograph's.
        Scene().GetWorldCamera().MatchCamera(photo->GetCamera(), false);
    }
    void TearDown() override {
        // The view leaves the document while the platform is still up. A test that detaches the
        // view must attach it again before this runs.
        ASSERT_EQ(doc.RemoveView(view, 1), 0);
        appl.document = nullptr;
        DraskShutdown();
    }
    TWorldScene& Scene() { return doc.Scene(); }
    void AddBox() {
        ASSERT_TRUE(
            Scene().AddPrimitive(std::make_unique<TCubePrimitive>(TRefString("Box"))));
    }
    // Refers to vertex 0 of "Box" and to the photograph by name, so tests add the box first. A
    // single pin is enough to turn off blending and to stop the photograph from following the
    // world camera.
    void AddPin() {
        Scene().AddConstraint(std::make_unique<TSymbolicPointConstraint>(
            10, 10, TVertexName("Box", 0), "front.jpg"));
    }
    // Navigation mode without telling the views.
    void Navigate() { Scene().SetEditLocked(kNavigationMode); }

    TViewAppl appl;
    CModevaPrefs prefs;
    // Members are destroyed after TearDown and in reverse order, so the document goes before the
    // preferences and the application declared above it.
    CModevaDoc doc;
    CModevaView* view = nullptr;
    TGivenPhoto* photo = nullptr;
};

// Looks at a second view with no document and no preferences. The input handlers use the snap
// state without a null check, so it must exist from construction on, while the other parts come
// later.
TEST_F(ViewTest, ANewViewHoldsOnlyItsSnapState) {
    CModevaView fresh(CElemCreate(), nullptr);
    EXPECT_EQ(fresh.InteractorActive(), 0);
    EXPECT_EQ(fresh.Solver(), nullptr);
    EXPECT_EQ(fresh.PendingPin(), nullptr);
    EXPECT_EQ(fresh.MenuGlue(), nullptr);
    EXPECT_NE(fresh.SnapState(), nullptr);
    EXPECT_EQ(fresh.Interactor(), nullptr);
    EXPECT_EQ(fresh.Renderer2D(), nullptr);
    EXPECT_EQ(fresh.Renderer3D(), nullptr);
    EXPECT_EQ(fresh.BlendImage(), nullptr);
    EXPECT_EQ(fresh.Image(), nullptr);
}

TEST_F(ViewTest, TheViewComesFromItsResourceByNameOrIdAndFinishesWithAFrame) {
    // One element record with id 7 and the name "$view"; its rectangle 0, 0, 30, 40 gives the
    // width of 40 checked at the end.
    auto env = Env({Record("elem", 7, "$view", VtElemRecord("$view", {0, 0, 30, 40}))});
    CModevaView* made = nullptr;
    // A null environment has its own error code, 16. Here and for an unknown name the output
    // pointer must stay null.
    EXPECT_EQ(CModevaView::CreateFromRes(made, nullptr, "$view"), 16);
    EXPECT_EQ(made, nullptr);
    EXPECT_NE(CModevaView::CreateFromRes(made, env.get(), "$other"), 0);
    EXPECT_EQ(made, nullptr);
    ASSERT_EQ(CModevaView::CreateFromRes(made, env.get(), 7L), 0);
    ASSERT_NE(made, nullptr);
    // This view never joined a document, so the test deletes it. The next one is handed to the
    // document and leaves through RemoveView.
    delete made;
    ASSERT_EQ(CModevaView::CreateFromRes(made, env.get(), "$view"), 0);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(doc.AddView(made), 0);
    // The preferences go in before FinishCreate because that call already draws a frame, which is
    // why an image and a 2D renderer exist afterwards.
    made->SetPrefs(&prefs);
    CExObject parms{CExObjCreate()};
    EXPECT_EQ(made->FinishCreate(parms), 0);
    EXPECT_EQ(made->ImUseAlpha(), 0);
    EXPECT_EQ(made->BlitterDirect(), 1);
    EXPECT_EQ(made->DisplayTipOnOver(), 1);
    ASSERT_NE(made->Image(), nullptr);
    EXPECT_EQ(made->Image()->Width(), 40);
    EXPECT_NE(made->Renderer2D(), nullptr);
    EXPECT_EQ(doc.RemoveView(made, 1), 0);
}

struct sHintRow {
    long hint;
    // Update's second argument. The table varies it for hints 6 and 7, where it decides whether
    // the solver survives.
    std::intptr_t a;
    bool keepsSolver;
    bool renders;
    int directBlit;  // -1: as before
};

// Each row starts from the same state: a new solver, no renderer and a known blit flag. What is
// found after Update is therefore the work of that one hint. The values 0x101 and 0x100 for hint 7
// are both non-zero but differ in the lowest bit, so a plain test for non-zero would fail the
// second of them.
TEST_F(ViewTest, EveryHintDoesWhatItsRowSays) {
    const sHintRow rows[] = {
        {4, 0, true, true, -1},      {5, 0, true, false, -1},
        {6, 1, true, true, -1},      {6, 0, false, true, -1},
        {7, 0x101, true, false, -1}, {7, 0x100, false, false, -1},
        {51, 0, true, true, -1},     {100, 0, false, false, -1},
        {200, 0, true, false, 0},    {201, 0, true, false, 1},
        {202, 0, true, false, 0},    {203, 0, true, false, 1},
        {0, 0, false, true, -1},     {2, 0, false, true, -1},
        {12, 0, false, true, -1},    {300, 0, false, true, -1},
    };
    for (const sHintRow& row : rows) {
        SCOPED_TRACE(::testing::Message() << "hint " << row.hint << " a " << row.a);
        // An earlier row may have deleted the solver, so each row brings its own. The cast picks
        // the constructor that takes a primitive; a bare nullptr would also fit the one that takes
        // a pin.
        view->SetSolver(new TSolver(Scene(), static_cast<TPrimitive*>(nullptr), true));
        // Drops the renderer of the row before, so that a 2D renderer found later proves that this
        // hint rendered.
        view->ReleaseRendering();
        // The flag starts opposite to the expected value: at 0 for a row that expects 1, otherwise
        // at 1. A hint that failed to set it would be noticed.
        ASSERT_EQ(view->SetBlitterDirect(row.directBlit == 1 ? 0 : 1, 0), 0);
        const unsigned char blitBefore = view->BlitterDirect();
        EXPECT_EQ(view->Update(row.hint, row.a, 0, 0, 0), 0);
        EXPECT_EQ(view->Solver() != nullptr, row.keepsSolver);
        EXPECT_EQ(view->Renderer2D() != nullptr, row.renders);
        EXPECT_EQ(
            view->BlitterDirect(),
            row.directBlit < 0 ? blitBefore : static_cast<unsigned char>(row.directBlit));
    }
}

// The texture hint marks a redraw as pending. The mode hint installs an interactor at once and
// thereby raises the active flag.
TEST_F(ViewTest, TheTextureHintAsksForOneRedrawAndTheModeHintForAnEditInteractor) {
    view->Update(kHintTexturesChanged, 0, 0, 0, 0);
    EXPECT_EQ(view->RedrawPending(), 1);
    view->Update(kHintInteractionMode, 0, 0, 0, 0);
    EXPECT_NE(dynamic_cast<TEditInteractor*>(view->Interactor()), nullptr);
    EXPECT_EQ(view->InteractorActive(), 1);
    // The zoom tool takes no edit interactor: the one before stays.
    doc.SetInteractionMode(kToolZoom, false, 0);
    // Comparing addresses shows that the very same interactor is kept, and not a new one of the
    // same type.
    TInteractor* before = view->Interactor();
    view->Update(kHintInteractionMode, 0, 0, 0, 0);
    EXPECT_EQ(view->Interactor(), before);
}

// Follows the active flag through installing, resetting and removing interactors.
// DeleteSolverIfIdle goes by that flag and not by the interactor pointer, so the order of the
// calls below matters.
TEST_F(ViewTest, TheSolverGoesWhenIdleOnlyAndTheActiveFlagFollowsSetInteractor) {
    view->SetInteractor(new TInteractor);
    EXPECT_EQ(view->InteractorActive(), 1);
    view->SetSolver(new TSolver(Scene(), static_cast<TPrimitive*>(nullptr), true));
    // The flag is 1 here, so the call must leave the solver alone.
    view->DeleteSolverIfIdle();
    EXPECT_NE(view->Solver(), nullptr);
    // ResetInteraction drops the interactor but leaves the flag.
    view->SnapState()->SetPrimitiveName(TRefString("Box"));
    view->ResetInteraction();
    EXPECT_EQ(view->Interactor(), nullptr);
    EXPECT_EQ(view->InteractorActive(), 1);
    EXPECT_EQ(view->Solver(), nullptr);
    EXPECT_TRUE(view->SnapState()->GetPrimitiveName().IsEmpty());
    EXPECT_EQ(view->SetInteractor(nullptr), nullptr);
    EXPECT_EQ(view->InteractorActive(), 1);  // nothing was there to clear it
    // With an interactor present, removing it does clear the flag. That is what lets the last
    // DeleteSolverIfIdle succeed.
    view->SetInteractor(new TInteractor);
    view->SetInteractor(nullptr);
    EXPECT_EQ(view->InteractorActive(), 0);
    view->SetSolver(new TSolver(Scene(), static_cast<TPrimitive*>(nullptr), true));
    view->DeleteSolverIfIdle();
    EXPECT_EQ(view->Solver(), nullptr);
}

// Solo mode is switched on and then off, so the hint has to copy the preference's current value
// into the snap state and cannot merely set it.
TEST_F(ViewTest, TheDisplayHintTakesSoloModeFromThePreferences) {
    ASSERT_EQ(prefs.SetSoloMode(true, false), 0);
    EXPECT_EQ(view->Update(kHintPrefsChanged2, 0, 0, 0, 0), 0);
    EXPECT_TRUE(view->SnapState()->IsSolo());
    ASSERT_EQ(prefs.SetSoloMode(false, false), 0);
    EXPECT_EQ(view->Update(kHintPrefsChanged2, 0, 0, 0, 0), 0);
    EXPECT_FALSE(view->SnapState()->IsSolo());
    // Letting the rendering go also empties the photograph cache.
    EXPECT_NE(view->PhotographCache().Pixels(), nullptr);
    view->ReleaseRendering();
    EXPECT_EQ(view->PhotographCache().Pixels(), nullptr);
    EXPECT_EQ(view->Renderer2D(), nullptr);
}

// After the closing hint the view must hold nothing that depends on the document: no interactor,
// no solver and no document pointer. A forced render then succeeds without creating a renderer.
TEST_F(ViewTest, TheClosingHintDetachesTheView) {
    view->SetInteractor(new TInteractor);
    view->SetSolver(new TSolver(Scene(), static_cast<TPrimitive*>(nullptr), true));
    EXPECT_EQ(view->Update(kHintDocumentClosing, 0, 0, 0, 0), 0);
    EXPECT_EQ(view->Document(), nullptr);
    EXPECT_EQ(view->Interactor(), nullptr);
    EXPECT_EQ(view->Solver(), nullptr);
    // Without a document nothing is drawn.
    EXPECT_EQ(view->RenderView(1), 0);
    EXPECT_EQ(view->Renderer2D(), nullptr);
    // Restores the link that the hint cut, so that TearDown removes the view in the state SetUp
    // left it in.
    view->SetDocument(&doc);
}

TEST_F(ViewTest, HintZeroInNavigationModeLetsAPinlessPhotographFollowTheWorldCamera) {
    AddBox();
    Navigate();
    TWorldCamera& world = Scene().GetWorldCamera();
    // SetUp matched the two cameras. Without this shift they would agree anyway, and the test
    // could not tell whether the photograph's camera had followed.
    world.SetEye(world.GetEye() + TVector3D(0.5, 0.25, 0));
    EXPECT_EQ(view->Update(kHintRefresh, 0, 0, 0, 0), 0);
    // Once the photograph has followed, the scene is back in edit mode, so the frame drawn by the
    // hint uses the 2D renderer.
    EXPECT_EQ(Scene().GetEditLocked(), kEditMode);
    EXPECT_NEAR((photo->GetCamera().GetEye() - world.GetEye()).Length(), 0.0, 1e-9);
    EXPECT_NE(view->Renderer2D(), nullptr);
}

// The counterpart of the test before: the one pin ties the photograph's camera down. It keeps its
// old eye, the scene stays in navigation mode and the frame comes from the 3D renderer.
TEST_F(ViewTest, HintZeroInNavigationModeWithOnePinOnlyRenders) {
    AddBox();
    AddPin();
    Navigate();
    TWorldCamera& world = Scene().GetWorldCamera();
    const TVector3D photoEye = photo->GetCamera().GetEye();
    world.SetEye(world.GetEye() + TVector3D(0.5, 0.25, 0));
    EXPECT_EQ(view->Update(kHintRefresh, 0, 0, 0, 0), 0);
    EXPECT_EQ(Scene().GetEditLocked(), kNavigationMode);
    EXPECT_NEAR((photo->GetCamera().GetEye() - photoEye).Length(), 0.0, 1e-12);
    EXPECT_NE(view->Renderer3D(), nullptr);
    EXPECT_EQ(view->Renderer2D(), nullptr);
}

// The first rectangle shifts the view but keeps it 60 high and 80 wide, so no image appears. The
// second is 40 high and 90 wide and draws. Once the view is hidden, a third size leaves the image
// at its old 90.
TEST_F(ViewTest, OnlyAVisibleResizeRenders) {
    EXPECT_EQ(view->SetLocation(CiRect{5, 5, 65, 85}, 0), 0);  // a move
    EXPECT_EQ(view->Image(), nullptr);
    EXPECT_EQ(view->SetLocation(CiRect{5, 5, 45, 95}, 0), 0);  // a resize
    ASSERT_NE(view->Image(), nullptr);
    EXPECT_EQ(view->Image()->Width(), 90);
    EXPECT_EQ(view->Image()->Height(), 40);
    view->Hide(0);
    EXPECT_EQ(view->SetLocation(CiRect{5, 5, 25, 35}, 0), 0);
    EXPECT_EQ(view->Image()->Width(), 90);
}

// A size of -1 by -1 asks for the view's own 80 by 60. The caller owns the result, hence the
// unique_ptr. In edit mode the answer is null even right after a frame.
TEST_F(ViewTest, RenderPixelsExistOnlyInNavigationModeAndHoldTheLastFrame) {
    prefs.SetBackgroundColor(0x204060, false);
    EXPECT_EQ(view->RenderView(0), 0);
    EXPECT_EQ(view->CreateRenderPixels(-1, -1), nullptr);
    AddBox();
    // The edit frame above filled the photograph cache. Without the pin, the navigation frame
    // would be blended with it and the corner would not hold the pure background colour.
    AddPin();
    Navigate();
    EXPECT_EQ(view->RenderView(0), 0);
    std::unique_ptr<TPixels> pixels(view->CreateRenderPixels(-1, -1));
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->GetWidth(), 80);
    EXPECT_EQ(pixels->GetHeight(), 60);
    TPixelsLock lock(pixels.get(), true);
    EXPECT_EQ(lock.Words()[0] & 0xFFFFFF, At(*view->Image(), 0, 0) & 0xFFFFFF);
    EXPECT_EQ(lock.Words()[0] & 0xFFFFFF, 0x204060u);
    std::unique_ptr<TPixels> half(view->CreateRenderPixels(40, 30));
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->GetWidth(), 40);
}

// After a frame, the renderer that exists is the one for the scene's current mode. Going from edit
// to navigation and back checks that each switch deletes the other renderer, and that the blend
// image does not outlive navigation mode.
TEST_F(ViewTest, AModeSwitchDeletesTheOtherRendererAndTheBlendImage) {
    EXPECT_EQ(view->RenderView(0), 0);
    EXPECT_NE(view->Renderer2D(), nullptr);
    EXPECT_EQ(view->Renderer3D(), nullptr);
    Navigate();
    EXPECT_EQ(view->RenderView(0), 0);  // the edit frame filled the cache: blended
    EXPECT_EQ(view->Renderer2D(), nullptr);
    EXPECT_NE(view->Renderer3D(), nullptr);
    EXPECT_NE(view->BlendImage(), nullptr);
    Scene().SetEditLocked(kEditMode);
    EXPECT_EQ(view->RenderView(0), 0);
    EXPECT_NE(view->Renderer2D(), nullptr);
    EXPECT_EQ(view->Renderer3D(), nullptr);
    EXPECT_EQ(view->BlendImage(), nullptr);
}

// With no size there is no image and no renderer, but the camera still has to learn the new
// screen. Its offset is half the view's size: 0 for the empty view, and 20 across once the view is
// 40 wide.
TEST_F(ViewTest, AnEmptyViewDrawsNothingButSetsTheCameraScreen) {
    ASSERT_EQ(view->SetLocation(CiRect{0, 0, 0, 0}, 0), 0);
    EXPECT_EQ(view->RenderView(1), 0);
    EXPECT_EQ(view->Image(), nullptr);
    EXPECT_EQ(view->Renderer2D(), nullptr);
    const TVector2D offset = Scene().GetWorldCamera().GetScreenOffset();
    EXPECT_EQ(offset.x, 0.0);
    EXPECT_EQ(offset.y, 0.0);
    ASSERT_EQ(view->SetLocation(CiRect{0, 0, 30, 40}, 0), 0);
    EXPECT_EQ(Scene().GetWorldCamera().GetScreenOffset().x, 20.0);
}

TEST_F(ViewTest, AWhiteBackgroundFillsBothFramesWithFullChannels) {
    prefs.SetBackgroundColor(0xFFFFFF, false);
    // No current photograph: nothing covers the background.
    Scene().SetCurrentImage(nullptr);
    EXPECT_EQ(view->RenderView(0), 0);
    EXPECT_EQ(At(*view->Image(), 3, 3) & 0xFFFFFF, 0xFFFFFFu);
    Navigate();
    EXPECT_EQ(view->RenderView(0), 0);
    ASSERT_NE(view->Renderer3D(), nullptr);
    // 0.99609375 is 255/256: the channel is divided by 256, not by 255. The value is exact in
    // binary, so a plain comparison works, and the frame below must still come out as full white.
    EXPECT_EQ(view->Renderer3D()->backgroundColor.x, 0.99609375f);
    EXPECT_EQ(view->Renderer3D()->backgroundColor.y, 0.99609375f);
    EXPECT_EQ(view->Renderer3D()->backgroundColor.z, 0.99609375f);
    EXPECT_EQ(At(*view->Image(), 3, 3) & 0xFFFFFF, 0xFFFFFFu);
}

// ---- frames ---------------------------------------------------------------

// Fills |pixels| with |colour| (0xAARRGGBB).
void FillPhoto(TPixels& pixels, std::uint32_t colour) {
    TPixelsLock lock = TPixelsLock::LockForWriting(&pixels);
    // Treats the buffer as one run of width times height words, 19200 for the fixture's
    // photograph, which needs rows without padding between them.
    std::fill_n(lock.Words(), std::size_t(pixels.GetWidth()) * pixels.GetHeight(),
                colour);
}

// Pixel (x, y) of |pixels| holds x << 8 | y (opaque).
void NumberPhoto(TPixels& pixels) {
    TPixelsLock lock = TPixelsLock::LockForWriting(&pixels);
    for (int y = 0; y < pixels.GetHeight(); ++y)
        for (int x = 0; x < pixels.GetWidth(); ++x)
            lock.Words()[y * pixels.GetWidth() + x] =
                0xFF000000u | std::uint32_t(x) << 8 | y;
}

// Scripts a press or release of the control key. The modifier word agrees with the key's new
// state, set on the way down and empty on the way up.
void HoldControl(TViewAppl& appl, bool down) {
    sTalmoEvent e =
        VtEvent(down ? eTalmoEvent::kKeyDown : eTalmoEvent::kKeyUp, 0, 0, 0, kVkControl);
    e.modifiers = down ? kModControl : 0;
    appl.script->Script(e);
}

// Every data line of the fixture holds three hex words: the photograph's pixel, the model's pixel
// and the blend expected of them. Empty lines and lines starting with # are skipped.
TEST_F(ViewTest, BlendingIsThreeQuartersModelOverTheWholeImage) {
    std::ifstream in(testutil::SourcePath("app/view/testdata/blend_fixture.txt"));
    ASSERT_TRUE(in.good());
    std::vector<std::uint32_t> photoWords, modelWords, expected;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::uint32_t d = 0, src = 0, e = 0;
        words >> std::hex >> d >> src >> e;
        photoWords.push_back(d);
        modelWords.push_back(src);
        expected.push_back(e);
    }
    // 48 is 8 times 6, the size of both images. Stopping here on any other count keeps the copies
    // below from running past the pixels.
    ASSERT_EQ(photoWords.size(), 48u);
    CImage destination(CImCreation(appl.SpoolSys(), 8, 6), CImParms());
    CImage source(CImCreation(appl.SpoolSys(), 8, 6), CImParms());
    ASSERT_TRUE(destination.Hold() && source.Hold());
    std::copy(photoWords.begin(), photoWords.end(), destination.Pixels());
    std::copy(modelWords.begin(), modelWords.end(), source.Pixels());
    // A smaller active area is widened to the whole image.
    destination.SetActiveArea(CiRect{0, 0, 1, 1});
    // The photograph is the destination and is overwritten with the mix; the model is only the
    // source. Swapping the two would swap the weights.
    BlendThreeQuarters(&destination, &source);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(destination.Pixels()[i] & 0xFFFFFF, expected[i]) << "pixel " << i;
    }
    destination.Release(0, 0);
    source.Release(0, 0);
}

TEST_F(ViewTest, ABlackModelOverAWhitePhotographShowsAQuarterOfIt) {
    prefs.SetBackgroundColor(0x000000, false);
    FillPhoto(photo->Pixels(), 0xFFFFFFFF);
    EXPECT_EQ(view->RenderView(0), 0);  // the edit frame fills the cache
    EXPECT_EQ(At(*view->Image(), 40, 30) & 0xFFFFFF, 0xFFFFFFu);
    Navigate();
    EXPECT_EQ(view->RenderView(0), 0);
    ASSERT_NE(view->BlendImage(), nullptr);
    // Three quarters of black plus a quarter of 255 is 63.75, cut down to 63, which is 0x3F. The
    // corner has the same value because the blend covers the whole view.
    EXPECT_EQ(At(*view->Image(), 40, 30) & 0xFFFFFF, 0x3F3F3Fu);
    EXPECT_EQ(At(*view->Image(), 0, 0) & 0xFFFFFF, 0x3F3F3Fu);
}

// The edit frame fills the cache, so a plain navigation frame would be blended. Each half of the
// test then brings in one reason not to, and the control key is released before the pin is added
// so that the pin is tested alone.
TEST_F(ViewTest, TheControlKeyOrAPinKeepTheModelUnblended) {
    prefs.SetBackgroundColor(0x000000, false);
    FillPhoto(photo->Pixels(), 0xFFFFFFFF);
    EXPECT_EQ(view->RenderView(0), 0);
    Navigate();
    HoldControl(appl, true);
    // Confirms that the scripted key reached the platform's key state; otherwise the frame would
    // be blended for a reason unrelated to the view.
    ASSERT_TRUE(CPlatform::ControlDown());
    EXPECT_EQ(view->RenderView(0), 0);
    EXPECT_EQ(view->BlendImage(), nullptr);
    EXPECT_EQ(At(*view->Image(), 40, 30) & 0xFFFFFF, 0u);
    HoldControl(appl, false);
    ASSERT_FALSE(CPlatform::ControlDown());
    AddBox();
    AddPin();
    EXPECT_EQ(view->RenderView(0), 0);
    EXPECT_EQ(view->BlendImage(), nullptr);
}

// Goes from the matching camera to a slightly moved one and back. The photograph has to vanish
// together with its cache and then reappear, so the cache must be refilled and not just hidden.
TEST_F(ViewTest, ThePhotographShowsBehindTheModelOnlyFromItsOwnCamera) {
    prefs.SetBackgroundColor(0x000000, false);
    ASSERT_EQ(prefs.SetBackgroundImage(true, false), 0);
    FillPhoto(photo->Pixels(), 0xFF8040C0);
    AddBox();
    AddPin();  // no blending
    Navigate();
    EXPECT_EQ(view->RenderView(0), 0);
    EXPECT_NE(view->PhotographCache().Pixels(), nullptr);
    EXPECT_EQ(At(*view->Image(), 2, 2) & 0xFFFFFF, 0x8040C0u);
    TWorldCamera& world = Scene().GetWorldCamera();
    const TVector3D eye = world.GetEye();
    // A shift of 2e-5 already counts as another camera, so the tolerance for being the
    // photograph's own camera lies below that.
    world.SetEye(eye + TVector3D(2e-5, 0, 0));
    EXPECT_EQ(view->RenderView(0), 0);
    EXPECT_EQ(view->PhotographCache().Pixels(), nullptr);
    EXPECT_EQ(At(*view->Image(), 2, 2) & 0xFFFFFF, 0u);
    world.SetEye(eye);
    EXPECT_EQ(view->RenderView(0), 0);
    EXPECT_EQ(At(*view->Image(), 2, 2) & 0xFFFFFF, 0x8040C0u);
    // Without the preference the cache is flushed.
    ASSERT_EQ(prefs.SetBackgroundImage(false, false), 0);
    EXPECT_EQ(view->RenderView(0), 0);
    EXPECT_EQ(view->PhotographCache().Pixels(), nullptr);
}

// Sets up a box and a camera about 13.3 units from the point it looks at. Three frames are drawn
// because the later ones reuse what the first created, and the model must show in those too.
TEST_F(ViewTest, EveryNavigationFrameShowsTheModel) {
    prefs.SetBackgroundColor(0x000000, false);
    auto box = std::make_unique<TCubePrimitive>(TRefString("Box"));
    const double values[] = {0, 0, 0, -1, -1, 0, 2, 2, 2};
    for (std::uint32_t k = 0; k < 9; ++k) box->GetStateObject()->SetValue(k, values[k]);
    ASSERT_TRUE(Scene().AddPrimitive(std::move(box)));
    AddPin();
    TWorldCamera& world = Scene().GetWorldCamera();
    const TVector3D eye(3, -12, 6);
    world.SetEye(eye);
    world.SetAngles(CameraAnglesFromLookAt(eye, TVector3D(0, 0, 1), TVector3D(0, 0, 1)));
    world.SetFocalLength(35);
    Navigate();
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(view->RenderView(0), 0);
        CImage& image = *view->Image();
        long covered = 0;
        // The background is black, so a pixel with any colour counts as covered. More than 200 of
        // the 4800 is a loose floor that does not depend on the exact shading.
        for (long y = 0; y < 60; ++y)
            for (long x = 0; x < 80; ++x) covered += (At(image, x, y) & 0xFFFFFF) != 0;
        EXPECT_GT(covered, 200);
    }
}

// The offset is where the photograph's top left corner lies in the view. At (-10, -5) the view's
// pixel (0, 0) must show photograph pixel (10, 5), and (79, 59) must show (89, 64). At (20, 10),
// pixel (79, 59) shows (59, 49).
TEST_F(ViewTest, TheCachedPhotographIsCopiedFromWhereClippingCutIt) {
    // No frame is rendered in this test, so the image must be created by hand before anything is
    // copied into it.
    ASSERT_EQ(view->EnsureViewImage(80, 60), 0);
    NumberPhoto(photo->Pixels());
    TImagePixelCache& cache = view->PhotographCache();
    struct {
        TVector2D at;
        long x, y;
        std::uint32_t expected;  // 0: the view pixel is left alone
    } cases[] = {
        {{-10, -5}, 0, 0, 0xFF000000u | 10u << 8 | 5u},
        {{-10, -5}, 79, 59, 0xFF000000u | 89u << 8 | 64u},
        {{20, 10}, 20, 10, 0xFF000000u},
        {{20, 10}, 79, 59, 0xFF000000u | 59u << 8 | 49u},
        {{200, 0}, 5, 5, 0},   // wholly right of the view
        {{0, -130}, 5, 5, 0},  // wholly above it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.at.x << "," << c.at.y);
        CImage& image = *view->Image();
        image.SetActiveArea(image.TotalArea());
        // Fills the view with zero before each case. A copied pixel has 0xFF in its top byte, so a
        // remaining 0 can only mean that nothing was written there.
        image.SetIVs(CImVector{});
        cache.Update(&photo->Pixels(), photo->GetNameRef(), c.at, TBox2D(0, 0, 160, 120),
                     160, 120, 0, 0);
        view->BlitCachedPhotograph();
        EXPECT_EQ(At(image, c.x, c.y), c.expected);
    }
}

// A camera that sees the photograph edge on, from behind, or not at all
// (a view of no size, a camera of no finite place): the frame is drawn
// without the photograph where it cannot be placed, and the cache never
// holds more than the view's pixels.
TEST_F(ViewTest, AViewCameraThatCannotPlaceThePhotographDrawsNoneOfItOutsideTheCache) {
    FillPhoto(photo->Pixels(), 0xFF8040C0);
    prefs.SetBackgroundColor(0x000000, false);
    const TVector3D eye = Scene().GetWorldCamera().GetEye();
    const TVector3D angles = Scene().GetWorldCamera().GetAngles();
    const struct {
        const char* label;
        // In radians: 1.45 is about 83 degrees, 1.5607 about 89.4, and 3.14159 half a turn.
        TVector3D turn;  // added to the angles
        double shift;    // added to the eye's x
    } cases[] = {
        {"edge on", TVector3D(1.45, 0, 0), 0},
        {"nearly edge on", TVector3D(1.5607, 0, 0), 0},
        {"from behind", TVector3D(3.14159, 0, 0), 0},
        {"looking up", TVector3D(0, 1.5707, 0), 0},
        {"nowhere", TVector3D(0, 0, 0), std::nan("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TWorldCamera& world = Scene().GetWorldCamera();
        // Eye and angles are set from the saved values each time, so the cases do not add up. In
        // the last one the NaN shift makes the eye's x NaN.
        world.SetEye(eye + TVector3D(c.shift, 0, 0));
        world.SetAngles(angles + c.turn);
        EXPECT_EQ(view->RenderView(0), 0);
        // An empty cache is a valid outcome too. If there is one, it must have the view's size,
        // and its rectangle may exceed that by one pixel for rounding.
        if (TPixels* cached = view->PhotographCache().Pixels()) {
            EXPECT_EQ(cached->GetWidth(), 80);
            EXPECT_EQ(cached->GetHeight(), 60);
            EXPECT_LE(view->PhotographCache().Rectangle()->GetWidth(), 81);
            EXPECT_LE(view->PhotographCache().Rectangle()->GetHeight(), 61);
        }
    }
    // A camera without a screen: nothing of the photograph, the cache empty.
    TWorldCamera screenless = Scene().GetWorldCamera();
    // The copied camera still has the NaN eye of the last case. Eye and angles are restored so
    // that the missing screen is the only thing wrong with it.
    screenless.SetEye(eye);
    screenless.SetAngles(angles);
    screenless.SetScreenFromBox(TBox2D(0, 0, 0, 0));
    ASSERT_EQ(view->EnsureViewImage(80, 60), 0);
    view->Image()->SetActiveArea(view->Image()->TotalArea());
    view->Image()->SetIVs(CImVector{});
    // Called directly, because RenderView would use the world camera and give it a proper screen.
    // The image was zeroed first, so a 0 in the middle shows that nothing was drawn.
    view->DrawPhotographBackdrop(photo, &screenless);
    EXPECT_EQ(view->PhotographCache().Pixels(), nullptr);
    EXPECT_EQ(At(*view->Image(), 40, 30), 0u);
}

// ---- the backdrop against ImageMagick -------------------------------------

std::string Ppm(const TPixels& pixels) {
    // Writes a binary PPM: a text header, then red, green and blue as one byte each. The top byte
    // of the word has no place in this format and is dropped.
    std::string out = "P6\n" + std::to_string(pixels.GetWidth()) + " " +
                      std::to_string(pixels.GetHeight()) + "\n255\n";
    TPixelsLock lock = TPixelsLock::LockForReading(&pixels);
    for (int i = 0; i < pixels.GetWidth() * pixels.GetHeight(); ++i) {
        const std::uint32_t v = lock.Words()[i];
        out += char(v >> 16 & 0xFF);
        out += char(v >> 8 & 0xFF);
        out += char(v & 0xFF);
    }
    return out;
}

// The pixels (0x00RRGGBB) of a P6 file as ImageMagick writes it.
std::vector<std::uint32_t> ReadPpm(const std::string& bytes, int& width, int& height) {
    std::istringstream in(bytes);
    std::string magic;
    int maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would
    // swallow pixel bytes that happen to have the value of a space or a newline.
    in.get();
    std::vector<std::uint32_t> out;
    if (magic != "P6" || maxValue != 255) return out;
    for (int i = 0; i < width * height; ++i) {
        const int r = in.get(), g = in.get(), b = in.get();
        // Checked after all three reads, so a truncated file yields fewer pixels but never a
        // partial one. The caller compares the count with width times height and fails.
        if (!in) break;
        out.push_back(std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b));
    }
    return out;
}

struct sBackdropCase {
    const char* label;
    TBox2D zoomBox;      // the view's part that is made to fill it
    // Spliced unquoted into a shell command, so it must remain a plain list of options.
    const char* magick;  // what ImageMagick does to the photograph
    long left, top;      // where its result lies in the view
};

class BackdropTest : public ViewTest,
                     public ::testing::WithParamInterface<sBackdropCase> {};

// The expected picture comes from running ImageMagick on the same photograph, not from this
// program's own scaling. The view then zooms to the case's box and is compared with it pixel by
// pixel.
TEST_P(BackdropTest, TheBackdropIsThePhotographsPartCroppedAndScaledByNearestPixel) {
    const sBackdropCase& c = GetParam();
    // 4 x 4 blocks of random colours.
    std::mt19937 random(63);
    {
        TPixelsLock lock = TPixelsLock::LockForWriting(&photo->Pixels());
        std::vector<std::uint32_t> blocks(40 * 30);
        for (auto& b : blocks) b = 0xFF000000u | (random() & 0xFFFFFF);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                lock.Words()[y * 160 + x] = blocks[y / 4 * 40 + x / 4];
    }
    testutil::ScratchDir dir;
    testutil::WriteFileBytes(dir / "photo.ppm", Ppm(photo->Pixels()));
    const std::string command = "convert '" + (dir / "photo.ppm").string() + "' " +
                                c.magick + " '" + (dir / "expected.ppm").string() + "'";
    // Also fails if the tool is not installed, since the shell then returns a non-zero status.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    int w = 0, h = 0;
    const std::vector<std::uint32_t> expected =
        ReadPpm(testutil::ReadFileBytes(dir / "expected.ppm"), w, h);
    ASSERT_EQ(expected.size(), std::size_t(w) * h);

    prefs.SetBackgroundColor(0x000000, false);
    // The zoom box is given in view pixels, so the camera needs the 80 by 60 screen before it can
    // be zoomed to that box. No frame has been drawn yet that would have set it.
    SetWorldCameraScreen(&Scene(), 80, 60);
    ASSERT_TRUE(ZoomCameraToBox(c.zoomBox, Scene().GetWorldCamera()));
    EXPECT_EQ(view->RenderView(0), 0);
    CImage& image = *view->Image();
    // Nearly every pixel is ImageMagick's, and the first column and row are
    // (no shift where the photograph is cut at the view's left and top).
    long equal = 0;
    long edgeWrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool same =
                (At(image, c.left + x, c.top + y) & 0xFFFFFF) == expected[y * w + x];
            equal += same;
            edgeWrong += !same && (x == 0 || y == 0);
        }
    long outside = 0;
    // Beyond the photograph the background stays.
    for (long y = 0; y < 60; ++y)
        for (long x = 0; x < 80; ++x)
            if (x >= c.left + w || y >= c.top + h)
                outside += (At(image, x, y) & 0xFFFFFF) != 0;
    // One percent may differ, 48 of 4800 pixels for a full view, to allow for ties in rounding.
    // The first row and column get no such allowance.
    EXPECT_GE(double(equal), 0.99 * w * h) << equal << " of " << w * h;
    EXPECT_EQ(edgeWrong, 0);
    RecordProperty("equal", std::to_string(equal) + " of " + std::to_string(w * h));
    EXPECT_EQ(outside, 0);
}

// The photograph has two pixels per view pixel. The box from (30, 20) to (50, 35) is thus the 40
// by 30 crop at (60, 40), enlarged to the full view. The panned box starts at photograph pixel
// (40, 20), leaving 120 by 100 pixels that fill 60 by 50, so 20 columns and 10 rows keep the
// background. The labels become test names and must be distinct.
INSTANTIATE_TEST_SUITE_P(
    Views, BackdropTest,
    ::testing::Values(
        sBackdropCase{"whole", TBox2D(0, 0, 80, 60), "-filter point -resize 80x60!", 0,
                      0},
        sBackdropCase{"zoomed", TBox2D(30, 20, 50, 35),
                      "-crop 40x30+60+40 +repage -filter point -resize 80x60!", 0, 0},
        sBackdropCase{"panned", TBox2D(20, 10, 100, 70),
                      "-crop 120x100+40+20 +repage -filter point -resize 60x50!", 0, 0}),
    [](const auto& p) { return std::string(p.param.label); });

}  // namespace viewtest
