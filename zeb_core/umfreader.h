// The reading side of the "umf" body: the decompressor interface
// `UMFComprReader` and its implementation, which decodes the header chunk,
// the base mesh, the record chunks and the closing chunk, either from a
// whole body or from bytes that arrive in pieces; and the input plug
// `RFIUMFPlugImpl`, which builds a `DuTrans` from it while a client may
// draw the mesh under the plug's lock.
//
//   header pending -> records pending (history below its maximum level)
//                  -> closing chunk pending -> done
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "zeb_core/bitstream.h"
#include "zeb_core/fieldcoder.h"
#include "zeb_core/rfplug.h"
#include "zeb_core/umfcolorplug.h"
#include "zeb_core/umfplug.h"
#include "zeb_core/umftriang.h"
#include "zeb_core/umfwriter.h"

namespace zeb {

class DuTrans;
class TxtCacheView;

// The symbols of the connectivity stream, as the base mesh and the record
// decoder take them.
class UMFComprReader {
  public:
    virtual ~UMFComprReader() = default;
    virtual std::int32_t ReadManifoldFlag() = 0;
    virtual std::int32_t ReadNumFlips() = 0;
    virtual std::int32_t ReadNumOtherVerts() = 0;
    virtual std::int32_t ReadNumBareVerts() = 0;
    virtual std::int32_t ReadSplitFlag() = 0;
    virtual std::int32_t ReadNumNewFaces() = 0;
    virtual std::int32_t ReadNumPosiFaces(std::int32_t bound) = 0;
    virtual std::int32_t ReadSpotIndex(std::int32_t bound) = 0;
    virtual std::int32_t ReadManifoldInd2(std::int32_t bound) = 0;
    virtual std::int32_t ReadSplitInd2(std::int32_t bound) = 0;
    virtual std::int32_t ReadFlipIndex(std::int32_t bound) = 0;
    virtual std::int32_t ReadIndex(std::int32_t bound) = 0;
    virtual std::uint32_t ReadVarUInt() = 0;
    virtual std::int32_t ReadIndexRaw(std::int32_t bound) = 0;
    virtual void ReadSplitData(SplitContext& context) = 0;
    virtual void ReadVertData(DuVert* vert) = 0;
    virtual void ReadFaceData(DuFace* face) = 0;
    virtual bool UsesCornerOrder() const = 0;
};

// Makes the empty mesh a reading fills.
class DuTransFactory {
  public:
    virtual ~DuTransFactory() = default;
    virtual std::unique_ptr<DuTrans> MakeDuTrans();
};

class RFIUMFPlug;

// Where a reading mesh comes from: holds the mesh factory and registers the
// attribute reader plugs on the input plug (by default those of the
// library's seven factories).
class UMFMeshSource {
  public:
    UMFMeshSource();
    virtual ~UMFMeshSource();
    UMFMeshSource(const UMFMeshSource&) = delete;
    UMFMeshSource& operator=(const UMFMeshSource&) = delete;

    virtual void AddReaderPlugs(RFIUMFPlug& plug, DuTrans& object);

    // A factory made here when none was set.
    DuTransFactory& Factory();
    void SetFactory(DuTransFactory* factory, bool owned);

  private:
    DuTransFactory* factory_ = nullptr;
    bool owned_ = false;
    DynArray<UMFPlugFactory*> plugFactories_;
};

class UMFComprReaderImpl : public UMFComprReader, public UMFComprCommon {
  public:
    UMFComprReaderImpl();
    ~UMFComprReaderImpl() override;

    std::int32_t ReadManifoldFlag() override;
    std::int32_t ReadNumFlips() override;
    std::int32_t ReadNumOtherVerts() override;
    std::int32_t ReadNumBareVerts() override;
    std::int32_t ReadSplitFlag() override;
    std::int32_t ReadNumNewFaces() override;
    std::int32_t ReadNumPosiFaces(std::int32_t bound) override;
    std::int32_t ReadSpotIndex(std::int32_t bound) override;
    std::int32_t ReadManifoldInd2(std::int32_t bound) override;
    std::int32_t ReadSplitInd2(std::int32_t bound) override;
    std::int32_t ReadFlipIndex(std::int32_t bound) override;
    std::int32_t ReadIndex(std::int32_t bound) override;
    std::uint32_t ReadVarUInt() override;
    std::int32_t ReadIndexRaw(std::int32_t bound) override;
    void ReadSplitData(SplitContext& context) override;
    void ReadVertData(DuVert* vert) override;
    void ReadFaceData(DuFace* face) override;
    bool UsesCornerOrder() const override {
        return (formatFlags & kCornerOrderFlag) != 0;
    }

    void ReadBase(UMFHeaderInfo& info);
    void RegisterPlug(UMFIPlug* plug, const char* name, bool owns) {
        table_.Register(plug, name, owns);
    }
    UMFIPlugTable& PlugTable() { return table_; }
    void FlushPlugTable() { table_.Flush(); }
    // False until the header chunk was read.
    bool GetHeaderInfo(UMFHeaderInfo& out) const;
    void SetTxtCache(TxtCacheView* cache) { txtCache_ = cache; }
    TxtCacheView* GetTxtCache() const { return txtCache_; }
    std::int64_t GetSymbolBits() const { return symbolBits_; }
    std::int32_t GetChangeCount() const { return changeCount_; }

    // The whole body from |stream| (in reading mode), not beyond the stream
    // position |limit|. Changes of |object| happen under |lock|.
    void Read(BitStream& stream, DuTrans* object, std::mutex* lock,
              std::int64_t limit = BitStream::kNoLimit);
    void StartPartial();
    // Takes |count| more bytes of the body and reads every chunk complete in
    // them.
    void ReadPart(const std::uint8_t* bytes, std::int32_t count, DuTrans* object,
                  std::mutex* lock);
    bool Done() const { return pieces_.Done(); }
    UMFTriang* View() const { return view_.get(); }
    // Forgets the view of the mesh being read.
    void DropView();
    // Stops the reading: the view goes, later bytes are ignored.
    void Stop();

  private:
    // Where the reading stands, and the end of the incoming bytes below which
    // their next block is still incomplete (0: not known): bytes arriving in
    // small pieces are only looked at again once the block can be whole. A
    // plain struct reached through one reference, so that a checked build
    // checks the decompressor's type once a piece rather than at every field.
    struct PieceState {
        std::int32_t needEnd = 0;
        bool headerPending = true;
        bool closingPending = true;
        bool Done() const { return !headerPending && !closingPending; }
    };

    // Reads every chunk complete in the incoming bytes.
    void ReadIncomingChunks(DuTrans* object, std::mutex* lock);
    void ReadHeaderChunk(DuTrans* object, std::mutex* lock);
    void ReadRecordsOfChunk(std::mutex* lock);
    bool RecordsPending() const;
    void ReadClosingChunk(std::mutex* lock);

    std::unique_ptr<UMFTriang> view_;
    MemBitStream chunk_ = MemBitStream::Unallocated();
    UMFIPlugTable table_;
    FieldDecoder manifoldFlag_;
    FieldDecoder splitFlag_;
    FieldDecoder numFlips_;
    FieldDecoder numNewFaces_;
    FieldDecoder numOtherVerts_;
    FieldDecoder numBareVerts_;
    FieldDecoder manifoldInd2_;
    FieldDecoder splitInd2_;
    FieldDecoder spotIndex_;
    FieldDecoder numPosiFaces_;
    FieldDecoder flipIndices_;
    UMFHeaderInfo info_;
    TxtCacheView* txtCache_ = nullptr;
    std::int32_t changeCount_ = 0;
    std::int64_t symbolBits_ = 0;
    std::int64_t recordStart_ = 0;
    UMFHistory* history_ = nullptr;
    SplitContext context_;
    MemBitStream incoming_ = MemBitStream::Unallocated();
    PieceState pieces_;
};

// The input plug base of the mesh readers.
class RFIDuTransPlug : public RFIPlug {
  public:
    using RFIPlug::RFIPlug;
    // The mesh read so far, given up by the plug; null without one (or,
    // with |needTriang|, without a triangulation).
    virtual std::unique_ptr<DuTrans> TakeDuTrans(bool needTriang) = 0;
    // The same mesh, left with the plug, with the plug's lock held until
    // UnlockDuTrans; null (lock not held) as TakeDuTrans.
    virtual DuTrans* LockDuTrans(bool needTriang) = 0;
    virtual void UnlockDuTrans() = 0;
    virtual void SetTxtCache(TxtCacheView* cache) = 0;
    virtual void SetMeshSource(UMFMeshSource* source) = 0;
};

class RFIUMFPlug : public RFIDuTransPlug {
  public:
    using RFIDuTransPlug::RFIDuTransPlug;
    virtual TxtCacheView* GetTxtCache() = 0;
    virtual void BeginRead() = 0;
    virtual void RegisterPlug(UMFIPlug* plug, const char* name, bool owns) = 0;
    virtual UMFComprReaderImpl& GetReader() = 0;
    virtual UMFIPlugTable& GetPlugTable() = 0;
};

class RFIUMFPlugImpl : public RFIUMFPlug {
  public:
    RFIUMFPlugImpl(TxtCacheView* cache = nullptr, UMFMeshSource* source = nullptr);
    ~RFIUMFPlugImpl() override;

    void Read(BitStream& stream, RFIFile& file) override;
    // A second call throws ErrorX("can't read twice").
    bool StartPartialRead(RFIFile& file) override;
    void ReadPart(const std::uint8_t* bytes, std::int32_t count) override;

    std::unique_ptr<DuTrans> TakeDuTrans(bool needTriang) override;
    DuTrans* LockDuTrans(bool needTriang) override;
    void UnlockDuTrans() override { lock_.unlock(); }
    void SetTxtCache(TxtCacheView* cache) override { txtCache_ = cache; }
    void SetMeshSource(UMFMeshSource* source) override { source_ = source; }
    TxtCacheView* GetTxtCache() override { return txtCache_; }
    void BeginRead() override;
    void RegisterPlug(UMFIPlug* plug, const char* name, bool owns) override {
        reader_.RegisterPlug(plug, name, owns);
    }
    UMFComprReaderImpl& GetReader() override { return reader_; }
    UMFIPlugTable& GetPlugTable() override { return reader_.PlugTable(); }

    // Reads a whole body from |stream| without a plug file around it.
    void ReadBody(BitStream& stream);

  protected:
    virtual std::unique_ptr<DuTrans> CreateObject();

  private:
    bool TakeStep(bool needTriang);

    std::mutex lock_;
    std::unique_ptr<DuTrans> object_;
    TxtCacheView* txtCache_ = nullptr;
    UMFMeshSource* source_ = nullptr;
    std::unique_ptr<UMFMeshSource> ownSource_;
    UMFIVertColorPlug colours_;
    bool partialStarted_ = false;
    std::int32_t lastChange_ = 0;
    // Held in the plug, so that making a plug allocates no decompressor.
    // Declared last: its view and plugs refer to the object and the colour
    // plug, so it goes first.
    UMFComprReaderImpl reader_;
};

// The reader factory of "umf" plugs: each plug gets |cache| and |source|
// (shared by the plugs; a null source lets every plug use its own).
class RFIUMFPlugFactory : public RFIPlugFactory {
  public:
    RFIUMFPlugFactory(std::shared_ptr<TxtCacheView> cache,
                      std::shared_ptr<UMFMeshSource> source)
        : cache_(std::move(cache)), source_(std::move(source)) {}
    RFIPlug* Create() override { return new RFIUMFPlugImpl(cache_.get(), source_.get()); }

  private:
    std::shared_ptr<TxtCacheView> cache_;
    std::shared_ptr<UMFMeshSource> source_;
};

}  // namespace zeb
