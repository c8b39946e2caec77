// The "umf" decompressor and input plug.
#include "zeb_core/umfreader.h"

#include <algorithm>
#include <cstring>

#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/umfrecords.h"

namespace zeb {

std::unique_ptr<DuTrans> DuTransFactory::MakeDuTrans() {
    return std::make_unique<DuTrans>();
}

UMFMeshSource::UMFMeshSource() {
    RegisterUMFPlugFactories(plugFactories_);
}

// A factory set with |owned| false is left for its owner to delete.
UMFMeshSource::~UMFMeshSource() {
    DeleteUMFPlugFactories(plugFactories_);
    if (owned_) delete factory_;
}

void UMFMeshSource::AddReaderPlugs(RFIUMFPlug& plug, DuTrans& object) {
    for (UMFPlugFactory* factory : plugFactories_) factory->MakeReaderPlugs(plug, object);
}

// The default factory is made on first use and marked as owned, so the destructor or a later
// SetFactory deletes it. After SetFactory with a null pointer, the next call here makes a fresh
// one.
DuTransFactory& UMFMeshSource::Factory() {
    if (!factory_) SetFactory(new DuTransFactory(), true);
    return *factory_;
}

void UMFMeshSource::SetFactory(DuTransFactory* factory, bool owned) {
    // Setting the same pointer again must not delete it, since it is stored again just below; such
    // a call only changes who owns it.
    if (owned_ && factory_ != factory) delete factory_;
    factory_ = factory;
    owned_ = owned;
}

// ---- The decompressor.

UMFComprReaderImpl::UMFComprReaderImpl() = default;

UMFComprReaderImpl::~UMFComprReaderImpl() = default;

// Marks where a record's symbols start, so this has to be the first symbol read of a record.
// ReadSplitData measures from this mark.
std::int32_t UMFComprReaderImpl::ReadManifoldFlag() {
    recordStart_ = chunk_.Position();
    return manifoldFlag_.Decode(chunk_);
}
std::int32_t UMFComprReaderImpl::ReadNumFlips() {
    return numFlips_.Decode(chunk_);
}
std::int32_t UMFComprReaderImpl::ReadNumOtherVerts() {
    return numOtherVerts_.Decode(chunk_);
}
std::int32_t UMFComprReaderImpl::ReadNumBareVerts() {
    return numBareVerts_.Decode(chunk_);
}
std::int32_t UMFComprReaderImpl::ReadSplitFlag() {
    return splitFlag_.Decode(chunk_);
}
std::int32_t UMFComprReaderImpl::ReadNumNewFaces() {
    return numNewFaces_.Decode(chunk_);
}
std::int32_t UMFComprReaderImpl::ReadNumPosiFaces(std::int32_t bound) {
    return numPosiFaces_.DecodeBounded(chunk_, bound);
}
std::int32_t UMFComprReaderImpl::ReadSpotIndex(std::int32_t bound) {
    return spotIndex_.DecodeBounded(chunk_, bound);
}
std::int32_t UMFComprReaderImpl::ReadManifoldInd2(std::int32_t bound) {
    return manifoldInd2_.DecodeBounded(chunk_, bound);
}
std::int32_t UMFComprReaderImpl::ReadSplitInd2(std::int32_t bound) {
    return splitInd2_.DecodeBounded(chunk_, bound);
}
std::int32_t UMFComprReaderImpl::ReadFlipIndex(std::int32_t bound) {
    return flipIndices_.DecodeBounded(chunk_, bound);
}
// Reads straight from the chunk without a FieldDecoder. |bound| must not be negative, as the cast
// would turn -1 into 4294967295.
std::int32_t UMFComprReaderImpl::ReadIndex(std::int32_t bound) {
    return std::int32_t(ReadHalving(chunk_, std::uint32_t(bound)));
}
std::uint32_t UMFComprReaderImpl::ReadVarUInt() {
    return chunk_.ReadVarUInt();
}
std::int32_t UMFComprReaderImpl::ReadIndexRaw(std::int32_t bound) {
    return std::int32_t(ReadHalving(chunk_, std::uint32_t(bound)));
}

void UMFComprReaderImpl::ReadSplitData(SplitContext& context) {
    // Taken before the plugs read their split data, so that only connectivity symbols are counted:
    // a record starting at position 100 whose split data begins at 137 adds 37.
    symbolBits_ += chunk_.Position() - recordStart_;
    table_.ReadSplit(chunk_, *view_, context);
}

void UMFComprReaderImpl::ReadVertData(DuVert* vert) {
    table_.ReadVertex(chunk_, *view_, nullptr, vert);
}

void UMFComprReaderImpl::ReadFaceData(DuFace* face) {
    table_.ReadFace(chunk_, *view_, face);
}

bool UMFComprReaderImpl::GetHeaderInfo(UMFHeaderInfo& out) const {
    if (pieces_.headerPending) return false;
    out = info_;
    return true;
}

// The order of the steps follows the order of the data in the header chunk. The field decoders
// have to be started before ReadBaseMesh, which gets this reader as its source of symbols.
void UMFComprReaderImpl::ReadBase(UMFHeaderInfo& info) {
    ReadHeaderInfo(chunk_, info);
    // The counts come from the stream, so they are checked against the bits left before Reserve
    // sizes the mesh by them.
    UMFTriang::CheckBaseCounts(info, chunk_.BitsLeft());
    if (info.maxLevel != 0) view_->NewHistory()->SetHeader(info);
    FieldDecoder* plain[] = {&manifoldFlag_, &splitFlag_,     &numFlips_,
                             &numNewFaces_,  &numOtherVerts_, &numBareVerts_};
    FieldDecoder* bounded[] = {&manifoldInd2_, &splitInd2_, &spotIndex_, &numPosiFaces_,
                               &flipIndices_};
    for (FieldDecoder* field : plain) field->FixMinimum(0);
    manifoldFlag_.FixEnd(2);
    splitFlag_.FixEnd(2);
    for (FieldDecoder* field : bounded) field->FixMinimum(0);
    spotIndex_.SetAdaptive(false);
    // The decoders share one stream, so their order in the two arrays is part of the format and
    // must match the writing side.
    for (FieldDecoder* field : plain) field->Begin(chunk_);
    for (FieldDecoder* field : bounded) field->Begin(chunk_);
    table_.ReadHeader(chunk_, *view_, info);
    view_->Reserve(info.minVertCount, info.minFaceCount);
    view_->ReadBaseMesh(chunk_, info, *this);
    table_.ReadBase(chunk_, *view_, info);
    table_.BaseDone(*view_, info);
}

void UMFComprReaderImpl::ReadHeaderChunk(DuTrans* object, std::mutex* lock) {
    version = std::int32_t(chunk_.ReadVarUInt());
    formatFlags = std::int32_t(chunk_.ReadVarUInt());
    // Only the two known flag bits may be set. The debug flag passes this test and is then refused
    // by the next one with its own message.
    if (formatFlags & ~(kDebugFlag | kCornerOrderFlag))
        throw ErrorX("Unknown flags are set");
    if (formatFlags & kDebugFlag)
        throw ErrorX("Cannot read debug file in release version");
    {
        // Held from attaching the mesh to reading the base attributes, so a client that takes the
        // lock does not meet a base mesh still being built. The version and flags touch only the
        // reader and are read without it.
        std::lock_guard<std::mutex> guard(*lock);
        view_ = std::make_unique<UMFTriang>();
        view_->NewTriang();
        // The object owns the mesh from the start, so that whatever the
        // attribute plugs attach to it stays valid when a later step fails.
        object->SetTriang(view_->Triang());
        view_->ReleaseTriang();
        table_.Read(chunk_);
        ReadBase(info_);
        ++changeCount_;
    }
    // Reached only when nothing above threw, so after a failed header GetHeaderInfo still returns
    // false.
    pieces_.headerPending = false;
    // A borrowed pointer, which is why DropView, StartPartial and ReadClosingChunk clear it
    // together with the view.
    history_ = dynamic_cast<UMFHistory*>(view_->History());
}

// Without a history there are no records, and the reading goes from the header chunk straight to
// the closing chunk.
bool UMFComprReaderImpl::RecordsPending() const {
    return history_ && history_->GetLevel() < info_.maxLevel;
}

// Call only while RecordsPending is true, because |history_| is used unchecked. The lock is held
// for the whole chunk, so a client sees the mesh between chunks, not between records.
void UMFComprReaderImpl::ReadRecordsOfChunk(std::mutex* lock) {
    std::lock_guard<std::mutex> guard(*lock);
    // The last chunk may be short: with 250 levels and 100 records per chunk, the chunks hold 100,
    // 100 and 50 records.
    const std::int32_t k =
        std::min(info_.recordsPerChunk, info_.maxLevel - history_->GetLevel());
    for (std::int32_t i = 0; i < k; ++i) {
        UMFReadRecord(*history_, *this, *view_, context_);
        ++changeCount_;
    }
}

void UMFComprReaderImpl::ReadClosingChunk(std::mutex* lock) {
    {
        std::lock_guard<std::mutex> guard(*lock);
        table_.ReadChunkEnd(chunk_);
    }
    pieces_.closingPending = false;
    view_.reset();
    history_ = nullptr;
}

void UMFComprReaderImpl::DropView() {
    view_.reset();
    history_ = nullptr;
}

// With both flags cleared Done() is true, which makes ReadPart return at once.
void UMFComprReaderImpl::Stop() {
    DropView();
    pieces_.headerPending = pieces_.closingPending = false;
}

void UMFComprReaderImpl::Read(BitStream& stream, DuTrans* object, std::mutex* lock,
                              std::int64_t limit) {
    if (!object || stream.mode != BitStream::kReading) return;
    pieces_.headerPending = pieces_.closingPending = true;
    // Every chunk is loaded into the same |chunk_|, so each must be fully decoded before the next
    // is read.
    ReadChunk(stream, chunk_, limit);
    ReadHeaderChunk(object, lock);
    while (RecordsPending()) {
        ReadChunk(stream, chunk_, limit);
        ReadRecordsOfChunk(lock);
    }
    ReadChunk(stream, chunk_, limit);
    ReadClosingChunk(lock);
}

// Setting |needEnd| to 0 makes ReadPart look at the very first piece.
void UMFComprReaderImpl::StartPartial() {
    incoming_.Reset(BitStream::kReading);
    incoming_.buffer.end = 0;
    pieces_.needEnd = 0;
    pieces_.headerPending = pieces_.closingPending = true;
    view_.reset();
    history_ = nullptr;
}

void UMFComprReaderImpl::ReadPart(const std::uint8_t* bytes, std::int32_t count,
                                  DuTrans* object, std::mutex* lock) {
    const PieceState& state = pieces_;
    if (!object || state.Done() || count <= 0) return;
    BitBuffer& buffer = incoming_.buffer;
    // Sizes are in bits, and new bytes are counted from the next whole byte: with 12 bits held and
    // 3 bytes arriving, (2 + 3) * 8 = 40 bits are needed.
    const std::int64_t needed = (std::int64_t(buffer.end + 7) / 8 + count) * 8;
    if (needed > buffer.capacity) {
        // The buffer is made with the first piece, a kilobyte at least.
        buffer.Realloc(std::max<std::int64_t>(
            {2 * std::int64_t(buffer.capacity), needed, std::int64_t{8 * 1024}}));
    }
    incoming_.AppendBytes(bytes, count);
    // Until the known end of the next chunk is reached, bytes are only stored. With |needEnd| at
    // 4000 and 3200 bits held, nothing is decoded yet.
    if (buffer.end >= state.needEnd) ReadIncomingChunks(object, lock);
}

// Picks up at the stage the flags and the history level show, and runs on through later stages
// while chunks are complete. An incomplete chunk ends the call, and a later ReadPart tries it
// again.
void UMFComprReaderImpl::ReadIncomingChunks(DuTrans* object, std::mutex* lock) {
    PieceState& state = pieces_;
    if (state.headerPending) {
        if (!TryReadChunk(incoming_, chunk_, &state.needEnd)) return;
        ReadHeaderChunk(object, lock);
    }
    while (RecordsPending()) {
        if (!TryReadChunk(incoming_, chunk_, &state.needEnd)) return;
        ReadRecordsOfChunk(lock);
    }
    if (state.closingPending && TryReadChunk(incoming_, chunk_, &state.needEnd)) {
        ReadClosingChunk(lock);
    }
}

// ---- The input plug.

RFIUMFPlugImpl::RFIUMFPlugImpl(TxtCacheView* cache, UMFMeshSource* source)
    : RFIUMFPlug("umf") {
    SetTxtCache(cache);
    SetMeshSource(source);
}

RFIUMFPlugImpl::~RFIUMFPlugImpl() = default;

void RFIUMFPlugImpl::BeginRead() {
    std::lock_guard<std::mutex> guard(lock_);
    // The view refers to the mesh of the old object, so it goes before that object is replaced.
    reader_.DropView();
    object_ = CreateObject();
    // Empties the table first, so a repeated BeginRead does not keep the plugs of the previous
    // object.
    reader_.FlushPlugTable();
    reader_.SetTxtCache(txtCache_);
    colours_.SetObject(object_.get());
    // Not owned by the table, because the colour plug is a member of this object.
    reader_.RegisterPlug(&colours_, "vc", false);
    UMFMeshSource* source = source_;
    if (!source) {
        // CreateObject is virtual, and an override may not have made the plug's own source, so it
        // is made here if still absent.
        if (!ownSource_) ownSource_ = std::make_unique<UMFMeshSource>();
        source = ownSource_.get();
    }
    source->AddReaderPlugs(*this, *object_);
}

// Runs while BeginRead holds |lock_|, which is not recursive, so an override must not lock it
// again.
std::unique_ptr<DuTrans> RFIUMFPlugImpl::CreateObject() {
    UMFMeshSource* source = source_;
    if (!source) {
        if (!ownSource_) ownSource_ = std::make_unique<UMFMeshSource>();
        source = ownSource_.get();
    }
    return source->Factory().MakeDuTrans();
}

void RFIUMFPlugImpl::Read(BitStream& stream, RFIFile&) {
    BeginRead();
    // A negative body length means no limit. Otherwise the limit is absolute: position 1000 with a
    // length of 800 gives 1800.
    const std::int64_t limit = BodyLength() >= 0 ? stream.Position() + BodyLength()
                                                 : std::int64_t(BitStream::kNoLimit);
    reader_.Read(stream, object_.get(), &lock_, limit);
}

void RFIUMFPlugImpl::ReadBody(BitStream& stream) {
    BeginRead();
    reader_.Read(stream, object_.get(), &lock_);
}

bool RFIUMFPlugImpl::StartPartialRead(RFIFile&) {
    if (partialStarted_) throw ErrorX("can't read twice");
    // Set before the work starts, so a start that throws cannot be repeated either.
    partialStarted_ = true;
    reader_.StartPartial();
    BeginRead();
    return true;
}

void RFIUMFPlugImpl::ReadPart(const std::uint8_t* bytes, std::int32_t count) {
    reader_.ReadPart(bytes, count, object_.get(), &lock_);
}

bool RFIUMFPlugImpl::TakeStep(bool needTriang) {
    if (!object_ || (needTriang && !object_->Triang())) return false;
    // Strips are invalidated only if the base mesh or a record was read since the last step. After
    // a base and 4 records the count is 5; a second step at 5 leaves the strips alone. The count
    // is not reset between readings, so the comparison stays valid.
    if (reader_.GetChangeCount() > lastChange_) {
        object_->InvalidateStrips();
        lastChange_ = reader_.GetChangeCount();
    }
    return true;
}

std::unique_ptr<DuTrans> RFIUMFPlugImpl::TakeDuTrans(bool needTriang) {
    if (!TakeStep(needTriang)) return nullptr;
    // Whatever is still to come cannot reach a mesh the client owns.
    reader_.Stop();
    // The move leaves |object_| null, so until the next BeginRead further calls return null and
    // ReadPart ignores its bytes.
    return std::move(object_);
}

DuTrans* RFIUMFPlugImpl::LockDuTrans(bool needTriang) {
    // Locked by hand because the lock must outlast this call on success. The thread holding it
    // must not feed more bytes before UnlockDuTrans, since reading a chunk takes the same lock.
    lock_.lock();
    if (!TakeStep(needTriang)) {
        lock_.unlock();
        return nullptr;
    }
    return object_.get();
}

}  // namespace zeb
