// The "umf" output plug: two runs of the compressor over one mesh, the
// second cut into chunks.
#include "zeb_core/rfoumfplug.h"

#include <algorithm>

#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/umfrecords.h"

namespace zeb {

namespace {

// Logs the summed chunk overhead in total and per vertex: 700 bits over 200 vertices give 3.5,
// which is why the division is done in double.
void LogOverhead(std::int32_t overhead, std::int32_t vertices) {
    LogLine("overhead: " + std::to_string(overhead) + " bits");
    std::ostream* log = LogBegin();
    *log << "per vertex overhead (bits): " << double(overhead) / double(vertices) << '\n';
    LogEnd(log);
}

}  // namespace

// The default record writer is also the value WriteBody tests for when it decides whether a
// history needs checking.
RFOUMFPlug::RFOUMFPlug() : RFOPlug("umf"), recordWriter_(UMFWriteNextRecord) {}

RFOUMFPlug::~RFOUMFPlug() = default;

// SetHook has to come first, because the factories are asked here and not again later. Nothing is
// cleared beforehand, so this is to be called once per plug; the colour entries point at members
// of this object.
void RFOUMFPlug::Setup(DuTrans& object, const WriteOptions& options) {
    options_.options = options;
    view_.SetTriang(object.Triang(), false);
    const bool statistics = options.statistics != 0;
    // One "vc" entry at most: a reader has one vertex colour plug, and a
    // second entry of that name would make the body unreadable.
    if ((options.flags0 & WriteOptions::kVertexRecordColors) && object.vertColourSlot) {
        // The vertex records win when both colour flags are set; the list is used only if that
        // flag or the slot is missing.
        colourRecords_.SetStatistics(statistics);
        colourRecords_.SetObject(&object);
        table_.Add(&colourRecords_, "vc", false);
    } else if ((options.flags0 & WriteOptions::kVertexColorList) &&
               !object.vertColours.IsEmpty()) {
        colourList_.SetStatistics(statistics);
        colourList_.SetObject(&object);
        table_.Add(&colourList_, "vc", false);
    }
    if (hook_) {
        for (UMFPlugFactory* factory : *hook_) factory->MakeWriterPlugs(*this, object);
    }
}

UMFHeaderInfo RFOUMFPlug::HeaderInfo(std::int32_t recordsPerChunk) const {
    UMFHeaderInfo info;
    DuTriang* triang = view_.Triang();
    // The ranges come from the history when there is one. Without it, minimum and maximum are both
    // the current counts and the levels keep their defaults; an unbound view yields only the chunk
    // size.
    if (VirtHistory* h = view_.History()) {
        info.minVertCount = h->GetMinVertCount();
        info.maxVertCount = h->GetMaxVertCount();
        info.minFaceCount = h->GetMinFaceCount();
        info.maxFaceCount = h->GetMaxFaceCount();
        info.maxLevel = h->GetMaxLevel();
        info.minLevel = h->GetMinLevel();
    } else if (triang) {
        info.minVertCount = info.maxVertCount = triang->VertCount();
        info.minFaceCount = info.maxFaceCount = triang->FaceCount();
    }
    info.recordsPerChunk = recordsPerChunk;
    return info;
}

void RFOUMFPlug::WriteBody(BitStream& stream, void*) {
    UMFComprWriter& writer = compressor_;
    // The bit is set or cleared explicitly, so it follows the options whatever formatFlags held
    // before.
    if (options_.options.flags5 & WriteOptions::kCornerOrderRings) {
        writer.formatFlags |= UMFComprCommon::kCornerOrderFlag;
    } else {
        writer.formatFlags &= ~UMFComprCommon::kCornerOrderFlag;
    }
    writer.statistics = options_.options.statistics;
    if (!view_.Triang()) throw ErrorX("Unknown", "no triang", false);
    VirtHistory* history = view_.History();
    auto* splits = dynamic_cast<UMFHistory*>(history);
    // A writer installed with SetRecordWriter skips this check. For the default one, a history
    // that is not a UMFHistory fails the cast and is dropped as well.
    if (history && recordWriter_ == UMFWriteNextRecord &&
        !(splits && UMFRecordsWritable(*splits))) {
        // Records this coding has no symbols for: the mesh goes out whole,
        // at the history's top level, as a mesh without history.
        history->SetLevel(history->GetMaxLevel());
        view_.DropHistory();
        history = nullptr;
    }
    if (history) history->SetLevel(0);

    writer.plugTable = &table_;
    table_.SetFirstPass(true);
    writer.gathering = 1;
    writer.output = &stream;
    WriteRun(options_.recordsPerChunk, view_);

    table_.SetFirstPass(false);
    writer.gathering = 0;
    // The first run left the mesh renumbered and at its top level. Both are undone so that the
    // second run meets the same values in the same order as those gathered.
    view_.RestoreNumbering();
    if (history) history->SetLevel(0);
    writer.output = &stream;
    WriteRun(options_.recordsPerChunk, view_);

    // The numbering is restored once more, but a history stays at its top level.
    table_.SetFirstPass(false);
    writer.gathering = 0;
    view_.RestoreNumbering();
}

std::int32_t RFOUMFPlug::EmitChunk() {
    return WriteChunk(compressor_.Scratch(), *compressor_.output);
}

void RFOUMFPlug::WriteRun(std::int32_t recordsPerChunk, UMFTriang& view) {
    UMFComprWriter& writer = compressor_;
    if (!writer.plugTable) throw ErrorX("Unknown", "no plugs", false);
    writer.view = &view;
    VirtHistory* history = view.History();
    const UMFHeaderInfo info = HeaderInfo(recordsPerChunk);
    MemBitStream& scratch = writer.Scratch();
    scratch.Reset(BitStream::kWriting);
    SplitContext context;
    chunkRecords_.SetCount(0);
    std::int32_t overhead = 0;
    // Without a history the level counts as the maximum, so no records are due.
    auto level = [&] { return history ? history->GetLevel() : info.maxLevel; };

    // The gathering run emits no chunks, so its overhead is logged as 0.
    if (writer.gathering) {
        writer.Begin(info);
        view.BuildCornerTable();
        while (history && level() < info.maxLevel) {
            context.Clear();
            recordWriter_(*history, writer, view, context);
        }
        writer.End();
    } else {
        // These go into the scratch stream ahead of Begin, so they lead the header chunk.
        scratch.WriteVarUInt(std::uint32_t(writer.version));
        scratch.WriteVarUInt(std::uint32_t(writer.formatFlags));
        table_.Write(scratch);
        writer.Begin(info);
        overhead += EmitChunk();
        while (history && level() < info.maxLevel) {
            // The last chunk takes the remainder: 150 levels at 70 per chunk give 70, 70 and 10.
            // The loop advances only because each record raises the level, so recordsPerChunk must
            // be at least 1.
            const std::int32_t k = std::min(recordsPerChunk, info.maxLevel - level());
            for (std::int32_t i = 0; i < k; ++i) {
                context.Clear();
                recordWriter_(*history, writer, view, context);
            }
            chunkRecords_.Append(k);
            overhead += EmitChunk();
        }
        // The closing chunk is emitted even without records, so a mesh without history yields two
        // chunks.
        writer.End();
        overhead += EmitChunk();
    }
    LogOverhead(overhead, view.Triang()->VertCount());
}

}  // namespace zeb
