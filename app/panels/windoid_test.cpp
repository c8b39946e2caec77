// The floating window built from the program's own "Windoid.dat": its set-up
// and what a missing part leaves, the solo button and the information
// button against the scene's primitives, the guide zone closed and opened
// again, the size text and its double click, the swatches, the display
// options, the observer hints and the move and resize tracking.
#include "app/panels/windoid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/document/modevadoc.h"
#include "app/document/shellutil.h"
#include "app/panels/bevelframe.h"
#include "app/prefs/modevaprefs.h"
#include "app/view/modevaview.h"
#include "model/primitives/boxprimitives.h"
#include "platform/talmo/ixcolor.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/positioner.h"
#include "platform/talmo/shellhost.h"
#include "platform/talmo/timer.h"
#include "platform/vantrel/popupmenu.h"
#include "platform/vantrel/vantrel_test.h"
#include "scene/worldscene.h"
#include "talmoui/coelement.h"
#include "talmoui/txelement.h"
#include "testutil/testutil.h"

namespace windoidtest {

constexpr std::uint32_t kOk = 0x4F4B5F5Fu;      // 'OK__'
constexpr std::uint32_t kCancel = 0x434E434Cu;  // 'CNCL'

// The controls' application, with a desktop of the program's size and the
// open document as its shell host's.
class TWindoidAppl : public CVtAppl, public MShellHost {
  public:
    // The canvas is created here, before a test adds its window to the root. The document stays
    // null until the fixture's SetUp names one.
    TWindoidAppl() {
        const CImVector bk(0xFF4C4C4Cu);
        canvas = std::make_unique<CHoCanvas>(CiRect{0, 0, 768, 1024}, nullptr, 1,
                                             CElCanvas::kStyleDefault, &bk, 0);
    }
    // Answers with whatever the fixture stored, so it is null before SetUp and again after
    // TearDown. The fixture keeps ownership of the document.
    CShellDocument* CurrentDocument() const override { return document; }
    CShellDocument* document = nullptr;
};

// The element file at |path| opened, or null.
std::unique_ptr<CResourceEnv> OpenFile(const std::string& path) {
    // An environment that opened but is not valid is destroyed on return, so a caller has one
    // failure to test for, the null pointer.
    auto env = std::make_unique<CResourceEnv>(CFileSp(path.c_str()));
    return env->IsValid() ? std::move(env) : nullptr;
}

// Holds the window's surroundings and plays the program's part towards it. A test calls Build
// first, then Attach if it needs the observer hints, and after that changes the answer fields to
// steer what the links return.
class WindoidTest : public ::testing::Test {
  protected:
    // The links must be set before the clicks and drags that use them. primitiveInfo and present
    // stay empty, so a click on the information button takes the beeping path that one test counts
    // on.
    void SetUp() override {
        appl.document = &doc;
        sWindoidLinks links;
        links.prefs = &prefs;
        links.placementFree = [this](const CiRect& r) {
            // Each question is recorded before it is answered, so a test can check which rectangle
            // the window asked about as well as what it did with the answer.
            asked.push_back(r);
            return free;
        };
        // The size is written whatever the answer is. With kCancel the window therefore receives a
        // usable size and has to ignore it because of the answer.
        links.renderSize = [this](long& w, long& h) {
            ++renderRuns;
            w = renderSize.x;
            h = renderSize.y;
            return renderAnswer;
        };
        links.chooseColor = [this](CImElement* swatch, std::uint32_t& packed) {
            ++chooserRuns;
            // The chooser shows its colour in the swatch as the user picks.
            swatch->Image()->SetIVsRGB(CImVector(chosen));
            // The colour is handed back on a cancel too, so a cancel test fails if the window
            // takes the colour without looking at the answer.
            packed = chosen;
            return chooserAnswer;
        };
        CWindoid::SetLinks(links);
    }
    // The window and its view leave the document before the root destroys the window, so the
    // document keeps no pointer to a dead observer. This also runs for tests that did not call
    // Attach, and for a window whose set-up stopped before it had a view.
    void TearDown() override {
        if (window != nullptr) {
            doc.RemoveView(window, 0);
            if (window->View() != nullptr) {
                doc.RemoveView(window->View(), 0);
            }
            appl.Root().DestroyDescendent(window, 1, 0);
        }
        // The link functions capture this fixture, which is about to end. Empty links replace them
        // so that a later window cannot call into a destroyed test.
        CWindoid::SetLinks(sWindoidLinks());
        appl.document = nullptr;
    }

    // The window from |file| (the built one unless given) in the desktop,
    // set up as the program does; FinishCreate's status.
    long Build(const std::string& file = MODEVA_DATA_DIR "/velmos/data/Windoid.dat") {
        // The environment is kept in the fixture and not in a local variable, so it is still open
        // when TearDown destroys the window built from it.
        env = OpenFile(file);
        EXPECT_NE(env, nullptr) << file;
        // EXPECT_NE records the failure but lets the function go on, so the null pointer needs its
        // own return. The value -1 differs from the set-up statuses the tests compare with.
        if (env == nullptr) {
            return -1;
        }
        EXPECT_EQ(CWindoid::Create(window, env.get(), "$body"), 0);
        if (window == nullptr) {
            return -1;
        }
        // The window joins the desktop before FinishCreate runs, so its parts are found and the
        // view is created while it already has a parent.
        EXPECT_EQ(appl.Root().AddDescendent(window, 0x5900, 0, nullptr, CExSysCreation()),
                  0);
        window->SetPositioner(nullptr, 1);
        CExObject parms{CExObjCreate()};
        // The status is kept and returned at the end instead of being checked here. A test of a
        // failed set-up can then look at the partly bound window.
        const long status = window->FinishCreate(parms);
        window->SetResizable(1);
        window->SetMinimumSize(320, 320);
        return status;
    }
    // Registers the window and its view with the document, as the program
    // attaches its views, and tells them it opened.
    void Attach() {
        // Needs a Build that created the view, since the view is registered too. The opening hint
        // comes after both registrations so that it reaches both of them. A failed ASSERT here
        // leaves this helper but not the test that called it.
        ASSERT_EQ(doc.AddView(window), 0);
        ASSERT_EQ(doc.AddView(window->View()), 0);
        doc.UpdateAllViews(kHintDocumentOpened, 0, 0, 0, 0, nullptr);
    }
    // Names count from 1 while scene indexes count from 0, so "Box2" is the second box added. With
    // n at 0 the loop adds nothing, but the hint is still sent and the controls are brought up to
    // date for an empty scene.
    void AddBoxes(int n) {
        for (int i = 0; i < n; ++i) {
            const std::string name = "Box" + std::to_string(i + 1);
            ASSERT_TRUE(doc.Scene().AddPrimitive(
                std::make_unique<TCubePrimitive>(TRefString(name.c_str()))));
        }
        doc.UpdateAllViews(kHintPrimitiveCreated, 0, 0, 0, 0, nullptr);
    }
    // A click in the middle of |e| through the controls' dispatch, with
    // Alt (the option modifier) held when |option|.
    void ClickOn(CElement* e, bool option = false) {
        // The centre is taken in the element's own coordinates and then converted, because the
        // script works in desktop coordinates. This keeps the helper right after the window has
        // moved or changed size.
        const CiRect r = e->LocalLocation();
        const C2iVector at = e->LocalToTalmoDesktop(
            C2iVector((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        // Event times are relative to the script's present time, so clicks can follow one another
        // in a test. With the clock at 100, t is 110: the key goes down at 110, the button at 115
        // and up at 125, the key comes up at 130, and the script runs on to 150.
        const std::uint32_t t = appl.script->Now() + 10;
        if (option) {
            appl.script->Key(t, kVkMenu, 0, kModOption);
        }
        appl.script->Script(
            VtEvent(eTalmoEvent::kButtonDown, t + 5, int(at.x), int(at.y)));
        appl.script->Script(
            VtEvent(eTalmoEvent::kButtonUp, t + 15, int(at.x), int(at.y)));
        // The key is released after the button, so the modifier is held for the whole click, and
        // the next click starts without it.
        if (option) {
            sTalmoEvent up = VtEvent(eTalmoEvent::kKeyUp, t + 20, 0, 0, kVkMenu);
            appl.script->Script(up);
        }
        appl.RunScript(t + 40);
    }
    // Reads the first pixel alone, which is enough for a swatch painted in one colour. The mask
    // drops the top byte so that the result compares directly with the preferences' 0x00RRGGBB
    // values. The pixels are read between Hold and Release.
    static std::uint32_t Pixel(CImElement* e) {
        CImage* image = e->Image();
        image->Hold();
        const std::uint32_t v = image->Pixels()[0] & 0x00FFFFFFu;
        image->Release(0, 0);
        return v;
    }
    // Width goes in x and height in y, the same order as renderSize, so the two can be compared
    // directly.
    static C2iVector Size(const CElement* e) {
        return C2iVector(e->Location().Width(), e->Location().Height());
    }

    // Members are destroyed in reverse order: the environment, the document and the preferences go
    // before the application. TearDown has destroyed the window by then, while the things it
    // refers to were still alive.
    TWindoidAppl appl;
    CModevaPrefs prefs;
    CModevaDoc doc;
    std::unique_ptr<CResourceEnv> env;
    // A plain pointer filled in by Build. The desktop's root destroys the window, so the fixture
    // must not delete it.
    CWindoid* window = nullptr;

    // By default places are free and both dialogs answer OK. A test changes just the answer it is
    // about.
    bool free = true;
    std::vector<CiRect> asked;
    int renderRuns = 0;
    C2iVector renderSize{300, 200};
    std::uint32_t renderAnswer = kOk;
    int chooserRuns = 0;
    std::uint32_t chosen = 0x123456;
    std::uint32_t chooserAnswer = kOk;
};

// Checks the result of the set-up before any document hint has arrived, so what is tested here
// comes from FinishCreate itself.
TEST_F(WindoidTest, FinishCreateBuildsTheViewAndBindsTheParts) {
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(CWindoid::Get(), window);
    EXPECT_EQ(window->DefaultLocation(), window->Location());
    ASSERT_NE(window->View(), nullptr);
    EXPECT_EQ(window->View()->Parent(), window);
    // The view wants what the window asked for, beside its own.
    for (unsigned long bit : {2ul, 16ul, 2048ul, 64ul, 256ul, 512ul, 1024ul, 128ul}) {
        EXPECT_TRUE(window->View()->Wanted(CElement::EWantsMessage(bit))) << bit;
    }
    // The frame lies around the back panel, whose fill is off.
    ASSERT_NE(window->Frame(), nullptr);
    EXPECT_EQ(window->Frame()->Element, window->BackPanel());
    EXPECT_EQ(window->BackPanel()->TRender(), &BevelFrameRenderProc);
    EXPECT_EQ(window->BackPanel()->SolidFill(), 0);
    // The file's "customFrame" list colours it.
    CIxColor colours(*env, "customFrame", 0xFFFFFFFFul);
    ASSERT_EQ(colours.entries_, 8u);
    EXPECT_NE(colours.Color(0), CImVector(0x64404040u))
        << "the file's colours are its own";
    // Entries 0 to 3 belong to the outer edge and 4 to 7 to the inner one. The first and last of
    // each group are compared, which would show a shift in the order or a mix-up of the two
    // groups.
    EXPECT_EQ(window->Frame()->OuterTop, colours.Color(0));
    EXPECT_EQ(window->Frame()->OuterRight, colours.Color(3));
    EXPECT_EQ(window->Frame()->InnerTop, colours.Color(4));
    EXPECT_EQ(window->Frame()->InnerRight, colours.Color(7));
    // The view 2 pixels in from either side, 26 pixels of chrome in height
    // beside the guide zone.
    const CiRect w = window->Location();
    const CiRect v = window->View()->Location();
    const long zone = window->ActiveGuideZone()->Location().Height();
    EXPECT_TRUE(window->ActiveGuideZone()->Visible());
    EXPECT_EQ(w.Width() - v.Width(), 4);
    EXPECT_EQ(w.Height() - v.Height(), 26 + zone);
    EXPECT_EQ(v.left, 2);
    // The size text shows the view's size through the file's format.
    char expected[64];
    // The expected text goes through the file's own format, so rewording the resource does not
    // break the test. The check of IsSizeFormat after it makes sure that this was a real size
    // format and not the plain fallback text.
    CWindoid::FormatSize(window->SizeFormat(), v.Width(), v.Height(), expected,
                         sizeof expected);
    EXPECT_STREQ(window->SizeText()->TxDrawnText(), expected);
    EXPECT_TRUE(CWindoid::IsSizeFormat(window->SizeFormat())) << window->SizeFormat();
    EXPECT_EQ(window->GuideWrapWidth(), w.Width() - 45);
    for (int n = 0; n < 6; ++n) {
        // User data 0 is the disk's number, and user data 1 holds the disk's own address as an
        // integer.
        EXPECT_EQ(window->Disk(n)->UserData(CExObject::kUserData0), n);
        EXPECT_EQ(window->Disk(n)->UserData(CExObject::kUserData1),
                  reinterpret_cast<std::intptr_t>(window->Disk(n)));
    }
    EXPECT_EQ(Pixel(window->Disk(1)), CModevaPrefs::OutlineColor());
    EXPECT_EQ(Pixel(window->Disk(5)), CModevaPrefs::ConstraintColor());
}

// Builds a copy of the element file that lacks one part, to show that FinishCreate stops there and
// keeps what it had already bound. Create still has to succeed, because Build expects 0 from it.
TEST_F(WindoidTest, AFileWithoutTheSizeEndsTheSetUpWith14) {
    testutil::ScratchDir scratch;
    std::string source =
        testutil::ReadFileBytes(testutil::SourcePath("resources/elements/Windoid.json"));
    // The quotes are part of the search text, so a longer name that merely starts with $size is
    // left alone.
    const std::string quoted = "\"$size\"";
    for (std::size_t at = source.find(quoted); at != std::string::npos;
         at = source.find(quoted, at)) {
        // The search resumes at the place just replaced. The new text does not contain the old
        // one, so the loop ends after the last match.
        source.replace(at, quoted.size(), "\"$left out\"");
    }
    const std::filesystem::path json = scratch.path() / "Windoid.json";
    const std::filesystem::path dat = scratch.path() / "Windoid.dat";
    testutil::WriteFileBytes(json, source);
    // The single quotes let the shell take a path with spaces as one argument.
    const std::string command =
        std::string(MODEVA_RESCOMP) + " '" + json.string() + "' '" + dat.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Build(dat.string()), 14);
    // What came before the size stays bound; what comes after is not.
    EXPECT_NE(window->View(), nullptr);
    EXPECT_NE(window->Frame(), nullptr);
    EXPECT_NE(window->TitleText(), nullptr);
    EXPECT_EQ(window->SizeText(), nullptr);
    EXPECT_EQ(window->SoloButton(), nullptr);
    EXPECT_EQ(window->ActiveGuideZone(), nullptr);
}

// One row per number of primitives, with the state the solo button and the list should then have.
struct sSoloCase {
    const char* name;
    int primitives;
    float opacity;
    bool wantsClicks;
    bool popupShown;
};

class WindoidSoloTest : public WindoidTest,
                        public ::testing::WithParamInterface<sSoloCase> {};

// The click is sent in every case, including those where the button is dimmed, because a dimmed
// button must leave solo mode off. The captions are checked only where the click counts: "Solo"
// while the mode is on, "All" while it is off.
TEST_P(WindoidSoloTest, TheSoloButtonNeedsTwoPrimitives) {
    const sSoloCase& c = GetParam();
    ASSERT_EQ(Build(), 0);
    Attach();
    AddBoxes(c.primitives);
    CImElement* solo = window->SoloButton();
    EXPECT_FLOAT_EQ(solo->ImOpacity(), c.opacity);
    EXPECT_EQ(solo->Wanted(CElement::kWantsButton) != 0, c.wantsClicks);
    EXPECT_EQ(window->PrimitivePopup()->Visible() != 0, c.popupShown);
    ClickOn(solo);
    EXPECT_EQ(prefs.SoloMode(), c.wantsClicks)
        << "a click turns solo mode on when it counts";
    if (c.wantsClicks) {
        EXPECT_STREQ(window->SoloCaption()->TxDrawnText(), "Solo");
        ClickOn(solo);
        EXPECT_FALSE(prefs.SoloMode());
        EXPECT_STREQ(window->SoloCaption()->TxDrawnText(), "All");
        // Solo mode switched on elsewhere (the menu): the next click turns
        // it off.
        ASSERT_EQ(prefs.SetSoloMode(true, true), 0);
        EXPECT_STREQ(window->SoloCaption()->TxDrawnText(), "Solo");
        ClickOn(solo);
        EXPECT_FALSE(prefs.SoloMode());
    }
}

// The list needs one primitive and the solo button two, so the row with one primitive is where the
// two differ.
INSTANTIATE_TEST_SUITE_P(Primitives, WindoidSoloTest,
                         ::testing::Values(sSoloCase{"None", 0, 0.1f, false, false},
                                           sSoloCase{"One", 1, 0.1f, false, true},
                                           sSoloCase{"Two", 2, 0.3f, true, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(WindoidTest, TheInformationButtonFollowsTheCurrentPrimitive) {
    ASSERT_EQ(Build(), 0);
    Attach();
    // The text without a primitive is read from the window before boxes exist, so the test does
    // not depend on the resource's wording.
    const std::string none = window->CurrentPrimitiveText()->TxDrawnText();
    AddBoxes(2);
    // Adding boxes does not make one of them current, so the button is still dimmed although the
    // scene has two.
    EXPECT_FLOAT_EQ(window->InfoButton()->ImOpacity(), 0.1f);
    EXPECT_FALSE(window->InfoButton()->Wanted(CElement::kWantsButton));
    // The test changes the selection in the scene directly and then sends a hint, which is when
    // the window reads the new selection. Two different hints are used in this test, and both must
    // refresh the name.
    doc.Scene().SetSelectedPrimitive(doc.Scene().FindPrimitive(TRefString("Box2")));
    doc.UpdateAllViews(kHintTexturesChanged, 0, 0, 0, 0, nullptr);
    EXPECT_STREQ(window->CurrentPrimitiveText()->TxDrawnText(), "Box2");
    EXPECT_FLOAT_EQ(window->InfoButton()->ImOpacity(), 0.3f);
    EXPECT_TRUE(window->InfoButton()->Wanted(CElement::kWantsButton));
    // Without the information dialogs a click beeps.
    ClickOn(window->InfoButton());
    EXPECT_EQ(appl.script->Beeps(), 1);
    doc.Scene().SetSelectedPrimitive(nullptr);
    doc.UpdateAllViews(kHintRefresh, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(window->CurrentPrimitiveText()->TxDrawnText(), none);
}

TEST_F(WindoidTest, ThePopUpListMakesTheChosenPrimitiveCurrent) {
    ASSERT_EQ(Build(), 0);
    Attach();
    AddBoxes(3);
    // With the selection cleared, a current primitive found later can only have come from the
    // list.
    doc.Scene().SetSelectedPrimitive(nullptr);
    // A click on the arrow opens the list at the pointer; a click on its
    // second item chooses it.
    const CiRect r = window->PrimitivePopup()->LocalLocation();
    const C2iVector at = window->PrimitivePopup()->LocalToTalmoDesktop(
        C2iVector((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    const std::uint32_t t = appl.script->Now() + 10;
    appl.Click(t, int(at.x), int(at.y));
    // The list opens at the pointer, so one and a half item heights further down is the middle of
    // the second item: with items 20 pixels high, that would be 30, between 20 and 40. The second
    // item is primitive index 1.
    appl.Click(t + 100, int(at.x) + 10, int(at.y) + CPopupMenu::kItemHeight * 3 / 2);
    appl.RunScript(t + 300);
    ASSERT_NE(doc.Scene().GetSelectedPrimitive(), nullptr);
    EXPECT_STREQ(doc.Scene().GetSelectedPrimitive()->GetName().CharPointer(),
                 doc.Scene().GetPrimitive(1)->GetName().CharPointer());
    EXPECT_STREQ(window->CurrentPrimitiveText()->TxDrawnText(),
                 doc.Scene().GetPrimitive(1)->GetName().CharPointer());
}

// Goes through both ways of making room for the guide zone: the window changes height and the view
// stays, or the window stays and the view changes height.
TEST_F(WindoidTest, ClosingTheGuideShrinksTheWindowAndTheMenuGrowsItBack) {
    ASSERT_EQ(Build(), 0);
    Attach();
    const CiRect before = window->Location();
    const C2iVector view = Size(window->View());
    const long zone = window->ActiveGuideZone()->Location().Height();
    // A zone without height would let the later comparisons pass without proving anything.
    ASSERT_GT(zone, 0);
    CElement* close = nullptr;
    ASSERT_EQ(window->ActiveGuideZone()->FindByPathName("$close active guide", close), 0);
    ClickOn(close);
    EXPECT_FALSE(prefs.ActiveGuide());
    EXPECT_FALSE(window->ActiveGuideZone()->Visible());
    EXPECT_FALSE(window->GuideShown());
    EXPECT_EQ(window->Location().Height(), before.Height() - zone);
    EXPECT_EQ(window->Location().top, before.top);
    EXPECT_EQ(Size(window->View()), view) << "the view keeps its size";
    // The menu's switch: hint 52 with a = 1.
    ASSERT_EQ(prefs.SetActiveGuide(true, true, true), 0);
    EXPECT_TRUE(window->ActiveGuideZone()->Visible());
    EXPECT_EQ(window->Location(), before);
    EXPECT_EQ(Size(window->View()), view);
    // Without resizing the window (a = 0) the view gives the zone its room.
    ASSERT_EQ(prefs.SetActiveGuide(false, true, false), 0);
    EXPECT_EQ(window->Location(), before);
    EXPECT_EQ(Size(window->View()), C2iVector(view.x, view.y + zone));
}

struct sClickCase {
    const char* name;
    std::uint32_t gapMs;
    bool opens;
};

class WindoidSizeClickTest : public WindoidTest,
                             public ::testing::WithParamInterface<sClickCase> {};

// Calls the procedure directly, with a clock the test sets by hand, so the gap between clicks is
// exact to the millisecond. A gap of 400 still opens the dialog and 401 does not.
TEST_P(WindoidSizeClickTest, TwoClicksOnTheSizeOpenTheDialogWithin400Ms) {
    const sClickCase& c = GetParam();
    ASSERT_EQ(Build(), 0);
    Attach();
    std::uint32_t now = 5000;
    // The clock reads the local variable by reference. It is declared after that variable and so
    // is removed before the variable goes out of scope.
    CTimerSourceScope clock([&now] { return now; });
    CElement* handled = nullptr;
    CPlatformData data;
    EXPECT_EQ(CWindoid::SizeButtonProc(window->SizeText(), handled, C2iVector(), data),
              0);
    EXPECT_EQ(handled, window->SizeText());
    EXPECT_EQ(renderRuns, 0) << "the first click only waits";
    now += c.gapMs;
    EXPECT_EQ(CWindoid::SizeButtonProc(window->SizeText(), handled, C2iVector(), data),
              0);
    EXPECT_EQ(renderRuns, c.opens ? 1 : 0);
    // The click state is cleared after a second click either way.
    now += 10;
    // In the 401 row, a second click that was kept as a new first click would make this one, 10 ms
    // later, open the dialog. An unchanged count shows that the pair was dropped.
    CWindoid::SizeButtonProc(window->SizeText(), handled, C2iVector(), data);
    EXPECT_EQ(renderRuns, c.opens ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Gaps, WindoidSizeClickTest,
                         ::testing::Values(sClickCase{"At400", 400, true},
                                           sClickCase{"At401", 401, false},
                                           sClickCase{"Quick", 50, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(WindoidTest, TheDialogsSizeIsTheViewsSizeWithOrWithoutTheGuide) {
    ASSERT_EQ(Build(), 0);
    Attach();
    std::uint32_t now = 1000;
    CTimerSourceScope clock([&now] { return now; });
    CElement* handled = nullptr;
    CPlatformData data;
    // The two calls are 100 ms apart, inside the 400 ms limit. The second that passes afterwards
    // keeps one pair from joining the next.
    const auto doubleClick = [&] {
        CWindoid::SizeButtonProc(window->SizeText(), handled, C2iVector(), data);
        now += 100;
        CWindoid::SizeButtonProc(window->SizeText(), handled, C2iVector(), data);
        now += 1000;
    };
    const CiRect before = window->Location();
    renderSize = C2iVector(301, 203);
    doubleClick();
    EXPECT_EQ(Size(window->View()), renderSize);
    // About the centre: each side moved by half the difference, truncated.
    const CiRect after = window->Location();
    EXPECT_EQ(after.left, before.left + (before.Width() - after.Width()) / 2);
    // The top is truncated after the addition, the left before it, and the two can differ by a
    // pixel. With a top of 100 and a height difference of -3, the sum is 98.5 and becomes 98,
    // while halving first would give -1 and 99.
    EXPECT_EQ(after.top,
              long(float(before.top) + float(before.Height() - after.Height()) * 0.5f));
    char expected[64];
    CWindoid::FormatSize(window->SizeFormat(), 301, 203, expected, sizeof expected);
    EXPECT_STREQ(window->SizeText()->TxDrawnText(), expected);

    // With the zone hidden the window needs less height around the view, so the same request must
    // lead to a different window height for the view to come out at exactly 400 x 300.
    ASSERT_EQ(prefs.SetActiveGuide(false, true, true), 0);
    renderSize = C2iVector(400, 300);
    doubleClick();
    EXPECT_EQ(Size(window->View()), renderSize);

    // A place that is not free is refused with a beep; a cancelled dialog
    // changes nothing.
    const CiRect kept = window->Location();
    free = false;
    renderSize = C2iVector(500, 400);
    doubleClick();
    EXPECT_EQ(window->Location(), kept);
    EXPECT_EQ(appl.script->Beeps(), 1);
    free = true;
    // The place is free again and the dialog still offers 500 x 400, so the cancel alone must keep
    // the window as it is.
    renderAnswer = kCancel;
    doubleClick();
    EXPECT_EQ(window->Location(), kept);
    // The dialog ran for the two accepted sizes, the refused one and the cancelled one, so a
    // refusal comes after the dialog and not in place of it.
    EXPECT_EQ(renderRuns, 4);
}

TEST_F(WindoidTest, OptionOnADiskRestoresItsDefaultWithoutTheChooser) {
    ASSERT_EQ(Build(), 0);
    Attach();
    // A colour other than the default is set first, so that the later return to the default is a
    // visible change.
    ASSERT_EQ(prefs.SetOutlineColor(0x102030, true), 0);
    EXPECT_EQ(Pixel(window->Disk(1)), 0x102030u) << "hint 51 repaints the disks";
    ClickOn(window->Disk(1), true);
    EXPECT_EQ(chooserRuns, 0);
    EXPECT_EQ(CModevaPrefs::OutlineColor(), CModevaPrefs::DefaultOutlineColor());
    EXPECT_EQ(Pixel(window->Disk(1)), CModevaPrefs::DefaultOutlineColor());
}

TEST_F(WindoidTest, TheChooserSetsTheColourOrItsCancelRepaintsTheDisk) {
    ASSERT_EQ(Build(), 0);
    Attach();
    // The current colour is saved because the cancel must bring back this value, and the disk is
    // compared with it as well as the preference.
    const std::uint32_t background = prefs.BackgroundColor();
    chooserAnswer = kCancel;
    chosen = 0xFF0000;
    ClickOn(window->Disk(0));
    EXPECT_EQ(chooserRuns, 1);
    EXPECT_EQ(prefs.BackgroundColor(), background);
    EXPECT_EQ(Pixel(window->Disk(0)), background) << "the chooser's red is undone";
    chooserAnswer = kOk;
    chosen = 0x00FF00;
    ClickOn(window->Disk(4));
    EXPECT_EQ(CModevaPrefs::ShadowColor(), 0x00FF00u);
    EXPECT_EQ(Pixel(window->Disk(4)), 0x00FF00u);
    // Put back what the class-wide colour was.
    prefs.SetShadowColor(CModevaPrefs::DefaultShadowColor(), false);
}

// Each option is clicked once and checked twice, in the preference and in the control's own value,
// which is 1.0 for on and 0.0 for off.
TEST_F(WindoidTest, TheOptionsFlipTheirPreferences) {
    ASSERT_EQ(Build(), 0);
    Attach();
    const bool shadows = CModevaPrefs::Shadows();
    const bool stress = CModevaPrefs::StressDisplay();
    const bool background = prefs.BackgroundImage();
    // The file gives each option its preference as user data 0.
    EXPECT_EQ(window->Option(0)->UserData(CExObject::kUserData0), 1);
    EXPECT_EQ(window->Option(1)->UserData(CExObject::kUserData0), 3);
    EXPECT_EQ(window->Option(2)->UserData(CExObject::kUserData0), 2);
    ClickOn(window->Option(0));
    ClickOn(window->Option(1));
    ClickOn(window->Option(2));
    EXPECT_EQ(CModevaPrefs::Shadows(), !shadows);
    EXPECT_EQ(CModevaPrefs::StressDisplay(), !stress);
    EXPECT_EQ(prefs.BackgroundImage(), !background);
    EXPECT_EQ(window->Option(0)->GetValue(0), !shadows ? 1.0 : 0.0);
    EXPECT_EQ(window->Option(1)->GetValue(0), !stress ? 1.0 : 0.0);
    EXPECT_EQ(window->Option(2)->GetValue(0), !background ? 1.0 : 0.0);
    // These two preferences are shared by the whole class and would carry over into later tests.
    // The background image belongs to the fixture's own object and needs no restoring.
    prefs.SetShadows(shadows, false);
    prefs.SetStressDisplay(stress, false);
}

TEST_F(WindoidTest, TheTitleFollowsTheDocument) {
    ASSERT_EQ(Build(), 0);
    const std::string resourceTitle = window->TitleText()->TxDrawnText();
    ASSERT_FALSE(resourceTitle.empty());
    // A document without a file has no name: the file's title stays.
    Attach();
    EXPECT_EQ(window->TitleText()->TxDrawnText(), resourceTitle);
    ASSERT_EQ(window->SetTitle("house.3dv"), 0);
    EXPECT_STREQ(window->TitleText()->TxDrawnText(), "house.3dv");
    EXPECT_STREQ(window->Title(), "house.3dv");
    // The hint is given to the window directly, so the title can be checked for the closing step
    // without closing the document.
    window->Update(kHintDocumentClosing, 0, 0, 0, 0);
    EXPECT_EQ(window->TitleText()->TxDrawnText(), resourceTitle);
}

// Plays the drag by hand in the order the window expects: StartTracking, then SetLocation, then
// EndTracking. The first drag ends on a place that is refused, the second on one that is accepted.
TEST_F(WindoidTest, AMoveHidesTheViewAndIsUndoneWhereThePlaceIsNotFree) {
    ASSERT_EQ(Build(), 0);
    Attach();
    const CiRect start = window->Location();
    ASSERT_EQ(window->StartTracking(), 0);
    EXPECT_FALSE(window->View()->Visible());
    EXPECT_FLOAT_EQ(window->BackPanel()->Opacity(), 0.1f);
    EXPECT_FALSE(window->ActiveGuideZone()->Visible());
    EXPECT_EQ(window->TrackingStartLocation(), start);
    window->SetLocation(start.Offset(C2iVector(40, 30)), 1);
    // The answer changes after the move and before the end of the drag, so it is the check made by
    // EndTracking that sends the window back.
    free = false;
    ASSERT_EQ(window->EndTracking(), 0);
    // The window must ask about the place it was dragged to, not the one it started from.
    EXPECT_EQ(asked.back(), start.Offset(C2iVector(40, 30)));
    EXPECT_EQ(window->Location(), start);
    EXPECT_TRUE(window->View()->Visible());
    EXPECT_TRUE(window->ActiveGuideZone()->Visible());
    EXPECT_FLOAT_EQ(window->BackPanel()->Opacity(), 1.0f);

    free = true;
    window->StartTracking();
    window->SetLocation(start.Offset(C2iVector(-20, 10)), 1);
    window->EndTracking();
    EXPECT_EQ(window->Location(), start.Offset(C2iVector(-20, 10)));
}

// Resizes through SetLocation without tracking, so the texts and the view's image must follow from
// that call alone.
TEST_F(WindoidTest, AResizeKeepsTheSizeTextAndTheGuideWidthUpToDate) {
    ASSERT_EQ(Build(), 0);
    Attach();
    CiRect r = window->Location();
    r.right += 60;
    r.bottom += 40;
    ASSERT_EQ(window->SetLocation(r, 1), 0);
    const CiRect v = window->View()->Location();
    EXPECT_EQ(v.Width(), r.Width() - 4);
    char expected[64];
    CWindoid::FormatSize(window->SizeFormat(), v.Width(), v.Height(), expected,
                         sizeof expected);
    EXPECT_STREQ(window->SizeText()->TxDrawnText(), expected);
    EXPECT_EQ(window->GuideWrapWidth(), r.Width() - 45);
    // The view renders at its new size.
    ASSERT_NE(window->View()->Image(), nullptr);
    EXPECT_EQ(window->View()->Image()->Width(), std::size_t(v.Width()));
    EXPECT_EQ(window->View()->Image()->Height(), std::size_t(v.Height()));
}

struct sFormatCase {
    const char* format;
    bool isSize;
    const char* shows;  // for 640 x 480, in 16 bytes
};

// Runs each format through both functions. Where IsSizeFormat says no, FormatSize must show the
// plain text with the multiplication sign, and so formats such as "%s %d" or "%d %n" are not used
// for printing.
TEST(WindoidFormatTest, OnlyTwoIntegerConversionsAreASizeFormat) {
    const sFormatCase cases[] = {
        {"%d x %d", true, "640 x 480"},
        {"%i by %i px", true, "640 by 480 px"},
        {"%5d|%-4d|", true, "  640|480 |"},
        {"%04d %d%%", true, "0640 480%"},
        {"%%d %d %d", true, "%d 640 480"},
        {"%d", false, "640 \xC3\x97 480"},
        {"%d %d %d", false, "640 \xC3\x97 480"},
        {"%s %d", false, "640 \xC3\x97 480"},
        {"%d %n", false, "640 \xC3\x97 480"},
        {"%ld %ld", false, "640 \xC3\x97 480"},
        {"%999d %d", false, "640 \xC3\x97 480"},
        {"%d %", false, "640 \xC3\x97 480"},
        {"", false, "640 \xC3\x97 480"},
        // Cut to the buffer, never past it.
        {"size is %d and then %d", true, "size is 640 and"},
    };
    for (const sFormatCase& c : cases) {
        EXPECT_EQ(CWindoid::IsSizeFormat(c.format), c.isSize) << c.format;
        // Sixteen bytes leave room for 15 characters and the terminating null. "size is 640 and"
        // is exactly 15 long, so the last row is cut right after "and".
        char out[16];
        CWindoid::FormatSize(c.format, 640, 480, out, sizeof out);
        EXPECT_STREQ(out, c.shows) << c.format;
    }
    EXPECT_FALSE(CWindoid::IsSizeFormat(nullptr));
    // A cut that would split the multiplication sign ends before it.
    char small[6];
    CWindoid::FormatSize("%d", 640, 480, small, sizeof small);
    EXPECT_STREQ(small, "640 ");
}

}  // namespace windoidtest
