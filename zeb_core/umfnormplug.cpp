// The crease-normal plug of the "umf" body.
#include "zeb_core/umfnormplug.h"

#include <cmath>
#include <string>

#include "zeb_core/crease.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/rfoumfplug.h"
#include "zeb_core/umfcoordplug.h"
#include "zeb_core/umfcreaser.h"
#include "zeb_core/umfhistory.h"
#include "zeb_core/umfreader.h"
#include "zeb_core/umftriang.h"

namespace zeb {

std::int32_t UMFCreaseNormPlugEnum::ChooseKind(std::int32_t configured,
                                               const DuCreaseNorm* generator) {
    if (configured == WriteOptions::kCreaseAngle) return CREASE_ANGLE;
    if (configured == WriteOptions::kCreaseLocalGroups) {
        return generator && generator->normalSlot ? LOCAL_GROUPS : kNoKind;
    }
    if (configured != WriteOptions::kCreaseAutomatic || !generator) return kNoKind;
    if (generator->creaseByAngle) return CREASE_ANGLE;
    if (generator->smoothIds) return SMOOTHING_GROUPS;
    if (generator->normalSlot) return LOCAL_GROUPS;
    return kNoKind;
}

void UMFOCreaseNormPlug::WriteHeader(BitStream& stream, UMFTriang&,
                                     const UMFHeaderInfo&) {
    generator_ = object_->CreaseNorm();
    if (firstPass_) {
        kind_ = ChooseKind(configured_, generator_);
        if (kind_ == CREASE_ANGLE && configured_ == WriteOptions::kCreaseAutomatic) {
            angle_ = generator_->creaseAngle;
        }
        if (kind_ == SMOOTHING_GROUPS) smoothSlot_ = generator_->smoothSlot;
        if (kind_ == LOCAL_GROUPS) normalSlot_ = generator_->normalSlot;
        groups_.clear();
        groupCount_ = 0;
        return;
    }
    stream.WriteBits(std::uint32_t(kind_) & 15u, 4);
    const float merge = generator_ ? generator_->mergeAngle : 2.0f;
    switch (kind_) {
        case CREASE_ANGLE:
            WriteFloat(stream, merge);
            WriteFloat(stream, angle_);
            break;
        case SMOOTHING_GROUPS:
            WriteFloat(stream, merge);
            smgrp_.FixMinimum(-1);
            smgrp_.SetStatistics(statistics_);
            smgrp_.Encode(stream, "smgrp");
            groups_.clear();
            groupCount_ = 0;
            break;
        case LOCAL_GROUPS:
            localOf_.SetCount(0);
            localOf_.Resize(generator_->normals.Count());
            for (std::int32_t& local : localOf_) local = -1;
            localCount_ = 0;
            break;
        default:
            break;
    }
}

void UMFOCreaseNormPlug::WriteLocalNormal(BitStream& stream, std::int32_t normal) {
    if (normal < 0 || normal >= localOf_.Count()) {
        throw ErrorX("UMF Writer", "normal index out of range", false);
    }
    const auto bound = std::uint32_t(localCount_ + 1);
    if (localOf_[normal] >= 0) {
        WriteHalving(stream, std::uint32_t(localOf_[normal]), bound);
        return;
    }
    WriteHalving(stream, std::uint32_t(localCount_), bound);
    const FVector& n = generator_->normals[normal];
    WriteFloat(stream, n.x);
    WriteFloat(stream, n.y);
    WriteFloat(stream, n.z);
    localOf_[normal] = localCount_++;
}

void UMFOCreaseNormPlug::WriteFace(BitStream& stream, UMFTriang&, DuFace* face) {
    if (kind_ == SMOOTHING_GROUPS) {
        const std::uint32_t id = GetSlot(face, smoothSlot_);
        const auto found = groups_.find(id);
        if (found != groups_.end()) {
            if (firstPass_) {
                smgrp_.Values().Append(found->second);
            } else {
                smgrp_.EmitNext(stream);
            }
            return;
        }
        if (firstPass_) {
            smgrp_.Values().Append(-1);
        } else {
            smgrp_.EmitNext(stream);
            stream.WriteBits(id, 32);
        }
        groups_.emplace(id, groupCount_++);
    } else if (kind_ == LOCAL_GROUPS && !firstPass_) {
        for (int k = 0; k < 3; ++k) {
            WriteLocalNormal(stream, std::int32_t(GetSlot(face, normalSlot_, k)));
        }
    }
}

void UMFOCreaseNormPlug::WriteSplit(BitStream& stream, UMFTriang& view,
                                    SplitContext& context) {
    UMFOPlug::WriteSplit(stream, view, context);
    if (kind_ != LOCAL_GROUPS || firstPass_) return;
    stream.WriteBit(context.hasCornerUpdates ? 1 : 0);
    if (context.hasCornerUpdates) {
        throw ErrorX("UMF Writer", "crease-normal updates of records are not written",
                     false);
    }
}

UMFICreaseNormPlug::UMFICreaseNormPlug() = default;

namespace {

constexpr float kNormDegrees = 3.1415927f * 0.0055555557f;

}  // namespace

UMFICreaseNormPlug::~UMFICreaseNormPlug() {
    // A generator no object took is let go without touching the mesh,
    // which may be gone already.
    if (pending_) pending_->triang = nullptr;
}

void UMFICreaseNormPlug::ReadHeader(BitStream& stream, UMFTriang& view,
                                    const UMFHeaderInfo&) {
    const auto kind = std::int32_t(stream.ReadBits(4));
    if (kind > LOCAL_GROUPS) throw ErrorX("Unknown", "Unknown type of normals", false);
    DuTriang* triang = view.Triang();
    // The generator's bytes join the face records before the first exists.
    if (!triang || triang->HasPools() || pending_) UMFThrowCorrupt();
    kind_ = kind;
    pending_ = std::make_unique<DuCreaseNorm>();
    generator_ = pending_.get();
    static const char* const kNames[3] = {"CREASE_ANGLE", "SMOOTHING_GROUPS",
                                          "LOCAL_GROUPS"};
    if (DebugFlags & kDebugGroups)
        LogLine(std::string("UMF: normal type: ") + kNames[kind]);
    switch (kind_) {
        case CREASE_ANGLE:
            generator_->mergeAngle = ReadFloat(stream);
            generator_->creaseAngle = ReadFloat(stream);
            generator_->SetUseCreaseAngle(1);
            generator_->Attach(triang);
            {
                auto creaser = std::make_unique<UMFAngleCreaser>();
                creaser->threshold = std::cos(generator_->creaseAngle * kNormDegrees);
                creaser_ = std::move(creaser);
            }
            break;
        case SMOOTHING_GROUPS:
            generator_->mergeAngle = ReadFloat(stream);
            smgrp_.FixMinimum(-1);
            smgrp_.Begin(stream);
            generator_->EnableSmoothID();
            generator_->Attach(triang);
            smoothSlot_ = generator_->smoothSlot;
            creaser_ = std::make_unique<UMFSmoothGroupCreaser>(smoothSlot_);
            break;
        default:
            generator_->SetUseCreaseAngle(0);
            generator_->Attach(triang);
            normalSlot_ = generator_->normalSlot;
            break;
    }
}

void UMFICreaseNormPlug::ReadBase(BitStream&, UMFTriang& view, const UMFHeaderInfo&) {
    if (!pending_) return;
    if (auto* history = dynamic_cast<UMFHistory*>(view.History())) {
        history->SetCreaseNorm(generator_);
    }
    if (creaser_) {
        creaser_->Bind(&object_->coords, generator_, view.Triang(),
                       generator_->mergeAngle * kNormDegrees);
        creaser_->ComputeAll();
    }
    object_->SetCreaseNorm(pending_.release());
    object_->SetNormalsValid();
}

void UMFICreaseNormPlug::ReadFace(BitStream& stream, UMFTriang&, DuFace* face) {
    if (kind_ == SMOOTHING_GROUPS) {
        const std::int32_t group = smgrp_.Decode(stream);
        std::uint32_t id = 0;
        if (group == -1) {
            id = stream.ReadBits(32);
            ids_.Append(id);
        } else if (group >= 0 && group < ids_.Count()) {
            id = ids_[group];
        } else {
            UMFThrowCorrupt();
        }
        SetSlot(face, smoothSlot_, id);
    } else if (kind_ == LOCAL_GROUPS) {
        for (int k = 0; k < 3; ++k) {
            const std::int32_t known = generator_->normals.Count();
            const auto j = std::int32_t(ReadHalving(stream, std::uint32_t(known) + 1));
            if (j == known) {
                FVector n;
                n.x = ReadFloat(stream);
                n.y = ReadFloat(stream);
                n.z = ReadFloat(stream);
                generator_->normals.Append(n);
            }
            SetSlot(face, normalSlot_, std::uint32_t(j), k);
        }
    }
}

void UMFICreaseNormPlug::ReadSplit(BitStream& stream, UMFTriang& view,
                                   SplitContext& context) {
    UMFIPlug::ReadSplit(stream, view, context);
    if (kind_ == LOCAL_GROUPS && stream.ReadBit()) UMFThrowCorrupt();
    auto* history = dynamic_cast<UMFHistory*>(view.History());
    if (!creaser_ || !history || !context.newVert) return;
    // The ids round the new vertex, as the creaser gives them; the block
    // that changes the old corners is applied now and kept with the record.
    const std::int32_t firstNew = view.Triang()->FaceCount() - context.newFaces.Count();
    context.readUpdates.SetCount(0);
    if (creaser_->UpdateAfterSplit(view.GetCorner(context.newVert), context.readUpdates,
                                   firstNew, *history)) {
        context.hasCornerUpdates = 1;
        context.updatesApplied = 1;
    }
}

void UMFCreaseNormFactory::MakeReaderPlugs(RFIUMFPlug& plug, DuTrans& object) {
    auto reader = std::make_unique<UMFICreaseNormPlug>();
    reader->SetObject(&object);
    plug.RegisterPlug(reader.release(), "aN", true);
}

void UMFCreaseNormFactory::MakeWriterPlugs(RFOUMFPlug& plug, DuTrans& object) {
    const WriteOptions& options = plug.Options().options;
    std::int32_t configured = options.creaseNormalType;
    float angle = options.creaseAngle;
    const DuCreaseNorm* generator = object.CreaseNorm();
    if (!(options.flags5 & WriteOptions::kCornerOrderRings) && !generator &&
        object.CreaseMat()) {
        configured = WriteOptions::kCreaseAngle;
        angle = 180.0f;
    } else if (!(options.flags2 & WriteOptions::kCreaseNormals) ||
               !(configured == WriteOptions::kCreaseAngle ||
                 (generator && configured != WriteOptions::kCreaseNone))) {
        return;
    }
    // A kind no rule gives would be written as 15, which no reader takes.
    if (UMFCreaseNormPlugEnum::ChooseKind(configured, generator) ==
        UMFCreaseNormPlugEnum::kNoKind) {
        return;
    }
    auto writer = std::make_unique<UMFOCreaseNormPlug>(configured, angle);
    writer->SetStatistics(options.statistics != 0);
    writer->SetObject(&object);
    plug.Table().Add(writer.release(), "aN", true);
}

}  // namespace zeb
