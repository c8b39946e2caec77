// Bit-granular streams under every file format of the mesh library: the
// storage `BitBuffer`, the stream base `BitStream` with its modes and hooks,
// the two shared encodings (variable-length unsigned numbers and strings),
// the growing memory stream and the discarding null stream.
//
// Bit i of a stream is bit (i mod 8) of byte i / 8, and an n-bit value is
// stored bit 0 first, so a 32-bit field at a byte boundary is four
// little-endian bytes. Writers and readers of the formats work on the
// stream's fields directly (test with NeedRead / NeedWrite, then use the bit
// routines at buffer.position), which is why the fields are public.
//
//   stream position = offset + buffer.position
//   |<- offset (dropped) ->|<------------- buffer.data ------------->|
//                          0        position       end      capacity
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "zeb_core/dynarray.h"

namespace zeb {

// The bits of one stream: a block of bytes, the current bit, the number of
// valid bits, and whether the block belongs to the buffer.
struct BitBuffer {
    std::uint8_t* data = nullptr;
    std::int32_t position = 0;  // current bit
    std::int32_t capacity = 0;  // bits of storage, a multiple of 8
    std::int32_t end = 0;       // valid bits
    bool owned = true;          // false for attached (foreign, read-only) memory

    // |bits| of storage rounded up to whole bytes; 0 allocates nothing.
    explicit BitBuffer(std::int32_t bits = 0);
    // Private copies of the bytes up to the end.
    BitBuffer(const BitBuffer& other);
    BitBuffer& operator=(const BitBuffer& other);
    ~BitBuffer();

    // Points at foreign memory of |bits| valid bits, which is never freed or
    // reallocated.
    void Attach(std::uint8_t* foreign, std::int32_t bits);
    // Frees owned storage; every field 0, owned true.
    void Clear();
    // Gives back storage behind max(position, end).
    void ShrinkToFit();
    // Reallocates to |bits| (rounded up to bytes) and returns the capacity;
    // foreign memory throws ErrorX("reallocation of read-only memory").
    std::int32_t Realloc(std::int64_t bits);
    // Makes room for |n| bits behind the position (at least doubling).
    void Reserve(std::int64_t n);
    void WriteBits(std::uint32_t value, int n);
    std::uint32_t ReadBits(int n);
    std::uint32_t Read5Bits() { return ReadBits(5); }
    // True when fewer than |n| bits remain before the end / fit behind the
    // position.
    bool Lacks(std::int32_t n) const { return std::int64_t(position) + n > end; }
    bool LacksRoom(std::int32_t n) const { return n > capacity - position; }
    // Removes bits [p, p + n), moving the rest down.
    void RemoveBits(std::int32_t p, std::int32_t n);

  private:
    void Free();
};

class BitStream {
  private:
    static bool HasWordAt(const BitBuffer& b) {
        return std::endian::native == std::endian::little &&
               (b.position & ~7) + 64 <= b.capacity;
    }
    void WriteBitsSlowly(std::uint32_t value, int n);
    std::uint32_t ReadBitsSlowly(int n);

  public:
    static constexpr std::int32_t kReading = 10;
    static constexpr std::int32_t kWriting = 11;
    static constexpr std::int32_t kInitial = 12;
    static constexpr std::int32_t kNoLimit = 0x7fffffff;

    // A buffer of max(|sizeBytes|, 8) + 1 bytes, initial mode, no limit,
    // blocking.
    explicit BitStream(std::int32_t sizeBytes);
    virtual ~BitStream() = default;
    BitStream(const BitStream&) = delete;
    BitStream& operator=(const BitStream&) = delete;

    // Called when fewer than |n| bits of room remain behind the position;
    // the memory stream grows.
    virtual void Overflow(std::int32_t n);
    // Called when fewer than |n| bits remain before the end; the memory
    // stream throws BitStreamX("unexpected eof").
    virtual void Underflow(std::int32_t n);
    // Switches to |mode| (kReading, kWriting, kInitial); see the table in
    // the .cpp. Any other mode throws BitStreamX("Reset: Invalid mode").
    virtual void Reset(std::int32_t mode);
    virtual void Flush() {}

    // (The bit routines of the stream test and move the fields of its
    // buffer, a plain struct, through one reference, rather than as members
    // of the stream, a polymorphic class: a checked build then checks the
    // stream's type once a call instead of at every field.)
    void NeedRead(std::int32_t n) {
        if (buffer.Lacks(n)) Underflow(n);
    }
    void NeedWrite(std::int32_t n) {
        if (buffer.LacksRoom(n)) Overflow(n);
    }

    // Checked fixed-width fields (|n| from 0 to 32) at the position: one
    // unaligned 64-bit word where the buffer holds eight bytes from the
    // field's first byte on (on little-endian hosts), else byte by byte.
    void WriteBits(std::uint32_t value, int n) {
        BitBuffer& b = buffer;
        if (b.LacksRoom(n)) Overflow(n);
        if (HasWordAt(b)) {
            std::uint8_t* at = b.data + (b.position >> 3);
            const int shift = b.position & 7;
            std::uint64_t word;
            std::memcpy(&word, at, 8);
            const std::uint64_t mask = ((std::uint64_t{1} << n) - 1) << shift;
            word = (word & ~mask) | ((std::uint64_t{value} << shift) & mask);
            std::memcpy(at, &word, 8);
            b.position += n;
            return;
        }
        WriteBitsSlowly(value, n);
    }
    std::uint32_t ReadBits(int n) {
        BitBuffer& b = buffer;
        if (b.Lacks(n)) Underflow(n);
        if (HasWordAt(b)) {
            std::uint64_t word;
            std::memcpy(&word, b.data + (b.position >> 3), 8);
            const std::uint32_t value =
                std::uint32_t((word >> (b.position & 7)) & ((std::uint64_t{1} << n) - 1));
            b.position += n;
            return value;
        }
        return ReadBitsSlowly(n);
    }
    // Up to 57 bits at once: a field of |n| bits (bit 0 first), in two
    // fields above 32.
    void WriteLongBits(std::uint64_t value, int n) {
        if (n > 32) {
            WriteBits(std::uint32_t(value), 32);
            WriteBits(std::uint32_t(value >> 32), n - 32);
        } else {
            WriteBits(std::uint32_t(value), n);
        }
    }
    // When |n| bits (at most 57) are buffered at the position and the word
    // can be taken at once: true, with the bits from the position on in
    // |word| (bit 0 first; at least 57 of them valid), the position
    // unchanged. Otherwise false, and the caller reads field by field.
    bool PeekWord(int n, std::uint64_t* word) const {
        const BitBuffer& b = buffer;
        if (b.Lacks(n) || !HasWordAt(b)) return false;
        std::memcpy(word, b.data + (b.position >> 3), 8);
        *word >>= b.position & 7;
        return true;
    }
    // Moves the position over |n| bits that PeekWord showed.
    void Advance(int n) { buffer.position += n; }
    // One bit at the position, after asking the stream for room / data.
    void WriteBit(std::uint32_t bit) { WriteBits(bit & 1u, 1); }
    std::uint32_t ReadBit() {
        BitBuffer& b = buffer;
        if (b.Lacks(1)) Underflow(1);
        const std::uint32_t p = std::uint32_t(b.position++);
        return (b.data[p >> 3] >> (p & 7)) & 1u;
    }

    // The stream position of the current bit.
    std::int64_t Position() const { return std::int64_t(offset) + buffer.position; }
    // Bits a read may still take before the limit.
    std::int64_t BitsLeft() const { return std::int64_t(limit) - Position(); }

    // Advances |n| bits in steps the buffer can hold.
    void Skip(std::int64_t n);
    // Writes / reads |n| bits from / to a byte array at a bit offset.
    void Put(const std::uint8_t* source, std::int64_t sourceBit, std::int64_t n);
    void Get(std::uint8_t* destination, std::int64_t destinationBit, std::int64_t n);

    // Makes |n| bits available at the position (see the .cpp).
    void Provide(std::int32_t n);
    // Provide(8 |n|); returns the byte at the (byte-aligned) position and
    // advances past the |n| bytes.
    std::uint8_t* ProvideBytes(std::int32_t n);
    // Makes |n| bits available; returns the byte address and bit offset of
    // the position and advances by |n|.
    void ProvideBits(std::int32_t n, std::uint8_t** address, int* bit);

    // Patches a field written earlier at |streamPosition| (still buffered).
    void WriteAt(std::int64_t streamPosition, std::uint32_t value, int n);
    void WriteBitsAt(std::int64_t streamPosition, const std::uint8_t* source,
                     std::int64_t sourceBit, std::int64_t n);

    void GrowBuffer(std::int32_t bytes);
    void SetBufferSize(std::int32_t bytes);
    // Drop the first |bytes| bytes of the buffer (already read / written
    // out); the offset grows accordingly. DiscardConsumed returns the bits.
    std::int32_t DiscardConsumed(std::int32_t bytes);
    void DiscardWritten(std::int32_t bytes);
    // Copies |n| bytes to the byte at the end (the caller made room) / counts
    // |n| bytes placed there directly.
    void AppendBytes(const std::uint8_t* source, std::int32_t n) {
        if (n <= 0) return;
        std::memcpy(buffer.data + buffer.end / 8, source, std::size_t(n));
        buffer.end += 8 * n;
    }
    void AddBytes(std::int32_t n) { buffer.end += 8 * n; }

    // A read-only view of the next |n| bits of |source|'s buffer, no copy.
    void OpenSubStream(BitStream& source, std::int32_t n);
    void OpenOnMemory(std::uint8_t* data, std::int32_t position, std::int32_t end);

    // Variable-length unsigned numbers, 0 to 2^31 - 1: the count n of
    // significant bits in 5 bits, then the n - 1 bits below the top bit.
    void WriteVarUInt(std::uint32_t value);
    std::uint32_t ReadVarUInt();

    // Strings: the length as a variable-length number, with |align| zero
    // bits to a byte boundary, then the characters, 8 bits each.
    void WriteString(const char* text, bool align);
    void WriteString(const std::string& text, bool align);
    // Reads a string; a length beyond what remains before the limit throws
    // ErrorX("ReadString", "invalid string length"), a NUL among the
    // characters ErrorX("ReadString", "NULL in the middle of string").
    void ReadString(std::string& destination, bool align);
    // The same into a character array whose count includes the NUL.
    void ReadString(DynArray<char>& destination, bool align);

    // Zero bits (writing) or skipped bits (otherwise) to the next byte
    // boundary of the buffer position.
    void PadToByte();

    BitBuffer buffer;
    std::int32_t mode = kInitial;
    std::int32_t offset = 0;  // stream position of buffer bit 0
    std::int32_t limit = kNoLimit;
    bool keepInMemory = false;
    bool blocking = true;

  protected:
    // A stream without storage, initial mode, no limit, blocking.
    struct NoStorage {};
    explicit BitStream(NoStorage) {}

    // Grows the owned buffer to at least |bits| (at least doubling).
    void GrowTo(std::int64_t bits);
};

// An in-memory stream: grows on writing, "unexpected eof" past its end.
class MemBitStream : public BitStream {
  public:
    explicit MemBitStream(std::int32_t sizeBytes = 1023) : BitStream(sizeBytes) {}
    // A stream that allocates nothing until it grows: for a view opened on
    // other memory (OpenSubStream, OpenOnMemory), or a buffer sized by its
    // first use.
    static MemBitStream Unallocated() { return MemBitStream(NoStorage{}); }

  private:
    explicit MemBitStream(NoStorage) : BitStream(NoStorage{}) {}
};

// A stream that throws away what is written and reads whatever its buffer
// holds; writers run over it to count bits.
class NullBitStream : public BitStream {
  public:
    explicit NullBitStream(std::int32_t sizeBytes = 512) : BitStream(sizeBytes) {}
    void Overflow(std::int32_t n) override;
    void Underflow(std::int32_t n) override;
};

// Sets a stream's keep-in-memory flag for a scope and restores it after.
class KeepInMemoryScope {
  public:
    explicit KeepInMemoryScope(BitStream& stream)
        : stream_(stream), saved_(stream.keepInMemory) {
        stream.keepInMemory = true;
    }
    ~KeepInMemoryScope() { stream_.keepInMemory = saved_; }
    KeepInMemoryScope(const KeepInMemoryScope&) = delete;
    KeepInMemoryScope& operator=(const KeepInMemoryScope&) = delete;
    bool Saved() const { return saved_; }

  private:
    BitStream& stream_;
    bool saved_;
};

}  // namespace zeb
