// The host canvas: events through the canvas, the repaint pipeline with
// blitters, direct blitters and the opaque-region optimisation, layers, the
// framework pointer, the heartbeat and error throttle under a set clock,
// rasterisation into an image and the "hoca" record.
#include "talmoui/hocanvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/talmo/filesp.h"
#include "platform/talmo/resourceenv.h"
#include "talmoui/coelement.h"
#include "talmoui/elementdraw_test.h"
#include "talmoui/elementtest_util.h"
#include "talmoui/elsystem.h"

namespace {

// Pixels are 32-bit values with alpha in the top byte. All four colours are opaque, so an exact
// comparison in a test tells which element, or the background, was painted last at a point.
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kGrey = 0xFF808080u;

// Each test gets its own canvas, 80 wide and 60 high, over a grey background. The root is given a
// blitter because without one a repaint shows the background alone. Tests build a tree with Add,
// draw it with RepaintAll and read the result back through Window.
class HoCanvasTest : public ::testing::Test {
  protected:
    HoCanvasTest() {
        const CImVector bk(kGrey);
        canvas = std::make_unique<CHoCanvas>(CiRect{0, 0, 60, 80}, nullptr, 1,
                                             CElCanvas::kStyleDefault, &bk, 0);
        root()->EnableBlitter(0);
    }
    CHoElement* root() { return canvas->HoElement(); }
    CFillElement* Add(CElement& parent, const char* name, CiRect at, std::uint32_t colour,
                      long priority) {
        // The log is handed over by address, so it has to live as long as the element may render.
        // A higher priority puts the element further in front: with 20 and 30, the second covers
        // the first.
        auto* e = new CFillElement(Create(name, at), CImVector(colour), &log);
        EXPECT_EQ(parent.AddDescendent(e, priority, 0, nullptr, CExSysCreation()), 0);
        return e;
    }
    // Repaints everything, drawing the images again.
    void RepaintAll() {
        // A repaint clears this flag and reuses the blit images while they are not stale. Setting
        // it first makes the elements render again, which tests that count renders or change a
        // field of an element directly depend on.
        root()->SetMustRender(1);
        canvas->Repaint(nullptr);
    }
    std::uint32_t Window(long x, long y) { return PixelAt(*canvas->DrawingDest(), x, y); }

    // The order of these members matters. The application comes first because a canvas subscribes
    // to the heartbeat of the application that exists when it is made. Members are destroyed in
    // reverse, so the canvas goes while the application, the log and the environments are still
    // there.
    CTellingAppl appl;
    std::vector<std::string> log;
    // Environments the roots were set up from outlive the canvas.
    std::vector<std::unique_ptr<CResourceEnv>> envs;
    std::unique_ptr<CHoCanvas> canvas;
};

TEST_F(HoCanvasTest, IsBuiltWithTwoNamedVisibleRoots) {
    ASSERT_TRUE(canvas->IsValid());
    EXPECT_STREQ(root()->Name(), "$root element$");
    EXPECT_STREQ(canvas->PoElement()->Name(), "$root pointer$");
    EXPECT_EQ(root()->Identity(), FourCC_("hoel"));
    EXPECT_EQ(canvas->PoElement()->Identity(), FourCC_("poel"));
    EXPECT_TRUE(root()->Visible());
    EXPECT_EQ(root()->Location(), (CiRect{0, 0, 60, 80}));
    EXPECT_TRUE(root()->Wanted(CElement::EWantsMessage(0x10033)));
    // The delay is in ticks of 1/60 second, so 180 ticks are three seconds.
    EXPECT_EQ(canvas->ErrMinDelay(), 180u);
    EXPECT_EQ(root()->Layers(), 2u);
}

TEST_F(HoCanvasTest, RepaintDrawsTheTreeIntoTheWindow) {
    // A CiRect holds top, left, bottom, right, while Window takes x before y. This fill covers x
    // from 20 up to 50 and y from 10 up to 30, with the far edges left out: (49, 29) is its last
    // pixel and (50, 29) is background.
    Add(*root(), "fill", CiRect{10, 20, 30, 50}, kRed, 20);
    RepaintAll();
    EXPECT_EQ(Window(0, 0), kGrey);
    EXPECT_EQ(Window(20, 10), kRed);
    EXPECT_EQ(Window(49, 29), kRed);
    EXPECT_EQ(Window(50, 29), kGrey);
    // Without any blitter only the background is shown.
    root()->DisableBlitter(0);
    RepaintAll();
    EXPECT_EQ(Window(20, 10), kGrey);
}

TEST_F(HoCanvasTest, AHiddenRootRepaintsAsOneBackgroundEntry) {
    Add(*root(), "fill", CiRect{10, 20, 30, 50}, kRed, 20);
    root()->Hide(0);
    RepaintAll();
    // An entry with a null image stands for the background. The hidden tree therefore leaves a
    // single entry over the whole canvas and the fill adds none.
    ASSERT_EQ(root()->BlittingList().Count(), 1u);
    EXPECT_EQ(root()->BlittingList()[0].BlitIm(), nullptr);
    EXPECT_EQ(root()->BlittingList()[0].BlitLoc(), (CiRect{0, 0, 60, 80}));
}

TEST_F(HoCanvasTest, LayersDrawEveryElementAtLayerZeroFirst) {
    Add(*root(), "a", CiRect{0, 0, 10, 10}, kRed, 20);
    Add(*root(), "b", CiRect{0, 0, 10, 10}, kBlue, 30);
    // Both fills cover the same place. With the optimisation off, neither can be left out for
    // lying behind the other, so the log shows the plain order: the whole tree at layer 0, then
    // the whole tree at layer 1.
    root()->SetDisabledOpaqOpt(1);
    log.clear();
    RepaintAll();
    EXPECT_EQ(log, (std::vector<std::string>{"a@0", "b@0", "a@1", "b@1"}));
    log.clear();
    // With no layers there is no render pass at all. The log was cleared before this call, so it
    // would also catch an element drawn by the change itself.
    EXPECT_EQ(root()->SetLayers(0, 1), 0);
    RepaintAll();
    EXPECT_TRUE(log.empty());
    // Setting the value that is already in force succeeds as well.
    EXPECT_EQ(root()->SetLayers(0, 1), 0);
}

// An element from the program's element files paints in the render layer of
// one made in code, so that of the two the front one shows: a record that
// left its layers out painted in layer 0, under every element made in code.
TEST_F(HoCanvasTest, AnElementFromTheElementFilesShowsInFrontOfOneMadeInCode) {
    envs.push_back(std::make_unique<CResourceEnv>(
        CFileSp(MODEVA_DATA_DIR "/velmos/data/Dialogs.dat")));
    CResourceEnv& env = *envs.back();
    ASSERT_TRUE(env.IsValid()) << env.ErrorText();
    auto* back = new CCoElement(Create("back", CiRect{0, 0, 60, 80}));
    ASSERT_EQ(back->SetSolidFill(1, 0), 0);
    ASSERT_EQ(back->SetFillColor(CImVector(kBlue), 0), 0);
    ASSERT_EQ(root()->AddDescendent(back, 20, 0, nullptr, CExSysCreation()), 0);
    CCoElement* front = nullptr;
    ASSERT_EQ(CCoElement::CreateFromRes(front, env, "$d8 number edition zone"), 0);
    ASSERT_NE(front, nullptr);
    // This is the premise of the pixel checks below. Within one layer the priorities 20 and 30
    // decide what shows; in different layers the layer would decide first, whatever the priorities
    // are.
    EXPECT_EQ(front->FillLayer(), back->FillLayer());
    ASSERT_EQ(root()->AddDescendent(front, 30, 0, nullptr, CExSysCreation()), 0);
    RepaintAll();
    // The zone, white, lies from (12, 36) on.
    EXPECT_EQ(Window(20, 40), 0xFFFFFFFFu);
    EXPECT_EQ(Window(5, 5), kBlue);
}

TEST_F(HoCanvasTest, NothingBehindAnOpaquePartIsDrawn) {
    CFillElement* back = Add(*root(), "back", CiRect{0, 0, 60, 80}, kBlue, 20);
    CFillElement* front = Add(*root(), "front", CiRect{0, 0, 60, 80}, kRed, 30);
    front->opaque = CiRect{0, 0, 60, 80};
    back->renders = 0;
    front->renders = 0;
    RepaintAll();
    // An element renders once for each of the root's two layers, so a full draw counts 2. The back
    // element lies wholly behind the opaque part and is not called even once.
    EXPECT_EQ(back->renders, 0);
    EXPECT_EQ(front->renders, 2);
    EXPECT_EQ(Window(5, 5), kRed);

    // Opaque on the left half: the back element draws the right half only.
    front->opaque = CiRect{0, 0, 60, 40};
    back->renders = 0;
    back->areas.clear();
    RepaintAll();
    EXPECT_EQ(back->renders, 2);
    // The opaque part ends at x = 40, so what is left for the back element runs from x = 40 to 80
    // over the full height. It still renders twice, but with the smaller area.
    EXPECT_EQ(back->areas[0], (CiRect{0, 40, 60, 80}));

    // Switched off, everything is drawn everywhere.
    front->opaque = CiRect{0, 0, 60, 80};
    root()->SetDisabledOpaqOpt(1);
    back->renders = 0;
    front->renders = 0;
    RepaintAll();
    EXPECT_EQ(back->renders, 2);
    EXPECT_EQ(front->renders, 2);
}

// Many overlapping solid and half-transparent fills: however the opaque
// parts split the repaint, the window shows what painting every element
// back to front shows.
TEST_F(HoCanvasTest, TheOpaqueOptimisationDrawsWhatPlainPaintingDraws) {
    // The fixed seed gives the same scene on every run with a given standard library, so a failure
    // can be repeated.
    std::mt19937 rng(11);
    // Corners start up to 10 pixels outside the top and left edges, and with sides of up to 40 a
    // fill can also reach past the right and bottom ones. Clipping is thus tested together with
    // the splitting.
    std::uniform_int_distribution<long> x(-10, 75), y(-10, 55), side(2, 40);
    std::uniform_int_distribution<std::uint32_t> colour(0, 0xFFFFFF);
    for (int i = 0; i < 60; ++i) {
        const long l = x(rng), t = y(rng);
        // The braces matter: a braced list is evaluated from left to right, so the height is drawn
        // from the generator before the width. In a plain call that order would be open and the
        // scene could differ between compilers.
        auto* e = new CCoElement(Create("", CiRect{t, l, t + side(rng), l + side(rng)}));
        e->SetSolidFill(1, 0);
        e->SetFillColor(CImVector(0xFF000000u | colour(rng)), 0);
        // Every third fill, 20 of the 60, is half transparent. What lies behind those must still
        // be painted, while the solid ones may hide what is behind them.
        e->SetOpacity(i % 3 == 0 ? 0.5f : 1.0f, 0);
        // Each fill gets a priority of its own, from 20 to 79, so the painting order has no ties
        // and both repaints must stack the fills alike.
        ASSERT_EQ(root()->AddDescendent(e, 20 + i, 0, nullptr, CExSysCreation()), 0);
    }
    RepaintAll();
    // The pixels are kept by value because the second repaint draws into the same window image.
    const std::vector<std::uint32_t> optimised = PixelsOf(*canvas->DrawingDest());
    root()->SetDisabledOpaqOpt(1);
    RepaintAll();
    EXPECT_EQ(optimised, PixelsOf(*canvas->DrawingDest()));
}

TEST_F(HoCanvasTest, BlitImagesAreReusedWhileNotStale) {
    CFillElement* fill = Add(*root(), "fill", CiRect{0, 0, 10, 10}, kRed, 20);
    RepaintAll();
    fill->renders = 0;
    canvas->Repaint(nullptr);  // MustRender was cleared
    EXPECT_EQ(fill->renders, 0);
    EXPECT_EQ(Window(5, 5), kRed);
    EXPECT_EQ(fill->Invalidated_(1), 0);  // a request repaints at once
    EXPECT_EQ(fill->renders, 2);
}

TEST_F(HoCanvasTest, AnInnerBlitterComposesItsOwnPart) {
    CFillElement* inner = Add(*root(), "inner", CiRect{10, 10, 30, 30}, kRed, 20);
    inner->EnableBlitter(0);
    // A child's place is counted from its parent. The dot at (0, 0) in an element at (10, 10)
    // covers canvas pixels 10 to 14 both ways, which is why (12, 12) is blue.
    Add(*inner, "dot", CiRect{0, 0, 5, 5}, kBlue, 20);
    RepaintAll();
    EXPECT_EQ(Window(12, 12), kBlue);
    EXPECT_EQ(Window(20, 20), kRed);
    EXPECT_EQ(Window(5, 5), kGrey);
    // The root, the back-most blitter, composes everything.
    ASSERT_EQ(root()->BlittingList().Count(), 1u);
    CImage* image = nullptr;
    ASSERT_EQ(root()->BlitImage(image), 0);
    EXPECT_EQ(root()->BlittingList()[0].BlitIm(), image);
    // Without it the inner blitter composes its part, the background the
    // rest: the parts above, below, left and right of it.
    root()->DisableBlitter(0);
    RepaintAll();
    EXPECT_EQ(Window(12, 12), kBlue);
    EXPECT_EQ(Window(20, 20), kRed);
    EXPECT_EQ(Window(5, 5), kGrey);
    // One entry is the inner blitter's image and four are strips of background around it. A change
    // in how the remaining area is cut up changes this count even if the window looks the same.
    ASSERT_EQ(root()->BlittingList().Count(), 5u);
    ASSERT_EQ(inner->BlitImage(image), 0);
    EXPECT_EQ(root()->BlittingList()[0].BlitIm(), image);
    EXPECT_EQ(root()->BlittingList()[0].BlitLoc(), (CiRect{10, 10, 30, 30}));
}

// A direct blitter: its image goes to the window as it is, hiding what lies
// in front of it.
class CDirectElement : public CFillElement {
  public:
    // The image is borrowed and not deleted here. It must stay alive for as long as a repaint can
    // ask the element for it.
    CDirectElement(const CElemCreate& c, CImage* image)
        : CFillElement(c, 0), image_(image) {}
    long DirectBlitImage(CImage*& image, C2iVector& at, CiRect& area) override {
        image = image_;
        at = C2iVector();
        // The area is the whole image. Height comes before width because a CiRect ends with
        // bottom, then right.
        area = CiRect(0, 0, image_->Height(), image_->Width());
        return 0;
    }

  private:
    CImage* image_;
};

TEST_F(HoCanvasTest, ADirectBlitterHidesTheElementsInFrontOfIt) {
    CImage picture(CImCreation(appl.SpoolSys(), 10, 10), CImParms());
    picture.SetIVs(CImVector(kGreen));
    auto* direct = new CDirectElement(Create("direct", CiRect{0, 0, 10, 10}), &picture);
    ASSERT_EQ(root()->AddDescendent(direct, 20, 0, nullptr, CExSysCreation()), 0);
    direct->SetBlitterDirect(1, 0);
    // The front fill overlaps the picture from (5, 5) to (9, 9) and reaches beyond it. At (7, 7)
    // the picture wins despite the fill's higher priority, while (12, 12) lies outside the picture
    // and shows the fill, so the fill still has to render.
    CFillElement* front = Add(*root(), "front", CiRect{5, 5, 20, 20}, kRed, 30);
    front->renders = 0;
    RepaintAll();
    EXPECT_EQ(Window(2, 2), kGreen);
    EXPECT_EQ(Window(7, 7), kGreen);
    EXPECT_EQ(Window(12, 12), kRed);
    EXPECT_GT(front->renders, 0);
}

TEST_F(HoCanvasTest, ButtonAndKeyEventsAnswer26WhenTaken) {
    CFillElement* fill = Add(*root(), "fill", CiRect{10, 20, 30, 50}, kRed, 20);
    CPlatformData data;
    // The point is x = 25, y = 15, inside the fill. The first call answers 0 only because the fill
    // does not take buttons yet, which shows that being under the pointer is not enough.
    data.eventLoc = C2iVector(25, 15);
    EXPECT_EQ(canvas->HandleButtonDown(&data), 0);
    fill->SetHitOnButton(1);
    EXPECT_EQ(canvas->HandleButtonDown(&data), 26);
    EXPECT_EQ(CHoCanvas::GetHost(&data), canvas.get());
    // Keys reach a hidden root that wants them; buttons do not.
    fill->SetWanted(CElement::kWantsKey, 1);
    fill->SetHitOnKey(1);
    root()->Hide(0);
    EXPECT_EQ(canvas->HandleButtonDown(&data), 0);
    // Fresh event data without a location: the key is offered to elements that want keys, not to
    // the one under a point. The handler also enters the canvas in the data, which GetHost relies
    // on.
    CPlatformData key;
    EXPECT_EQ(canvas->HandleKeyDown(&key), 26);
    EXPECT_EQ(key.Canvas(), canvas.get());
    // A hidden child is not asked; the root itself takes it.
    fill->Hide(0);
    EXPECT_EQ(canvas->HandleKeyDown(&key), 0);
    root()->SetHitOnKey(1);
    EXPECT_EQ(canvas->HandleKeyDown(&key), 26);
}

TEST_F(HoCanvasTest, ANestedRepaintIsRefused) {
    struct CNesting : CFillElement {
        using CFillElement::CFillElement;
        long Render(unsigned long layer, CImage* image) override {
            // The null check leaves alone any render that happens before the test sets the
            // pointer. Limiting the call to layer 0 makes one nested repaint for each outer one
            // instead of one for each layer.
            if (canvas != nullptr && layer == 0) {
                canvas->Repaint(nullptr);
            }
            return CFillElement::Render(layer, image);
        }
        CHoCanvas* canvas = nullptr;
    };
    auto* e = new CNesting(Create("nest", CiRect{0, 0, 10, 10}), CImVector(kRed));
    ASSERT_EQ(root()->AddDescendent(e, 20, 0, nullptr, CExSysCreation()), 0);
    e->canvas = canvas.get();
    appl.told.clear();
    RepaintAll();
    EXPECT_EQ(appl.told, (std::vector<long>{23}));
    // Only the inner call is refused; the outer repaint goes on and shows the element.
    EXPECT_EQ(Window(5, 5), kRed);
}

TEST_F(HoCanvasTest, RepaintErrorsAreToldOncePerThreeSeconds) {
    // 100000 ms times 3 / 50 is tick 6000. The later repaints fall on ticks 6060, 6210 and 6390.
    CFakeClock clock(100000);
    CFillElement* bad = Add(*root(), "bad", CiRect{0, 0, 10, 10}, kRed, 20);
    bad->fail = 9;
    appl.told.clear();
    RepaintAll();  // tick 6000
    EXPECT_EQ(appl.told, (std::vector<long>{120}));
    clock.ms += 1000;  // 60 ticks later: not told, the interval restarts
    RepaintAll();
    EXPECT_EQ(appl.told.size(), 1u);
    // Tick 6210 is 210 ticks after the message but only 150 after the last failure. The delay of
    // 180 counts from the last failure, told or not, so this one stays silent too.
    clock.ms += 2500;  // 3.5 s after the first, 2.5 s after the second
    RepaintAll();
    EXPECT_EQ(appl.told.size(), 1u);
    // Tick 6390 is exactly 180 after the last failure, and reaching the delay is enough. The new
    // error, 11, is told as the general failure 121, where 9 was told as 120.
    clock.ms += 3000;
    bad->fail = 11;
    RepaintAll();
    EXPECT_EQ(appl.told, (std::vector<long>{120, 121}));
}

long FailBeat(CElement*, const C2iVector&) {
    return 33;
}
// The element's user data holds the address of an int owned by the test, so the counter must be
// alive whenever a tick can reach the element.
long CountBeat(CElement* e, const C2iVector&) {
    ++*reinterpret_cast<int*>(e->UserData(CExObject::kUserData0));
    return 0;
}

TEST_F(HoCanvasTest, HeartbeatsAreThrottledAndTheirErrorsTold) {
    CFakeClock clock(200000);
    int beats = 0;
    root()->SetUserData(CExObject::kUserData0, reinterpret_cast<std::intptr_t>(&beats));
    root()->SetHeartbeat(CountBeat);
    CCFEntryParms tick;
    for (int i = 0; i < 5; ++i) {
        CHoCanvas::Heartbeat(canvas.get(), &tick, nullptr);
    }
    EXPECT_EQ(beats, 5);  // HBMinDelay 0: every tick beats
    // Six ticks are 100 ms. The last beat was at tick 12000, so the steps below beat at ticks
    // 12006, 12012 and 12018. The steps in between, such as 200090 ms at tick 12005, come too
    // early.
    canvas->SetHBMinDelay(6);
    beats = 0;
    for (int i = 0; i < 30; ++i) {  // 0.3 s in 10 ms steps
        clock.ms += 10;
        CHoCanvas::Heartbeat(canvas.get(), &tick, nullptr);
    }
    EXPECT_EQ(beats, 3);  // one per tenth of a second
    beats = 1;
    // Another message is not a tick.
    CCFEntryParms other;
    other.message = 1;
    // Sixty ticks pass, far more than the delay of 6. The throttle therefore cannot be the reason
    // why the other message, or the tick to the hidden root after it, does not beat.
    clock.ms += 1000;
    CHoCanvas::Heartbeat(canvas.get(), &other, nullptr);
    EXPECT_EQ(beats, 1);
    // A hidden root beats only with InvisibleBeats.
    root()->Hide(0);
    CHoCanvas::Heartbeat(canvas.get(), &tick, nullptr);
    EXPECT_EQ(beats, 1);
    root()->SetInvisibleBeats(1);
    CHoCanvas::BeatAll();
    EXPECT_EQ(beats, 2);
    // Errors: told once, then throttled.
    canvas->SetHBMinDelay(0);
    root()->SetHeartbeat(FailBeat);
    appl.told.clear();
    CHoCanvas::Heartbeat(canvas.get(), &tick, nullptr);
    CHoCanvas::Heartbeat(canvas.get(), &tick, nullptr);
    EXPECT_EQ(appl.told, (std::vector<long>{33}));
}

TEST(HoCanvasClockTest, TicksComeFromA64BitClock) {
    // Past 2^32 ms (about 49.7 days) the clock goes on counting; the
    // product with 3 does not wrap either.
    const std::uint64_t ms = (std::uint64_t{1} << 32) + 50000;
    // The source gives 4295017296 ms, which is tick 257701037. A count cut to 32 bits would see
    // only 50000 ms and answer 3000.
    CFakeClock clock(ms);
    EXPECT_EQ(CHoCanvas::Ticks(), ms * 3 / 50);
    clock.ms = std::uint64_t{0xFFFFFFFF} * 2;
    EXPECT_EQ(CHoCanvas::Ticks(), clock.ms * 3 / 50);
}

// --- the framework pointer ---------------------------------------------------

// Two blitters side by side over the background; the pointer is an arrow
// of 6 x 6.
class PointerTest : public HoCanvasTest {
  protected:
    PointerTest() {
        // The base fixture has just given the root a blitter. It is taken away again so that the
        // two elements below compose their own parts and the rest is plain background.
        root()->DisableBlitter(0);
        inner = Add(*root(), "inner", CiRect{10, 10, 40, 40}, kBlue, 20);
        inner->EnableBlitter(0);
        side = Add(*root(), "side", CiRect{10, 40, 40, 70}, kRed, 20);
        side->EnableBlitter(0);
        arrow =
            new CFillElement(Create("arrow", CiRect{0, 0, 6, 6}, 0), CImVector(kGreen));
        EXPECT_EQ(
            canvas->PoElement()->AddDescendent(arrow, 20, 0, nullptr, CExSysCreation()),
            0);
        // The path is looked up during the call, so the arrow must already be under the pointer
        // root. A path that finds nothing gives an error and leaves the pointer unset.
        EXPECT_EQ(canvas->SetTalmoPointerReady("arrow"), 0);
        // This state is static and outlives each canvas. It is set here so that no test depends on
        // what an earlier one left behind.
        CElPointerState::busy = 0;
        CElPointerState::talmoDraws = 1;
        RepaintAll();
    }
    void MoveTo(long x, long y) {
        CPlatformData data;
        data.eventLoc = C2iVector(x, y);
        // The handler answers 0 whatever happens, so this check does not show that a pointer was
        // drawn. Tests have to look at the window or at TalmoPointer.
        EXPECT_EQ(canvas->HandlePointer(&data), 0);
    }
    static CImage* ImageOf(CElement* e) {
        CImage* image = nullptr;
        EXPECT_EQ(e->BlitImage(image), 0);
        return image;
    }

    CFillElement* inner;
    CFillElement* side;
    CFillElement* arrow;
};

TEST_F(PointerTest, ThePointerIsDrawnOnTheWindowButNotKeptInTheImages) {
    // These are copies of the pixels, whereas ImageOf hands out the element's live image.
    // Comparing the two later shows whether the pointer was taken out of the image again.
    const std::vector<std::uint32_t> innerBefore = PixelsOf(*ImageOf(inner));
    const std::vector<std::uint32_t> sideBefore = PixelsOf(*ImageOf(side));
    // Over both blitters and the background below them.
    MoveTo(37, 37);
    EXPECT_EQ(canvas->TalmoPointer(), arrow);
    EXPECT_EQ(arrow->Location(), (CiRect{37, 37, 43, 43}));
    // The counter is static and adds up over tests, so only a value above zero can be expected
    // here.
    EXPECT_GT(CElPointerState::masks, 0u);
    for (long v : {37L, 39L, 40L, 42L}) {
        EXPECT_EQ(Window(v, v), kGreen) << v;
    }
    EXPECT_EQ(Window(43, 43), kGrey);
    EXPECT_EQ(Window(36, 36), kBlue);
    EXPECT_EQ(Window(43, 38), kRed);
    // Both images got the pointer and have their pixels back.
    EXPECT_EQ(canvas->PoElement()->BlittingList().Count(), 2u);
    EXPECT_EQ(PixelsOf(*ImageOf(inner)), innerBefore);
    EXPECT_EQ(PixelsOf(*ImageOf(side)), sideBefore);
    // A move repaints the old place without the pointer.
    MoveTo(50, 5);
    EXPECT_EQ(Window(38, 38), kBlue);
    EXPECT_EQ(Window(42, 42), kGrey);
    EXPECT_EQ(Window(41, 38), kRed);
    EXPECT_EQ(Window(52, 7), kGreen);
    EXPECT_EQ(PixelsOf(*ImageOf(inner)), innerBefore);
    EXPECT_EQ(PixelsOf(*ImageOf(side)), sideBefore);
}

TEST_F(PointerTest, BusyPointerAndLeavingTheCanvas) {
    auto* watch =
        new CFillElement(Create("watch", CiRect{0, 0, 4, 4}, 0), CImVector(kRed));
    ASSERT_EQ(canvas->PoElement()->AddDescendent(watch, 20, 0, nullptr, CExSysCreation()),
              0);
    ASSERT_EQ(canvas->SetTalmoPointerBusy(watch), 0);
    // The busy pointer is the application's.
    CAppl::appl_->SetPointerBusy();
    MoveTo(5, 5);
    EXPECT_EQ(canvas->TalmoPointer(), watch);
    EXPECT_EQ(Window(6, 6), kRed);
    // The pointer cache follows the new size.
    ASSERT_NE(canvas->PoElement()->PCache(), nullptr);
    // The cache was 6 wide for the arrow and must shrink to the 4 of the new pointer.
    EXPECT_EQ(canvas->PoElement()->PCache()->Width(), 4);
    CAppl::appl_->SetPointerReady();
    // The point is beyond the canvas of 80 by 60. No pointer is chosen then, and the old place at
    // (5, 5) has to be painted over.
    MoveTo(200, 200);  // outside
    EXPECT_EQ(canvas->TalmoPointer(), nullptr);
    EXPECT_EQ(Window(6, 6), kGrey);
}

TEST_F(PointerTest, APointerOverTheBackgroundIsDrawnFromTheCache) {
    MoveTo(2, 2);
    EXPECT_EQ(Window(3, 3), kGreen);
    EXPECT_EQ(Window(9, 9), kGrey);
    // The background entry was emptied and replaced by the cache's entry
    // and background entries around it.
    const CBlitList& blits = root()->BlittingList();
    // The place of the cache's entry in the list is not fixed, so the whole list is searched. The
    // replaced entry also stays in the list, with an empty location, instead of being removed.
    bool cacheEntry = false;
    for (std::size_t i = 0; i < blits.Count(); ++i) {
        cacheEntry = cacheEntry || blits[i].BlitIm() == canvas->PoElement()->PCache();
    }
    EXPECT_TRUE(cacheEntry);
    bool emptied = false;
    for (std::size_t i = 0; i < blits.Count(); ++i) {
        emptied =
            emptied || (blits[i].BlitIm() == nullptr && blits[i].BlitLoc().IsEmpty());
    }
    EXPECT_TRUE(emptied);
}

TEST_F(PointerTest, AFailedCompositeMakesTheImagesStale) {
    MoveTo(20, 20);
    arrow->fail = 11;
    appl.told.clear();
    MoveTo(22, 22);
    // After a failure in the middle of composing, the blit images cannot be relied on. The root is
    // marked so that the next repaint draws them afresh.
    EXPECT_EQ(root()->MustRender(), 1);
    // The images hold no pointer pixels and the next repaint is clean.
    arrow->fail = 0;
    // The cast picks the overload that takes an element; a bare nullptr would fit the path
    // overload equally well and not compile.
    canvas->SetTalmoPointerReady(static_cast<CElement*>(nullptr));
    // The move goes to the same point, now without a pointer. Pixel (23, 23) lies where the arrow
    // would have been and must show the inner element.
    MoveTo(22, 22);
    EXPECT_EQ(Window(23, 23), kBlue);
}

// --- rasterisation -------------------------------------------------------------

TEST_F(HoCanvasTest, RasterizeOntoDrawsWhatTheWindowShows) {
    Add(*root(), "left", CiRect{5, 5, 40, 30}, kRed, 20);
    CFillElement* right = Add(*root(), "right", CiRect{20, 25, 55, 70}, kBlue, 30);
    right->EnableBlitter(0);
    RepaintAll();
    // An image is created with width before height, the reverse of the order in a CiRect.
    CImage shot(CImCreation(appl.SpoolSys(), 80, 60), CImParms());
    ASSERT_EQ(canvas->RasterizeOnto(&shot), 0);
    EXPECT_EQ(PixelsOf(shot), PixelsOf(*canvas->DrawingDest()));
    // And what both show, pixel by pixel.
    const std::vector<std::uint32_t> pixels = PixelsOf(shot);
    for (long y = 0; y < 60; ++y) {
        for (long x = 0; x < 80; ++x) {
            // The expected colour is worked out apart from the drawing code, back to front: a
            // later match replaces an earlier one. In the overlap, x from 25 to 29 and y from 20
            // to 39, blue wins.
            std::uint32_t want = kGrey;
            if (y >= 5 && y < 40 && x >= 5 && x < 30) {
                want = kRed;
            }
            if (y >= 20 && y < 55 && x >= 25 && x < 70) {
                want = kBlue;
            }
            ASSERT_EQ(pixels[std::size_t(y * 80 + x)], want) << x << "," << y;
        }
    }
    // Into a part of an image placed elsewhere in canvas coordinates.
    CImage part(CImCreation(appl.SpoolSys(), 10, 10), CImParms());
    // The image now stands for canvas pixels x 25 to 34 and y 20 to 29. Its own pixel (0, 0) is
    // therefore the top left corner of the right element.
    part.SetLogicalOrigin(C2iVector(25, 20));
    ASSERT_EQ(canvas->RasterizeOnto(&part), 0);
    EXPECT_EQ(PixelAt(part, 0, 0), kBlue);
    EXPECT_EQ(PixelAt(part, 0, 0), Window(25, 20));
}

TEST_F(HoCanvasTest, ResizeMovesTheRootsAndRedraws) {
    // Resize answers 1 for success, unlike the methods that return an error code of 0. The vector
    // is width 40, height 30, which becomes bottom 30 and right 40 in the rectangles.
    ASSERT_EQ(canvas->Resize(C2iVector(40, 30), 1), 1);
    EXPECT_EQ(canvas->Local(), (CiRect{0, 0, 30, 40}));
    EXPECT_EQ(root()->Location(), (CiRect{0, 0, 30, 40}));
    EXPECT_EQ(root()->MustRender(), 1);
}

// --- the "hoca" record -------------------------------------------------------

std::string HocaBytes(std::uint32_t flags, const std::string& ready,
                      const std::string& busy, std::uint32_t rootLayers = 2,
                      std::size_t size = 236) {
    // The record is 236 bytes long: tag and version, then id, name and layers of the root record
    // at 24, 28 and 60, the same for the pointer root at 64, 68 and 100, the two pointer paths of
    // 64 bytes each, and the flags at 232.
    CRecordWriter w(236);
    w.Bytes(0, "hoca").Bytes(4, "0100");
    w.U32(24, 7).Bytes(28, "rootrec").U32(60, rootLayers);
    w.U32(64, 8).Bytes(68, "pointerrec").U32(100, 2);
    w.Bytes(104, ready).Bytes(168, busy).U32(232, flags);
    std::string s = w.Str();
    // Another size cuts the record from its end, flags first, or pads it with zeros. That gives
    // records whose fields are right but whose length is not.
    s.resize(size, '\0');
    return s;
}

class HocaTest : public HoCanvasTest {
  protected:
    HocaTest() {
        arrow = new CElement(Create("arrow", CiRect{0, 0, 4, 4}, 0));
        EXPECT_EQ(
            canvas->PoElement()->AddDescendent(arrow, 20, 0, nullptr, CExSysCreation()),
            0);
    }
    CResourceEnv& With(const std::string& hoca, const char* name = "main") {
        // The element record "main" shares id and name with the canvas record, while element 7 is
        // the one the canvas record refers to. Their different element names show which look-up
        // was used. The returned reference stays valid when the vector grows, since the vector
        // holds only pointers.
        envs.push_back(Env(
            {Record("hoca", 3, name, hoca),
             Record("elem", 3, "main", ElemRecord("fromname", {0, 0, 20, 20}, 0).Str()),
             Record("elem", 7, "rootrec",
                    ElemRecord("fromid", {0, 0, 30, 30}, 0).Str())}));
        return *envs.back();
    }
    CElement* arrow;
};

TEST_F(HocaTest, AMissingRecordKeepsTheDefaults) {
    CResourceEnv& env = With(HocaBytes(0, "", ""));
    // No record has id 99. That is not an error: the call answers 0 and the root stays as the
    // constructor made it.
    EXPECT_EQ(canvas->SetupFromRes(env, 99, nullptr), 0);
    EXPECT_STREQ(root()->Name(), "$root element$");
}

TEST_F(HocaTest, FlagsChooseTheRootRecord) {
    CResourceEnv& byId = With(HocaBytes(0x01, "", ""));
    ASSERT_EQ(canvas->SetupFromRes(byId, 3, nullptr), 0);
    EXPECT_STREQ(root()->Name(), "fromid");
    CResourceEnv& byOwnName = With(HocaBytes(0x07, "", ""));
    ASSERT_EQ(canvas->SetupFromRes(byOwnName, "main"), 0);
    EXPECT_STREQ(root()->Name(), "fromname");
    // Without 0x01 the root is not set up.
    CResourceEnv& none = With(HocaBytes(0x06, "", ""));
    // The set-up before left the name "fromname". A name that no record contains proves that the
    // root was not touched.
    root()->SetName("kept");
    ASSERT_EQ(canvas->SetupFromRes(none, "main"), 0);
    EXPECT_STREQ(root()->Name(), "kept");
}

TEST_F(HocaTest, PointerPathsAndLayers) {
    CResourceEnv& env = With(HocaBytes(0, "arrow", "", 3));
    ASSERT_EQ(canvas->SetupFromRes(env, 3, nullptr), 0);
    EXPECT_EQ(canvas->TalmoPointerReady(), arrow);
    EXPECT_EQ(canvas->TalmoPointerBusy(), nullptr);
    EXPECT_EQ(root()->Layers(), 3u);
    // A busy path naming nothing: the look-up error, the field untouched.
    CResourceEnv& bad = With(HocaBytes(0, "", "nothing"));
    EXPECT_EQ(canvas->SetupFromRes(bad, 3, nullptr), 14);
    EXPECT_EQ(canvas->TalmoPointerBusy(), nullptr);
    EXPECT_EQ(canvas->TalmoPointerReady(), arrow);
}

TEST_F(HocaTest, RecordsOfAnotherSizeOrVersionAreRefused) {
    // One byte less and one byte more than 236: the size has to match exactly, so a longer record
    // is refused as well.
    for (std::size_t size : {std::size_t(235), std::size_t(237)}) {
        CResourceEnv& env = With(HocaBytes(0x01, "", "", 2, size));
        EXPECT_EQ(canvas->SetupFromRes(env, 3, nullptr), 2) << size;
    }
    std::string wrong = HocaBytes(0x01, "", "");
    // Index 7 is the last character of the version, which turns "0100" into "0101".
    wrong[7] = '1';
    CResourceEnv& env = With(wrong);
    EXPECT_EQ(canvas->SetupFromRes(env, 3, nullptr), 2);
}

TEST_F(HocaTest, CreateFromResHandsOutACanvasOnlyOnSuccess) {
    CResourceEnv& good = With(HocaBytes(0x01, "", ""));
    CHoCanvas* made = nullptr;
    ASSERT_EQ(CHoCanvas::CreateFromRes(made, good, 3), 0);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->HoElement()->Name(), "fromid");
    // The canvas belongs to the caller once the call has succeeded.
    delete made;
    CResourceEnv& bad = With(HocaBytes(0x01, "", "", 2, 200));
    // This value is not a real pointer and must not be followed. It shows that a failing call
    // itself writes null instead of leaving the variable as it was.
    made = reinterpret_cast<CHoCanvas*>(1);
    EXPECT_EQ(CHoCanvas::CreateFromRes(made, bad, "main"), 2);
    EXPECT_EQ(made, nullptr);
}

struct sCreateCase {
    const char* label;
    long id;  // looked up by id when |name| is null
    const char* name;
    std::size_t size;  // of the canvas record
    long result;
    const char* root;  // the root element's name, null when none is made
};

class CreateFromResTest : public HocaTest,
                          public ::testing::WithParamInterface<sCreateCase> {};

TEST_P(CreateFromResTest, MakesTheCanvasTheRecordDescribes) {
    const sCreateCase& c = GetParam();
    // The canvas record is stored as "main" with id 3 in each case, so the name "other" and the id
    // 9 find nothing. Those cases still succeed, with a canvas that has the default root.
    CResourceEnv& env = With(HocaBytes(0x01, "", "", 2, c.size));
    CHoCanvas* made = reinterpret_cast<CHoCanvas*>(1);
    const long result = c.name ? CHoCanvas::CreateFromRes(made, env, c.name)
                               : CHoCanvas::CreateFromRes(made, env, c.id);
    EXPECT_EQ(result, c.result);
    if (c.root == nullptr) {
        EXPECT_EQ(made, nullptr);
        return;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->HoElement()->Name(), c.root);
    delete made;
}

// The labels become parts of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateFromResTest,
    ::testing::Values(sCreateCase{"byId", 3, nullptr, 236, 0, "fromid"},
                      sCreateCase{"byName", 0, "main", 236, 0, "fromid"},
                      sCreateCase{"byAbsentName", 0, "other", 236, 0, "$root element$"},
                      sCreateCase{"byAbsentId", 9, nullptr, 236, 0, "$root element$"},
                      sCreateCase{"shortRecordByName", 0, "main", 200, 2, nullptr},
                      sCreateCase{"shortRecordById", 3, nullptr, 200, 2, nullptr}),
    [](const auto& param) { return std::string(param.param.label); });

}  // namespace
