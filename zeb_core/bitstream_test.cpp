// Bit streams: the reset table, variable-length numbers and strings bit for
// bit, hostile string lengths, the memory, null and C++ stream devices.
#include "zeb_core/bitstream.h"

#include "zeb_core/errorx.h"
#include "zeb_core/iobitstream.h"
#include "zeb_core/streamfixture_test.h"
#include "zeb_core/testlog_test.h"

#include <gtest/gtest.h>
#include <ostream>

#include <sstream>
#include <streambuf>

namespace zeb {
namespace {

using testing::BitString;

// A null Message() becomes the empty string, since building a std::string from a null pointer is
// undefined.
std::string Message(const ErrorX& error) {
    return error.Message() ? error.Message() : "";
}

// Fails when the statement returns normally or throws the type with another text. An exception of
// an unrelated type passes through and ends the whole test. It expands to a bare try block, so it
// needs braces of its own inside an if with an else.
#define EXPECT_ERROR(statement, type, text)       \
    try {                                         \
        statement;                                \
        ADD_FAILURE() << "no error: " #statement; \
    } catch (const type& error) {                 \
        EXPECT_EQ(Message(error), text);          \
    }

struct VarUIntCase {
    std::uint32_t value;
    int bits;
    // Expected bits in stream order, bit 0 first, or null to check only the length and the value.
    const char* streamBits;
};

// Names the case in failure messages.
void PrintTo(const VarUIntCase& c, std::ostream* out) {
    *out << c.value << " in " << c.bits << " bits";
}

class VarUIntTest : public ::testing::TestWithParam<VarUIntCase> {};

// Checks the exact encoding first, then decodes it twice. For example 5 is 101 in binary, so n = 3
// is stored as 11000, and the two bits below the top bit follow as 10, which gives 1100010.
TEST_P(VarUIntTest, HasItsLengthAndBitsAndReadsBack) {
    const VarUIntCase& c = GetParam();
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    stream.WriteVarUInt(c.value);
    EXPECT_EQ(stream.buffer.position, c.bits);
    if (c.streamBits) {
        EXPECT_EQ(BitString(stream, 0, c.bits), c.streamBits);
    }
    // Read whole (behind it a word of ones, so that the buffer holds every
    // bit a number can take) and from a stream that hands out its bits one
    // read at a time.
    stream.WriteBits(0xffffffffu, 32);
    // Going from writing to reading puts the end at the last bit written and the position back at
    // 0.
    stream.Reset(BitStream::kReading);
    testing::TrickleBitStream trickle(stream);
    EXPECT_EQ(stream.ReadVarUInt(), c.value);
    // The ones behind the number must stay unread: a decoder that took a bit too many would show
    // it here or in the value.
    EXPECT_EQ(stream.buffer.position, c.bits);
    EXPECT_EQ(trickle.ReadVarUInt(), c.value);
    EXPECT_EQ(trickle.Position(), c.bits);
}

INSTANTIATE_TEST_SUITE_P(
    Values, VarUIntTest,
    ::testing::Values(VarUIntCase{0, 5, "00000"}, VarUIntCase{1, 5, "10000"},
                      VarUIntCase{2, 6, "010000"}, VarUIntCase{5, 7, "1100010"},
                      VarUIntCase{3, 6, "010001"}, VarUIntCase{1u << 30, 35, nullptr},
                      VarUIntCase{0x7fffffffu, 35, nullptr}));

// 0x80000000 has 32 significant bits, and a 5-bit count goes no higher than 31.
TEST(BitStreamTest, VarUIntBeyond31BitsIsRefused) {
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    EXPECT_ERROR(stream.WriteVarUInt(0x80000000u), BitStreamX,
                 "variable-length number out of range");
}

TEST(BitStreamTest, AlignedStringAtPosition3) {
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    stream.WriteBits(0b101, 3);
    stream.WriteString("bbox", true);
    // n = 3, the two bits of 4 below its top bit, zero bits to bit 16.
    EXPECT_EQ(BitString(stream, 3, 13), "1100000000000");
    // The number takes bits 3 to 9 and the padding bits 10 to 15, so the four characters fill
    // bytes 2 to 5.
    EXPECT_EQ(stream.buffer.position, 16 + 32);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stream.buffer.data) + 2, 4), "bbox");

    stream.Reset(BitStream::kReading);
    // The three leading bits have to be read first: the padding is counted from the buffer
    // position, so the reader must start the string at bit 3 as the writer did.
    EXPECT_EQ(stream.ReadBits(3), 0b101u);
    std::string text;
    stream.ReadString(text, true);
    EXPECT_EQ(text, "bbox");
}

// A null pointer is written like an empty string, as the length 0. The second string takes bits 5
// to 9, and its alignment then adds six zero bits up to 16, even though no characters follow.
TEST(BitStreamTest, EmptyStringIsFiveZeroBits) {
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    stream.WriteString(static_cast<const char*>(nullptr), false);
    EXPECT_EQ(stream.buffer.position, 5);
    stream.WriteString("", true);
    EXPECT_EQ(stream.buffer.position, 16);
    EXPECT_EQ(BitString(stream, 0, 16), std::string(16, '0'));
}

TEST(BitStreamTest, StringIntoDynArrayCountsTheNul) {
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    stream.WriteString("umf", true);
    stream.Reset(BitStream::kReading);
    DynArray<char> name;
    stream.ReadString(name, true);
    ASSERT_EQ(name.Count(), 4);
    EXPECT_STREQ(name.Data(), "umf");
}

class ReadStringNulTest : public ::testing::TestWithParam<std::size_t> {};

// The string is put together by hand from its length and raw characters. 10 has four significant
// bits and takes 5 + 3 = 8 bits, 3000 has twelve and takes 5 + 11 = 16, so an aligned read finds
// no padding to skip. The longer text also outgrows the default buffer of 1024 bytes.
TEST_P(ReadStringNulTest, NulInTheMiddleIsRefused) {
    std::string text(GetParam(), 'a');
    text[GetParam() / 2] = '\0';
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    stream.WriteVarUInt(std::uint32_t(text.size()));  // 8 or 16 bits: aligned
    stream.Put(reinterpret_cast<const std::uint8_t*>(text.data()), 0, 8 * text.size());
    stream.Reset(BitStream::kReading);
    std::string read;
    EXPECT_ERROR(stream.ReadString(read, true), ErrorX, "NULL in the middle of string");
}

INSTANTIATE_TEST_SUITE_P(ShortAndLong, ReadStringNulTest, ::testing::Values(10, 3000));

// The length 1000000 takes 24 bits and the string behind it 30, so the limit is 54 while the
// length claims 8000000 bits more. The destination must still be empty afterwards, which shows
// that the length is refused before any character is stored.
TEST(BitStreamTest, StringLongerThanTheStreamIsRefusedBeforeReading) {
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    stream.WriteVarUInt(1000000);
    stream.WriteString("abc", false);
    stream.Reset(BitStream::kReading);
    std::string read;
    // Written out instead of using EXPECT_ERROR because Where() is checked as well.
    try {
        stream.ReadString(read, true);
        ADD_FAILURE() << "no error";
    } catch (const ErrorX& error) {
        EXPECT_STREQ(error.Where(), "ReadString");
        EXPECT_EQ(Message(error), "invalid string length");
    }
    EXPECT_TRUE(read.empty());
}

// The end, not the capacity, bounds a read: the buffer has room for far more than 11 bits, but
// only 10 were written.
TEST(BitStreamTest, WrittenStreamReadsBackToItsEnd) {
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    stream.WriteBits(0x3ff, 10);
    stream.Reset(BitStream::kReading);
    EXPECT_EQ(stream.buffer.end, 10);
    EXPECT_EQ(stream.limit, 10);
    EXPECT_EQ(stream.buffer.position, 0);
    EXPECT_ERROR(stream.ReadBits(11), BitStreamX, "unexpected eof");
}

struct ResetCase {
    const char* name;
    std::int32_t from, to;
    std::int32_t end, limit;  // after writing / reading 10 bits of 20
};

// Names the case in failure messages.
void PrintTo(const ResetCase& c, std::ostream* out) {
    *out << c.name;
}

class ResetTest : public ::testing::TestWithParam<ResetCase> {};

// Brings a stream into the starting mode with its position at bit 10, then resets it. A stream
// that starts in reading mode has 20 valid bits, of which 10 are read; the others have just
// written 10.
TEST_P(ResetTest, FollowsTheTable) {
    const ResetCase& c = GetParam();
    MemBitStream stream;
    if (c.from == BitStream::kReading) {
        stream.Reset(BitStream::kWriting);
        stream.WriteBits(0, 20);
        stream.Reset(BitStream::kReading);
        stream.ReadBits(10);
    } else {
        if (c.from == BitStream::kWriting) stream.Reset(BitStream::kWriting);
        stream.WriteBits(0, 10);
    }
    // A nonzero offset shows that Reset clears it and does not add it to the limit: writing to
    // reading gives 10, not 18.
    stream.offset = 8;
    stream.Reset(c.to);
    EXPECT_EQ(stream.mode, c.to);
    EXPECT_EQ(stream.offset, 0);
    EXPECT_EQ(stream.buffer.position, 0);
    EXPECT_EQ(stream.buffer.end, c.end);
    EXPECT_EQ(stream.limit, c.limit);
}

constexpr std::int32_t R = BitStream::kReading, W = BitStream::kWriting,
                       I = BitStream::kInitial, kNone = BitStream::kNoLimit;

// Leaving reading mode for reading or initial keeps all 20 bits, while leaving writing mode for
// them cuts the stream at the position, 10. Going to writing empties it and sets the limit to 0. A
// stream that starts in initial mode keeps having no limit.
INSTANTIATE_TEST_SUITE_P(Table, ResetTest,
                         ::testing::Values(ResetCase{"ReadToRead", R, R, 20, 20},
                                           ResetCase{"WriteToRead", W, R, 10, 10},
                                           ResetCase{"InitialToRead", I, R, 10, kNone},
                                           ResetCase{"ReadToWrite", R, W, 0, 0},
                                           ResetCase{"WriteToWrite", W, W, 0, 0},
                                           ResetCase{"ReadToInitial", R, I, 20, 20},
                                           ResetCase{"WriteToInitial", W, I, 10, 10},
                                           ResetCase{"InitialToInitial", I, I, 0, kNone}),
                         [](const auto& testInfo) {
                             // The returned text becomes part of the test's name, so case names
                             // must be unique and made of letters, digits and underscores.
                             return std::string(testInfo.param.name);
                         });

TEST(BitStreamTest, UnknownModeIsRefused) {
    MemBitStream stream;
    EXPECT_ERROR(stream.Reset(13), BitStreamX, "Reset: Invalid mode");
}

TEST(BitStreamTest, ConstructorSizesTheBuffer) {
    // The size is raised to at least 8 bytes and one more is added: 0 gives 9 bytes, 100 gives
    // 101.
    EXPECT_EQ(MemBitStream(0).buffer.capacity, 9 * 8);
    EXPECT_EQ(MemBitStream(100).buffer.capacity, 101 * 8);
    MemBitStream stream(0);
    EXPECT_EQ(stream.mode, BitStream::kInitial);
    EXPECT_EQ(stream.limit, BitStream::kNoLimit);
    EXPECT_TRUE(stream.blocking);
    EXPECT_FALSE(stream.keepInMemory);
}

// The buffer starts at 9 bytes and has to grow to hold 40003 bits. The three bits in front keep
// the data off byte boundaries, so each byte is split across two bytes of the stream.
TEST(BitStreamTest, LongRunsGoThroughInStepsAndSkipChecksTheEnd) {
    const auto bytes = testing::Pattern(5000, 7);
    MemBitStream stream(8);
    stream.Reset(BitStream::kWriting);
    stream.WriteBits(1, 3);
    stream.Put(bytes.data(), 0, 8 * 5000);
    stream.Reset(BitStream::kReading);
    std::vector<std::uint8_t> read(5000);
    stream.Skip(3);
    stream.Get(read.data(), 0, 8 * 5000);
    EXPECT_EQ(read, bytes);
    stream.Reset(BitStream::kReading);
    // Lands exactly on the end, which is allowed; one bit more is not.
    stream.Skip(8 * 5000 + 3);
    EXPECT_ERROR(stream.Skip(1), BitStreamX, "unexpected eof");
    // At the end of the stream a negative count is still reported as a bad parameter, not as an
    // end of file.
    EXPECT_ERROR(stream.Get(read.data(), 0, -1), BitStreamX, "Get: Invalid parameter");
}

TEST(BitStreamTest, WriteAtPatchesAnEarlierField) {
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    stream.WriteBits(0, 5);
    const std::int64_t field = stream.Position();
    stream.WriteBits(0, 16);
    stream.WriteBits(0x7, 3);
    // The field covers bits 5 to 20 and so touches three bytes. WriteAt must leave the position at
    // 24: Reset takes the end from it, and with an end of 21 the last three bits could not be read
    // back.
    stream.WriteAt(field, 0xbeef, 16);
    stream.Reset(BitStream::kReading);
    stream.Skip(5);
    EXPECT_EQ(stream.ReadBits(16), 0xbeefu);
    EXPECT_EQ(stream.ReadBits(3), 0x7u);
}

TEST(BitStreamTest, SubStreamViewsTheNextBitsWithoutCopying) {
    MemBitStream source;
    source.Reset(BitStream::kWriting);
    source.WriteBits(0xab, 8);
    source.WriteBits(0xcd, 8);
    source.Reset(BitStream::kReading);
    source.Skip(8);
    MemBitStream view;
    view.OpenSubStream(source, 8);
    // The view shares the start of the source's block and begins at bit 8 of it, rather than
    // pointing at a later byte. Since the memory is not its own, the source must outlive the view.
    EXPECT_EQ(view.buffer.data, source.buffer.data);
    EXPECT_FALSE(view.buffer.owned);
    EXPECT_EQ(view.ReadBits(8), 0xcdu);
    EXPECT_ERROR(view.ReadBits(1), BitStreamX, "unexpected eof");
    // A view cannot grow, so asking for more than its memory holds is an error.
    EXPECT_ERROR(view.Provide(64), BitStreamX, "Provide: buffer too small");
    EXPECT_ERROR(view.buffer.Realloc(256), ErrorX, "reallocation of read-only memory");
}

// Removing bits 4 to 11 leaves eight of the sixteen ones, with the 5 directly behind them. The
// position 19 lies behind the gap and moves down by 8 to 11; the end 10 lies inside it and falls
// back to its start, 4.
TEST(BitBufferTest, RemoveBitsMovesTheRestAndThePositions) {
    BitBuffer buffer(64);
    buffer.WriteBits(0xffff, 16);
    buffer.WriteBits(0x5, 3);
    buffer.end = 10;
    buffer.RemoveBits(4, 8);
    EXPECT_EQ(buffer.position, 11);
    EXPECT_EQ(buffer.end, 4);
    EXPECT_EQ(GetBits(buffer.data, 0, 11), 0xffu | (0x5u << 8));
}

TEST(BitBufferTest, CopyOwnsItsBytes) {
    BitBuffer buffer(64);
    buffer.WriteBits(0x1234, 16);
    // Only the bytes up to the end are copied, so the copy has a capacity of 16 bits, not 64.
    buffer.end = 16;
    BitBuffer copy(buffer);
    EXPECT_NE(copy.data, buffer.data);
    EXPECT_EQ(copy.capacity, 16);
    EXPECT_EQ(GetBits(copy.data, 0, 16), 0x1234u);
}

// 4000 bytes go through a buffer that stays at 9. Reading 400 bytes must not throw either; their
// values are left unchecked.
TEST(NullBitStreamTest, ThrowsAwayWhatIsWritten) {
    NullBitStream stream(8);
    stream.Reset(BitStream::kWriting);
    for (int i = 0; i < 1000; ++i) stream.WriteBits(0xffffffffu, 32);
    EXPECT_EQ(stream.buffer.capacity, 9 * 8);
    stream.Reset(BitStream::kReading);
    for (int i = 0; i < 100; ++i) stream.ReadBits(32);
}

// An IOBitStream over a byte vector.
class VectorBitStream : public IOBitStream {
  public:
    // Called here because WriteBytes and the output vector still exist; once this destructor has
    // finished, a virtual call no longer reaches this class.
    ~VectorBitStream() override { FinishWriting(); }
    // Hands out at most what is left of the input, so a short count, and finally 0, marks its end.
    std::int32_t ReadBytes(std::int32_t count, std::uint8_t* destination) override {
        const auto n = std::min<std::size_t>(std::size_t(count), input.size() - read);
        std::copy_n(input.begin() + std::ptrdiff_t(read), n, destination);
        read += n;
        return std::int32_t(n);
    }
    std::int32_t WriteBytes(std::int32_t count, const std::uint8_t* source) override {
        output.insert(output.end(), source, source + count);
        return count;
    }
    std::vector<std::uint8_t> input, output;
    // Index of the next input byte to hand out.
    std::size_t read = 0;
};

TEST(IOBitStreamTest, KeepInMemoryGrowsAndTheNextFlushWritesEverything) {
    VectorBitStream stream;
    stream.Reset(BitStream::kWriting);
    stream.keepInMemory = true;
    const auto bytes = testing::Pattern(3000, 1);
    stream.Put(bytes.data(), 0, 8 * 3000);
    EXPECT_TRUE(stream.output.empty());
    EXPECT_GE(stream.buffer.capacity, 8 * 3000);
    stream.keepInMemory = false;
    stream.Flush();
    EXPECT_EQ(stream.output, bytes);
}

// Without the keep-in-memory flag, a full buffer goes to the device instead of growing past 1024
// bytes. Flush hands over whole bytes only, so the output equals the 5000 bytes and the single bit
// behind them is not in it.
TEST(IOBitStreamTest, WritesOutWhenFullAndPadsAtTheEnd) {
    const auto bytes = testing::Pattern(5000, 2);
    std::vector<std::uint8_t> written;
    {
        VectorBitStream stream;
        stream.Reset(BitStream::kWriting);
        stream.Put(bytes.data(), 0, 8 * 5000);
        stream.WriteBits(1, 1);
        EXPECT_LE(stream.buffer.capacity, 1024 * 8);
        EXPECT_FALSE(stream.output.empty());
        stream.Flush();
        // Copied out because the stream and its output vector end with the block.
        written = stream.output;
        stream.output.clear();
    }
    EXPECT_EQ(written, bytes);
}

TEST(IOBitStreamTest, ReadsThroughTheDeviceAndStopsAtItsEnd) {
    VectorBitStream stream;
    stream.input = testing::Pattern(4000, 3);
    stream.Reset(BitStream::kReading);
    std::vector<std::uint8_t> read(4000);
    stream.Get(read.data(), 0, 8 * 4000);
    EXPECT_EQ(read, stream.input);
    // The position counts from the start of the stream, including bytes already dropped from the
    // buffer.
    EXPECT_EQ(stream.Position(), 8 * 4000);
    EXPECT_ERROR(stream.ReadBits(8), BitStreamX, "unexpected eof");
    // The same read at the same place now fails with another message, which depends on this flag
    // alone.
    stream.blocking = false;
    EXPECT_ERROR(stream.ReadBits(8), BitStreamX, "underflow in non-blocking code");
}

TEST(StdIOBitStreamTest, RoundTripThroughStringStreams) {
    std::stringstream file;
    {
        // The mode follows from which of the two streams is given. The block ends before the file
        // is read, because the destructor writes out what is still buffered.
        StdIOBitStream out(nullptr, &file);
        EXPECT_EQ(out.mode, BitStream::kWriting);
        out.WriteString("hello", true);
        out.WriteVarUInt(123456);
    }
    StdIOBitStream in(&file, nullptr);
    EXPECT_EQ(in.mode, BitStream::kReading);
    // The limit comes from the size of the file in whole bytes. The string takes 48 bits and the
    // number 21, so 69 bits are padded to 72.
    EXPECT_EQ(in.limit, std::int32_t(8 * file.str().size()));
    std::string text;
    in.ReadString(text, true);
    EXPECT_EQ(text, "hello");
    EXPECT_EQ(in.ReadVarUInt(), 123456u);
}

// An output device that turns each line feed into two bytes, as a file
// opened in text mode on some systems does.
class TextModeBuffer : public std::streambuf {
  protected:
    // No put area is set, so the characters arrive here one by one and each line feed can be
    // counted as two bytes.
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) bytes += (c == '\n' ? 2 : 1);
        return c;
    }
    // Ignores the requested offset and reports the bytes counted so far, which is how the stream
    // learns the device's position.
    pos_type seekoff(off_type, std::ios::seekdir, std::ios::openmode) override {
        return pos_type(bytes);
    }
    pos_type seekpos(pos_type, std::ios::openmode) override { return pos_type(bytes); }

  private:
    std::int64_t bytes = 0;
};

// One byte is written but the device's position moves by two, and that mismatch is what Flush
// reports.
TEST(StdIOBitStreamTest, TextModeOutputIsRefused) {
    TextModeBuffer device;
    std::ostream out(&device);
    StdIOBitStream stream(nullptr, &out);
    stream.WriteBits('\n', 8);
    EXPECT_ERROR(stream.Flush(), BitStreamX,
                 "too many bytes written: file is in ascii mode!");
}

TEST(StdIOBitStreamTest, FailedOutputIsAWriteError) {
    std::ostringstream file;
    StdIOBitStream stream(nullptr, &file);
    stream.WriteBits(0x41, 8);
    // Set after the write, which only reached the buffer, so the failure appears at the flush.
    file.setstate(std::ios::badbit);
    EXPECT_ERROR(stream.Flush(), BitStreamX, "write error");
}

}  // namespace
}  // namespace zeb
