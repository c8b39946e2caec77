// Test doubles shared by the library's tests: a synthetic reader whose
// pixels encode their row and column, a recording writer that can be told
// to fail, a progress listener that counts, and a fixture that gives each
// test a fresh library state in a scratch folder.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/talmo/filesp.h"
#include "platform/talmo/talmoerror.h"
#include "rastrel/exfile.h"
#include "rastrel/formattable.h"
#include "rastrel/imageq.h"
#include "rastrel/imfile.h"
#include "rastrel/imlink.h"
#include "rastrel/progress.h"
#include "rastrel/settings.h"
#include "testutil/testutil.h"

namespace rstest {

// One pixel of a tiled image, read and written through a 1 x 1 flat image.
inline std::uint32_t TilePixel(CTiImage& tiles, long x, long y) {
    std::unique_ptr<CImage> one(NewFlatImage(1, 1));
    CRsActiveAreaSaver keep(&tiles);
    tiles.SetActiveArea(CiRect{y, x, y + 1, x + 1});
    if (one == nullptr || tiles.CopyIVsTo(*one) != 0 || one->Hold() == 0) return 0xDEAD;
    const std::uint32_t value = one->Pixels()[0];
    one->Release(0, 0);
    return value;
}
inline void SetTilePixel(CTiImage& tiles, long x, long y, std::uint32_t value) {
    std::unique_ptr<CImage> one(NewFlatImage(1, 1));
    ASSERT_NE(one, nullptr);
    ASSERT_NE(one->Hold(), 0);
    one->Pixels()[0] = value;
    one->Release(1, 0);
    CRsActiveAreaSaver keep(&tiles);
    tiles.SetActiveArea(CiRect{y, x, y + 1, x + 1});
    ASSERT_EQ(tiles.CopyIVsFrom(*one), 0);
}
// A new tiled image of kind 6 (a CTiImage), owned by the caller.
inline CTiImage* NewTiles(long w, long h, long side) {
    CImageQ made(nullptr, kImageIs_CTiImage);
    if (made.Allocate(w, h, side) != 0) return nullptr;
    return static_cast<CTiImage*>(made.Detach());
}

inline constexpr std::uint32_t kFakeType = 0x46414B45;  // 'FAKE'

// The pixel the fake reader delivers at (x, y).
inline std::uint32_t FakePixel(long x, long y) {
    return 0xFF000000u | std::uint32_t(y & 0xFFF) << 12 | std::uint32_t(x & 0xFFF);
}

// A reader of "fake" files: the file holds the text "W H", the pixels are
// FakePixel. It records every row it delivers and every ReadRows call.
class CFakeReader : public CImFile {
  public:
    CFakeReader(const CFileSp& location, long rowsPerCall)
        : CImFile(location, rowsPerCall) {
        OpenSource();
    }
    long Parse(bool) override {
        std::string text;
        if (rsutil::ReadWholeFile(Location().Path(), 64, text) != 0) return -36;
        long w = 0, h = 0;
        if (std::sscanf(text.c_str(), "%ld %ld", &w, &h) != 2 || w <= 0 || h <= 0)
            return 1;
        width_ = nativeWidth_ = w;
        height_ = nativeHeight_ = h;
        fileType_ = kFakeType;
        hdpi_ = vdpi_ = 150.0f;
        bitDepth_ = 24;
        parsed_ = true;
        return 0;
    }
    long SkipRows(long count) override {
        nextRow_ += count;
        return nextRow_ <= height_ ? 0 : 1;
    }
    long ReadRows(std::uint8_t* buffer, std::size_t rowBytes) override {
        calls.push_back(0);
        for (long r = 0; r < rowsPerCall_ && nextRow_ < height_; ++r, ++nextRow_) {
            auto* row =
                reinterpret_cast<std::uint32_t*>(buffer + std::size_t(r) * rowBytes);
            for (long x = 0; x < width_; ++x) row[x] = FakePixel(x, nextRow_);
            rows.push_back(nextRow_);
            ++calls.back();
        }
        return 0;
    }
    static CImFile* Make(const CFileSp& location, long rowsPerCall, long) {
        auto* reader = new CFakeReader(location, rowsPerCall);
        last = reader;
        return reader;
    }
    std::vector<long> rows;   // file rows delivered, in order
    std::vector<long> calls;  // rows delivered by each ReadRows
    static inline CFakeReader* last = nullptr;
};

// What the recording writer saw.
struct sWriterLog {
    long width = 0, height = 0;
    bool alpha = false;
    float hdpi = 0, vdpi = 0;
    std::vector<long> passes;  // the pass index of every row written
    std::vector<std::uint32_t> firstPixels;
    long failAtRow = -1;  // the row whose write fails (-1: none)
    long passCount = 1;
    bool topDown = true;
};

// A writer of "fake" files: the file holds the first pixel of every row as
// text. Fails at log().failAtRow with -36 after writing part of the file.
class CRecordingWriter : public CExFile {
  public:
    explicit CRecordingWriter(const CFileSp& location) : CExFile(location) {
        CreateTarget();
        passCount_ = Log().passCount;
        topDown_ = Log().topDown;
    }
    long Begin(long width, long height, bool hasAlpha, float hdpi, float vdpi) override {
        width_ = width;
        height_ = height;
        Log().width = width;
        Log().height = height;
        Log().alpha = hasAlpha;
        Log().hdpi = hdpi;
        Log().vdpi = vdpi;
        begun_ = true;
        return 0;
    }
    long WriteRow(const std::uint8_t* pixels) override {
        const long index = static_cast<long>(Log().passes.size());
        std::uint32_t first;
        std::memcpy(&first, pixels, 4);
        const std::string text = std::to_string(first) + "\n";
        TALMO_RETURN_IF_ERROR(Write(text.data(), text.size()));
        if (index == Log().failAtRow) return -36;
        Log().passes.push_back(CurrentPass());
        Log().firstPixels.push_back(first);
        ++rowsWritten_;
        return 0;
    }
    static CExFile* Make(const CFileSp& location, long) {
        return new CRecordingWriter(location);
    }
    static sWriterLog& Log() {
        static sWriterLog log;
        return log;
    }
};

class CCountingListener : public MRsProgressListener {
  public:
    void Begin(const std::string&, long t) override { totals.push_back(t); }
    void Advance(long) override { ++advances; }
    void End() override { ++ends; }
    std::vector<long> totals;
    long advances = 0;
    long ends = 0;
};

// A preference store in memory.
class CMemoryStore : public MRsPreferenceStore {
  public:
    long Get(const std::string& s, const std::string& k, std::string& bytes) override {
        auto it = entries.find(s + "/" + k);
        if (it == entries.end()) return 6;
        bytes = it->second;
        return 0;
    }
    long Put(const std::string& s, const std::string& k,
             const std::string& bytes) override {
        entries[s + "/" + k] = bytes;
        return 0;
    }
    std::map<std::string, std::string> entries;
};

// A fresh library for each test: the user's data folder in a scratch
// folder, an in-memory preference store, the library started, the fake
// format registered as ".fak" and the progress counted.
class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CFileSp::SetUserDataFolder(scratch_.path().string());
        SetPreferenceStore(&store_);
        CImLink::Terminate();
        CImLink::Initialize();
        CRastrel_InternalRW::InitializeReader_Custom(kFakeType, ".fak", "Fake",
                                                     &CFakeReader::Make);
        CRastrel_InternalRW::InitializeWriter_Custom(kFakeType, ".fak", "Fake",
                                                     &CRecordingWriter::Make, nullptr);
        CRecordingWriter::Log() = sWriterLog{};
        CRsProgress::SetListener(&progress_);
    }
    void TearDown() override {
        CRsProgress::SetListener(nullptr);
        CImLink::Terminate();
        SetPreferenceStore(nullptr);
        CFileSp::SetUserDataFolder("");
    }
    // Writes a fake image file of |w| x |h| named |name|; answers its path.
    std::string FakeFile(const std::string& name, long w, long h) {
        const std::string path = (scratch_ / name).string();
        testutil::WriteFileBytes(path, std::to_string(w) + " " + std::to_string(h));
        return path;
    }
    // The names of the files in the scratch folder, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(scratch_.path())) {
            if (e.is_regular_file()) names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    testutil::ScratchDir scratch_;
    CMemoryStore store_;
    CCountingListener progress_;
};

}  // namespace rstest
