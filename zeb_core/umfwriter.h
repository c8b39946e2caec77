// The connectivity writer of the "umf" body: the symbol interface
// `UMFWriter`, its plug-carrying form `UMFPlugWriter` and the compressing
// writer `UMFComprWriter`, which codes counts, flags and local indices with
// adaptive field coders over two runs of one traversal: the first run
// appends every symbol's value to its field, the second encodes each field
// whole and replays its code bits symbol by symbol where a reader decoding
// the fields alternately takes them.
#pragma once

#include <cstdint>

#include "zeb_core/bitstream.h"
#include "zeb_core/dynarray.h"
#include "zeb_core/fieldcoder.h"

namespace zeb {

class UMFOPlugTable;
class UMFTriang;
struct DuFace;
struct DuVert;
struct SplitContext;
struct UMFHeaderInfo;

// Every connectivity symbol passes through one of these slots; the plain
// forms send the counts to WriteVarUInt and the indices and flags to
// WriteIndexRaw.
class UMFWriter {
  public:
    virtual ~UMFWriter() = default;
    virtual void WriteIndex(std::int32_t value, std::int32_t bound) {
        WriteIndexRaw(value, bound);
    }
    virtual void WriteNumFlips(std::int32_t n) { WriteVarUInt(std::uint32_t(n)); }
    virtual void WriteNumNewFaces(std::int32_t n) { WriteVarUInt(std::uint32_t(n)); }
    virtual void WriteNumOtherVerts(std::int32_t n) { WriteVarUInt(std::uint32_t(n)); }
    virtual void WriteNumBareVerts(std::int32_t n) { WriteVarUInt(std::uint32_t(n)); }
    virtual void WriteManifoldFlag(std::int32_t b) { WriteIndexRaw(b & 255, 2); }
    virtual void WriteNumPosiFaces(std::int32_t value, std::int32_t bound) {
        WriteIndexRaw(value, bound);
    }
    virtual void WriteFlipIndex(std::int32_t value, std::int32_t bound) {
        WriteIndexRaw(value, bound);
    }
    virtual void WriteSplitFlag(std::int32_t b) { WriteIndexRaw(b & 255, 2); }
    virtual void WriteSplitInd2(std::int32_t value, std::int32_t bound) {
        WriteIndexRaw(value, bound);
    }
    virtual void WriteManifoldInd2(std::int32_t value, std::int32_t bound) {
        WriteIndexRaw(value, bound);
    }
    virtual void WriteSpotIndex(std::int32_t value, std::int32_t bound) {
        WriteIndexRaw(value, bound);
    }
    virtual void WriteVertData(DuVert* vert) = 0;
    virtual void WriteFaceData(DuFace* face) = 0;
    virtual void WriteSplitData(SplitContext& context) = 0;
    virtual bool UsesCornerOrder() = 0;
    virtual void WriteSigned(std::int32_t value) = 0;
    virtual void WriteVarUInt(std::uint32_t value) = 0;
    virtual void WriteIndexRaw(std::int32_t value, std::int32_t bound) = 0;
};

// What compressor and decompressor share.
class UMFComprCommon {
  public:
    static constexpr std::int32_t kDebugFlag = 0x1;
    static constexpr std::int32_t kCornerOrderFlag = 0x2;

    std::int32_t version = 0;
    std::int32_t formatFlags = 0;
};

class UMFPlugWriter : public UMFWriter, public UMFComprCommon {
  public:
    ~UMFPlugWriter() override = default;
    UMFOPlugTable* plugTable = nullptr;
};

class UMFComprWriter : public UMFPlugWriter {
  public:
    // The statistics lists, in order.
    enum eStatList {
        kSpotList,
        kSplitInd2List,
        kManifoldInd2List,
        kIndexList,
        kPosiFacesList,
        kFlipList,
        kStatLists
    };

    UMFComprWriter();

    void WriteIndex(std::int32_t value, std::int32_t bound) override;
    void WriteNumFlips(std::int32_t n) override;
    void WriteNumNewFaces(std::int32_t n) override;
    void WriteNumOtherVerts(std::int32_t n) override;
    void WriteNumBareVerts(std::int32_t n) override;
    void WriteManifoldFlag(std::int32_t b) override;
    void WriteNumPosiFaces(std::int32_t value, std::int32_t bound) override;
    void WriteFlipIndex(std::int32_t value, std::int32_t bound) override;
    void WriteSplitFlag(std::int32_t b) override;
    void WriteSplitInd2(std::int32_t value, std::int32_t bound) override;
    void WriteManifoldInd2(std::int32_t value, std::int32_t bound) override;
    void WriteSpotIndex(std::int32_t value, std::int32_t bound) override;
    void WriteVertData(DuVert* vert) override;
    void WriteFaceData(DuFace* face) override;
    void WriteSplitData(SplitContext& context) override;
    bool UsesCornerOrder() override { return (formatFlags & kCornerOrderFlag) != 0; }
    void WriteSigned(std::int32_t value) override;
    void WriteVarUInt(std::uint32_t value) override;
    void WriteIndexRaw(std::int32_t value, std::int32_t bound) override;

    // Once per run: the header numbers and field headers (second run), the
    // plugs' headers, the base mesh and the plugs' after-base records.
    void Begin(const UMFHeaderInfo& info);
    // Once per run after the last record: the plugs' chunk-end records.
    void End();

    MemBitStream& Scratch() { return scratch_; }
    const DynArray<std::int32_t>& StatList(eStatList list) const { return lists_[list]; }
    std::int32_t StatBits(eStatList list) const { return bits_[list]; }

    UMFTriang* view = nullptr;
    BitStream* output = nullptr;
    std::uint8_t gathering = 0;
    std::uint8_t statistics = 1;

  private:
    void Field(FieldEncoder& field, std::int32_t value);
    void Bounded(BoundedFieldEncoder& field, eStatList list, std::int32_t value,
                 std::int32_t bound);
    void EncodeFields();

    MemBitStream scratch_{1023};
    FieldEncoder manifoldFlag_;
    FieldEncoder splitFlag_;
    FieldEncoder numFlips_;
    FieldEncoder numNewFaces_;
    FieldEncoder numOtherVerts_;
    FieldEncoder numBareVerts_;
    BoundedFieldEncoder manifoldInd2_;
    BoundedFieldEncoder splitInd2_;
    BoundedFieldEncoder spotIndex_;
    BoundedFieldEncoder numPosiFaces_;
    BoundedFieldEncoder flipIndices_;
    DynArray<std::int32_t> lists_[kStatLists];
    std::int32_t bits_[kStatLists] = {0, 0, 0, 0, 0, 0};
};

}  // namespace zeb
