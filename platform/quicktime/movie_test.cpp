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

std::string TagOf(CodecType type) {
    std::string tag;
    for (int shift = 24; shift >= 0; shift -= 8) {
        tag += char(type >> shift);
    }
    return tag;
}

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
    const std::string out = movietest::Run(std::string("compare -metric ") + metric +
                                           " '" + a + "' '" + b + "' null: 2>&1");
    return out.rfind("inf", 0) == 0 ? 1e9 : std::atof(out.c_str());
}

class MovieFormatTest
    : public ::testing::TestWithParam<std::tuple<CodecType, std::pair<int, int>>> {
  protected:
    void SetUp() override {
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
    ASSERT_EQ(movietest::WriteMovie(path, run), noErr);
    EXPECT_EQ(run.frameError, noErr);
    EXPECT_EQ(run.sampleError, noErr);
    EXPECT_EQ(run.resourceError, noErr);
    EXPECT_EQ(run.closeError, noErr);
    EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"walk.mov"});

    const nlohmann::json probe = movietest::Probe(path);
    ASSERT_FALSE(probe.is_discarded());
    EXPECT_EQ(probe["format"]["format_name"], "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(probe["format"]["tags"]["major_brand"], "qt  ");
    ASSERT_EQ(probe["streams"].size(), 1u);
    const nlohmann::json& stream = probe["streams"][0];
    EXPECT_EQ(stream["codec_type"], "video");
    EXPECT_EQ(stream["codec_tag_string"], TagOf(codec));
    EXPECT_EQ(stream["time_base"], "1/600");
    EXPECT_EQ(stream["width"], width);
    EXPECT_EQ(stream["height"], height);
    EXPECT_EQ(stream["nb_frames"], "5");
    ASSERT_EQ(probe["packets"].size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(probe["packets"][i]["duration"], 60) << i;
        EXPECT_EQ(probe["packets"][i]["pts"], 60 * int(i)) << i;
        EXPECT_EQ(probe["packets"][i]["flags"].get<std::string>().substr(0, 1), "K") << i;
    }

    // Every frame decodes to the pixels that went in: exactly for the
    // lossless codecs, closely for JPEG at high quality.
    int status = -1;
    movietest::Run("ffmpeg -v error -y -i '" + path + "' -pix_fmt rgb24 '" +
                       (dir_ / "out%d.png").string() + "' 2>&1",
                   &status);
    ASSERT_EQ(status, 0);
    for (int f = 0; f < 5; ++f) {
        const std::string source = (dir_ / ("in" + std::to_string(f) + ".ppm")).string();
        movietest::WritePpm(source, width, height, movietest::Frame(width, height, f));
        const std::string decoded =
            (dir_ / ("out" + std::to_string(f + 1) + ".png")).string();
        if (codec == kJPEGCodecType) {
            EXPECT_GE(Compare("PSNR", source, decoded), 35.0) << "frame " << f;
        } else {
            EXPECT_EQ(Compare("AE", source, decoded), 0.0) << "frame " << f;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    CodecsAndSizes, MovieFormatTest,
    ::testing::Combine(::testing::Values(kJPEGCodecType, kPNGCodecType, kRawCodecType),
                       ::testing::Values(std::make_pair(2500, 1875),
                                         std::make_pair(301, 199), std::make_pair(1, 1))),
    [](const auto& p) {
        std::string tag = TagOf(std::get<0>(p.param));
        if (tag.back() == ' ') {
            tag.pop_back();
        }
        return tag + "_" + std::to_string(std::get<1>(p.param).first) + "x" +
               std::to_string(std::get<1>(p.param).second);
    });

}  // namespace
