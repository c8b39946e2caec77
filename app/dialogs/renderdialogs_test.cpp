// The render and animation dialogs of the program's dialog file, run
// modally on the scripted back end over a stand-in host: the sizes typed
// for a 640 x 480 view in both modes of the image render dialog, the
// animation render dialog with and without movie output, and the duration
// and frame rate of the animation settings dialog in a locale whose
// decimal separator is a comma.
#include <gtest/gtest.h>

#include <string>

#include "app/dialogs/animationsettingsdialog.h"
#include "app/dialogs/dialogfixture_test.h"
#include "app/dialogs/renderdialogs.h"
#include "platform/talmo/intlsupport.h"
#include "platform/vantrel/popupmenu.h"
#include "scene/worldscene.h"
#include "talmoui/teelement.h"
#include "talmoui/txelement.h"

namespace {

using dialogtest::Shown;

// Drives the dialogs as a user would: clicks and keys are scripted first, then the modal run
// consumes them, and the shown texts, outputs and beeps are compared. A small host with public
// fields stands in for the program, so a test can change the view, take it away or offer movies
// between runs. The fixture installs that host before each test and withdraws it afterwards, and
// shares one scene with the dialogs. The size arithmetic and the format check are also called
// directly, without a dialog. The last tests turn to the duration and frame rate of another
// dialog, which starts from the same scene.
class CStandInHost : public MRenderDialogHost {
  public:
    bool MainViewSize(long& width, long& height) override {
        width = viewWidth;
        height = viewHeight;
        return hasView;
    }
    TWorldScene* Scene() override { return scene; }
    bool MovieOutputAvailable() override { return movies; }
    void EditMovieSettings() override { ++settingsRuns; }

    long viewWidth = 640;
    long viewHeight = 480;
    bool hasView = true;
    bool movies = false;
    int settingsRuns = 0;
    TWorldScene* scene = nullptr;
};

// Connects the host, the scene and the scripted application for each test; the host has to be in
// place before a dialog is set up or run.
class RenderDialogsTest : public dialogtest::DialogFixture {
  protected:
    void SetUp() override {
        DialogFixture::SetUp();
        host_.scene = &scene_;
        SetRenderDialogHost(&host_);
    }
    void TearDown() override {
        // |host_| is a member and dies with the fixture, so the global pointer to it must be
        // cleared first.
        SetRenderDialogHost(nullptr);
        // The separator is set outside the fixture and would stay a comma for later tests, one of
        // which expects "4.00".
        CIntlSupport::SetRadix(0);
        DialogFixture::TearDown();
    }
    // Clicks |zone|, types |typed| and ends the edit with Return, which
    // also confirms the dialog; true when that beeped.
    bool TypeInto(CModevaDialog& dialog, CElement& zone, const std::string& typed) {
        // The script's beep count keeps growing over the runs, so only the difference tells
        // whether this one beeped.
        const int beeps = appl_.script->Beeps();
        ClickOn(20, zone);
        Type(40, typed);
        Key(200, kVkReturn, '\r');
        // The run must end with "OK__" even for a refused text: the beep rejects the number, not
        // the dialog.
        EXPECT_EQ(Run(dialog), kDialogOk) << typed;
        return appl_.script->Beeps() > beeps;
    }

    CStandInHost host_;
    TWorldScene scene_;
};

TEST_F(RenderDialogsTest, SizesTypedForAView640By480) {
    struct sCase {
        int mode;
        bool width;  // the width is typed, else the height
        const char* typed;
        const char* width_shown;
        const char* height_shown;
        bool beeps;
    };
    // In mode 1 the factor from width to height is 0.75, so 320 gives 240 and 2000 gives 1500,
    // while 1 gives 0 and is refused although 1 itself is a valid side. In mode 2 the other side
    // keeps the view's value. 2501 and 0 lie just outside the limits.
    const sCase cases[] = {
        {1, true, "320", "320", "240", false},
        {1, true, "2000", "2000", "1500", false},
        {1, true, "3000", "640", "480", true},
        {1, true, "1", "640", "480", true},
        {1, false, "2000", "640", "480", true},  // the width would be 2666
        {1, true, "99999999999", "640", "480", true},
        {2, true, "320", "320", "480", false},
        {2, false, "2000", "640", "2000", false},
        {2, true, "2501", "640", "480", true},
        {2, true, "0", "640", "480", true},
    };
    auto* dialog = SetUpDialog<CImageRenderDialog>("$d3 body");
    ASSERT_NE(dialog, nullptr);
    for (const sCase& c : cases) {
        // One dialog serves all cases. Each run shows the view's 640 x 480 again, which is why the
        // refused cases expect those numbers and not the sizes of the case before.
        ASSERT_EQ(c.mode == 1 ? dialog->SetMode1() : dialog->SetMode2(), 0);
        const bool beeped = TypeInto(
            *dialog, c.width ? *dialog->WidthZone() : *dialog->HeightZone(), c.typed);
        const std::string what = std::to_string(c.mode) + " " + c.typed;
        EXPECT_EQ(beeped, c.beeps) << what;
        EXPECT_EQ(Shown(dialog->WidthText()), c.width_shown) << what;
        EXPECT_EQ(Shown(dialog->HeightText()), c.height_shown) << what;
        // The outputs must match the shown texts after a beep as well, since confirming reads
        // whatever is shown.
        EXPECT_EQ(dialog->OutputWidth(), std::atoi(c.width_shown)) << what;
        EXPECT_EQ(dialog->OutputHeight(), std::atoi(c.height_shown)) << what;
    }
    // Cancelled, the outputs stay as the preparation left them.
    Key(20, kVkEscape, 27);
    ASSERT_EQ(Run(*dialog), kDialogCancel);
    // The last confirmed run left 640 x 480 here, so zeros show that the preparation cleared them.
    EXPECT_EQ(dialog->OutputWidth(), 0);
    EXPECT_EQ(dialog->OutputHeight(), 0);
}

TEST_F(RenderDialogsTest, TheModesSwitchTheTextsAndTheWindowLineFollowsTheView) {
    auto* dialog = SetUpDialog<CImageRenderDialog>("$d3 body");
    ASSERT_NE(dialog, nullptr);
    // A new dialog is in mode 1 before either mode has been set.
    EXPECT_EQ(dialog->Mode(), 1);
    ASSERT_EQ(dialog->SetMode2(), 0);
    EXPECT_EQ(Shown(dialog->TitleText()), "View Size");
    EXPECT_EQ(Shown(dialog->SizeCaption()), "View size:");
    EXPECT_EQ(Shown(dialog->RenderCaption()), "Apply");
    ASSERT_EQ(dialog->SetMode1(), 0);
    EXPECT_EQ(Shown(dialog->TitleText()), "Render Image");
    EXPECT_EQ(Shown(dialog->SizeCaption()), "Image size:");
    EXPECT_EQ(Shown(dialog->RenderCaption()), "Render");
    host_.viewWidth = 800;
    host_.viewHeight = 600;
    // Prepared directly, without a run, to show that the size is asked of the host again each
    // time.
    ASSERT_EQ(dialog->Prepare(), 0);
    EXPECT_EQ(Shown(dialog->WindowSizeText()), "Window: 800 x 600 pixels");
    EXPECT_EQ(Shown(dialog->WidthText()), "800");
    EXPECT_EQ(Shown(dialog->HeightText()), "600");
    // Without a view, 0 x 0, and a typed side makes the other the same.
    host_.hasView = false;
    // The host still fills in 800 x 600 while returning false, so this also checks that those
    // numbers are thrown away. With a ratio of 1 the height follows as 300, which is in range and
    // does not beep.
    EXPECT_FALSE(TypeInto(*dialog, *dialog->WidthZone(), "300"));
    EXPECT_EQ(Shown(dialog->WindowSizeText()), "Window: 0 x 0 pixels");
    EXPECT_EQ(Shown(dialog->HeightText()), "300");
}

TEST(RenderSides, RatiosReadsAndFormats) {
    EXPECT_DOUBLE_EQ(CRenderSizeDialog::SideRatio(640, 480, true), 0.75);
    EXPECT_DOUBLE_EQ(CRenderSizeDialog::SideRatio(640, 480, false), 640.0 / 480.0);
    // Zero and negative sides must both give the neutral factor and no division by zero.
    for (long side : {0L, -5L}) {
        EXPECT_EQ(CRenderSizeDialog::SideRatio(side, 480, true), 1.0);
        EXPECT_EQ(CRenderSizeDialog::SideRatio(640, side, false), 1.0);
    }
    long value = -1;
    long other = -1;
    // Refused in turn as empty, as having no digits (read as 0), as above 2500 and as below 1.
    // Wrapped to 32 bits, 4294967297 would be 1 and pass.
    for (const char* typed : {"", "x", "4294967297", "-4"}) {
        EXPECT_FALSE(CRenderSizeDialog::TakeSide(typed, 1.0, false, value, other))
            << typed;
    }
    EXPECT_FALSE(CRenderSizeDialog::TakeSide(nullptr, 1.0, false, value, other));
    // Still the starting value: a refused text must not write its results.
    EXPECT_EQ(value, -1);
    ASSERT_TRUE(CRenderSizeDialog::TakeSide("333", 0.75, true, value, other));
    EXPECT_EQ(value, 333);
    EXPECT_EQ(other, 249);  // 249.75 truncated
    // Exactly two "%d" are needed, so one or three fail, and another conversion spoils the format
    // even beside two valid ones, as in "%n%d%d".
    const struct {
        const char* format;
        bool kept;
    } formats[] = {
        {"Window: %d x %d pixels", true},
        {"%d%%%d", true},
        {"%d x %s", false},
        {"%d", false},
        {"%d %d %d", false},
        {"%n%d%d", false},
    };
    for (const auto& f : formats) {
        EXPECT_EQ(std::string(CRenderSizeDialog::CheckedSizeFormat(f.format)),
                  f.kept ? f.format : "%d x %d")
            << f.format;
    }
    // 70 letters and "%d%d" make 74 characters, too many for 64 bytes, so the length alone refuses
    // a format whose conversions are right.
    const std::string longer(70, 'a');
    EXPECT_STREQ(CRenderSizeDialog::CheckedSizeFormat((longer + "%d%d").c_str()),
                 "%d x %d");
}

TEST_F(RenderDialogsTest, WithoutMoviesTheStillImagesAndTheSettingsInert) {
    auto* dialog = SetUpDialog<CAnimationRenderDialog>("$d4 body");
    ASSERT_NE(dialog, nullptr);
    // Set to another mode first, so that the value 1 after the run can only come from the run.
    scene_.SetEditLocked(0);
    Key(20, kVkEscape, 27);
    ASSERT_EQ(Run(*dialog), kDialogCancel);
    // The run put the scene into navigation mode.
    EXPECT_EQ(scene_.GetEditLocked(), 1u);
    EXPECT_EQ(dialog->ModuleChoice(), CAnimationRenderDialog::kStillImages);
    EXPECT_EQ(Shown(dialog->ModuleText()), "Still images");
    EXPECT_FALSE(dialog->SettingsAvailable());
    EXPECT_FALSE(dialog->SettingsButton()->Wanted(CElement::kWantsButton));
    EXPECT_FLOAT_EQ(dialog->SettingsCaption()->TxOpacity(), 0.3f);
    CPopupMenu menu;
    dialog->FillModuleMenu(menu);
    // The movie stays listed but disabled, so the still images remain item 2 whether or not movies
    // can be written.
    ASSERT_EQ(menu.ItemCount(), 2);
    EXPECT_STREQ(menu.GetItemText(1), "QuickTime movie");
    EXPECT_FALSE(menu.ItemEnabled(1));
    EXPECT_TRUE(menu.ItemEnabled(2));
    EXPECT_TRUE(menu.ItemChecked(2));
    // The refused choice returns 0, so only the unchanged module shows that nothing happened.
    EXPECT_EQ(dialog->ChooseModule(1), 0);
    EXPECT_EQ(dialog->ModuleChoice(), CAnimationRenderDialog::kStillImages);
    // A click on the settings button does nothing.
    ClickOn(20, *dialog->SettingsButton());
    Key(100, kVkEscape, 27);
    ASSERT_EQ(Run(*dialog), kDialogCancel);
    EXPECT_EQ(host_.settingsRuns, 0);
    // The module's name widens the pop-up's area to its right end.
    EXPECT_EQ(dialog->ModulePopup()->PhLocation().right,
              dialog->ModuleText()->Location().right);
}

TEST_F(RenderDialogsTest, WithMoviesTheMovieModuleAndItsSettings) {
    host_.movies = true;
    auto* dialog = SetUpDialog<CAnimationRenderDialog>("$d4 body");
    ASSERT_NE(dialog, nullptr);
    // The click is scripted before the run, whose preparation selects the movie module and so
    // enables the button in time.
    ClickOn(20, *dialog->SettingsButton());
    Key(100, kVkEscape, 27);
    ASSERT_EQ(Run(*dialog), kDialogCancel);
    EXPECT_EQ(host_.settingsRuns, 1);
    EXPECT_EQ(dialog->ModuleChoice(), CAnimationRenderDialog::kMovie);
    EXPECT_EQ(Shown(dialog->ModuleText()), "QuickTime movie");
    EXPECT_FLOAT_EQ(dialog->SettingsCaption()->TxOpacity(), 1.0f);
    ASSERT_EQ(dialog->ChooseModule(2), 0);
    EXPECT_EQ(dialog->ModuleChoice(), CAnimationRenderDialog::kStillImages);
    EXPECT_EQ(Shown(dialog->ModuleText()), "Still images");
    // Movies can still be written here; the choice of still images alone is enough to disable the
    // settings.
    EXPECT_FALSE(dialog->SettingsButton()->Wanted(CElement::kWantsButton));
    // The frame sizes keep the view's proportions, read on "OK__".
    EXPECT_FALSE(TypeInto(*dialog, *dialog->HeightZone(), "240"));
    // The typed height of 240 times 640 / 480 gives a width of 320.
    EXPECT_EQ(dialog->OutputWidth(), 320);
    EXPECT_EQ(dialog->OutputHeight(), 240);
}

TEST_F(RenderDialogsTest, DurationsInACommaLocale) {
    CIntlSupport::SetRadix(',');
    ASSERT_TRUE(scene_.GetKeyframes().SetDuration(10));
    ASSERT_TRUE(scene_.GetKeyframes().SetFrameRate(15));
    auto* dialog = SetUpDialog<CAnimationSettingsDialog>("$d9 body");
    ASSERT_NE(dialog, nullptr);
    struct sCase {
        const char* typed;
        float duration;
        const char* shown;
        bool beeps;
    };
    // Both the comma and the point are read as separators, while the display uses the comma and
    // two decimals: 12.345 is shown as "12,35" but kept unrounded. 1000000 is accepted and 1000001
    // refused; 0 and a lone comma are refused too, leaving the scene's 10 seconds.
    const sCase cases[] = {
        // Each run starts from the scene's 10 seconds.
        {"2,5", 2.5f, "2,50", false},        {"0", 10.0f, "10,00", true},
        {"12.345", 12.345f, "12,35", false}, {"1000001", 10.0f, "10,00", true},
        {",", 10.0f, "10,00", true},         {"1000000", 1e6f, "1000000,00", false},
    };
    for (const sCase& c : cases) {
        const bool beeped = TypeInto(*dialog, *dialog->DurationZone(), c.typed);
        EXPECT_EQ(beeped, c.beeps) << c.typed;
        EXPECT_FLOAT_EQ(dialog->Duration(), c.duration) << c.typed;
        EXPECT_EQ(Shown(dialog->DurationText()), c.shown) << c.typed;
        // Even after "OK__" the scene keeps its 10 seconds: the dialog only reports the duration,
        // and each case can start from the same value.
        EXPECT_EQ(scene_.GetKeyframes().GetDuration(), 10.0);
    }
    EXPECT_EQ(Shown(dialog->FrameRateText()), "15 fps");
    EXPECT_EQ(dialog->FrameRate(), 15);
}

TEST_F(RenderDialogsTest, TheFrameRateComesFromTheList) {
    ASSERT_TRUE(scene_.GetKeyframes().SetFrameRate(25));
    ASSERT_TRUE(scene_.GetKeyframes().SetDuration(4));
    auto* dialog = SetUpDialog<CAnimationSettingsDialog>("$d9 body");
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->Prepare(), 0);
    EXPECT_EQ(Shown(dialog->DurationText()), "4.00");
    CPopupMenu menu;
    dialog->FillFrameRateMenu(menu);
    ASSERT_EQ(menu.ItemCount(), 7);
    EXPECT_STREQ(menu.GetItemText(1), "10 fps");
    EXPECT_STREQ(menu.GetItemText(7), "30 fps");
    // 25 fps is the sixth item, so the scene's rate was found in the list; item 5, chosen next, is
    // 24.
    EXPECT_TRUE(menu.ItemChecked(6));
    ASSERT_EQ(dialog->ChooseFrameRate(5), 0);
    EXPECT_EQ(dialog->FrameRate(), 24);
    EXPECT_EQ(Shown(dialog->FrameRateText()), "24 fps");
    // Items beyond the list change nothing.
    for (long item : {0L, 8L, -1L}) {
        EXPECT_EQ(dialog->ChooseFrameRate(item), 0);
        EXPECT_EQ(dialog->FrameRate(), 24);
    }
    Key(20, kVkReturn, '\r');
    ASSERT_EQ(Run(*dialog), kDialogOk);
    EXPECT_EQ(dialog->FrameRate(), 25);  // the run started from the scene again
}

}  // namespace
