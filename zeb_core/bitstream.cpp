// Bit buffers, the stream base with its reset table, the variable-length
// number and string encodings, and the memory and null streams.
#include "zeb_core/bitstream.h"

#include "zeb_core/bitops.h"
#include "zeb_core/errorx.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace zeb {

namespace {

// Largest storage a buffer may have: its bit counts are signed 32-bit.
constexpr std::int64_t kMaxBits = std::numeric_limits<std::int32_t>::max() & ~7;

// Works in 64 bits so that adding 7 cannot overflow: 65 becomes 72, and 64 stays 64. Realloc has
// already refused anything above kMaxBits, so the result fits 32 bits.
std::int32_t RoundUpToBytes(std::int64_t bits) {
    return std::int32_t((bits + 7) & ~std::int64_t(7));
}

}  // namespace

// ---------------------------------------------------------------------------
// BitBuffer

BitBuffer::BitBuffer(std::int32_t bits) {
    if (bits > 0) Realloc(bits);
}

BitBuffer::BitBuffer(const BitBuffer& other) {
    *this = other;
}

// The copy owns its storage even when the source is attached to foreign memory. It takes only the
// bytes in use, so its capacity may be smaller than that of the source.
BitBuffer& BitBuffer::operator=(const BitBuffer& other) {
    // Without this test, Free would release the very bytes that are to be copied.
    if (this == &other) return *this;
    Free();
    // A buffer being written has its extent in position, one being read in end, so the larger of
    // the two covers both.
    const std::int32_t bytes = (std::max(other.end, other.position) + 7) / 8;
    data = nullptr;
    capacity = 0;
    // Ownership is set before Realloc, so that the new storage is allocated as this buffer's own.
    owned = true;
    if (bytes > 0) {
        Realloc(std::int64_t(bytes) * 8);
        std::memcpy(data, other.data, std::size_t(bytes));
    }
    position = other.position;
    end = other.end;
    return *this;
}

BitBuffer::~BitBuffer() {
    Free();
}

// Leaves foreign memory alone. Capacity, position and ownership keep their old values, so the
// callers set those anew.
void BitBuffer::Free() {
    if (owned && data) std::free(data);
    data = nullptr;
}

// Borrows the memory without copying: it must outlive its use here, and Realloc refuses to resize
// it. The whole block counts as filled, with end equal to the capacity.
void BitBuffer::Attach(std::uint8_t* foreign, std::int32_t bits) {
    Free();
    data = foreign;
    position = 0;
    capacity = end = bits;
    owned = false;
}

void BitBuffer::Clear() {
    Free();
    position = capacity = end = 0;
    owned = true;
}

void BitBuffer::ShrinkToFit() {
    if (!owned) return;
    Realloc(std::max(position, end));
}

// Resizes to whole bytes and returns the new capacity in bits; a negative size counts as 0.
std::int32_t BitBuffer::Realloc(std::int64_t bits) {
    if (!owned && data) throw ErrorX("reallocation of read-only memory");
    if (bits > kMaxBits) throw MemErrorX("realloc failed", (bits + 7) / 8);
    const std::int32_t newCapacity = RoundUpToBytes(std::max<std::int64_t>(bits, 0));
    // The number of bytes that already hold data; only those beyond it are cleared below.
    const std::size_t oldBytes = owned && data ? std::size_t(capacity / 8) : 0;
    const std::size_t newBytes = std::size_t(newCapacity / 8);
    data = static_cast<std::uint8_t*>(CheckedRealloc(data, newBytes));
    // New storage starts as zero bits, so that partial bytes and unwritten
    // gaps never carry stale memory into a file.
    if (newBytes > oldBytes) std::memset(data + oldBytes, 0, newBytes - oldBytes);
    owned = true;
    capacity = newCapacity;
    // A shrink cuts end but not position, so callers that may shrink pass at least position, as
    // ShrinkToFit and SetBufferSize do.
    end = std::min(end, capacity);
    return capacity;
}

// Growing to at least twice the capacity keeps the cost of many small writes proportional to their
// total length.
void BitBuffer::Reserve(std::int64_t n) {
    if (position + n > capacity) {
        Realloc(std::max<std::int64_t>(position + n, 2 * std::int64_t(capacity)));
    }
}

void BitBuffer::WriteBits(std::uint32_t value, int n) {
    Reserve(n);
    PutBits(data, position, value, n);
    position += n;
}

// Does not check that the bits are there; the caller must have made sure of it.
std::uint32_t BitBuffer::ReadBits(int n) {
    const std::uint32_t value = GetBits(data, position, n);
    position += n;
    return value;
}

// Closes the gap by moving everything after it down. With p = 10 and n = 5, a position of 20
// becomes 15, one of 12 falls inside the gap and becomes 10, and one of 4 stays.
void BitBuffer::RemoveBits(std::int32_t p, std::int32_t n) {
    const std::int32_t tail = p + n;
    // The ranges overlap whenever the tail is longer than the gap, hence MoveBits and not
    // CopyBits.
    if (capacity > tail) MoveBits(data, tail, data, p, capacity - tail);
    auto shift = [&](std::int32_t& x) {
        if (x >= tail) {
            x -= n;
        } else if (x >= p) {
            x = p;
        }
    };
    shift(position);
    shift(end);
}

// ---------------------------------------------------------------------------
// BitStream

BitStream::BitStream(std::int32_t sizeBytes) : buffer(std::max(sizeBytes, 8) * 8 + 1) {}

void BitStream::GrowTo(std::int64_t bits) {
    buffer.Realloc(std::max(bits, 2 * std::int64_t(buffer.capacity)));
}

// The base stream makes room by enlarging its memory, so all that was written stays in the buffer.
void BitStream::Overflow(std::int32_t n) {
    GrowTo(std::int64_t(buffer.position) + n);
}

// The base stream has no source to refill from, so running out of bits is an error here.
void BitStream::Underflow(std::int32_t) {
    throw BitStreamX("unexpected eof");
}

// Mode changes, after offset = 0:
//   to reading: from reading position 0; from writing end = limit =
//     position, position 0; from initial end = position, no limit,
//     position 0.
//   to writing: end, limit and position 0.
//   to initial: from writing end = limit = position; position 0.
void BitStream::Reset(std::int32_t newMode) {
    // Checked before anything changes, so a refused mode leaves the stream as it was.
    if (newMode != kReading && newMode != kWriting && newMode != kInitial) {
        throw BitStreamX("Reset: Invalid mode");
    }
    offset = 0;
    if (newMode == kWriting) {
        buffer.end = limit = 0;
    } else if (mode == kWriting) {
        // What was written becomes the readable extent: after 50 bits, end and limit are 50.
        buffer.end = limit = buffer.position;
    } else if (mode == kInitial && newMode == kReading) {
        buffer.end = buffer.position;
        limit = kNoLimit;
    }
    // Cleared only now, since the branches above take the extent from it. A stream already reading
    // keeps end and limit and simply starts over.
    buffer.position = 0;
    mode = newMode;
}

// Expects the room to have been made already; it neither checks nor grows.
void BitStream::WriteBitsSlowly(std::uint32_t value, int n) {
    BitBuffer& b = buffer;
    PutBits(b.data, std::uint32_t(b.position), value, n);
    b.position += n;
}

std::uint32_t BitStream::ReadBitsSlowly(int n) {
    BitBuffer& b = buffer;
    const std::uint32_t value = GetBits(b.data, std::uint32_t(b.position), n);
    b.position += n;
    return value;
}

namespace {

// The longest run moved in one step: the buffer minus a byte of slack.
std::int32_t StepBits(const BitBuffer& buffer, std::int64_t n) {
    // A buffer of 1024 bits moves at most 1016 in one step. The lower bound of 8 keeps the loops
    // advancing even with a tiny buffer.
    return std::int32_t(std::min<std::int64_t>(n, std::max(buffer.capacity - 8, 8)));
}

}  // namespace

// Goes in steps because the buffer may hold less than n bits at a time. A count of 0 or less does
// nothing.
void BitStream::Skip(std::int64_t n) {
    while (n > 0) {
        const std::int32_t step = StepBits(buffer, n);
        if (mode == kReading) {
            NeedRead(step);
        } else {
            NeedWrite(step);
        }
        buffer.position += step;
        n -= step;
    }
}

void BitStream::Put(const std::uint8_t* source, std::int64_t sourceBit, std::int64_t n) {
    source += sourceBit / 8;
    std::int32_t bit = std::int32_t(sourceBit % 8);
    while (n > 0) {
        const std::int32_t step = StepBits(buffer, n);
        NeedWrite(step);
        // Making room can move the storage or, in NullBitStream, reset the position, so both are
        // looked up only after NeedWrite.
        CopyBits(source, bit, buffer.data, buffer.position, step);
        buffer.position += step;
        // Carries the bit offset along: from bit 5, a step of 1016 advances 1021 / 8 = 127 bytes
        // and leaves bit 5 again.
        source += (bit + step) / 8;
        bit = (bit + step) % 8;
        n -= step;
    }
}

void BitStream::Get(std::uint8_t* destination, std::int64_t destinationBit,
                    std::int64_t n) {
    // A negative count is refused here, whereas Put and Skip treat it as nothing to do.
    if (n < 0) throw BitStreamX("Get: Invalid parameter");
    destination += destinationBit / 8;
    std::int32_t bit = std::int32_t(destinationBit % 8);
    while (n > 0) {
        const std::int32_t step = StepBits(buffer, n);
        NeedRead(step);
        CopyBits(buffer.data, buffer.position, destination, bit, step);
        buffer.position += step;
        destination += (bit + step) / 8;
        bit = (bit + step) % 8;
        n -= step;
    }
}

// Makes n bits available side by side from the current position, so that callers can use them in
// place; the position itself is theirs to advance.
void BitStream::Provide(std::int32_t n) {
    if (buffer.owned) {
        // A reading stream asked for more than a step holds takes the bits as
        // they come, its buffer doubling a step at a time: a stream that does
        // not know its length (a pipe, a C++ stream) then claims and clears
        // no more memory for a length a damaged file declares than the bits
        // that are really there. Each step keeps what the last one read, from
        // the position on, so the |n| bits end up side by side all the same.
        constexpr std::int32_t kStepBits = 8 * 64 * 1024;
        std::int32_t step = mode == kReading ? std::min(n, kStepBits) : n;
        for (;;) {
            // Rounds up to bytes and adds a spare one, with 8 bytes as the least: a step of 100
            // bits asks for 14 bytes. It never goes below position, so growing cannot cut off what
            // has been consumed.
            const std::int64_t bits = std::max<std::int64_t>(
                8 * std::max<std::int64_t>((std::int64_t(step) + 7) / 8 + 1, 8),
                buffer.position);
            if (bits > buffer.capacity) GrowTo(bits);
            if (step == n) break;
            NeedRead(step);
            // A request of 2000000 bits runs through steps of 524288, 1048576 and 2000000. The
            // doubling is done in 64 bits to avoid overflow.
            step = std::int32_t(std::min<std::int64_t>(2 * std::int64_t(step), n));
        }
    } else {
        // Foreign memory cannot grow, so the bits must already fit: up to end when reading, up to
        // the capacity when writing.
        const std::int64_t room =
            (mode == kReading ? buffer.end : buffer.capacity) - buffer.position;
        if (room < n) throw BitStreamX("Provide: buffer too small");
    }
    if (mode == kReading) {
        NeedRead(n);
    } else {
        NeedWrite(n);
    }
}

// Steps past the bytes and returns where they start. The address drops any bits within a byte, so
// the stream has to be at a byte boundary, and it holds only until the buffer is next moved or
// resized.
std::uint8_t* BitStream::ProvideBytes(std::int32_t n) {
    Provide(8 * n);
    std::uint8_t* address = buffer.data + buffer.position / 8;
    buffer.position += 8 * n;
    return address;
}

void BitStream::ProvideBits(std::int32_t n, std::uint8_t** address, int* bit) {
    Provide(n);
    *address = buffer.data + buffer.position / 8;
    *bit = buffer.position % 8;
    buffer.position += n;
}

// Overwrites a field at an earlier stream position. Subtracting the bits already dropped from the
// front turns that into a buffer position: with offset 8000, position 8100 is bit 100. A field
// already dropped comes out negative and is refused.
void BitStream::WriteAt(std::int64_t streamPosition, std::uint32_t value, int n) {
    const std::int64_t p = streamPosition - offset;
    if (p < 0 || p + n > buffer.capacity)
        throw BitStreamX("WriteAt: field not in buffer");
    PutBits(buffer.data, std::int32_t(p), value, n);
}

void BitStream::WriteBitsAt(std::int64_t streamPosition, const std::uint8_t* source,
                            std::int64_t sourceBit, std::int64_t n) {
    const std::int64_t p = streamPosition - offset;
    if (p < 0 || p + n > buffer.capacity)
        throw BitStreamX("WriteAt: field not in buffer");
    CopyBits(source + sourceBit / 8, std::int32_t(sourceBit % 8), buffer.data,
             std::int32_t(p), std::int32_t(n));
}

// Only ever enlarges the buffer, while SetBufferSize may also shrink it.
void BitStream::GrowBuffer(std::int32_t bytes) {
    const std::int64_t bits = 8 * std::int64_t(std::max(bytes, 8));
    if (bits > buffer.capacity) GrowTo(bits);
}

void BitStream::SetBufferSize(std::int32_t bytes) {
    // Never shrinks below position, so bits already written are not lost.
    buffer.Realloc(
        std::max<std::int64_t>(8 * std::int64_t(std::max(bytes, 8)), buffer.position));
}

namespace {

void AddToOffset(std::int32_t& offset, std::int32_t bits) {
    // Compared in 64 bits before the addition, so the offset cannot wrap around.
    if (std::int64_t(offset) + bits > BitStream::kNoLimit) {
        throw BitStreamX("stream too long");
    }
    offset += bits;
}

}  // namespace

// Drops whole bytes from the front. With 10 bytes dropped, position 100 and end 200 become 20 and
// 120 while offset rises by 80, so offset plus position still names the same place in the stream.
std::int32_t BitStream::DiscardConsumed(std::int32_t bytes) {
    if (bytes <= 0) return 0;
    BitBuffer& b = buffer;
    // Rounded up, so that a last partly filled byte is moved too.
    const std::int32_t used = (b.end + 7) / 8;
    if (used > bytes) std::memmove(b.data, b.data + bytes, std::size_t(used - bytes));
    AddToOffset(offset, 8 * bytes);
    b.position -= 8 * bytes;
    b.end -= 8 * bytes;
    return 8 * bytes;
}

void BitStream::DiscardWritten(std::int32_t bytes) {
    if (bytes <= 0) return;
    // Measured by position and not by end, which Reset sets to 0 for writing and which does not
    // follow the writes.
    const std::int32_t used = (buffer.position + 7) / 8;
    if (used > bytes)
        std::memmove(buffer.data, buffer.data + bytes, std::size_t(used - bytes));
    AddToOffset(offset, 8 * bytes);
    buffer.position -= 8 * bytes;
}

// Reads n bits of the source in place, at their own buffer positions. The source must keep its
// storage alive and unmoved while this stream is in use.
void BitStream::OpenSubStream(BitStream& source, std::int32_t n) {
    const std::int32_t start = source.buffer.position;
    buffer.Attach(source.buffer.data, start + n);
    // Reset clears the position and may change end and limit, so all three are set after it.
    Reset(kReading);
    buffer.end = limit = start + n;
    buffer.position = start;
    keepInMemory = blocking = false;
}

void BitStream::OpenOnMemory(std::uint8_t* data, std::int32_t position,
                             std::int32_t end) {
    buffer.Attach(data, end);
    Reset(kReading);
    buffer.end = limit = end;
    buffer.position = position;
    keepInMemory = blocking = false;
}

// ---------------------------------------------------------------------------
// Encodings

void BitStream::WriteVarUInt(std::uint32_t value) {
    // Larger values would need a bit width of 32, which does not fit the 5-bit width field.
    if (value > 0x7fffffffu) throw BitStreamX("variable-length number out of range");
    const int n = std::bit_width(value);
    const int rest = n > 1 ? n - 1 : 0;
    // One request covers both fields, so they can go straight into the buffer.
    NeedWrite(5 + rest);
    PutBits(buffer.data, buffer.position, std::uint32_t(n), 5);
    buffer.position += 5;
    if (rest > 0) {
        // The leading 1 is implied by the width and left out: 13, binary 1101, is stored as width
        // 4 followed by the three bits 101, 8 bits in all. The values 0 and 1 take only the width
        // field.
        PutBits(buffer.data, buffer.position, value & ((1u << rest) - 1), rest);
        buffer.position += rest;
    }
}

std::uint32_t BitStream::ReadVarUInt() {
    // At most 5 + 30 bits: when the buffer holds them, both fields come
    // straight from it, without a test for more data before each.
    BitBuffer& b = buffer;
    if (!b.Lacks(35)) {
        const int n = int(b.ReadBits(5));
        // Widths 0 and 1 are the values 0 and 1 themselves, with no bits following.
        if (n <= 1) return std::uint32_t(n);
        return (1u << (n - 1)) | b.ReadBits(n - 1);
    }
    // Near the end of the data fewer than 35 bits may be left although the number is complete, so
    // here each field asks only for its own bits.
    const int n = int(ReadBits(5));
    if (n <= 1) return std::uint32_t(n);
    return (1u << (n - 1)) | ReadBits(n - 1);
}

void BitStream::WriteString(const char* text, bool align) {
    // A null text is written as an empty string.
    const std::size_t length = text ? std::strlen(text) : 0;
    if (length > 0x7fffffffu / 8) throw BitStreamX("string too long");
    WriteVarUInt(std::uint32_t(length));
    if (align) {
        // The padding comes after the length, so that the characters themselves start on a byte
        // boundary: at position 13 it is 3 bits, at 16 none.
        const int pad = int((8 - Position() % 8) % 8);
        WriteBits(0, pad);
    }
    Put(reinterpret_cast<const std::uint8_t*>(text), 0, 8 * std::int64_t(length));
}

void BitStream::WriteString(const std::string& text, bool align) {
    WriteString(text.c_str(), align);
}

void BitStream::ReadString(std::string& destination, bool align) {
    const std::uint32_t length = ReadVarUInt();
    // Skips the padding of WriteString, so both sides must agree on align.
    if (align) Skip((8 - Position() % 8) % 8);
    // Refuses a declared length beyond the remaining bits before any storage is claimed for it.
    if (std::int64_t(length) > BitsLeft() / 8) {
        throw ErrorX("ReadString", "invalid string length", false);
    }
    // Read in runs, so that storage grows only with bytes actually there.
    constexpr std::uint32_t kRun = 1024;
    destination.clear();
    for (std::uint32_t done = 0; done < length;) {
        // A length of 2500 is read as runs of 1024, 1024 and 452.
        const std::uint32_t run = std::min(kRun, length - done);
        destination.resize(done + run);
        Get(reinterpret_cast<std::uint8_t*>(destination.data() + done), 0,
            8 * std::int64_t(run));
        if (std::memchr(destination.data() + done, 0, run)) {
            throw ErrorX("ReadString", "NULL in the middle of string", false);
        }
        done += run;
    }
}

// The count includes the terminating zero, so an empty string gives 1. Reading goes through a
// temporary, which leaves the destination untouched when it throws.
void BitStream::ReadString(DynArray<char>& destination, bool align) {
    std::string text;
    ReadString(text, align);
    const std::int32_t n = std::int32_t(text.size()) + 1;
    destination.Reserve(n);
    std::memcpy(destination.Data(), text.c_str(), std::size_t(n));
    destination.SetCount(n);
}

void BitStream::PadToByte() {
    const int pad = (8 - buffer.position % 8) % 8;
    if (pad == 0) return;
    if (mode == kWriting) {
        WriteBits(0, pad);
        return;
    }
    // While reading, the padding bits must really exist; in the initial mode the position just
    // moves on.
    if (mode == kReading) NeedRead(pad);
    buffer.position += pad;
}

// ---------------------------------------------------------------------------
// NullBitStream

void NullBitStream::Overflow(std::int32_t n) {
    // Nothing is kept, so writing starts over at the front, and the buffer grows only for a single
    // request larger than itself.
    buffer.position = 0;
    if (n > buffer.capacity) GrowTo(n);
}

void NullBitStream::Underflow(std::int32_t n) {
    buffer.position = 0;
    if (n > buffer.capacity) GrowTo(n);
    // Declares the whole buffer readable, so reading never runs out and yields whatever the buffer
    // holds.
    buffer.end = buffer.capacity;
}

}  // namespace zeb
