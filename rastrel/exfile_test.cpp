// Tests of the writer base and the save driver.
#include "rastrel/exfile.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "rastrel/imageq.h"
#include "rastrel/testformats_test.h"

namespace {

using rstest::CRecordingWriter;

// Saves small in-memory images through the save driver, then compares the returned status, the
// files left in the scratch folder and what CRecordingWriter logged. TestImage gives pixels values
// that encode their own position, so the logged pixels tell which rows arrived and in what order.
// Many cases go through SaveInto, which fixes the image, the depth and the flags and lets a test
// vary path, dpi and callback. Faults and writer traits (failAtRow, passCount, topDown) are set in
// the shared log and must be there before the save starts.
class SaveDriverTest : public rstest::LibraryTest {
  protected:
    // A 3 x 4 image whose pixel (x, y) is 0xFF000000 | y << 8 | x.
    static CImage* TestImage() {
        CImage* image = NewFlatImage(3, 4);
        image->Hold();
        for (long y = 0; y < 4; ++y) {
            for (long x = 0; x < 3; ++x) {
                // Rows lie one after another without padding: pixel (2, 1) is element 1 * 3 + 2 =
                // 5 and holds 0xFF000102.
                image->Pixels()[y * 3 + x] =
                    0xFF000000u | std::uint32_t(y) << 8 | std::uint32_t(x);
            }
        }
        image->Release(1, 0);
        return image;
    }
    long SaveInto(const std::string& path, float dpi, SaveCallback before = nullptr,
                  std::uint32_t type = 0, const char* ext = nullptr) {
        // The unique_ptr keeps the image alive for the length of the call; the driver gets the
        // bare pointer, and the kind constant says what it points to.
        std::unique_ptr<CImage> image(TestImage());
        const CFileSp file(path.c_str());
        return CImLink2::SaveImage_FromType_IntoCFileSp(
            &file, kImageIs_CImage, image.get(), 24, dpi, dpi, false, before, nullptr,
            type, 0, ext, false);
    }
};

TEST_F(SaveDriverTest, ADpiThatIsNotPositiveIsWrittenAs72) {
    for (float dpi : {0.0f, -5.0f}) {
        ASSERT_EQ(SaveInto((scratch_ / "a.fak").string(), dpi), 0);
        EXPECT_EQ(CRecordingWriter::Log().hdpi, 72.0f);
        EXPECT_EQ(CRecordingWriter::Log().vdpi, 72.0f);
    }
    ASSERT_EQ(SaveInto((scratch_ / "a.fak").string(), 300.0f), 0);
    EXPECT_EQ(CRecordingWriter::Log().hdpi, 300.0f);
}

TEST_F(SaveDriverTest, TheExtensionChoosesTheWriterAndSetsTheType) {
    sSaveImageParams params;
    CRastrel_SaveImage::Construct_SaveImageParams(&params, false);
    std::unique_ptr<CImage> image(TestImage());
    // The adapter wraps the same image that the unique_ptr owns, hence the Detach before both go
    // out of scope.
    CImageQ adapter(image.get(), kImageIs_CImage);
    params.image = &adapter;
    FSSpec target;
    rsutil::SpecFromFileSp(CFileSp((scratch_ / "x.fak").c_str()), target);
    params.file = &target;
    // The test names no type itself, so the type read back after the save was derived from this
    // extension.
    std::strcpy(params.extension, ".fak");
    params.showDialog = 0;
    EXPECT_EQ(CRastrel_SaveImage::SaveImageNoDialog(&params), 0);
    adapter.Detach();
    EXPECT_EQ(params.type, rstest::kFakeType);
    EXPECT_EQ(CRecordingWriter::Log().width, 3);
    EXPECT_EQ(CRecordingWriter::Log().height, 4);
    // One value per row, the pixel at x = 0, so the row number stands in bits 8 to 15 and reads 0,
    // 1, 2, 3 from top to bottom.
    EXPECT_EQ(
        CRecordingWriter::Log().firstPixels,
        (std::vector<std::uint32_t>{0xFF000000u, 0xFF000100u, 0xFF000200u, 0xFF000300u}));
    EXPECT_TRUE(rsutil::FileExists((scratch_ / "x.fak").string()));
}

TEST_F(SaveDriverTest, ABeforeCallbackEndsTheSaveAndWritesNothing) {
    // A lambda without captures can still reach static locals, so the callback leaves what it saw
    // here.
    static std::string seenPath, seenExtension;
    auto before = [](sSaveImageParams* p) -> long {
        seenPath = p->file->path;
        seenExtension = p->extension;
        return 7;
    };
    EXPECT_EQ(SaveInto((scratch_ / "b.fak").string(), 72.0f, before), 7);
    // No b.fak exists yet, so the callback is shown the target itself; when a file is being
    // replaced it sees a temporary path instead.
    EXPECT_EQ(seenPath, (scratch_ / "b.fak").string());
    EXPECT_EQ(seenExtension, ".fak");
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(CRecordingWriter::Log().width, 0);
}

TEST_F(SaveDriverTest, AFailedWriteKeepsTheOriginalFile) {
    const std::string path = (scratch_ / "keep.fak").string();
    testutil::WriteFileBytes(path, "the user's picture");
    // Row 2 is the third of four, so the save is already under way when it fails; writing in place
    // would have damaged the old picture by then.
    CRecordingWriter::Log().failAtRow = 2;
    EXPECT_EQ(SaveInto(path, 72.0f), -36);
    EXPECT_EQ(testutil::ReadFileBytes(path), "the user's picture");
    // A single name also shows that no temporary file stayed behind.
    EXPECT_EQ(Names(), (std::vector<std::string>{"keep.fak"}));
}

TEST_F(SaveDriverTest, ASuccessfulSaveReplacesTheFileThroughATemporaryOne) {
    const std::string path = (scratch_ / "keep.fak").string();
    testutil::WriteFileBytes(path, "old");
    static std::string seenPath;
    auto before = [](sSaveImageParams* p) -> long {
        seenPath = p->file->path;
        return 0;
    };
    ASSERT_EQ(SaveInto(path, 72.0f, before), 0);
    EXPECT_NE(seenPath, path);  // written beside it first
    EXPECT_EQ(rsutil::FolderOf(seenPath), rsutil::FolderOf(path));
    EXPECT_EQ(Names(), (std::vector<std::string>{"keep.fak"}));
    // The written file starts with the first pixel as decimal text: 0xFF000000 is 4278190080, ten
    // digits.
    EXPECT_EQ(testutil::ReadFileBytes(path).substr(0, 10), "4278190080");
    // The last-saved records point at the file, not at the temporary one.
    EXPECT_EQ(std::string(LibrarySettings().Record(7).live.path), path);
    EXPECT_TRUE(LibrarySettings().Record(6).valid);
}

TEST_F(SaveDriverTest, AFailedNewFileLeavesNothingBehind) {
    // There is no earlier file to keep here, so after the failure the folder must be empty again.
    CRecordingWriter::Log().failAtRow = 0;
    EXPECT_EQ(SaveInto((scratch_ / "new.fak").string(), 72.0f), -36);
    EXPECT_TRUE(Names().empty());
}

TEST_F(SaveDriverTest, EveryPassReceivesEveryRow) {
    // Three passes over four rows make twelve row calls, and the progress total counts them the
    // same way.
    CRecordingWriter::Log().passCount = 3;
    ASSERT_EQ(SaveInto((scratch_ / "p.fak").string(), 72.0f), 0);
    EXPECT_EQ(CRecordingWriter::Log().passes,
              (std::vector<long>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}));
    EXPECT_EQ(progress_.totals.back(), 12);
}

TEST_F(SaveDriverTest, BottomUpWritersGetTheLastRowFirst) {
    // The image itself is unchanged; the driver turns the order round, so row 3 (0xFF000300) comes
    // first.
    CRecordingWriter::Log().topDown = false;
    ASSERT_EQ(SaveInto((scratch_ / "u.fak").string(), 72.0f), 0);
    EXPECT_EQ(
        CRecordingWriter::Log().firstPixels,
        (std::vector<std::uint32_t>{0xFF000300u, 0xFF000200u, 0xFF000100u, 0xFF000000u}));
}

TEST_F(SaveDriverTest, ATypeWithoutAWriterSavesNothing) {
    EXPECT_EQ(SaveInto((scratch_ / "n.xyz").string(), 72.0f), 2);
    EXPECT_EQ(SaveInto((scratch_ / "n.emf").string(), 72.0f), 2);
    EXPECT_TRUE(Names().empty());
}

TEST_F(SaveDriverTest, ATiledImageIsWrittenInBandsOf32Rows) {
    auto* tiles = rstest::NewTiles(2, 70, 16);
    ASSERT_NE(tiles, nullptr);
    // Column 0 holds its row number, so firstPixels[69] == 69 shows that the last row, from the
    // short third band, arrived in its place.
    for (long y = 0; y < 70; ++y) rstest::SetTilePixel(*tiles, 0, y, std::uint32_t(y));
    const CFileSp file((scratch_ / "t.fak").c_str());
    ASSERT_EQ(CImLink2::SaveImage_FromType_IntoCFileSp(&file, kImageIs_CTiImage, tiles,
                                                       32, 0, 0, false, nullptr, nullptr,
                                                       0, 0, nullptr, false),
              0);
    delete tiles;
    ASSERT_EQ(CRecordingWriter::Log().firstPixels.size(), 70u);
    EXPECT_EQ(CRecordingWriter::Log().firstPixels[69], 69u);
    EXPECT_TRUE(CRecordingWriter::Log().alpha);
    EXPECT_EQ(progress_.totals.back(), 3);  // bands of 32, 32 and 6 rows
}

TEST_F(SaveDriverTest, TheDialogPathWithNoOneToAnswerIsCancelled) {
    std::unique_ptr<CImage> image(TestImage());
    CImageQ adapter(image.get(), kImageIs_CImage);
    // The last argument asks for the dialog and no target file is given; with no one to answer,
    // the result is 24, the same as a user's cancel.
    EXPECT_EQ(CImLink2::SaveImageCommon(nullptr, &adapter, 24, 0, 0, false, nullptr,
                                        nullptr, 0, 0, ".fak", true),
              24);
    adapter.Detach();
    EXPECT_TRUE(Names().empty());
}

TEST_F(SaveDriverTest, ANewLinkDescribesTheSavedFile) {
    std::unique_ptr<CImage> image(TestImage());
    CImageQ adapter(image.get(), kImageIs_CImage);
    CImLink* source = nullptr;
    CFileSp location((scratch_ / "photo.fak").c_str());
    CImLink::Acquire(source, location);
    // Acquire hands the link back through |source|; owning it at once frees it even when an ASSERT
    // leaves the test early.
    std::unique_ptr<CImLink> owned(source);
    CImLink* saved = nullptr;
    // Record 7 is given a path in the scratch folder, because the default name takes its folder
    // from there and not from the source link.
    LibrarySettings().Record(7).live = FSSpec{};
    rsutil::StrCopy(LibrarySettings().Record(7).live.path,
                    (scratch_ / "last.fak").c_str(), FSSpec::kPathBytes);
    ASSERT_EQ(CImLink2::SaveImageWithLinkCommon(source, &adapter, saved, 24, 200, 200,
                                                false, nullptr, nullptr,
                                                rstest::kFakeType, 0, ".fak", false),
              0);
    adapter.Detach();
    std::unique_ptr<CImLink> savedOwned(saved);
    ASSERT_NE(saved, nullptr);
    // The default name is the link's name without its extension, in the
    // folder of the last saved file.
    EXPECT_EQ(std::string(saved->FileSpec().Path()), (scratch_ / "photo").string());
    EXPECT_EQ(saved->TypeCode(), rstest::kFakeType);
    EXPECT_EQ(saved->ImageSize(), (C2iVector{3, 4}));
    EXPECT_TRUE(saved->IsLinked());
}

}  // namespace
