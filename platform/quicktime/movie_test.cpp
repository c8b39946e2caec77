// Movies written through the calls and read back by ffprobe, ffmpeg and
// ImageMagick: the container, the track's time scale, the samples, and the
// pixels each codec gives back.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "platform/quicktime/movie_test.h"

namespace {

using movietest::sMovieRun;

// Writes movies through the public calls and has outside programs judge the files. The first suite
// sends each codec and size through movietest::WriteMovie, reads the container from ffprobe's JSON
// and compares the decoded frames with freshly drawn ones. The second starts with another file
// already at the target and checks when it is replaced, when it survives and what is left in the
// folder. Some of its tests make the calls by hand, to fail at a chosen step. Where the tools are
// missing the tests are skipped, not failed.
std::string TagOf(CodecType type) {
    std::string tag;
    for (int shift = 24; shift >= 0; shift -= 8) {
        tag += char(type >> shift);
    }
    return tag;
}

// A folder is listed in no set order, so the names are sorted before they are compared. Comparing
// the whole list makes a leftover temporary file show up.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A "compare" figure: ImageMagick prints it on the error stream.
double Compare(const char* metric, const std::string& a, const std::string& b) {
    // Run reads standard output only, hence the redirection; "null:" drops the difference image
    // that compare would otherwise write.
    const std::string out = movietest::Run(std::string("compare -metric ") + metric +
                                           " '" + a + "' '" + b + "' null: 2>&1");
    // Identical images have an infinite PSNR, printed as "inf". The large number stands in for it,
    // so that it passes the lower bound and never becomes the lowest figure.
    return out.rfind("inf", 0) == 0 ? 1e9 : std::atof(out.c_str());
}

class MovieFormatTest
    : public ::testing::TestWithParam<std::tuple<CodecType, std::pair<int, int>>> {
  protected:
    void SetUp() override {
        // Skipping returns from SetUp at once, so neither the layer's start-up calls nor the test
        // body run.
        if (!movietest::HaveTool("ffprobe") || !movietest::HaveTool("compare")) {
            GTEST_SKIP()
                << "ffmpeg or ImageMagick missing (bash scripts/deps.sh --tests)";
        }
        ASSERT_EQ(InitializeQTML(1), noErr);
        ASSERT_EQ(EnterMovies(), noErr);
    }
    testutil::ScratchDir dir_;
};

TEST_P(MovieFormatTest, FiveFramesMakeAQuickTimeMovieOfTimeScale600) {
    const auto [codec, size] = GetParam();
    const int width = size.first;
    const int height = size.second;
    sMovieRun run;
    run.codec = codec;
    run.width = width;
    run.height = height;
    const std::string path = (dir_ / "walk.mov").string();
    // WriteMovie answers only the error of creating the file. The errors of the later calls are
    // gathered in run, so each is checked on its own below.
    ASSERT_EQ(movietest::WriteMovie(path, run), noErr);
    EXPECT_EQ(run.frameError, noErr);
    EXPECT_EQ(run.sampleError, noErr);
    EXPECT_EQ(run.resourceError, noErr);
    EXPECT_EQ(run.closeError, noErr);
    // The temporary file used during writing must be gone once the movie is closed.
    EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"walk.mov"});

    const nlohmann::json probe = movietest::Probe(path);
    ASSERT_FALSE(probe.is_discarded());
    EXPECT_EQ(probe["format"]["format_name"], "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(probe["format"]["tags"]["major_brand"], "qt  ");
    ASSERT_EQ(probe["streams"].size(), 1u);
    const nlohmann::json& stream = probe["streams"][0];
    EXPECT_EQ(stream["codec_type"], "video");
    // Tags are four characters long, and a shorter name is padded with spaces that count in the
    // comparison.
    EXPECT_EQ(stream["codec_tag_string"], TagOf(codec));
    EXPECT_EQ(stream["time_base"], "1/600");
    EXPECT_EQ(stream["width"], width);
    EXPECT_EQ(stream["height"], height);
    // ffprobe prints this count as text, unlike the width and height, so it is compared with a
    // string.
    EXPECT_EQ(stream["nb_frames"], "5");
    ASSERT_EQ(probe["packets"].size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        // The default rate of 10 frames per second gives 600 / 10 = 60 units a frame, so the
        // frames start at 0, 60, 120, 180 and 240.
        EXPECT_EQ(probe["packets"][i]["duration"], 60) << i;
        EXPECT_EQ(probe["packets"][i]["pts"], 60 * int(i)) << i;
        // "K" marks a key frame. Other flag characters follow it, so only the first is compared.
        EXPECT_EQ(probe["packets"][i]["flags"].get<std::string>().substr(0, 1), "K") << i;
    }

    // Every frame decodes to the pixels that went in: exactly for the
    // lossless codecs, closely for JPEG at high quality.
    int status = -1;
    movietest::Run("ffmpeg -v error -y -i '" + path + "' -pix_fmt rgb24 '" +
                       (dir_ / "out%d.png").string() + "' 2>&1",
                   &status);
    ASSERT_EQ(status, 0);
    double lowest = 1e9;
    for (int f = 0; f < 5; ++f) {
        const std::string source = (dir_ / ("in" + std::to_string(f) + ".ppm")).string();
        // The source is drawn again by the same function that filled the offscreen, so frame f has
        // the same pixels on both sides.
        movietest::WritePpm(source, width, height, movietest::Frame(width, height, f));
        // ffmpeg numbers its images from 1, so frame 0 is found in out1.png.
        const std::string decoded =
            (dir_ / ("out" + std::to_string(f + 1) + ".png")).string();
        if (codec == kJPEGCodecType) {
            const double psnr = Compare("PSNR", source, decoded);
            EXPECT_GE(psnr, 35.0) << "frame " << f;
            lowest = std::min(lowest, psnr);
        } else {
            // AE counts the pixels that differ, and a lossless codec may not have a single one.
            EXPECT_EQ(Compare("AE", source, decoded), 0.0) << "frame " << f;
        }
    }
    if (codec == kJPEGCodecType) {
        // Puts the weakest of the five frames into the test report, so a slow loss of quality can
        // be seen before it reaches the limit of 35.
        RecordProperty("lowest_psnr_db", std::to_string(lowest));
    }
}

// Three codecs at three sizes make nine tests. Widths of 301 and 1 give 1204 and 4 bytes of
// pixels, which need padding to reach a multiple of 16, while 2500 gives 10000 and needs none.
INSTANTIATE_TEST_SUITE_P(
    CodecsAndSizes, MovieFormatTest,
    ::testing::Combine(::testing::Values(kJPEGCodecType, kPNGCodecType, kRawCodecType),
                       ::testing::Values(std::make_pair(2500, 1875),
                                         std::make_pair(301, 199), std::make_pair(1, 1))),
    [](const auto& p) {
        // Test names may not contain spaces, so the padding of a short tag is dropped.
        std::string tag = TagOf(std::get<0>(p.param));
        if (tag.back() == ' ') {
            tag.pop_back();
        }
        return tag + "_" + std::to_string(std::get<1>(p.param).first) + "x" +
               std::to_string(std::get<1>(p.param).second);
    });

}  // namespace

namespace {

class MovieFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!movietest::HaveTool("ffprobe")) {
            GTEST_SKIP() << "ffmpeg missing (bash scripts/deps.sh --tests)";
        }
        ASSERT_EQ(EnterMovies(), noErr);
        // The earlier file is plain text, so a single byte changed by a failed movie would show in
        // the comparison.
        testutil::WriteFileBytes(target_, "an earlier movie");
    }
    std::string Target() const { return target_.string(); }
    testutil::ScratchDir dir_;
    // Built from dir_, so it must stay declared after it: members are initialised in the order of
    // declaration.
    std::filesystem::path target_ = dir_ / "walk.mov";
};

TEST_F(MovieFileTest, AFrameOfAnotherSizeFailsTheMovieAndTheEarlierOneSurvives) {
    sMovieRun run;
    run.codec = kPNGCodecType;
    run.width = 40;
    run.height = 30;
    // Index 2 is the third frame, which WriteMovie makes one pixel wider, at 41 x 30. Two good
    // samples have been added by then.
    run.badFrame = 2;
    ASSERT_EQ(movietest::WriteMovie(Target(), run), noErr);
    EXPECT_EQ(run.frameError, codecSizeErr);
    // The maker goes on with what it got: the empty sample is refused, and
    // so is everything after it, good frames included.
    EXPECT_EQ(run.sampleError, paramErr);
    EXPECT_NE(run.resourceError, noErr);
    EXPECT_NE(run.closeError, noErr);
    // The movie grows in a temporary file beside the target, so a failure costs only that file.
    EXPECT_EQ(testutil::ReadFileBytes(target_), "an earlier movie");
    EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"walk.mov"});

    // A good movie then replaces it.
    sMovieRun good;
    // Using the same target again shows that the failed movie left nothing behind that blocks the
    // next one.
    good.codec = kPNGCodecType;
    good.width = 40;
    good.height = 30;
    ASSERT_EQ(movietest::WriteMovie(Target(), good), noErr);
    EXPECT_EQ(good.closeError, noErr);
    EXPECT_EQ(movietest::Probe(Target())["streams"][0]["nb_frames"], "5");
    EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"walk.mov"});
}

TEST_F(MovieFileTest, ASampleAfterAFailedOneFailsToo) {
    FSSpec fileSpec;
    ASSERT_EQ(NativePathNameToFSSpec(Target().c_str(), &fileSpec, 0), noErr);
    std::int16_t file = 0;
    Movie movie = nullptr;
    ASSERT_EQ(CreateMovieFile(&fileSpec, 0, smCurrentScript, createMovieFileDeleteCurFile,
                              &file, &movie),
              noErr);
    // Track sizes are fixed-point, so 8 << 16 is 8 pixels; 600 is the number of time units in a
    // second.
    Media media = NewTrackMedia(NewMovieTrack(movie, 8 << 16, 8 << 16, 0), VideoMediaType,
                                600, nullptr, 0);
    ASSERT_NE(media, nullptr);
    ASSERT_EQ(BeginMediaEdits(media), noErr);
    Handle description = NewHandle(sizeof(ImageDescription));
    auto* d = reinterpret_cast<ImageDescription*>(*description);
    d->cType = kRawCodecType;
    d->width = 8;
    d->height = 8;
    d->depth = 24;
    // Three bytes for each of 8 x 8 pixels make the 192 passed as the sample size below.
    Handle data = NewHandle(8 * 8 * 3);
    const auto desc = reinterpret_cast<SampleDescriptionHandle>(description);
    EXPECT_EQ(AddMediaSample(media, data, 0, 192, 60, desc, 1, 0, nullptr), noErr);
    // No data: refused, and the movie with it.
    EXPECT_EQ(AddMediaSample(media, nullptr, 0, 0, 60, desc, 1, 0, nullptr), paramErr);
    // The same arguments worked two calls earlier, so it is the error kept from the call between
    // that refuses them.
    EXPECT_EQ(AddMediaSample(media, data, 0, 192, 60, desc, 1, 0, nullptr), paramErr);
    // Only the first sample counts towards the duration; the refused ones add nothing.
    EXPECT_EQ(GetMediaDuration(media), 60);
    EXPECT_EQ(EndMediaEdits(media), paramErr);
    std::int16_t id = movieInDataForkResID;
    EXPECT_EQ(AddMovieResource(movie, file, &id, nullptr), paramErr);
    // The kept error comes back from each closing step, so a caller that checks only the last one
    // still learns of it.
    EXPECT_EQ(CloseMovieFile(file), paramErr);
    DisposeMovie(movie);
    DisposeHandle(data);
    DisposeHandle(description);
    EXPECT_EQ(testutil::ReadFileBytes(target_), "an earlier movie");
    EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"walk.mov"});
}

TEST_F(MovieFileTest, AMovieDisposedOfUnfinishedLeavesNothing) {
    FSSpec fileSpec;
    ASSERT_EQ(NativePathNameToFSSpec(Target().c_str(), &fileSpec, 0), noErr);
    // Without the delete flag an existing file is kept and nothing begins.
    std::int16_t file = 0;
    Movie movie = nullptr;
    EXPECT_EQ(CreateMovieFile(&fileSpec, 0, smCurrentScript, 0, &file, &movie), dupFNErr);
    EXPECT_EQ(movie, nullptr);
    ASSERT_EQ(CreateMovieFile(&fileSpec, 0, smCurrentScript, createMovieFileDeleteCurFile,
                              &file, &movie),
              noErr);
    EXPECT_EQ(FolderEntries(dir_.path()).size(), 2u);  // the target and its temporary
    // Disposing of an unfinished movie also closes its file and removes the temporary, which is
    // why the file number is refused next.
    DisposeMovie(movie);
    EXPECT_EQ(CloseMovieFile(file), paramErr);  // no longer open
    EXPECT_EQ(testutil::ReadFileBytes(target_), "an earlier movie");
    EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"walk.mov"});
}

TEST_F(MovieFileTest, AWideRowIsNotShifted) {
    if (!movietest::HaveTool("compare")) {
        GTEST_SKIP() << "ImageMagick missing";
    }
    sMovieRun run;
    run.codec = kPNGCodecType;
    run.width = 2048;
    // A wrong row length would push the second and third rows sideways against the first, which a
    // single row could not show.
    run.height = 3;
    // With one frame, ffmpeg can write to a plain file name without a number pattern.
    run.frames = 1;
    ASSERT_EQ(movietest::WriteMovie(Target(), run), noErr);
    ASSERT_EQ(run.closeError, noErr);
    int status = -1;
    movietest::Run("ffmpeg -v error -y -i '" + Target() + "' -pix_fmt rgb24 '" +
                       (dir_ / "out.png").string() + "' 2>&1",
                   &status);
    ASSERT_EQ(status, 0);
    const std::string source = (dir_ / "in.ppm").string();
    movietest::WritePpm(source, 2048, 3, movietest::Frame(2048, 3, 0));
    EXPECT_EQ(Compare("AE", source, (dir_ / "out.png").string()), 0.0);
}

TEST_F(MovieFileTest, TheLongestNameIsWrittenToo) {
    // This is the longest name the specification's length byte can hold, and many file systems
    // allow no more. A temporary named by adding to it could not be created there.
    const std::string name(255, 'w');
    sMovieRun run;
    run.codec = kRawCodecType;
    run.width = 3;
    run.height = 2;
    run.frames = 2;
    ASSERT_EQ(movietest::WriteMovie((dir_ / name).string(), run), noErr);
    EXPECT_EQ(run.closeError, noErr);
    // The earlier file from SetUp is still there, as this movie has another name, and it sorts
    // before the row of w's.
    EXPECT_EQ(FolderEntries(dir_.path()), (std::vector<std::string>{"walk.mov", name}));
}

TEST_F(MovieFileTest, SamplesOfAnotherSizeThanTheTrackAreRefused) {
    FSSpec fileSpec;
    ASSERT_EQ(NativePathNameToFSSpec(Target().c_str(), &fileSpec, 0), noErr);
    std::int16_t file = 0;
    Movie movie = nullptr;
    ASSERT_EQ(CreateMovieFile(&fileSpec, 0, smCurrentScript, createMovieFileDeleteCurFile,
                              &file, &movie),
              noErr);
    // The track is 8 x 6 while the description below says 8 x 8. The data fits the description, so
    // the track's height is the only thing that disagrees.
    Media media = NewTrackMedia(NewMovieTrack(movie, 8 << 16, 6 << 16, 0), VideoMediaType,
                                600, nullptr, 0);
    ASSERT_EQ(BeginMediaEdits(media), noErr);
    Handle description = NewHandle(sizeof(ImageDescription));
    auto* d = reinterpret_cast<ImageDescription*>(*description);
    *d = ImageDescription{sizeof(ImageDescription), kRawCodecType, 8, 8, 24, 0};
    Handle data = NewHandle(8 * 8 * 3);
    EXPECT_EQ(AddMediaSample(media, data, 0, 192, 60,
                             reinterpret_cast<SampleDescriptionHandle>(description), 1, 0,
                             nullptr),
              codecSizeErr);
    // No closing call is made here: disposing of the movie must be enough to remove the temporary
    // file.
    DisposeMovie(movie);
    DisposeHandle(data);
    DisposeHandle(description);
    EXPECT_EQ(testutil::ReadFileBytes(target_), "an earlier movie");
    EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"walk.mov"});
}

}  // namespace
