// The crease-normal plug "aN" of the "umf" body: how a reader obtains the
// per-corner normals. Two kinds send only the rule (a crease angle, or a
// smoothing group per face) and the reader recomputes the normals; the
// third sends the normals themselves as per-corner indices into a list of
// vectors, each new vector following its first use.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "zeb_core/dynarray.h"
#include "zeb_core/fieldcoder.h"
#include "zeb_core/umfplug.h"

namespace zeb {

class DuCreaseNorm;
class UMFCreaser;
struct DuVert;
struct UMFUpdateGroup;

class UMFCreaseNormPlugEnum {
  public:
    enum eKind : std::int32_t {
        CREASE_ANGLE = 0,
        SMOOTHING_GROUPS = 1,
        LOCAL_GROUPS = 2
    };
    static constexpr std::int32_t kNoKind = -1;
    // The kind written for the configured kind of the write options (0
    // choose from |generator|, 1 local groups, 2 crease angle), or kNoKind.
    static std::int32_t ChooseKind(std::int32_t configured,
                                   const DuCreaseNorm* generator);
};

class UMFOCreaseNormPlug : public UMFOCommonPlug, public UMFCreaseNormPlugEnum {
  public:
    UMFOCreaseNormPlug(std::int32_t configured, float angle)
        : configured_(configured), angle_(angle) {}
    void WriteHeader(BitStream& stream, UMFTriang& view,
                     const UMFHeaderInfo& info) override;
    void WriteFace(BitStream& stream, UMFTriang& view, DuFace* face) override;
    void WriteSplit(BitStream& stream, UMFTriang& view, SplitContext& context) override;
    std::int32_t Kind() const { return kind_; }

  private:
    // A normal index as its local number, a new one followed by its vector.
    void WriteLocalNormal(BitStream& stream, std::int32_t normal);
    // The record's corner updates as groups: the new vertex's, then the
    // others by their place in the split's ring.
    void WriteUpdates(BitStream& stream, UMFTriang& view, SplitContext& context);
    void WriteUpdateGroup(BitStream& stream, UMFTriang& view,
                          const UMFUpdateGroup& group);

    DuCreaseNorm* generator_ = nullptr;
    std::int32_t smoothSlot_ = 0;
    std::int32_t normalSlot_ = 0;
    std::int32_t kind_ = kNoKind;
    std::int32_t configured_;
    float angle_;
    DynArray<std::int32_t> localOf_;
    std::int32_t localCount_ = 0;
    std::unordered_map<std::uint32_t, std::int32_t> groups_;
    std::int32_t groupCount_ = 0;
    FieldEncoder smgrp_;
};

class UMFICreaseNormPlug : public UMFICommonPlug, public UMFCreaseNormPlugEnum {
  public:
    UMFICreaseNormPlug();
    ~UMFICreaseNormPlug() override;
    void ReadHeader(BitStream& stream, UMFTriang& view,
                    const UMFHeaderInfo& info) override;
    void ReadBase(BitStream& stream, UMFTriang& view, const UMFHeaderInfo& info) override;
    void ReadFace(BitStream& stream, UMFTriang& view, DuFace* face) override;
    void ReadSplit(BitStream& stream, UMFTriang& view, SplitContext& context) override;
    const char* Description() override { return "Crease Normals Plugin"; }
    std::int32_t Kind() const { return kind_; }

  private:
    // A local normal number; a new one brings its vector.
    std::int32_t ReadLocalNormal(BitStream& stream);
    // The groups of a record's corner updates, rebuilt as its packed block
    // in the context's read updates.
    void ReadUpdates(BitStream& stream, UMFTriang& view, SplitContext& context);
    void ReadUpdateGroup(BitStream& stream, UMFTriang& view, DuVert* vert,
                         const SplitContext& context, DynArray<std::int32_t>& list);

    // Until the object takes it.
    std::unique_ptr<DuCreaseNorm> pending_;
    // Rebuilds the normal ids of the rule kinds as the mesh grows.
    std::unique_ptr<UMFCreaser> creaser_;
    DuCreaseNorm* generator_ = nullptr;
    std::int32_t kind_ = kNoKind;
    std::int32_t smoothSlot_ = 0;
    std::int32_t normalSlot_ = 0;
    DynArray<std::uint32_t> ids_;
    FieldDecoder smgrp_;
};

// True when the corner-update block |block| (its count first) of the split
// just applied, whose new vertex |newCorner| stands for (at next) and
// whose new faces start at |firstNew|, fits the plug's record coding.
bool UMFCornerUpdatesCodable(DuTriang& t, const std::int32_t* block, Corner newCorner,
                             std::int32_t firstNew);

class UMFCreaseNormFactory : public UMFPlugFactory {
  public:
    void MakeReaderPlugs(RFIUMFPlug& plug, DuTrans& object) override;
    void MakeWriterPlugs(RFOUMFPlug& plug, DuTrans& object) override;
};

}  // namespace zeb
