// The crease-normal plug of the "umf" body.
#include "zeb_core/umfnormplug.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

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

// Picks the kind from the configured type and what the generator holds. An explicit angle type
// needs no generator, local groups need one with a nonzero normalSlot, and the automatic type
// tries angle, then smoothing ids, then normals, so a generator with both an angle and smoothing
// ids goes out as CREASE_ANGLE. MakeWriterPlugs and WriteHeader both ask here, so the plug is
// added under the same rule that later names the kind in the stream.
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

// Runs once per pass. The first pass settles the kind, angle and slots and writes nothing; the
// other pass writes the header from those kept values, after the faces have filled smgrp_ with the
// values it encodes.
void UMFOCreaseNormPlug::WriteHeader(BitStream& stream, UMFTriang&,
                                     const UMFHeaderInfo&) {
    generator_ = object_->CreaseNorm();
    if (firstPass_) {
        kind_ = ChooseKind(configured_, generator_);
        // The automatic type yields CREASE_ANGLE only when a generator asked for it, so generator_
        // is not null here. With an explicit angle type the angle given to the plug stays.
        if (kind_ == CREASE_ANGLE && configured_ == WriteOptions::kCreaseAutomatic) {
            angle_ = generator_->creaseAngle;
        }
        if (kind_ == SMOOTHING_GROUPS) smoothSlot_ = generator_->smoothSlot;
        if (kind_ == LOCAL_GROUPS) normalSlot_ = generator_->normalSlot;
        groups_.clear();
        groupCount_ = 0;
        return;
    }
    // Four bits hold the kind, and ReadHeader takes it back with ReadBits(4) before anything else.
    stream.WriteBits(std::uint32_t(kind_) & 15u, 4);
    // An explicit angle can be written for an object without a generator, so the merge angle then
    // falls back to 2.
    const float merge = generator_ ? generator_->mergeAngle : 2.0f;
    switch (kind_) {
        case CREASE_ANGLE:
            WriteFloat(stream, merge);
            WriteFloat(stream, angle_);
            break;
        case SMOOTHING_GROUPS:
            WriteFloat(stream, merge);
            // The lowest value is -1, the mark for an id not seen before. ReadHeader sets the same
            // minimum before it calls Begin, and the two must agree.
            smgrp_.FixMinimum(-1);
            smgrp_.SetStatistics(statistics_);
            smgrp_.Encode(stream, "smgrp");
            // The first pass left its ids in the map. Starting empty again makes this pass meet
            // each id as new at the same face as before, which keeps the raw ids in step with the
            // -1 values.
            groups_.clear();
            groupCount_ = 0;
            break;
        case LOCAL_GROUPS:
            // localOf_ maps a normal's index in the generator to its number in the stream, with -1
            // for one not sent yet. Stream numbers are given in order of first use, so they need
            // not equal the generator's indices.
            localOf_.SetCount(0);
            localOf_.Resize(generator_->normals.Count());
            for (std::int32_t& local : localOf_) local = -1;
            localCount_ = 0;
            break;
        default:
            break;
    }
}

// Writes a normal as its stream number, and its three floats the first time it is met. The value
// localCount_ itself means "new": with 3 normals sent the bound is 4, 0 to 2 name known ones and 3
// announces another. ReadLocalNormal counts the same way, so both sides must meet the normals in
// the same order.
void UMFOCreaseNormPlug::WriteLocalNormal(BitStream& stream, std::int32_t normal) {
    // The index comes from a face slot or an update block, so it is checked before it is used on
    // localOf_; a slot value too large for a signed index turns negative and is caught too.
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

// Smoothing ids become the number of their first use. Faces with ids 7, 7, 9, 7 give the values
// -1, 0, -1, 0, and the raw 7 and 9 follow their -1. The first pass collects the values and the
// second emits them, so both must visit the faces in the same order. Local normals need no
// collecting and are written in the second pass.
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
        // The new id takes the next number in both passes. The reader appends it to ids_ at the
        // same moment, so this number is its index there.
        groups_.emplace(id, groupCount_++);
    } else if (kind_ == LOCAL_GROUPS && !firstPass_) {
        for (int k = 0; k < 3; ++k) {
            WriteLocalNormal(stream, std::int32_t(GetSlot(face, normalSlot_, k)));
        }
    }
}

void UMFOCreaseNormPlug::WriteSplit(BitStream& stream, UMFTriang& view,
                                    SplitContext& context) {
    // The base part goes first, as ReadSplit also calls its base before it reads the update bit.
    UMFOPlug::WriteSplit(stream, view, context);
    // The other kinds send nothing here, since the reader's creaser works out the changed corners
    // itself after each split.
    if (kind_ != LOCAL_GROUPS || firstPass_) return;
    stream.WriteBit(context.hasCornerUpdates ? 1 : 0);
    if (context.hasCornerUpdates) WriteUpdates(stream, view, context);
}

// One item of a packed corner-update block, at the vertex its corners
// stand for: a single id for the whole cycle, or a run of (corner, id)
// pairs, each id holding from its corner up to the next one.
struct UMFUpdateGroup {
    DuVert* vert = nullptr;
    bool single = false;
    DynArray<Corner> corners;
    DynArray<std::int32_t> ids;
};

namespace {

[[noreturn]] void ThrowUnwritable(const char* what) {
    throw ErrorX("UMF Writer", what, false);
}

// The items of the block |words| (its count first) of a split whose new
// faces start at |firstNew|.
void ParseUpdateGroups(DuTriang& t, const std::int32_t* words, std::int32_t firstNew,
                       std::vector<UMFUpdateGroup>& groups) {
    // The leading count leaves itself out, so the items end at 1 + words[0]. The block {5, -3, c1,
    // 5, c2, 8} has end 6 and holds one run of two pairs.
    const std::int32_t end = 1 + words[0];
    // Checks the bound before it reads and the corner before it is returned, so a block that is
    // cut short or names a missing corner ends in an exception.
    auto corner = [&](std::int32_t& q) {
        if (q >= end) ThrowUnwritable("malformed corner updates");
        const Corner c{std::uint32_t(words[q++])};
        if (!t.IsValid(c)) ThrowUnwritable("malformed corner updates");
        return c;
    };
    auto word = [&](std::int32_t& q) {
        if (q >= end) ThrowUnwritable("malformed corner updates");
        return words[q++];
    };
    groups.clear();
    for (std::int32_t q = 1; q < end;) {
        UMFUpdateGroup group;
        const std::int32_t e = word(q);
        // A word of zero or more is an id, followed by its one corner. In a run the order is the
        // other way round: each corner comes before its id.
        if (e >= 0) {
            group.corners.Append(corner(q));
            group.ids.Append(e);
            // The reader gives a single id to its vertex's canonical corner
            // and the old faces round it; a corner of a new face keeps its
            // place as a run of one.
            group.single = t.Face(group.corners[0])->index < firstNew;
        } else {
            // The pair count n is stored as -1 - n, so -3 means 2 pairs. A word of -1 would mean
            // an empty run and is refused.
            const std::int32_t pairs = -1 - e;
            if (pairs < 1) ThrowUnwritable("malformed corner updates");
            for (std::int32_t i = 0; i < pairs; ++i) {
                group.corners.Append(corner(q));
                group.ids.Append(word(q));
            }
        }
        // A corner's own vertex is found at its Next(). The first corner speaks for the whole
        // item; WriteUpdateGroup refuses a later corner that cannot be reached from it round the
        // vertex.
        group.vert = t.Vert(group.corners[0].Next());
        groups.push_back(std::move(group));
    }
}

// Counts the corners from |start| round its vertex, with |start| itself included, until the walk
// returns or meets a null link. The cap of three corners per face stops a walk whose links never
// lead back.
std::int32_t CycleLength(const DuTriang& t, Corner start) {
    std::int32_t length = 0;
    Corner x = start;
    do {
        ++length;
        x = t.Link(x.Prev());
    } while (x && x != start && length <= 3 * t.FaceCount());
    return length;
}

// What keeps |groups| out of the stream, or null: the stream holds one
// item at the new vertex and at most one other for each vertex of the
// ring, at that vertex. |mine| gets the new vertex's item (-1 for none).
const char* UncodableUpdates(const DuTriang& t, const std::vector<UMFUpdateGroup>& groups,
                             const DuVert* newVert, const DynArray<DuVert*>& ring,
                             std::int32_t& mine) {
    mine = -1;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const UMFUpdateGroup& group = groups[g];
        if (group.vert == newVert) {
            // The stream has a single bit for the new vertex's item, so a second one has no place.
            if (mine >= 0) return "two corner-update items at the new vertex";
            mine = std::int32_t(g);
        } else if (std::find(ring.begin(), ring.end(), group.vert) == ring.end()) {
            // WriteUpdates looks for the first word of this text to decide whether to log it, so
            // the two must change together.
            return "Strange - normal updates not around child spot";
        }
        // The pair count is coded below the cycle length, with 0 for the full cycle, so a longer
        // run has no code.
        if (!group.single && group.corners.Count() > CycleLength(t, group.corners[0])) {
            return "corner-update run longer than its cycle";
        }
    }
    const auto others = std::int32_t(groups.size()) - (mine >= 0 ? 1 : 0);
    if (others > ring.Count()) return "more corner-update groups than ring vertices";
    return nullptr;
}

}  // namespace

// Tells ahead of writing whether a block would pass the checks of WriteUpdates, without throwing
// for a malformed one. It has no split context, so it gathers the ring by walking round
// |newCorner|. An empty block passes at once.
bool UMFCornerUpdatesCodable(DuTriang& t, const std::int32_t* block, Corner newCorner,
                             std::int32_t firstNew) {
    if (block[0] == 0) return true;
    DynArray<DuVert*> ring;
    Corner x = newCorner;
    std::int32_t guard = 0;
    do {
        // A corner's Vert and its Prev's Vert are the other two vertices of the face. Neighbouring
        // faces share one of them, hence the search before each append: a closed fan of 6 faces
        // gives 12 lookups and 6 ring vertices.
        for (const Corner r : {x, x.Prev()}) {
            DuVert* w = t.Vert(r);
            if (std::find(ring.begin(), ring.end(), w) == ring.end()) ring.Append(w);
        }
        x = t.Link(x.Prev());
    } while (x && x != newCorner && ++guard <= 3 * t.FaceCount());
    std::vector<UMFUpdateGroup> groups;
    std::int32_t mine = -1;
    try {
        ParseUpdateGroups(t, block, firstNew, groups);
    } catch (const ErrorX&) {
        return false;
    }
    return UncodableUpdates(t, groups, t.Vert(newCorner.Next()), ring, mine) == nullptr;
}

// Checks the whole block before the first bit goes out, then writes the new vertex's item and the
// others, each with its place in the ring. ReadUpdates follows the same order.
void UMFOCreaseNormPlug::WriteUpdates(BitStream& stream, UMFTriang& view,
                                      SplitContext& context) {
    DuTriang& t = *view.Triang();
    std::vector<UMFUpdateGroup> groups;
    // The new faces stand at the end of the face list: 100 faces after a split that added 2 make
    // 98 the first new index.
    ParseUpdateGroups(t, context.cornerUpdates, t.FaceCount() - context.newFaces.Count(),
                      groups);
    std::int32_t mine = -1;
    if (const char* why =
            UncodableUpdates(t, groups, context.newVert, context.ring, mine)) {
        if (std::string_view(why).starts_with("Strange")) {
            LogLine(why);
            ThrowUnwritable("corner updates away from the split");
        }
        ThrowUnwritable(why);
    }
    const auto ring = std::uint32_t(context.ring.Count());
    const auto others = std::uint32_t(groups.size() - (mine >= 0 ? 1 : 0));
    // A group at every vertex of the ring has no count of its own: it goes
    // out as the empty block (no group at the new vertex, no others),
    // which a split with updates never is, and the new vertex's bit again.
    if (others == ring) {
        stream.WriteBit(0);
        WriteHalving(stream, 0, ring);
    }
    stream.WriteBit(mine >= 0 ? 1 : 0);
    if (mine >= 0) WriteUpdateGroup(stream, view, groups[std::size_t(mine)]);
    // A count below the ring size fits the bound as it is: with a ring of 6, 0 to 5 are written
    // here, and 6 has already gone out as the empty block above.
    if (others < ring) WriteHalving(stream, others, ring);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (std::int32_t(g) == mine) continue;
        const UMFUpdateGroup& group = groups[g];
        const auto position =
            std::find(context.ring.begin(), context.ring.end(), group.vert) -
            context.ring.begin();
        // The vertex is named by its index in context.ring, so the reader must have the ring in
        // the same order.
        WriteHalving(stream, std::uint32_t(position), ring);
        WriteUpdateGroup(stream, view, group);
    }
}

void UMFOCreaseNormPlug::WriteUpdateGroup(BitStream& stream, UMFTriang& view,
                                          const UMFUpdateGroup& group) {
    stream.WriteBit(group.single ? 1 : 0);
    if (group.single) {
        // The corner is left out, because the reader finds it again as the first old face from the
        // canonical corner.
        WriteLocalNormal(stream, group.ids[0]);
        return;
    }
    const Corner start = view.GetCorner(group.vert);
    const auto cycle = std::uint32_t(view.Valence(start));
    // A run holds at least one pair: 0 stands for one at every corner.
    const auto pairs = std::uint32_t(group.corners.Count());
    // With a cycle of 6, counts 1 to 5 go out unchanged and 6 as 0, which keeps the value below
    // the bound.
    WriteHalving(stream, pairs == cycle ? 0 : pairs, cycle);
    Corner from = start;
    for (std::int32_t i = 0; i < group.corners.Count(); ++i) {
        // Each distance is taken from the corner before it, the first from the canonical corner.
        // Pairs at places 2 and 5 of a cycle of 6 are written as steps 2 and 3.
        const std::int32_t steps = view.StepsBetween(from, group.corners[i]);
        if (steps < 0) ThrowUnwritable("corner update off its vertex");
        WriteHalving(stream, std::uint32_t(steps), cycle);
        WriteLocalNormal(stream, group.ids[i]);
        from = group.corners[i];
    }
}

UMFICreaseNormPlug::UMFICreaseNormPlug() = default;

namespace {

// Turns degrees into radians (pi times 1/180); the stream holds both angles in degrees.
constexpr float kNormDegrees = 3.1415927f * 0.0055555557f;

}  // namespace

// pending_ is still set when reading stopped between ReadHeader and ReadBase; once ReadBase has
// released it, nothing is left to do here.
UMFICreaseNormPlug::~UMFICreaseNormPlug() {
    // A generator no object took is let go without touching the mesh,
    // which may be gone already.
    if (pending_) pending_->triang = nullptr;
}

void UMFICreaseNormPlug::ReadHeader(BitStream& stream, UMFTriang& view,
                                    const UMFHeaderInfo&) {
    const auto kind = std::int32_t(stream.ReadBits(4));
    // Must come before kNames is indexed, as four bits can hold values up to 15.
    if (kind > LOCAL_GROUPS) throw ErrorX("Unknown", "Unknown type of normals", false);
    DuTriang* triang = view.Triang();
    // The generator's bytes join the face records before the first exists.
    if (!triang || triang->HasPools() || pending_) UMFThrowCorrupt();
    kind_ = kind;
    // pending_ owns the generator until ReadBase passes it to the object. generator_ is a plain
    // pointer to the same one and stays in use for the faces and splits that come later.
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
                // The creaser is given a cosine in place of the angle: 60 degrees give a threshold
                // of 0.5.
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
            // Copied after EnableSmoothID and Attach have run. ReadFace stores the ids under this
            // slot and the creaser is built with it, so both use the same one.
            smoothSlot_ = generator_->smoothSlot;
            creaser_ = std::make_unique<UMFSmoothGroupCreaser>(smoothSlot_);
            break;
        case LOCAL_GROUPS:
            generator_->SetUseCreaseAngle(0);
            generator_->Attach(triang);
            // No creaser is made for this kind: the normals come from the stream, and ReadBase and
            // ReadSplit take a null creaser_ as the sign to compute none.
            normalSlot_ = generator_->normalSlot;
            break;
        default:
            throw ErrorX("Unknown", "Unknown normal update type", false);
    }
}

// Finishes the generator and hands it to the object. The history learns of it first, then the
// creaser is bound to the coordinates and computes the normals, so the object receives a filled
// generator. With no pending generator there is nothing to hand over.
void UMFICreaseNormPlug::ReadBase(BitStream&, UMFTriang& view, const UMFHeaderInfo&) {
    if (!pending_) return;
    if (auto* history = dynamic_cast<UMFHistory*>(view.History())) {
        history->SetCreaseNorm(generator_);
    }
    if (creaser_) {
        // Bind supplies the mesh, generator and merge angle in radians that the creaser works
        // with, so it has to precede ComputeAll.
        creaser_->Bind(&object_->coords, generator_, view.Triang(),
                       generator_->mergeAngle * kNormDegrees);
        creaser_->ComputeAll();
    }
    object_->SetCreaseNorm(pending_.release());
    object_->SetNormalsValid();
}

// Undoes WriteFace: -1 brings a raw id that joins ids_, and any other value is an index into it.
// The values -1, 0, -1, 0 with raw ids 7 and 9 give the faces 7, 7, 9, 7. An index not yet filled
// means corrupt data.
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
        // The corners must be read in the order they were written, since a new normal takes its
        // number from the moment it first appears.
        for (int k = 0; k < 3; ++k) {
            SetSlot(face, normalSlot_, std::uint32_t(ReadLocalNormal(stream)), k);
        }
    }
}

void UMFICreaseNormPlug::ReadSplit(BitStream& stream, UMFTriang& view,
                                   SplitContext& context) {
    UMFIPlug::ReadSplit(stream, view, context);
    auto* history = dynamic_cast<UMFHistory*>(view.History());
    // Counted after the base has read the split, so that the new faces can be taken off the end of
    // the list.
    const std::int32_t firstNew = view.Triang()->FaceCount() - context.newFaces.Count();
    if (kind_ == LOCAL_GROUPS) {
        // A clear bit means this split changes no corner normals, and no block follows.
        if (!stream.ReadBit()) return;
        if (!history || !context.newVert) UMFThrowCorrupt();
        ReadUpdates(stream, view, context);
        // The block is applied before the next face or split is read; updatesApplied records that
        // this has been done.
        history->ApplyCornerUpdates(context.readUpdates, 0, firstNew);
        context.hasCornerUpdates = 1;
        context.updatesApplied = 1;
        return;
    }
    // Reached by the angle and smoothing kinds, which have no update bits in the stream. They need
    // the creaser, the history and a new vertex.
    if (!creaser_ || !history || !context.newVert) return;
    // The ids round the new vertex, as the creaser gives them; the block
    // that changes the old corners is applied now and kept with the record.
    context.readUpdates.SetCount(0);
    if (creaser_->UpdateAfterSplit(view.GetCorner(context.newVert), context.readUpdates,
                                   firstNew, *history)) {
        context.hasCornerUpdates = 1;
        context.updatesApplied = 1;
    }
}

// The counterpart of WriteLocalNormal. With 3 normals known the bound is 4: 0 to 2 pick a known
// one, and 3 reads three floats and appends them, after which 3 is a valid index to return.
std::int32_t UMFICreaseNormPlug::ReadLocalNormal(BitStream& stream) {
    const std::int32_t known = generator_->normals.Count();
    const auto j = std::int32_t(ReadHalving(stream, std::uint32_t(known) + 1));
    if (j > known) UMFThrowCorrupt();
    if (j == known) {
        FVector n;
        n.x = ReadFloat(stream);
        n.y = ReadFloat(stream);
        n.z = ReadFloat(stream);
        generator_->normals.Append(n);
    }
    return j;
}

// Rebuilds the block in the form ParseUpdateGroups takes: a count, then the items, the new
// vertex's first if it has one.
void UMFICreaseNormPlug::ReadUpdates(BitStream& stream, UMFTriang& view,
                                     SplitContext& context) {
    DynArray<std::int32_t>& list = context.readUpdates;
    list.SetCount(0);
    // Holds the place of the count, which is filled in once all items are in the list.
    list.Append(0);
    const auto ring = std::uint32_t(context.ring.Count());
    const bool mine = stream.ReadBit() != 0;
    if (mine) ReadUpdateGroup(stream, view, context.newVert, context, list);
    std::uint32_t others = ReadHalving(stream, ring);
    // A full ring has its own code, so a count equal to the ring size cannot come from the writer.
    // A count of 0 passes whatever the ring size.
    if (others > 0 && others >= ring) UMFThrowCorrupt();
    if (!mine && others == 0) {
        // The empty block stands for a group at every vertex of the ring.
        if (stream.ReadBit())
            ReadUpdateGroup(stream, view, context.newVert, context, list);
        others = ring;
    }
    for (std::uint32_t i = 0; i < others; ++i) {
        const std::uint32_t position = ReadHalving(stream, ring);
        if (position >= ring) UMFThrowCorrupt();
        ReadUpdateGroup(stream, view, context.ring[std::int32_t(position)], context,
                        list);
    }
    // The count leaves its own word out, as the parser's 1 + words[0] expects.
    list[0] = list.Count() - 1;
}

void UMFICreaseNormPlug::ReadUpdateGroup(BitStream& stream, UMFTriang& view, DuVert* vert,
                                         const SplitContext& context,
                                         DynArray<std::int32_t>& list) {
    DuTriang& t = *view.Triang();
    const Corner start = view.GetCorner(vert);
    if (!start) UMFThrowCorrupt();
    const auto cycle = std::uint32_t(view.Valence(start));
    if (stream.ReadBit()) {
        // One id for the cycle: given at the first old face from the
        // canonical corner, the rest of the old faces follow it.
        const std::int32_t firstNew = t.FaceCount() - context.newFaces.Count();
        Corner x = start;
        // Steps past the new faces. With 98 as the first new index and faces 99, 98, 40 round the
        // vertex, it stops at 40. The cycle bound ends the walk when all are new, and the check
        // after it refuses that case.
        for (std::uint32_t i = 0; i < cycle && t.Face(x)->index >= firstNew; ++i) {
            x = view.Walk(x);
        }
        if (t.Face(x)->index >= firstNew) UMFThrowCorrupt();
        // The id goes before its corner; being zero or more, it marks the item as a single one.
        list.Append(ReadLocalNormal(stream));
        list.Append(std::int32_t(x.Value()));
        return;
    }
    std::uint32_t pairs = ReadHalving(stream, cycle);
    // Refused before 0 is widened to the full cycle, since |cycle| itself is never written as a
    // count.
    if (pairs >= cycle) UMFThrowCorrupt();
    if (pairs == 0) pairs = cycle;
    // Two pairs are stored as -3, a negative word that no single item's id can be mistaken for.
    list.Append(-1 - std::int32_t(pairs));
    Corner x = start;
    for (std::uint32_t i = 0; i < pairs; ++i) {
        const std::uint32_t steps = ReadHalving(stream, cycle);
        if (steps >= cycle) UMFThrowCorrupt();
        // Steps add up from the last corner: 2 and then 3 land on places 2 and 5 from the
        // canonical corner.
        x = view.Advance(x, std::int32_t(steps));
        list.Append(std::int32_t(x.Value()));
        list.Append(ReadLocalNormal(stream));
    }
}

void UMFCreaseNormFactory::MakeReaderPlugs(RFIUMFPlug& plug, DuTrans& object) {
    // The name must be the one MakeWriterPlugs adds its plug under, or the two would not meet.
    plug.GetPlugTable().RegisterBound<UMFICreaseNormPlug>("aN", object);
}

void UMFCreaseNormFactory::MakeWriterPlugs(RFOUMFPlug& plug, DuTrans& object) {
    const WriteOptions& options = plug.Options().options;
    std::int32_t configured = options.creaseNormalType;
    float angle = options.creaseAngle;
    const DuCreaseNorm* generator = object.CreaseNorm();
    // An object with crease materials but no crease normals gets an angle plug of 180 degrees
    // unless the flag is set, even when crease normals are not asked for. In other cases
    // kCreaseNormals must be set, along with either the explicit angle type or a generator and a
    // type other than none.
    if (!(options.flags5 & WriteOptions::kCornerOrderRings) && !generator &&
        object.CreaseMat()) {
        configured = WriteOptions::kCreaseAngle;
        // The reader turns 180 degrees into a threshold of about -1, the lowest value a cosine can
        // take.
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
    // The table receives the plug through release(), so the local pointer no longer deletes it.
    plug.Table().Add(writer.release(), "aN", true);
}

}  // namespace zeb
