// The coordinate plug of the "umf" body.
#include "zeb_core/umfcoordplug.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/rfoumfplug.h"
#include "zeb_core/umfreader.h"
#include "zeb_core/umftriang.h"

namespace zeb {

void WriteFloat(BitStream& stream, float value) {
    // The bit pattern is copied, not converted, so each value comes back exactly: 1.0f travels as
    // 0x3f800000.
    stream.WriteBits(std::bit_cast<std::uint32_t>(value), 32);
}

float ReadFloat(BitStream& stream) {
    return std::bit_cast<float>(stream.ReadBits(32));
}

namespace {

const char* const kCoordCoderNames[6] = {"xcoder",      "ycoder",      "zcoder",
                                         "bare xcoder", "bare ycoder", "bare zcoder"};

// Any axis number other than 0 and 1 selects z.
float Axis(const FVector& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

}  // namespace

void UMFCoordQuantiser::Set(const FVector& low, const FVector& high,
                            const std::int32_t axisBits[3]) {
    for (int a = 0; a < 3; ++a) {
        minimum[a] = Axis(low, a);
        maximum[a] = Axis(high, a);
        bits[a] = axisBits[a];
        // Shifting a 64-bit one keeps 31 bits in range: the mask is then 2147483647. With 0 bits,
        // which the five-bit stream field can hold, the mask is 0.
        mask[a] = std::int32_t((std::uint64_t(1) << std::clamp(bits[a], 0, 31)) - 1);
        const float extent = maximum[a] - minimum[a];
        // FLT_MIN avoids a division by zero on a flat axis. An extent of 10 with 3 bits has mask
        // 7, scale 0.7 and step 10 / 7; a mask of 0 gives step 0, so every position decodes to the
        // minimum.
        scale[a] = float(mask[a]) / (extent + FLT_MIN);
        step[a] = mask[a] > 0 ? extent / float(mask[a]) : 0.0f;
    }
    valid = 1;
}

std::int32_t UMFCoordQuantiser::Quantise(int axis, float p) const {
    // Adding 0.5 before truncating rounds to the nearest step: with minimum 0 and scale 0.7, p = 4
    // gives 2.8 + 0.5 = 3.3, so 3.
    const double q = std::trunc(double((p - minimum[axis]) * scale[axis]) + 0.5);
    // Written as a negation so that NaN also ends at 0. Both limits are tested on the double,
    // because converting one outside the integer range is undefined.
    if (!(q > 0)) return 0;
    return q >= double(mask[axis]) ? mask[axis] : std::int32_t(q);
}

std::int32_t UMFAxisBits(float extent, float step) {
    // An extent of 10 at step 1 has ratio 10 = 1010b and needs 4 bits. Ratios below 1, and NaN,
    // still get one bit; FLT_MIN covers a step of 0.
    const double ratio = std::trunc(double(extent / (step + FLT_MIN)));
    if (!(ratio >= 1)) return 1;
    if (ratio >= 2147483648.0) return 31;
    return std::clamp(std::int32_t(std::bit_width(std::uint32_t(ratio))), 1, 31);
}

void UMFOCoordPlug::SetObject(DuTrans* object) {
    UMFOCommonPlug::SetObject(object);
    if (object->coords.IsEmpty()) throw ErrorX("Unknown", "no vlist", false);
}

void UMFOCoordPlug::Quantise(const FVector& low, const FVector& high,
                             const std::int32_t bits[3]) {
    // Needs the object set beforehand and must itself run before the first pass, whose WriteVertex
    // reads these positions. The three values of vertex 5 lie at 15, 16 and 17.
    quantiser_.Set(low, high, bits);
    positions_.SetCount(0);
    positions_.Reserve(3 * object_->coords.Count());
    for (const FVector& p : object_->coords) {
        for (int a = 0; a < 3; ++a) positions_.Append(quantiser_.Quantise(a, Axis(p, a)));
    }
}

void UMFOCoordPlug::WriteHeader(BitStream& stream, UMFTriang&,
                                const UMFHeaderInfo& info) {
    if (firstPass_) {
        for (int a = 0; a < 3; ++a) coders_[a].Values().Reserve(info.maxVertCount);
        return;
    }
    // Six floats and three five-bit counts, 207 bits in all, in the order the reader takes them.
    for (float v : quantiser_.minimum) WriteFloat(stream, v);
    for (float v : quantiser_.maximum) WriteFloat(stream, v);
    for (std::int32_t b : quantiser_.bits) stream.WriteBits(std::uint32_t(b), 5);
    for (int i = 0; i < 6; ++i) {
        if (statistics_ && i < 3) coders_[i].statistics = true;
        coders_[i].Begin(stream, kCoordCoderNames[i]);
    }
}

void UMFOCoordPlug::WriteVertex(BitStream& stream, UMFTriang& view, DuVert* parent,
                                DuVert* vertex) {
    IndexCoder* coders = parent ? coders_ : coders_ + 3;
    if (!firstPass_) {
        for (int a = 0; a < 3; ++a) {
            IndexCoder& coder = coders[a];
            // The cursor replays the values gathered in the first pass, one per call, so both
            // passes must walk the vertices alike.
            coder.Encode(stream, coder.Values()[coder.cursor++]);
        }
        return;
    }
    const std::int32_t* q = positions_.Data() + 3 * view.VertexMap(vertex->index);
    const std::int32_t* base =
        parent ? positions_.Data() + 3 * view.VertexMap(parent->index) : nullptr;
    // Positions lie between 0 and 2147483647, so a difference always fits. A vertex at 12, 20, 27
    // under a parent at 10, 20, 30 stores 2, 0, -3.
    for (int a = 0; a < 3; ++a) coders[a].Values().Append(base ? q[a] - base[a] : q[a]);
}

void UMFICoordPlug::ReadHeader(BitStream& stream, UMFTriang&, const UMFHeaderInfo& info) {
    FVector low, high;
    low.x = ReadFloat(stream);
    low.y = ReadFloat(stream);
    low.z = ReadFloat(stream);
    high.x = ReadFloat(stream);
    high.y = ReadFloat(stream);
    high.z = ReadFloat(stream);
    std::int32_t bits[3];
    for (std::int32_t& b : bits) b = std::int32_t(stream.ReadBits(5));
    // Derives the steps with the same code as the writer, from the same box and bits.
    quantiser_.Set(low, high, bits);
    for (IndexDecoder& decoder : decoders_) decoder.ReadHeader(stream);
    // Room for the base mesh, whose counts were checked against the body;
    // later vertices grow the lists as they come.
    positions_.SetCount(0);
    positions_.Reserve(3 * info.minVertCount);
    object_->coords.SetCount(0);
    object_->coords.Reserve(info.minVertCount);
}

void UMFICoordPlug::BaseDone(UMFTriang&, const UMFHeaderInfo&) {
    // Normals are kept here only when the object neither has crease normals nor is flagged as
    // having none.
    if (object_->CreaseNorm() || (object_->flags & DuTrans::kNoNormals)) return;
    keepNormals_ = true;
    // Brings the normals level with the base vertices; from here on ReadVertex adds one normal for
    // each vertex, so the two counts stay equal.
    object_->normals.Resize(object_->coords.Count());
    object_->InvalidateNormals();
}

void UMFICoordPlug::ReadVertex(BitStream& stream, UMFTriang&, DuVert* parent, DuVert*) {
    std::int32_t q[3];
    if (parent) {
        // Computed in 64 bits so a large index cannot overflow. Parent 5 needs at least 18 stored
        // values.
        if (3 * std::int64_t(parent->index) + 3 > positions_.Count()) UMFThrowCorrupt();
        const std::int32_t* base = positions_.Data() + 3 * parent->index;
        for (int a = 0; a < 3; ++a) {
            // Unsigned addition wraps, where a signed sum of damaged values could overflow, which
            // is undefined.
            q[a] = std::int32_t(std::uint32_t(base[a]) +
                                std::uint32_t(decoders_[a].Decode(stream)));
        }
    } else {
        for (int a = 0; a < 3; ++a) q[a] = decoders_[3 + a].Decode(stream);
    }
    // The whole numbers are kept beside the float coordinates, so chains of differences add up
    // without rounding errors.
    for (std::int32_t v : q) positions_.Append(v);
    FVector p;
    p.x = quantiser_.Dequantise(0, q[0]);
    p.y = quantiser_.Dequantise(1, q[1]);
    p.z = quantiser_.Dequantise(2, q[2]);
    object_->coords.Append(p);
    // The new point may lie outside the box computed earlier, so that box no longer counts as
    // valid.
    object_->flags &= ~(DuTrans::kCoordMark | DuTrans::kBBoxValid);
    if (keepNormals_) {
        object_->normals.Append(FVector());
        object_->InvalidateNormals();
    }
}

void UMFCoordFactory::MakeReaderPlugs(RFIUMFPlug& plug, DuTrans& object) {
    plug.GetPlugTable().RegisterBound<UMFICoordPlug>("c", object);
}

void UMFCoordFactory::MakeWriterPlugs(RFOUMFPlug& plug, DuTrans& object) {
    const WriteOptions& options = plug.Options().options;
    if (!(options.flags0 & WriteOptions::kCoordinates) || object.coords.IsEmpty()) return;
    // The box must be current before it is used, as it sets both the step and the range of the
    // quantiser.
    object.UpdateBBox(false);
    const BBox& box = object.Box();
    const float extent[3] = {box.max.x - box.min.x, box.max.y - box.min.y,
                             box.max.z - box.min.z};
    const float side = std::max({extent[0], extent[1], extent[2]});
    const auto steps =
        std::int32_t(1u << (std::uint32_t(options.coordinatePrecision) & 31u));
    // One step for all axes, taken from the longest side, so shorter sides get by with fewer bits.
    const float step = side / float(steps);
    auto* writer = new UMFOCoordPlug();
    writer->SetStatistics(options.statistics != 0);
    // The table does not hold the writer yet, so a throw from SetObject has to free it here.
    try {
        writer->SetObject(&object);
    } catch (...) {
        delete writer;
        throw;
    }
    std::int32_t bits[3];
    // At precision 10 and a longest side of 8 the step is 8 / 1024; that side has ratio 1024 and
    // gets 11 bits, a side of 2 has ratio 256 and gets 9.
    for (int a = 0; a < 3; ++a) bits[a] = UMFAxisBits(extent[a], step);
    writer->Quantise(box.min, box.max, bits);
    plug.Table().Add(writer, "c", true);
}

}  // namespace zeb
