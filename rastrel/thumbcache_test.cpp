// Tests of the thumbnail cache: the file layout, lookups, staleness, sizes,
// corrupt catalogues and trimming.
#include "rastrel/thumbcache.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "rastrel/imageq.h"
#include "rastrel/imlink.h"
#include "rastrel/testformats_test.h"
#include "rastrel/texts.h"

namespace {

namespace fs = std::filesystem;

// Checks the thumbnail cache from two sides. The ThumbCacheTest cases write small fake images,
// request previews through CImLink2, and then look at the returned status, the pixels, the reader
// count and the raw bytes of the cache files. The catalogue tests skip the disk cache and run
// EncodeCatalog and DecodeCatalog on bytes held in memory, whole or damaged in one place. The
// cache keeps state in memory between calls, so a test that changes cache files itself and needs
// them read afresh calls ForgetCacheState before the next request.
constexpr std::uint32_t kCountedType = 0x464B4320;  // 'FKC '

// Readers made for ".fkc" files (fake images whose reads are counted).
long gReadersMade = 0;

// The count rises once per reader made, so an unchanged count after a load shows that the preview
// came from the cache and the image was not opened through a reader again.
CImFile* MakeCountedReader(const CFileSp& location, long rowsPerCall, long option) {
    ++gReadersMade;
    return rstest::CFakeReader::Make(location, rowsPerCall, option);
}

class ThumbCacheTest : public rstest::LibraryTest {
  protected:
    // The cached catalogue and measured size outlive a single test, so they are dropped here after
    // the base set-up and again in TearDown. The counter restarts last, so each test can compare
    // it with absolute numbers.
    void SetUp() override {
        rstest::LibraryTest::SetUp();
        rsthumb::ForgetCacheState();
        CRastrel_InternalRW::InitializeReader_Custom(kCountedType, ".fkc", "Counted",
                                                     &MakeCountedReader);
        gReadersMade = 0;
    }
    void TearDown() override {
        rsthumb::ForgetCacheState();
        rstest::LibraryTest::TearDown();
    }
    // The file holds just the two sizes as text, for example "40 20", which is also why a 2 x 1
    // image has a file size of 3 bytes in its catalogue entry. Missing parent folders are made
    // first, because the folder name decides which catalogue the preview goes into.
    std::string Image(const std::string& relative, long w, long h) {
        const fs::path path = scratch_ / relative;
        fs::create_directories(path.parent_path());
        testutil::WriteFileBytes(path.string(),
                                 std::to_string(w) + " " + std::to_string(h));
        return path.string();
    }
    // LoadThumbnailImage for |path| with the given flags; the preview's
    // pixels land in |pixels| and its size in |w| x |h|.
    long Load(const std::string& path, long size, unsigned char needUpToDate,
              unsigned char needSize, unsigned char create,
              unsigned char* upToDate = nullptr, unsigned char* sizeMatches = nullptr) {
        CImLink* link = nullptr;
        CFileSp file(path.c_str());
        // -1 marks a link that could not be made, which keeps it apart from the 0 and 1 the tests
        // expect of LoadThumbnailImage.
        if (CImLink::Acquire(link, file) != 0) return -1;
        std::unique_ptr<CImLink> owned(link);
        CImageQ image(nullptr, kImageIs_CImage);
        const long status = CImLink2::LoadThumbnailImage(
            link, &image, size, 0, needUpToDate, needSize, upToDate, sizeMatches, create);
        // The status word is taken before the link is released, and on failure too, since tests
        // compare it after a refused load.
        lastStatusWord_ = link->StatusWord();
        // Clearing these first keeps the pixels and size of an earlier load from passing for the
        // result of a failed one.
        pixels_.clear();
        w_ = h_ = 0;
        if (status == 0 && image.Size(w_, h_) == 0) {
            std::uint8_t* base = nullptr;
            std::size_t stride = 0;
            if (image.OpenRows(0, 0, h_, w_, base, stride) == 0) {
                for (long y = 0; y < h_; ++y) {
                    // The stride counts bytes, so it is applied to the byte pointer before the
                    // cast to 32-bit pixels. Just w_ pixels are copied from each row, which leaves
                    // any row padding out and makes pixels_ a dense array indexed as y * w_ + x.
                    const auto* row =
                        reinterpret_cast<const std::uint32_t*>(base + y * stride);
                    pixels_.insert(pixels_.end(), row, row + w_);
                }
                image.CloseRows();
            }
        }
        return status;
    }
    // CacheFolder also makes the folder when it is missing, so a test can place a file of its own
    // in the cache by this path.
    std::string CacheFile(const std::string& name) const {
        std::string cache;
        rsthumb::CacheFolder(cache);
        return rsutil::JoinPath(cache, name);
    }
    static std::string Bytes(const std::string& path) {
        std::string bytes;
        rsutil::ReadWholeFile(path, 1u << 20, bytes);
        return bytes;
    }

    std::vector<std::uint32_t> pixels_;
    long w_ = 0, h_ = 0;
    std::uint32_t lastStatusWord_ = 99;
};

TEST_F(ThumbCacheTest, CatalogueAndPixelFileAreLaidOutFieldByField) {
    const std::string image = Image("photos/a.fkc", 2, 1);
    ASSERT_EQ(Load(image, 2, 0, 0, 1), 0);
    ASSERT_EQ(w_, 2);
    ASSERT_EQ(h_, 1);
    // Taken after the load, so the stored times cannot be later. The differences below are
    // unsigned: a stored time in the future would wrap to a huge number and fail the two-second
    // check.
    const std::uint32_t now = TimeStamp();

    const std::string rcs = Bytes(CacheFile("photos.rcs"));
    // One header of 800 bytes plus one slot of 200.
    ASSERT_EQ(rcs.size(), 1000u);
    const std::string folder = (scratch_ / "photos").string() + "/";
    EXPECT_EQ(std::string(rcs.c_str()), folder);
    // The FSSpec starts at 512 and its path 8 bytes into it, hence 520.
    EXPECT_EQ(std::string(rcs.c_str() + 520), image);  // the FSSpec's path
    EXPECT_LE(now - rsthumb::ThumbGet32(rcs, 780), 2u);
    EXPECT_EQ(rsthumb::ThumbGet32(rcs, 784), 1u);
    EXPECT_EQ(rsthumb::ThumbGet32(rcs, 788), 1u);
    EXPECT_EQ(rcs.substr(792, 8), std::string(8, '\0'));
    // The length is given because the text holds NUL bytes, which would otherwise end it after two
    // characters.
    EXPECT_EQ(rcs.substr(800, 4), std::string("\x01\x01\x00\x00", 4));
    EXPECT_LE(now - rsthumb::ThumbGet32(rcs, 804), 2u);
    EXPECT_EQ(std::string(rcs.c_str() + 808), "a.fkc");
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    const std::uint32_t stamp = rsthumb::DosStamp(st.st_mtime);
    // The sixteen words from entry offset 136 to the entry's end. Both stamps are expected to
    // equal the file's last-write time. Then come three zeros, the file size 3, a zero, the image
    // as 2 x 1 at 32 bits, the preview as 2 x 1 at 4 bytes a pixel, 8 row bytes, offset 0 and 8
    // pixel bytes.
    const std::uint32_t expected[] = {stamp, stamp, 0, 0, 0, 3, 0, 2,
                                      1,     32,    2, 1, 4, 8, 0, 8};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(rsthumb::ThumbGet32(rcs, 936 + 4 * i), expected[i])
            << "word at " << 936 + 4 * i;
    }

    const std::string pxl = Bytes(CacheFile("photos.pxl"));
    ASSERT_EQ(pxl.size(), 8u);
    for (std::size_t x = 0; x < 2; ++x) {
        EXPECT_EQ(rsthumb::ThumbGet32(pxl, 4 * x), rstest::FakePixel(long(x), 0));
    }
}

TEST_F(ThumbCacheTest, ASecondRequestIsACacheHit) {
    const std::string image = Image("shots/b.fkc", 40, 20);
    unsigned char fresh = 0, fits = 0;
    // With create at 0 a miss returns 1, sets status word 3 and makes no reader.
    EXPECT_EQ(Load(image, 10, 0, 0, 0), 1);  // nothing yet, nothing made
    EXPECT_EQ(lastStatusWord_, 3u);
    EXPECT_EQ(gReadersMade, 0);
    ASSERT_EQ(Load(image, 10, 0, 0, 1), 0);
    EXPECT_EQ(gReadersMade, 1);
    const std::vector<std::uint32_t> made = pixels_;
    // The requested size bounds the longer side: 40 x 20 asked for at 10 gives 10 x 5.
    EXPECT_EQ(w_, 10);
    EXPECT_EQ(h_, 5);

    // Creation is allowed here, so the unchanged reader count is what proves the hit, with both
    // the freshness and the size demanded.
    ASSERT_EQ(Load(image, 10, 1, 1, 1, &fresh, &fits), 0);
    EXPECT_EQ(gReadersMade, 1);
    EXPECT_EQ(pixels_, made);
    EXPECT_EQ(fresh, 1);
    EXPECT_EQ(fits, 1);
    EXPECT_EQ(lastStatusWord_, 0u);

    // A second image of the folder goes into the same catalogue.
    ASSERT_EQ(Load(Image("shots/c.fkc", 4, 4), 10, 0, 0, 1), 0);
    EXPECT_EQ(rsthumb::ThumbGet32(Bytes(CacheFile("shots.rcs")), 788), 2u);
    // Adding the second image must leave the first entry and its pixel block intact. The count of
    // 2 below is one reader for each image.
    ASSERT_EQ(Load(image, 10, 1, 1, 0), 0);
    EXPECT_EQ(pixels_, made);
    EXPECT_EQ(gReadersMade, 2);
}

TEST_F(ThumbCacheTest, TouchingTheFileMakesItsPreviewStale) {
    const std::string image = Image("t/d.fkc", 8, 8);
    ASSERT_EQ(Load(image, 8, 0, 0, 1), 0);
    // The shift must exceed the two-second step of a DOS stamp, or the changed time could pack to
    // the same value and the preview would still look fresh.
    fs::last_write_time(image, fs::last_write_time(image) + std::chrono::seconds(100));
    // Starts at 1 so that the 0 expected below must have been written by the call.
    unsigned char fresh = 1;
    EXPECT_EQ(Load(image, 8, 1, 0, 0, &fresh), 1);
    EXPECT_EQ(fresh, 0);
    EXPECT_EQ(Load(image, 8, 0, 0, 0, &fresh), 0);  // stale is served when allowed
    EXPECT_EQ(gReadersMade, 1);
    ASSERT_EQ(Load(image, 8, 1, 0, 1, &fresh), 0);  // remade
    EXPECT_EQ(gReadersMade, 2);
    EXPECT_EQ(Load(image, 8, 1, 0, 0, &fresh), 0);
    EXPECT_EQ(fresh, 1);
    // The replacement took the same slot.
    EXPECT_EQ(rsthumb::ThumbGet32(Bytes(CacheFile("t.rcs")), 784), 1u);
}

struct sSizeCase {
    long size;
    bool matches;
};

class ThumbSizeTest : public ThumbCacheTest,
                      public ::testing::WithParamInterface<sSizeCase> {};

// The stored preview is 96 x 48, and a request fits when it is within 4 of either side. 92 and 100
// match the width, 52 and 44 match the height, while 91 and 101 are 5 away from 96 and far from
// 48. Creation is off, so a misfit shows as status 1 and not as a new preview.
TEST_P(ThumbSizeTest, APreviewServesSizesWithinFour) {
    const std::string image = Image("s/e.fkc", 192, 96);
    ASSERT_EQ(Load(image, 96, 0, 0, 1), 0);  // 96 x 48
    ASSERT_EQ(w_, 96);
    unsigned char fits = 0;
    EXPECT_EQ(Load(image, GetParam().size, 0, 1, 0, nullptr, &fits),
              GetParam().matches ? 0 : 1);
    EXPECT_EQ(fits, GetParam().matches ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ThumbSizeTest,
                         ::testing::Values(sSizeCase{92, true}, sSizeCase{100, true},
                                           sSizeCase{91, false}, sSizeCase{101, false},
                                           sSizeCase{52, true}, sSizeCase{44, true}),
                         [](const auto& param) {
                             return "Size" + std::to_string(param.param.size);
                         });

struct sDosCase {
    const char* label;
    std::int64_t seconds;
    std::uint32_t stamp;
};

class DosStampTest : public ::testing::TestWithParam<sDosCase> {};

// The date word is (year - 1980) * 512 + month * 32 + day, so 1 January 2000 gives 20 * 512 + 32 +
// 1 = 0x2821. The time word is hours * 2048 + minutes * 32 + seconds / 2, so 23:59:59 gives 0xB800
// + 0x760 + 29 = 0xBF7D, with the odd second dropped. Times before 1980 become the first moment of
// 1980.
TEST_P(DosStampTest, PacksDateAndTime) {
    EXPECT_EQ(rsthumb::DosStamp(GetParam().seconds), GetParam().stamp);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DosStampTest,
    ::testing::Values(sDosCase{"Year2000", 946684800, 0x28210000u},
                      sDosCase{"TwoSecondsAfter1980", 315532802, 0x00210001u},
                      sDosCase{"LateInTheDay", 946684800 + 23 * 3600 + 59 * 60 + 59,
                               0x2821BF7Du},
                      sDosCase{"Before1980Clamps", 0, 0x00210000u}),
    [](const auto& param) { return std::string(param.param.label); });

// A catalogue of one entry of a 2 x 1 preview in a pixel file of 8 bytes.
rsthumb::sThumbCatalog ThumbOneEntry() {
    rsthumb::sThumbCatalog c;
    c.folder = "/photos/";
    std::strcpy(c.first.path, "/photos/a.jpg");
    c.written = 5;
    c.used = 1;
    rsthumb::sThumbEntry e;
    e.inUse = 1;
    e.name = "a.jpg";
    e.previewWidth = 2;
    e.previewHeight = 1;
    e.rowBytes = 8;
    e.byteCount = 8;
    // The empty slot comes first, so the entry in use starts at byte 1000. This shows that slots
    // keep their positions, and the corrupt cases below rely on that offset.
    c.entries = {rsthumb::sThumbEntry(), e};
    return c;
}

std::string ThumbFixture(const char* name) {
    std::string bytes;
    rsutil::ReadWholeFile(testutil::SourcePath(std::string("rastrel/testdata/") + name),
                          1u << 16, bytes);
    return bytes;
}

// Comparing with stored bytes catches a layout mistake that the encoder and decoder share, which a
// round trip alone would let through.
TEST(ThumbCatalog, TheBytesMatchTheFixtureMadeApart) {
    EXPECT_EQ(rsthumb::EncodeCatalog(ThumbOneEntry()),
              ThumbFixture("thumbcatalog_two_slots.rcs"));
}

struct sFixtureCase {
    const char* name;
    std::uint64_t pixelBytes;  // just enough for its blocks
    std::size_t used;
};

class ThumbCatalogFixture : public ::testing::TestWithParam<sFixtureCase> {};

TEST_P(ThumbCatalogFixture, DecodesAndEncodesToTheSameBytes) {
    const std::string bytes = ThumbFixture(GetParam().name);
    ASSERT_FALSE(bytes.empty());
    rsthumb::sThumbCatalog catalog;
    ASSERT_EQ(rsthumb::DecodeCatalog(bytes, GetParam().pixelBytes, catalog), 0);
    EXPECT_EQ(catalog.used, GetParam().used);
    EXPECT_EQ(rsthumb::EncodeCatalog(catalog), bytes);
    // The pixel size given is the exact minimum, so one byte less must be refused. The guard skips
    // the empty catalogue, where 0 - 1 would wrap to the largest 64-bit value.
    if (GetParam().pixelBytes > 0) {
        EXPECT_EQ(rsthumb::DecodeCatalog(bytes, GetParam().pixelBytes - 1, catalog), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ThumbCatalogFixture,
    ::testing::Values(sFixtureCase{"thumbcatalog_empty.rcs", 0, 0},
                      sFixtureCase{"thumbcatalog_two_slots.rcs", 8, 1},
                      sFixtureCase{"thumbcatalog_three.rcs", 96 * 72 * 4 + 12 + 64, 3}),
    [](const auto& param) {
        std::string name = param.param.name;
        // Cuts the 13 characters of "thumbcatalog_" and the 4 of ".rcs", leaving for instance
        // "two_slots". Test names may not contain a dot.
        return name.substr(13, name.size() - 17);
    });

TEST(ThumbCatalog, RoundTripsThroughItsBytes) {
    const std::string bytes = rsthumb::EncodeCatalog(ThumbOneEntry());
    // 800 header bytes and two slots of 200; an empty slot takes as much room as a used one.
    ASSERT_EQ(bytes.size(), 1200u);
    rsthumb::sThumbCatalog back;
    ASSERT_EQ(rsthumb::DecodeCatalog(bytes, 8, back), 0);
    EXPECT_EQ(back.folder, "/photos/");
    EXPECT_EQ(back.entries.size(), 2u);
    EXPECT_EQ(back.entries[1].name, "a.jpg");
    EXPECT_EQ(back.entries[0].inUse, 0);
    EXPECT_EQ(rsthumb::EncodeCatalog(back), bytes);
}

// One change to a catalogue that is otherwise valid, so that a refusal can be put down to that
// change. kNothing leaves the bytes alone and varies the pixel file size instead.
struct sCorruptCase {
    enum eChange { kCut, kByte, kWord, kFill, kNothing };
    const char* label;
    eChange change;
    std::size_t at;       // the new length for kCut
    std::uint32_t value;  // the number of 'x' bytes for kFill
    std::uint64_t pixelBytes;
};

class CorruptCatalog : public ::testing::TestWithParam<sCorruptCase> {};

TEST_P(CorruptCatalog, IsRefused) {
    std::string bytes = rsthumb::EncodeCatalog(ThumbOneEntry());
    const sCorruptCase& c = GetParam();
    switch (c.change) {
        case sCorruptCase::kCut:
            bytes.resize(c.at);
            break;
        case sCorruptCase::kByte:
            bytes[c.at] = char(c.value);
            break;
        case sCorruptCase::kWord:
            rsthumb::ThumbPut32(bytes, c.at, c.value);
            break;
        case sCorruptCase::kFill:
            std::fill_n(bytes.begin() + long(c.at), c.value, 'x');
            break;
        case sCorruptCase::kNothing:
            break;
    }
    rsthumb::sThumbCatalog out;
    EXPECT_EQ(rsthumb::DecodeCatalog(bytes, c.pixelBytes, out), 1);
    // A refused catalogue must not leave entries behind that a caller could take for decoded ones.
    EXPECT_TRUE(out.entries.empty());
}

// Offsets from 1000 on lie in the second slot: 1008 is its name, 1172 the image depth, 1176 the
// preview width, 1188 the row bytes and 1192 the pixel offset. An offset of 1 plus 8 bytes ends at
// 9, beyond the 8 available. Offset 0xFFFFFFFC plus 8 would wrap to 4 in 32 bits and seem to fit,
// so the sum needs more width. Three slots would need 1400 bytes where there are 1200.
INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptCatalog,
    ::testing::Values(
        sCorruptCase{"ShortHeader", sCorruptCase::kCut, 799, 0, 8},
        sCorruptCase{"SlotsBeyondTheBytes", sCorruptCase::kCut, 1199, 0, 8},
        sCorruptCase{"FolderWithoutNul", sCorruptCase::kFill, 0, 512, 8},
        sCorruptCase{"MoreSlotsThanBytes", sCorruptCase::kWord, 784, 3, 8},
        sCorruptCase{"MoreInUseThanSlots", sCorruptCase::kWord, 788, 3, 8},
        sCorruptCase{"InUseCountDisagrees", sCorruptCase::kWord, 788, 0, 8},
        sCorruptCase{"FlagNeitherZeroNorOne", sCorruptCase::kByte, 1000, 2, 8},
        sCorruptCase{"NameWithoutNul", sCorruptCase::kFill, 1008, 128, 8},
        sCorruptCase{"BlockBeyondThePixelFile", sCorruptCase::kWord, 1192, 1, 8},
        sCorruptCase{"HugeOffsetDoesNotWrap", sCorruptCase::kWord, 1192, 0xFFFFFFFCu, 8},
        sCorruptCase{"RowBytesDisagree", sCorruptCase::kWord, 1188, 12, 8},
        sCorruptCase{"ZeroWidth", sCorruptCase::kWord, 1176, 0, 8},
        sCorruptCase{"OtherDepth", sCorruptCase::kWord, 1172, 24, 8},
        sCorruptCase{"NoPixelFile", sCorruptCase::kNothing, 0, 0, 0}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(ThumbCacheTest, ACorruptCatalogueIsTreatedAsMissing) {
    const std::string image = Image("bad/f.fkc", 6, 6);
    ASSERT_EQ(Load(image, 6, 0, 0, 1), 0);
    // Without this the catalogue kept in memory could answer the next load, and the damaged file
    // would not be read.
    rsthumb::ForgetCacheState();
    std::string rcs = Bytes(CacheFile("bad.rcs"));
    // 992 is the pixel offset of the first slot (800 + 192). The 6 x 6 preview takes 144 bytes, so
    // a block at 1000 cannot lie within its pixel file.
    rsthumb::ThumbPut32(rcs, 992, 1000);  // the block now lies beyond the pixels
    testutil::WriteFileBytes(CacheFile("bad.rcs"), rcs);
    EXPECT_EQ(Load(image, 6, 0, 0, 0), 1);
    EXPECT_EQ(lastStatusWord_, 3u);
    ASSERT_EQ(Load(image, 6, 0, 0, 1), 0);  // made again, in a catalogue of its own
    // The damaged file still occupies the name "bad", so the new catalogue gets a numbered one.
    EXPECT_TRUE(rsutil::FileExists(CacheFile("bad001.rcs")));
    EXPECT_EQ(gReadersMade, 2);
}

TEST_F(ThumbCacheTest, AboveTheLimitStoringTrimsInOrderAndSucceeds) {
    // An old catalogue whose pixel file carries 37 MB it does not use, and a
    // pixel file without its catalogue.
    const std::string old = Image("old/g.fkc", 4, 4);
    ASSERT_EQ(Load(old, 4, 0, 0, 1), 0);
    const std::string gone = Image("old/h.fkc", 4, 4);
    ASSERT_EQ(Load(gone, 4, 0, 0, 1), 0);
    fs::remove(gone);
    // Growing the file passes the 36,000,000-byte limit while the entries still point at their 128
    // bytes at the start, so the catalogue stays decodable.
    fs::resize_file(CacheFile("old.pxl"), 37000000);
    testutil::WriteFileBytes(CacheFile("stray.pxl"), "x");
    rsthumb::ForgetCacheState();
    ASSERT_GT(rsthumb::MeasureCache(), rsthumb::kCacheLimit);

    // The store itself must succeed although it has to trim first.
    ASSERT_EQ(Load(Image("new/i.fkc", 4, 4), 4, 0, 0, 1), 0);
    EXPECT_FALSE(rsutil::FileExists(CacheFile("stray.pxl")));
    EXPECT_LE(rsthumb::MeasureCache(), rsthumb::kTrimTarget);
    // The old catalogue lost the entry of the missing image and its unused
    // bytes, and still serves the other.
    const std::string rcs = Bytes(CacheFile("old.rcs"));
    EXPECT_EQ(rsthumb::ThumbGet32(rcs, 788), 1u);
    // One 4 x 4 preview at 4 bytes a pixel. Dropping the missing image's entry and the unused
    // bytes already reaches the trim target, so this catalogue need not be deleted for its age.
    EXPECT_EQ(fs::file_size(CacheFile("old.pxl")), 64u);
    const long made = gReadersMade;
    EXPECT_EQ(Load(old, 4, 1, 1, 1), 0);
    EXPECT_EQ(gReadersMade, made);
    EXPECT_EQ(pixels_.size(), 16u);
    // Index 5 in rows of 4 is x = 1, y = 1, which checks that the block kept its rows when the
    // pixel file was rewritten.
    EXPECT_EQ(pixels_[5], rstest::FakePixel(1, 1));
}

TEST_F(ThumbCacheTest, TheOldestCatalogueGoesWhenNothingElseFrees) {
    const std::string first = Image("first/j.fkc", 4, 4);
    ASSERT_EQ(Load(first, 4, 0, 0, 1), 0);
    // Its only entry is a real 37 MB preview's worth: say so in the catalogue.
    std::string rcs = Bytes(CacheFile("first.rcs"));
    rsthumb::ThumbPut32(rcs, 780, 1);  // oldest
    // The four words must agree or the catalogue would count as corrupt: 4000 x 2400 at 4 bytes is
    // 16000 a row and 38,400,000 in total, the length the pixel file is given below. Both sides
    // stay under kMaxPreviewSide.
    rsthumb::ThumbPut32(rcs, 976, 4000);
    rsthumb::ThumbPut32(rcs, 980, 2400);
    rsthumb::ThumbPut32(rcs, 988, 16000);
    rsthumb::ThumbPut32(rcs, 996, 38400000);
    testutil::WriteFileBytes(CacheFile("first.rcs"), rcs);
    fs::resize_file(CacheFile("first.pxl"), 38400000);
    rsthumb::ForgetCacheState();

    ASSERT_EQ(Load(Image("second/k.fkc", 4, 4), 4, 0, 0, 1), 0);
    // The image still exists and both cache files are present, so the first two trim steps free
    // nothing here. Removing the sole entry of the oldest catalogue empties it, and then both of
    // its files go.
    EXPECT_FALSE(rsutil::FileExists(CacheFile("first.rcs")));
    EXPECT_FALSE(rsutil::FileExists(CacheFile("first.pxl")));
    EXPECT_TRUE(rsutil::FileExists(CacheFile("second.rcs")));
}

TEST_F(ThumbCacheTest, OnlyFileLinksHavePreviews) {
    CImLink* link = nullptr;
    ASSERT_EQ(CImLink::Acquire(link, nullptr, CImLink::kTwain, nullptr, 0), 0);
    std::unique_ptr<CImLink> owned(link);
    CImageQ image(nullptr, kImageIs_CImage);
    // A link that is not to a file gives 1 even with creation allowed, and so does a null file
    // below.
    EXPECT_EQ(
        CImLink2::LoadThumbnailImage(link, &image, 10, 0, 0, 0, nullptr, nullptr, 1), 1);
    void* made = nullptr;
    EXPECT_EQ(CImLink2::LoadThumbnailImage_IntoType_FromCFileSp(
                  nullptr, kImageIs_CImage, made, 10, 0, 0, 0, nullptr, nullptr, 1),
              1);
    const CFileSp file(Image("into/l.fkc", 6, 3).c_str());
    ASSERT_EQ(CImLink2::LoadThumbnailImage_IntoType_FromCFileSp(
                  &file, kImageIs_CImage, made, 6, 0, 0, 0, nullptr, nullptr, 1),
              0);
    // The call hands back a new object through an untyped pointer, which the caller owns. The cast
    // has to match the kind asked for, here kImageIs_CImage.
    std::unique_ptr<CImage> preview(static_cast<CImage*>(made));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->Width(), 6);
    EXPECT_EQ(preview->Height(), 3);
}

}  // namespace
