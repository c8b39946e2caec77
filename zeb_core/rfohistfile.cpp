// The top-level writer: valid objects, texture ids, layout and plug tree.
#include "zeb_core/rfohistfile.h"

#include <utility>

#include "zeb_core/bitstream.h"
#include "zeb_core/boundplug.h"
#include "zeb_core/crease.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/dutriang.h"
#include "zeb_core/errorx.h"
#include "zeb_core/histplug.h"
#include "zeb_core/multitxt.h"
#include "zeb_core/rfgpplug.h"
#include "zeb_core/rfgroup.h"
#include "zeb_core/rfoumfplug.h"
#include "zeb_core/rfpargroup.h"
#include "zeb_core/txtinfo.h"
#include "zeb_core/txtplugs.h"
#include "zeb_core/umfplug.h"
#include "zeb_core/versplug.h"
#include "zeb_core/virthistory.h"

namespace zeb {

namespace {

// Every texture |object| refers to: its own, its texture list's and its
// textured materials'.
template <class Visit>
void ForEachHistFileTexture(DuTrans& object, bool single, bool list, Visit visit) {
    // The two switches cover only the object's own texture and its list; material textures are
    // visited in any case. A texture reached by two ways is visited twice, so the visitor has to
    // cope with repeats.
    if (single && object.GetTxtInfo() != nullptr) visit(object.GetTxtInfo());
    if (list && object.MultiTxt() != nullptr) {
        for (const Ref<TxtInfo>& texture : object.MultiTxt()->textures)
            if (texture) visit(texture.Get());
    }
    if (DuCreaseMat* material = object.CreaseMat()) {
        for (const DuMaterial& entry : material->materials)
            if (entry.hasTexture && entry.texture) visit(entry.texture.Get());
    }
}

// Whether |object| goes out as "umf" rather than "hist".
bool WritesAsUMF(DuTrans& object, const WriteOptions& options) {
    // Needs a triangulation, which Write makes sure of by dropping objects without one. A UMF
    // history, a connected triangulation or kAllUMF is each enough on its own.
    DuTriang* triang = object.Triang();
    VirtHistory* history = triang->History();
    if (history != nullptr && history->GetKind() == VirtHistory::kUMFHistoryKind)
        return true;
    return triang->IsConnected() || (options.flags3 & WriteOptions::kAllUMF) != 0;
}

}  // namespace

RFOHistFile::RFOHistFile(BitStream& stream) : stream_(stream) {
    RegisterUMFPlugFactories(factories_);
}

RFOHistFile::~RFOHistFile() {
    DeleteUMFPlugFactories(factories_);
}

// Takes ownership and returns a plain pointer for use in the plug tree. The pointer stays good
// while made_ grows, since only the unique_ptrs move, and ends when made_ is cleared.
RFOPlug* RFOHistFile::Keep(std::unique_ptr<RFOPlug> plug) {
    made_.push_back(std::move(plug));
    return made_.back().get();
}

void RFOHistFile::MakeUMFWriterPlugs(RFOUMFPlug& plug, DuTrans& object) {
    for (UMFPlugFactory* factory : factories_) factory->MakeWriterPlugs(plug, object);
}

void RFOHistFile::CollectTextures(std::vector<RFOPlug*>& plugs, DuTrans& object,
                                  const WriteOptions& options) {
    ForEachHistFileTexture(
        object, (options.flags1 & WriteOptions::kSingleTexture) != 0,
        (options.flags1 & WriteOptions::kTextureList) != 0,
        [&](TxtInfo* texture) { AddTexturePlug(plugs, texture, options); });
}

void RFOHistFile::AddTexturePlug(std::vector<RFOPlug*>& plugs, TxtInfo* texture,
                                 const WriteOptions& options) {
    // An id other than -1 means that the texture already has its plug in this write, so a shared
    // texture goes out once. Ids follow the first visit: if two objects share one texture and the
    // second also has another, the ids are 0 and 1.
    if (texture == nullptr || texture->writeId != -1) return;
    texture->writeId = textureCounter_++;
    // Zero puts the quality from the options on the plug; with another value the plug's own
    // setting is left alone.
    const bool imposeQuality = options.keepTextureQuality == 0;
    if (options.flags3 & WriteOptions::kNewLayout) {
        auto plug = std::make_unique<RFOTxmPlug>(texture);
        if (imposeQuality) plug->Image().SetQuality(options.jpegQuality);
        plugs.push_back(Keep(std::move(plug)));
    } else {
        auto plug = std::make_unique<RFOTxtPlug>(texture);
        if (imposeQuality) plug->SetQuality(options.jpegQuality);
        plugs.push_back(Keep(std::move(plug)));
    }
}

void RFOHistFile::Write(std::span<DuTrans* const> objects, WriteOptions* options) {
    textureCounter_ = 0;
    made_.clear();

    std::vector<DuTrans*> valid;
    // An object that cannot be written is skipped and the others still go out.
    for (DuTrans* object : objects) {
        if (object == nullptr) continue;
        if (object->Triang() == nullptr) {
            LogLine("No triangulation. File will not be saved!");
            continue;
        }
        if (object->coords.IsEmpty()) {
            LogLine("No coordinate list. File will not be saved!");
            continue;
        }
        valid.push_back(object);
    }
    // Ids left from an earlier write would make AddTexturePlug pass these textures over. Both
    // switches are on, so the reset reaches every texture that the options could select later.
    for (DuTrans* object : valid)
        ForEachHistFileTexture(*object, true, true, [](TxtInfo* t) { t->writeId = -1; });

    WriteOptions defaults;
    WriteOptions& used = options != nullptr ? *options : defaults;
    // The box goes into the caller's own options, along with the flag. A later write with the same
    // options takes that box as it is, even for other objects, unless the flag is cleared in
    // between.
    if ((used.flags3 & WriteOptions::kBoxValid) == 0) {
        BBox box;
        for (DuTrans* object : valid) object->ExtendBBox(box);
        used.boxMin = box.min;
        used.boxMax = box.max;
        used.flags3 |= WriteOptions::kBoxValid;
    }

    // The plugs made here are released however the write ends.
    struct Release {
        std::vector<std::unique_ptr<RFOPlug>>& plugs;
        ~Release() { plugs.clear(); }
    } release{made_};
    if (used.flags1 & WriteOptions::kOldLayout) {
        WriteOldLayout(valid, used);
    } else {
        WriteNewLayout(valid, used);
    }
    stream_.Flush();
}

void RFOHistFile::WriteOldLayout(std::span<DuTrans* const> valid,
                                 const WriteOptions& options) {
    if (DebugFlags & kDebugWriter) LogLine("writing old format");
    // The object count comes first, as 32 bits, because the blocks follow one another directly.
    // CollectTextures is not called for this layout, so no texture gets an id from it.
    stream_.WriteBits(static_cast<std::uint32_t>(valid.size()), 32);
    // Each object of this layout is a bare HistIO block, without a tag.
    for (DuTrans* object : valid) {
        RFOHistPlug plug;
        plug.Setup(object, &options);
        plug.Write(stream_, nullptr);
    }
}

void RFOHistFile::WriteNewLayout(std::span<DuTrans* const> valid,
                                 const WriteOptions& options) {
    if (DebugFlags & kDebugWriter) LogLine("writing new format");
    std::vector<RFOPlug*> objectList;
    std::vector<RFOPlug*> textureList;
    const bool texturesApart =
        (options.flags2 & WriteOptions::kTexturesAfterObjects) != 0;
    for (DuTrans* object : valid) {
        if (WritesAsUMF(*object, options)) {
            auto plug = std::make_unique<RFOUMFPlug>();
            plug->Setup(*object, options);
            MakeUMFWriterPlugs(*plug, *object);
            objectList.push_back(Keep(std::move(plug)));
        } else {
            auto plug = std::make_unique<RFOHistPlug>();
            plug->Setup(object, &options);
            objectList.push_back(Keep(std::move(plug)));
        }
        // For objects A and B with textures a and b the order is A a B b, or A B a b when textures
        // go apart. The ids are given after the object's Setup but before anything is written.
        CollectTextures(texturesApart ? textureList : objectList, *object, options);
    }
    objectList.insert(objectList.end(), textureList.begin(), textureList.end());
    // These plugs belong to the caller and are not put into made_, so they must live until the
    // write is over.
    objectList.insert(objectList.end(), options.plugsInside.begin(),
                      options.plugsInside.end());

    RFOPlug* version = nullptr;
    // The new layout nests two groups in the version plug: the inner one holds objects and
    // textures, the outer one sets the caller's plugs and the bounds around it. The plugsBefore
    // and plugsAfter lists and the bounds plugs are used in this branch only.
    if (options.flags3 & WriteOptions::kNewLayout) {
        auto inner = std::make_unique<RFOGpPlug>(objectList);
        inner->SetGrain(options.grain);
        const bool stretch = (options.flags2 & WriteOptions::kStretchInterleave) != 0;
        // One thread or fewer gives mode 0; with more, stretching gives 2 and its absence 1. The
        // number of plugs plays no part here, unlike in the other branch.
        inner->SetMode(options.threads <= 1 ? 0 : (stretch ? 2 : 1));
        std::vector<RFOPlug*> outer(options.plugsBefore.begin(),
                                    options.plugsBefore.end());
        if (options.flags5 & WriteOptions::kBoundingSpherePlug) {
            auto sphere = std::make_unique<RFOBSpherePlug>();
            sphere->ComputeSphere(valid.data(), static_cast<std::int32_t>(valid.size()));
            outer.push_back(Keep(std::move(sphere)));
        }
        if (options.flags5 & WriteOptions::kBoundingBoxPlug) {
            auto box = std::make_unique<RFOBBoxPlug>();
            // These corners are the caller's if kBoxValid was set on entry to Write, otherwise the
            // ones computed there.
            box->box = {options.boxMin.x, options.boxMin.y, options.boxMin.z,
                        options.boxMax.x, options.boxMax.y, options.boxMax.z};
            outer.push_back(Keep(std::move(box)));
        }
        outer.push_back(Keep(std::move(inner)));
        outer.insert(outer.end(), options.plugsAfter.begin(), options.plugsAfter.end());
        auto top = std::make_unique<RFOGpPlug>(outer);
        // The outer group keeps mode 0 whatever the thread count; only the inner group's mode
        // depends on it.
        top->SetMode(0);
        auto zdv = std::make_unique<RFOZdvPlug>(Keep(std::move(top)));
        zdv->version = 0;
        zdv->flags = (options.flags5 & WriteOptions::kCornerOrderRings) ? 1 : 0;
        version = Keep(std::move(zdv));
    } else {
        RFOPlug* top = nullptr;
        // A parallel group takes at least two threads and two members. Textures and the caller's
        // inside plugs count as members, so one object with one texture already qualifies at two
        // threads.
        if (options.threads < 2 || objectList.size() < 2) {
            top = Keep(std::make_unique<RFOGroupPlug>(objectList));
        } else {
            auto group = std::make_unique<RFOParGroupPlug>(objectList, options.threads,
                                                           options.grain);
            group->SetStretch((options.flags2 & WriteOptions::kStretchInterleave) != 0);
            top = Keep(std::move(group));
        }
        auto zeb = std::make_unique<RFOZebPlug>(top);
        zeb->version = 0;
        zeb->flags = 0;
        version = Keep(std::move(zeb));
    }
    // Up to here this function has only built the tree, and the stream gets its first bits now.
    // All plugs of the tree must still be alive, which made_ ensures for those created here.
    WriteTag(nullptr, stream_, *version);
}

}  // namespace zeb
