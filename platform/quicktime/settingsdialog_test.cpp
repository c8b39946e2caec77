// The compression settings dialog: scripted through the controls library
// on the scripted back end, and shown in a real SDL window under Xvfb
// against a golden screenshot.
#include "platform/quicktime/settingsdialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "platform/talmo/xvfb_test.h"
#include "platform/vantrel/vantrel_test.h"

namespace {

// The dialog is 360 x 250, centred on the 400 x 300 canvas: its top left
// corner lies at (20, 25).
constexpr int kDialogLeft = 20;
// Half of what the canvas leaves over: (400 - 360) / 2 = 20 across and (300 - 250) / 2 = 25 down.
constexpr int kDialogTop = 25;

struct sPress {
    int x;  // in the dialog
    int y;
};
// Each point must fall inside its part's box in the layout list, so moving a part there means
// moving its point here. Click adds the dialog's corner: kPng is pressed at (200, 100) on the
// canvas.
constexpr sPress kPng{180, 75};
constexpr sPress kRaw{290, 75};
constexpr sPress kLow{110, 137};
constexpr sPress kOk{218, 222};
constexpr sPress kCancel{304, 222};

// Gives each test its own application, with its root as the dialog's host, and a newly opened
// compression component, so no chosen settings carry over between tests.
class SettingsDialogTest : public ::testing::Test {
  public:
    SettingsDialogTest() {
        appl_.Root().SetWanted(CElement::kWantsKey, 1);
        QTSetDialogHost(&appl_.Root());
        ci_ = OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
    }
    ~SettingsDialogTest() override {
        CloseComponent(ci_);
        // The host is a global that points into appl_, which dies with the fixture.
        QTSetDialogHost(nullptr);
    }
    // Moves the script's clock on by 30, so that successive steps keep their order.
    void Click(std::uint32_t& at, sPress p) {
        appl_.Click(at, kDialogLeft + p.x, kDialogTop + p.y);
        at += 30;
    }
    void Type(std::uint32_t& at, int vkey, std::uint32_t character) {
        appl_.script->Key(at, vkey, character);
        at += 30;
    }
    // Runs the dialog from a menu command with the events |script| adds
    // from 20 ms on; answers its result.
    ComponentResult RunDialog(const std::function<void(std::uint32_t&)>& script) {
        // The menu command comes before the first scripted step at 20, so the dialog is already
        // running when the clicks and keys arrive.
        appl_.Script(eTalmoEvent::kMenu, 10, 0, 0);
        std::uint32_t at = 20;
        script(at);
        // Stays -1 if the menu command never reaches the handler, which none of the expected
        // results equals.
        ComponentResult result = -1;
        CMainLoop::EventProc program = appl_.Loop()->SwapDispatcher(nullptr);
        // SCRequestSequenceSettings is called from inside the event handler and returns only after
        // the dialog ends, so the later events are worked off while this call is still open. Other
        // events go to the program's own dispatcher.
        appl_.Loop()->SwapDispatcher([&](const sTalmoEvent& e) {
            if (e.kind == eTalmoEvent::kMenu) {
                result = SCRequestSequenceSettings(ci_);
                return;
            }
            program(e);
        });
        // Leaves time after the last step: four steps start at 20, 50, 80 and 110, at is then 140
        // and the script runs until 240.
        appl_.RunScript(at + 100);
        // The handler holds references to this function's locals, so it must be taken out before
        // they go.
        appl_.Loop()->SwapDispatcher(program);
        return result;
    }
    CVtAppl appl_;
    ComponentInstance ci_ = nullptr;
};

TEST_F(SettingsDialogTest, ChoosingPngIsReadBackAndANewCompressorIsJpegAgain) {
    const ComponentResult result = RunDialog([&](std::uint32_t& at) {
        Click(at, kPng);
        // Typed digits are appended to the field's text, so a rate of exactly 25 also shows that
        // the field opened blank for a new compressor.
        Type(at, '2', '2');
        Type(at, '5', '5');
        Click(at, kOk);
    });
    EXPECT_EQ(result, noErr);
    SCSpatialSettings spatial;
    SCTemporalSettings temporal;
    ASSERT_EQ(SCGetInfo(ci_, scSpatialSettingsType, &spatial), noErr);
    ASSERT_EQ(SCGetInfo(ci_, scTemporalSettingsType, &temporal), noErr);
    EXPECT_EQ(spatial.codecType, kPNGCodecType);
    EXPECT_EQ(temporal.frameRate, 25 << 16);
    // The dialog is gone from the host.
    CElement* left = nullptr;
    // A nonzero answer means that no element of that name was found.
    EXPECT_NE(appl_.Root().FindByPathName("compression settings", left), 0);

    // Closing ends the chosen settings: the next compressor starts from the
    // defaults.
    CloseComponent(ci_);
    // Kept in ci_ so that the fixture's destructor closes this second instance.
    ci_ = OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
    ASSERT_EQ(SCGetInfo(ci_, scSpatialSettingsType, &spatial), noErr);
    EXPECT_EQ(spatial.codecType, kJPEGCodecType);
}

// One user action: a click on a part, or a key (vkey, character).
struct sStep {
    // A negative x marks the step as a key, since points in the dialog start at 0.
    sPress at{-1, -1};
    int vkey = 0;
    std::uint32_t character = 0;
};
sStep On(sPress p) {
    return sStep{p, 0, 0};
}
sStep KeyOf(int vkey, std::uint32_t character) {
    return sStep{{-1, -1}, vkey, character};
}

// The steps to play, then the expected answer of the dialog and the settings expected in the
// component afterwards.
struct sDialogCase {
    const char* label;
    std::vector<sStep> steps;
    ComponentResult result;
    CodecType codec;
    CodecQ quality;
    Fixed rate;
};

class SettingsDialogCaseTest : public SettingsDialogTest,
                               public ::testing::WithParamInterface<sDialogCase> {};

TEST_P(SettingsDialogCaseTest, TheDialogLeavesWhatTheUserChose) {
    // The compressor starts at 10 frames per second.
    SCTemporalSettings start{codecHighQuality, 10 << 16, 0};
    ASSERT_EQ(SCSetInfo(ci_, scTemporalSettingsType, &start), noErr);
    const ComponentResult result = RunDialog([&](std::uint32_t& at) {
        for (const sStep& step : GetParam().steps) {
            if (step.at.x >= 0) {
                Click(at, step.at);
            } else {
                Type(at, step.vkey, step.character);
            }
        }
    });
    EXPECT_EQ(result, GetParam().result);
    SCSpatialSettings spatial;
    SCTemporalSettings temporal;
    ASSERT_EQ(SCGetInfo(ci_, scSpatialSettingsType, &spatial), noErr);
    ASSERT_EQ(SCGetInfo(ci_, scTemporalSettingsType, &temporal), noErr);
    EXPECT_EQ(spatial.codecType, GetParam().codec);
    EXPECT_EQ(spatial.spatialQuality, GetParam().quality);
    EXPECT_EQ(temporal.frameRate, GetParam().rate);
}

// Raw disables the quality buttons, so the click on "low" after it leaves codecHighQuality. In the
// fractional case the second point and the 'x' are refused, "12.5" remains and gives 819200. Cases
// that do not touch the rate get 10 << 16 back, read again from the text "10" on OK or never
// written on a cancel. Return stands in for the OK button in the blank-rate case.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsDialogCaseTest,
    ::testing::Values(sDialogCase{"CancelKeepsEverything",
                                  {On(kRaw), On(kCancel)},
                                  1,
                                  kJPEGCodecType,
                                  codecHighQuality,
                                  10 << 16},
                      sDialogCase{"EscapeCancels",
                                  {On(kPng), KeyOf(kVkEscape, 0)},
                                  1,
                                  kJPEGCodecType,
                                  codecHighQuality,
                                  10 << 16},
                      sDialogCase{"LowQualityAndABlankRate",
                                  {On(kLow), KeyOf(kVkBack, 0), KeyOf(kVkBack, 0),
                                   KeyOf(kVkReturn, '\r')},
                                  noErr,
                                  kJPEGCodecType,
                                  codecLowQuality,
                                  0},
                      sDialogCase{"QualityIsOnlyForJpeg",
                                  {On(kRaw), On(kLow), On(kOk)},
                                  noErr,
                                  kRawCodecType,
                                  codecHighQuality,
                                  10 << 16},
                      sDialogCase{"AFractionalRateIgnoringOtherKeys",
                                  {KeyOf(kVkBack, 0), KeyOf(kVkBack, 0), KeyOf(0, '1'),
                                   KeyOf(0, '2'), KeyOf(0, '.'), KeyOf(0, '.'),
                                   KeyOf(0, '5'), KeyOf(0, 'x'), On(kOk)},
                                  noErr,
                                  kJPEGCodecType,
                                  codecHighQuality,
                                  Fixed(12.5 * 65536)}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(SettingsDialogTest, WithoutAHostOrItsLayoutThereIsNoDialog) {
    // The component is valid here, so the error can come only from the missing host. The host is
    // then put back to let the next call get as far as the layout file.
    QTSetDialogHost(nullptr);
    EXPECT_EQ(SCRequestSequenceSettings(ci_), paramErr);
    QTSetDialogHost(&appl_.Root());
    QTSetDialogResourcePath("/nonexistent/QuickTime.dat");
    EXPECT_EQ(SCRequestSequenceSettings(ci_), fnfErr);
    // The path is a global as well; emptying it lets later tests use the installed layout again.
    QTSetDialogResourcePath("");
    // The null instance fails at the first SCGetInfo, before a dialog could open and wait for
    // input.
    EXPECT_EQ(SCRequestSequenceSettings(nullptr), badComponentInstance);
}

// Keeps the last frame it was given to show.
class CFrameKeeper : public MTalmoBackEnd {
  public:
    bool Poll(sTalmoEvent*) override { return false; }
    void Wait(std::uint32_t) override {}
    // Copies the rows without their padding, so frame holds exactly width * height pixels. With a
    // width of 400 and 416 pixels a row, the third row is read from 832 and lands at 800.
    void Present(const std::uint32_t* pixels, int width, int height,
                 int rowPixels) override {
        frame.clear();
        for (int y = 0; y < height; ++y) {
            frame.insert(frame.end(), pixels + std::size_t(y) * rowPixels,
                         pixels + std::size_t(y) * rowPixels + width);
        }
        w = width;
        h = height;
    }
    std::vector<std::uint32_t> frame;
    int w = 0;
    int h = 0;
};

TEST(SettingsDialogXvfb, TheDialogShowsInARealWindowAsTheGoldenImage) {
    xvfbtest::CXvfb xvfb(480, 380);
    if (!xvfb.Up()) {
        // A machine without Xvfb skips the test rather than failing it.
        GTEST_SKIP() << "Xvfb cannot start: " << xvfb.Why();
    }
    CVtAppl appl;
    // Built by hand rather than through SCRequestSequenceSettings, which would wait in Run for a
    // user. The small box is replaced by Build.
    auto* dialog = new CQtSettingsDialog(CElemCreate(
        CiRect{0, 0, 10, 10}, 1, 1, 0, "compression settings", nullptr, nullptr));
    ASSERT_EQ(appl.Root().AddDescendent(dialog, 100, 0, nullptr, CExSysCreation()), 0);
    CResourceEnv env{CFileSp(MODEVA_DATA_DIR "/velmos/data/QuickTime.dat")};
    ASSERT_EQ(env.ErrorText(), "");
    ASSERT_EQ(dialog->Build(env), 0);
    dialog->SetSettings(SCSpatialSettings{kJPEGCodecType, 0, 24, codecHighQuality},
                        SCTemporalSettings{codecHighQuality, 15 << 16, 0});
    // Has to follow Build, which sets the size that the centring depends on.
    ASSERT_EQ(dialog->CenterOnScreen(0), 0);
    appl.canvas->HoElement()->EnableBlitter(0);
    appl.canvas->HoElement()->SetMustRender(1);
    appl.canvas->Repaint(nullptr);
    CFrameKeeper shown;
    ASSERT_EQ(appl.canvas->Present(&shown), 0);
    ASSERT_EQ(shown.w, 400);
    ASSERT_EQ(shown.h, 300);
    std::string rgb;
    // Answers an empty string on success, otherwise the text that the assertion prints.
    ASSERT_EQ(xvfbtest::ShowAndShoot(xvfb, shown.frame, shown.w, shown.h, rgb), "");

    const std::string golden =
        testutil::SourcePath("platform/quicktime/testdata/settings_dialog.png").string();
    testutil::ScratchDir dir;
    const std::string shot = (dir / "shot.rgb").string();
    testutil::WriteFileBytes(shot, rgb);
    // With this variable set the new picture becomes the golden one, so the comparison below then
    // measures the shot against itself.
    if (std::getenv("MODEVA_UPDATE_GOLDEN")) {
        // Raw RGB carries no header, so convert must be told the size and the depth.
        ASSERT_EQ(
            std::system(
                ("convert -size 400x300 -depth 8 rgb:" + shot + " " + golden).c_str()),
            0);
    }
    // Fonts may rasterise a little differently from machine to machine:
    // each channel within 24 levels on all but 1% of the pixels.
    const std::string goldenRgb = (dir / "golden.rgb").string();
    ASSERT_EQ(std::system(("convert " + golden + " -depth 8 rgb:" + goldenRgb).c_str()),
              0);
    const std::string want = testutil::ReadFileBytes(goldenRgb);
    // Equal sizes also keep the index into want within bounds in the loop below.
    ASSERT_EQ(want.size(), rgb.size());
    std::size_t far = 0;
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        for (std::size_t c = 0; c < 3; ++c) {
            // Through uint8_t first, because char may be signed: levels 127 and 128 would
            // otherwise read as 127 and -128, 255 apart instead of 1.
            if (std::abs(int(std::uint8_t(rgb[i + c])) - int(std::uint8_t(want[i + c]))) >
                24) {
                ++far;
                // One channel too far off is enough, and the pixel is counted once.
                break;
            }
        }
    }
    // For 400 x 300 pixels of three bytes the limit is 360000 / 3 / 100 = 1200, so at most 1199
    // pixels may be off.
    EXPECT_LT(far, rgb.size() / 3 / 100) << "pixels off the golden image";
    // And the screen is what the canvas presented, exactly.
    std::string first;
    // No tolerance here: both sides come from the same rendered frame, so font differences between
    // machines play no part.
    EXPECT_EQ(xvfbtest::CountDiffering(rgb, shown.frame, shown.w, shown.h, first), 0)
        << first;
}

}  // namespace
