// The compressing connectivity writer of the "umf" body.
#include "zeb_core/umfwriter.h"

#include <string>

#include "zeb_core/errorx.h"
#include "zeb_core/umfplug.h"
#include "zeb_core/umftriang.h"

namespace zeb {

// Every connectivity symbol takes one of two routes: while `gathering` is set its value is stored
// in a field encoder or tallied, and while it is clear its code goes into the in-memory scratch
// stream, put into writing mode here. Begin encodes all the gathered fields before the second
// run's first symbol, because the later calls only draw finished codes from them. Both runs must
// therefore produce the same symbols in the same order. Vertex, face and split records bypass the
// switch and go to the plug table in either run.
UMFComprWriter::UMFComprWriter() {
    scratch_.Reset(BitStream::kWriting);
}

void UMFComprWriter::Field(FieldEncoder& field, std::int32_t value) {
    if (gathering) {
        field.Values().Append(value);
    } else {
        // The value is not looked at in this run: the n-th call for a field stands for the n-th
        // value appended while gathering.
        field.EmitNext(scratch_);
    }
}

void UMFComprWriter::Bounded(BoundedFieldEncoder& field, eStatList list,
                             std::int32_t value, std::int32_t bound) {
    if (gathering) {
        field.Values().Append(value);
        field.Bounds().Append(bound);
        // The list and bit total serve the statistics only. They record what plain halving would
        // cost for the same index, and growing them in the gathering run alone keeps the second
        // run from counting twice.
        lists_[list].Append(value);
        bits_[list] += HalvingBits(std::uint32_t(value), std::uint32_t(bound));
    } else {
        field.EmitNext(scratch_);
    }
}

// These indices have no field encoder. The gathering run only tallies them, and the second run
// writes each one directly with the halving code.
void UMFComprWriter::WriteIndex(std::int32_t value, std::int32_t bound) {
    if (gathering) {
        lists_[kIndexList].Append(value);
        bits_[kIndexList] += HalvingBits(std::uint32_t(value), std::uint32_t(bound));
    } else {
        WriteIndexRaw(value, bound);
    }
}

void UMFComprWriter::WriteNumFlips(std::int32_t n) {
    Field(numFlips_, n);
}
void UMFComprWriter::WriteNumNewFaces(std::int32_t n) {
    Field(numNewFaces_, n);
}
void UMFComprWriter::WriteNumOtherVerts(std::int32_t n) {
    Field(numOtherVerts_, n);
}
void UMFComprWriter::WriteNumBareVerts(std::int32_t n) {
    Field(numBareVerts_, n);
}
void UMFComprWriter::WriteManifoldFlag(std::int32_t b) {
    // Only the low byte counts, so 257 becomes 1 and 256 becomes 0. Larger bytes are not folded to
    // 0 or 1, while EncodeFields fixes this field's end at 2.
    Field(manifoldFlag_, b & 255);
}
void UMFComprWriter::WriteSplitFlag(std::int32_t b) {
    Field(splitFlag_, b & 255);
}

void UMFComprWriter::WriteNumPosiFaces(std::int32_t value, std::int32_t bound) {
    Bounded(numPosiFaces_, kPosiFacesList, value, bound);
}
void UMFComprWriter::WriteFlipIndex(std::int32_t value, std::int32_t bound) {
    Bounded(flipIndices_, kFlipList, value, bound);
}
void UMFComprWriter::WriteSplitInd2(std::int32_t value, std::int32_t bound) {
    Bounded(splitInd2_, kSplitInd2List, value, bound);
}
void UMFComprWriter::WriteManifoldInd2(std::int32_t value, std::int32_t bound) {
    Bounded(manifoldInd2_, kManifoldInd2List, value, bound);
}
void UMFComprWriter::WriteSpotIndex(std::int32_t value, std::int32_t bound) {
    Bounded(spotIndex_, kSpotList, value, bound);
}

void UMFComprWriter::WriteVertData(DuVert* vert) {
    plugTable->WriteVertex(scratch_, *view, nullptr, vert);
}

void UMFComprWriter::WriteFaceData(DuFace* face) {
    plugTable->WriteFace(scratch_, *view, face);
}

void UMFComprWriter::WriteSplitData(SplitContext& context) {
    plugTable->WriteSplit(scratch_, *view, context);
}

void UMFComprWriter::WriteSigned(std::int32_t value) {
    if (gathering) return;
    scratch_.WriteBit(value < 0 ? 1 : 0);
    // Negating in unsigned arithmetic keeps the most negative value defined: its magnitude,
    // 2147483648, does not fit a signed 32-bit number. For -5 the stream gets a 1 bit and then 5.
    scratch_.WriteVarUInt(value < 0 ? 0u - std::uint32_t(value) : std::uint32_t(value));
}

void UMFComprWriter::WriteVarUInt(std::uint32_t value) {
    if (!gathering) scratch_.WriteVarUInt(value);
}

void UMFComprWriter::WriteIndexRaw(std::int32_t value, std::int32_t bound) {
    if (!gathering) WriteHalving(scratch_, std::uint32_t(value), std::uint32_t(bound));
}

namespace {

// For 12 bits over 5 values this logs 2.4 bits per symbol. The division is in floating point, so
// an empty list does not stop the program.
void LogIndexStats(std::int32_t bits, std::int32_t values) {
    LogLine("number of bits using WriteIndex: " + std::to_string(bits));
    std::ostream* log = LogBegin();
    *log << "bits per symbol: " << double(bits) / double(values) << '\n';
    LogEnd(log);
    LogLine("\n\n");
}

}  // namespace

void UMFComprWriter::EncodeFields() {
    // The array order is the order in which the fields enter the stream, so changing it changes
    // the format. The names run parallel to it by position.
    FieldEncoder* plain[] = {&manifoldFlag_, &splitFlag_,     &numFlips_,
                             &numNewFaces_,  &numOtherVerts_, &numBareVerts_};
    const char* plainNames[] = {"manifoldness flag", "split flag",      "num flips",
                                "num new faces",     "num other verts", "num bare verts"};
    for (FieldEncoder* field : plain) {
        field->FixMinimum(0);
        field->SetStatistics(statistics != 0);
    }
    // Ranges have to be settled before Encode, which is the step that codes the gathered values.
    manifoldFlag_.FixEnd(2);
    splitFlag_.FixEnd(2);
    for (int i = 0; i < 6; ++i) plain[i]->Encode(scratch_, plainNames[i]);

    BoundedFieldEncoder* bounded[] = {&manifoldInd2_, &splitInd2_, &spotIndex_,
                                      &numPosiFaces_, &flipIndices_};
    const char* boundedNames[] = {"manifold ind 2", "split ind 2", "spot index",
                                  "num posi faces", "flip indices"};
    // These follow the order of `bounded`, not that of the enum; a mismatch would log one field's
    // tallies under another's name.
    const eStatList lists[] = {kManifoldInd2List, kSplitInd2List, kSpotList,
                               kPosiFacesList, kFlipList};
    spotIndex_.SetAdaptive(false);
    for (int i = 0; i < 5; ++i) {
        bounded[i]->FixMinimum(0);
        bounded[i]->SetStatistics(statistics != 0);
        bounded[i]->Encode(scratch_, boundedNames[i]);
        if (statistics) LogIndexStats(bits_[lists[i]], lists_[lists[i]].Count());
    }
    // General indices have tallies but no field, so the loop above does not reach them.
    if (statistics) LogIndexStats(bits_[kIndexList], lists_[kIndexList].Count());
}

void UMFComprWriter::Begin(const UMFHeaderInfo& info) {
    if (!gathering) {
        WriteHeaderInfo(scratch_, info);
        EncodeFields();
    }
    plugTable->WriteHeader(scratch_, *view, info);
    // The base mesh gets this writer as its symbol sink, so its symbols are gathered or replayed
    // like the later ones. That is why the fields must already be encoded by now in the second
    // run.
    view->WriteBaseMesh(*this, scratch_, info, !gathering);
    plugTable->WriteBase(scratch_, *view, info);
}

void UMFComprWriter::End() {
    plugTable->WriteChunkEnd(scratch_);
}

}  // namespace zeb
