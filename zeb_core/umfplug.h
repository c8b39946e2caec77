// The attribute plugs of the "umf" mesh body: the output plug bases that
// the connectivity compressor calls at fixed points of its walk, the input
// plug bases that the decompressor calls at the same points, the plug
// tables that head every body (with the length codes that let a reader
// skip a plug it does not know), the header info every plug receives, the
// length-prefixed blocks (chunks) and the plug factories.
//
//   table:  count                       variable-length number
//           per entry:  name            bit-stream string, no alignment
//                       has lengths     1 bit
//                       [six codes + 8] variable-length numbers: header,
//                                       after-base, vertex, face, split,
//                                       chunk end
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "zeb_core/bitstream.h"
#include "zeb_core/dynarray.h"
#include "zeb_core/umfhistory.h"

namespace zeb {

class DuTrans;
class RFIUMFPlug;
class TxtCacheView;
class RFOUMFPlug;
class UMFTriang;
struct DuFace;
struct DuVert;
struct SplitContext;

// The header info on the stream: maximum vertex and face counts, minimum
// vertex and face counts, maximum and minimum level, records per chunk.
void WriteHeaderInfo(BitStream& stream, const UMFHeaderInfo& info);
// Reads and checks them; a failed check throws ErrorX("UMF Reader", "File
// is corrupt").
void ReadHeaderInfo(BitStream& stream, UMFHeaderInfo& info);

// Length codes of one record kind of a plug.
inline constexpr std::int32_t kUMFLengthVarUInt = -6;  // one variable-length number
inline constexpr std::int32_t kUMFLengthBlock4 = -7;   // 4-bit count L, then L bits
inline constexpr std::int32_t kUMFLengthBlock = -8;    // 5-bit count L, then L bits
inline constexpr std::int32_t kUMFLengthUnknown = -1;  // not filled

// The plug's block: the scratch bit count as a variable-length number, the
// scratch bits copied to |out|, the scratch reset for writing. Returns the
// bits the length took.
std::int32_t WriteChunk(BitStream& scratch, BitStream& out);
// A block of |stream| opened as the read-only |chunk| view, the stream
// advanced past it. A chunk view still holding unread bits, or a length
// beyond the bits left (and beyond |limit|, a stream position), throws
// ErrorX("Corrupt data").
void ReadChunk(BitStream& stream, BitStream& chunk,
               std::int64_t limit = BitStream::kNoLimit);
// The same on a buffer of bytes that arrive in pieces: false, reading
// nothing, while the block is not complete in |buffer|. |needEnd|, when
// given, receives the buffer end (in bits) below which another try still
// fails, as long as nothing but appending changes the buffer; 0 after a
// block was read.
bool TryReadChunk(BitStream& buffer, BitStream& chunk, std::int32_t* needEnd = nullptr);
// The variable-length number with a 4-bit count.
void WriteVarUInt4(BitStream& stream, std::uint32_t value);
std::uint32_t ReadVarUInt4(BitStream& stream);
// Skips one record stored under length code |code|.
void SkipUMFRecord(BitStream& stream, std::int32_t code);

// Interval halving of |value| in [0, |bound|): one bit per halving step; a
// bound below 2 writes nothing.
void WriteHalving(BitStream& stream, std::uint32_t value, std::uint32_t bound);
// The reader's form: the steps of the minimum depth at once, then one more
// bit while the interval holds more than one value.
std::uint32_t ReadHalving(BitStream& stream, std::uint32_t bound);
// Bits WriteHalving takes.
std::int32_t HalvingBits(std::uint32_t value, std::uint32_t bound);

// The halving codes of one bound laid out once, for the many values coded
// against it (the indices of a base mesh): the same bits as WriteHalving
// and ReadHalving, a table look-up each.
class HalvingCodes {
  public:
    static constexpr bool kWriting = true;
    static constexpr bool kReading = false;
    HalvingCodes(std::uint32_t bound, bool writing);

    void Write(BitStream& stream, std::uint32_t value) const {
        if (value >= bound_) return WriteHalving(stream, value, bound_);
        const std::uint64_t code = codes_[value];
        stream.WriteBits(std::uint32_t(code), int(code >> 32));
    }
    std::uint32_t Read(BitStream& stream) const {
        const std::uint32_t leaf = Leaf(stream.ReadBits(steps_));
        return leaf & kOneMore ? (leaf & ~kOneMore) + stream.ReadBits(1) : leaf;
    }
    // Three values, from one word of the stream where it holds them.
    void Read3(BitStream& stream, std::uint32_t out[3]) const {
        std::uint64_t word;
        if (3 * (steps_ + 1) > 57 || !stream.PeekWord(3 * (steps_ + 1), &word)) {
            for (int i = 0; i < 3; ++i) out[i] = Read(stream);
            return;
        }
        const std::uint64_t mask = (std::uint64_t{1} << steps_) - 1;
        int used = 0;
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t leaf = Leaf(std::uint32_t(word & mask));
            word >>= steps_;
            const std::uint32_t more = leaf >> 31;
            out[i] = (leaf & ~kOneMore) + (std::uint32_t(word) & more);
            word >>= more;
            used += steps_ + int(more);
        }
        stream.Advance(used);
    }
    // Three values in one field where they fit.
    void Write3(BitStream& stream, const std::uint32_t values[3]) const {
        std::uint64_t bits = 0;
        int count = 0;
        for (int i = 0; i < 3; ++i) {
            if (values[i] >= bound_) {
                stream.WriteLongBits(bits, count);
                bits = 0;
                count = 0;
                WriteHalving(stream, values[i], bound_);
                continue;
            }
            const std::uint64_t code = codes_[values[i]];
            const int n = int(code >> 32);
            if (count + n > 57) {
                stream.WriteLongBits(bits, count);
                bits = 0;
                count = 0;
            }
            bits |= (code & 0xffffffffu) << count;
            count += n;
        }
        stream.WriteLongBits(bits, count);
    }

  private:
    static constexpr std::uint32_t kOneMore = 0x80000000u;
    // Above this many steps the reader's table is split in two levels.
    static constexpr int kOneLevel = 12;
    static constexpr int kLowSteps = 8;
    void Fill(std::uint32_t lo, std::uint32_t hi, int depth, std::uint32_t bits);
    void FillLow(std::uint32_t lo, std::uint32_t hi, int depth, std::uint32_t bits,
                 std::uint32_t* low);
    // The leaf that the first |steps_| bits lead to.
    std::uint32_t Leaf(std::uint32_t bits) const {
        if (topSteps_ == 0) return leaves_[bits];
        const std::uint32_t top = leaves_[bits & ((1u << topSteps_) - 1)];
        const std::uint32_t low =
            lows_[std::size_t(top >> 31) << kLowSteps | (bits >> topSteps_)];
        return (top & ~kOneMore) + low;
    }

    std::uint32_t bound_;
    int steps_;  // the fewest steps any value takes
    bool writing_;
    // By value: the steps' bits, and their count above bit 32.
    std::vector<std::uint64_t> codes_;
    // By the bits of the first |steps_| steps: the low end of the interval
    // they leave, with kOneMore when it holds two values. A large bound's
    // table would miss the cache on every value: there the first
    // |topSteps_| steps lead to an interval of bound >> topSteps_ values
    // or one more (kOneMore marking the larger) and the last kLowSteps
    // steps into it are looked up in |lows_|, the larger size's half
    // second; both tables stay a few kilobytes.
    int topSteps_ = 0;
    std::vector<std::uint32_t> leaves_;
    std::vector<std::uint32_t> lows_;
};

class UMFOPlug {
  public:
    virtual ~UMFOPlug() = default;
    virtual std::int32_t HeaderLength() { return 0; }
    virtual std::int32_t BaseLength() { return 0; }
    virtual std::int32_t VertexLength() { return 0; }
    virtual std::int32_t FaceLength() { return 0; }
    virtual std::int32_t SplitLength() { return 0; }
    virtual std::int32_t ChunkEndLength() { return 0; }
    virtual bool HasLengths() { return true; }
    virtual void SetFirstPass(bool) {}
    virtual void WriteHeader(BitStream&, UMFTriang&, const UMFHeaderInfo&) {}
    virtual void WriteBase(BitStream&, UMFTriang&, const UMFHeaderInfo&) {}
    // |parent| null: the vertex is coded on its own.
    virtual void WriteVertex(BitStream&, UMFTriang&, DuVert* /*parent*/, DuVert*) {}
    virtual void WriteFace(BitStream&, UMFTriang&, DuFace*) {}
    // The default split walk: the record's bare vertices, the new vertex
    // after its parent, then its new faces.
    virtual void WriteSplit(BitStream& stream, UMFTriang& view, SplitContext& context);
    virtual void WriteChunkEnd(BitStream&) {}
};

// A plug bound to one object, with the pass and statistics switches.
class UMFOCommonPlug : public UMFOPlug {
  public:
    bool HasLengths() override { return false; }
    void SetFirstPass(bool first) override { firstPass_ = first; }
    virtual void SetStatistics(bool on) { statistics_ = on; }
    // A null object throws ErrorX("Unknown", "no obj").
    virtual void SetObject(DuTrans* object);

    DuTrans* Object() const { return object_; }
    bool FirstPass() const { return firstPass_; }
    bool Statistics() const { return statistics_; }

  protected:
    DuTrans* object_ = nullptr;
    bool firstPass_ = false;
    bool statistics_ = false;
};

// A plug whose header is a block a reader without it can step over.
class UMFOSkippableHeaderPlug : public UMFOCommonPlug {
  public:
    bool HasLengths() override { return true; }
    std::int32_t HeaderLength() override { return kUMFLengthBlock; }
    void WriteHeader(BitStream& stream, UMFTriang& view,
                     const UMFHeaderInfo& info) override;
    virtual void WriteHeaderBody(BitStream& stream, UMFTriang& view,
                                 const UMFHeaderInfo& info) = 0;
};

class UMFIPlug {
  public:
    virtual ~UMFIPlug() = default;
    virtual void ReadHeader(BitStream&, UMFTriang&, const UMFHeaderInfo&) {}
    virtual void ReadBase(BitStream&, UMFTriang&, const UMFHeaderInfo&) {}
    virtual void BaseDone(UMFTriang&, const UMFHeaderInfo&) {}
    virtual void ReadVertex(BitStream&, UMFTriang&, DuVert* /*parent*/, DuVert*) {}
    virtual void FaceAdded(UMFTriang&, DuFace*) {}
    virtual void ReadFace(BitStream&, UMFTriang&, DuFace*) {}
    virtual void ReadSplit(BitStream& stream, UMFTriang& view, SplitContext& context);
    virtual void ReadChunkEnd(BitStream&) {}
    virtual const char* Description() { return "No Description"; }
};

class UMFICommonPlug : public UMFIPlug {
  public:
    // A null object throws ErrorX("Unknown", "no obj").
    virtual void SetObject(DuTrans* object);
    DuTrans* Object() const { return object_; }

  protected:
    DuTrans* object_ = nullptr;
};

class UMFISkippableHeaderPlug : public UMFICommonPlug {
  public:
    void ReadHeader(BitStream& stream, UMFTriang& view,
                    const UMFHeaderInfo& info) override;
    virtual void ReadHeaderBody(BitStream& stream, UMFTriang& view,
                                const UMFHeaderInfo& info) = 0;
};

// The writer's plug table, in the order of addition.
class UMFOPlugTable {
  public:
    struct Entry {
        std::uint8_t hasLengths = 0;
        // Header, vertex, face, split, chunk end, after-base.
        std::int32_t lengths[6] = {-1, -1, -1, -1, -1, -1};
        const char* name = nullptr;  // not owned
        UMFOPlug* plug = nullptr;
        std::uint8_t owns = 0;
    };

    UMFOPlugTable() = default;
    ~UMFOPlugTable();
    UMFOPlugTable(const UMFOPlugTable&) = delete;
    UMFOPlugTable& operator=(const UMFOPlugTable&) = delete;

    // A null |name| deletes an owned |plug| and answers false.
    bool Add(UMFOPlug* plug, const char* name, bool owns);
    void Write(BitStream& stream) const;

    void SetFirstPass(bool first);
    void WriteHeader(BitStream& stream, UMFTriang& view, const UMFHeaderInfo& info);
    void WriteBase(BitStream& stream, UMFTriang& view, const UMFHeaderInfo& info);
    void WriteVertex(BitStream& stream, UMFTriang& view, DuVert* parent, DuVert* vertex);
    void WriteFace(BitStream& stream, UMFTriang& view, DuFace* face);
    void WriteSplit(BitStream& stream, UMFTriang& view, SplitContext& context);
    void WriteChunkEnd(BitStream& stream);

    std::int32_t Count() const { return entries_.Count(); }
    const Entry& At(std::int32_t i) const { return entries_[i]; }

  private:
    DynArray<Entry> entries_;
};

// The reader's plug table: plugs registered by name, matched against the
// names the body lists; a listed name without a plug is skipped by its
// length codes.
class UMFIPlugTable {
  public:
    // Record kinds of the bit counters.
    enum eCounter { kHeaderBits, kVertexBits, kFaceBits, kSplitBits, kChunkEndBits };

    struct Entry {
        std::uint8_t hasLengths = 0;
        // Header, after-base, vertex, face, split, chunk end.
        std::int32_t lengths[6] = {-1, -1, -1, -1, -1, -1};
        std::int32_t bits[5] = {0, 0, 0, 0, 0};
        UMFIPlug* plug = nullptr;
        std::uint8_t owns = 0;
    };

    UMFIPlugTable();
    ~UMFIPlugTable();
    UMFIPlugTable(const UMFIPlugTable&) = delete;
    UMFIPlugTable& operator=(const UMFIPlugTable&) = delete;

    // A null |name| answers false; a name registered before has its plug
    // replaced (the old one deleted when owned).
    bool Register(UMFIPlug* plug, const char* name, bool owns);
    // The maker of a plug bound to |object|, given |cache|.
    using Maker = UMFIPlug* (*)(DuTrans& object, TxtCacheView* cache);
    // As Register of the plug |make| makes from |object| and |cache|, owned,
    // except that the plug is made only when a table lists |name|: a body
    // that lists a few plugs makes no others.
    bool RegisterMaker(const char* name, Maker make, DuTrans& object,
                       TxtCacheView* cache);
    // RegisterMaker of a new |Plug| bound to |object| (made from |cache|
    // where the plug takes one).
    template <class Plug>
    bool RegisterBound(const char* name, DuTrans& object, TxtCacheView* cache = nullptr);
    // Reads the table. A second read before Flush throws ErrorX("UMFIPlugs:
    // Cannot read table more than once. Flush first."); a name without a
    // plug and without lengths ErrorX("Plugin doesn't exist and cannot be
    // skipped"); an entry count beyond the bits left "Corrupt data".
    void Read(BitStream& stream);
    void Flush();

    void ReadHeader(BitStream& stream, UMFTriang& view, const UMFHeaderInfo& info);
    void ReadBase(BitStream& stream, UMFTriang& view, const UMFHeaderInfo& info);
    void BaseDone(UMFTriang& view, const UMFHeaderInfo& info);
    void ReadVertex(BitStream& stream, UMFTriang& view, DuVert* parent, DuVert* vertex);
    void FaceAdded(UMFTriang& view, DuFace* face);
    void ReadFace(BitStream& stream, UMFTriang& view, DuFace* face);
    void ReadSplit(BitStream& stream, UMFTriang& view, SplitContext& context);
    void ReadChunkEnd(BitStream& stream);

    std::int32_t Count() const { return entries_.Count(); }
    const Entry& At(std::int32_t i) const { return entries_[i]; }
    bool WasRead() const { return read_; }
    // The registered plug of |name| not yet matched by a table; null when
    // none, or when it is still to be made.
    UMFIPlug* Registered(const char* name) const;

  private:
    // A plug waiting for its name in a table. A reader registers a dozen
    // plugs at most, so that a list searched in order is all it takes; the
    // search compares the names' first eight bytes as one number (the names
    // of plugs are a few letters).
    struct Registration {
        std::uint64_t key;
        std::string name;
        UMFIPlug* plug;
        bool owns;
        // The plug's maker while it is still to be made, else null.
        Maker make = nullptr;
        DuTrans* object = nullptr;
        TxtCacheView* cache = nullptr;
    };
    // The index of |name|'s registration (|key| its key); the count when
    // none.
    std::size_t Find(const char* name) const;
    std::size_t Find(std::uint64_t key, const char* name) const;
    // The registration of |name|, found or added with no plug.
    Registration& Slot(const char* name);
    void DropRegistrations();

    std::vector<Registration> registered_;
    DynArray<Entry> entries_;
    bool read_ = false;
};

// A maker for UMFIPlugTable::RegisterMaker: a new |Plug| bound to |object|,
// made from |cache| where it takes one.
template <class Plug>
UMFIPlug* MakeBoundPlug(DuTrans& object, TxtCacheView* cache) {
    std::unique_ptr<Plug> plug;
    if constexpr (std::is_constructible_v<Plug, TxtCacheView*>) {
        plug = std::make_unique<Plug>(cache);
    } else {
        plug = std::make_unique<Plug>();
    }
    plug->SetObject(&object);
    return plug.release();
}

template <class Plug>
bool UMFIPlugTable::RegisterBound(const char* name, DuTrans& object,
                                  TxtCacheView* cache) {
    return RegisterMaker(name, &MakeBoundPlug<Plug>, object, cache);
}

// Decides which attribute plugs an object gets on either side.
class UMFPlugFactory {
  public:
    virtual ~UMFPlugFactory() = default;
    // Makes the input plugs, bound to |object|, registered (owned) with
    // |plug|.
    virtual void MakeReaderPlugs(RFIUMFPlug& plug, DuTrans& object) = 0;
    // Makes the output plugs the options of |plug| and |object| call for,
    // bound and added (owned) to its table.
    virtual void MakeWriterPlugs(RFOUMFPlug& plug, DuTrans& object) = 0;
};

// Appends the seven factories of the library in table order: coordinates,
// quality curve, face colours, texture coordinates, crease textures,
// crease normals, per-object data. The list owns them.
void RegisterUMFPlugFactories(DynArray<UMFPlugFactory*>& factories);
// Deletes the listed factories and empties the list.
void DeleteUMFPlugFactories(DynArray<UMFPlugFactory*>& factories);

}  // namespace zeb
