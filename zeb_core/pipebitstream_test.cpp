// The pipe bit stream: reading fields fed by another thread, the end of the
// input, and handing unread bytes back to the pipe.
#include "zeb_core/pipebitstream.h"

#include "zeb_core/errorx.h"
#include "zeb_core/streamfixture_test.h"
#include "zeb_core/testlog_test.h"

#include <gtest/gtest.h>

#include <future>

namespace zeb {
namespace {

using namespace std::chrono_literals;

TEST(PipeBitStreamTest, ReadsFieldsAsTheFeederDeliversThem) {
    testing::Watchdog watchdog;
    ThreadBytePipe pipe(4);
    pipe.SetWaitForFull(false);
    PipeBitStream stream(8, &pipe);
    stream.Reset(BitStream::kReading);
    MemBitStream source;
    source.Reset(BitStream::kWriting);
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
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        pipe.Write(bytes.data() + i,
                   std::int32_t(std::min<std::size_t>(3, bytes.size() - i)), true);
    }
    pipe.Close();
    ASSERT_EQ(reader.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(reader.get(), "end");
    EXPECT_GT(stream.Consumed(), 0);
}

TEST(PipeBitStreamTest, ClosedEmptyPipeIsTheEndOfFile) {
    testing::LogCapture log;
    ThreadBytePipe pipe(16);
    pipe.Close();
    PipeBitStream stream(8, &pipe);
    stream.Reset(BitStream::kReading);
    try {
        stream.ReadBits(8);
        ADD_FAILURE() << "no error";
    } catch (const ErrorX& error) {
        EXPECT_STREQ(error.Where(), "underflow");
        EXPECT_STREQ(error.Message(), "end of file reached");
    }
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines()[0],
              "zeb_core/pipebitstream(27): was trying to read 9 bytes...\n");
}

TEST(PipeBitStreamTest, NonBlockingStreamRefusesToWait) {
    ThreadBytePipe pipe(16);
    PipeBitStream stream(8, &pipe);
    stream.Reset(BitStream::kReading);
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
    EXPECT_EQ(stream.ReleasePipe(), nullptr);  // not on a byte boundary
    stream.ReadBits(4);
    EXPECT_EQ(stream.ReleasePipe(), &pipe);
    std::uint8_t rest[8];
    ASSERT_EQ(pipe.Read(rest, 8), 3);
    EXPECT_EQ(rest[0], 3);
    EXPECT_EQ(rest[2], 5);
}

}  // namespace
}  // namespace zeb
