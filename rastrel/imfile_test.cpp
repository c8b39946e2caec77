// Tests of the reader base and the load driver.
#include "rastrel/imfile.h"

#include <gtest/gtest.h>

#include "rastrel/imageq.h"
#include "rastrel/testformats_test.h"

namespace {

using rstest::CFakeReader;
using rstest::FakePixel;

class LoadDriverTest : public rstest::LibraryTest {
  protected:
    // Fills in the location alone; the memory fields keep their defaults, which acquire type 0
    // does not look at.
    sLoadSource Source(const std::string& path) {
        sLoadSource s;
        s.location.Set(path.c_str());
        return s;
    }
};

TEST_F(LoadDriverTest, AHundredRowsAtThirtyTwoPerCallTakeFourCalls) {
    const std::string path = FakeFile("a.fak", 5, 100);
    CImImageFile driver;
    ASSERT_EQ(driver.OpenDefault(Source(path), 0, false), 0);
    CImageQ image(nullptr, kImageIs_CImage);
    ASSERT_EQ(driver.Read(&image), 0);
    // The driver steps by 32 each time; the reader cuts the last call to the 4 rows left after 96.
    EXPECT_EQ(CFakeReader::last->calls, (std::vector<long>{32, 32, 32, 4}));
    ASSERT_EQ(progress_.totals, (std::vector<long>{4}));
    EXPECT_EQ(progress_.advances, 4);
    EXPECT_EQ(progress_.ends, 1);
    auto* flat = static_cast<CImage*>(image.MainImage());
    ASSERT_TRUE(flat->Hold());
    // Pixels are indexed as row * width + x. Row 99 comes from the short last call and row 40 from
    // the second, so a wrong row offset between calls would show.
    EXPECT_EQ(flat->Pixels()[99 * 5 + 4], FakePixel(4, 99));
    EXPECT_EQ(flat->Pixels()[40 * 5 + 0], FakePixel(0, 40));
    flat->Release(0, 0);
}

TEST_F(LoadDriverTest, AThumbnailUsesEveryEighthRowAfterTheFirstTwo) {
    const std::string path = FakeFile("big.fak", 1000, 500);
    CImImageFile driver;
    // With 1 row per call each ReadRows takes a single file row, which the expected row list
    // depends on.
    ASSERT_EQ(driver.Open(Source(path), 0, false, 1, 128), 0);
    CImageQ thumb(nullptr, kImageIs_CImage);
    ASSERT_EQ(driver.ReadThumbnail(&thumb, 128), 0);
    long w = 0, h = 0;
    thumb.Size(w, h);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 64);
    const std::vector<long>& rows = CFakeReader::last->rows;
    ASSERT_EQ(rows.size(), 64u);
    // The step is 500 / 64 = 7.8125, so the gaps are not all 8: target row 6 is floor(39.06) + 1 =
    // 40 and target row 7 is floor(46.87) + 1 = 47.
    EXPECT_EQ(std::vector<long>(rows.begin(), rows.begin() + 8),
              (std::vector<long>{0, 1, 8, 16, 24, 32, 40, 47}));
    // Progress counts target rows, not the 500 rows of the file.
    EXPECT_EQ(progress_.advances, 64);
    // Each target pixel averages 7 file pixels per channel: pixels 0..6 of
    // file row 8 average x = 3 in the low byte.
    auto* flat = static_cast<CImage*>(thumb.MainImage());
    ASSERT_TRUE(flat->Hold());
    EXPECT_EQ(flat->Pixels()[2 * 128 + 0], FakePixel(3, 8));
    flat->Release(0, 0);
}

TEST_F(LoadDriverTest, AThumbnailLargerThanTheImageIsResampledUp) {
    const std::string path = FakeFile("small.fak", 200, 100);
    CImImageFile driver;
    ASSERT_EQ(driver.Open(Source(path), 0, false, 1, 400), 0);
    CImageQ thumb(nullptr, kImageIs_CImage);
    // 400 is not below either side of the file, so the whole image is read and then resampled to
    // the fitted 400 x 200.
    ASSERT_EQ(driver.ReadThumbnail(&thumb, 400), 0);
    long w = 0, h = 0;
    thumb.Size(w, h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 200);
}

TEST_F(LoadDriverTest, AMissingFileSetsTheNoReaderBit) {
    CImImageFile driver;
    EXPECT_EQ(driver.OpenDefault(Source((scratch_ / "gone.fak").string()), 0, false),
              -43);
    EXPECT_TRUE(driver.NoReaderFlag());
    // A file no reader takes.
    CImImageFile other;
    testutil::WriteFileBytes(scratch_ / "a.xyz", "1 1");
    // The file exists, so this passes the existence test and fails later, when no reader is found
    // for its type.
    EXPECT_EQ(other.OpenDefault(Source((scratch_ / "a.xyz").string()), 0, false), 2);
    EXPECT_TRUE(other.NoReaderFlag());
    // Acquire type 1 is refused before any reader is looked for.
    EXPECT_EQ(other.OpenDefault(Source((scratch_ / "a.xyz").string()), 1, false), 1);
}

TEST_F(LoadDriverTest, AnImageOfAnotherSizeIsRefused) {
    const std::string path = FakeFile("a.fak", 5, 10);
    CImImageFile driver;
    ASSERT_EQ(driver.OpenDefault(Source(path), 0, false), 0);
    CImageQ image(nullptr, kImageIs_CImage);
    // The height agrees and the width is off by one, so a single differing side must be enough for
    // the refusal.
    ASSERT_EQ(image.Allocate(6, 10, 0), 0);
    EXPECT_EQ(driver.Read(&image), 15);
}

TEST_F(LoadDriverTest, ATiledTargetIsFilledBandByBand) {
    const std::string path = FakeFile("t.fak", 300, 600);
    CImImageFile driver;
    ASSERT_EQ(driver.Open(Source(path), 0, false, CImImageFile::kTiledRowsPerCall, 0), 0);
    CImageQ image(nullptr, kImageIs_CTiImage);
    ASSERT_EQ(driver.Read(&image), 0);
    EXPECT_EQ(CFakeReader::last->calls, (std::vector<long>{256, 256, 88}));
    CTiImage* tiles = image.TiledImage();
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->TileSide(), 256);
    // The last corner lies in the short third band; the next check, at row 300, lies in the
    // second.
    EXPECT_EQ(rstest::TilePixel(*tiles, 299, 599), FakePixel(299, 599));
    EXPECT_EQ(rstest::TilePixel(*tiles, 17, 300), FakePixel(17, 300));
    // The rectangle runs top, left, bottom, right, so 600 rows come before 300 columns.
    EXPECT_EQ(tiles->ActiveArea(), (CiRect{0, 0, 600, 300}));
}

TEST_F(LoadDriverTest, PositionedReadsReportShortReads) {
    const std::string path = FakeFile("p.fak", 2, 2);  // "2 2"
    CFileSp location(path.c_str());
    CFakeReader reader(location, 1);
    ASSERT_TRUE(reader.IsValid());
    char buffer[8] = {};
    long got = 0;
    EXPECT_EQ(reader.SetFilePosAndRead(1, buffer, 2, got), 0);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(std::string(buffer, 2), " 2");
    // The last read ended at 3, so offset 0 forces a seek. The file holds 3 bytes of the 8 asked
    // for, and got still reports them.
    EXPECT_EQ(reader.SetFilePosIfNecessaryAndRead(0, buffer, 8, got), -36);
    EXPECT_EQ(got, 3);
}

}  // namespace
