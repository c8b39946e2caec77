/*
 * Tests the plug-in host by driving a real test module through it: a fixture installs the module
 * in a temporary folder, and the tests then acquire, filter, export, save and read images through
 * CRastrel_PSHost. Orders go to the module through the shared control_ block before a call, and
 * the same block tells afterwards which selectors it received and what data it saw, so results are
 * checked on both sides of the interface. Colour conversions take the same route, run by the
 * module during an acquire. Pixel transfer and canvas display are checked without a module, on
 * small hand-built buffers. Callbacks, options and folders set on the host are static, so they
 * have to be put back before the next test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/talmo/canvas.h"
#include "platform/talmo/filedialog.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/image.h"
#include "rastrel/exfile.h"
#include "rastrel/folderwalk.h"
#include "rastrel/formattable.h"
#include "rastrel/imageq.h"
#include "rastrel/imdialogs.h"
#include "rastrel/imlink.h"
#include "rastrel/pshostbridge.h"
#include "rastrel/pshostfixture_test.h"
#include "rastrel/pshostpopup.h"
#include "rastrel/pshostregistry.h"
#include "rastrel/texts.h"

namespace {

using namespace pshosttest;

// Fixture whose module is already registered when the test body starts. Images that the driver
// turns into files are recorded by Collect in files_, so an empty files_ after an Acquire means
// that nothing was passed on as a file.
class PluginDriverTest : public PluginFolderTest {
  protected:
    // The order matters: the base class comes first because dir_ is used right after it, and the
    // module has to be in its folder before the folder is registered. A failed ASSERT here keeps
    // the test body from running, while TearDown still runs.
    void SetUp() override {
        PluginFolderTest::SetUp();
        CImLink::Initialize();
        // Numbered temporary files go below this folder, in "Temp", so pointing it into dir_ keeps
        // them inside the test's own directory.
        CFileSp::SetUserDataFolder((dir_ / "user").string());
        std::filesystem::create_directories(dir_ / "user");
        module_path_ = InstallModule("rstest.8bi");
        ASSERT_NE(Control(module_path_), nullptr);
        ASSERT_EQ(CRastrel_PSHost::RegisterPluginsInFolder(0), 0);
        // files_ is static and would otherwise still hold the paths of the test before.
        files_.clear();
    }
    // Runs after a failed assertion too, which is why the key query and the two options are reset
    // here and not at the end of the tests that set them. The base class goes last because it was
    // set up first.
    void TearDown() override {
        CRastrel_PSHost::SetControlKeyQuery(nullptr);
        CRastrel_Options::
            Set_Option_ForMultipleImageAcquire_AcceptFirstImageAndIgnoreTheRest(0);
        CRastrel_Options::Set_Option_AlwaysSavePSImportedImagesToTempFile(0);
        CImLink::Terminate();
        CFileSp::SetUserDataFolder("");
        PluginFolderTest::TearDown();
    }
    // Has no object to work on, since the driver takes it as a plain function pointer; the path is
    // copied into files_ so that it outlives the FSSpec. Returning 0 lets the remaining images
    // follow, as the test with three images shows.
    static long Collect(FSSpec* file, void*) {
        files_.push_back(file->path);
        return 0;
    }
    // Runs a complete acquire and returns the driver's code unchanged. The name goes into a
    // writable buffer because the driver takes it as one, with its size; it has to fit 64 bytes
    // with its terminator. Size, resolution and type are dropped, so tests that need them call the
    // driver directly.
    long Acquire(CImageQ& image, const char* module = "Test Acquire") {
        char name[64];
        std::strcpy(name, module);
        long w = 0, h = 0, bits = 0, type = 0;
        float hr = 0, vr = 0;
        return CRastrel_PSHost::LoadPSPluginImageInto_AppImage(
            name, sizeof name, &image, w, h, hr, vr, bits, type, nullptr,
            CRastrel_PSHost::kLoadAcquire, 1, 1, &Collect, nullptr);
    }
    // Gives null both when the table cannot be locked and when no entry has the name. The
    // comparison is exact, and the loop runs on after a match, so the last of several entries with
    // one name would be returned.
    const sPSPluginEntry* Entry(const char* name) {
        sPluginTableHandle h;
        if (CRastrel_PSHost::LockPluginTable(h) != 0) return nullptr;
        const sPSPluginEntry* found = nullptr;
        for (long i = 0; i < h.count; ++i) {
            if (std::strcmp(h.entries[i].name, name) == 0) found = &h.entries[i];
        }
        CRastrel_PSHost::UnlockPluginTable();
        return found;
    }
    // Saves |image| to |path| through the test format module.
    long SaveFormat(CImageQ& image, const std::string& path) {
        // file_ is a member so that the path is still there after the save: the format test loads
        // its picture back through the same spec.
        std::strcpy(file_.path, path.c_str());
        sSaveImageParams params;
        params.image = &image;
        params.file = &file_;
        char format[] = "Test Format";
        return CRastrel_PSHost::Save_AppImage_via_PSExportOrFormatSavePlugIn(
            format, sizeof format, CRastrel_PSHost::kSaveFormat, &params);
    }
    FSSpec file_;
    std::string module_path_;
    // Static because Collect has no object to reach a member through.
    static std::vector<std::string> files_;
};
std::vector<std::string> PluginDriverTest::files_;

// Without the first-image option the driver passes the images to the callback as files and answers
// 26 instead of 0. The numbers start at 001 and follow the order of arrival.
TEST_F(PluginDriverTest, ThreeAcquiredImagesBecomeNumberedTemporaryFiles) {
    control_->images = 3;
    CImageQ image(nullptr, kImageIs_CImage);
    EXPECT_EQ(Acquire(image), 26) << "every image went on as a file";
    ASSERT_EQ(files_.size(), 3u);
    const std::string folder = (dir_ / "user" / "Temp").string();
    for (int i = 0; i < 3; ++i) {
        const std::string expected =
            folder + "/Image 00" + std::to_string(i + 1) + ".jpg";
        EXPECT_EQ(files_[i], expected);
        const std::string bytes = testutil::ReadFileBytes(expected);
        ASSERT_GT(bytes.size(), 2u);
        // JPEG data begins with these two bytes, so this shows that the file was really encoded as
        // its extension says.
        EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
    }
    // Prepare, then Start, Continue x4 (three blocks and the empty one),
    // Finish for each image, and Finalize.
    std::vector<std::int16_t> calls(control_->selectors,
                                    control_->selectors + control_->selectorCount);
    const std::vector<std::int16_t> once = {1, 2, 2, 2, 2, 3};
    // Prepare and Finalize frame the whole session and not the single image: 4, then the six calls
    // of once three times, then 5, which makes 20 recorded selectors.
    std::vector<std::int16_t> expected = {4};
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), once.begin(), once.end());
    expected.push_back(5);
    EXPECT_EQ(calls, expected);
}

// The module offers three images as before, but with the option on the first one lands in the
// target, the result is 0 and the callback gets nothing.
TEST_F(PluginDriverTest, OnlyTheFirstImageIsKeptWhenAsked) {
    control_->images = 3;
    CRastrel_Options::Set_Option_ForMultipleImageAcquire_AcceptFirstImageAndIgnoreTheRest(
        1);
    CImageQ image(nullptr, kImageIs_CImage);
    ASSERT_EQ(Acquire(image), 0);
    EXPECT_TRUE(files_.empty());
    long w = 0, h = 0;
    ASSERT_EQ(image.Size(w, h), 0);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 5);
    const auto px = PixelAt(image, 4, 3);
    ASSERT_EQ(px.size(), 4u);
    // PixelAt returns blue, green, red and a fourth byte, while the module counts its planes from
    // red, hence the reversed indices.
    EXPECT_EQ(px[2], RsTestModulePixel(0, 4, 3, 0));
    EXPECT_EQ(px[1], RsTestModulePixel(0, 4, 3, 1));
    EXPECT_EQ(px[0], RsTestModulePixel(0, 4, 3, 2));
    // For the 6 x 5 image this is 9 * 10 * 4 = 360: height and width are each enlarged by 4 before
    // they are multiplied.
    EXPECT_EQ(control_->space, (5 + 4) * (6 + 4) * 4) << "the space an image needs";
}

// With renameFile set, a single image stays in the target and the result is 0. Without it even one
// image is passed on as a file with result 26, as the end of
// AChangedModuleFailsAndIsRegisteredAgain shows.
TEST_F(PluginDriverTest, ARenamedSingleImageStaysInTheTarget) {
    control_->renameFile = 1;
    control_->mode = kRsModeIndexed;
    control_->planes = 1;
    CImageQ image(nullptr, kImageIs_CImage);
    ASSERT_EQ(Acquire(image), 0);
    EXPECT_TRUE(files_.empty());
    // Indexed colours: black, red, green, blue.
    const std::uint8_t lut[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (long y = 0; y < 5; ++y) {
        for (long x = 0; x < 6; ++x) {
            const auto px = PixelAt(image, x, y);
            const int i = RsTestModuleIndex(0, int(x), int(y));
            // The table is written as red, green, blue and the image stores them the other way
            // round with a zero fourth byte: index 1, red, has to read back as {0, 0, 255, 0}.
            ASSERT_EQ(px, (std::vector<std::uint8_t>{lut[i][2], lut[i][1], lut[i][0], 0}))
                << x << "," << y;
        }
    }
}

// Covers how a failure at the module's start reaches the caller. -128 and -108 have host codes of
// their own, the positive 7 becomes 26, and -50 passes through as it is.
TEST_F(PluginDriverTest, ModuleResultsAreMapped) {
    struct sCase {
        std::int16_t module;
        long result;
    };
    for (const sCase c :
         {sCase{-128, 24}, sCase{-108, 9}, sCase{7, 26}, sCase{-50, -50}}) {
        control_->startResult = c.module;
        CImageQ image(nullptr, kImageIs_CImage);
        EXPECT_EQ(Acquire(image), c.result) << c.module;
        EXPECT_TRUE(files_.empty());
    }
    // None of the four results above may cost the module its entry; that is kept for kRsBadHost
    // below.
    ASSERT_NE(Entry("Test Acquire"), nullptr);
    EXPECT_EQ(Entry("Test Acquire")->valid, 1);
    control_->startResult = kRsBadHost;
    CImageQ image(nullptr, kImageIs_CImage);
    EXPECT_EQ(Acquire(image), kRsBadHost);
    EXPECT_EQ(Entry("Test Acquire")->valid, 0) << "the entry is no longer used";
    // The count runs over the whole test, so the four mapped failures and this one together have
    // produced a single message.
    EXPECT_EQ(messages_.size(), 1u);
    // The module would now succeed, so the 1 that follows can come only from the host turning down
    // the invalid entry.
    control_->startResult = 0;
    EXPECT_EQ(Acquire(image), 1) << "an invalid entry is not called";
}

// With the key query answering true, the module gets one call in all, for its about box, and no
// image is acquired. The caller sees 24, the same code that a start result of -128 gives.
TEST_F(PluginDriverTest, ControlShowsTheAboutBoxInstead) {
    CRastrel_PSHost::SetControlKeyQuery([] { return true; });
    CImageQ image(nullptr, kImageIs_CImage);
    EXPECT_EQ(Acquire(image), 24);
    EXPECT_EQ(control_->aboutCalls, 1);
    EXPECT_EQ(control_->selectorCount, 1);
}

TEST_F(PluginDriverTest, AChangedModuleFailsAndIsRegisteredAgain) {
    // The number is copied, not the entry, because the registration provoked below changes the
    // entry's stamp.
    const std::uint32_t before = Entry("Test Acquire")->stamp;
    // Moves the file's time away from the stamp in the table, which is what makes the host take
    // the module for a changed one.
    SetFileTime(module_path_, Utc(2011, 2, 3));
    CImageQ image(nullptr, kImageIs_CImage);
    // 26 does not say by itself what happened. Here it comes with no selector call and one
    // message; the second acquire below gives 26 again, but with a file in files_. The checks
    // beside the code tell the two apart.
    EXPECT_EQ(Acquire(image), 26);
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_EQ(control_->selectorCount, 0) << "the changed module is not called";
    EXPECT_FALSE(CRastrel_PSHost::ReregistrationPending()) << "done at the last unlock";
    const sPSPluginEntry* after = Entry("Test Acquire");
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after->stamp, before);
    // The new stamp has to come from the file as it is now, so that the next acquire finds table
    // and file in agreement and calls the module.
    EXPECT_EQ(after->stamp, DosStampOf(module_path_));
    struct stat st {};
    ASSERT_EQ(::stat(module_path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, Utc(2011, 2, 3)) << "the module's own time is left alone";
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_EQ(Acquire(image), 26) << "called again: its one image arrives as a file";
    EXPECT_EQ(files_.size(), 1u);
}

// The counterpart of the test before: the time is kept and the size differs, so a host that
// compared times alone would miss the change.
TEST_F(PluginDriverTest, AModuleOfAnotherSizeWithTheSameTimeIsNotTrusted) {
    struct stat before {};
    ASSERT_EQ(::stat(module_path_.c_str(), &before), 0);
    {
        // Appending five bytes changes the size and leaves the module's own content as it was.
        std::FILE* f = std::fopen(module_path_.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fputs("grown", f);
        std::fclose(f);
    }
    // This has to follow fclose, since the buffered bytes are written then and move the
    // modification time. Both the access and the modification time are set to the old modification
    // time, with its nanoseconds.
    struct timespec times[2] = {before.st_mtim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, module_path_.c_str(), times, 0), 0);
    CImageQ image(nullptr, kImageIs_CImage);
    EXPECT_EQ(Acquire(image), 26);
    EXPECT_EQ(control_->selectorCount, 0);
    // Equal sizes show that the entry was built anew from the longer file, not just marked as
    // wrong.
    EXPECT_EQ(Entry("Test Acquire")->fileSize, std::filesystem::file_size(module_path_))
        << "registered again";
}

// Checked at compile time, so making the list copyable in either way breaks the build and not
// merely a test run.
static_assert(!std::is_copy_constructible_v<CPSPluginsList> &&
                  !std::is_copy_assignable_v<CPSPluginsList>,
              "a name list holds a lock of the table");

// The module makes the listed calls during an acquire and leaves both the result codes and the
// converted components in control_, where they are compared. Conversions have to match to the
// digit here; the test after this one allows for rounding.
TEST_F(PluginDriverTest, ColourServicesConvertBetweenTheirSpaces) {
    // One call and its answer: the request as the module sends it, the code it gets back, and the
    // four components afterwards. The host writes over the components in place, so a refused call
    // shows as unchanged input.
    struct sColourCase {
        RsColorServicesInfo in;
        std::int16_t result;
        std::int16_t out[4];
    };
    // Worked for RGB 10, 20, 30: black is 255 - 30 = 225, cyan (30 - 10) / 30 * 255 = 170, magenta
    // 85. The hue of 210 degrees is given in tenths, 2100. HSB saturation is 20 / 30 * 255 = 170,
    // while HSL divides by 10 + 30 and rounds 127.5 up to 128. Back from CMYK, red is (255 - 10) *
    // (255 - 40) / 255, rounded to 207. Lab converts to itself alone; towards RGB the answer is
    // the space's own code. Selectors 2 and 3 leave the fourth component as it was.
    const sColourCase cases[] = {
        {{1, kRsSpaceRGB, kRsSpaceCMYK, 0, {10, 20, 30, 0}}, 0, {170, 85, 0, 225}},
        {{1, kRsSpaceRGB, kRsSpaceHSB, 0, {10, 20, 30, 0}}, 0, {2100, 170, 30, 0}},
        {{1, kRsSpaceHSB, kRsSpaceRGB, 0, {2100, 170, 30, 0}}, 0, {10, 20, 30, 0}},
        {{1, kRsSpaceRGB, kRsSpaceHSL, 0, {10, 20, 30, 0}}, 0, {2100, 128, 20, 0}},
        {{1, kRsSpaceHSL, kRsSpaceRGB, 0, {2100, 128, 20, 0}}, 0, {10, 20, 30, 0}},
        {{1, kRsSpaceCMYK, kRsSpaceRGB, 0, {10, 20, 30, 40}}, 0, {207, 198, 190, 0}},
        {{1, kRsSpaceHSB, kRsSpaceCMYK, 0, {0, 255, 255, 0}}, 0, {0, 255, 255, 0}},
        {{1, kRsSpaceLab, kRsSpaceLab, 0, {10, 20, 30, 40}}, 0, {10, 20, 30, 40}},
        {{1, kRsSpaceLab, kRsSpaceRGB, 0, {10, 20, 30, 40}},
         kRsSpaceLab,
         {10, 20, 30, 40}},
        {{2, 0, 0, 0, {1, 2, 3, 4}}, 0, {255, 255, 255, 4}},
        {{3, 0, 0, 1, {1, 2, 3, 4}}, 0, {0, 0, 0, 4}},
        {{3, 0, 0, 0, {1, 2, 3, 4}}, 0, {255, 255, 255, 4}},
        {{9, 0, 0, 0, {1, 2, 3, 4}}, 9, {1, 2, 3, 4}},
        {{0, 0, 0, 0, {1, 2, 3, 4}}, kRsUserCanceled, {1, 2, 3, 4}},
    };
    const int n = int(sizeof cases / sizeof cases[0]);
    control_->colourCount = n;
    for (int i = 0; i < n; ++i) control_->colours[i] = cases[i].in;
    // Keeps the single image in the target, so that Acquire returns 0 and a different code means a
    // real failure.
    control_->renameFile = 1;
    CImageQ image(nullptr, kImageIs_CImage);
    ASSERT_EQ(Acquire(image), 0);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(control_->colourResults[i], cases[i].result) << "case " << i;
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(control_->colours[i].components[c], cases[i].out[c])
                << "case " << i;
        }
    }
    // With a colour chooser, selector 0 answers its choice.
    CRastrel_PSHost::SetColorPicker([](std::int16_t rgb[3]) {
        rgb[0] = 7;
        rgb[1] = 8;
        rgb[2] = 9;
        return true;
    });
    // Back to a single call; otherwise the converted values left from the cases above would be
    // sent through the services again.
    control_->colourCount = 1;
    control_->colours[0] = RsColorServicesInfo{0, 0, 0, 0, {1, 2, 3, 4}};
    ASSERT_EQ(Acquire(image), 0);
    // Taken out here because this fixture's TearDown does not reset the picker.
    CRastrel_PSHost::SetColorPicker(nullptr);
    EXPECT_EQ(control_->colourResults[0], 0);
    EXPECT_EQ(control_->colours[0].components[2], 9);
}

// RGB to HSB, HSL and CMYK and back, through the module's calls, lands
// within one step of 255 of where it began.
TEST_F(PluginDriverTest, ColourConversionsGoThereAndBack) {
    const std::int16_t colours[][3] = {
        {0, 0, 0}, {255, 255, 255}, {255, 10, 0}, {12, 200, 99}, {128, 64, 190},
    };
    const std::int16_t spaces[] = {kRsSpaceHSB, kRsSpaceHSL, kRsSpaceCMYK};
    control_->renameFile = 1;
    // Five colours times three spaces: i / 3 chooses the colour and i % 3 the space, so case 7 is
    // {255, 10, 0} by way of HSL.
    control_->colourCount = 15;
    for (int i = 0; i < 15; ++i) {
        const std::int16_t* rgb = colours[i / 3];
        control_->colours[i] = RsColorServicesInfo{
            1, kRsSpaceRGB, spaces[i % 3], 0, {rgb[0], rgb[1], rgb[2], 0}};
    }
    CImageQ there(nullptr, kImageIs_CImage);
    ASSERT_EQ(Acquire(there), 0);
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(control_->colourResults[i], 0) << "case " << i;
        // The components still hold the converted values, so swapping the two spaces is enough to
        // turn the second acquire into the way back.
        std::swap(control_->colours[i].sourceSpace, control_->colours[i].resultSpace);
    }
    CImageQ back(nullptr, kImageIs_CImage);
    ASSERT_EQ(Acquire(back), 0);
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(control_->colourResults[i], 0) << "case " << i;
        for (int c = 0; c < 3; ++c) {
            // Components are whole numbers and every conversion rounds, so an exact return cannot
            // be asked for. The fourth component is left out because RGB has no use for it.
            EXPECT_LE(std::abs(control_->colours[i].components[c] - colours[i / 3][c]), 1)
                << "colour " << i / 3 << " through space " << spaces[i % 3];
        }
    }
}

// The modules' pixel display copies the rectangle of RGB samples onto the
// application's canvas at the destination point.
TEST(PluginPixelDisplay, DrawsTheRectangleOntoTheCanvas) {
    CAppl appl;
    ASSERT_EQ(appl.MakeCanvas(16, 12), 0);
    // 3 x 2 pixels, four bytes apart, planes one byte apart (R, G, B).
    std::uint8_t samples[2][3][4];
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Red tells the column and green the row, so a pixel on the canvas shows which source
            // sample it came from.
            samples[y][x][0] = std::uint8_t(10 + x);
            samples[y][x][1] = std::uint8_t(20 + y);
            samples[y][x][2] = 30;
            samples[y][x][3] = 0;
        }
    }
    // The steps mirror the array: 12 bytes to the next row (3 pixels of 4 bytes), 4 to the next
    // column, 1 to the next plane.
    const RsPixelMap map{3, 2, kRsModeRGB, 12, 4, 1, samples};
    const RsRect rect{0, 1, 2, 3};  // columns 1 and 2
    // The destination is given as row 5, column 7, and the rectangle's first column lands there:
    // source column 1 of row 0 goes to x = 7, y = 5, which makes red 10 + 1 = 11.
    ASSERT_EQ(CRastrel_PSHost::DisplayPixels(&map, &rect, 5, 7, nullptr), 0);
    CImage& canvas = *appl.Canvas()->Image();
    // The canvas image is held while its pixels are read and released before the host is asked to
    // draw again.
    ASSERT_TRUE(canvas.Hold());
    const auto at = [&](int x, int y) { return canvas.Pixels()[y * 16 + x]; };
    EXPECT_EQ(at(7, 5), CImage::Pack(255, 11, 20, 30));
    EXPECT_EQ(at(8, 6), CImage::Pack(255, 12, 21, 30));
    // These two are the neighbours to the right and left of the copied part. Each is compared with
    // the colour it would have if the rectangle's columns were ignored.
    EXPECT_NE(at(9, 5), CImage::Pack(255, 13, 20, 30)) << "outside the rectangle";
    EXPECT_NE(at(6, 5), CImage::Pack(255, 10, 20, 30));
    canvas.Release(0, 0);
    // The same samples under another mode are refused with 1, since the display takes RGB maps.
    const RsPixelMap grey{3, 2, 1, 12, 4, 1, samples};
    EXPECT_EQ(CRastrel_PSHost::DisplayPixels(&grey, &rect, 0, 0, nullptr), 1);
}

TEST_F(PluginDriverTest, AModuleWithoutRgbCannotSave) {
    // A changed copy of a real entry: it still points to the installed module, which could export,
    // so what stops the save is the table's data and not the module.
    sPSPluginEntry e = *Entry("Test Export");
    e.modes = kRsSupportsGrey;
    std::strcpy(e.name, "Grey export");
    // The altered entry is handed over through the registry's cache file, and the reset has to
    // come after the write so that the next lookup works from the new content.
    testutil::WriteFileBytes(Main() + "/psplugindata.dat", MakePluginCache({e}));
    CRastrel_PSHost::ResetRegistry();
    CImageQ image(nullptr, kImageIs_CImage);
    FillPattern(image, 4, 4);
    sSaveImageParams params;
    params.image = &image;
    char name[] = "Grey export";
    EXPECT_EQ(CRastrel_PSHost::Save_AppImage_via_PSExportOrFormatSavePlugIn(
                  name, sizeof name, CRastrel_PSHost::kSaveExport, &params),
              2);
    // The refusal comes before the module is touched.
    EXPECT_EQ(control_->selectorCount, 0);
}

TEST_F(PluginDriverTest, ExportReceivesTheImagePlanes) {
    CImageQ image(nullptr, kImageIs_CImage);
    // Width and height differ on purpose, so that exchanging them anywhere on the way would show.
    FillPattern(image, 5, 7);
    sSaveImageParams params;
    params.image = &image;
    char name[] = "Test Export";
    ASSERT_EQ(CRastrel_PSHost::Save_AppImage_via_PSExportOrFormatSavePlugIn(
                  name, sizeof name, CRastrel_PSHost::kSaveExport, &params),
              0);
    EXPECT_EQ(control_->exportWidth, 5);
    EXPECT_EQ(control_->exportHeight, 7);
    ASSERT_EQ(control_->exportPlanes, 3);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 5; ++x) {
            // The module receives the planes red first and packed, three bytes a pixel, whereas
            // the image stores blue first. For x = 2, y = 3 the offset is (3 * 5 + 2) * 3 = 51 and
            // the values are 8, 62 and 21.
            const std::uint8_t* p = control_->exported + (y * 5 + x) * 3;
            EXPECT_EQ(p[0], std::uint8_t(x + y + 3)) << x << "," << y;  // red
            EXPECT_EQ(p[1], std::uint8_t(20 * y + 2));
            EXPECT_EQ(p[2], std::uint8_t(10 * x + 1));
        }
    }
}

// Runs the filter three times: twice into a separate target with settings handed from one run to
// the next, then once in place without settings. The source stays untouched until that last run,
// so the comparisons can read it as the reference.
TEST_F(PluginDriverTest, FilterInvertsIntoTheTargetAndKeepsItsSettings) {
    CImageQ source(nullptr, kImageIs_CImage);
    FillPattern(source, 6, 5);
    CImageQ target(nullptr, kImageIs_CImage);
    char name[] = "Test\xA5Invert";
    float hr = 72, vr = 72;
    long bits = 0;
    void* settings = nullptr;
    ASSERT_EQ(CRastrel_PSHost::PSHost_Filter_Name(name, sizeof name, &source, &target, hr,
                                                  vr, bits, &settings),
              0);
    EXPECT_EQ(control_->filterRows, 5);
    for (long y = 0; y < 5; ++y) {
        for (long x = 0; x < 6; ++x) {
            const auto in = PixelAt(source, x, y);
            const auto out = PixelAt(target, x, y);
            ASSERT_EQ(out.size(), 4u);
            for (int c = 0; c < 3; ++c) EXPECT_EQ(out[c], 255 - in[c]) << x << "," << y;
        }
    }
    // This count follows the settings and not the module's lifetime: it goes to 2 when the first
    // run's settings are passed in again, and is back at 1 in the run that passes none.
    EXPECT_EQ(control_->parameterRuns, 1);
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(CRastrel_PSHost::PSHost_Filter_Name(name, sizeof name, &source, &target, hr,
                                                  vr, bits, &settings),
              0);
    EXPECT_EQ(control_->parameterRuns, 2)
        << "the second run sees the first run's settings";
    // The settings belong to the caller once a filter has returned them. Freeing takes the address
    // of the pointer so that it can be set to null as well.
    CRastrel_PSHost::FreeFilterData(&settings);
    EXPECT_EQ(settings, nullptr);
    // In place, without keeping settings.
    ASSERT_EQ(CRastrel_PSHost::PSHost_Filter_Name(name, sizeof name, &source, nullptr, hr,
                                                  vr, bits, nullptr),
              0);
    EXPECT_EQ(control_->parameterRuns, 1);
    // With no target the result replaces the source: blue at (2, 3) was 10 * 2 + 1 = 21 and is now
    // 234.
    EXPECT_EQ(PixelAt(source, 2, 3)[0], 255 - std::uint8_t(10 * 2 + 1));
}

// Follows one picture out and back by two routes: saved by the module, then loaded through a file
// link, and finally loaded by the driver straight from file_.
TEST_F(PluginDriverTest, FormatModulesWriteAndReadTheirFiles) {
    CImageQ image(nullptr, kImageIs_CImage);
    FillPattern(image, 7, 4);
    const std::string path = (dir_ / "picture.rstm").string();
    // An existing file at the path shows that a save replaces it completely; a remainder would
    // spoil the size checked below.
    testutil::WriteFileBytes(path, "the file that was there");
    ASSERT_EQ(SaveFormat(image, path), 0);
    const std::string bytes = testutil::ReadFileBytes(path);
    // A header of 12 bytes and three bytes for each of the 7 x 4 pixels, 12 + 84 = 96.
    ASSERT_EQ(bytes.size(), 12u + 7 * 4 * 3);
    EXPECT_EQ(bytes.substr(0, 4), "RSTM");
    // Options, Estimate and Write phases in order.
    std::vector<std::int16_t> calls(control_->selectors,
                                    control_->selectors + control_->selectorCount);
    // The last of these ten, 16, is the Finish call that a failed save has to reach as well.
    EXPECT_EQ(calls, (std::vector<std::int16_t>{5, 6, 8, 9, 10, 12, 13, 14, 15, 16}));

    // A file link of the module's extension reads through it.
    CFileSp location(path.c_str());
    CImLink* link = nullptr;
    ASSERT_EQ(CImLink::Acquire(link, location), 0);
    // Acquire hands the link over as a raw pointer and the caller has to delete it, so it is
    // wrapped as soon as it is known to exist.
    std::unique_ptr<CImLink> ownLink(link);
    CImageQ linked(nullptr, kImageIs_CImage);
    ASSERT_EQ(CImLink2::LoadImageCommon(link, &linked, nullptr, nullptr, true), 0);
    EXPECT_TRUE(link->IsLinked());
    EXPECT_EQ(link->ImageWidth(), 7);
    EXPECT_EQ(link->TypeCode(), RsCode("RSTM"));
    const auto got = PixelAt(linked, 6, 3), want = PixelAt(image, 6, 3);
    ASSERT_EQ(got.size(), 4u);
    // Three of the four bytes are compared, because the file stores just three a pixel and the
    // fourth cannot come back from it.
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 3, want.begin())) << "colour kept";

    CImageQ back(nullptr, kImageIs_CImage);
    char none[64] = "";
    long w = 0, h = 0, bits = 0, type = 0;
    float hr = 0, vr = 0;
    ASSERT_EQ(CRastrel_PSHost::LoadPSPluginImageInto_AppImage(
                  none, sizeof none, &back, w, h, hr, vr, bits, type, &file_,
                  CRastrel_PSHost::kLoadFormat, 1, 1, nullptr, nullptr),
              0);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 4);
    // Type, size and depth are read from the file by the module; 24 bits are three planes of
    // eight.
    EXPECT_EQ(type, long(RsCode("RSTM")));
    EXPECT_EQ(bits, 24);
    for (long y = 0; y < 4; ++y) {
        for (long x = 0; x < 7; ++x) {
            const auto a = PixelAt(image, x, y), b = PixelAt(back, x, y);
            ASSERT_EQ(std::vector<std::uint8_t>(a.begin(), a.begin() + 3),
                      std::vector<std::uint8_t>(b.begin(), b.begin() + 3));
        }
    }
}

TEST_F(PluginDriverTest, TheSaveDriverHandsUnknownTypesToFormatModules) {
    CImageQ image(nullptr, kImageIs_CImage);
    FillPattern(image, 3, 2);
    sSaveImageParams params;
    // Fills in the defaults and therefore has to run before the fields below are set.
    CRastrel_SaveImage::Construct_SaveImageParams(&params, false);
    FSSpec file;
    const std::string path = (dir_ / "saved.rstm").string();
    std::strcpy(file.path, path.c_str());
    params.image = &image;
    params.file = &file;
    params.type = RsCode("RSTM");
    params.showDialog = 0;
    ASSERT_EQ(CRastrel_SaveImage::SaveImageNoDialog(&params), 0);
    EXPECT_EQ(testutil::ReadFileBytes(path).substr(0, 4), "RSTM");
    // The same parameters are used again with a type that neither the built-in writers nor the
    // module know. The extension and path change along with it, so that they do not lead back to
    // the module.
    params.type = RsCode("NONE");
    std::strcpy(params.extension, ".non");
    std::strcpy(file.path, (dir_ / "x.non").string().c_str());
    EXPECT_EQ(CRastrel_SaveImage::SaveImageNoDialog(&params), 2) << "nobody writes it";
}

// The module's write fails with -36. The caller gets that code unchanged, the file already at the
// path keeps its content, and the module still gets its closing call.
TEST_F(PluginDriverTest, AFailedFormatSaveLeavesTheOldFile) {
    CImageQ image(nullptr, kImageIs_CImage);
    FillPattern(image, 3, 3);
    const std::string path = (dir_ / "kept.rstm").string();
    testutil::WriteFileBytes(path, "the file that was there");
    control_->writeResult = -36;
    EXPECT_EQ(SaveFormat(image, path), -36);
    EXPECT_EQ(testutil::ReadFileBytes(path), "the file that was there");
    std::vector<std::string> names;
    // Looks at the top level of the folder and skips directories, so the user folder does not
    // count. A temporary left beside the target would appear as a second name.
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"kept.rstm"}) << "no partial file is left";
    EXPECT_EQ(control_->selectors[control_->selectorCount - 1], 16)
        << "Finish still called";
}

TEST_F(PluginDriverTest, ThePrivateRequestSavesOnlyIntoTheTemporaryFolder) {
    control_->renameFile = 1;
    // The field holds the selector plus one: 2 asks for selector 1 here, and 8 below for selector
    // 7.
    control_->hostRequest = 2;  // selector 1: save
    std::strcpy(control_->requestName, "../escape.jpg");
    CImageQ image(nullptr, kImageIs_CImage);
    FillPattern(image, 4, 4);
    // The refusal concerns the module's request and not the acquire, which still succeeds.
    ASSERT_EQ(Acquire(image), 0);
    EXPECT_EQ(control_->requestResult, 1) << "a name with a folder is refused";
    // Seen from user/Temp, "../" leads to the user folder, so this is where the file would have
    // been written.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "user" / "escape.jpg"));

    std::strcpy(control_->requestName, "shot.jpg");
    ASSERT_EQ(Acquire(image), 0);
    EXPECT_EQ(control_->requestResult, 0);
    const std::string saved = (dir_ / "user" / "Temp" / "shot.jpg").string();
    // The host also tells the module the full path of the file it saved.
    EXPECT_STREQ(control_->requestPath, saved.c_str());
    EXPECT_TRUE(std::filesystem::exists(saved));

    control_->hostRequest = 8;  // selector 7: not ours
    ASSERT_EQ(Acquire(image), 0);
    EXPECT_EQ(control_->requestAnswer, nullptr) << "the answer is cleared";
}

TEST_F(PluginDriverTest, AnInputRateSamplesEveryNthPixel) {
    CImageQ source(nullptr, kImageIs_CImage);
    FillPattern(source, 6, 5);
    CImageQ target(nullptr, kImageIs_CImage);
    // The rate is a fixed-point number with 16 fractional bits, so this is 2.0: the module asks
    // for every second pixel in both directions.
    control_->inputRate = 2 << 16;
    char name[] = "Test\xA5Invert";
    float hr = 72, vr = 72;
    long bits = 0;
    ASSERT_EQ(CRastrel_PSHost::PSHost_Filter_Name(name, sizeof name, &source, &target, hr,
                                                  vr, bits, nullptr),
              0);
    for (long y = 0; y < 5; ++y) {
        for (long x = 0; x < 6; ++x) {
            const auto out = PixelAt(target, x, y);
            // The 6 x 5 source yields samples for x and y from 0 to 2, nine pixels in all. Target
            // (2, 1), for instance, takes source (4, 2), whose blue 41 becomes 214. Elsewhere the
            // target is 255, an inverted zero.
            if (2 * x < 6 && 2 * y < 5) {
                const auto in = PixelAt(source, 2 * x, 2 * y);
                EXPECT_EQ(out[0], 255 - in[0]) << x << "," << y;
                EXPECT_EQ(out[2], 255 - in[2]) << x << "," << y;
            } else {
                EXPECT_EQ(out[1], 255) << "nothing there to sample: " << x << "," << y;
            }
        }
    }
}

// At namespace scope so that the poster, a lambda without captures, can reach it.
std::vector<std::string> posted;

// The counterpart of the tests that pass Collect: with no procedure to give the files to, the
// driver sends each path to the dropped-file poster and answers 26 as before.
TEST_F(PluginDriverTest, WithoutACallbackTheFilesArePostedAsDroppedFiles) {
    posted.clear();
    SetDroppedFilePoster([](const char* path) { posted.push_back(path); });
    control_->images = 2;
    CImageQ image(nullptr, kImageIs_CImage);
    char name[] = "Test Acquire";
    long w = 0, h = 0, bits = 0, type = 0;
    float hr = 0, vr = 0;
    EXPECT_EQ(CRastrel_PSHost::LoadPSPluginImageInto_AppImage(
                  name, sizeof name, &image, w, h, hr, vr, bits, type, nullptr,
                  CRastrel_PSHost::kLoadAcquire, 1, 1, nullptr, nullptr),
              26);
    // Removed before the first ASSERT, so that a failure there cannot leave the poster in place
    // for later tests.
    SetDroppedFilePoster(nullptr);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_NE(posted[1].find("Image 002.jpg"), std::string::npos);
    EXPECT_EQ(hr, 150.0f) << "the module's resolution";
}

// --- pixel transfer -------------------------------------------------------------------

struct sTransferCase {
    const char* label;
    std::int16_t mode;
    int depth;
    std::vector<std::uint8_t> row;  // one source row of four pixels
    // Red, green and blue tables for the index. Four entries are enough, because no case that
    // reads a table uses an index above 3.
    std::uint8_t lut0[4], lut1[4], lut2[4];
    // Expected red, green, blue of the four pixels.
    std::uint8_t expected[4][3];
};

// Each case is one row of four pixels in a packed layout, with the first pixel in the highest
// bits: 0x31, 0x20 are the indices 3, 1, 2, 0, and 0b11100100 is 3, 2, 1, 0. The result is
// compared with colours written out by hand.
TEST(PluginPixelTransfer, NonRgbSourcesAgainstAReference) {
    // Grey below eight bits is stretched to the full range: four bits by 17, so 8 becomes 136, and
    // two bits by 85. A bitmap takes its two colours from the first table; when both entries are
    // equal, a 0 bit gives 255 and a 1 bit gives 0. One-bit grey also reads the first table, so
    // its bits become 9 and 90 in all three channels.
    const sTransferCase cases[] = {
        {"indexed 8",
         kRsModeIndexed,
         8,
         {0, 1, 2, 3},
         {10, 20, 30, 40},
         {11, 21, 31, 41},
         {12, 22, 32, 42},
         {{10, 11, 12}, {20, 21, 22}, {30, 31, 32}, {40, 41, 42}}},
        {"indexed 4",
         kRsModeIndexed,
         4,
         {0x31, 0x20},
         {10, 20, 30, 40},
         {11, 21, 31, 41},
         {12, 22, 32, 42},
         {{40, 41, 42}, {20, 21, 22}, {30, 31, 32}, {10, 11, 12}}},
        {"indexed 2",
         kRsModeIndexed,
         2,
         {0b11100100},
         {10, 20, 30, 40},
         {11, 21, 31, 41},
         {12, 22, 32, 42},
         {{40, 41, 42}, {30, 31, 32}, {20, 21, 22}, {10, 11, 12}}},
        {"grey 8",
         kRsModeGrey,
         8,
         {0, 77, 128, 255},
         {},
         {},
         {},
         {{0, 0, 0}, {77, 77, 77}, {128, 128, 128}, {255, 255, 255}}},
        {"grey 4",
         kRsModeGrey,
         4,
         {0x0F, 0x82},
         {},
         {},
         {},
         {{0, 0, 0}, {255, 255, 255}, {136, 136, 136}, {34, 34, 34}}},
        {"grey 2",
         kRsModeGrey,
         2,
         {0b00011011},
         {},
         {},
         {},
         {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}}},
        {"bitmap",
         kRsModeBitmap,
         1,
         {0b10100000},
         {255, 0},
         {},
         {},
         {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {255, 255, 255}}},
        {"bitmap, equal entries",
         kRsModeBitmap,
         1,
         {0b01000000},
         {0, 0},
         {},
         {},
         {{255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {255, 255, 255}}},
        {"grey of one bit",
         kRsModeGrey,
         1,
         {0b10000000},
         {9, 90},
         {},
         {},
         {{90, 90, 90}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}}},
    };
    for (const sTransferCase& c : cases) {
        std::uint8_t l0[256] = {}, l1[256] = {}, l2[256] = {};
        std::memcpy(l0, c.lut0, 4);
        std::memcpy(l1, c.lut1, 4);
        std::memcpy(l2, c.lut2, 4);
        // Copied because the case is const and the source side takes a pointer to writable bytes.
        std::vector<std::uint8_t> row = c.row;
        sPixelSide src;
        src.base = row.data();
        src.mode = c.mode;
        src.width = 4;
        src.height = 1;
        src.lut[0] = l0;
        src.lut[1] = l1;
        src.lut[2] = l2;
        src.depth = c.depth;
        src.rowBytes = static_cast<long>(row.size());
        // The fill value appears in no expected pixel, so a byte the transfer skips is noticed.
        // That includes the fourth byte, which has to come out as 0.
        std::vector<std::uint8_t> out(16, 0xEE);
        // Names the channel kept in each byte of a pixel: byte 0 holds channel 2, blue, and byte 2
        // holds channel 0, red. The checks below index out in the same way.
        static constexpr int kChannels[4] = {2, 1, 0, 3};
        sPixelSide dst;
        dst.base = out.data();
        dst.width = 4;
        dst.height = 1;
        dst.colBytes = 4;
        dst.rowBytes = 16;
        dst.channels = kChannels;
        dst.channelCount = 4;
        const RsRect rect{0, 0, 1, 4};
        // Plane 0 is the whole source here, yet all of the destination's colour bytes have to be
        // filled from it.
        ASSERT_EQ(TransferPixels(src, rect, dst, rect, 0, 0), 0) << c.label;
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(out[4 * x + 2], c.expected[x][0]) << c.label << " pixel " << x;
            EXPECT_EQ(out[4 * x + 1], c.expected[x][1]) << c.label << " pixel " << x;
            EXPECT_EQ(out[4 * x + 0], c.expected[x][2]) << c.label << " pixel " << x;
            EXPECT_EQ(out[4 * x + 3], 0) << c.label;
        }
    }
}

TEST(PluginPixelTransfer, RgbPlanesFindTheirChannelsAndRectanglesAreClipped) {
    // A 3 x 2 source block of two planes (green, blue), meant for image
    // rectangle (-1, 2) .. (1, 5) of a 4 x 4 image.
    std::vector<std::uint8_t> block = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Tells which colour each source plane carries. The transfer asks for planes 1 and 2 by
    // channel, so green is found in the block's first plane and not in its second.
    static constexpr int kSrcChannels[2] = {1, 2};
    sPixelSide src;
    src.base = block.data();
    // The block's first byte belongs to image column 2 of row -1, the same corner as the
    // rectangle's left and top.
    src.originX = 2;
    src.originY = -1;
    src.width = 4;
    src.height = 4;
    src.colBytes = 2;
    src.rowBytes = 6;
    src.channels = kSrcChannels;
    src.channelCount = 2;
    std::vector<std::uint8_t> image(4 * 4 * 4, 0);
    static constexpr int kChannels[4] = {2, 1, 0, 3};
    sPixelSide dst;
    dst.base = image.data();
    dst.width = 4;
    dst.height = 4;
    dst.colBytes = 4;
    dst.rowBytes = 16;
    dst.channels = kChannels;
    dst.channelCount = 4;
    const RsRect rect{-1, 2, 1, 5};
    // Row -1 and column 4 lie outside the image and are cut off. The block's second row starts at
    // byte 6 with the values 7, 8 for column 2 and 9, 10 for column 3; 11 and 12 are dropped.
    ASSERT_EQ(TransferPixels(src, rect, dst, rect, 1, 2), 0);
    // Only image row 0, columns 2 and 3, lie inside: the block's second row.
    EXPECT_EQ(image[0 * 16 + 2 * 4 + 1], 7);  // green of (2, 0)
    EXPECT_EQ(image[0 * 16 + 2 * 4 + 0], 8);  // blue
    EXPECT_EQ(image[0 * 16 + 3 * 4 + 1], 9);
    EXPECT_EQ(image[0 * 16 + 3 * 4 + 0], 10);
    EXPECT_EQ(image[0 * 16 + 2 * 4 + 2], 0) << "red was not asked for";
    EXPECT_EQ(image[1 * 16 + 2 * 4 + 1], 0) << "nothing below the rectangle";
    int touched = 0;
    for (std::uint8_t b : image) touched += b != 0;
    // Two pixels with two planes each. Counting bytes that are not zero works because the block
    // contains no zero sample.
    EXPECT_EQ(touched, 4);

    // A plane the source lacks ends the transfer quietly.
    EXPECT_EQ(TransferPixels(src, rect, dst, rect, 0, 2), 0);
    // An upside-down rectangle fails; an empty one does nothing.
    EXPECT_EQ(TransferPixels(src, RsRect{3, 0, 1, 2}, dst, RsRect{3, 0, 1, 2}, 1, 2), 1);
    EXPECT_EQ(TransferPixels(src, RsRect{1, 1, 1, 3}, dst, RsRect{1, 1, 1, 3}, 1, 2), 0);
    // Only RGB destinations.
    dst.mode = kRsModeGrey;
    // The same call succeeded above with the default mode, so the mode alone causes the refusal.
    EXPECT_EQ(TransferPixels(src, rect, dst, rect, 1, 2), 1);
}

}  // namespace

namespace {

using namespace pshosttest;

// Fixture for tests that go through the chooser menu. Unlike PluginDriverTest it does not register
// the folder: a test does that itself or leaves it to the driver. renameFile is set beforehand, so
// a single image stays in the target.
class PluginChooserDriverTest : public PluginFolderTest {
  protected:
    void SetUp() override {
        PluginFolderTest::SetUp();
        CImLink::Initialize();
        CFileSp::SetUserDataFolder((dir_ / "user").string());
        const std::string path = InstallModule("rstest.8bi");
        ASSERT_NE(Control(path), nullptr);
        control_->renameFile = 1;
    }
    void TearDown() override {
        // Trackers hold on to what they captured, and one test's tracker refers to a local
        // variable of its body, which is gone by now. It is dropped before anything else is shut
        // down.
        CRastrel_PSHostPopup::SetTracker(nullptr);
        CImLink::Terminate();
        CFileSp::SetUserDataFolder("");
        PluginFolderTest::TearDown();
    }
    // The tracker picks the top menu's item |text|.
    void Pick(const std::string& text) {
        // The text is captured by value because the tracker is called long after Pick has
        // returned.
        CRastrel_PSHostPopup::SetTracker(
            [text](int key, const std::map<int, CMenu>& menus, int, int) -> long {
                const CMenu& top = menus.at(key);
                // Menu items count from 1. The answer packs the menu key above the item number, so
                // item 2 of a menu with key 3 would be 3 * 256 + 2 = 770, and 0 stands for no
                // choice.
                for (int i = 1; i <= top.Count(); ++i) {
                    if (top.Item(i)->text == text) return long(key) * 256 + i;
                }
                return 0;
            });
    }
    // The name works in both directions: it goes in as the module to run and, when the user had to
    // choose, comes back holding the chosen one. No callback is passed.
    long AcquireChosen(char* name, long size, CImageQ& image) {
        long w = 0, h = 0, bits = 0, type = 0;
        float hr = 0, vr = 0;
        return CRastrel_PSHost::LoadPSPluginImageInto_AppImage(
            name, size, &image, w, h, hr, vr, bits, type, nullptr,
            CRastrel_PSHost::kLoadAcquire, 1, 1, nullptr, nullptr);
    }
};

TEST_F(PluginChooserDriverTest, WithoutANameTheUserChoosesTheModule) {
    Pick("Test Acquire");
    char name[64] = "";
    CImageQ image(nullptr, kImageIs_CImage);
    ASSERT_EQ(AcquireChosen(name, sizeof name, image), 0);
    // The choice is written back into the caller's buffer, so the same module can be named
    // directly the next time.
    EXPECT_STREQ(name, "Test Acquire");
    long w = 0, h = 0;
    EXPECT_EQ(image.Size(w, h), 0);
    EXPECT_EQ(w, 6);

    // The chooser's command registers again, and acquires nothing.
    char more[64];
    // Takes the command's wording from the text library, so that the tracker finds the item
    // whatever the library calls it.
    ReadLibraryText(more, 185, 4, sizeof more, "");
    Pick(std::string(more) + "...");
    // The buffer still holds the name chosen above, and with a name the driver would run that
    // module without showing the menu.
    name[0] = '\0';
    EXPECT_EQ(AcquireChosen(name, sizeof name, image), 27);
    CRastrel_PSHostPopup::SetTracker(nullptr);
    EXPECT_EQ(AcquireChosen(name, sizeof name, image), 25) << "nothing chosen";
}

// Follows the module's format from the registry through the file dialogs, type lookup and folder
// walk, then switches it off and on again. The later parts rely on reading being switched on again
// before them.
TEST_F(PluginChooserDriverTest, TheFormatTableAsksAboutFormatModules) {
    // This fixture leaves registration to the test, and the questions below need a filled table.
    ASSERT_EQ(CRastrel_PSHost::RegisterPluginsInFolder(0), 0);
    std::uint32_t type = 0;
    char name[64];
    ASSERT_EQ(
        CRastrel_PSHost::FindFormatReader(0, RsCode("RSTM"), type, name, sizeof name), 0);
    EXPECT_EQ(type, RsCode("RSTM"));
    EXPECT_STREQ(name, "Test Format");
    EXPECT_EQ(CRastrel_PSHost::FindFormatReader(RsCode("TIFF"), RsCode("tif "), type,
                                                name, sizeof name),
              1);
    EXPECT_EQ(CRastrel_PSHost::FormatModuleExtensions(false),
              std::vector<std::uint32_t>{RsCode("rstm")});
    // An extension a format module can write is turned into that module's type; an unknown one
    // comes back as it was given.
    EXPECT_EQ(CRastrel_PSHost::WriteTypeForExtension(RsCode("rstm")), RsCode("RSTM"));
    EXPECT_EQ(CRastrel_PSHost::WriteTypeForExtension(RsCode("abcd")), RsCode("abcd"));

    // The module's format reaches the open dialog's filter, the type lookup
    // and folder walks.
    char filter[2048];
    CRastrel_InternalRW::BuildReaderFilter(filter, sizeof filter);
    // The filter is a run of strings separated by zero bytes, so it is copied with its full size;
    // taken as a C string it would end after the first description.
    const std::string text(filter, sizeof filter);
    // The length is needed because the literal contains zero bytes: 20 characters and a zero, then
    // 6 and a zero, 28 in all.
    EXPECT_NE(text.find(std::string("Test Format (*.RSTM)\0*.rstm\0", 28)),
              std::string::npos);
    // Finds the second zero byte and so cuts out the first description with its pattern list. The
    // leading semicolon shows that the module's pattern was added to others.
    EXPECT_NE(text.substr(0, text.find('\0', text.find('\0') + 1)).find(";*.rstm"),
              std::string::npos)
        << "in the all-readable pair";
    EXPECT_EQ(CRastrel_InternalRW::TypeCodeForFileSpec(CFileSp("/p/x.RSTM")),
              RsCode("RSTM"));

    // The save dialog offers the module's format and names the file with its
    // whole extension.
    CRastrel_InternalRW::BuildWriterFilter(filter, sizeof filter);
    long index = 0;
    char description[64];
    // Descriptions are numbered from 1 and the loop ends when the lookup fails. An index still at
    // 0 means that the format was not offered.
    for (long i = 1; CRastrel_InternalRW::GetFilterDescription(
                         i, filter, sizeof filter, description, sizeof description) == 0;
         ++i) {
        if (std::string(description) == "Test Format (*.RSTM)") index = i;
    }
    ASSERT_GT(index, 0);
    EXPECT_EQ(CRastrel_InternalRW::FilterExtensionText(index, filter, sizeof filter),
              ".rstm");
    {
        using Step = CScriptedFileDialogs::sStep;
        CScriptedFileDialogs script;
        Step folder, filterStep, typed;
        folder.kind = Step::kFolder;
        folder.text = dir_.path().string();
        filterStep.kind = Step::kFilter;
        filterStep.number = index;
        typed.kind = Step::kName;
        typed.text = "saved";
        script.Expect({folder, filterStep, typed, Step{}});
        CFileDialog dialog;
        // A different extension is set beforehand to show that the filter chosen in the dialog
        // decides: the file becomes saved.rstm although .jpg was the target.
        std::strcpy(dialog.Target_Extension(), ".jpg");
        unsigned char cancelled = 1, exists = 1;
        ASSERT_EQ(dialog.PutFile(cancelled, exists), 0);
        EXPECT_EQ(std::string(dialog.FileSpec().Path()), (dir_ / "saved.rstm").string());
        ASSERT_EQ(script.Shown().size(), 1u);
        EXPECT_TRUE(script.Shown()[0].notices.empty());
    }
    const std::filesystem::path walked = dir_ / "walked";
    std::filesystem::create_directories(walked);
    // z.rst is there because its extension is the beginning of the module's; a comparison that
    // stopped early would count it too.
    for (const char* file : {"x.rstm", "y.txt", "z.rst"}) {
        testutil::WriteFileBytes((walked / file).string(), "x");
    }
    CFolderWalk walk;
    const CFileSp folder(walked.string().c_str());
    ASSERT_EQ(walk.Walk(nullptr, &folder, false), 0);
    ASSERT_EQ(walk.FileSpecCount(), 1u);
    EXPECT_EQ(rsutil::NameOf(walk.FileSpec(0)->Path()), "x.rstm");

    // The module is found although the name is given in lower case. Only reading goes off; the
    // list for writing further down still has the extension.
    ASSERT_EQ(CRastrel_PSHost::SwitchFormatModule(false, false, 0, 0, "test format"), 0);
    EXPECT_EQ(
        CRastrel_PSHost::FindFormatReader(0, RsCode("rstm"), type, name, sizeof name), 1);
    EXPECT_TRUE(CRastrel_PSHost::FormatModuleExtensions(false).empty());
    EXPECT_EQ(CRastrel_PSHost::FormatModuleExtensions(true),
              std::vector<std::uint32_t>{RsCode("rstm")})
        << "writing stays on";
    CRastrel_PSHost::SwitchAllFormatModules(false, true);
    EXPECT_EQ(
        CRastrel_PSHost::FindFormatReader(0, RsCode("rstm"), type, name, sizeof name), 0);
    // A type that belongs to no module is reported with 1.
    EXPECT_EQ(
        CRastrel_PSHost::SwitchFormatModule(true, false, RsCode("NONE"), 0, nullptr), 1);

    // The format table passes its switches and questions on.
    char format[64] = {};
    ASSERT_EQ(CRastrel_InternalRW::GetFormatName(RsCode("RSTM"), format, sizeof format),
              0);
    EXPECT_STREQ(format, "Test Format");
    // Here the extension comes with its dot and in capitals and still has to reach the module's
    // entry, as the failing lookup after it shows.
    ASSERT_EQ(CRastrel_InternalRW::ActivateReaderMenuitem(0, ".RSTM", nullptr, false), 0);
    EXPECT_EQ(
        CRastrel_PSHost::FindFormatReader(0, RsCode("rstm"), type, name, sizeof name), 1);
    // Switching the whole table on includes the format modules and not just the built-in readers.
    EXPECT_EQ(CRastrel_InternalRW::ActivateAllReaderMenuitems(true), 0);
    EXPECT_EQ(
        CRastrel_PSHost::FindFormatReader(0, RsCode("rstm"), type, name, sizeof name), 0);
}

// At namespace scope because the procedure that fills it is a lambda without captures.
std::vector<std::string> linkFiles;

// Loads through two links: a kTwain link, whose menu is recorded and answered with the test
// module, and a kPSAcquire link that yields two images. Both end in the same driver, so the
// module's image and file rules apply to links as well.
TEST_F(PluginChooserDriverTest, LinksOfTheAcquireKindsOfferTheAcquireMenu) {
    std::vector<std::string> texts;
    CRastrel_PSHostPopup::SetTracker(
        [&](int key, const std::map<int, CMenu>& menus, int, int) -> long {
            const CMenu& top = menus.at(key);
            // Emptied on each call, so texts describes the menu shown last.
            texts.clear();
            long choice = 0;
            for (int i = 1; i <= top.Count(); ++i) {
                texts.push_back(top.Item(i)->separator ? "-" : top.Item(i)->text);
                if (top.Item(i)->text == "Test Acquire") choice = long(key) * 256 + i;
            }
            return choice;
        });
    CImLink* scanner = nullptr;
    ASSERT_EQ(CImLink::Acquire(scanner, nullptr, CImLink::kTwain, nullptr, 0), 0);
    std::unique_ptr<CImLink> ownScanner(scanner);
    CImageQ image(nullptr, kImageIs_CImage);
    linkFiles.clear();
    const auto collect = [](const CFileSp& file, void*) -> long {
        linkFiles.push_back(file.Path());
        return 0;
    };
    ASSERT_EQ(CImLink2::LoadImageCommon(scanner, &image, collect, nullptr, true), 0);
    char choose[64], scan[64];
    ReadLibraryText(choose, 188, 1, sizeof choose, "Select scanner");
    ReadLibraryText(scan, 188, 2, sizeof scan, "Scan");
    // The two scanner commands come first, then a separator, then the acquire modules.
    EXPECT_EQ(texts, (std::vector<std::string>{choose, scan, "-", "Test Acquire"}));
    long w = 0, h = 0;
    EXPECT_EQ(image.Size(w, h), 0);
    EXPECT_EQ(w, 6);

    // Acquire-module links: several images reach the link's procedure.
    control_->renameFile = 0;
    control_->images = 2;
    CImLink* module = nullptr;
    ASSERT_EQ(CImLink::Acquire(module, nullptr, CImLink::kPSAcquire, nullptr, 0), 0);
    std::unique_ptr<CImLink> ownModule(module);
    CImageQ second(nullptr, kImageIs_CImage);
    EXPECT_EQ(CImLink2::LoadImageCommon(module, &second, collect, nullptr, false), 26);
    ASSERT_EQ(linkFiles.size(), 2u);
    EXPECT_NE(linkFiles[0].find("Image 001.jpg"), std::string::npos);
}

}  // namespace
