// JPEG through bit streams: scan scripts by quality against libjpeg-turbo's
// own cjpeg byte for byte, orientation, refused pictures, the sources'
// rules, damaged and truncated input, and the incremental decoder fed in
// small pieces.
#include "zeb_core/jpegio.h"

#include "zeb_core/errorx.h"
#include "zeb_core/jpegprogressive.h"
#include "zeb_core/testlog_test.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zeb {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture with gradients, edges and some texture; row r of the picture
// is row height - 1 - r of the image.
std::unique_ptr<Snap> Fixture(std::int32_t width, std::int32_t height,
                              std::int32_t components) {
    auto snap = std::make_unique<Snap>(width, height, 0, components);
    for (std::int32_t r = 0; r < height; ++r) {
        std::uint8_t* row = snap->Row(r);
        for (std::int32_t c = 0; c < width; ++c) {
            // Picture rows run bottom first, so row 0 of a 16-row picture is image row 15. The
            // pattern is computed from the image row, which makes the second channel grow
            // downwards in the finished JPEG.
            const int image = height - 1 - r;
            // The third channel switches between 0 and 200 in cells 5 wide and 3 high, then adds
            // at most 36 of texture. Its peak of 236 still fits a byte.
            const std::uint8_t v[3] = {
                std::uint8_t(c * 255 / width), std::uint8_t(image * 255 / height),
                std::uint8_t(((c / 5 + image / 3) % 2) * 200 + (c * image) % 37)};
            // With one component just v[0], the left-to-right ramp, is stored, so grey fixtures
            // have no edges or texture.
            for (int k = 0; k < components; ++k) row[components * c + k] = v[k];
        }
    }
    return snap;
}

// Accepts whatever it is given and keeps it in memory, so a failed write in tests using it cannot
// come from the destination.
class ByteDest : public jpeg_custom::virt_dest_mgr {
  public:
    bool Write(const std::uint8_t* bytes, std::int32_t count) override {
        data.insert(data.end(), bytes, bytes + count);
        return true;
    }
    bool Finish() override {
        ++finishes;
        return true;
    }
    Bytes data;
    int finishes = 0;
};

Bytes Compress(const Snap& snap, std::int32_t quality, bool progressive = true) {
    ByteDest dest;
    jpeg_custom::SnapPixelSource source(snap, snap.Width(), snap.Height());
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns Bytes.
    EXPECT_TRUE(jpeg_custom::WriteJpeg(dest, source, quality, progressive));
    return dest.data;
}

int CountScans(const Bytes& jpeg) {
    int scans = 0;
    // Testing i + 1 against the size keeps the look-ahead inside the data and makes an empty input
    // count 0 scans; size() - 1 would wrap around there.
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        // FF DA is the start-of-scan marker. Entropy-coded data follows a literal FF with a
        // stuffed 00, so compressed pixels cannot imitate the pair.
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xda) ++scans;
    }
    return scans;
}

std::string JpegMessage(const ErrorX& error) {
    // A null message becomes an empty string, since building a std::string from null is undefined.
    return error.Message() ? error.Message() : "";
}

struct ScanCase {
    const char* name;
    std::int32_t quality;
    int scans;
};

class ScanScriptTest : public ::testing::TestWithParam<ScanCase> {};

// Checks the scan markers really written and the number ScanCountForQuality reports against the
// same expectation, so the two cannot drift apart.
TEST_P(ScanScriptTest, QualityChoosesTheScript) {
    const auto snap = Fixture(24, 16, 3);
    EXPECT_EQ(CountScans(Compress(*snap, GetParam().quality)), GetParam().scans);
    EXPECT_EQ(jpeg_custom::ScanCountForQuality(GetParam().quality), GetParam().scans);
}

// Qualities 40/41 and 70/71 sit on either side of the two switches, from 9 to 11 scans and from 11
// to 13. The names become test suffixes, where gtest wants letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Qualities, ScanScriptTest,
    ::testing::Values(ScanCase{"q40", 40, 9}, ScanCase{"q41", 41, 11},
                      ScanCase{"q70", 70, 11}, ScanCase{"q71", 71, 13},
                      ScanCase{"q85", 85, 13}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(JpegWriteTest, GreyPictureGetsTheSimpleProgressionAndBaselineOneScan) {
    const auto grey = Fixture(24, 16, 1);
    // For one component libjpeg's simple progression makes 2 DC scans and 4 AC scans, 6 together,
    // whatever the quality script for colour would give.
    EXPECT_EQ(CountScans(Compress(*grey, 85)), 6);
    EXPECT_EQ(CountScans(Compress(*grey, 85, false)), 1);
}

TEST(JpegWriteTest, FourComponentPictureIsRefused) {
    Snap snap(2, 2, 0, 4);
    snap.Clear();
    ByteDest dest;
    jpeg_custom::SnapPixelSource source(snap, 2, 2);
    try {
        jpeg_custom::WriteJpeg(dest, source, 85, true);
        ADD_FAILURE() << "accepted";
    } catch (const ErrorX& error) {
        EXPECT_EQ(JpegMessage(error), "write jpeg: snap must have 1 or 3 comps");
    }
}

TEST(JpegWriteTest, BitStreamDestinationHoldsTheWholeFile) {
    const auto snap = Fixture(20, 12, 3);
    MemBitStream stream;
    // One byte goes in front so that the writer has to append at the current position; starting at
    // the beginning would pass unnoticed with an empty stream.
    stream.WriteBits(0, 8);
    jpeg_custom::bitstr_dest_mgr dest(stream);
    jpeg_custom::SnapPixelSource source(*snap, 20, 12);
    jpeg_custom::WriteJpeg(dest, source, 85, true);
    const Bytes expected = Compress(*snap, 85);
    // Position counts bits: 8 for the leading byte plus 8 for each JPEG byte. It is an ASSERT
    // because the next check reads that many bytes straight from the buffer.
    ASSERT_EQ(stream.Position(), 8 + 8 * std::int64_t(expected.size()));
    EXPECT_EQ(Bytes(stream.buffer.data + 1, stream.buffer.data + 1 + expected.size()),
              expected);
}

TEST(JpegWriteTest, FailingDestinationIsWriteToStreamFailed) {
    class Refusing : public jpeg_custom::virt_dest_mgr {
      public:
        // Finish succeeds here, so the expected error can only stem from the refused Write.
        bool Write(const std::uint8_t*, std::int32_t) override { return false; }
        bool Finish() override { return true; }
    } dest;
    const auto snap = Fixture(20, 12, 3);
    jpeg_custom::SnapPixelSource source(*snap, 20, 12);
    try {
        jpeg_custom::WriteJpeg(dest, source, 85, true);
        ADD_FAILURE() << "accepted";
    } catch (const ErrorX& error) {
        EXPECT_EQ(JpegMessage(error), "Write to stream failed");
    }
}

TEST(JpegReadTest, RoundTripKeepsOrientationAndSize) {
    Snap snap(16, 16, 0, 3);
    snap.Clear();
    // Rows 8 to 15 are the upper half because rows are stored bottom first; 48 bytes are 16 pixels
    // of 3 components. A flipped round trip would swap the two brightness checks below, whose
    // margins leave room for lossy coding.
    for (int r = 8; r < 16; ++r) std::memset(snap.Row(r), 255, 48);  // upper half white
    const Bytes jpeg = Compress(snap, 90);
    auto back = jpeg_custom::ReadJpegMemory(jpeg.data(), jpeg.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Width(), 16);
    EXPECT_EQ(back->Height(), 16);
    EXPECT_GT(back->Row(15)[0], 240);
    EXPECT_LT(back->Row(0)[0], 15);
}

TEST(JpegReadTest, MemorySourceDeliversItsBytesThenNothing) {
    const std::uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    jpeg_custom::data_src_mgr source(data, 10);
    std::vector<std::uint8_t> buffer(8192);
    // Asking for more than is left gives a short count, not an error; the exhausted source then
    // answers 0, not the -1 that would suspend.
    EXPECT_EQ(source.Read(buffer.data(), 8192), 10);
    EXPECT_EQ(buffer[9], 10);
    EXPECT_EQ(source.Read(buffer.data(), 8192), 0);
}

// The source hands out at most half the file once and then answers 0 for good. The decode must end
// after exactly 100 empty reads instead of looping forever.
TEST(JpegReadTest, SourceThatRunsDryGivesUpAfterHundredEmptyReads) {
    const Bytes jpeg = Compress(*Fixture(32, 32, 3), 85);
    class Dry : public jpeg_custom::virt_src_mgr {
      public:
        explicit Dry(const Bytes& data) : data_(data) {}
        std::int32_t Read(std::uint8_t* buffer, std::int32_t count) override {
            const std::size_t n = std::min<std::size_t>(std::size_t(count), half());
            if (given_ || n == 0) {
                ++empty;
                return 0;
            }
            std::memcpy(buffer, data_.data(), n);
            given_ = true;
            return std::int32_t(n);
        }
        std::size_t half() const { return data_.size() / 2; }
        int empty = 0;

      private:
        const Bytes& data_;
        bool given_ = false;
    } source(jpeg);
    class Sink : public jpeg_custom::RowSink {
      public:
        void Create(std::int32_t, std::int32_t, std::int32_t) override {}
        // Each row index gets the same 96-byte buffer (32 pixels of 3 components), so later rows
        // overwrite earlier ones; the test never looks at the pixels.
        std::uint8_t* Row(std::int32_t) override { return row; }
        void RowDone() override {}
        std::uint8_t row[32 * 3];
    } sink;
    testing::LogCapture log;
    EXPECT_FALSE(jpeg_custom::ReadJpegRows(source, sink));
    EXPECT_EQ(source.empty, 100);
    bool logged = false;
    // ReadJpegRows drops its errors and answers just false, so the log is the place where the
    // cause can be seen.
    for (const auto& line : log.Lines()) {
        logged |= line.find("Tried to read from broken pipe ZILLION times") !=
                  std::string::npos;
    }
    EXPECT_TRUE(logged);
}

TEST(JpegReadTest, BytesThatAreNoJpegFailInTheLibrary) {
    const Bytes text{'h', 'e', 'l', 'l', 'o', ' ', 'j', 'p', 'e', 'g', '!', '!'};
    try {
        jpeg_custom::ReadJpegMemory(text.data(), text.size());
        ADD_FAILURE() << "accepted";
    } catch (const ErrorX& error) {
        EXPECT_STREQ(error.Where(), "JPEG lib");
    }
    // The same bytes go through the incremental decoder, which must report the same origin, stop,
    // and have no picture information because no header was read.
    JpegProgressive decoder;
    decoder.Begin(std::int64_t(text.size()));
    try {
        decoder.Feed(text.data(), std::int32_t(text.size()), true);
        ADD_FAILURE() << "accepted";
    } catch (const ErrorX& error) {
        EXPECT_STREQ(error.Where(), "JPEG lib");
    }
    EXPECT_TRUE(decoder.IsStopped());
    std::int32_t w, h, c;
    EXPECT_FALSE(decoder.GetInfo(w, h, c));
}

TEST(JpegReadTest, JpegTruncatedAtEveryPositionFailsCleanly) {
    testing::LogCapture quiet;
    const Bytes jpeg = Compress(*Fixture(16, 8, 3), 50);
    // Cuts the file at each length from 1 to one byte short. Throwing is an accepted outcome; a
    // picture is accepted just for the last two lengths, where nothing but the two-byte end marker
    // is damaged.
    for (std::size_t n = 1; n < jpeg.size(); ++n) {
        try {
            auto picture = jpeg_custom::ReadJpegMemory(jpeg.data(), n);
            // Only a cut inside the end marker still gives the image.
            EXPECT_GE(n, jpeg.size() - 2) << n;
        } catch (const ErrorX&) {
        }
        JpegProgressive decoder;
        Snap target(16, 8, 0, 3);
        // The target is a local, so the flag is false; the piecewise test below passes true with a
        // heap picture and takes it back through TakeSnap.
        decoder.SetSnap(&target, false);
        decoder.Begin(std::int64_t(n));
        try {
            decoder.Feed(jpeg.data(), std::int32_t(n), true);
        } catch (const ErrorX&) {
        }
        // Called even after Feed has thrown, so displaying after a failed decode is exercised too.
        decoder.Display();
        // Quality 50 uses the 11-scan script, so a cut file must never report 11 completed scans.
        EXPECT_LT(decoder.CompletedScans(), 11) << n;
    }
}

TEST(JpegProgressiveTest, TenBytePiecesEndInTheWholeDecode) {
    const auto snap = Fixture(40, 24, 3);
    const Bytes jpeg = Compress(*snap, 85);
    auto whole = jpeg_custom::ReadJpegMemory(jpeg.data(), jpeg.size());
    ASSERT_TRUE(whole);

    JpegProgressive decoder;
    // Allocated on the heap because the decoder is handed ownership on SetSnap; TakeSnap later
    // returns the same pointer for the unique_ptr to free.
    auto* target = new Snap(40, 24, 0, 3);
    target->Clear();
    decoder.SetSnap(target, true);
    decoder.Begin(std::int64_t(jpeg.size()));
    std::int32_t lastScans = 0;
    int displays = 0;
    for (std::size_t at = 0; at < jpeg.size(); at += 10) {
        // The last piece may be shorter: 1234 bytes end with a piece of 4 at offset 1230, and
        // there the final flag of Feed turns true.
        const std::int32_t n = std::int32_t(std::min<std::size_t>(10, jpeg.size() - at));
        decoder.Feed(jpeg.data() + at, n, at + n == jpeg.size());
        const std::int32_t scans = decoder.CompletedScans();
        EXPECT_GE(scans, lastScans);
        const bool shown = decoder.Display();
        // lastScans still holds the count from before this piece, so Display must answer true
        // exactly when the piece completed a scan.
        EXPECT_EQ(shown, scans > lastScans) << "at " << at;
        displays += shown;
        lastScans = scans;
    }
    EXPECT_EQ(lastScans, 13);
    // A lower bound, since one Display covers however many scans finished since the one before.
    EXPECT_GE(displays, 5);
    EXPECT_FALSE(decoder.IsActive());
    std::int32_t w = 0, h = 0, c = 0;
    ASSERT_TRUE(decoder.GetInfo(w, h, c));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(c, 3);
    std::unique_ptr<Snap> result(decoder.TakeSnap());
    ASSERT_EQ(result.get(), target);
    for (int r = 0; r < 24; ++r) {
        // Suspending and resuming at arbitrary byte positions must not change a single pixel;
        // ASSERT stops at the first differing row.
        ASSERT_EQ(std::memcmp(result->Row(r), whole->Row(r), 40 * 3), 0) << "row " << r;
    }
}

// --- Against libjpeg-turbo's own cjpeg ----------------------------------

// The scan scripts by quality, in cjpeg's scan-file syntax.
const char* ScanFile(std::int32_t quality) {
    // Each entry gives components, coefficient range, then the previous and the new bit shift.
    // Here DC starts at shift 2 and luma AC at 3, each refined one bit at a time to 0: 3 DC scans,
    // 4 luma AC scans and 2 chroma scans make 9. Component 0 is luma, and AC scans name one
    // component because progressive JPEG demands it.
    if (quality < 41) {
        return "0,1,2: 0-0, 0, 2; 0: 1-63, 0, 3; 0,1,2: 0-0, 2, 1; 0: 1-63, 3, 2;\n"
               "0,1,2: 0-0, 1, 0; 0: 1-63, 2, 1; 2: 1-63, 0, 0; 1: 1-63, 0, 0;\n"
               "0: 1-63, 1, 0;\n";
    }
    // Both start one bit coarser than below 41, adding one DC and one luma AC scan: 4 + 5 + 2 =
    // 11.
    if (quality <= 70) {
        return "0,1,2: 0-0, 0, 3; 0: 1-63, 0, 4; 0,1,2: 0-0, 3, 2; 0: 1-63, 4, 3;\n"
               "0,1,2: 0-0, 2, 1; 0: 1-63, 3, 2; 0,1,2: 0-0, 1, 0; 0: 1-63, 2, 1;\n"
               "2: 1-63, 0, 0; 1: 1-63, 0, 0; 0: 1-63, 1, 0;\n";
    }
    // One bit coarser again: 5 + 6 + 2 = 13. Two luma refinements follow each other here (4 to 3,
    // 3 to 2), breaking the alternation with DC; the order matters for a byte comparison.
    return "0,1,2: 0-0, 0, 4; 0: 1-63, 0, 5; 0,1,2: 0-0, 4, 3; 0: 1-63, 5, 4;\n"
           "0,1,2: 0-0, 3, 2; 0: 1-63, 4, 3; 0: 1-63, 3, 2; 0,1,2: 0-0, 2, 1;\n"
           "0: 1-63, 2, 1; 0,1,2: 0-0, 1, 0; 2: 1-63, 0, 0; 1: 1-63, 0, 0;\n"
           "0: 1-63, 1, 0;\n";
}

// The picture as a binary PPM / PGM, top row first.
void WritePnm(const std::filesystem::path& path, const Snap& snap) {
    std::ofstream out(path, std::ios::binary);
    out << (snap.Components() == 3 ? "P6\n" : "P5\n") << snap.Width() << ' '
        << snap.Height() << "\n255\n";
    // Starts at the last picture row, the top of the image, and writes just the pixel bytes of
    // each row.
    for (std::int32_t r = snap.Height() - 1; r >= 0; --r) {
        out.write(reinterpret_cast<const char*>(snap.Row(r)),
                  std::streamsize(snap.Width() * snap.Components()));
    }
}

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector, which the peer test checks for
    // separately.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct PeerCase {
    const char* name;
    std::int32_t quality;
    std::int32_t components;
};

class CjpegPeerTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(CjpegPeerTest, ProgressiveOutputEqualsCjpegByteForByte) {
    const PeerCase& c = GetParam();
    // Process id and case name keep test runs in parallel from sharing a directory.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("zeb_cjpeg_" + std::to_string(::getpid()) + "_" + c.name);
    std::filesystem::create_directories(dir);
    // 45 x 29 is no multiple of the 8-pixel block, so the padding of partial blocks at the right
    // and bottom edges is compared as well.
    const auto snap = Fixture(45, 29, c.components);
    WritePnm(dir / "in.pnm", *snap);
    std::string command = "cjpeg -quality " + std::to_string(c.quality) + " -optimize ";
    if (c.components == 3) {
        // The temporary stream closes at the end of the statement, so the script is on disk before
        // cjpeg starts.
        std::ofstream(dir / "scans.txt") << ScanFile(c.quality);
        command += "-scans '" + (dir / "scans.txt").string() + "' ";
    } else {
        command += "-progressive ";
    }
    command += "-outfile '" + (dir / "peer.jpg").string() + "' '" +
               (dir / "in.pnm").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0)
        << "cjpeg (libjpeg-turbo-progs) is needed: " << command;
    const Bytes peer = ReadFile(dir / "peer.jpg");
    std::filesystem::remove_all(dir);
    const Bytes ours = Compress(*snap, c.quality);
    ASSERT_FALSE(peer.empty());
    EXPECT_EQ(ours.size(), peer.size());
    // Compared inside EXPECT_TRUE so that a mismatch prints one short line instead of dumping both
    // byte vectors.
    EXPECT_TRUE(ours == peer) << "outputs differ";
}

// One quality for each of the three colour scripts, plus grey, which is checked against cjpeg's
// own -progressive.
INSTANTIATE_TEST_SUITE_P(Scripts, CjpegPeerTest,
                         ::testing::Values(PeerCase{"low", 40, 3}, PeerCase{"mid", 60, 3},
                                           PeerCase{"high", 85, 3},
                                           PeerCase{"grey", 85, 1}),
                         [](const auto& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

}  // namespace
}  // namespace zeb
