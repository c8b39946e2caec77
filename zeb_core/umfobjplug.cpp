// The per-object and quality-curve plugs of the "umf" body.
#include "zeb_core/umfobjplug.h"

#include <algorithm>
#include <memory>
#include <string>

#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/matrecord.h"
#include "zeb_core/rfoumfplug.h"
#include "zeb_core/umfcoordplug.h"
#include "zeb_core/umfhistory.h"
#include "zeb_core/umfreader.h"
#include "zeb_core/umftriang.h"

namespace zeb {

namespace {

// Carries an object's display flags, material, transform, string properties and quality curve
// through the header records of the stream. When writing, the factories look at the object and the
// options and add a plug only where there is something to store; when reading, they register a
// reader under each name. The plugs reach their data through the object bound to them, and writer
// and reader must handle the fields in the same order because the fields carry no tags. The
// quality curve is taken from the object's triangulation history and goes back into the history of
// the view being read.
constexpr std::uint32_t kFlag20000 = 0x20000;
constexpr std::uint32_t kFlag80000 = 0x80000;

// Adds |plug| bound to |object| to the writer's table, owned; a failed
// binding deletes it.
template <class Plug>
void AddBound(RFOUMFPlug& umf, Plug* plug, DuTrans& object, const char* name) {
    // Binding comes before Add because Add asks the plug for its length codes at once. The release
    // passes ownership to the table, which the last argument confirms.
    std::unique_ptr<Plug> held(plug);
    held->SetStatistics(umf.Options().options.statistics != 0);
    held->SetObject(&object);
    umf.Table().Add(held.release(), name, true);
}

}  // namespace

std::uint32_t UMFODispSettingsPlug::DisplayBits(const DuTrans& object) {
    std::uint32_t bits = 0;
    if (object.flags & DuTrans::kNoNormals) bits |= 1;
    if (object.flags & kFlag20000) bits |= 2;
    if (object.flags & kFlag80000) bits |= 4;
    // The last bit needs all three conditions: no stored normals, no crease generator, and normals
    // the object counts as valid. An object with only kNoNormals and kFlag80000 set, and this test
    // false, gives 1 + 4 = 5.
    if (object.normals.IsEmpty() && !object.CreaseNorm() && object.NormalsValid())
        bits |= 8;
    return bits;
}

void UMFODispSettingsPlug::WriteHeader(BitStream& stream, UMFTriang&,
                                       const UMFHeaderInfo&) {
    // The record must stay one such number: the plug declares kUMFLengthVarUInt, so a reader
    // without it skips exactly one.
    stream.WriteVarUInt(DisplayBits(*object_));
}

void UMFIDispSettingsPlug::ReadHeader(BitStream& stream, UMFTriang&,
                                      const UMFHeaderInfo&) {
    const std::uint32_t bits = stream.ReadVarUInt();
    // The number is read before this test, so the stream stands at the next record even when no
    // object is bound.
    if (!object_) return;
    // Bits only switch settings on; a zero bit leaves the object's setting as it was.
    if (bits & 1) object_->SetNoNormals(true);
    if (bits & 2) object_->flags |= kFlag20000;
    if (bits & 4) object_->flags |= kFlag80000;
    if (bits & 8) object_->SetNormalsValid();
}

void UMFOOverallMatPlug::WriteHeader(BitStream& stream, UMFTriang&,
                                     const UMFHeaderInfo&) {
    // Needs an object that has a material; the factory adds the plug only in that case.
    WriteMatRecord(stream, *object_->ObjMaterial());
}

void UMFIOverallMatPlug::ReadHeader(BitStream& stream, UMFTriang&, const UMFHeaderInfo&) {
    auto* material = new MatRecord();
    object_->SetObjMaterial(material);
    ReadMatRecord(stream, *material);
}

void UMFOCTransformPlug::WriteHeaderBody(BitStream& stream, UMFTriang&,
                                         const UMFHeaderInfo&) {
    CTransform xf;
    object_->GetXForm(xf);
    // The list order is the format: the reader takes places 0 to 3 as rotation, 4 to 6 as
    // translation and 7 as scale.
    for (float v : {xf.rotation.x, xf.rotation.y, xf.rotation.z, xf.rotation.w,
                    xf.translation.x, xf.translation.y, xf.translation.z, xf.scale}) {
        WriteFloat(stream, v);
    }
}

void UMFICTransformPlug::ReadHeaderBody(BitStream& stream, UMFTriang&,
                                        const UMFHeaderInfo&) {
    float v[8];
    // All eight floats are read before the object is touched, so a read that throws leaves its
    // transform unchanged.
    for (float& f : v) f = ReadFloat(stream);
    CTransform xf;
    xf.rotation.Set(v[0], v[1], v[2], v[3]);
    xf.translation.Set(v[4], v[5], v[6]);
    xf.scale = v[7];
    object_->SetXForm(xf);
}

void UMFOVarPropPlug::WriteHeaderBody(BitStream& stream, UMFTriang&,
                                      const UMFHeaderInfo&) {
    const StrStrHashTable* table = object_->Properties();
    // A missing table still writes a count of zero, which the reader's loop needs.
    if (!table) {
        stream.WriteVarUInt(0);
        return;
    }
    stream.WriteVarUInt(std::uint32_t(table->Count()));
    StrHashTable::Iterator it(*table);
    for (StrHashTable::Entry* e = it.First(); e; e = it.Next()) {
        const char* value = StrStrHashTable::Value(e);
        stream.WriteString(e->key, false);
        // A null value still gets a string of its own, since the reader expects one after every
        // name.
        stream.WriteString(value ? value : "", false);
        if (DebugFlags & kDebugGroups) {
            LogLine(std::string("writing property ") + e->key + " = " +
                    (value ? value : ""));
        }
    }
}

void UMFIVarPropPlug::ReadHeaderBody(BitStream& stream, UMFTriang&,
                                     const UMFHeaderInfo&) {
    // The check below stops a false count before the loop starts: 7 entries need at least 70 bits.
    // The 64-bit product keeps a huge count from wrapping around.
    const std::uint32_t count = stream.ReadVarUInt();
    // Each entry takes two string lengths at least.
    if (std::int64_t(count) * 10 > stream.BitsLeft()) UMFThrowCorrupt();
    std::string name, value;
    for (std::uint32_t i = 0; i < count; ++i) {
        stream.ReadString(name, false);
        stream.ReadString(value, false);
        object_->SetProperty(name.c_str(), value.c_str());
        if (DebugFlags & kDebugGroups) {
            LogLine("reading property \"" + name + "\" = \"" + value + "\"");
        }
    }
}

UMFHistory* UMFOQualCurvePlug::HistoryOf(const DuTrans& object) {
    // Null comes back for an object without a triangulation, without a history, or with a history
    // of another type, so callers must test the result.
    DuTriang* triang = object.Triang();
    return triang ? dynamic_cast<UMFHistory*>(triang->History()) : nullptr;
}

void UMFOQualCurvePlug::WriteHeader(BitStream& stream, UMFTriang&, const UMFHeaderInfo&) {
    // Nothing goes out while the first-pass flag is set, not even an empty block.
    if (curveFirstPass_) return;
    UMFHistory* history = HistoryOf(*object_);
    const UMFQualityCurve* curve = history ? history->QualityCurve() : nullptr;
    MemBitStream block(1023);
    block.Reset(BitStream::kWriting);
    // Without a curve the block holds a zero count and two zero parameters, which is still
    // complete for the reader.
    block.WriteVarUInt(std::uint32_t(curve ? curve->pairs.Count() : 0));
    if (curve) {
        for (const UMFQualityCurve::Pair& pair : curve->pairs) {
            WriteFloat(block, pair.x);
            WriteFloat(block, pair.y);
        }
    }
    // The 4-bit count holds parameters below 2^15 only.
    for (int i = 0; i < 2; ++i) {
        // WriteVarUInt4 throws above 32767, so out-of-range parameters are clamped: 40000 is
        // stored as 32767 and -5 as 0.
        const std::int32_t p = curve ? std::clamp(curve->params[i], 0, 32767) : 0;
        WriteVarUInt4(block, std::uint32_t(p));
    }
    WriteChunk(block, stream);
}

void UMFIQualCurvePlug::ReadHeader(BitStream& stream, UMFTriang& view,
                                   const UMFHeaderInfo&) {
    MemBitStream block = MemBitStream::Unallocated();
    ReadChunk(stream, block);
    const std::uint32_t count = block.ReadVarUInt();
    // Each pair is two 32-bit floats, so 3 pairs need 192 bits. Checking first keeps a false count
    // from reaching Reserve.
    if (std::int64_t(count) * 64 > block.BitsLeft()) UMFThrowCorrupt();
    auto curve = std::make_unique<UMFQualityCurve>();
    curve->pairs.Reserve(std::int32_t(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        UMFQualityCurve::Pair pair;
        pair.x = ReadFloat(block);
        pair.y = ReadFloat(block);
        // Older blocks hold the square root of the x used here: a stored 3 becomes 9.
        if (old_) pair.x *= pair.x;
        curve->pairs.Append(pair);
    }
    if (old_) {
        curve->params[0] = curve->params[1] = 96;
    } else {
        curve->params[0] = std::int32_t(ReadVarUInt4(block));
        curve->params[1] = std::int32_t(ReadVarUInt4(block));
    }
    // The block must be used up exactly. This is tested before the curve is handed over, so a bad
    // block leaves the history as it was.
    if (block.BitsLeft() != 0) throw ErrorX("Corrupt data");
    // Without a UMFHistory in the view the block has still been consumed, and the curve is freed
    // on return.
    if (auto* history = dynamic_cast<UMFHistory*>(view.History())) {
        history->SetQualityCurve(curve.release(), true);
    }
}

void UMFPerObjectFactory::MakeReaderPlugs(RFIUMFPlug& plug, DuTrans& object) {
    plug.GetPlugTable().RegisterBound<UMFIDispSettingsPlug>("ds", object);
    plug.GetPlugTable().RegisterBound<UMFIOverallMatPlug>("m", object);
    plug.GetPlugTable().RegisterBound<UMFICTransformPlug>("xf", object);
    plug.GetPlugTable().RegisterBound<UMFIVarPropPlug>("vp", object);
}

void UMFPerObjectFactory::MakeWriterPlugs(RFOUMFPlug& plug, DuTrans& object) {
    const WriteOptions& options = plug.Options().options;
    // With no display bits set the plug is left out, and the reader then changes nothing.
    if ((options.flags2 & WriteOptions::kDisplaySettingsPlug) &&
        UMFODispSettingsPlug::DisplayBits(object) != 0) {
        AddBound(plug, new UMFODispSettingsPlug(), object, "ds");
    }
    if ((options.flags1 & WriteOptions::kMaterialPlug) && object.ObjMaterial()) {
        AddBound(plug, new UMFOOverallMatPlug(), object, "m");
    }
    CTransform xf;
    if ((options.flags1 & WriteOptions::kTransformPlug) &&
        !object.GetXForm(xf).IsIdentity()) {
        AddBound(plug, new UMFOCTransformPlug(), object, "xf");
    }
    // No option controls the properties; having a table is enough.
    if (object.Properties()) AddBound(plug, new UMFOVarPropPlug(), object, "vp");
}

void UMFQualCurveFactory::MakeReaderPlugs(RFIUMFPlug& plug, DuTrans& object) {
    // Both names are accepted when reading, while the writer below adds only the second.
    plug.GetPlugTable().RegisterBound<old::UMFIQualCurvePlug>("qc", object);
    plug.GetPlugTable().RegisterBound<UMFIQualCurvePlug>("qc2", object);
}

void UMFQualCurveFactory::MakeWriterPlugs(RFOUMFPlug& plug, DuTrans& object) {
    UMFHistory* history = UMFOQualCurvePlug::HistoryOf(object);
    if (!history || !history->QualityCurve()) return;
    AddBound(plug, new UMFOQualCurvePlug(), object, "qc2");
}

}  // namespace zeb
