// The helpers the writers' tests share, and the tests of the export files'
// formatting.
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "drawing/writers/exportfile.h"
#include "drawing/writers/writerfixture_test.h"
#include "drawing/writers/writertext_internal.h"

namespace writertest {

namespace {

// Appends the low |bytes| bytes of |value|, least significant first, so 54 in four bytes becomes
// 36 00 00 00 in hex. |bytes| must not exceed 4, the width of |value|.
void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

// Builds the whole bitmap in memory, header and rows, and writes it in one call. The result is
// false for null pixels and for a failed open, write or close.
bool TTestBmpStreamer::Write(TRefString path, const TPixels* pixels) const {
    if (pixels == nullptr) return false;
    const int w = pixels->GetWidth();
    const int h = pixels->GetHeight();
    // Rows of a .bmp are padded to a multiple of four bytes: a width of 5 needs 15 bytes, and (15
    // + 3) & ~3 gives 16.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
    std::string out = "BM";
    // The file size: 54 bytes of headers (14 for the file, 40 for the image) and then the padded
    // rows.
    PutLe(out, 54 + rowBytes * static_cast<std::uint32_t>(h), 4);
    PutLe(out, 0, 4);
    PutLe(out, 54, 4);
    PutLe(out, 40, 4);
    PutLe(out, static_cast<std::uint32_t>(w), 4);
    PutLe(out, static_cast<std::uint32_t>(h), 4);
    PutLe(out, 1, 2);
    PutLe(out, 24, 2);
    // Compression, image size, the two resolutions and the two colour counts may all be 0 in an
    // uncompressed 24-bit bitmap.
    for (int i = 0; i < 6; ++i) PutLe(out, 0, 4);
    const TPixelsLock lock = TPixelsLock::LockForReading(pixels);
    const std::uint32_t* words = lock.Words();
    // A positive height in the header means the bottom row is stored first, so the rows are taken
    // in reverse.
    for (int y = h - 1; y >= 0; --y) {
        std::string row;
        // Three bytes of each 32-bit word are kept; the highest one is dropped.
        for (int x = 0; x < w; ++x) PutLe(row, words[y * w + x], 3);
        row.resize(rowBytes, '\0');
        out += row;
    }
    std::FILE* file = std::fopen(path.CharPointer(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // The close comes first in the expression so that the file is closed even after a short write.
    // It can itself fail, when buffered data cannot be flushed.
    return std::fclose(file) == 0 && ok;
}

std::vector<std::string> WriterTest::Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorting lets tests compare the list with a fixed
    // one.
    std::sort(names.begin(), names.end());
    return names;
}

// Counts occurrences that do not overlap: "aa" is found twice in "aaaa", since each search resumes
// after the last match. |part| must not be empty, or the search would never advance.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size()))
        ++n;
    return n;
}

std::vector<std::string> LinesStartingWith(const std::string& text,
                                           const std::string& prefix) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline still counts as a line.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // A line shorter than the prefix compares as unequal, so it needs no length check.
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

void ExpectGolden(const std::string& text, const std::string& name) {
    const auto path = testutil::SourcePath("drawing/writers/testdata/" + name);
    const char* update = std::getenv("MODEVA_UPDATE_GOLDEN");
    // Only the exact value "1" rewrites the golden file, and then nothing is compared.
    if (update != nullptr && std::string(update) == "1") {
        testutil::WriteFileBytes(path, text);
        return;
    }
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing";
    EXPECT_EQ(text, testutil::ReadFileBytes(path)) << "differs from " << path;
}

}  // namespace writertest

namespace {

// A printf format and the numbers it is given.
struct sFormatCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters and
    // digits.
    const char* name;
    // Must take an int first and a double second: the test passes |integer| before |value|, the
    // reverse of the order of the fields here.
    const char* format;
    double value;
    int integer;
};

class FormatTextTest : public ::testing::TestWithParam<sFormatCase> {};

TEST_P(FormatTextTest, AgreesWithTheCLibraryInTheCLocale) {
    const sFormatCase& c = GetParam();
    char expected[256];
    std::snprintf(expected, sizeof expected, c.format, c.integer, c.value);
    EXPECT_EQ(FormatText(c.format, c.integer, c.value), expected) << c.format;
}

// The values sit at edges of the conversions: -0.0 must keep its sign, 2.0000005 lies at the
// rounding limit of six decimals, and 0.0001234567 is still written without an exponent by %g
// while 1.5e-7 is not.
INSTANTIATE_TEST_SUITE_P(
    Conversions, FormatTextTest,
    ::testing::Values(sFormatCase{"Fixed", "%d %f", 1.5, 3},
                      sFormatCase{"NegativeZero", "%d %f", -0.0, -3},
                      sFormatCase{"Rounding", "%04d %f", 2.0000005, 7},
                      sFormatCase{"Large", "%d|%f", 1.0e20, 0},
                      sFormatCase{"General", "%d %g", 0.0001234567, 12},
                      sFormatCase{"GeneralInteger", "%5d %g", -1.0, 42},
                      sFormatCase{"GeneralExponent", "%-4d|%g", 1.5e-7, 1},
                      sFormatCase{"Percent", "%d%% %f", 0.25, 50}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(FormatText, StringsSizesAndTagsFormatAsPrintfDoes) {
    EXPECT_EQ(FormatText("\n%4s V%d.%d", "END ", 1, 0), "\nEND  V1.0");
    EXPECT_EQ(FormatText("%4s|%-3s|%.2s", "ab", "c", "xyz"), "  ab|c  |xy");
    // 12345678901 does not fit in 32 bits, so a size cut to an int would show.
    EXPECT_EQ(FormatText("%zu %u %x", std::size_t{12345678901}, 7u, 0xABu),
              "12345678901 7 ab");
}

TEST(FormatText, DecimalsUseAPointWhateverTheLocale) {
    // A locale with a decimal comma, when the machine has one.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    const std::string saved = old ? old : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
        std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    const std::string text = FormatText("%f %g", 0.5, 2.25);
    // Restored before the check, so that later tests run in the locale they expect.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "0.500000 2.25");
}

TEST(ExportFile, IsPutInPlaceOnlyWhenFinished) {
    testutil::ScratchDir dir;
    const std::string path = (dir / "model.txt").string();
    testutil::WriteFileBytes(path, "old");
    {
        TExportFile file;
        ASSERT_TRUE(file.Open(path));
        file.Write("new");
        // Dropped without Finish: the old file stays, no temporary remains.
    }
    EXPECT_EQ(testutil::ReadFileBytes(path), "old");
    // One entry in the folder means that only the old file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
    TExportFile file;
    ASSERT_TRUE(file.Open(path));
    file.Printf("%s %d\n", "new", 2);
    EXPECT_TRUE(file.Finish());
    EXPECT_EQ(testutil::ReadFileBytes(path), "new 2\n");
}

TEST(ExportFile, AFolderThatDoesNotExistCannotBeOpened) {
    testutil::ScratchDir dir;
    TExportFile file;
    EXPECT_FALSE(file.Open((dir / "missing/model.txt").string()));
    // Finish has to report failure as well when the open did not succeed.
    EXPECT_FALSE(file.Finish());
}

TEST(ExportFile, AFullDiskFailsTheFinishAndLeavesNothing) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // /dev/full takes the open and refuses every write.
    TExportFile file;
    // The device may exist and still refuse to be opened, in which case the test could prove
    // nothing.
    std::FILE* probe = std::fopen("/dev/full", "wb");
    if (probe == nullptr) GTEST_SKIP() << "/dev/full cannot be opened";
    std::fclose(probe);
    testutil::ScratchDir dir;
    const std::string target = (dir / "link").string();
    // The test relies on the export file writing to the target's name plus ".part~": the link
    // planted there sends the output to the full device.
    std::filesystem::create_symlink("/dev/full", target + ".part~");
    ASSERT_TRUE(file.Open(target));
    // The single writes are not checked; the failure has to be remembered until Finish.
    for (int i = 0; i < 10000; ++i) file.Write("0123456789");
    EXPECT_FALSE(file.Finish());
    EXPECT_FALSE(std::filesystem::exists(target));
}

// Corners are shared as == compares them, through every growth of the
// table: a point seen before keeps its first index, -0 is 0, and a point
// with a NaN coordinate is never found again.
TEST(SharedPoints, FindsEachPointAgainByItsCoordinatesAlone) {
    writertext::TSharedPoints<TVector3D> points;
    bool added = false;
    for (int i = 0; i < 5000; ++i) {
        // The remainder and quotient by 71 make every point distinct: 72 gives (1, 1). 5000 points
        // force the table to double from 64 slots up to 16384.
        EXPECT_EQ(points.Share(TVector3D(i % 71, i / 71, 0.5), added), std::uint32_t(i));
        EXPECT_TRUE(added);
    }
    for (int i = 4999; i >= 0; --i) {
        EXPECT_EQ(points.Share(TVector3D(i % 71, i / 71, 0.5), added), std::uint32_t(i));
        EXPECT_FALSE(added);
    }
    EXPECT_EQ(points.Share(TVector3D(-0.0, 0, 0.5), added), 0u);
    EXPECT_FALSE(added);
    const double nan = std::nan("");
    // A NaN point takes an index but no slot, so the same point shared twice gets 5000 and then
    // 5001.
    EXPECT_EQ(points.Share(TVector3D(nan, 1, 2), added), 5000u);
    EXPECT_TRUE(added);
    EXPECT_EQ(points.Share(TVector3D(nan, 1, 2), added), 5001u);
    EXPECT_TRUE(added);
    EXPECT_EQ(points.size(), 5002u);
    EXPECT_EQ(*points.begin(), TVector3D(0, 0, 0.5));
    points.clear();
    // This point had index 3 before; getting 0 as a new point shows that clear emptied the table
    // too.
    EXPECT_EQ(points.Share(TVector3D(3, 0, 0.5), added), 0u);
    EXPECT_TRUE(added);

    writertext::TSharedPoints<TVector2D> uv;
    EXPECT_EQ(uv.Share(TVector2D(0.25, 1), added), 0u);
    // The same two numbers swapped are another point.
    EXPECT_EQ(uv.Share(TVector2D(1, 0.25), added), 1u);
    EXPECT_EQ(uv.Share(TVector2D(0.25, 1), added), 0u);
    EXPECT_FALSE(added);
}

}  // namespace
