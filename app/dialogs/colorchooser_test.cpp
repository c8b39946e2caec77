// The colour chooser run on scripted input: a plain click that leaves it
// open, a press dragged onto the palette, Escape, the palette's edges.
#include "app/dialogs/colorchooser.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/dialogs/modevadialog.h"
#include "platform/talmo/image.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/talmocursor.h"
#include "platform/vantrel/vantrel_test.h"
#include "talmoui/imelement.h"

namespace {

const char* const kDialogs = MODEVA_DATA_DIR "/velmos/data/Dialogs.dat";

// The palette's colours the tests pick: the middle lightness row (3)
// holds the pure hues, the last row (6) the greys from white to black.
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kStart = 0x123456;

// The swatch's place (top, left, bottom, right): the chooser opens at its
// bottom-right corner, so the palette (2 pixels inside the chooser) starts
// at (34, 34), in cells of 14 pixels, 12 across and 7 down.
constexpr CiRect kSwatch{20, 20, 32, 32};
constexpr int kPaletteLeft = 34;
constexpr int kPaletteTop = 34;
constexpr int kPaletteWidth = 168;
constexpr int kPaletteHeight = 98;

struct sPoint {
    int x;
    int y;
};
constexpr sPoint Cell(int column, int row) {
    return {kPaletteLeft + 14 * column + 7, kPaletteTop + 14 * row + 7};
}
constexpr sPoint kRedCell = Cell(0, 3);
constexpr sPoint kGreenCell = Cell(4, 3);
constexpr sPoint kBlueCell = Cell(8, 3);
constexpr sPoint kWhiteCell = Cell(0, 6);
constexpr sPoint kBlackCell = Cell(11, 6);
constexpr sPoint kRightEdge = {kPaletteLeft + kPaletteWidth, kPaletteTop + 20};
constexpr sPoint kBottomEdge = {kPaletteLeft + 20, kPaletteTop + kPaletteHeight};
constexpr sPoint kBeside = {300, 250};

// The scripted application with heartbeats through the host canvas, as
// the program has them.
class CBeatingAppl : public CVtAppl {
  protected:
    void Heartbeat() override { CTalmoVantrel::Beat(*canvas); }
};

class ColorChooserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        env_ = std::make_unique<CResourceEnv>(CFileSp(kDialogs));
        ASSERT_TRUE(env_->IsValid()) << env_->ErrorText();
        ASSERT_EQ(appl_.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        ASSERT_EQ(CColorChooser::CreateFromRes(chooser_, env_.get(), "$d7 body"), 0);
        chooser_->Hide(0);
        ASSERT_EQ(appl_.Root().AddDescendent(chooser_, 0x3FFFFFFF, 0, nullptr,
                                             CExSysCreation()),
                  0);
        CExObject parms{CExObjCreate()};
        ASSERT_EQ(chooser_->FinishCreate(parms), 0);

        swatch_ = VtAdd<CImElement>(appl_.Root(), "swatch", kSwatch);
        auto* image = new CImage(CImCreation(appl_.SpoolSys(), 12, 12), CImParms());
        image->SetIVs(CImVector(0xFF000000u | kStart));
        swatch_->SetImage(image, 0, 1, 1, 1, 0);
        swatch_->SetWanted(CElement::kWantsButton, 1);
        swatch_->SetButton(&SwatchProc);
        live_ = this;
        CColorChooser::SetPresenter([this] {
            ++presented_;
            cursorWhileOpen_ = appl_.ShownCursor();
        });
    }
    void TearDown() override {
        CColorChooser::SetPresenter({});
        live_ = nullptr;
        appl_.Root().DestroyDescendent(swatch_, 1, 0);
        appl_.Root().DestroyDescendent(chooser_, 1, 0);
    }

    // The swatch opens the chooser as the floating window's disks do.
    static long SwatchProc(CElement* e, CElement*& handled, const C2iVector&,
                           CPlatformData&) {
        handled = e;
        ColorChooserTest& t = *live_;
        t.chooser_->SetSwatch(t.swatch_);
        t.answer_ = t.chooser_->Run(0);
        t.chooser_->GetColor(&t.color_);
        return 0;
    }

    std::uint32_t At(std::uint32_t ms) const { return start_ + ms; }
    void Move(std::uint32_t ms, sPoint p) {
        appl_.Script(eTalmoEvent::kPointerMove, At(ms), p.x, p.y);
    }
    // Presses on the swatch at 10 ms and lets go at |releaseMs|.
    void PressSwatch(std::uint32_t releaseMs, sPoint releaseAt) {
        appl_.Press(At(10), 26, 26);
        if (releaseMs != 0) {
            Move(releaseMs - 1, releaseAt);
            appl_.Release(At(releaseMs), releaseAt.x, releaseAt.y);
        }
    }
    // Runs the script; a chooser still open at the end is stopped.
    void RunUntil(std::uint32_t ms) {
        CMainLoop* loop = appl_.Loop();
        loop->SetTimer(&guard_, 1, At(ms) - appl_.script->Now(), [this](long) {
            appl_.Loop()->KillAllTimers(&guard_);
            if (chooser_->Running()) {
                chooser_->Stop(0xDEAD);
            }
        });
        // A plain click's modal loop runs timers; the tracking loop shows
        // through the presenter.
        loop->SetTimer(&probe_, 2, At(250) - appl_.script->Now(), [this](long) {
            appl_.Loop()->KillAllTimers(&probe_);
            if (chooser_->Visible()) {
                cursorWhileOpen_ = appl_.ShownCursor();
            }
        });
        appl_.RunScript(At(ms + 50));
        loop->KillAllTimers(&guard_);
        loop->KillAllTimers(&probe_);
    }
    std::uint32_t SwatchColor() {
        CImage* image = swatch_->Image();
        image->Hold();
        const std::uint32_t pixel = image->Pixels()[0];
        image->Release(0, 0);
        return pixel & 0xFFFFFFu;
    }
    // What every run leaves: the phase ended, the chooser hidden and deaf,
    // its swatch forgotten, the arrow back.
    void ExpectClosed() {
        EXPECT_EQ(appl_.Modality(), 0);
        EXPECT_EQ(appl_.modalityLog, "BE");
        EXPECT_FALSE(chooser_->Visible());
        EXPECT_EQ(chooser_->Swatch(), nullptr);
        EXPECT_FALSE(chooser_->Wanted(CElement::kWantsHeartbeat));
        EXPECT_FALSE(chooser_->Wanted(CElement::kWantsButton));
        EXPECT_FALSE(chooser_->Wanted(CElement::kWantsKey));
        EXPECT_EQ(appl_.ShownCursor(), kCursorArrow);
        EXPECT_EQ(cursorWhileOpen_, 1998) << "the pipette shows while the chooser runs";
    }

    CBeatingAppl appl_;
    std::unique_ptr<CResourceEnv> env_;
    CColorChooser* chooser_ = nullptr;
    CImElement* swatch_ = nullptr;
    std::optional<std::uint32_t> answer_;
    std::uint32_t color_ = 0xDEADBEEF;
    std::uint32_t start_ = 1000;
    long cursorWhileOpen_ = -1;
    int presented_ = 0;
    int guard_ = 0;
    int probe_ = 0;
    static ColorChooserTest* live_;
};

ColorChooserTest* ColorChooserTest::live_ = nullptr;

TEST_F(ColorChooserTest, APaletteWithoutItsPaletteElementIsRefused) {
    CColorChooser* other = nullptr;
    ASSERT_EQ(CColorChooser::CreateFromRes(other, env_.get(), "$d6 body"), 0);
    CExObject parms{CExObjCreate()};
    EXPECT_EQ(other->FinishCreate(parms), 14);
    delete other;
}

TEST_F(ColorChooserTest, AQuickClickOpensItAtTheSwatchAndTheHoveredColourShowsThere) {
    PressSwatch(60, {26, 26});
    Move(150, kRedCell);
    // Checked while the chooser is open, between the hover and the click.
    std::uint32_t hovered = 0;
    CiRect place;
    bool shown = false;
    int level = -1;
    appl_.Loop()->SetTimer(&start_, 3, 300 + start_ - appl_.script->Now(), [&](long) {
        appl_.Loop()->KillAllTimers(&start_);
        hovered = SwatchColor();
        place = chooser_->Location();
        shown = chooser_->Visible();
        level = appl_.Modality();
    });
    Move(400, kBlueCell);
    appl_.Click(At(500), kBlueCell.x, kBlueCell.y);
    RunUntil(2000);
    EXPECT_TRUE(shown);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(hovered, kRed);
    EXPECT_EQ(place.left, kSwatch.right);
    EXPECT_EQ(place.top, kSwatch.bottom);
    ASSERT_TRUE(answer_.has_value());
    EXPECT_EQ(*answer_, kDialogOk);
    EXPECT_EQ(color_, kBlue);
    EXPECT_EQ(SwatchColor(), kBlue);
    ExpectClosed();
}

// After a plain click: where the next click lands (or Escape) and what the
// chooser answers and leaves in GetColor.
struct sClickCase {
    const char* name;
    sPoint hover;
    std::optional<sPoint> click;  // none: Escape
    std::uint32_t answer;
    std::uint32_t color;
};

TEST_F(ColorChooserTest, ClicksAndEscapeWhileOpen) {
    const sClickCase cases[] = {
        {"on the palette", kWhiteCell, kWhiteCell, kDialogOk, kWhite},
        {"on its right edge", kRightEdge, kRightEdge, kDialogOk, kBlack},
        {"beside it", kGreenCell, kBeside, kDialogCancel, kGreen},
        {"Escape", kBlackCell, std::nullopt, kDialogCancel, kBlack},
    };
    for (const sClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        answer_.reset();
        appl_.modalityLog.clear();
        cursorWhileOpen_ = -1;
        start_ = appl_.script->Now() + 10;
        PressSwatch(60, {26, 26});
        Move(150, c.hover);
        if (c.click) {
            Move(300, *c.click);
            appl_.Click(At(400), c.click->x, c.click->y);
        } else {
            appl_.script->Key(At(400), kVkEscape, 0);
        }
        RunUntil(1500);
        ASSERT_TRUE(answer_.has_value());
        EXPECT_EQ(*answer_, c.answer);
        EXPECT_EQ(color_, c.color);
        ExpectClosed();
    }
}

// A press held on the swatch: where the pointer goes while the button is
// down and where it comes up.
struct sDragCase {
    const char* name;
    std::vector<sPoint> path;
    sPoint release;
    std::uint32_t answer;
    std::uint32_t color;
};

TEST_F(ColorChooserTest, PressDragRelease) {
    const sDragCase cases[] = {
        {"released on the palette",
         {kRedCell, kGreenCell},
         kGreenCell,
         kDialogOk,
         kGreen},
        {"released outside keeps the last pick",
         {kBlueCell, kBeside},
         kBeside,
         kDialogCancel,
         kBlue},
        {"released on the right edge", {kRedCell, kRightEdge}, kRightEdge, kDialogOk, 0},
        {"released on the bottom edge",
         {kRedCell, kBottomEdge},
         kBottomEdge,
         kDialogOk,
         0},
    };
    for (const sDragCase& c : cases) {
        SCOPED_TRACE(c.name);
        answer_.reset();
        appl_.modalityLog.clear();
        presented_ = 0;
        start_ = appl_.script->Now() + 10;
        PressSwatch(0, {});
        std::uint32_t ms = 300;
        for (const sPoint& p : c.path) {
            Move(ms, p);
            ms += 100;
        }
        appl_.Release(At(ms), c.release.x, c.release.y);
        RunUntil(ms + 500);
        ASSERT_TRUE(answer_.has_value());
        EXPECT_EQ(*answer_, c.answer);
        EXPECT_EQ(color_, c.color);
        EXPECT_EQ(SwatchColor(), c.color) << "the swatch showed each pick live";
        EXPECT_GT(presented_, 0);
        ExpectClosed();
    }
}

TEST_F(ColorChooserTest, QuittingWhileTheButtonIsHeldCancels) {
    // The program is told to leave while the chooser tracks over the
    // palette, the button still down.
    CColorChooser::SetPresenter([this] {
        if (chooser_->PickedPixel() != 0) {
            appl_.Loop()->Stop();
        }
    });
    PressSwatch(0, {});
    Move(300, kRedCell);
    appl_.Release(At(2000), kRedCell.x, kRedCell.y);
    RunUntil(2500);
    ASSERT_TRUE(answer_.has_value());
    EXPECT_EQ(*answer_, kDialogCancel);
    EXPECT_EQ(appl_.Modality(), 0);
    EXPECT_FALSE(chooser_->Visible());
}

TEST_F(ColorChooserTest, WithoutASwatchItOpensInTheMiddle) {
    appl_.script->Key(appl_.script->Now() + 200, kVkEscape, 0);
    std::uint32_t answer = 0;
    CiRect place;
    appl_.Loop()->SetTimer(&guard_, 1, 100, [&](long) {
        appl_.Loop()->KillAllTimers(&guard_);
        place = chooser_->Location();
    });
    answer = chooser_->Run(0);
    EXPECT_EQ(answer, kDialogCancel);
    const CiRect root = appl_.Root().Location();
    EXPECT_EQ(place.left + place.right, root.left + root.right);
    EXPECT_EQ(place.top + place.bottom, root.top + root.bottom);
    EXPECT_EQ(appl_.Modality(), 0);
}

}  // namespace
