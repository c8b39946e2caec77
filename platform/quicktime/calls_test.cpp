// The movie layer's calls apart from movie files: the version query, file
// specifications, offscreen worlds, the compressor's settings and the
// fixed-point helpers.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/quicktime/quicktime.h"
#include "testutil/testutil.h"

namespace {

// Exercises the calls that need no movie file and judges them by their error codes and the values
// they hand back. The path tests turn native paths into file specifications and back into paths;
// the world test looks at row padding and at which world is current; the compressor test takes one
// component from its defaults through refused calls to its closing. The environment variable and
// the working folder belong to the whole process, so the tests that change them put them back for
// those that follow.
TEST(QuickTimeVersionTest, MajorThreeInTheTopByteUnlessAbsent) {
    ASSERT_EQ(InitializeQTML(1), noErr);
    std::int32_t response = -1;
    ASSERT_EQ(Gestalt(kQTVersionSelector, &response), noErr);
    EXPECT_EQ(std::uint32_t(response) >> 24, 3u);
    QTSetAbsentForTesting(true);
    EXPECT_EQ(Gestalt(kQTVersionSelector, &response), gestaltUndefSelectorErr);
    // The successful call above left a nonzero version in response, so a 0 here shows that the
    // refused call cleared it.
    EXPECT_EQ(response, 0);
    QTSetAbsentForTesting(false);
    ::setenv("MODEVA_MOVIES_ABSENT", "1", 1);
    // The variable is looked up on each call: setting it takes effect at once, and unsetting it
    // brings the version back, with no new InitializeQTML between.
    EXPECT_EQ(Gestalt(kQTVersionSelector, &response), gestaltUndefSelectorErr);
    ::unsetenv("MODEVA_MOVIES_ABSENT");
    ASSERT_EQ(Gestalt(kQTVersionSelector, &response), noErr);
    EXPECT_EQ(Gestalt(QtFourCC("xxxx"), &response), gestaltUndefSelectorErr);
}

struct sSpecCase {
    std::string path;  // "@" stands for the scratch folder
    OSErr err;
    std::string name;  // the name, when the folder was found
};

class FSSpecTest : public ::testing::TestWithParam<sSpecCase> {};

TEST_P(FSSpecTest, NativePathsGiveTheirFolderAndName) {
    testutil::ScratchDir dir;
    testutil::WriteFileBytes(dir / "there.mov", "x");
    std::filesystem::create_directory(dir / "sub");
    std::string path = GetParam().path;
    // Only a leading "@" is replaced, so the empty path reaches the call as it is.
    if (path.rfind("@", 0) == 0) {
        path = dir.path().string() + path.substr(1);
    }
    FSSpec fileSpec;
    EXPECT_EQ(NativePathNameToFSSpec(path.c_str(), &fileSpec, 0), GetParam().err) << path;
    // A missing file still gives a filled specification, since a movie about to be created needs
    // one. After the other errors its contents are not looked at.
    if (GetParam().err == noErr || GetParam().err == fnfErr) {
        // The name is a Pascal string: its first byte is the length and the text starts one byte
        // later, so "there.mov" has 9 in name[0].
        EXPECT_EQ(
            std::string(reinterpret_cast<char*>(fileSpec.name + 1), fileSpec.name[0]),
            GetParam().name);
        // weakly_canonical accepts a path whose last part does not exist, so the same check serves
        // the fnfErr cases.
        EXPECT_EQ(FSSpecPath(fileSpec), std::filesystem::weakly_canonical(path).string());
    }
}

// The length byte sets the limit on names: 255 characters pass and 256 are refused. A file
// standing where a folder should be counts as a missing folder, and a path ending in a slash or in
// ".." has no file name to give.
INSTANTIATE_TEST_SUITE_P(
    Cases, FSSpecTest,
    ::testing::Values(sSpecCase{"@/there.mov", noErr, "there.mov"},
                      sSpecCase{"@/sub/../there.mov", noErr, "there.mov"},
                      sSpecCase{"@/absent.mov", fnfErr, "absent.mov"},
                      sSpecCase{"@/sub/absent.mov", fnfErr, "absent.mov"},
                      sSpecCase{"@/" + std::string(255, 'b'), fnfErr,
                                std::string(255, 'b')},
                      sSpecCase{"@/nofolder/a.mov", dirNFErr, ""},
                      sSpecCase{"@/there.mov/a.mov", dirNFErr, ""},
                      sSpecCase{"@/sub/", bdNamErr, ""}, sSpecCase{"", bdNamErr, ""},
                      sSpecCase{"@/..", bdNamErr, ""},
                      sSpecCase{"@/" + std::string(256, 'a'), bdNamErr, ""}));

TEST(FSSpecTest, ARelativePathIsTakenInTheWorkingFolder) {
    testutil::ScratchDir dir;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    FSSpec fileSpec;
    const OSErr err = NativePathNameToFSSpec("walk.mov", &fileSpec, 0);
    // The folder is changed back before anything is checked, so the process is not left inside a
    // scratch folder that is about to go away. It also shows that the specification keeps the full
    // folder, not one worked out later.
    std::filesystem::current_path(before);
    EXPECT_EQ(err, fnfErr);
    EXPECT_EQ(FSSpecPath(fileSpec),
              std::filesystem::canonical(dir.path()).string() + "/walk.mov");
    // p2cstr turns the name into a C text in place.
    EXPECT_STREQ(p2cstr(fileSpec.name), "walk.mov");
}

TEST(GWorldTest, RowsAreAlignedAndReportedTruly) {
    // A width of 301 needs 1204 bytes, which must grow to at least 1216 to be a multiple of 16,
    // while 2048 and 2500 give 8192 and 10000, which are multiples already.
    for (const int width : {1, 301, 2048, 2500}) {
        const Rect bounds{0, 0, 3, std::int16_t(width)};
        GWorldPtr world = nullptr;
        ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
        PixMapHandle pm = GetGWorldPixMap(world);
        EXPECT_GE(GetPixRowBytes(pm), width * 4);
        EXPECT_EQ(GetPixRowBytes(pm) % 16, 0);
        // The field must hold the plain byte count, because the compressor steps through rows by
        // the field and not by the accessor.
        EXPECT_EQ((*pm)->rowBytes, GetPixRowBytes(pm));
        EXPECT_EQ((*pm)->bounds.right, width);
        CGrafPtr port = nullptr;
        GDHandle device = nullptr;
        GetGWorld(&port, &device);
        SetGWorld(world, nullptr);
        // The last pixel of the last row is writable.
        (*pm)->baseAddr[2 * GetPixRowBytes(pm) + 4 * width - 1] = 1;
        DisposeGWorld(world);
        CGrafPtr now = nullptr;
        GetGWorld(&now, &device);
        EXPECT_EQ(now, port);  // disposing of the current world restores the screen's
    }
    const Rect empty{0, 0, 0, 5};
    GWorldPtr world = nullptr;
    EXPECT_EQ(NewGWorld(&world, 32, &empty, nullptr, nullptr, 0), paramErr);
    const Rect bounds{0, 0, 4, 4};
    // Only 32-bit worlds are made. Both refusals must leave the pointer null, so that a caller can
    // test it.
    EXPECT_EQ(NewGWorld(&world, 16, &bounds, nullptr, nullptr, 0), paramErr);
    EXPECT_EQ(world, nullptr);
}

TEST(CompressorTest, DefaultsAreHighQualityJpegWithTheRateUnset) {
    ComponentInstance ci =
        OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
    ASSERT_NE(ci, nullptr);
    EXPECT_EQ(OpenDefaultComponent(StandardCompressionType, QtFourCC("xxxx")), nullptr);
    const Rect bounds{0, 0, 2, 2};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
    const Rect centre{1, 1, 2, 2};
    // The bottom edge of 3 lies past the 2 x 2 image, while the rectangle before it covers just
    // the last pixel.
    const Rect outside{1, 1, 3, 2};
    EXPECT_EQ(SCSetTestImagePixMap(ci, GetGWorldPixMap(world), &outside, 1), paramErr);
    EXPECT_EQ(SCSetTestImagePixMap(ci, GetGWorldPixMap(world), &centre, 1), noErr);
    // The settings are first moved away from the defaults, as otherwise a reset that did nothing
    // would pass.
    SCSpatialSettings spatial{kRawCodecType, 0, 24, codecLowQuality};
    ASSERT_EQ(SCSetInfo(ci, scSpatialSettingsType, &spatial), noErr);
    ASSERT_EQ(SCDefaultPixMapSettings(ci, GetGWorldPixMap(world), 1), noErr);
    ASSERT_EQ(SCGetInfo(ci, scSpatialSettingsType, &spatial), noErr);
    EXPECT_EQ(spatial.codecType, kJPEGCodecType);
    EXPECT_EQ(spatial.spatialQuality, codecHighQuality);
    // The rate starts at 5 frames per second here, so the 0 must have come from the component.
    SCTemporalSettings temporal{0, 5 << 16, 3};
    ASSERT_EQ(SCGetInfo(ci, scTemporalSettingsType, &temporal), noErr);
    EXPECT_EQ(temporal.frameRate, 0);

    // Codecs we do not write and unknown selectors are refused, leaving the
    // settings as they were.
    SCSpatialSettings other{QtFourCC("avc1"), 0, 24, codecHighQuality};
    EXPECT_EQ(SCSetInfo(ci, scSpatialSettingsType, &other), paramErr);
    EXPECT_EQ(SCGetInfo(ci, QtFourCC("xxxx"), &other), scTypeNotFoundErr);
    ASSERT_EQ(SCGetInfo(ci, scSpatialSettingsType, &other), noErr);
    EXPECT_EQ(other.codecType, kJPEGCodecType);

    // A frame outside a sequence is refused.
    Handle data = nullptr;
    // Starting from 7 shows that the size is cleared even when the frame is refused.
    std::int32_t size = 7;
    EXPECT_EQ(SCCompressSequenceFrame(ci, GetGWorldPixMap(world), &bounds, &data, &size,
                                      nullptr),
              paramErr);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
    DisposeGWorld(world);
    EXPECT_EQ(CloseComponent(ci), noErr);
    EXPECT_EQ(CloseComponent(nullptr), badComponentInstance);
}

// Fixed holds 16 whole bits and 16 fraction bits. Ratios round to the nearest step: 2/3 of 65536
// is 43690.67 and becomes 0xAAAB, not 0xAAAA. A zero divisor gives the largest value with the sign
// of the numerator.
TEST(FixedTest, RatiosAndConversions) {
    struct {
        std::int16_t n, d;
        Fixed want;
    } cases[] = {{640, 1, 640 << 16},
                 {1, 2, 0x8000},
                 {-3, 2, -0x18000},
                 {1, 3, 0x5555},
                 {2, 3, 0xAAAB},
                 {1, 0, 0x7FFFFFFF},
                 {-1, 0, Fixed(0x80000000u)}};
    for (const auto& c : cases) {
        EXPECT_EQ(FixRatio(c.n, c.d), c.want) << c.n << "/" << c.d;
    }
    EXPECT_DOUBLE_EQ(Fix2X(10 << 16), 10.0);
    EXPECT_DOUBLE_EQ(Fix2X(0x18000), 1.5);
    EXPECT_EQ(int(600 / Fix2X(FixRatio(25, 1))), 24);
}

}  // namespace
