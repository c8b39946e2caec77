// The pipe bit stream: reading fields fed by another thread, the end of the
// input, and handing unread bytes back to the pipe.
#include "zeb_core/pipebitstream.h"

#include "zeb_core/errorx.h"
#include "zeb_core/iobitstream.h"
#include "zeb_core/streamfixture_test.h"
#include "zeb_core/testlog_test.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <numeric>
#include <sstream>
#include <vector>

namespace zeb {
namespace {

using namespace std::chrono_literals;

// The pipe holds 4 bytes and the stream 8, far less than the 300 numbers, so the reader has to
// refill again and again while this thread is still writing.
TEST(PipeBitStreamTest, ReadsFieldsAsTheFeederDeliversThem) {
    testing::Watchdog watchdog;
    ThreadBytePipe pipe(4);
    pipe.SetWaitForFull(false);
    PipeBitStream stream(8, &pipe);
    stream.Reset(BitStream::kReading);
    MemBitStream source;
    source.Reset(BitStream::kWriting);
    // The values run from 0 to 299 * 977 = 292123, so small and large numbers both pass through
    // the variable-length coding.
    for (std::uint32_t i = 0; i < 300; ++i) source.WriteVarUInt(i * 977);
    source.WriteString("end", true);
    const auto bytes = testing::StreamBytes(source);

    auto reader = std::async(std::launch::async, [&] {
        for (std::uint32_t i = 0; i < 300; ++i) {
            if (stream.ReadVarUInt() != i * 977) return std::string("bad number");
        }
        std::string text;
        stream.ReadString(text, true);
        return text;
    });
    // Three bytes at a time, so that a field may be cut between two writes; the last piece is
    // shorter when the size is no multiple of 3.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        pipe.Write(bytes.data() + i,
                   std::int32_t(std::min<std::size_t>(3, bytes.size() - i)), true);
    }
    pipe.Close();
    ASSERT_EQ(reader.wait_for(20s), std::future_status::ready);
    // get() waits for the reader's result, so Consumed() below no longer races with the thread
    // that used the stream.
    EXPECT_EQ(reader.get(), "end");
    EXPECT_GT(stream.Consumed(), 0);
}

TEST(PipeBitStreamTest, ClosedEmptyPipeIsTheEndOfFile) {
    testing::LogCapture log;
    ThreadBytePipe pipe(16);
    pipe.Close();
    PipeBitStream stream(8, &pipe);
    stream.Reset(BitStream::kReading);
    // A try block instead of EXPECT_THROW, because the two texts inside the error are checked as
    // well.
    try {
        stream.ReadBits(8);
        ADD_FAILURE() << "no error";
    } catch (const ErrorX& error) {
        EXPECT_STREQ(error.Where(), "underflow");
        EXPECT_STREQ(error.Message(), "end of file reached");
    }
    ASSERT_FALSE(log.Lines().empty());
    // The whole line is compared, so the 27 in the prefix and the count of 9 logged for an 8-bit
    // read are both pinned by this test.
    EXPECT_EQ(log.Lines()[0],
              "zeb_core/pipebitstream(27): was trying to read 9 bytes...\n");
}

TEST(PipeBitStreamTest, NonBlockingStreamRefusesToWait) {
    ThreadBytePipe pipe(16);
    PipeBitStream stream(8, &pipe);
    stream.Reset(BitStream::kReading);
    // The pipe is open and empty and no other thread writes to it, so a read that waited here
    // would never return.
    stream.blocking = false;
    EXPECT_THROW(stream.ReadBits(1), BitStreamX);
}

TEST(PipeBitStreamTest, ReleaseHandsUnreadWholeBytesBack) {
    ThreadBytePipe pipe(64);
    pipe.SetWaitForFull(false);
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
    pipe.Write(bytes, 5, false);
    pipe.Close();
    PipeBitStream stream(8, &pipe);
    stream.Reset(BitStream::kReading);
    EXPECT_EQ(stream.ReadBits(8), 1u);
    stream.ReadBits(4);
    // The refused call must leave the stream usable: the next four bits complete the second byte,
    // and the release then succeeds with 3, 4 and 5 unread.
    EXPECT_EQ(stream.ReleasePipe(), nullptr);  // not on a byte boundary
    stream.ReadBits(4);
    EXPECT_EQ(stream.ReleasePipe(), &pipe);
    std::uint8_t rest[8];
    ASSERT_EQ(pipe.Read(rest, 8), 3);
    EXPECT_EQ(rest[0], 3);
    EXPECT_EQ(rest[2], 5);
}

// Streams that do not know their length: a pipe and a C++ stream holding
// |bytes|, ready for reading.
struct LengthlessStream {
    // Members are destroyed in reverse order, so the stream goes before the pipe or file it points
    // to. Both sources live on the heap, which keeps those raw pointers good when the struct is
    // moved.
    std::unique_ptr<ThreadBytePipe> pipe;
    std::unique_ptr<std::stringstream> file;
    std::unique_ptr<BitStream> stream;
};

LengthlessStream MakeLengthless(bool overPipe, const std::vector<std::uint8_t>& bytes) {
    LengthlessStream made;
    if (overPipe) {
        // Nobody reads yet, so the pipe gets room for all the bytes plus one before the single
        // Write on this thread.
        made.pipe = std::make_unique<ThreadBytePipe>(std::int32_t(bytes.size()) + 1);
        made.pipe->SetWaitForFull(false);
        made.pipe->Write(bytes.data(), std::int32_t(bytes.size()), true);
        made.pipe->Close();
        made.stream = std::make_unique<PipeBitStream>(8, made.pipe.get());
        made.stream->Reset(BitStream::kReading);
    } else {
        made.file =
            std::make_unique<std::stringstream>(std::string(bytes.begin(), bytes.end()));
        made.stream = std::make_unique<StdIOBitStream>(made.file.get(), nullptr);
    }
    return made;
}

// A damaged file that declares a chunk of 64 MB over a few bytes: the read
// fails when the bytes end, having claimed about what they hold, not what
// was declared.
TEST(LengthlessStreamTest, ProvideClaimsNoMoreThanTheBytesThere) {
    testing::LogCapture log;
    for (const bool overPipe : {true, false}) {
        SCOPED_TRACE(overPipe ? "pipe" : "C++ stream");
        LengthlessStream s = MakeLengthless(overPipe, std::vector<std::uint8_t>(41, 7));
        // 1 << 29 bits are 67108864 bytes, while the source holds 41.
        EXPECT_THROW(s.stream->Provide(1 << 29), ErrorX);
        EXPECT_LE(s.stream->buffer.capacity, 8 * 256 * 1024);
    }
}

// A chunk longer than a step still ends up whole and in order at the
// position.
TEST(LengthlessStreamTest, ProvideOfManyStepsKeepsEveryBit) {
    std::vector<std::uint8_t> bytes(300000);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t(0));
    // The plain count repeats every 256 bytes and would hide a shift by that much. Mixing in the
    // high part of the index breaks the period: byte 1792 becomes 0 ^ 7 = 7.
    for (std::size_t i = 0; i < bytes.size(); i += 7) bytes[i] ^= std::uint8_t(i >> 8);
    for (const bool overPipe : {true, false}) {
        SCOPED_TRACE(overPipe ? "pipe" : "C++ stream");
        LengthlessStream s = MakeLengthless(overPipe, bytes);
        BitStream& stream = *s.stream;
        // One byte is read first, so Provide starts from a position that is not zero.
        ASSERT_EQ(stream.ReadBits(8), bytes[0]);
        const std::int32_t n = std::int32_t(bytes.size()) - 1;
        stream.Provide(8 * n);
        ASSERT_EQ(stream.buffer.position % 8, 0);
        const std::uint8_t* at = stream.buffer.data + stream.buffer.position / 8;
        EXPECT_TRUE(std::equal(bytes.begin() + 1, bytes.end(), at));
    }
}

}  // namespace
}  // namespace zeb
