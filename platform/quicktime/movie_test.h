// Helpers of the movie layer's tests: frames of known pixels, a movie
// written through the calls in the order the program's movie maker makes
// them, and the outside tools (ffprobe, ffmpeg, ImageMagick) that read it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/quicktime/quicktime.h"
#include "testutil/testutil.h"

namespace movietest {

// Frame |f| of a width x height movie: gradients with a block pattern, so
// that a shifted row or a swapped channel shows. 0x00RRGGBB words.
inline std::vector<std::uint32_t> Frame(int width, int height, int f) {
    std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t r = std::uint32_t(x * 255 / (width > 1 ? width - 1 : 1));
            const std::uint32_t g =
                std::uint32_t(y * 255 / (height > 1 ? height - 1 : 1));
            const std::uint32_t b = std::uint32_t(((x / 16 + y / 16 + f) % 3) * 100 + 20);
            pixels[std::size_t(y) * width + x] = r << 16 | g << 8 | b;
        }
    }
    return pixels;
}

// Stores |pixels| into the offscreen's pixel map as big-endian A R G B,
// row by row at its row bytes.
inline void CopyToWorld(GWorldPtr world, const std::vector<std::uint32_t>& pixels) {
    PixMapHandle pm = GetGWorldPixMap(world);
    LockPixels(pm);
    const PixMap& map = **pm;
    const int width = map.bounds.right - map.bounds.left;
    const int height = map.bounds.bottom - map.bounds.top;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint8_t*>(map.baseAddr) +
                    std::size_t(y) * std::size_t(GetPixRowBytes(pm));
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = pixels[std::size_t(y) * width + x];
            row[4 * x] = 0xFF;
            row[4 * x + 1] = std::uint8_t(p >> 16);
            row[4 * x + 2] = std::uint8_t(p >> 8);
            row[4 * x + 3] = std::uint8_t(p);
        }
    }
    UnlockPixels(pm);
}

// Writes |pixels| as a binary PPM, for ImageMagick to compare against.
inline void WritePpm(const std::string& path, int width, int height,
                     const std::vector<std::uint32_t>& pixels) {
    std::string bytes =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (std::uint32_t p : pixels) {
        bytes += char(p >> 16);
        bytes += char(p >> 8);
        bytes += char(p);
    }
    testutil::WriteFileBytes(path, bytes);
}

// The standard output of |command|, and its exit status in |status|.
inline std::string Run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return out;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    const int s = ::pclose(pipe);
    if (status) {
        *status = s;
    }
    return out;
}

inline bool HaveTool(const char* name) {
    int status = -1;
    Run(std::string("command -v ") + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

// ffprobe's view of |path|: format, streams and packets as JSON.
inline nlohmann::json Probe(const std::string& path) {
    const std::string out =
        Run("ffprobe -v error -print_format json -show_format -show_streams "
            "-show_packets '" +
            path + "'");
    return nlohmann::json::parse(out, nullptr, false);
}

// One movie written by the calls, the way the movie maker makes them.
struct sMovieRun {
    CodecType codec = kJPEGCodecType;
    CodecQ quality = codecHighQuality;
    int width = 0;
    int height = 0;
    int frames = 5;
    Fixed rate = 10 << 16;  // frames per second; duration 600 / rate
    // A frame index whose offscreen gets this other size (-1: none).
    int badFrame = -1;
    // The first errors met, by call.
    OSErr frameError = noErr;
    OSErr sampleError = noErr;
    OSErr resourceError = noErr;
    OSErr closeError = noErr;
};

inline void MakeWorld(GWorldPtr* world, int width, int height) {
    const Rect bounds{0, 0, std::int16_t(height), std::int16_t(width)};
    ASSERT_EQ(NewGWorld(world, 32, &bounds, nullptr, nullptr, 0), noErr);
}

// Writes the movie of |run| to |path|; answers CreateMovieFile's error.
inline OSErr WriteMovie(const std::string& path, sMovieRun& run) {
    FSSpec fileSpec;
    const OSErr found = NativePathNameToFSSpec(path.c_str(), &fileSpec, 0);
    EXPECT_TRUE(found == noErr || found == fnfErr) << found;
    ComponentInstance compressor =
        OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
    EXPECT_NE(compressor, nullptr);
    GWorldPtr world = nullptr;
    MakeWorld(&world, run.width, run.height);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    auto description = reinterpret_cast<ImageDescriptionHandle>(NewHandle(4));
    CopyToWorld(world, Frame(run.width, run.height, 0));
    const Rect centre{std::int16_t(run.height / 2), std::int16_t(run.width / 2),
                      std::int16_t(run.height / 2 + 1), std::int16_t(run.width / 2 + 1)};
    EXPECT_EQ(SCSetTestImagePixMap(compressor, GetGWorldPixMap(world), &centre, 1),
              noErr);
    EXPECT_EQ(SCDefaultPixMapSettings(compressor, GetGWorldPixMap(world), 1), noErr);
    SCSpatialSettings spatial;
    SCTemporalSettings temporal;
    EXPECT_EQ(SCGetInfo(compressor, scSpatialSettingsType, &spatial), noErr);
    EXPECT_EQ(SCGetInfo(compressor, scTemporalSettingsType, &temporal), noErr);
    spatial.codecType = run.codec;
    spatial.spatialQuality = run.quality;
    temporal.frameRate = run.rate;
    EXPECT_EQ(SCSetInfo(compressor, scSpatialSettingsType, &spatial), noErr);
    EXPECT_EQ(SCSetInfo(compressor, scTemporalSettingsType, &temporal), noErr);

    std::int16_t file = 0;
    Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
    const Rect bounds{0, 0, std::int16_t(run.height), std::int16_t(run.width)};
    const OSErr created = CreateMovieFile(&fileSpec, QtFourCC("TVOD"), smCurrentScript,
                                          createMovieFileDeleteCurFile, &file, &movie);
    if (created == noErr) {
        track = NewMovieTrack(movie, FixRatio(std::int16_t(run.width), 1),
                              FixRatio(std::int16_t(run.height), 1), 0);
        media = NewTrackMedia(track, VideoMediaType, 600, nullptr, 0);
        EXPECT_EQ(BeginMediaEdits(media), noErr);
        EXPECT_EQ(SCCompressSequenceBegin(compressor, GetGWorldPixMap(world), &bounds,
                                          &description),
                  noErr);
        for (int f = 0; f < run.frames; ++f) {
            GWorldPtr frameWorld = world;
            Rect frameBounds = bounds;
            if (f == run.badFrame) {
                MakeWorld(&frameWorld, run.width + 1, run.height);
                frameBounds.right = std::int16_t(run.width + 1);
            } else {
                CopyToWorld(world, Frame(run.width, run.height, f));
            }
            Handle data = nullptr;
            std::int32_t size = 0;
            std::int16_t sync = 0;
            const OSErr fe =
                OSErr(SCCompressSequenceFrame(compressor, GetGWorldPixMap(frameWorld),
                                              &frameBounds, &data, &size, &sync));
            if (run.frameError == noErr) {
                run.frameError = fe;
            }
            if (frameWorld != world) {
                DisposeGWorld(frameWorld);
            }
            SCTemporalSettings now;
            SCGetInfo(compressor, scTemporalSettingsType, &now);
            const auto duration = TimeValue(600 / Fix2X(now.frameRate));
            const OSErr se = AddMediaSample(
                media, data, 0, std::uint32_t(size), duration,
                reinterpret_cast<SampleDescriptionHandle>(description), 1, sync, nullptr);
            if (run.sampleError == noErr) {
                run.sampleError = se;
            }
        }
    }
    SCCompressSequenceEnd(compressor);
    UnlockPixels(GetGWorldPixMap(world));
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(world);
    CloseComponent(compressor);
    if (created == noErr) {
        EndMediaEdits(media);
        SetTrackLoadSettings(track, -1, 0, 1, 0);
        InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), 0x10000);
        std::int16_t id = movieInDataForkResID;
        run.resourceError = AddMovieResource(movie, file, &id, nullptr);
        run.closeError = CloseMovieFile(file);
        DisposeMovie(movie);
    }
    DisposeHandle(reinterpret_cast<Handle>(description));
    return created;
}

}  // namespace movietest
