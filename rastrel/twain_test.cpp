/*
 * Drives the scanner code against the SANE test devices "test:0" and "test:1", whose mode, depth
 * and picture the fixture sets before a test runs. A test either goes through the plug-in host's
 * load call, which fills an image and its measurements, or builds a CTwain over an sImageInfo and
 * calls TWAcquire itself. The images per scan, the selection, the user interface and the
 * accept-first option are set outside the scanner object and outlive it, so the teardown resets
 * them. Delivered files and error messages gather in two lists that the tests check.
 */
#include "rastrel/twain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/talmo/filesp.h"
#include "platform/talmo/platform.h"
#include "rastrel/imageq.h"
#include "rastrel/imlink.h"
#include "rastrel/pshostfixture_test.h"
#include "rastrel/pshostregistry.h"
#include "rastrel/pshostscan.h"
#include "rastrel/sanedevice_test.h"
#include "rastrel/texts.h"
#include "testutil/testutil.h"

// LeakSanitizer looks this hook up by name, hence the C linkage. The returned line drops leak
// reports whose stack passes through the SANE test backend.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libsane-test.so\n";
}

namespace {

using pshosttest::PixelAt;

class ScannerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CImLink::Initialize();
        CFileSp::SetUserDataFolder((dir_ / "user").string());
        std::filesystem::create_directories(dir_ / "user");
        Configure("Gray", 8, "Solid white");
        ::setenv("SANE_CONFIG_DIR", sanetest::SaneFolder().string().c_str(), 1);
        // A null text is stored as an empty string, so it still counts as a message. The lambda
        // holds this fixture's address, so the teardown must put the previous notifier back before
        // the fixture goes.
        previous_ = CPlatform::SetErrorNotifier([this](const char* text) {
            messages_.push_back(text != nullptr ? text : "");
        });
        files_.clear();
    }
    void TearDown() override {
        twain::SetUserInterface(nullptr);
        twain::SetImagesPerScan(1);
        twain::SetSelection("");
        CRastrel_Options::
            Set_Option_ForMultipleImageAcquire_AcceptFirstImageAndIgnoreTheRest(0);
        CPlatform::SetErrorNotifier(previous_);
        CImLink::Terminate();
        CFileSp::SetUserDataFolder("");
    }
    void Configure(const char* mode, int depth, const char* picture) {
        sanetest::Configure(mode, depth, picture);
    }
    // Static so that its plain address can serve as the per-image callback, which is also why the
    // list it fills is static.
    static long Collect(FSSpec* file, void*) {
        files_.push_back(file->path);
        return 0;
    }
    // A null source leaves the name empty, which asks for the default source. A given name must
    // fit in 64 bytes with its NUL.
    long Scan(CImageQ& image, const char* source, long& w, long& h, long& type) {
        char name[64] = {};
        if (source != nullptr) std::strcpy(name, source);
        long bits = 0;
        float vr = 0;
        return CRastrel_PSHost::LoadPSPluginImageInto_AppImage(
            name, sizeof name, &image, w, h, hRes_, vr, bits, type, nullptr,
            CRastrel_PSHost::kLoadScanner, 1, 1, &Collect, nullptr);
    }

    float hRes_ = 0;
    testutil::ScratchDir dir_;
    std::vector<std::string> messages_;
    CPlatform::ErrorNotifier previous_;
    // Shared by all tests of the class and not renewed with the fixture, so SetUp has to empty it.
    static std::vector<std::string> files_;
};
std::vector<std::string> ScannerTest::files_;

static_assert(!std::is_copy_constructible_v<CTwain> && !std::is_copy_assignable_v<CTwain>,
              "one scanner object at a time");

TEST_F(ScannerTest, AScannedImageArrivesWithItsSize) {
    CRastrel_Options::Set_Option_ForMultipleImageAcquire_AcceptFirstImageAndIgnoreTheRest(
        1);
    CImageQ image(nullptr, kImageIs_CImage);
    long w = 0, h = 0, type = 0;
    ASSERT_EQ(Scan(image, "test:0", w, h, type), 0);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    EXPECT_EQ(type, long(RsCode("TWAN")));
    EXPECT_EQ(hRes_, 100.0f) << "the device's resolution";
    long iw = 0, ih = 0;
    ASSERT_EQ(image.Size(iw, ih), 0);
    EXPECT_EQ(iw, 100);
    EXPECT_EQ(ih, 50);
    // The last column and row of the 100 by 50 image, so a picture cut short would show here. One
    // gray sample of 255 arrives as three equal colour bytes and a zero fourth byte.
    EXPECT_EQ(PixelAt(image, 99, 49), (std::vector<std::uint8_t>{255, 255, 255, 0}));
    EXPECT_TRUE(files_.empty());
    EXPECT_TRUE(messages_.empty());
}

// The device is set to offer three images. With the option on, one is requested and kept in the
// bridge; with it off, the same bridge gets all three as files.
TEST_F(ScannerTest, OnlyTheFirstImageAsksForOneAndDropsTheRest) {
    twain::SetImagesPerScan(3);
    CRastrel_Options::Set_Option_ForMultipleImageAcquire_AcceptFirstImageAndIgnoreTheRest(
        1);
    sImageInfo bridge;
    bridge.perImage = &Collect;
    CImageQ target(nullptr, kImageIs_CImage);
    bridge.target = &target;
    {
        CTwain twain(&bridge, "test:0");
        ASSERT_EQ(twain.TWAcquire(), 0);
        EXPECT_EQ(twain.GetNumImagesReadIn(), 1);
    }
    // Read after the scope has closed, so these counts outlive the scanner object.
    EXPECT_EQ(twain::RequestedTransferCount(), 1);
    EXPECT_EQ(twain::PendingTransfers(), 0);
    EXPECT_TRUE(files_.empty());
    ASSERT_NE(bridge.Current(), nullptr) << "the image stays for the caller";
    ASSERT_EQ(bridge.HandOver(), 0);
    long w = 0, h = 0;
    EXPECT_EQ(target.Size(w, h), 0);
    EXPECT_EQ(w, 100);

    CRastrel_Options::Set_Option_ForMultipleImageAcquire_AcceptFirstImageAndIgnoreTheRest(
        0);
    {
        CTwain twain(&bridge, "test:0");
        ASSERT_EQ(twain.TWAcquire(), 0);
    }
    // A count of -1 asks for as many images as the device has, here the three set above.
    EXPECT_EQ(twain::RequestedTransferCount(), -1);
    EXPECT_EQ(files_.size(), 3u);
}

// In SANE's one-bit gray data a set bit means black, the reverse of eight-bit gray where high
// values are light. Without the inversion this black picture would come out white.
TEST_F(ScannerTest, ASetBitIsBlack) {
    Configure("Gray", 1, "Solid black");
    CRastrel_Options::Set_Option_ForMultipleImageAcquire_AcceptFirstImageAndIgnoreTheRest(
        1);
    CImageQ image(nullptr, kImageIs_CImage);
    long w = 0, h = 0, type = 0;
    ASSERT_EQ(Scan(image, nullptr, w, h, type), 0) << "the default source";
    EXPECT_EQ(PixelAt(image, 3, 7), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST_F(ScannerTest, ScannedImagesOtherwiseBecomeTemporaryFiles) {
    Configure("Color", 8, "Color pattern");
    twain::SetImagesPerScan(3);
    sImageInfo bridge;
    bridge.perImage = &Collect;
    long read = 0;
    {
        CTwain twain(&bridge, "test:1");
        ASSERT_TRUE(twain.IsValid());
        EXPECT_EQ(CTwain::Twain(), &twain);
        // The first object is still alive, so the second is invalid. The first must go on working,
        // which the scan after this shows.
        CTwain second(nullptr, nullptr);
        EXPECT_FALSE(second.IsValid()) << "one scanner object at a time";
        ASSERT_EQ(twain.TWAcquire(), 0);
        read = twain.GetNumImagesReadIn();
    }
    EXPECT_EQ(CTwain::Twain(), nullptr);
    EXPECT_EQ(read, 3);
    ASSERT_EQ(files_.size(), 3u);
    const std::string folder = (dir_ / "user" / "Temp").string();
    // The file numbers start at 1, so i = 0 expects "Image 001.jpg". The fixed "00" suits counts
    // below ten.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(files_[i], folder + "/Image 00" + std::to_string(i + 1) + ".jpg");
    }
    EXPECT_STREQ(bridge.moduleName, "test:1");
    EXPECT_TRUE(messages_.empty());
}

TEST_F(ScannerTest, ClosingTheDialogBeforeScanningCancels) {
    std::string asked;
    // Answering false stands for the user closing the dialog. The scan then ends with 24, no image
    // read and no message, unlike a real failure.
    twain::SetUserInterface([&](const char* source) {
        asked = source;
        return false;
    });
    sImageInfo bridge;
    {
        CTwain twain(&bridge, "test:0");
        EXPECT_EQ(twain.TWAcquire(), 24);
        EXPECT_EQ(twain.GetNumImagesReadIn(), 0);
    }
    EXPECT_EQ(asked, "test:0");
    EXPECT_TRUE(messages_.empty()) << "a cancel shows nothing";
}

TEST_F(ScannerTest, AnUnknownSourceShowsText7AndFails) {
    bool asked = false;
    twain::SetUserInterface([&](const char*) { return asked = true; });
    sImageInfo bridge;
    {
        CTwain twain(&bridge, "no such scanner");
        EXPECT_EQ(twain.TWAcquire(), 1);
        EXPECT_EQ(twain.PendingError(), 7);
        // The error is only pending while the object lives, so the inner scope must end before the
        // message can be checked.
        EXPECT_TRUE(messages_.empty()) << "shown when the object goes";
    }
    EXPECT_FALSE(asked) << "no source was opened";
    ASSERT_EQ(messages_.size(), 1u);
    char expected[256];
    ReadLibraryText(expected, 127, 7, sizeof expected, "No scanner was found.");
    // An empty buffer means that no text came from the library's resources, so the built-in
    // sentence is expected instead.
    EXPECT_EQ(messages_[0], expected[0] != '\0' ? expected : "No scanner was found.");
}

TEST_F(ScannerTest, TheUsersSelectionBecomesTheDefault) {
    char name[64] = {};
    {
        CTwain twain(nullptr, nullptr);
        ASSERT_EQ(twain.TWGetDefaultSourceName(name), 0);
        EXPECT_STREQ(name, "test:0");
    }
    twain::SetSelection("test:1");
    EXPECT_EQ(ChooseScannerSource(), 0);
    // A fresh object, built after the choice was made, reports the new source, so the selection is
    // kept outside the object that was alive before.
    CTwain twain(nullptr, nullptr);
    ASSERT_EQ(twain.TWGetDefaultSourceName(name), 0);
    EXPECT_STREQ(name, "test:1");
}

}  // namespace
