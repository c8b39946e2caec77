// The texture-coordinate and material plugs of the "umf" body.
#include "zeb_core/umftxtplug.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <memory>

#include "zeb_core/crease.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/rfoumfplug.h"
#include "zeb_core/txtcache.h"
#include "zeb_core/umfcoordplug.h"
#include "zeb_core/umfhistory.h"
#include "zeb_core/umfreader.h"
#include "zeb_core/umftriang.h"

namespace zeb {

namespace {

// The order is that of the coder index: WriteVertex takes the pair at 0 for a vertex with a
// parent, coded as a difference, and the pair at 2 for one without.
const char* const kTxtCoderNames[4] = {"txt xcoder", "txt ycoder", "txt bare xcoder",
                                       "txt bare ycoder"};
const char* const kCreaseCoderNames[4] = {"crease txt xcoder", "crease txt ycoder",
                                          "crease txt bare xcoder",
                                          "crease txt bare ycoder"};

// Counts the bits of the whole part of |v|, from 0 to 31: 1000.7 gives 10. Values below 1 and NaN
// fail the first test and give 0. The upper test comes before the conversion, which is undefined
// for values outside the unsigned range.
std::int32_t SignificantBits(double v) {
    const double t = std::trunc(v);
    if (!(t >= 1)) return 0;
    if (t >= 2147483648.0) return 31;
    return std::min(31, int(std::bit_width(std::uint32_t(t))));
}

// The corner of |face| at |v|: 1 or 2 where the face has it, else 0.
int CornerAt(const DuFace* face, const DuVert* v) {
    // The 0 stands both for the first corner and for a vertex the face does not have, so callers
    // must pass a vertex of |face|.
    return face->vert[1] == v ? 1 : face->vert[2] == v ? 2 : 0;
}

}  // namespace

// For a range of 0 to 2 with 8 bits the mask is 255, the scale 127.5 grid steps a unit and the
// step 1/127.5. Read ends here too, so writer and reader derive scale and step by the same
// formulas.
void UMFTxtQuantiser::Set(const float low[2], const float high[2],
                          const std::int32_t axisBits[2]) {
    for (int a = 0; a < 2; ++a) {
        minimum[a] = low[a];
        maximum[a] = high[a];
        bits[a] = std::clamp(axisBits[a], 0, 31);
        mask[a] = std::int32_t((std::uint32_t(1) << bits[a]) - 1);
        // FLT_MIN keeps the divisor from zero when the range is a single point. With 0 bits the
        // scale is 0 and the step below is 1 / FLT_MIN, large but finite.
        scale[a] = float(mask[a]) / (maximum[a] - minimum[a] + FLT_MIN);
        step[a] = 1.0f / (scale[a] + FLT_MIN);
    }
    valid = 1;
}

// Rounds to the nearest grid number and clamps it to 0..mask: with a range of 0 to 2 and 8 bits,
// 1.0 gives 127.5 + 0.5 = 128. The negated test sends NaN to 0, and the upper bound is compared as
// double, before the conversion could overflow.
std::int32_t UMFTxtQuantiser::Quantise(int axis, float t) const {
    const double q = std::trunc(double((t - minimum[axis]) * scale[axis]) + 0.5);
    if (!(q > 0)) return 0;
    return q >= double(mask[axis]) ? mask[axis] : std::int32_t(q);
}

// The extent times the texture size times |parameter| is the number of grid steps wanted: an
// extent of 1 on a width of 256 with parameter 4 gives 1024, hence 11 bits. An extent or size of 0
// gives 0 bits.
void UMFTxtQuantiser::PrecisionBits(const float extent[2], std::int32_t width,
                                    std::int32_t height, std::int32_t parameter,
                                    std::int32_t out[2]) {
    out[0] = SignificantBits(double(extent[0]) * width * parameter);
    out[1] = SignificantBits(double(extent[1]) * height * parameter);
}

// The field order must match Read. Five bits hold a count up to 31, the limit Set clamps to; scale
// and step are left out, since Read derives them again.
void UMFTxtQuantiser::Write(BitStream& stream) const {
    WriteFloat(stream, minimum[0]);
    WriteFloat(stream, minimum[1]);
    WriteFloat(stream, maximum[0]);
    WriteFloat(stream, maximum[1]);
    stream.WriteBits(std::uint32_t(bits[0]), 5);
    stream.WriteBits(std::uint32_t(bits[1]), 5);
}

void UMFTxtQuantiser::Read(BitStream& stream) {
    float low[2], high[2];
    low[0] = ReadFloat(stream);
    low[1] = ReadFloat(stream);
    high[0] = ReadFloat(stream);
    high[1] = ReadFloat(stream);
    std::int32_t b[2];
    b[0] = std::int32_t(stream.ReadBits(5));
    b[1] = std::int32_t(stream.ReadBits(5));
    Set(low, high, b);
}

// ---- "t".

void UMFOTxtPlug::Quantise(std::int32_t parameter) {
    TxtInfo* texture = object_->GetTxtInfo();
    if (!texture) throw ErrorX("Unknown", "no txtinfo", false);
    if (object_->txtCoords.IsEmpty()) throw ErrorX("Unknown", "no plist", false);
    float low[2] = {FLT_MAX, FLT_MAX}, high[2] = {-FLT_MAX, -FLT_MAX};
    for (const FPoint& p : object_->txtCoords) {
        low[0] = std::min(low[0], p.x);
        low[1] = std::min(low[1], p.y);
        high[0] = std::max(high[0], p.x);
        high[1] = std::max(high[1], p.y);
    }
    const float extent[2] = {high[0] - low[0], high[1] - low[1]};
    std::int32_t bits[2];
    UMFTxtQuantiser::PrecisionBits(extent, texture->Width(), texture->Height(), parameter,
                                   bits);
    quantiser_.Set(low, high, bits);
    quantised_.SetCount(0);
    for (const FPoint& p : object_->txtCoords) {
        quantised_.Append(quantiser_.Quantise(0, p.x));
        quantised_.Append(quantiser_.Quantise(1, p.y));
    }
}

void UMFOTxtPlug::WriteHeader(BitStream& stream, UMFTriang&, const UMFHeaderInfo& info) {
    if (firstPass_) {
        for (int a = 0; a < 2; ++a) coders_[a].Values().Reserve(info.maxVertCount);
        return;
    }
    const TxtInfo* texture = object_->GetTxtInfo();
    // One is added so that 0 can mean no texture: writeId 4 is sent as 5, and ReadHeader subtracts
    // one again.
    stream.WriteVarUInt(std::uint32_t(std::max(texture->writeId + 1, 0)));
    quantiser_.Write(stream);
    for (int i = 0; i < 4; ++i) {
        if (statistics_ && i < 2) coders_[i].statistics = true;
        coders_[i].Begin(stream, kTxtCoderNames[i]);
    }
}

// The first run collects a value for each axis, the second encodes the collected values by cursor.
// Both runs must therefore visit the vertices in the same order and with the same parents, or
// values would go to the wrong vertices.
void UMFOTxtPlug::WriteVertex(BitStream& stream, UMFTriang& view, DuVert* parent,
                              DuVert* vertex) {
    IndexCoder* coders = parent ? coders_ : coders_ + 2;
    if (!firstPass_) {
        for (int a = 0; a < 2; ++a) {
            coders[a].Encode(stream, coders[a].Values()[coders[a].cursor++]);
        }
        return;
    }
    // The index fields hold the view's numbers while it is bound; VertexMap turns them back into
    // positions in the object's arrays, by which quantised_ is laid out.
    const std::int32_t* q = quantised_.Data() + 2 * view.VertexMap(vertex->index);
    const std::int32_t* base =
        parent ? quantised_.Data() + 2 * view.VertexMap(parent->index) : nullptr;
    // A vertex at 130 whose parent is at 128 is stored as 2, one without a parent as 130. Grid
    // numbers lie between 0 and 2^31 - 1, so the difference fits in 32 bits.
    for (int a = 0; a < 2; ++a) coders[a].Values().Append(base ? q[a] - base[a] : q[a]);
}

void UMFITxtPlug::ReadHeader(BitStream& stream, UMFTriang&, const UMFHeaderInfo& info) {
    if (!object_) throw ErrorX("Unknown", "no object", false);
    const std::uint32_t k = stream.ReadVarUInt();
    if (k != 0 && cache_) object_->SetTxtInfo(cache_->Get(std::int32_t(k - 1)));
    quantiser_.Read(stream);
    for (IndexDecoder& decoder : decoders_) decoder.ReadHeader(stream);
    object_->txtCoords.SetCount(0);
    object_->txtCoords.Reserve(info.minVertCount);
    // ReadVertex appends one pair a vertex, so vertex number n has its pair at 2n and 2n + 1.
    quantised_.SetCount(0);
}

void UMFITxtPlug::ReadVertex(BitStream& stream, UMFTriang&, DuVert* parent, DuVert*) {
    std::int32_t q[2];
    if (parent) {
        // The parent's pair must have been read already; the product is formed in 64 bits so that
        // a large index cannot overflow it.
        if (2 * std::int64_t(parent->index) + 2 > quantised_.Count()) UMFThrowCorrupt();
        for (int a = 0; a < 2; ++a) {
            // Added as unsigned, since signed overflow would be undefined. The difference goes
            // onto the parent's grid numbers, not its rounded coordinates, so rounding errors do
            // not build up over a chain of splits.
            q[a] = std::int32_t(std::uint32_t(quantised_[2 * parent->index + a]) +
                                std::uint32_t(decoders_[a].Decode(stream)));
        }
    } else {
        for (int a = 0; a < 2; ++a) q[a] = decoders_[2 + a].Decode(stream);
    }
    quantised_.Append(q[0]);
    quantised_.Append(q[1]);
    FPoint p;
    p.x = quantiser_.Dequantise(0, q[0]);
    p.y = quantiser_.Dequantise(1, q[1]);
    object_->txtCoords.Append(p);
}

// ---- "T".

void UMFOCreaseTxtPlug::SetObject(DuTrans* object) {
    UMFOCommonPlug::SetObject(object);
    crease_ = object->CreaseMat();
    if (!crease_) throw ErrorX("Unknown", "no crease txts", false);
    materialCount_ = crease_->materials.Count();
    materials_ = std::make_unique<Material[]>(std::size_t(materialCount_));
}

// Gives each textured material a range and precision of its own, taken from the corners of its
// faces. Faces without a valid textured material and corners without a valid coordinate are passed
// over.
void UMFOCreaseTxtPlug::Quantise(std::int32_t parameter) {
    DuTriang* triang = object_->Triang();
    for (DuFace* face = triang ? triang->Faces() : nullptr; face; face = face->next) {
        const std::uint32_t m = crease_->MaterialOf(face);
        if (m >= std::uint32_t(materialCount_) ||
            !crease_->materials[std::int32_t(m)].hasTexture)
            continue;
        Material& material = materials_[m];
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t c = GetSlot(face, crease_->txtCoordSlot, k);
            if (c >= std::uint32_t(crease_->txtCoords.Count())) continue;
            const FPoint& p = crease_->txtCoords[std::int32_t(c)];
            material.low[0] = std::min(material.low[0], p.x);
            material.low[1] = std::min(material.low[1], p.y);
            material.high[0] = std::max(material.high[0], p.x);
            material.high[1] = std::max(material.high[1], p.y);
        }
    }
    for (std::int32_t m = 0; m < materialCount_; ++m) {
        const DuMaterial& entry = crease_->materials[m];
        if (!entry.hasTexture) continue;
        Material& material = materials_[std::size_t(m)];
        for (int a = 0; a < 2; ++a) {
            material.low[a] = std::max(material.low[a], -100000.0f);
            material.high[a] = std::min(material.high[a], 100000.0f);
        }
        // Where low ends above high, as when all coordinates lie above 100000, the extent counts
        // as 0 and the material gets 0 bits. A missing texture object has the same effect through
        // its size of 0.
        const float extent[2] = {std::max(0.0f, material.high[0] - material.low[0]),
                                 std::max(0.0f, material.high[1] - material.low[1])};
        const TxtInfo* texture = entry.texture.Get();
        std::int32_t bits[2];
        UMFTxtQuantiser::PrecisionBits(extent, texture ? texture->Width() : 0,
                                       texture ? texture->Height() : 0, parameter, bits);
        material.quantiser.Set(material.low, material.high, bits);
    }
}

void UMFOCreaseTxtPlug::WriteHeader(BitStream& stream, UMFTriang&, const UMFHeaderInfo&) {
    // Both runs start from empty tables, so that the second gives each coordinate the same number
    // as the first.
    for (std::int32_t m = 0; m < materialCount_; ++m) materials_[std::size_t(m)].sent = 0;
    sent_.clear();
    if (firstPass_) return;
    stream.WriteVarUInt(std::uint32_t(materialCount_));
    for (std::int32_t m = 0; m < materialCount_; ++m) {
        const DuMaterial& entry = crease_->materials[m];
        Material& material = materials_[std::size_t(m)];
        stream.WriteBit(entry.hasParams ? 1 : 0);
        if (entry.hasParams) WriteMatRecord(stream, entry.Params());
        stream.WriteBit(entry.hasTexture ? 1 : 0);
        if (!entry.hasTexture) continue;
        const TxtInfo* texture = entry.texture.Get();
        stream.WriteVarUInt(std::uint32_t(std::max(texture ? texture->writeId : 0, 0)));
        material.quantiser.Write(stream);
        for (int i = 0; i < 4; ++i) {
            if (statistics_ && i < 2) material.coders[i].statistics = true;
            material.coders[i].Begin(stream, kCreaseCoderNames[i]);
        }
    }
}

// Sends a coordinate once for each material and by number afterwards. With three sent, the number
// is coded below 4: 0 to 2 repeat an earlier one, 3 announces a new one whose x and y follow. The
// first run makes the same numbering but only collects the values.
void UMFOCreaseTxtPlug::WriteCorner(BitStream& stream, std::int32_t m,
                                    std::uint32_t coordinate) {
    Material& material = materials_[std::size_t(m)];
    // The material in the upper 32 bits keeps equal coordinate indices of different materials
    // apart: material 2 with index 5 gives 2 * 2^32 + 5.
    const std::uint64_t key = std::uint64_t(std::uint32_t(m)) << 32 | coordinate;
    const auto bound = std::uint32_t(material.sent + 1);
    const auto found = sent_.find(key);
    if (found != sent_.end()) {
        if (!firstPass_) WriteHalving(stream, std::uint32_t(found->second), bound);
        return;
    }
    sent_.emplace(key, material.sent);
    if (!firstPass_) WriteHalving(stream, std::uint32_t(material.sent), bound);
    if (firstPass_) {
        if (coordinate >= std::uint32_t(crease_->txtCoords.Count())) {
            throw ErrorX("UMF Writer", "texture coordinate index out of range", false);
        }
        const FPoint& p = crease_->txtCoords[std::int32_t(coordinate)];
        material.coders[0].Values().Append(material.quantiser.Quantise(0, p.x));
        material.coders[1].Values().Append(material.quantiser.Quantise(1, p.y));
    } else {
        for (int a = 0; a < 2; ++a) {
            IndexCoder& coder = material.coders[a];
            coder.Encode(stream, coder.Values()[coder.cursor++]);
        }
    }
    ++material.sent;
}

void UMFOCreaseTxtPlug::WriteFace(BitStream& stream, UMFTriang&, DuFace* face) {
    const std::uint32_t m = crease_->MaterialOf(face);
    if (m >= std::uint32_t(materialCount_)) {
        throw ErrorX("UMF Writer", "material number out of range", false);
    }
    // With one material there is nothing to choose, so no number is written; ReadFace takes 0 by
    // the same test.
    if (materialCount_ > 1) WriteHalving(stream, m, std::uint32_t(materialCount_));
    if (!crease_->materials[std::int32_t(m)].hasTexture) return;
    for (int k = 0; k < 3; ++k) {
        WriteCorner(stream, std::int32_t(m), GetSlot(face, crease_->txtCoordSlot, k));
    }
}

// The record's flips are undone, last first, so that the corners are written from the faces as
// they were before flipping; ReadSplit does the same before it reads. The flips are then redone in
// their first order, each checked before it is made.
void UMFOCreaseTxtPlug::WriteSplit(BitStream& stream, UMFTriang& view,
                                   SplitContext& context) {
    DuTriang& triang = *view.Triang();
    DuCreaseMat* values = crease_->creaseTxtCoords ? crease_ : nullptr;
    for (std::int32_t i = context.flipCorners.Count() - 1; i >= 0; --i) {
        UMFUnflipEdge(triang, context.flipCorners[i].Next(), values);
    }
    UMFOPlug::WriteSplit(stream, view, context);
    for (DuFace* face : context.wedgeFaces) {
        const std::uint32_t m = crease_->MaterialOf(face);
        if (m >= std::uint32_t(materialCount_) ||
            !crease_->materials[std::int32_t(m)].hasTexture)
            continue;
        const int k = CornerAt(face, context.newVert);
        WriteCorner(stream, std::int32_t(m), GetSlot(face, crease_->txtCoordSlot, k));
    }
    for (Corner x : context.flipCorners) {
        UMFCheckFlip(triang, x);
        UMFFlipEdge(triang, x, values);
    }
}

UMFICreaseTxtPlug::UMFICreaseTxtPlug(TxtCacheView* cache) : cache_(cache) {}

UMFICreaseTxtPlug::~UMFICreaseTxtPlug() {
    // A material no object took lets go of its mesh without touching it.
    if (pending_) pending_->triang = nullptr;
}

void UMFICreaseTxtPlug::ReadHeader(BitStream& stream, UMFTriang& view,
                                   const UMFHeaderInfo&) {
    DuTriang* triang = view.Triang();
    if (!triang || triang->HasPools() || pending_) UMFThrowCorrupt();
    pending_ = std::make_unique<DuCreaseMat>();
    crease_ = pending_.get();
    const std::uint32_t count = stream.ReadVarUInt();
    // Each material takes its two bits at least.
    if (std::int64_t(count) * 2 > stream.BitsLeft()) UMFThrowCorrupt();
    materialCount_ = std::int32_t(count);
    materials_ = std::make_unique<Material[]>(std::size_t(count));
    bool anyTextured = false;
    for (std::int32_t m = 0; m < materialCount_; ++m) {
        DuMaterial& entry = crease_->AddMaterial();
        Material& material = materials_[std::size_t(m)];
        if (stream.ReadBit()) {
            MatRecord record;
            ReadMatRecord(stream, record);
            entry.SetParams(record);
        }
        if (!stream.ReadBit()) continue;
        const std::uint32_t id = stream.ReadVarUInt();
        entry.SetTxtInfo(cache_ ? cache_->Get(std::int32_t(id)) : new TxtInfo());
        material.quantiser.Read(stream);
        for (IndexDecoder& decoder : material.decoders) decoder.ReadHeader(stream);
        material.textured = true;
        anyTextured = true;
    }
    if (anyTextured) crease_->EnableCreaseTxtCoords();
    crease_->Attach(triang);
    crease_->SetValid();
}

// Hands the materials from ReadHeader to the object and, where there is one, to the split history.
// crease_ goes on pointing to them for the later splits, although the object now has them; a
// second call finds pending_ empty and does nothing.
void UMFICreaseTxtPlug::ReadBase(BitStream&, UMFTriang& view, const UMFHeaderInfo&) {
    if (!pending_) return;
    object_->SetCreaseMat(pending_.release());
    if (auto* history = dynamic_cast<UMFHistory*>(view.History())) {
        history->SetCreaseMat(crease_);
    }
}

// The counterpart of WriteCorner. With two coordinates known to the material the number is below
// 3: 0 or 1 picks a known one, 2 reads a new x and y. The result is an index into the shared
// txtCoords, not the material's own number.
std::uint32_t UMFICreaseTxtPlug::ReadCorner(BitStream& stream, Material& material) {
    const std::int32_t n = material.coordinates.Count();
    const auto j = std::int32_t(ReadHalving(stream, std::uint32_t(n) + 1));
    if (j == n) {
        const std::int32_t u = material.decoders[0].Decode(stream);
        const std::int32_t v = material.decoders[1].Decode(stream);
        material.coordinates.Append(crease_->txtCoords.Count());
        FPoint p;
        p.x = material.quantiser.Dequantise(0, u);
        p.y = material.quantiser.Dequantise(1, v);
        crease_->txtCoords.Append(p);
    }
    return std::uint32_t(material.coordinates[j]);
}

void UMFICreaseTxtPlug::ReadFace(BitStream& stream, UMFTriang&, DuFace* face) {
    // With no materials the number 0 taken below would index an empty array.
    if (materialCount_ == 0) UMFThrowCorrupt();
    const std::uint32_t m =
        materialCount_ > 1 ? ReadHalving(stream, std::uint32_t(materialCount_)) : 0;
    SetSlot(face, crease_->materialSlot, m);
    crease_->materials[std::int32_t(m)].faces.Append(face);
    Material& material = materials_[m];
    if (!material.textured) return;
    for (int k = 0; k < 3; ++k)
        SetSlot(face, crease_->txtCoordSlot, ReadCorner(stream, material), k);
}

void UMFICreaseTxtPlug::ReadSplit(BitStream& stream, UMFTriang& view,
                                  SplitContext& context) {
    DuTriang& triang = *view.Triang();
    for (std::int32_t i = context.flipCorners.Count() - 1; i >= 0; --i) {
        // Undone without the crease values; these go along only when the flips are redone below,
        // after the wedge corners have their new coordinates.
        UMFUnflipEdge(triang, context.flipCorners[i].Next(), nullptr);
    }
    UMFIPlug::ReadSplit(stream, view, context);
    DynArray<std::int32_t>& extra = context.readExtra;
    extra.SetCount(0);
    // The words are the count of wedge faces, then for each face the coordinate index it had, or
    // -1 without a texture. Two faces, the first untextured and the second changing from 7, give
    // 2, -1, 7.
    extra.Append(context.wedgeFaces.Count());
    bool any = false;
    for (DuFace* face : context.wedgeFaces) {
        const std::uint32_t m = crease_->MaterialOf(face);
        if (m >= std::uint32_t(materialCount_) || !materials_[m].textured) {
            extra.Append(-1);
            continue;
        }
        const int k = CornerAt(face, context.newVert);
        extra.Append(std::int32_t(GetSlot(face, crease_->txtCoordSlot, k)));
        SetSlot(face, crease_->txtCoordSlot, ReadCorner(stream, materials_[m]), k);
        any = true;
    }
    if (any) {
        context.hasExtraData = 1;
        context.singleWedgeValue = 0;
    } else {
        // With no textured face the list would hold only -1 entries, so it is emptied and the
        // flags stay as they were.
        extra.SetCount(0);
    }
    DuCreaseMat* values = crease_->creaseTxtCoords ? crease_ : nullptr;
    for (Corner x : context.flipCorners) {
        UMFCheckFlip(triang, x);
        UMFFlipEdge(triang, x, values);
    }
}

void UMFTxtFactory::MakeReaderPlugs(RFIUMFPlug& plug, DuTrans& object) {
    plug.GetPlugTable().RegisterBound<UMFITxtPlug>("t", object, plug.GetTxtCache());
}

void UMFTxtFactory::MakeWriterPlugs(RFOUMFPlug& plug, DuTrans& object) {
    const WriteOptions& options = plug.Options().options;
    if (!(options.flags0 & WriteOptions::kTextureCoords) || object.txtCoords.IsEmpty())
        return;
    auto writer = std::make_unique<UMFOTxtPlug>();
    writer->SetObject(&object);
    // Quantise reads the object, so SetObject has to come first. The plug joins the table only
    // when both are done: if Quantise throws, |writer| still deletes it.
    writer->Quantise(options.textureParameter);
    writer->SetStatistics(options.statistics != 0);
    plug.Table().Add(writer.release(), "t", true);
}

void UMFCreaseTxtFactory::MakeReaderPlugs(RFIUMFPlug& plug, DuTrans& object) {
    plug.GetPlugTable().RegisterBound<UMFICreaseTxtPlug>("T", object, plug.GetTxtCache());
}

void UMFCreaseTxtFactory::MakeWriterPlugs(RFOUMFPlug& plug, DuTrans& object) {
    const WriteOptions& options = plug.Options().options;
    // SetObject throws for an object without a crease material, so such an object is left out here
    // and gets no plug.
    if (!(options.flags2 & WriteOptions::kCreaseTexturePlug) || !object.CreaseMat())
        return;
    auto writer = std::make_unique<UMFOCreaseTxtPlug>();
    writer->SetObject(&object);
    writer->Quantise(options.textureParameter);
    writer->SetStatistics(options.statistics != 0);
    plug.Table().Add(writer.release(), "T", true);
}

}  // namespace zeb
