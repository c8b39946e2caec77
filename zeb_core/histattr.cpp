/*
 * Moves mesh attributes between an object and the bit streams of a HistIO block. Most attributes
 * have a write and a read half that must agree on the order and width of fields, since the values
 * carry no tags of their own. Vertex and face values go through the Vert and Face methods, and the
 * Hist methods handle what a history record adds. Vertex colours are either appended to a list in
 * reading order or stored inside the records at a byte offset found through `slot`. The transform,
 * display flags, material, quality curve and properties travel once per block, in a header.
 */
#include "zeb_core/histattr.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "zeb_core/duhistory.h"
#include "zeb_core/errorx.h"
#include "zeb_core/matrecord.h"
#include "zeb_core/strhashtable.h"

namespace zeb {

namespace {

// Attribute bytes sit at an arbitrary offset in a record, so they are copied with memcpy; reading
// through a cast pointer could break alignment and aliasing rules.
std::uint32_t HistAttrLoad(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

void HistAttrStore(std::uint8_t* at, std::uint32_t value) {
    std::memcpy(at, &value, 4);
}

// Whole lines of values, broken after more than 60 characters.
template <class T>
void HistLogSeries(const DynArray<T>& values) {
    std::ostringstream line;
    line << "QC: " << values.Count() << "  ";
    std::size_t mark = 0;
    for (const T& value : values) {
        line << ' ' << value;
        // str("") puts the write position back to 0, so tellp gives the length of the pending
        // line. The test comes after the value is added, so a line can pass 60 characters by that
        // value.
        if (line.tellp() - std::streamoff(mark) > 60) {
            LogLine(line.str());
            line.str("");
            mark = 0;
        }
    }
    LogLine(line.str());
}

}  // namespace

// The components go out as x, y, z, and HistReadEntry must take them in the same order.
void HistWriteEntry(BitStream& stream, const FVector& value) {
    HistWriteFloat(stream, value.x);
    HistWriteFloat(stream, value.y);
    HistWriteFloat(stream, value.z);
}

void HistWriteEntry(BitStream& stream, const FPoint& value) {
    HistWriteFloat(stream, value.x);
    HistWriteFloat(stream, value.y);
}

void HistReadEntry(BitStream& stream, FVector& value) {
    value.x = HistReadFloat(stream);
    value.y = HistReadFloat(stream);
    value.z = HistReadFloat(stream);
}

void HistReadEntry(BitStream& stream, FPoint& value) {
    value.x = HistReadFloat(stream);
    value.y = HistReadFloat(stream);
}

// RGBPlugIn

std::uint32_t RGBPlugIn::Colour(std::int32_t index) const {
    // The cast to unsigned turns a negative index into a very large one, so a single upper bound
    // covers both ends.
    const DynArray<std::uint32_t>& list = object->vertColours;
    BoundsCheck(std::uint32_t(index), std::uint32_t(list.Count()));
    return list[index];
}

void RGBPlugIn::WriteVert(BitStream& stream, DuVert* vert) {
    stream.WriteBits(Colour(vert->index), bits_);
}

void RGBPlugIn::WriteHist(BitStream& stream, HistRecord& record) {
    stream.WriteBits(Colour(record.v->index), bits_);
}

void RGBPlugIn::ReadHeader(BitStream&, std::int32_t verts, std::int32_t records,
                           std::int32_t) {
    DynArray<std::uint32_t>& list = object->vertColours;
    HistReserveList(list, list.Count() + verts + records);
}

void RGBPlugIn::ReadVert(BitStream& stream, DuVert*) {
    object->vertColours.Append(stream.ReadBits(bits_));
}

void RGBPlugIn::ReadHist(BitStream& stream, HistRecord&) {
    // The colour waits in `pending` until ApplyHist appends it. There is room for one value, so
    // ApplyHist must run before the next ReadHist.
    pending = stream.ReadBits(bits_);
}

void RGBPlugIn::ApplyHist(HistRecord&) {
    object->vertColours.Append(pending);
}

void RGBPlugIn::EndRead(HistIO&, std::int32_t done) {
    // The list ends with exactly `done` entries. Capacity grows first through HistReserveList,
    // which at least doubles it, so that repeated small extensions do not reallocate each time.
    DynArray<std::uint32_t>& list = object->vertColours;
    if (done > list.Count()) HistReserveList(list, done);
    list.Resize(done);
}

// VertRGBPlugIn

void VertRGBPlugIn::WriteVert(BitStream& stream, DuVert* vert) {
    // The top byte of the stored word is masked off and not sent. After ReadVert it is 0, because
    // the store writes all four bytes.
    stream.WriteBits(HistAttrLoad(vert->Extra(*slot)) & 0xffffffu, 24);
}

void VertRGBPlugIn::WriteHist(BitStream& stream, HistRecord& record) {
    WriteVert(stream, record.v);
}

void VertRGBPlugIn::ReadVert(BitStream& stream, DuVert* vert) {
    HistAttrStore(vert->Extra(*slot), stream.ReadBits(24));
}

void VertRGBPlugIn::ReadHist(BitStream& stream, HistRecord& record) {
    // Unlike the list plug-in, this writes straight into the record's vertex with no pending
    // value, so record.v must already point to a vertex with room at the slot.
    ReadVert(stream, record.v);
}

// FacePropPlugIn

void FacePropPlugIn<unsigned int>::WriteFace(BitStream& stream, DuFace* face) {
    stream.WriteBits(HistAttrLoad(face->Extra(*slot)), 32);
}

void FacePropPlugIn<unsigned int>::ReadFace(BitStream& stream, DuFace* face) {
    HistAttrStore(face->Extra(*slot), stream.ReadBits(32));
}

void FacePropPlugIn<unsigned int>::WriteHist(BitStream& stream, HistRecord& record) {
    // A 1 means that faces h and g hold equal values. On 0 the value of g itself is not sent;
    // ReadHist takes it from the face across g's edge.
    const std::uint32_t h = HistAttrLoad(triang_->Face(record.h)->Extra(*slot));
    const std::uint32_t g = HistAttrLoad(triang_->Face(record.g)->Extra(*slot));
    stream.WriteBit(h == g ? 1 : 0);
}

void FacePropPlugIn<unsigned int>::ReadHist(BitStream& stream, HistRecord& record) {
    DuFace* h = triang_->Face(record.h);
    DuFace* g = triang_->Face(record.g);
    // Face f takes h's value whatever the bit says; the bit decides just where g's value comes
    // from.
    const std::uint32_t value = HistAttrLoad(h->Extra(*slot));
    HistAttrStore(triang_->Face(record.f)->Extra(*slot), value);
    if (stream.ReadBit()) {
        HistAttrStore(g->Extra(*slot), value);
        return;
    }
    // record.g names both a face and one of its corners, and the link at that corner leads to the
    // neighbour. The neighbour must already hold its value, since it is copied here. No neighbour,
    // or one marked not present, has no usable value and raises an error, by which time f is
    // already set.
    const Corner across = g->link[record.g.K()];
    DuFace* other = across ? triang_->Face(across) : nullptr;
    if (!other || (other->flags & DuFace::kNotPresent))
        throw ErrorX("fprop", "L property invalid - neighbor NULL or HOLE", false);
    HistAttrStore(g->Extra(*slot), HistAttrLoad(other->Extra(*slot)));
}

// CTransformPlugIn

void CTransformPlugIn::WriteHeader(BitStream& stream, std::int32_t, std::int32_t,
                                   std::int32_t) {
    CTransform xf;
    object->GetXForm(xf);
    // Eight floats of 32 bits make the 256 that HeaderBits reports. ReadHeader unpacks by
    // position, so a change of order here needs the same change there.
    const float values[8] = {xf.rotation.x,    xf.rotation.y,    xf.rotation.z,
                             xf.rotation.w,    xf.translation.x, xf.translation.y,
                             xf.translation.z, xf.scale};
    for (float v : values) HistWriteFloat(stream, v);
}

void CTransformPlugIn::ReadHeader(BitStream& stream, std::int32_t, std::int32_t,
                                  std::int32_t) {
    float values[8];
    for (float& v : values) v = HistReadFloat(stream);
    CTransform xf;
    xf.rotation.x = values[0];
    xf.rotation.y = values[1];
    xf.rotation.z = values[2];
    xf.rotation.w = values[3];
    xf.translation.Set(values[4], values[5], values[6]);
    xf.scale = values[7];
    object->SetXForm(xf);
}

// DispSettingsPlugIn

void DispSettingsPlugIn::WriteHeader(BitStream& stream, std::int32_t, std::int32_t,
                                     std::int32_t) {
    // The object's scattered flag bits are packed into the lowest three, which keeps the number
    // small. No normals together with kFlag4 gives 1 | 4 = 5.
    std::uint32_t d = 0;
    if (object->flags & DuTrans::kNoNormals) d |= 1;
    if (object->flags & kFlag2) d |= 2;
    if (object->flags & kFlag4) d |= 4;
    stream.WriteVarUInt(d);
}

void DispSettingsPlugIn::ReadHeader(BitStream& stream, std::int32_t, std::int32_t,
                                    std::int32_t) {
    const std::uint32_t d = stream.ReadVarUInt();
    // A 0 bit leaves the object's flag as it is; reading turns flags on and does not turn them
    // off.
    if (d & 1) object->SetNoNormals(true);
    if (d & 2) object->flags |= kFlag2;
    if (d & 4) object->flags |= kFlag4;
}

// Object material

void HistWriteMaterial(BitStream& stream, const MatRecord& material) {
    // Six flag bits go into a 7-bit field, so its top bit is 0 here. Bits 0 to 3 tell which
    // colours follow: a mask of 0x05 sends colours 0 and 2, and with 24-bit colours and no value
    // that takes 7 + 2 * 24 = 55 bits.
    const std::uint32_t mask = material.flags & 0x3fu;
    stream.WriteBits(mask, 7);
    const int width = (mask & MatRecord::kWideColours) ? 32 : 24;
    for (int i = 0; i < 4; ++i) {
        if (mask & (1u << i)) stream.WriteBits(material.colour[i], width);
    }
    if (mask & MatRecord::kValue)
        stream.WriteBits(std::uint32_t(material.value) & 0x7fu, 7);
}

void OverallMatOPlugIn::WriteHeaderBody(BitStream& body) {
    if (MatRecord* m = object->ObjMaterial()) HistWriteMaterial(body, *m);
}

void OverallMatIPlugIn::ReadHeaderBody(BitStream& body) {
    const std::uint32_t mask = body.ReadBits(7);
    // An empty mark removes the object's material, and no further fields are read.
    if (mask & MatRecord::kEmpty) {
        object->SetObjMaterial(nullptr);
        return;
    }
    // The record belongs to this method until SetObjMaterial receives it. If a read throws, it is
    // deleted and the object keeps its former material.
    auto* m = new MatRecord;
    try {
        m->flags = std::uint16_t(mask);
        const int width = (mask & MatRecord::kWideColours) ? 32 : 24;
        for (int i = 0; i < 4; ++i) {
            if (mask & (1u << i)) m->colour[i] = body.ReadBits(width);
        }
        if (mask & MatRecord::kValue) m->value = std::int16_t(body.ReadBits(7));
    } catch (...) {
        delete m;
        throw;
    }
    object->SetObjMaterial(m);
}

// Quality curve

void QualCurveOPlugIn::WriteHeaderBody(BitStream& body) {
    VirtHistory* h = object->Triang() ? object->Triang()->History() : nullptr;
    // The kind must be checked before the cast, as other kinds of history are not a DuHistory.
    // Each early return leaves the body empty.
    if (!h || h->GetKind() != VirtHistory::kDuHistoryKind) return;
    auto* history = static_cast<DuHistory*>(h);
    const QualCurve* curve = history->GetQualCurve();
    if (!curve) return;
    const std::int32_t n = curve->Count();
    // The bits needed for the largest face count: 1000 faces give 10. An int32 count needs at most
    // 31, which fits the 5-bit field below.
    const int w = std::bit_width(std::uint32_t(std::max(history->GetMaxFaceCount(), 0)));
    body.WriteVarUInt(std::uint32_t(n));
    body.WriteBits(std::uint32_t(w), 5);
    body.WriteBits(15, 5);
    const float first = n > 0 ? curve->values[0] : 0.0f;
    HistWriteFloat(body, first);
    // Values are scaled so that the first becomes 32767. With a first value of 0.5, a 0.25 gives
    // 16383.5 and is cut to 16383. Results outside 0 to 32767, and NaN, go out as 0.
    const float s = first != 0.0f ? 32767.0f / first : 0.0f;
    for (std::int32_t i = 0; i < n; ++i) {
        const float q = std::trunc(s * curve->values[i]);
        body.WriteBits(q >= 0 && q <= 32767 ? std::uint32_t(q) : 0u, 15);
        body.WriteBits(std::uint32_t(curve->levels[i]), w);
    }
    if (DebugFlags & kDebugGroups) {
        HistLogSeries(curve->values);
        HistLogSeries(curve->levels);
    }
}

void QualCurveIPlugIn::ReadHeaderBody(BitStream& body) {
    const std::uint32_t n = body.ReadVarUInt();
    const int w = int(body.ReadBits(5));
    const int b = int(body.ReadBits(5));
    const float scale = HistReadFloat(body);
    // A `b` of 0 would make the divisor of `step` zero. Writing the scale test as !(scale >= 0)
    // rejects NaN along with negative numbers.
    if (w < 1 || b < 1 || !(scale >= 0)) throw HistIOX("HistIO", "bad qcurve");
    // Every entry takes its bits: a count beyond the body is damaged.
    if (std::int64_t(n) * (w + b) > body.BitsLeft())
        throw HistIOX("HistIO", "bad qcurve");
    auto curve = std::make_unique<QualCurve>();
    // The check above ties `n` to the bits left, so a damaged count cannot ask for a huge
    // reservation.
    curve->values.Reserve(std::int32_t(n));
    curve->levels.Reserve(std::int32_t(n));
    // Undoes the writer's scaling: scale 0.5, 15 bits and q = 16383 give about 0.24999. The cut to
    // whole steps is not recovered.
    const double step = double(scale) / double((1u << b) - 1);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t q = body.ReadBits(b);
        const std::int32_t level = std::int32_t(body.ReadBits(w));
        curve->Add(float(q * step), level);
    }
    if (DebugFlags & kDebugGroups) {
        HistLogSeries(curve->values);
        HistLogSeries(curve->levels);
    }
    // release() passes the curve to the history; without a history, the unique_ptr deletes it.
    if (history_) history_->SetQualCurve(curve.release(), false);
}

// Properties

void VarPropOPlugIn::WriteHeaderBody(BitStream& body) {
    const StrStrHashTable* table = object->Properties();
    // An object without a table still writes a count of 0, so the reader's loop simply does not
    // run.
    body.WriteVarUInt(table ? std::uint32_t(table->Count()) : 0u);
    if (!table) return;
    StrHashTable::Iterator it(*table);
    for (StrHashTable::Entry* e = it.First(); e; e = it.Next()) {
        const char* value = StrStrHashTable::Value(e);
        body.WriteString(e->key, false);
        // A null value is written as an empty string, so the two look the same after reading.
        body.WriteString(value ? value : "", false);
        if (DebugFlags & kDebugGroups)
            LogLine(std::string("writing property ") + e->key + " = " +
                    (value ? value : ""));
    }
}

void VarPropIPlugIn::ReadHeaderBody(BitStream& body) {
    const std::uint32_t count = body.ReadVarUInt();
    std::string name, value;
    for (std::uint32_t i = 0; i < count; ++i) {
        body.ReadString(name, false);
        body.ReadString(value, false);
        if (DebugFlags & kDebugGroups)
            LogLine("reading property \"" + name + "\" = \"" + value + "\"");
        // Properties are set as they are read, so if a later read throws, the earlier ones stay on
        // the object.
        object->SetProperty(name.c_str(), value.c_str());
    }
}

}  // namespace zeb
