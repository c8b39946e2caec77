// Group plugs whose declared length and member count are far beyond their
// data, and a plug whose chunk is: refused on every kind of stream, with and
// without reader threads, before anything is made for what they announce.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zeb_core/bytepipe.h"
#include "zeb_core/iobitstream.h"
#include "zeb_core/pipebitstream.h"
#include "zeb_core/plugfixture_test.h"
#include "zeb_core/readerfactories.h"

namespace zeb {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A group tag |name| that declares a body of almost 2^31 bits and |count|
// members, and then ends: |value| follows the count in |fields| bits, or as
// a variable-length number for |fields| -1.
Bytes LyingGroup(const char* name, std::uint32_t count, std::uint32_t value, int fields) {
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    stream.WriteString(name, true);
    stream.WriteBits(0x7fffff00u, 32);
    stream.WriteVarUInt(count);
    if (fields < 0) {
        stream.WriteVarUInt(value);
    } else {
        stream.WriteBits(value, fields);
    }
    return testing::StreamBytes(stream);
}

enum class eKind { kMemory, kFile, kPipe };

const char* KindName(eKind kind) {
    switch (kind) {
        case eKind::kMemory:
            return "memory";
        case eKind::kFile:
            return "file";
        case eKind::kPipe:
            return "pipe";
    }
    return "?";
}

// Reads |bytes| through a stream of |kind|.
testing::ReadResult ReadThrough(eKind kind, const Bytes& bytes,
                                const RFIPlugRegistry& registry, bool asynchronous) {
    switch (kind) {
        case eKind::kMemory:
            return testing::ReadFile(bytes, registry, asynchronous);
        case eKind::kFile: {
            std::stringstream file(std::string(bytes.begin(), bytes.end()));
            StdIOBitStream stream(&file, nullptr);
            return testing::ReadStream(stream, registry, asynchronous);
        }
        case eKind::kPipe: {
            // A pipe does not know its length: only the data's end tells.
            ThreadBytePipe pipe(std::int32_t(bytes.size()) + 1);
            pipe.SetWaitForFull(false);
            pipe.Write(bytes.data(), std::int32_t(bytes.size()), true);
            pipe.Close();
            PipeBitStream stream(8, &pipe);
            stream.Reset(BitStream::kReading);
            return testing::ReadStream(stream, registry, asynchronous);
        }
    }
    return {};
}

struct sLyingCase {
    const char* name;
    Bytes file;
};

class LyingGroupTest : public ::testing::TestWithParam<sLyingCase> {
  protected:
    LyingGroupTest() { RegisterReaderFactories(registry_); }
    RFIPlugRegistry registry_;
};

TEST_P(LyingGroupTest, IsRefusedOnEveryStreamKind) {
    testing::Watchdog watchdog(60);
    for (eKind kind : {eKind::kMemory, eKind::kFile, eKind::kPipe}) {
        for (bool asynchronous : {false, true}) {
            const testing::ReadResult result =
                ReadThrough(kind, GetParam().file, registry_, asynchronous);
            EXPECT_NE(result.Outcome(), "")
                << KindName(kind) << (asynchronous ? ", threaded" : "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LyingGroupTest,
    ::testing::Values(
        // 12 bytes: "gp", the length, 2^28 - 1 members, an interleaving mode.
        sLyingCase{"InterleavedGp", LyingGroup("gp", (1u << 28) - 1, 1, 2)},
        sLyingCase{"StretchedGp", LyingGroup("gp", (1u << 28) - 1, 2, 2)},
        sLyingCase{"SequentialGp", LyingGroup("gp", (1u << 28) - 1, 0, 2)},
        sLyingCase{"PlainGroup", LyingGroup("grp", (1u << 28) - 1, 0, 0)},
        // The count, a grain of 64, then sizes that are not there.
        sLyingCase{"ParallelGroup", LyingGroup("pargrp", (1u << 28) - 1, 64, -1)},
        // 41 bytes found by fuzzing: a "umf" plug whose first chunk declares
        // 2^29 bits. A stream that does not know its length took the chunk's
        // 64 MB and cleared them before it found the data's end.
        sLyingCase{"UmfChunk",
                   Bytes{0x22, 0x75, 0x6d, 0x66, 0x18, 0x02, 0x00, 0x26, 0x3e, 0xff, 0x01,
                         0x00, 0x00, 0x0b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x90, 0x04, 0x00, 0x00, 0x80, 0x3f, 0x00,
                         0x00, 0x01, 0x32, 0x00, 0x40, 0x62, 0x00, 0x70}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(LyingGroupFile, IsTwelveBytes) {
    EXPECT_EQ(LyingGroup("gp", (1u << 28) - 1, 1, 2).size(), 12u);
}

}  // namespace
}  // namespace zeb
