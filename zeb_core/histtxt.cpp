/*
 * Stores texture references and texture coordinates in a compressed history stream and reads them
 * back. A quantiser gathers a box round the points, derives a bit count and scale from the box and
 * the texture's pixel size, and sends them in a header that must be read before points can be
 * decoded. Two of the three plug-ins encode points this way. For writing, Setup fills the
 * quantisers first; for reading, the point decoded from a history record waits in a pending field
 * until ApplyHist appends it. Write and read methods mirror each other bit for bit, so a change to
 * one needs the same change in its partner.
 */
#include "zeb_core/histtxt.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <sstream>

#include "zeb_core/errorx.h"
#include "zeb_core/histattr.h"
#include "zeb_core/multitxt.h"
#include "zeb_core/txtcache.h"

namespace zeb {

namespace {

// Bits needed to hold n: 0 gives 0, 4 gives 3 and 2048 gives 12. Negative input counts as 0, since
// the cast to unsigned would otherwise make it a 64-bit number.
std::int32_t TxtBitLength(std::int64_t n) {
    return std::int32_t(std::bit_width(std::uint64_t(std::max<std::int64_t>(n, 0))));
}

// Largest code that fits in the given bits, so 12 gives 4095. From 32 bits up the mask is returned
// directly, because shifting a 32-bit one by its full width is undefined.
std::uint32_t TxtTop(std::int32_t bits) {
    return bits >= 32 ? 0xffffffffu : (1u << bits) - 1;
}

void TxtLogQuantiser(const TxtQuantiser& q) {
    if (!(DebugFlags & kDebugGroups)) return;
    std::ostringstream line;
    line << "txt compr: min: " << q.minU << ' ' << q.minV << "; xfac: " << q.xFactor
         << "; yfac: " << q.yFactor << ".";
    LogLine(line.str());
}

// The face across corner |c| (none at a border).
DuFace* TxtFaceAcross(const DuTriang& t, Corner c) {
    const Corner across = t.Link(c);
    return across ? t.Face(across) : nullptr;
}

}  // namespace

// TxtQuantiser

void TxtQuantiser::AddPoint(const FPoint& p) {
    // Written as a negated range so that NaN, which fails these comparisons, is refused along with
    // far-off values. A refused point leaves the box and count alone; one stray 20000 would
    // otherwise coarsen the steps for the whole object.
    if (!(p.x >= -10000 && p.x <= 10000 && p.y >= -10000 && p.y <= 10000)) {
        std::ostringstream line;
        line << "WARNING: bad texture coord: " << p.x << ' ' << p.y;
        LogLine(line.str());
        return;
    }
    minU = std::min(minU, p.x);
    minV = std::min(minV, p.y);
    maxU = std::max(maxU, p.x);
    maxV = std::max(maxV, p.y);
    ++count;
}

// Must follow the last AddPoint: a point added later would widen the box without changing the bit
// count or the factor.
void TxtQuantiser::SetPrecision(std::int32_t width, std::int32_t height, std::int32_t f) {
    // Without points the box is still inverted, min above max, so its span means nothing and fixed
    // values are used.
    if (count == 0) {
        xBits = yBits = 1;
        xFactor = yFactor = 1;
        return;
    }
    // A single point or a flat box has a span of zero, which would divide by zero below.
    const float du = std::max(maxU - minU, 0.01f);
    const float dv = std::max(maxV - minV, 0.01f);
    auto axis = [](std::int32_t pixels, std::int32_t steps, float d, std::int32_t& bits,
                   std::int32_t& factor) {
        // Steps wanted across the box. 64 pixels at 8 steps each over a span of 0.25 ask for 128
        // steps, which takes 8 bits; the top code 255 over 0.25 then gives a factor of 1020. The
        // cap at 2147483647 keeps the cast in range and the result within 31 bits, the limit
        // ReadHeader accepts.
        const double n = std::trunc(double(pixels) * steps * d);
        bits = std::min(TxtBitLength(std::int64_t(std::min(n, 2147483647.0))), 31);
        factor = std::int32_t(std::trunc(double(TxtTop(bits)) / d));
    };
    axis(width, f, du, xBits, xFactor);
    axis(height, f, dv, yBits, yFactor);
}

void TxtQuantiser::Quantise(const FPoint& p, std::uint32_t& qu, std::uint32_t& qv) const {
    auto one = [](float x, float min, float max, std::int32_t bits, std::int32_t factor) {
        // NaN and values below the box give 0 and values above it the top code, so a point that
        // AddPoint refused still fits the bit count when it is written.
        if (!(x >= min)) return 0u;
        if (x > max) return TxtTop(bits);
        // Adding 0.5 before truncating rounds to the nearest step: with min 0 and factor 4095, 0.5
        // becomes 2047.5 + 0.5 = 2048.
        return std::uint32_t(std::trunc((double(x) - min) * factor + 0.5));
    };
    qu = one(p.x, minU, maxU, xBits, xFactor);
    qv = one(p.y, minV, maxV, yBits, yFactor);
}

// Depends on xStep and yStep, which ReadHeader sets and SetPrecision does not, so it belongs to a
// quantiser filled from a stream.
FPoint TxtQuantiser::Dequantise(std::uint32_t qu, std::uint32_t qv) const {
    return FPoint{float(qu) * xStep + minU, float(qv) * yStep + minV};
}

// The maxima are not sent: decoding needs just the minima, the bit counts and the factors.
void TxtQuantiser::WriteHeader(BitStream& stream) const {
    HistWriteFloat(stream, minU);
    HistWriteFloat(stream, minV);
    for (std::int32_t v : {xBits, yBits, xFactor, yFactor})
        stream.WriteVarUInt(std::uint32_t(v));
    TxtLogQuantiser(*this);
}

void TxtQuantiser::ReadHeader(BitStream& stream) {
    minU = HistReadFloat(stream);
    minV = HistReadFloat(stream);
    xBits = std::int32_t(stream.ReadVarUInt());
    yBits = std::int32_t(stream.ReadVarUInt());
    xFactor = std::int32_t(stream.ReadVarUInt());
    yFactor = std::int32_t(stream.ReadVarUInt());
    if (xBits > 31 || yBits > 31)
        throw ErrorX("txt compr", "bad quantiser header", false);
    xStep = 1.0f / float(xFactor);
    yStep = 1.0f / float(yFactor);
    TxtLogQuantiser(*this);
}

void TxtQuantiser::WritePoint(BitStream& stream, const FPoint& p) const {
    std::uint32_t qu, qv;
    Quantise(p, qu, qv);
    stream.WriteBits(qu, xBits);
    stream.WriteBits(qv, yBits);
}

// The two reads are separate statements because C++ does not fix the order in which function
// arguments are evaluated, and u must leave the stream first.
FPoint TxtQuantiser::ReadPoint(BitStream& stream) const {
    const std::uint32_t qu = stream.ReadBits(xBits);
    const std::uint32_t qv = stream.ReadBits(yBits);
    return Dequantise(qu, qv);
}

// "txtid"

void TxtIDPlugIn::WriteHeaderBody(BitStream& body) {
    TxtInfo* t = object_->GetTxtInfo();
    // Adding one frees 0 to mean no texture, so write id 0 goes out as 1.
    body.WriteVarUInt(t ? std::uint32_t(t->writeId + 1) : 0u);
}

void TxtIDPlugIn::ReadHeaderBody(BitStream& body) {
    const std::uint32_t n = body.ReadVarUInt();
    // The object keeps the texture it had when the writer sent none or when there is no view to
    // look it up in.
    if (n == 0 || !view_) return;
    object_->SetTxtInfo(view_->Get(std::int32_t(n - 1)));
}

// "txt"

void TxtInfoPlugIn::Setup(DuTrans* object, std::int32_t textureParameter) {
    object_ = object;
    if (DuTriang* t = object->Triang()) {
        for (DuVert* v = t->Verts(); v; v = v->next) {
            if (v->flags & DuVert::kNotPresent) continue;
            // Indices outside the list are passed over here, whereas WriteVert hands them to
            // BoundsCheck.
            if (v->index >= 0 && v->index < object->txtCoords.Count())
                quantiser_.AddPoint(object->txtCoords[v->index]);
        }
    }
    TxtInfo* texture = object->GetTxtInfo();
    quantiser_.SetPrecision(texture ? texture->Width() : 0,
                            texture ? texture->Height() : 0, textureParameter);
}

void TxtInfoPlugIn::WriteHeader(BitStream& stream, std::int32_t, std::int32_t,
                                std::int32_t) {
    TxtInfo* texture = object_->GetTxtInfo();
    stream.WriteVarUInt(texture ? std::uint32_t(std::max(texture->writeId, 0)) : 0u);
    quantiser_.WriteHeader(stream);
}

void TxtInfoPlugIn::WriteVert(BitStream& stream, DuVert* vert) {
    BoundsCheck(std::uint32_t(vert->index), std::uint32_t(object_->txtCoords.Count()));
    quantiser_.WritePoint(stream, object_->txtCoords[vert->index]);
}

// A record brings one new vertex, so it carries a single point in the same form as a base vertex.
void TxtInfoPlugIn::WriteHist(BitStream& stream, HistRecord& record) {
    WriteVert(stream, record.v);
}

void TxtInfoPlugIn::ReadHeader(BitStream& stream, std::int32_t verts,
                               std::int32_t records, std::int32_t) {
    // The id is read even when there is no view, because the quantiser header comes right after
    // it.
    const std::uint32_t id = stream.ReadVarUInt();
    if (view_) object_->SetTxtInfo(view_->Get(std::int32_t(id)));
    quantiser_.ReadHeader(stream);
    object_->txtCoords.Resize(0);
    // Room for the base vertices and one more per record, matching the single point that ReadVert
    // and ApplyHist each append.
    HistReserveList(object_->txtCoords, verts + records);
}

void TxtInfoPlugIn::ReadVert(BitStream& stream, DuVert*) {
    // List positions follow the order of arrival; the vertex argument is not consulted.
    object_->txtCoords.Append(quantiser_.ReadPoint(stream));
}

// Decodes the point but leaves the list alone until ApplyHist. pending_ holds one point, so a
// second ReadHist before ApplyHist would overwrite the first.
void TxtInfoPlugIn::ReadHist(BitStream& stream, HistRecord&) {
    pending_ = quantiser_.ReadPoint(stream);
}

void TxtInfoPlugIn::ApplyHist(HistRecord&) {
    object_->txtCoords.Append(pending_);
}

// Brings the list to exactly |done| entries: a shorter one is filled up with default points, a
// longer one is cut.
void TxtInfoPlugIn::EndRead(HistIO&, std::int32_t done) {
    DynArray<FPoint>& list = object_->txtCoords;
    HistReserveList(list, done);
    while (list.Count() < done) list.Append(FPoint{});
    list.Resize(done);
}

// "mtc"

MultiTxtPlugIn::MultiTxtPlugIn() = default;
MultiTxtPlugIn::~MultiTxtPlugIn() = default;

// The secondary id in ReadVert reaches this call straight from the stream, so a bad id has to
// throw here before it is used as an index.
TxtQuantiser& MultiTxtPlugIn::QuantiserOf(std::int32_t t) {
    if (t < 0 || t >= std::int32_t(quantisers_.size()))
        throw ErrorX("mtxt", "bad texture id", false);
    return *quantisers_[std::size_t(t)];
}

const FPoint& MultiTxtPlugIn::CoordFor(DuVert* v, std::int32_t t) const {
    DynArray<FPoint>& list = t == data_->VertTexId(v) ? data_->secondary : data_->primary;
    BoundsCheck(std::uint32_t(v->index), std::uint32_t(list.Count()));
    return list[v->index];
}

const FPoint& MultiTxtPlugIn::Primary(DuVert* v) const {
    BoundsCheck(std::uint32_t(v->index), std::uint32_t(data_->primary.Count()));
    return data_->primary[v->index];
}

// The order matters: one quantiser per texture is made, GetFaceTexIds fills the map that is read
// by vertex index, the boxes are gathered, and last the precisions are fixed. WriteVert relies on
// the same map later. The object needs both a triangulation and multi-texture data, as neither
// pointer is tested.
void MultiTxtPlugIn::Setup(DuTrans* object, std::int32_t textureParameter) {
    object_ = object;
    textureParameter_ = textureParameter;
    data_ = object->MultiTxt();
    DuTriang& t = *object->Triang();
    textureCount_ = data_->textures.Count();
    // Ids travel as id + 1, with 0 for none, so three textures use the values 0 to 3. The bit
    // length of 3 + 1 = 4 is 3; ReadHeader repeats the sum to get the same width.
    idBits_ = TxtBitLength(textureCount_ + 1);
    quantisers_.clear();
    for (std::int32_t i = 0; i < textureCount_; ++i)
        quantisers_.push_back(std::make_unique<TxtQuantiser>());
    data_->GetFaceTexIds(faceTexMap_);
    for (DuVert* v = t.Verts(); v; v = v->next) {
        if (v->flags & DuVert::kNotPresent) continue;
        // A vertex can enter two boxes: its primary point that of the mapped face texture, its
        // secondary point that of its own texture id.
        if (const std::int32_t m = faceTexMap_[v->index]; m != -1)
            QuantiserOf(m).AddPoint(Primary(v));
        if (const std::int32_t s = data_->VertTexId(v); s != -1)
            QuantiserOf(s).AddPoint(CoordFor(v, s));
    }
    for (std::int32_t i = 0; i < textureCount_; ++i) {
        const TxtInfo* tex = data_->textures[i].Get();
        quantisers_[std::size_t(i)]->SetPrecision(
            tex ? tex->Width() : 0, tex ? tex->Height() : 0, textureParameter);
    }
}

void MultiTxtPlugIn::WriteHeader(BitStream& stream, std::int32_t, std::int32_t,
                                 std::int32_t) {
    stream.WriteVarUInt(std::uint32_t(textureCount_));
    for (std::int32_t i = 0; i < textureCount_; ++i) {
        const TxtInfo* tex = data_->textures[i].Get();
        stream.WriteVarUInt(tex ? std::uint32_t(std::max(tex->writeId, 0)) : 0u);
    }
    for (const auto& q : quantisers_) q->WriteHeader(stream);
}

// Writes the mapped id, the primary point, a flag bit and, if that is set, the secondary id and
// point. A vertex without a mapped texture ends after the id.
void MultiTxtPlugIn::WriteVert(BitStream& stream, DuVert* vert) {
    BoundsCheck(std::uint32_t(vert->index), std::uint32_t(faceTexMap_.Count()));
    const std::int32_t t = faceTexMap_[vert->index];
    stream.WriteBits(std::uint32_t(t + 1), idBits_);
    if (t == -1) return;
    QuantiserOf(t).WritePoint(stream, Primary(vert));
    const std::int32_t s = data_->VertTexId(vert);
    stream.WriteBit(s != -1 ? 1 : 0);
    if (s == -1) return;
    // Sent without the + 1, since the flag bit has already ruled out none; ReadVert likewise
    // subtracts nothing.
    stream.WriteBits(std::uint32_t(s), idBits_);
    QuantiserOf(s).WritePoint(stream, CoordFor(vert, s));
}

void MultiTxtPlugIn::WriteFace(BitStream& stream, DuFace* face) {
    stream.WriteBits(std::uint32_t(data_->FaceTexId(face) + 1), idBits_);
}

// F's texture is not stored, because the reader gives F that of H. For G one bit tells whether it
// matches H; if not, the reader copies the texture of the face across record.g. Texture ids that
// break this pattern cannot be carried by a record.
void MultiTxtPlugIn::WriteHist(BitStream& stream, HistRecord& record) {
    const DuTriang& t = *object_->Triang();
    DuFace* h = t.Face(record.h);
    DuFace* g = t.Face(record.g);
    DuFace* f = t.Face(record.f);
    stream.WriteBit(data_->FaceTexId(h) == data_->FaceTexId(g) ? 1 : 0);
    const std::int32_t tG = data_->FaceTexId(g);
    std::int32_t tF = (f->flags & DuFace::kNotPresent) ? -1 : data_->FaceTexId(f);
    // One point serves both faces when their textures agree. With G on texture 0 and F on 1, a
    // point for 0 is written and then one for 1.
    if (tF == tG) tF = -1;
    if (tG != -1) QuantiserOf(tG).WritePoint(stream, CoordFor(record.v, tG));
    if (tF != -1) QuantiserOf(tF).WritePoint(stream, CoordFor(record.v, tF));
}

// Must run before ReadHeader, which works through the data_, primary_ and secondary_ pointers set
// here.
void MultiTxtPlugIn::SetTriang(DuTriang* triang) {
    auto* data = new DuMultiTxt(triang);
    object_->SetMultiTxt(data);
    data->Attach(triang);
    data_ = data;
    primary_ = &data->primary;
    secondary_ = &data->secondary;
}

void MultiTxtPlugIn::ReadHeader(BitStream& stream, std::int32_t verts,
                                std::int32_t records, std::int32_t) {
    primary_->Resize(0);
    secondary_->Resize(0);
    HistReserveList(*primary_, verts + records);
    HistReserveList(*secondary_, verts + records);
    const std::uint32_t n = stream.ReadVarUInt();
    // Every id takes at least five bits.
    if (std::int64_t(n) * 5 > stream.BitsLeft())
        throw ErrorX("mtxt", "bad texture count", false);
    textureCount_ = std::int32_t(n);
    for (std::int32_t i = 0; i < textureCount_; ++i) {
        const std::uint32_t id = stream.ReadVarUInt();
        TxtInfo* tex = view_ ? view_->Get(std::int32_t(id)) : nullptr;
        if (!tex) throw ErrorX("mtxt", "cannot create txtinfo", false);
        data_->AddTxtInfo(Ref<TxtInfo>(tex));
    }
    idBits_ = TxtBitLength(textureCount_ + 1);
    quantisers_.clear();
    // The quantiser headers follow the complete id list in the stream, hence a second loop.
    for (std::int32_t i = 0; i < textureCount_; ++i) {
        quantisers_.push_back(std::make_unique<TxtQuantiser>());
        quantisers_.back()->ReadHeader(stream);
    }
}

// Undoes the writer's + 1, so 0 becomes -1 for none. With three textures the 3 bits can hold up to
// 7, and the surplus ids 3 to 6 throw.
std::int32_t MultiTxtPlugIn::ReadId(BitStream& stream) {
    const std::int32_t t = std::int32_t(stream.ReadBits(idBits_)) - 1;
    if (t >= textureCount_) throw ErrorX("mtxt", "bad texture id", false);
    return t;
}

void MultiTxtPlugIn::ReadVert(BitStream& stream, DuVert* vert) {
    const std::int32_t t = ReadId(stream);
    FPoint primary, secondary;
    std::int32_t s = -1;
    if (t != -1) {
        primary = QuantiserOf(t).ReadPoint(stream);
        if (stream.ReadBit()) {
            s = std::int32_t(stream.ReadBits(idBits_));
            secondary = QuantiserOf(s).ReadPoint(stream);
        }
    }
    data_->SetVertTexId(vert, s);
    // Both lists grow even for a vertex without a texture, which keeps their positions in step.
    primary_->Append(primary);
    secondary_->Append(secondary);
}

void MultiTxtPlugIn::ReadFace(BitStream& stream, DuFace* face) {
    data_->SetFaceTexId(face, ReadId(stream));
}

void MultiTxtPlugIn::ReadHist(BitStream& stream, HistRecord& record) {
    const DuTriang& t = *data_->triang;
    DuFace* h = t.Face(record.h);
    DuFace* g = t.Face(record.g);
    DuFace* f = t.Face(record.f);
    data_->SetFaceTexId(f, data_->FaceTexId(h));
    if (stream.ReadBit()) {
        data_->SetFaceTexId(g, data_->FaceTexId(h));
    } else {
        // A clear bit means G differs from H, so G takes the texture of the face across the
        // corner. A missing or absent neighbour has none to lend, and the record is refused.
        DuFace* across = TxtFaceAcross(t, record.g);
        if (!across || (across->flags & DuFace::kNotPresent))
            throw ErrorX("fprop", "L property invalid - neighbor NULL or HOLE", false);
        data_->SetFaceTexId(g, data_->FaceTexId(across));
    }
    std::int32_t tG = data_->FaceTexId(g);
    std::int32_t tF = (f->flags & DuFace::kNotPresent) ? -1 : data_->FaceTexId(f);
    if (tF == tG) tF = -1;
    // When G has no texture the writer sent F's point alone. Moving F's id into G's place makes
    // that point the primary one and leaves the vertex without a secondary texture.
    if (tG == -1) {
        tG = tF;
        tF = -1;
    }
    pendingPrimary_ = pendingSecondary_ = FPoint{};
    if (tG != -1) {
        pendingPrimary_ = QuantiserOf(tG).ReadPoint(stream);
        if (tF != -1) pendingSecondary_ = QuantiserOf(tF).ReadPoint(stream);
    }
    // The primary point belongs to G's texture and the secondary to F's. With G on 0 and F on 1
    // the vertex stores 1, which is how CoordFor tells the two apart.
    data_->SetVertTexId(record.v, tF);
}

void MultiTxtPlugIn::ApplyHist(HistRecord&) {
    primary_->Append(pendingPrimary_);
    secondary_->Append(pendingSecondary_);
}

void MultiTxtPlugIn::EndRead(HistIO&, std::int32_t done) {
    HistReserveList(*primary_, done);
    while (primary_->Count() < done) primary_->Append(FPoint{});
    primary_->Resize(done);
    // The secondary list has to reach just past the highest vertex that has a texture id of its
    // own: if those are 2 and 5, it gets 6 entries. With no such vertex it ends up empty.
    std::int32_t top = 0;
    for (DuVert* v = data_->triang->Verts(); v; v = v->next) {
        if (v->flags & DuVert::kNotPresent) continue;
        if (data_->VertTexId(v) != -1) top = std::max(top, v->index + 1);
    }
    HistReserveList(*secondary_, top);
    while (secondary_->Count() < top) secondary_->Append(FPoint{});
    secondary_->Resize(top);
}

}  // namespace zeb
