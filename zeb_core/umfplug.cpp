// The attribute plug framework of the "umf" body: bases, tables, blocks,
// length codes and interval halving.
#include "zeb_core/umfplug.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/umftriang.h"

namespace zeb {

namespace {

// Moves the records of a set of attribute plugs through one bit stream, each plug in table order.
// The writer's table first stores names and length codes, then calls every plug for each header,
// base, vertex, face, split and chunk end. The reader's table matches the stored names to
// registered plugs and uses the length codes to step over records it has no plug for, so plugs
// must be registered before Read, and Flush must come before another Read. Blocks with their bit
// length in front can be skipped or opened as sub-streams. Interval halving codes a value below a
// known bound in about log2(bound) bits, either step by step or from prepared tables.
[[noreturn]] void ThrowCorruptData() {
    throw ErrorX("Corrupt data");
}

// Bits of a variable-length number whose count field has |countBits| bits.
std::int32_t VarUIntBits(std::uint32_t value) {
    // The top set bit is implied by the count and not stored. 13 has width 4 and takes 5 + 3 = 8
    // bits; 0 and 1 take the 5 count bits alone.
    const int n = std::bit_width(value);
    return 5 + (n > 1 ? n - 1 : 0);
}

}  // namespace

void WriteHeaderInfo(BitStream& stream, const UMFHeaderInfo& info) {
    // The order of this list is the format and must match the list in ReadHeaderInfo.
    for (std::int32_t v :
         {info.maxVertCount, info.maxFaceCount, info.minVertCount, info.minFaceCount,
          info.maxLevel, info.minLevel, info.recordsPerChunk}) {
        stream.WriteVarUInt(std::uint32_t(v));
    }
}

void ReadHeaderInfo(BitStream& stream, UMFHeaderInfo& info) {
    for (std::int32_t* v :
         {&info.maxVertCount, &info.maxFaceCount, &info.minVertCount, &info.minFaceCount,
          &info.maxLevel, &info.minLevel, &info.recordsPerChunk}) {
        *v = std::int32_t(stream.ReadVarUInt());
    }
    // Minimum and maximum may be equal, but a chunk must hold at least one record. With 8 vertices
    // at most, a maxLevel of 9 is refused.
    if (info.minVertCount > info.maxVertCount || info.minFaceCount > info.maxFaceCount ||
        info.recordsPerChunk < 1 || info.maxLevel > info.maxVertCount ||
        info.maxLevel < info.minLevel) {
        UMFThrowCorrupt();
    }
}

std::int32_t WriteChunk(BitStream& scratch, BitStream& out) {
    const std::int64_t bits = scratch.Position();
    // The readers pass the length on as a signed 32-bit number, so a longer chunk cannot be
    // described.
    if (bits > 0x7fffffff) throw BitStreamX("chunk too long");
    out.WriteVarUInt(std::uint32_t(bits));
    out.Put(scratch.buffer.data, 0, bits);
    // The scratch stream is emptied so that the caller can fill it with the next chunk.
    scratch.Reset(BitStream::kWriting);
    // Only the size of the length prefix is returned, not that of the payload: 100 payload bits
    // give 5 + 6 = 11.
    return VarUIntBits(std::uint32_t(bits));
}

namespace {

void CheckChunkConsumed(const BitStream& chunk) {
    // Bits left over in a chunk opened for reading mean that writer and reader disagree about its
    // content. A chunk in another mode passes without a check.
    const BitBuffer& b = chunk.buffer;
    if (chunk.mode == BitStream::kReading && b.position < b.end) ThrowCorruptData();
}

}  // namespace

// |limit| is a position in |stream|, not a length: if the payload starts at 100 and the limit is
// 150, a length above 50 is corrupt. The previous content of |chunk| must have been read to its
// end before it is opened again.
void ReadChunk(BitStream& stream, BitStream& chunk, std::int64_t limit) {
    CheckChunkConsumed(chunk);
    const std::uint32_t length = stream.ReadVarUInt();
    const std::int64_t left = std::min(stream.BitsLeft(), limit - stream.Position());
    if (std::int64_t(length) > left) ThrowCorruptData();
    stream.Provide(std::int32_t(length));
    chunk.OpenSubStream(stream, std::int32_t(length));
    // The outer stream moves past the payload at once, so its next read is the following record
    // however much of the chunk has been consumed.
    stream.Skip(length);
}

// Opens the next chunk only when the buffer holds it completely; otherwise the position goes back
// to the start and |needEnd| receives the position the buffer must reach before the next attempt.
// The caller may have to try several times, because the full length is known only after the prefix
// has arrived.
bool TryReadChunk(BitStream& buffer, BitStream& chunk, std::int32_t* needEnd) {
    CheckChunkConsumed(chunk);
    BitBuffer& bits = buffer.buffer;
    buffer.DiscardConsumed(bits.position / 8);
    // Taken after the discard, which can shift the positions in the buffer.
    const std::int32_t start = bits.position;
    const std::int32_t available = bits.end - start;
    // Not complete before |end|: nothing read.
    const auto incomplete = [&](std::int64_t end) {
        bits.position = start;
        if (needEnd)
            *needEnd = std::int32_t(std::min<std::int64_t>(end, BitStream::kNoLimit));
        return false;
    };
    // Three tests follow, for the count field, the rest of the length and the payload. With start
    // 3 and a count of 7 the second asks for position 14; once those bits give a length of 100,
    // the third asks for 114.
    if (available < 5) return incomplete(std::int64_t(start) + 5);
    const std::int32_t n = std::int32_t(buffer.ReadBits(5));
    const std::int32_t rest = n > 1 ? n - 1 : 0;
    if (available - 5 < rest) return incomplete(std::int64_t(start) + 5 + rest);
    // Counts 0 and 1 are the length itself; from 2 on the top bit is implied and the remaining
    // bits follow.
    std::uint32_t length = std::uint32_t(n);
    if (n > 1) length = (1u << (n - 1)) | buffer.ReadBits(rest);
    if (std::int64_t(available) - 5 - rest < std::int64_t(length)) {
        return incomplete(std::int64_t(start) + 5 + rest + length);
    }
    // Zero tells the caller that nothing more is needed.
    if (needEnd) *needEnd = 0;
    chunk.OpenSubStream(buffer, std::int32_t(length));
    buffer.Skip(length);
    return true;
}

void WriteVarUInt4(BitStream& stream, std::uint32_t value) {
    const int n = std::bit_width(value);
    // The count field has 4 bits, so 32767 is the largest value. 96 has width 7 and is written as
    // 7 in 4 bits, then 32 in 6 bits, 10 bits in total.
    if (n > 15) throw BitStreamX("variable-length number out of range");
    stream.WriteBits(std::uint32_t(n), 4);
    if (n > 1) stream.WriteBits(value & ((1u << (n - 1)) - 1), n - 1);
}

std::uint32_t ReadVarUInt4(BitStream& stream) {
    const int n = int(stream.ReadBits(4));
    // Counts 0 and 1 stand for themselves and have no further bits.
    if (n <= 1) return std::uint32_t(n);
    return (1u << (n - 1)) | stream.ReadBits(n - 1);
}

// |code| tells how to find the record's end: a block starts with its own length, whose count field
// has 5 or 4 bits, a variable-length number is read and dropped, and another code of zero or more
// is a fixed number of bits. A negative code outside these gives no way to find the end and is
// corrupt.
void SkipUMFRecord(BitStream& stream, std::int32_t code) {
    std::int64_t bits = 0;
    if (code == kUMFLengthBlock || code == kUMFLengthBlock4) {
        const int n = int(stream.ReadBits(code == kUMFLengthBlock ? 5 : 4));
        if (n > 0) bits = (std::int64_t(1) << (n - 1)) | stream.ReadBits(n - 1);
    } else if (code == kUMFLengthVarUInt) {
        stream.ReadVarUInt();
    } else if (code >= 0) {
        bits = code;
    } else {
        ThrowCorruptData();
    }
    // The size may come from the stream itself, so it is compared with what is left before
    // skipping.
    if (bits > stream.BitsLeft()) ThrowCorruptData();
    stream.Skip(bits);
}

void WriteHalving(BitStream& stream, std::uint32_t value, std::uint32_t bound) {
    // The steps gathered first (at most 32, the first in bit 0) and written
    // in one field.
    std::uint32_t lo = 0, hi = bound, bits = 0;
    int n = 0;
    // |value| must be below |bound|. For value 3 and bound 5 the middles are 2, 3 and 4, the steps
    // are 1, 1, 0, and the field is 3 in three bits. Value 0 is done after two steps.
    while (hi > lo + 1) {
        const std::uint32_t mid = (lo + hi) >> 1;
        if (value >= mid) {
            bits |= 1u << n;
            lo = mid;
        } else {
            hi = mid;
        }
        ++n;
    }
    // A bound of 0 or 1 leaves no choice, so no bits are written; ReadHalving returns 0 for it
    // without reading.
    if (n > 0) stream.WriteBits(bits, n);
}

// Prepares the halving steps as tables. The writer gets one code for each value; the reader gets
// leaves indexed by the steps every value takes. For bound 5 that is two steps and four leaves,
// where index 3 leads to the values 3 and 4 and needs one more bit. Above kOneLevel steps the
// reader's table is split into a top and a low level to keep it small.
HalvingCodes::HalvingCodes(std::uint32_t bound, bool writing)
    : bound_(bound),
      steps_(bound < 2 ? 0 : std::bit_width(bound) - 1),
      writing_(writing) {
    // Within this bound the sum lo + hi in the halving always fits 32 bits.
    if (bound > 0x7fffffffu) throw ErrorX("UMF", "halving bound out of range", false);
    if (!writing && steps_ > kOneLevel) topSteps_ = steps_ - kLowSteps;
    if (writing)
        codes_.resize(bound);
    else
        leaves_.resize(std::size_t(1) << (topSteps_ ? topSteps_ : steps_));
    // No steps exist here: the reader's only leaf is 0, and the writer's code for value 0 has
    // length zero.
    if (bound < 2) {
        if (!writing) leaves_[0] = 0;
        if (writing && bound == 1) codes_[0] = 0;
        return;
    }
    Fill(0, bound, 0, 0);
    if (topSteps_ == 0) return;
    // Every interval the top steps leave holds |size| values or one more.
    const std::uint32_t size = bound >> topSteps_;
    // Two low tables lie one behind the other, the first for intervals of |size| values, the
    // second for one more. They hold offsets from zero, because the middle of an interval lies
    // half its size, rounded down, above its start wherever it begins. One table therefore serves
    // every interval of its size.
    lows_.resize(std::size_t(2) << kLowSteps);
    FillLow(0, size, 0, 0, &lows_[0]);
    FillLow(0, size + 1, 0, 0, &lows_[std::size_t(1) << kLowSteps]);
}

void HalvingCodes::FillLow(std::uint32_t lo, std::uint32_t hi, int depth,
                           std::uint32_t bits, std::uint32_t* low) {
    if (depth == kLowSteps) {
        // After the last low step one or two values remain; the mark says that a further bit must
        // choose between them.
        low[bits] = lo | (hi > lo + 1 ? kOneMore : 0);
        return;
    }
    const std::uint32_t mid = (lo + hi) >> 1;
    FillLow(lo, mid, depth + 1, bits, low);
    FillLow(mid, hi, depth + 1, bits | (1u << depth), low);
}

// Walks the same intervals as WriteHalving, with the first step in bit 0. The reader stops at a
// fixed depth, while the writer goes down to single values, whose depths can differ by one.
void HalvingCodes::Fill(std::uint32_t lo, std::uint32_t hi, int depth,
                        std::uint32_t bits) {
    // Every interval above the fewest steps still holds two values or
    // more, so each path of |steps_| steps ends in a leaf of one or two.
    if (!writing_ && depth == steps_) {
        leaves_[bits] = lo | (hi > lo + 1 ? kOneMore : 0);
        return;
    }
    if (!writing_ && topSteps_ != 0 && depth == topSteps_) {
        // In a top leaf the mark has another meaning: the interval is the larger of the two sizes,
        // so it needs the second low table.
        leaves_[bits] = lo | (hi - lo > (bound_ >> topSteps_) ? kOneMore : 0);
        return;
    }
    if (hi == lo + 1) {
        // The low 32 bits hold the steps and the bits above them their number. For bound 5, value
        // 3 gets steps 3 and length 3, the same as WriteHalving writes.
        codes_[lo] = bits | (std::uint64_t(depth) << 32);
        return;
    }
    const std::uint32_t mid = (lo + hi) >> 1;
    Fill(lo, mid, depth + 1, bits);
    Fill(mid, hi, depth + 1, bits | (1u << depth));
}

std::uint32_t ReadHalving(BitStream& stream, std::uint32_t bound) {
    if (bound < 2) return 0;
    // Every value takes at least the floor of log2(bound) steps: those are
    // read at once, the one step some values take more after them.
    const int k = std::bit_width(bound) - 1;
    // For bound 5 two bits are read. If both are 1, the interval is 3 to 4 and one more bit
    // decides; the other three patterns already end at a single value.
    std::uint32_t bits = stream.ReadBits(k);
    std::uint32_t lo = 0, hi = bound;
    for (int i = 0; i < k; ++i, bits >>= 1) {
        const std::uint32_t mid = (lo + hi) >> 1;
        (bits & 1u ? lo : hi) = mid;
    }
    if (hi > lo + 1) {
        const std::uint32_t mid = (lo + hi) >> 1;
        (stream.ReadBit() ? lo : hi) = mid;
    }
    return lo;
}

std::int32_t HalvingBits(std::uint32_t value, std::uint32_t bound) {
    // Follows the path of WriteHalving without writing and must stay in step with it. With bound 5
    // the values 0 to 2 take 2 bits, 3 and 4 take 3.
    std::int32_t bits = 0;
    std::uint32_t lo = 0, hi = bound;
    while (hi > lo + 1) {
        const std::uint32_t mid = (lo + hi) >> 1;
        (value >= mid ? lo : hi) = mid;
        ++bits;
    }
    return bits;
}

// ---- Output plugs.

namespace {

// The vertices of a record in the order the plugs code them, each with the
// vertex it is coded against (null: on its own): bare vertices numbered
// below a bare parent, the parent, the other bare vertices, the new vertex.
template <class Visit>
void VisitSplitVertices(const SplitContext& context, Visit visit) {
    // Writer and reader both take the order from here, so they cannot drift apart. With a bare
    // parent 5 and bare vertices 2 and 7 the visits are 2 and 5 on their own, then 7 and the new
    // vertex against 5. If the parent is not bare it is not visited, and 2 is coded against it as
    // well. The first loop stops at the first index not below the parent's, so it relies on
    // ascending order.
    DuVert* parent = context.parent;
    const DynArray<DuVert*>& bare = context.bareVerts;
    std::int32_t i = 0;
    if (context.parentIsBare) {
        for (; i < bare.Count() && bare[i]->index < parent->index; ++i)
            visit(nullptr, bare[i]);
        visit(nullptr, parent);
    }
    for (; i < bare.Count(); ++i) visit(parent, bare[i]);
    visit(parent, context.newVert);
}

}  // namespace

void UMFOPlug::WriteSplit(BitStream& stream, UMFTriang& view, SplitContext& context) {
    // A plug that does not override this codes a split as its vertices followed by its new faces;
    // the default in UMFIPlug::ReadSplit expects the same sequence.
    VisitSplitVertices(context, [&](DuVert* parent, DuVert* vertex) {
        WriteVertex(stream, view, parent, vertex);
    });
    for (DuFace* face : context.newFaces) WriteFace(stream, view, face);
}

void UMFOCommonPlug::SetObject(DuTrans* object) {
    // Plugs use object_ later without testing it, so null is refused here.
    if (!object) throw ErrorX("Unknown", "no obj", false);
    object_ = object;
}

void UMFOSkippableHeaderPlug::WriteHeader(BitStream& stream, UMFTriang& view,
                                          const UMFHeaderInfo& info) {
    // The body is collected aside because its length has to stand in front of it.
    MemBitStream body(1023);
    body.Reset(BitStream::kWriting);
    WriteHeaderBody(body, view, info);
    WriteChunk(body, stream);
}

// ---- Input plugs.

void UMFIPlug::ReadSplit(BitStream& stream, UMFTriang& view, SplitContext& context) {
    VisitSplitVertices(context, [&](DuVert* parent, DuVert* vertex) {
        ReadVertex(stream, view, parent, vertex);
    });
    // Every new face is announced before the first one is read, so a plug can prepare for the
    // whole group before ReadFace runs.
    for (DuFace* face : context.newFaces) FaceAdded(view, face);
    for (DuFace* face : context.newFaces) ReadFace(stream, view, face);
}

void UMFICommonPlug::SetObject(DuTrans* object) {
    if (!object) throw ErrorX("Unknown", "no obj", false);
    object_ = object;
}

void UMFISkippableHeaderPlug::ReadHeader(BitStream& stream, UMFTriang& view,
                                         const UMFHeaderInfo& info) {
    MemBitStream block = MemBitStream::Unallocated();
    ReadChunk(stream, block);
    ReadHeaderBody(block, view, info);
    // The block ends with this call, so no later ReadChunk would notice unread bits; a body that
    // reads too little must be caught here.
    CheckChunkConsumed(block);
}

// ---- The writer's table.

UMFOPlugTable::~UMFOPlugTable() {
    for (Entry& entry : entries_) {
        if (entry.owns) delete entry.plug;
    }
}

bool UMFOPlugTable::Add(UMFOPlug* plug, const char* name, bool owns) {
    if (!name) {
        // An owned plug is deleted even when it is refused, so the caller must not use or free it
        // after Add.
        if (owns) delete plug;
        return false;
    }
    Entry entry;
    // The codes are asked for once and kept, so a plug must know its lengths before it is added.
    entry.hasLengths = plug->HasLengths() ? 1 : 0;
    if (entry.hasLengths) {
        entry.lengths[0] = plug->HeaderLength();
        entry.lengths[1] = plug->VertexLength();
        entry.lengths[2] = plug->FaceLength();
        entry.lengths[3] = plug->SplitLength();
        entry.lengths[4] = plug->ChunkEndLength();
        entry.lengths[5] = plug->BaseLength();
    }
    entry.name = name;
    entry.plug = plug;
    entry.owns = owns ? 1 : 0;
    entries_.Append(entry);
    return true;
}

void UMFOPlugTable::Write(BitStream& stream) const {
    stream.WriteVarUInt(std::uint32_t(entries_.Count()));
    for (const Entry& entry : entries_) {
        stream.WriteString(entry.name, false);
        stream.WriteBit(entry.hasLengths);
        // An entry without codes cannot be skipped: a reader that lacks the plug has to give up.
        if (!entry.hasLengths) continue;
        // Stream order: header, after-base, vertex, face, split, chunk end.
        for (int i : {0, 5, 1, 2, 3, 4}) {
            // Adding 8 lets codes down to -8 travel as unsigned numbers, and the reader subtracts
            // it again. A fixed length of 0 is stored as 8.
            stream.WriteVarUInt(std::uint32_t(entry.lengths[i] + 8));
        }
    }
}

void UMFOPlugTable::SetFirstPass(bool first) {
    for (Entry& entry : entries_) entry.plug->SetFirstPass(first);
}

void UMFOPlugTable::WriteHeader(BitStream& stream, UMFTriang& view,
                                const UMFHeaderInfo& info) {
    // The order of the entries is the order of the records, and the reader keeps it because it
    // builds its entries from the stored table.
    for (Entry& entry : entries_) entry.plug->WriteHeader(stream, view, info);
}

void UMFOPlugTable::WriteBase(BitStream& stream, UMFTriang& view,
                              const UMFHeaderInfo& info) {
    for (Entry& entry : entries_) entry.plug->WriteBase(stream, view, info);
}

void UMFOPlugTable::WriteVertex(BitStream& stream, UMFTriang& view, DuVert* parent,
                                DuVert* vertex) {
    for (Entry& entry : entries_) entry.plug->WriteVertex(stream, view, parent, vertex);
}

void UMFOPlugTable::WriteFace(BitStream& stream, UMFTriang& view, DuFace* face) {
    for (Entry& entry : entries_) entry.plug->WriteFace(stream, view, face);
}

void UMFOPlugTable::WriteSplit(BitStream& stream, UMFTriang& view,
                               SplitContext& context) {
    // Each plug writes its whole part of the split before the next one starts, so the bits are
    // grouped by plug and not by vertex or face.
    for (Entry& entry : entries_) entry.plug->WriteSplit(stream, view, context);
}

void UMFOPlugTable::WriteChunkEnd(BitStream& stream) {
    for (Entry& entry : entries_) entry.plug->WriteChunkEnd(stream);
}

// ---- The reader's table.

UMFIPlugTable::UMFIPlugTable() = default;

UMFIPlugTable::~UMFIPlugTable() {
    Flush();
}

namespace {

// The bytes of |name| up to its terminator or its eighth byte, in the
// key's memory order, zeros behind: two names shorter than eight bytes have
// the same key exactly when they are equal.
std::uint64_t NameKey(const char* name) {
    std::uint64_t key = 0;
    std::memcpy(&key, name, strnlen(name, sizeof key));
    return key;
}

}  // namespace

std::size_t UMFIPlugTable::Find(const char* name) const {
    return Find(NameKey(name), name);
}

std::size_t UMFIPlugTable::Find(std::uint64_t key, const char* name) const {
    // The result is the number of registrations when nothing matches. The key covers only the
    // first eight bytes, so names of eight or more are compared in full as well.
    std::size_t i = 0;
    for (const Registration& r : registered_) {
        if (r.key == key && (r.name.size() < 8 || r.name == name)) break;
        ++i;
    }
    return i;
}

void UMFIPlugTable::DropRegistrations() {
    for (Registration& registration : registered_) {
        // A maker that has not run leaves a null plug here, and deleting null does nothing.
        if (registration.owns) delete registration.plug;
    }
    registered_.clear();
}

UMFIPlugTable::Registration& UMFIPlugTable::Slot(const char* name) {
    const std::uint64_t key = NameKey(name);
    const std::size_t i = Find(key, name);
    if (i < registered_.size()) return registered_[i];
    // Room for every plug of a reader at the first registration.
    if (registered_.capacity() == 0) registered_.reserve(16);
    // The returned reference holds only until the next registration, which may move the list.
    registered_.push_back(Registration{key, name, nullptr, false});
    return registered_.back();
}

bool UMFIPlugTable::Register(UMFIPlug* plug, const char* name, bool owns) {
    if (!name) return false;
    Registration& slot = Slot(name);
    // A second registration under a name replaces the first and frees its owned plug, unless the
    // same plug is registered again.
    if (slot.owns && slot.plug != plug) delete slot.plug;
    slot.plug = plug;
    slot.owns = owns;
    // A maker left from an earlier registration would otherwise replace this plug during Read.
    slot.make = nullptr;
    return true;
}

bool UMFIPlugTable::RegisterMaker(const char* name, Maker make, DuTrans& object,
                                  TxtCacheView* cache) {
    if (!name) return false;
    Registration& slot = Slot(name);
    if (slot.owns) delete slot.plug;
    slot.plug = nullptr;
    // Ownership is set before a plug exists, so whatever the maker returns later belongs to the
    // table. The object is kept by address and must live until Read.
    slot.owns = true;
    slot.make = make;
    slot.object = &object;
    slot.cache = cache;
    return true;
}

UMFIPlug* UMFIPlugTable::Registered(const char* name) const {
    const std::size_t i = Find(name);
    // Null means either an unknown name or a maker that has not run yet.
    return i < registered_.size() ? registered_[i].plug : nullptr;
}

void UMFIPlugTable::Read(BitStream& stream) {
    if (read_) throw ErrorX("UMFIPlugs: Cannot read table more than once. Flush first.");
    read_ = true;
    const std::uint32_t count = stream.ReadVarUInt();
    // Every entry takes at least its name length and its lengths bit.
    if (std::int64_t(count) * 6 > stream.BitsLeft()) ThrowCorruptData();
    entries_.Reserve(std::int32_t(count));
    std::string name;
    for (std::uint32_t i = 0; i < count; ++i) {
        stream.ReadString(name, false);
        entries_.Append(Entry());
        Entry& entry = entries_[entries_.Count() - 1];
        entry.hasLengths = std::uint8_t(stream.ReadBit());
        if (entry.hasLengths) {
            // The codes stay in stream order: header, base, vertex, face, split, chunk end. This
            // differs from the writer's own array, and the code numbers given to Dispatch follow
            // the order used here.
            for (std::int32_t& code : entry.lengths) {
                code = std::int32_t(stream.ReadVarUInt()) - 8;
            }
        }
        const std::size_t found = Find(name.c_str());
        if (found < registered_.size()) {
            Registration& registration = registered_[found];
            // The plug is made only now that the stream is known to list its name; makers of
            // unlisted names never run.
            if (registration.make) {
                registration.plug =
                    registration.make(*registration.object, registration.cache);
                registration.make = nullptr;
            }
            entry.plug = registration.plug;
            entry.owns = registration.owns ? 1 : 0;
            // The entry has taken over the plug, so removing the registration prevents a second
            // delete in Flush. A name listed twice finds no plug the second time and is skipped by
            // its codes, or fails without them.
            registered_.erase(registered_.begin() + std::ptrdiff_t(found));
        } else if (!entry.hasLengths) {
            throw ErrorX("Plugin doesn't exist and cannot be skipped");
        }
    }
}

// Frees the owned plugs of the entries and the registrations that were not used. Afterwards Read
// may run again, but the plugs have to be registered anew.
void UMFIPlugTable::Flush() {
    for (Entry& entry : entries_) {
        if (entry.owns) delete entry.plug;
    }
    entries_.FreeStorage();
    DropRegistrations();
    read_ = false;
}

namespace {

// Runs |read| for every entry with a plug, skips the record of the others
// by the code at |code|, and counts each entry's bits under |counter|.
template <class Read>
void Dispatch(DynArray<UMFIPlugTable::Entry>& entries, BitStream& stream, int code,
              int counter, Read read) {
    for (UMFIPlugTable::Entry& entry : entries) {
        const std::int64_t before = stream.Position();
        if (entry.plug) {
            // The plug must stop exactly at the end of its record, because the next entry reads on
            // from there; its length code is not compared.
            read(*entry.plug);
        } else {
            SkipUMFRecord(stream, entry.lengths[code]);
        }
        entry.bits[counter] += std::int32_t(stream.Position() - before);
    }
}

}  // namespace

void UMFIPlugTable::ReadHeader(BitStream& stream, UMFTriang& view,
                               const UMFHeaderInfo& info) {
    Dispatch(entries_, stream, 0, kHeaderBits,
             [&](UMFIPlug& plug) { plug.ReadHeader(stream, view, info); });
}

void UMFIPlugTable::ReadBase(BitStream& stream, UMFTriang& view,
                             const UMFHeaderInfo& info) {
    // The base records are counted together with the header records.
    Dispatch(entries_, stream, 1, kHeaderBits,
             [&](UMFIPlug& plug) { plug.ReadBase(stream, view, info); });
}

void UMFIPlugTable::BaseDone(UMFTriang& view, const UMFHeaderInfo& info) {
    // No bits belong to this call, so entries without a plug have nothing to skip.
    for (Entry& entry : entries_) {
        if (entry.plug) entry.plug->BaseDone(view, info);
    }
}

void UMFIPlugTable::ReadVertex(BitStream& stream, UMFTriang& view, DuVert* parent,
                               DuVert* vertex) {
    Dispatch(entries_, stream, 2, kVertexBits,
             [&](UMFIPlug& plug) { plug.ReadVertex(stream, view, parent, vertex); });
}

void UMFIPlugTable::FaceAdded(UMFTriang& view, DuFace* face) {
    for (Entry& entry : entries_) {
        if (entry.plug) entry.plug->FaceAdded(view, face);
    }
}

void UMFIPlugTable::ReadFace(BitStream& stream, UMFTriang& view, DuFace* face) {
    Dispatch(entries_, stream, 3, kFaceBits,
             [&](UMFIPlug& plug) { plug.ReadFace(stream, view, face); });
}

void UMFIPlugTable::ReadSplit(BitStream& stream, UMFTriang& view, SplitContext& context) {
    // For an entry without a plug the split is one record, skipped by its split code and not
    // vertex by vertex.
    Dispatch(entries_, stream, 4, kSplitBits,
             [&](UMFIPlug& plug) { plug.ReadSplit(stream, view, context); });
}

void UMFIPlugTable::ReadChunkEnd(BitStream& stream) {
    Dispatch(entries_, stream, 5, kChunkEndBits,
             [&](UMFIPlug& plug) { plug.ReadChunkEnd(stream); });
}

void DeleteUMFPlugFactories(DynArray<UMFPlugFactory*>& factories) {
    // The list owns its factories; it is emptied afterwards, so a second call finds nothing to
    // delete.
    for (UMFPlugFactory* factory : factories) delete factory;
    factories.FreeStorage();
}

}  // namespace zeb
