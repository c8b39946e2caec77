// The library's own drivers in a program's window under Xvfb, worked by
// real input (xdotool): the chooser popup of a scanner link scans through
// SANE's test device, the mail form takes a recipient and hands its message
// to the submission program, and the save popup offers the test module's
// export plug-in and runs it. Skipped only when Xvfb or xdotool is missing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/mapi/mapi.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/sdlbackend.h"
#include "platform/talmo/xvfb_test.h"
#include "platform/twain/twain.h"
#include "rastrel/exfile.h"
#include "rastrel/imageq.h"
#include "rastrel/imlink.h"
#include "rastrel/mailsender.h"
#include "rastrel/options.h"
#include "rastrel/pshostfixture_test.h"
#include "rastrel/pshostpopup.h"
#include "rastrel/pshostregistry.h"
#include "rastrel/sanedevice_test.h"
#include "rastrel/settings.h"
#include "rastrel/texts.h"
#include "testutil/testutil.h"

namespace {

constexpr int kWindowWidth = 400, kWindowHeight = 300;
// Where the pointer rests in the window when a popup opens: the popup's
// top-left corner.
constexpr int kPointerX = 60, kPointerY = 40;
constexpr int kPopupItemHeight = 18;

class DriversXvfbTest : public pshosttest::PluginFolderTest {
  protected:
    void SetUp() override {
        PluginFolderTest::SetUp();
        xvfb_ =
            std::make_unique<xvfbtest::CXvfb>(kWindowWidth + 200, kWindowHeight + 200);
        if (!xvfb_->Up()) GTEST_SKIP() << "Xvfb cannot start: " << xvfb_->Why();
        if (std::system("which xdotool >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "xdotool is not installed";
        }
        ::testing::FLAGS_gtest_death_test_style = "fast";
    }
    void TearDown() override {
        xvfb_.reset();
        PluginFolderTest::TearDown();
    }
    // Runs |scenario| in a process of its own (SDL's video, and what its
    // libraries keep until the process ends, stay there), in the program's
    // window on the Xvfb display; its failures are reported from there.
    template <typename Scenario>
    void InWindow(Scenario scenario) {
        EXPECT_EXIT(
            {
                OpenWindow();
                if (!HasFatalFailure()) scenario();
                if (input_.joinable()) input_.join();
                CImLink::Terminate();
                ReportFailures();
                std::_Exit(HasFailure() ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "");
    }
    // The child's failures, written where the parent shows them.
    static void ReportFailures() {
        const ::testing::TestResult* result =
            ::testing::UnitTest::GetInstance()->current_test_info()->result();
        for (int i = 0; i < result->total_part_count(); ++i) {
            const ::testing::TestPartResult& part = result->GetTestPartResult(i);
            if (part.failed()) {
                std::fprintf(stderr, "%s:%d: %s\n",
                             part.file_name() ? part.file_name() : "", part.line_number(),
                             part.message());
            }
        }
        std::fflush(stderr);
    }
    void OpenWindow() {
        ::setenv("DISPLAY", xvfb_->Display().c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        // The settings and the application's store, in the test's folder.
        CFileSp::SetUserDataFolder((dir_ / "user").string());
        std::filesystem::create_directories(dir_ / "user");
        appl_ = std::make_unique<CAppl>();
        ASSERT_EQ(CAppl::appl_, appl_.get());
        ASSERT_EQ(appl_->OpenWindow("rastrel drivers", kWindowWidth, kWindowHeight), 0)
            << appl_->WindowError();
        // The library starts afresh and fills its empty hooks itself.
        CImLink::Terminate();
        CRastrel_PSHostPopup::SetTracker(nullptr);
        CRastrel_PSHost::SetColorPicker(nullptr);
        SetMailDialogDriver(nullptr);
        CImLink::Initialize();
        auto* window = dynamic_cast<CSdlBackEnd*>(appl_->Loop()->BackEnd());
        ASSERT_NE(window, nullptr);
        window->WindowPosition(&windowX_, &windowY_);
        // The pointer into the window, and the program told where it is.
        Xdo("mousemove --sync " + std::to_string(windowX_ + kPointerX) + " " +
            std::to_string(windowY_ + kPointerY));
        for (int i = 0; i < 50 && !PointerKnown(); ++i) appl_->Loop()->Turn(20);
        ASSERT_TRUE(PointerKnown()) << "the window heard no pointer move";
    }
    bool PointerKnown() const {
        const sTalmoInputState& in = appl_->Loop()->Input();
        return in.x == kPointerX && in.y == kPointerY;
    }
    int Xdo(const std::string& args) const {
        return std::system(
            ("DISPLAY=" + xvfb_->Display() + " xdotool " + args + " >/dev/null 2>&1")
                .c_str());
    }
    // Works the xdotool commands |steps| a second from now, while the
    // program runs its modal loop; Escape after some seconds more unless
    // |done| was set, so that a driver that missed the input ends.
    void InputLater(std::vector<std::string> steps) {
        input_ = std::thread([this, steps] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            for (const std::string& step : steps) {
                Xdo(step);
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            }
            for (int i = 0; i < 80 && !done_; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (!done_) Xdo("key Escape");
        });
    }
    // A click on item |item| (from 1) of a popup opened at the pointer.
    std::string ClickItem(int item) const {
        return "mousemove --sync " + std::to_string(windowX_ + kPointerX + 20) + " " +
               std::to_string(windowY_ + kPointerY + (item - 1) * kPopupItemHeight +
                              kPopupItemHeight / 2) +
               " click 1";
    }

    std::unique_ptr<xvfbtest::CXvfb> xvfb_;
    std::unique_ptr<CAppl> appl_;
    int windowX_ = 0, windowY_ = 0;
    std::thread input_;
    std::atomic<bool> done_{false};
};

TEST_F(DriversXvfbTest, AScannerLinksPopupScansThroughTheSaneTestDevice) {
    InWindow([&] {
        // The test device, an image of about 1 x 0.5 inch at 100 dots per
        // inch, white.
        sanetest::Configure("Gray", 8, "Solid white");
        ::setenv("SANE_CONFIG_DIR", sanetest::SaneFolder().string().c_str(), 1);
        CImLink* scanner = nullptr;
        ASSERT_EQ(CImLink::Acquire(scanner, nullptr, CImLink::kTwain, nullptr, 0), 0);
        std::unique_ptr<CImLink> owned(scanner);
        // The scan's one image stays in the link's image, rather than going
        // on as a temporary file.
        CRastrel_Options::
            Set_Option_ForMultipleImageAcquire_AcceptFirstImageAndIgnoreTheRest(1);
        CRastrel_Options::Set_Option_AlwaysSavePSImportedImagesToTempFile(0);
        // Select scanner, Scan, then the acquire plug-ins: the second item.
        InputLater({ClickItem(2)});
        CImageQ image(nullptr, kImageIs_CImage);
        const long status =
            CImLink2::LoadImageCommon(scanner, &image, nullptr, nullptr, true);
        done_ = true;
        ::unsetenv("SANE_CONFIG_DIR");
        ASSERT_EQ(status, 0);
        long w = 0, h = 0;
        ASSERT_EQ(image.Size(w, h), 0) << "the pick brought no image; messages: "
                                       << testing::PrintToString(messages_);
        EXPECT_EQ(w, 100);
        EXPECT_EQ(h, 50);
        const std::vector<std::uint8_t> pixel = pshosttest::PixelAt(image, w / 2, h / 2);
        ASSERT_EQ(pixel.size(), 4u);
        EXPECT_EQ(pixel[0], 255);
        EXPECT_EQ(pixel[1], 255);
        EXPECT_EQ(pixel[2], 255);
    });
}

TEST_F(DriversXvfbTest, TheMailFormSendsWhatIsTypedIntoIt) {
    InWindow([&] {
        const std::string program = (dir_ / "sendmail").string();
        testutil::WriteFileBytes(program,
                                 "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n"
                                 "cat > \"$0.message\"\n");
        ::chmod(program.c_str(), 0755);
        mapi::SetSubmissionProgram(program);
        CImageQ image(nullptr, kImageIs_CImage);
        pshosttest::FillPattern(image, 8, 6);
        InputLater({"type --delay 40 ann@example.com", "key Tab",
                    "type --delay 40 Pictures", "key Tab", "type --delay 40 Two",
                    "key space", "type --delay 40 of", "key space",
                    "type --delay 40 them", "key Return"});
        CMailImageFileDialog dialog(static_cast<CImage*>(image.MainImage()), nullptr);
        const long status = dialog.ShowDialog();
        done_ = true;
        mapi::SetSubmissionProgram("/usr/sbin/sendmail");
        ASSERT_EQ(status, 0);
        EXPECT_EQ(messages_, std::vector<std::string>{});
        const std::string script = (dir_ / "parse.py").string();
        testutil::WriteFileBytes(
            script,
            "import email, sys\n"
            "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
            "print('to', m['To'])\n"
            "print('subject', m['Subject'])\n"
            "for part in m.walk():\n"
            "    print('part', part.get_content_type(), part.get_filename())\n"
            "    if part.get_content_type() == 'text/plain':\n"
            "        print('text', repr(part.get_payload(decode=True).decode()))\n");
        std::string parsed;
        if (FILE* pipe = ::popen(
                ("/usr/bin/python3 '" + script + "' '" + program + ".message' 2>&1")
                    .c_str(),
                "r")) {
            char buffer[512];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
                parsed.append(buffer, n);
            }
            ::pclose(pipe);
        }
        EXPECT_NE(parsed.find("to ann@example.com\n"), std::string::npos) << parsed;
        EXPECT_NE(parsed.find("subject Pictures\n"), std::string::npos) << parsed;
        EXPECT_NE(parsed.find("text 'Two of them"), std::string::npos) << parsed;
        EXPECT_NE(parsed.find("part image/jpeg"), std::string::npos) << parsed;
    });
}

TEST_F(DriversXvfbTest, TheSavePopupOffersAndRunsTheExportPlugin) {
    InWindow([&] {
        const std::string path = InstallModule("rstest.8bi");
        ASSERT_NE(Control(path), nullptr);
        ASSERT_EQ(CRastrel_PSHost::RegisterPluginsInFolder(0), 0);
        CImageQ image(nullptr, kImageIs_CImage);
        pshosttest::FillPattern(image, 5, 7);
        sSaveImageParams params;
        params.image = &image;
        // Save..., a separator, the export plug-ins' title, Test Export.
        InputLater({ClickItem(4)});
        bool popup = true;
        const long status = CRastrel_SaveImage::SaveImageViaDialog(popup, &params);
        done_ = true;
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(popup);
        EXPECT_EQ(control_->exportWidth, 5) << "the export plug-in ran";
        EXPECT_EQ(control_->exportHeight, 7);
    });
}

}  // namespace
