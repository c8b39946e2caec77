/*
 * Stores vertex coordinates, normals and colours in a HistIO block as differences from a
 * prediction made from the corners of the split face. ComprPlugIn runs a trial write in Prepare,
 * which collects the coded items in a private stream, and the real write copies them out one by
 * one. Compr2OPlugIn instead puts coordinates and colours on an integer grid in Prepare and lists
 * the differences for a Huffman code. Both need Prepare before the write and the same item order
 * in both passes. The readers decode a record in ReadHist and store it only in ApplyHist.
 */
#include "zeb_core/histcompr.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "zeb_core/duhistory.h"
#include "zeb_core/errorx.h"
#include "zeb_core/histattr.h"

namespace zeb {

namespace {

// The three vertices that follow a record's corners (H, FI), (G, LI) and
// (F, RI) in their faces: the corners of the split face.
void ComprRecordVerts(const DuTriang& t, const HistRecord& record, DuVert* out[3]) {
    // WriteHist and ReadHist both fetch the corners through this function, so the coder is given
    // them in the same order on both sides.
    const Corner corners[3] = {record.h, record.g, record.f};
    for (int i = 0; i < 3; ++i) out[i] = t.Vert(corners[i].Next());
}

template <class T>
T& ComprEntry(DynArray<T>& list, std::int32_t index) {
    // The cast turns a negative index into a huge one, -1 into 4294967295, so a single comparison
    // covers both ends of the list.
    BoundsCheck(std::uint32_t(index), std::uint32_t(list.Count()));
    return list[index];
}

// Sets |list| to |n| entries (new ones zero), growing when needed.
template <class T>
void ComprSetCount(DynArray<T>& list, std::int32_t n) {
    HistReserveList(list, n);
    while (list.Count() < n) list.Append(T{});
    // This only has an effect when the list was longer than |n|: three entries set to five have
    // already gained two zero ones, while five set to three are cut here.
    list.Resize(n);
}

}  // namespace

// compr1.0

std::int32_t ComprPlugIn::Quality() const {
    // Whole steps per unit, the fraction dropped: a step of 0.25 gives 4, a step of 0.3 gives 3.
    // The step must not be zero, because infinity cannot be converted to an integer.
    return std::int32_t(std::trunc(1.0 / double(step)));
}

// Runs a complete write into a null stream with this plug-in as the one added. While collecting_
// is set, WriteVert and WriteHist send their items to private_ through the coder and leave the
// stream they are given alone.
void ComprPlugIn::Prepare(DuTrans& object, HistIO*) {
    collecting_ = true;
    ownCoords_ = object.coords;
    if (withNormals) ownNormals_ = object.normals;
    targetCoords_ = targetNormals_ = nullptr;
    triang_ = object.Triang();
    HistIO counting;
    ComprCustomIO custom;
    counting.SetMainPlugIn(&custom);
    private_.Reset(BitStream::kWriting);
    coder_.BeginWrite(private_, Quality());
    NullBitStream null(512);
    null.Reset(BitStream::kWriting);
    counting.AddPlugIn(this, ".");
    counting.Write(null, *object.Triang());
    // The coder has to finish before private_ is rewound and read by WriteHeader.
    coder_.EndWrite();
    targetCoords_ = &object.coords;
    if (withNormals) targetNormals_ = &object.normals;
    collecting_ = false;
}

void ComprPlugIn::Attach(DuTrans& object) {
    targetCoords_ = &object.coords;
    // This decides whether decoded normals are kept, so withNormals has to be set as wanted before
    // the call. ReadHeader later overwrites the flag with the one from the stream but leaves this
    // pointer as it is.
    targetNormals_ = withNormals ? &object.normals : nullptr;
}

// Copies the bits the coder has just read, from |from| up to the present position: from 40 with
// the position at 57, 17 bits.
void ComprPlugIn::CopyConsumed(BitStream& stream, std::int64_t from) {
    stream.Put(private_.buffer.data, from, private_.Position() - from);
}

void ComprPlugIn::ReplayItem(BitStream& stream) {
    const std::int64_t from = private_.Position();
    FVector scratch;
    // The item is decoded only to learn where it ends, and the result is dropped. The centre
    // stands in for the real corners, which relies on the length of an item not depending on the
    // corners passed in.
    coder_.GetCoord(centre, centre, centre, scratch);
    if (withNormals) coder_.GetNormal(scratch);
    CopyConsumed(stream, from);
}

void ComprPlugIn::WriteHeader(BitStream& stream, std::int32_t, std::int32_t,
                              std::int32_t) {
    // In the trial write the coder's own header is already in private_, put there by BeginWrite.
    if (collecting_) return;
    HistWriteFloat(stream, centre.x);
    HistWriteFloat(stream, centre.y);
    HistWriteFloat(stream, centre.z);
    stream.WriteBit(withNormals ? 1 : 0);
    // Rewinds to the first item. BeginRead consumes the coder's header, which is copied behind the
    // centre and the normals bit, the order in which ReadHeader expects them.
    private_.Reset(BitStream::kReading);
    coder_.BeginRead(private_);
    CopyConsumed(stream, 0);
}

void ComprPlugIn::WriteVert(BitStream& stream, DuVert* vert) {
    if (collecting_) {
        // A base vertex has no split face, so the centre serves as all three corners; ReadVert
        // does the same.
        coder_.PutCoord(centre, centre, centre, ComprEntry(ownCoords_, vert->index));
        if (withNormals) coder_.PutNormal(ComprEntry(ownNormals_, vert->index));
        return;
    }
    // The vertex is not looked at: the next collected item is taken to be its own, so the real
    // write must visit vertices and records in the order of the trial write.
    ReplayItem(stream);
}

void ComprPlugIn::WriteHist(BitStream& stream, HistRecord& record) {
    if (collecting_) {
        DuVert* abc[3];
        ComprRecordVerts(*triang_, record, abc);
        FVector p[3];
        for (int i = 0; i < 3; ++i) {
            // The corner vertices carry the numbering of the block, which indexMap turns into an
            // index of ownCoords_. The index of record.v is used below without that step.
            const std::int32_t own = ComprEntry(record.indexMap, abc[i]->index);
            p[i] = ComprEntry(ownCoords_, own);
        }
        coder_.PutCoord(p[0], p[1], p[2], ComprEntry(ownCoords_, record.v->index));
        if (withNormals) coder_.PutNormal(ComprEntry(ownNormals_, record.v->index));
        return;
    }
    ReplayItem(stream);
}

void ComprPlugIn::ReadHeader(BitStream& stream, std::int32_t verts, std::int32_t records,
                             std::int32_t) {
    centre.x = HistReadFloat(stream);
    centre.y = HistReadFloat(stream);
    centre.z = HistReadFloat(stream);
    withNormals = stream.ReadBit() != 0;
    // The coder keeps reading from this stream, which is why ReadVert and ReadHist ignore the one
    // they are passed.
    coder_.BeginRead(stream);
    // A writer's precision lies in 2 .. 32 (the finest step gives 32).
    if (coder_.Precision() < 2 || coder_.Precision() > 32)
        throw ErrorX("compr1.0", "bad normal precision", false);
    // The lists start empty and grow by one entry per vertex, so an entry's place is its vertex's
    // number in reading order. Attach must have set the target before this.
    targetCoords_->Resize(0);
    HistReserveList(*targetCoords_, verts + records);
    if (withNormals && targetNormals_) {
        targetNormals_->Resize(0);
        HistReserveList(*targetNormals_, verts + records);
    }
}

void ComprPlugIn::ReadVert(BitStream&, DuVert*) {
    FVector p;
    coder_.GetCoord(centre, centre, centre, p);
    targetCoords_->Append(p);
    if (withNormals) {
        FVector n;
        // Decoded even when nobody wants the normals, since their bits lie between this coordinate
        // and the next.
        coder_.GetNormal(n);
        if (targetNormals_) targetNormals_->Append(n);
    }
}

// Only decodes. The corners are looked up by their index without a map, as the target list is
// already in the reader's order, and the result waits in the pending fields for ApplyHist.
void ComprPlugIn::ReadHist(BitStream&, HistRecord& record) {
    DuVert* abc[3];
    ComprRecordVerts(*triang_, record, abc);
    FVector p[3];
    for (int i = 0; i < 3; ++i) p[i] = ComprEntry(*targetCoords_, abc[i]->index);
    coder_.GetCoord(p[0], p[1], p[2], pendingCoord_);
    if (withNormals) coder_.GetNormal(pendingNormal_);
}

void ComprPlugIn::ApplyHist(HistRecord&) {
    // Appending here and not in ReadHist keeps a record that was read but not applied out of the
    // lists.
    targetCoords_->Append(pendingCoord_);
    if (withNormals && targetNormals_) targetNormals_->Append(pendingNormal_);
}

void ComprPlugIn::EndRead(HistIO&, std::int32_t done) {
    // Brings the lists to |done| entries, whether the read ended early or not. The targets are
    // then cleared, so another read needs Attach again.
    ComprSetCount(*targetCoords_, done);
    if (withNormals && targetNormals_) ComprSetCount(*targetNormals_, done);
    targetCoords_ = targetNormals_ = nullptr;
}

// compr2.0

Compr2Common::Triple Compr2Common::ColourTriple(std::uint32_t colour, std::int32_t bits) {
    std::int32_t c[3];
    for (int i = 0; i < 3; ++i) {
        const std::int32_t x = std::int32_t((colour >> (8 * i)) & 0xffu);
        // Rounds a byte to |bits| bits by adding half a unit before the shift: with 5 bits, 128
        // gives (128 + 4) >> 3 = 16. The shift by 7 - bits needs |bits| in 0 .. 7.
        c[i] = (x + (1 << (7 - bits))) >> (8 - bits);
    }
    // Red, then red minus green and red minus blue, so greys give two zeros. Channels 16, 8 and 4
    // become 16, 8 and 12.
    return {c[0], c[0] - c[1], c[0] - c[2]};
}

std::uint32_t Compr2Common::TripleColour(const Triple& t, std::int32_t bits) {
    const std::int32_t top = (1 << bits) - 1;
    // Rounding can step past the top, as 255 at 5 bits gives 32, and the clamp brings that back to
    // 31. The low bits of each byte stay zero, so 31 returns as 248, and the top byte of the
    // result is 0.
    const std::int32_t r = std::clamp(t[0], 0, top);
    const std::int32_t g = std::clamp(t[0] - t[1], 0, top);
    const std::int32_t b = std::clamp(t[0] - t[2], 0, top);
    const int shift = 8 - bits;
    return std::uint32_t(r << shift) | std::uint32_t(g << shift) << 8 |
           std::uint32_t(b << shift) << 16;
}

void Compr2OPlugIn::Prepare(DuTrans& object) {
    object_ = &object;
    prepared_ = true;
    // These ranges fit the 3-bit and 5-bit header fields and keep the shifts valid. A coordBits of
    // 0 means no grid and so no coordinates.
    colourBits = std::clamp(colourBits, 0, 7);
    coordBits = std::clamp(coordBits, 0, 31);
    if (object.vertColours.IsEmpty()) withColours = false;
    if (object.normals.IsEmpty()) withNormals = false;
    if (withCoords && coordBits > 0 && size > 0) {
        origin_ = boxMin;
        gridBits_ = coordBits;
        gridReady_ = true;
        // The box edge is divided into 2^bits - 1 steps: 10 bits and a size of 2 give 1023 / 2 =
        // 511.5 steps per unit.
        scale_ = float(double((1u << coordBits) - 1) / double(size));
        half_ = std::int32_t(1u << (coordBits - 1));
        grid_.Resize(0);
        grid_.Reserve(object.coords.Count());
        for (const FVector& p : object.coords) {
            const double d[3] = {double(p.x) - origin_.x, double(p.y) - origin_.y,
                                 double(p.z) - origin_.z};
            // Each distance from the box corner is rounded to a step and centred on zero. With 10
            // bits and a size of 2, the distances 0, 1 and 2 become -512, 0 and 511.
            Triple q;
            for (int i = 0; i < 3; ++i)
                q[i] = std::int32_t(std::trunc(d[i] * scale_ + 0.5)) - half_;
            grid_.Append(q);
        }
    }
    coder_ = std::make_unique<HuffmanEncoder>(coordBits < 9 ? 3 : 4, false);
    coder_->SetVerbose((DebugFlags & kDebugGroups) != 0);

    DuTriang& t = *object.Triang();
    DuHistory* history = nullptr;
    std::int32_t savedLevel = 0;
    // Only this kind of history has records to replay. At level 0 the loop below sees just the
    // base vertices; without such a history it covers every vertex that is present.
    if (VirtHistory* h = t.History(); h && h->GetKind() == VirtHistory::kDuHistoryKind) {
        history = static_cast<DuHistory*>(h);
        savedLevel = history->GetLevel();
        history->SetLevel(0);
    }
    numbers_.Resize(0);
    numbers_.Reserve(t.VertCount() * ((withCoords ? 1 : 0) + (withColours ? 1 : 0)) * 3);
    auto gridOf = [&](DuVert* v) -> const Triple& { return ComprEntry(grid_, v->index); };
    auto colourOf = [&](DuVert* v) {
        return ColourTriple(ComprEntry(object.vertColours, v->index), colourBits);
    };
    // Three grid numbers, then three colour numbers per vertex: WriteVert and WriteHist take them
    // from the list in exactly this order.
    for (DuVert* v = t.Verts(); v; v = v->next) {
        if (v->flags & DuVert::kNotPresent) continue;
        if (gridReady_)
            for (std::int32_t q : gridOf(v)) numbers_.Append(q);
        if (withColours)
            for (std::int32_t q : colourOf(v)) numbers_.Append(q);
    }
    if (history) {
        for (std::int32_t i = 0; i < history->GetMaxLevel(); ++i) {
            // Record i is examined at level i, before Refine puts it in. Its face already holds
            // the new vertex and two corners of the split face; the link at the previous corner
            // leads to the third.
            const Corner r = history->Records()[i];
            DuFace* f = t.Face(r);
            DuVert* v = f->vert[r.K()];
            DuVert* a = f->vert[r.Next().K()];
            DuVert* b = f->vert[r.Prev().K()];
            DuVert* c = t.Vert(f->link[r.Prev().K()]);
            if (gridReady_) {
                for (int k = 0; k < 3; ++k)
                    numbers_.Append(gridOf(v)[k] -
                                    Predict(gridOf(a)[k], gridOf(b)[k], gridOf(c)[k]));
            }
            if (withColours) {
                const Triple tv = colourOf(v), ta = colourOf(a), tb = colourOf(b),
                             tc = colourOf(c);
                for (int k = 0; k < 3; ++k)
                    numbers_.Append(tv[k] - Predict(ta[k], tb[k], tc[k]));
            }
            history->Refine(1);
        }
        history->SetLevel(savedLevel);
    }
    // The code is built from all the numbers together, so the list must be complete by now.
    coder_->BuildCode(numbers_);
    next_ = 0;
}

// Codes the next |n| numbers of the list, whichever vertex they belong to; ComprEntry checks
// against running past its end.
void Compr2OPlugIn::PutNext(BitStream& stream, int n) {
    for (int i = 0; i < n; ++i) coder_->Put(stream, ComprEntry(numbers_, next_++));
}

// Normals bypass the Huffman code and the prediction: each is a fixed field of normalBits bits.
void Compr2OPlugIn::PutNormal(BitStream& stream, std::int32_t index) {
    const std::int32_t code =
        EncodeNormal(ComprEntry(object_->normals, index), normalBits);
    stream.WriteBits(std::uint32_t(code), normalBits);
}

void Compr2OPlugIn::WriteHeader(BitStream& stream, std::int32_t, std::int32_t,
                                std::int32_t) {
    // Taken from the grid and not from withCoords, which may be set although coordBits or the size
    // ruled a grid out.
    const bool coords = gridReady_;
    stream.WriteBit(coords ? 1 : 0);
    stream.WriteBit(withNormals ? 1 : 0);
    stream.WriteBit(withColours ? 1 : 0);
    // A fourth flag that the reader accepts only as 0.
    stream.WriteBit(0);
    if (coords) {
        stream.WriteBits(std::uint32_t(gridBits_), 5);
        // The box and the bit counts must not change between Prepare and this point, because the
        // listed numbers were computed with them.
        HistWriteFloat(stream, boxMin.x);
        HistWriteFloat(stream, boxMin.y);
        HistWriteFloat(stream, boxMin.z);
        HistWriteFloat(stream, size);
    }
    if (withColours) stream.WriteBits(std::uint32_t(colourBits), 3);
    if (withNormals) stream.WriteBits(std::uint32_t(normalBits), 5);
    coder_->WriteHeader(stream);
    // Starts again at the first number, which belongs to the first base vertex.
    next_ = 0;
}

void Compr2OPlugIn::WriteVert(BitStream& stream, DuVert* vert) {
    if (gridReady_) PutNext(stream, 3);
    if (withColours) PutNext(stream, 3);
    if (withNormals) PutNormal(stream, vert->index);
}

// Laid out like a base vertex; the difference is that Prepare listed these numbers as distances
// from their prediction.
void Compr2OPlugIn::WriteHist(BitStream& stream, HistRecord& record) {
    if (gridReady_) PutNext(stream, 3);
    if (withColours) PutNext(stream, 3);
    if (withNormals) PutNormal(stream, record.v->index);
}

void Compr2OPlugIn::WriteFooter(BitStream& stream) {
    // There is no coder until Prepare has run.
    if (coder_) coder_->PrintSummary(stream);
}

void Compr2IPlugIn::ReadHeader(BitStream& stream, std::int32_t verts,
                               std::int32_t records, std::int32_t) {
    withCoords_ = stream.ReadBit() != 0;
    withNormals_ = stream.ReadBit() != 0;
    withColours_ = stream.ReadBit() != 0;
    if (stream.ReadBit()) throw Compr2X("Compr2", "Unknown compression method");
    const std::int32_t n = verts + records;
    if (withCoords_) {
        coordBits_ = std::int32_t(stream.ReadBits(5));
        if (coordBits_ < 2) throw Compr2X("Compr2", "Bad coord bits");
        FVector min;
        min.x = HistReadFloat(stream);
        min.y = HistReadFloat(stream);
        min.z = HistReadFloat(stream);
        const float boxSize = HistReadFloat(stream);
        // A comparison with NaN is false, so the sign test alone would let one through. A size of
        // 0 is accepted and puts every coordinate at the box corner.
        if (std::isnan(min.x) || std::isnan(min.y) || std::isnan(min.z) ||
            std::isnan(boxSize) || boxSize < 0)
            throw Compr2X("Compr2", "bad bounding box");
        origin_ = min;
        gridStep_ = float(double(boxSize) / double((1u << coordBits_) - 1));
        half_ = std::int32_t(1u << (coordBits_ - 1));
        gridReady_ = true;
        grid_.Resize(0);
        // Sized in advance for base vertices and records together, because Store writes by vertex
        // index and does not append.
        ComprSetCount(grid_, n);
        ComprSetCount(object_->coords, n);
    }
    if (withColours_) {
        colourBits_ = std::int32_t(stream.ReadBits(3));
        ComprSetCount(object_->vertColours, n);
    }
    if (withNormals_) {
        normalBits_ = std::int32_t(stream.ReadBits(5));
        ComprSetCount(object_->normals, n);
    }
    coder_ = std::make_unique<HuffmanDecoder>(false);
    // Comes after all the plain fields, as in WriteHeader; from here on the decoder's Get needs no
    // stream argument.
    coder_->ReadHeader(stream);
}

// Undoes the centring and the scale. With 10 bits and a size of 2, the grid value 0 gives 512 * 2
// / 1023, about 1.00098, for a point that was at 1; inside the box the error is about half a step
// at most.
FVector Compr2IPlugIn::FromGrid(const Triple& q) const {
    return FVector{float((double(q[0]) + half_) * gridStep_ + origin_.x),
                   float((double(q[1]) + half_) * gridStep_ + origin_.y),
                   float((double(q[2]) + half_) * gridStep_ + origin_.z)};
}

// Decodes one vertex in the order coordinate, colour, normal. Without a prediction the numbers are
// the values themselves, as for base vertices. Outputs of attributes the block does not carry are
// left untouched.
void Compr2IPlugIn::ReadItem(BitStream& stream, const Triple* prediction,
                             const Triple* colourPrediction, Triple& grid, FVector& coord,
                             std::uint32_t& colour, FVector& normal) {
    if (withCoords_) {
        for (int k = 0; k < 3; ++k)
            grid[k] = coder_->Get() + (prediction ? (*prediction)[k] : 0);
        coord = FromGrid(grid);
    }
    if (withColours_) {
        Triple t;
        for (int k = 0; k < 3; ++k)
            t[k] = coder_->Get() + (colourPrediction ? (*colourPrediction)[k] : 0);
        colour = TripleColour(t, colourBits_);
    }
    if (withNormals_) {
        const std::int32_t code = std::int32_t(stream.ReadBits(normalBits_));
        normal = DecodeNormal(code, normalBits_);
    }
}

void Compr2IPlugIn::Store(std::int32_t index, const Triple& grid, const FVector& coord,
                          std::uint32_t colour, const FVector& normal) {
    if (withCoords_) {
        // The integer triple is kept beside the coordinate so that later predictions use the exact
        // grid values and not rounded floats.
        ComprEntry(grid_, index) = grid;
        ComprEntry(object_->coords, index) = coord;
    }
    if (withColours_) ComprEntry(object_->vertColours, index) = colour;
    if (withNormals_) ComprEntry(object_->normals, index) = normal;
}

void Compr2IPlugIn::ReadVert(BitStream& stream, DuVert* vert) {
    Triple grid{};
    FVector coord, normal;
    std::uint32_t colour = 0;
    ReadItem(stream, nullptr, nullptr, grid, coord, colour, normal);
    Store(vert->index, grid, coord, colour, normal);
}

// The vertices and links of record.f must already be filled in when this runs. Its corners are
// taken in the order next, previous, across, the same as in Prepare, so that Predict gets the same
// arguments.
void Compr2IPlugIn::ReadHist(BitStream& stream, HistRecord& record) {
    DuFace* f = triang_->Face(record.f);
    const Corner r = record.f;
    DuVert* abc[3] = {f->vert[r.Next().K()], f->vert[r.Prev().K()],
                      triang_->Vert(f->link[r.Prev().K()])};
    Triple prediction{}, colourPrediction{};
    if (withCoords_) {
        const Triple* q[3];
        for (int i = 0; i < 3; ++i) q[i] = &ComprEntry(grid_, abc[i]->index);
        for (int k = 0; k < 3; ++k)
            prediction[k] = Predict((*q[0])[k], (*q[1])[k], (*q[2])[k]);
    }
    if (withColours_) {
        Triple t[3];
        for (int i = 0; i < 3; ++i)
            t[i] = ColourTriple(ComprEntry(object_->vertColours, abc[i]->index),
                                colourBits_);
        for (int k = 0; k < 3; ++k)
            colourPrediction[k] = Predict(t[0][k], t[1][k], t[2][k]);
    }
    ReadItem(stream, &prediction, &colourPrediction, pendingGrid_, pendingCoord_,
             pendingColour_, pendingNormal_);
}

void Compr2IPlugIn::ApplyHist(HistRecord& record) {
    // The new vertex is first used here, not in ReadHist, so its index is needed only once the
    // record is applied.
    Store(record.v->index, pendingGrid_, pendingCoord_, pendingColour_, pendingNormal_);
}

// The lists were sized for every record, so after an early stop they are cut back to |done|
// entries.
void Compr2IPlugIn::EndRead(HistIO&, std::int32_t done) {
    if (withCoords_) ComprSetCount(object_->coords, done);
    if (withColours_) ComprSetCount(object_->vertColours, done);
    if (withNormals_) ComprSetCount(object_->normals, done);
}

}  // namespace zeb
