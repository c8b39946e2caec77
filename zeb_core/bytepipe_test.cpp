// Byte rings and the thread-safe pipe: capacity, growth across the wrap,
// Unread, and the blocking reads with close, end of input and abort. Every
// wait is bounded.
#include "zeb_core/bytepipe.h"

#include "zeb_core/errorx.h"
#include "zeb_core/streamfixture_test.h"

#include <gtest/gtest.h>

#include <future>
#include <numeric>
#include <vector>

namespace zeb {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes Count(int n, int first = 0) {
    Bytes bytes(static_cast<std::size_t>(n));
    // Values count up from |first| and wrap after 255, so a lost or swapped byte shows up in a
    // comparison.
    std::iota(bytes.begin(), bytes.end(), std::uint8_t(first));
    return bytes;
}

Bytes ReadAll(BytePipe& pipe, int n) {
    Bytes bytes(static_cast<std::size_t>(n));
    // The -1 of an aborted pipe becomes an empty result here, so the abort test calls Read
    // directly.
    bytes.resize(std::size_t(std::max(pipe.Read(bytes.data(), n), 0)));
    return bytes;
}

TEST(BytePipeTest, RingOfEightHoldsSeven) {
    BytePipe pipe(8);
    const Bytes ten = Count(10);
    EXPECT_EQ(pipe.Write(ten.data(), 10, false), 7);
    EXPECT_EQ(pipe.Used(), 7);
    EXPECT_EQ(pipe.Free(), 0);
    // A full ring takes nothing without growth, and the read below shows that the refused byte
    // overwrote nothing.
    EXPECT_EQ(pipe.Write(ten.data(), 1, false), 0);
    EXPECT_EQ(ReadAll(pipe, 10), Count(7));
}

TEST(BytePipeTest, GrowingAWrappedFullRingKeepsTheOrder) {
    BytePipe pipe(8);
    const Bytes bytes = Count(7);
    pipe.Write(bytes.data(), 5, false);
    EXPECT_EQ(ReadAll(pipe, 5), Count(5));
    pipe.Write(bytes.data(), 7, false);  // wraps: positions 5 .. 3
    EXPECT_EQ(pipe.Free(), 0);
    // Values from 100 on cannot be mistaken for the 0..6 already in the ring.
    const Bytes more = Count(3, 100);
    EXPECT_EQ(pipe.Write(more.data(), 3, true), 3);
    // The ring is full, so 3 bytes are asked for, but growth is at least the old capacity: 8 + 8 =
    // 16.
    EXPECT_EQ(pipe.Capacity(), 16);
    Bytes expected = bytes;
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(ReadAll(pipe, 20), expected);

    // The ring is now empty with 15 bytes free, so 40 bytes ask for 25 more. That exceeds the
    // capacity of 16, and 16 + 25 = 41 just holds them.
    const Bytes large = Count(40);
    EXPECT_EQ(pipe.Write(large.data(), 40, true), 40);
    EXPECT_GE(pipe.Capacity(), 41);
    EXPECT_EQ(ReadAll(pipe, 40), large);
}

TEST(BytePipeTest, UnreadWrapsToTheEndAndReadsBackInOrder) {
    BytePipe pipe(8);
    const Bytes bytes = Count(3, 10);
    pipe.Write(bytes.data(), 1, false);
    ReadAll(pipe, 1);  // read position 1
    // Only one byte fits in front of position 1; the other two land at positions 6 and 7.
    EXPECT_EQ(pipe.Unread(bytes.data(), 3, false), 3);
    EXPECT_EQ(ReadAll(pipe, 3), bytes);
}

TEST(BytePipeTest, ReadToHandsBothPiecesAcrossTheWrap) {
    struct Sink : ByteSink {
        void Take(const std::uint8_t* bytes, std::int32_t n) override {
            pieces.emplace_back(bytes, bytes + n);
        }
        std::vector<Bytes> pieces;
    } sink;
    BytePipe pipe(8);
    const Bytes bytes = Count(7);
    pipe.Write(bytes.data(), 6, false);
    ReadAll(pipe, 6);
    // Both positions are at 6, so two bytes fill the end of the block and three continue at its
    // start.
    pipe.Write(bytes.data(), 5, false);
    EXPECT_EQ(pipe.ReadTo(sink, 5), 5);
    ASSERT_EQ(sink.pieces.size(), 2u);
    EXPECT_EQ(sink.pieces[0], Count(2));
    EXPECT_EQ(sink.pieces[1], Count(3, 2));
}

TEST(BytePipeTest, EmptyRingGrowsOnFirstWrite) {
    BytePipe pipe(0);
    const Bytes bytes = Count(5);
    // Capacity 0 has no free space, so nothing is written until growth is allowed.
    EXPECT_EQ(pipe.Write(bytes.data(), 5, false), 0);
    EXPECT_EQ(pipe.Write(bytes.data(), 5, true), 5);
    EXPECT_EQ(ReadAll(pipe, 5), bytes);
}

TEST(ThreadBytePipeTest, WaitForFullWaitsForTheWholeRequest) {
    testing::Watchdog watchdog;
    ThreadBytePipe pipe(64);
    const Bytes bytes = Count(10);
    // The pipe is declared before the future, whose destructor waits for the thread, so the pipe
    // outlives its reader.
    auto reader = std::async(std::launch::async, [&] { return ReadAll(pipe, 10); });
    pipe.Write(bytes.data(), 4, false);
    // Four of ten bytes must not satisfy the read. The check also holds if the reader thread has
    // not started yet.
    EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);
    pipe.Write(bytes.data() + 4, 6, false);
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reader.get(), bytes);
}

TEST(ThreadBytePipeTest, WithoutWaitForFullOneByteSuffices) {
    testing::Watchdog watchdog;
    ThreadBytePipe pipe(64);
    pipe.SetWaitForFull(false);
    // Whether the reader starts before or after the write makes no difference, as the byte stays
    // in the pipe until it is read.
    auto reader = std::async(std::launch::async, [&] { return ReadAll(pipe, 10); });
    const Bytes one = Count(1, 7);
    pipe.Write(one.data(), 1, false);
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reader.get(), one);
}

TEST(ThreadBytePipeTest, ClosingWakesTheReaderWithWhatIsLeft) {
    testing::Watchdog watchdog;
    ThreadBytePipe pipe(64);
    const Bytes bytes = Count(3);
    pipe.Write(bytes.data(), 3, false);
    auto reader = std::async(std::launch::async, [&] { return ReadAll(pipe, 10); });
    // Three bytes are there but ten were asked for, so only the close below ends the wait.
    EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);
    pipe.Close();
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reader.get(), bytes);
    // Closing takes precedence over growth: the write returns 0 even with |grow| set.
    EXPECT_EQ(pipe.Write(bytes.data(), 3, true), 0);
    // A closed, drained pipe answers at once with 0 bytes instead of blocking.
    EXPECT_EQ(ReadAll(pipe, 10), Bytes());
    pipe.Rewind();
    EXPECT_FALSE(pipe.IsClosed());
    EXPECT_EQ(pipe.Write(bytes.data(), 3, true), 3);
}

TEST(ThreadBytePipeTest, EndOfInputWakesTheReader) {
    testing::Watchdog watchdog;
    ThreadBytePipe pipe(64);
    auto reader = std::async(std::launch::async, [&] { return ReadAll(pipe, 10); });
    const Bytes bytes = Count(2);
    pipe.Write(bytes.data(), 2, false);
    // The flag follows the write; set earlier, it could release the reader before the two bytes
    // arrive.
    pipe.SetEndOfInput(true);
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reader.get(), bytes);
}

TEST(ThreadBytePipeTest, AbortMakesAWaitingReaderReturnMinusOne) {
    testing::Watchdog watchdog;
    ThreadBytePipe pipe(64);
    auto reader = std::async(std::launch::async, [&] {
        std::uint8_t byte;
        return pipe.Read(&byte, 1);
    });
    EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);
    pipe.SetAborted(true);
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reader.get(), -1);
    // The aborted flag stays set, so later waits fail at once.
    EXPECT_FALSE(pipe.WaitForData(1));
}

TEST(ThreadBytePipeTest, FeederAndReaderMoveEveryByteInOrder) {
    testing::Watchdog watchdog;
    ThreadBytePipe pipe(16);
    // Each read takes whatever is there, up to 37 bytes, so the pieces vary with the timing of the
    // threads.
    pipe.SetWaitForFull(false);
    const Bytes bytes = testing::Pattern(20000, 5);
    auto reader = std::async(std::launch::async, [&] {
        Bytes got;
        std::uint8_t chunk[37];
        for (;;) {
            const std::int32_t n = pipe.Read(chunk, 37);
            // Without an abort, 0 comes back only once the pipe is closed and empty, which ends
            // the loop.
            if (n <= 0) break;
            got.insert(got.end(), chunk, chunk + n);
        }
        return got;
    });
    for (std::size_t i = 0; i < bytes.size(); i += 101) {
        const auto n = std::int32_t(std::min<std::size_t>(101, bytes.size() - i));
        // Write never blocks. A piece of 101 bytes exceeds the 15 that the first ring can hold, so
        // the ring grows, possibly while wrapped. The last piece has 20000 - 198 * 101 = 2 bytes.
        pipe.Write(bytes.data() + i, n, true);
    }
    // Without the close the reader would wait forever after the last byte.
    pipe.Close();
    ASSERT_EQ(reader.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(reader.get(), bytes);
}

}  // namespace
}  // namespace zeb
