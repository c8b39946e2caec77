// The coordinate plug "c" of the "umf" body: vertex positions quantised on
// the object's bounding box, with a bit count per axis from the write
// options, each coded with index coders as the difference to its parent
// vertex or, without one, as an absolute ("bare") value.
#pragma once

#include <cstdint>

#include "zeb_core/dynarray.h"
#include "zeb_core/indexcoder.h"
#include "zeb_core/quaternion.h"
#include "zeb_core/umfplug.h"

namespace zeb {

// Three axes: q = trunc((p - minimum) x scale + 0.5) clamped to 0 .. mask,
// p = q x step + minimum.
struct UMFCoordQuantiser {
    float minimum[3] = {0, 0, 0};
    float maximum[3] = {0, 0, 0};
    std::int32_t bits[3] = {1, 1, 1};
    std::int32_t mask[3] = {1, 1, 1};
    float scale[3] = {0, 0, 0};
    float step[3] = {0, 0, 0};
    std::uint8_t valid = 0;

    // Computes masks, scales and steps from the box and the bit counts.
    void Set(const FVector& low, const FVector& high, const std::int32_t axisBits[3]);
    std::int32_t Quantise(int axis, float p) const;
    float Dequantise(int axis, std::int32_t q) const {
        return float(q) * step[axis] + minimum[axis];
    }
};

// Significant bits of trunc(|extent| / (|step| + FLT_MIN)), clamped to 1 ..
// 31 (the stream field has five bits).
std::int32_t UMFAxisBits(float extent, float step);

class UMFOCoordPlug : public UMFOCommonPlug {
  public:
    void SetObject(DuTrans* object) override;
    void WriteHeader(BitStream& stream, UMFTriang& view,
                     const UMFHeaderInfo& info) override;
    void WriteVertex(BitStream& stream, UMFTriang& view, DuVert* parent,
                     DuVert* vertex) override;

    // The box and the bits, then every vertex quantised.
    void Quantise(const FVector& low, const FVector& high, const std::int32_t bits[3]);
    const UMFCoordQuantiser& Quantiser() const { return quantiser_; }

  private:
    UMFCoordQuantiser quantiser_;
    DynArray<std::int32_t> positions_;  // three a vertex, in the object's order
    // x, y, z differences, then bare x, y, z.
    IndexCoder coders_[6];
};

class UMFICoordPlug : public UMFIPlug {
  public:
    void SetObject(DuTrans* object) { object_ = object; }
    void ReadHeader(BitStream& stream, UMFTriang& view,
                    const UMFHeaderInfo& info) override;
    void BaseDone(UMFTriang& view, const UMFHeaderInfo& info) override;
    void ReadVertex(BitStream& stream, UMFTriang& view, DuVert* parent,
                    DuVert* vertex) override;
    const char* Description() override { return "Coordinate Plugin"; }

  private:
    DuTrans* object_ = nullptr;
    UMFCoordQuantiser quantiser_;
    IndexDecoder decoders_[6];
    DynArray<std::int32_t> positions_;  // three a vertex, in reading order
    bool keepNormals_ = false;
};

class UMFCoordFactory : public UMFPlugFactory {
  public:
    void MakeReaderPlugs(RFIUMFPlug& plug, DuTrans& object) override;
    void MakeWriterPlugs(RFOUMFPlug& plug, DuTrans& object) override;
};

// 32-bit IEEE floats on a bit stream.
void WriteFloat(BitStream& stream, float value);
float ReadFloat(BitStream& stream);

}  // namespace zeb
