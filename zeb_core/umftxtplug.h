// The texturing plugs of the "umf" body: one texture coordinate per vertex
// ("t"), and materials with per-face material numbers and three coordinate
// indices per face into a shared list ("T"), so that a vertex can carry
// different coordinates in different faces. Coordinates are quantised on
// their bounding rectangle to a fraction of a texel and coded with index
// coders.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "zeb_core/dynarray.h"
#include "zeb_core/indexcoder.h"
#include "zeb_core/quaternion.h"
#include "zeb_core/umfplug.h"

namespace zeb {

class DuCreaseMat;
class TxtCacheView;
class TxtInfo;

// Two axes: q = trunc((t - minimum) x scale + 0.5) clamped to 0 .. mask,
// t = q x step + minimum.
struct UMFTxtQuantiser {
    float minimum[2] = {0, 0};
    float maximum[2] = {0, 0};
    std::int32_t bits[2] = {0, 0};
    std::int32_t mask[2] = {0, 0};
    float scale[2] = {0, 0};
    float step[2] = {0, 0};
    std::uint8_t valid = 0;

    void Set(const float low[2], const float high[2], const std::int32_t axisBits[2]);
    std::int32_t Quantise(int axis, float t) const;
    float Dequantise(int axis, std::int32_t q) const {
        return float(q) * step[axis] + minimum[axis];
    }
    // Bits for a rectangle of |extent| on a texture of |width| x |height|
    // texels with |parameter| steps a texel; clamped to 0 .. 31.
    static void PrecisionBits(const float extent[2], std::int32_t width,
                              std::int32_t height, std::int32_t parameter,
                              std::int32_t out[2]);
    void Write(BitStream& stream) const;
    void Read(BitStream& stream);
};

class UMFOTxtPlug : public UMFOCommonPlug {
  public:
    void WriteHeader(BitStream& stream, UMFTriang& view,
                     const UMFHeaderInfo& info) override;
    void WriteVertex(BitStream& stream, UMFTriang& view, DuVert* parent,
                     DuVert* vertex) override;
    // The rectangle of the object's coordinates, the bits, every coordinate
    // quantised. "no txtinfo" / "no plist" without texture / coordinates.
    void Quantise(std::int32_t parameter);

  private:
    UMFTxtQuantiser quantiser_;
    DynArray<std::int32_t> quantised_;  // two a vertex, in the object's order
    IndexCoder coders_[4];              // u, v differences, bare u, bare v
};

class UMFITxtPlug : public UMFICommonPlug {
  public:
    explicit UMFITxtPlug(TxtCacheView* cache) : cache_(cache) {}
    void ReadHeader(BitStream& stream, UMFTriang& view,
                    const UMFHeaderInfo& info) override;
    void ReadVertex(BitStream& stream, UMFTriang& view, DuVert* parent,
                    DuVert* vertex) override;
    const char* Description() override { return "Texture Coordinate Plugin"; }

  private:
    UMFTxtQuantiser quantiser_;
    IndexDecoder decoders_[4];
    DynArray<std::int32_t> quantised_;
    TxtCacheView* cache_;
};

class UMFOCreaseTxtPlug : public UMFOCommonPlug {
  public:
    struct Material {
        UMFTxtQuantiser quantiser;
        IndexCoder coders[4];  // u, v, bare u, bare v
        std::int32_t sent = 0;
        float low[2] = {3.4028235e38f, 3.4028235e38f};
        float high[2] = {-3.4028235e38f, -3.4028235e38f};
    };

    // "no crease txts" without a crease material.
    void SetObject(DuTrans* object) override;
    void WriteHeader(BitStream& stream, UMFTriang& view,
                     const UMFHeaderInfo& info) override;
    void WriteFace(BitStream& stream, UMFTriang& view, DuFace* face) override;
    void WriteSplit(BitStream& stream, UMFTriang& view, SplitContext& context) override;
    // The rectangles of the textured materials, their bits and quantisers.
    void Quantise(std::int32_t parameter);

  private:
    void WriteCorner(BitStream& stream, std::int32_t material, std::uint32_t coordinate);

    DuCreaseMat* crease_ = nullptr;
    std::unique_ptr<Material[]> materials_;
    std::int32_t materialCount_ = 0;
    // Coordinates sent, by material and coordinate index; the material in
    // the upper 32 bits keeps keys of different materials apart.
    std::unordered_map<std::uint64_t, std::int32_t> sent_;
};

class UMFICreaseTxtPlug : public UMFICommonPlug {
  public:
    explicit UMFICreaseTxtPlug(TxtCacheView* cache);
    ~UMFICreaseTxtPlug() override;
    void ReadHeader(BitStream& stream, UMFTriang& view,
                    const UMFHeaderInfo& info) override;
    void ReadBase(BitStream& stream, UMFTriang& view, const UMFHeaderInfo& info) override;
    void ReadFace(BitStream& stream, UMFTriang& view, DuFace* face) override;
    void ReadSplit(BitStream& stream, UMFTriang& view, SplitContext& context) override;
    const char* Description() override { return "Multiple Material Plugin"; }

  private:
    struct Material {
        UMFTxtQuantiser quantiser;
        IndexDecoder decoders[4];
        DynArray<std::int32_t> coordinates;  // global indices in arrival order
        bool textured = false;
    };
    std::uint32_t ReadCorner(BitStream& stream, Material& material);

    std::unique_ptr<DuCreaseMat> pending_;
    DuCreaseMat* crease_ = nullptr;
    std::unique_ptr<Material[]> materials_;
    std::int32_t materialCount_ = 0;
    TxtCacheView* cache_;
};

class UMFTxtFactory : public UMFPlugFactory {
  public:
    void MakeReaderPlugs(RFIUMFPlug& plug, DuTrans& object) override;
    void MakeWriterPlugs(RFOUMFPlug& plug, DuTrans& object) override;
};

class UMFCreaseTxtFactory : public UMFPlugFactory {
  public:
    void MakeReaderPlugs(RFIUMFPlug& plug, DuTrans& object) override;
    void MakeWriterPlugs(RFOUMFPlug& plug, DuTrans& object) override;
};

}  // namespace zeb
