// Shared, detached and spooled images from image resources.
#include "talmoui/resimage.h"

#include <cstring>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/elrecords.h"

namespace {

// Loads images from resources in three forms: counted shared images, private copies, and images
// that belong to the caller but stay tied to their resource. Each load finds a record in the
// environment asked or in the application's, then MakeImage checks the size header and builds a
// CResImage; StorageP later fills in the pixels by finding the record again. Shared images sit in
// one table per environment, where LoadImageFromRes raises an entry's count and ReleaseSharedImage
// lowers it. A CResImage holds only a pointer to its environment, so the environment must outlive
// it.
struct sSharedEntry {
    CResImage* image;
    unsigned long count;
};

// The key is the environment's address, so two environments with equal contents keep separate
// images.
struct sSharedTable {
    const CResourceEnv* env;
    std::vector<sSharedEntry> entries;
};

// The shared images of every environment, by environment.
std::vector<sSharedTable>& Tables() {
    // Being local to the function, the list is built on the first call and does not depend on the
    // order in which static objects are initialized.
    static std::vector<sSharedTable> tables;
    return tables;
}

// The pointer returned holds only until another table is added, because push_back may move the
// tables.
sSharedTable* TableOf(const CResourceEnv& env, bool make) {
    for (sSharedTable& t : Tables()) {
        if (t.env == &env) {
            return &t;
        }
    }
    if (!make) {
        return nullptr;
    }
    Tables().push_back(sSharedTable{&env, {}});
    return &Tables().back();
}

// The caller makes sure that four bytes exist from the given position. The cast to uint8_t comes
// first because char may be signed: a byte of 0xFF would otherwise widen to 0xFFFFFFFF and spoil
// the other bits.
std::uint32_t BigEndian(const std::string& data, std::size_t at) {
    return std::uint32_t(std::uint8_t(data[at])) << 24 |
           std::uint32_t(std::uint8_t(data[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(data[at + 2])) << 8 |
           std::uint32_t(std::uint8_t(data[at + 3]));
}

// Checks an image resource's bytes and reads its size: 0 or 2.
long ReadSize(const std::string& data, long& width, long& height) {
    // Both size fields must be present before BigEndian may read them.
    if (data.size() < 8) {
        return kTalmoBadRecord;
    }
    const std::uint32_t w = BigEndian(data, 0);
    const std::uint32_t h = BigEndian(data, 4);
    // The sides are limited before they are multiplied, so the product cannot overflow: 16384 x
    // 16384 x 4 is 2^30. The length must match exactly; a 3 x 2 image takes 8 + 3 * 2 * 4 = 32
    // bytes.
    if (w > std::uint32_t(kResImageMaxSide) || h > std::uint32_t(kResImageMaxSide) ||
        data.size() != 8 + std::size_t(w) * std::size_t(h) * 4) {
        return kTalmoBadRecord;
    }
    width = long(w);
    height = long(h);
    return 0;
}

// The record |parms| names in |env|: its id and bytes, or 6.
const sResRecord* Lookup(const CResourceEnv& env, const CResImParms& parms) {
    // A name that is not empty wins over the id. A null answer is turned into kTalmoNoResource by
    // the callers, once the fall-back has failed too.
    if (!parms.res.name.empty()) {
        return env.Find(parms.res.type, parms.res.name.c_str());
    }
    return env.Find(parms.res.type, parms.res.id);
}

// Whether a missing resource may be looked for in the application's
// environment instead.
CResourceEnv* FallBackEnv(const CResourceEnv& env, const CResImParms& parms) {
    if (!parms.fallBack || CAppl::appl_ == nullptr) {
        return nullptr;
    }
    CResourceEnv* app = CAppl::appl_->ResourceEnv();
    // An application environment that is the one already searched does not count, so the same
    // place is not searched twice.
    return app != nullptr && app != &env && app->IsValid() ? app : nullptr;
}

// A new image of the resource |record| found in |env|.
long MakeImage(CResImage*& out, const CResourceEnv& env, const sResRecord& record) {
    out = nullptr;
    long width = 0;
    long height = 0;
    // The header is checked before an image is made, because the constructor needs the width and
    // height from it.
    TALMO_RETURN_IF_ERROR(SetErr_(ReadSize(record.data, width, height)));
    if (CAppl::appl_ == nullptr) {
        return SetErr_(kTalmoNotReady);
    }
    auto* image = new CResImage(CAppl::appl_->SpoolSys(), env, record.type, record.id,
                                width, height);
    if (image == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    if (!image->IsValid()) {
        delete image;
        return SetErr_(kTalmoBadParameter);
    }
    out = image;
    return 0;
}

// Hands StorageP to the CImage constructor, which is how a CResImage gets its pixels from the
// resource.
CImParms ResImageParms() {
    CImParms parms;
    parms.storage = &CResImage::StorageP;
    return parms;
}

}  // namespace

// The CImage part is built before found_, type_ and id_ are set, so StorageP may run only once
// this constructor has finished.
CResImage::CResImage(CSpoolSys* sys, const CResourceEnv& found, std::uint32_t type,
                     long id, long width, long height)
    : CImage(CImCreation(sys, width, height), ResImageParms()),
      found_(&found),
      type_(type),
      id_(id) {}

long CResImage::StorageP(CSpoolMem& block, void* data, std::size_t size) {
    auto& image = static_cast<CResImage&>(block);
    // The record is looked up afresh and its size compared with the image, so a resource that has
    // gone or changed size since the load gives an error and not a read past its end.
    const sResRecord* record = image.found_->Find(image.type_, image.id_);
    long width = 0;
    long height = 0;
    if (record == nullptr || ReadSize(record->data, width, height) != 0 ||
        width != image.Width() || height != image.Height() ||
        size != std::size_t(width) * std::size_t(height) * 4) {
        // The block is cleared on failure so that it does not hold leftover memory as pixels.
        std::memset(data, 0, size);
        return kTalmoBadRecord;
    }
    auto* pixels = static_cast<std::uint32_t*>(data);
    for (std::size_t i = 0; i < size / 4; ++i) {
        // Pixel i starts at byte 8 + 4 * i, after the header; pixel 1 is at byte 12.
        pixels[i] = BigEndian(record->data, 8 + 4 * i);
    }
    return 0;
}

long LoadImageFromRes(CImage*& image, const CResImCreation& creation,
                      const CResImParms& parms) {
    image = nullptr;
    if (creation.env == nullptr || !creation.env->IsValid()) {
        return SetErr_(kTalmoRefused);
    }
    CResourceEnv& env = *creation.env;
    const sResRecord* record = Lookup(env, parms);
    if (record == nullptr) {
        CResourceEnv* other = FallBackEnv(env, parms);
        if (other == nullptr) {
            return SetErr_(kTalmoNoResource);
        }
        // With the fall-back switched off, the inner call cannot hand the request on again. It
        // files the image under the environment that holds the resource, so requests made there
        // directly share the same image.
        CResImParms once = parms;
        once.fallBack = 0;
        TALMO_RETURN_IF_ERROR(LoadImageFromRes(image, CResImCreation(other), once));
        // A newly made image comes back with the fall-back environment as its requested one; the
        // caller's takes its place.
        static_cast<CResImage*>(image)->SetRequestedEnv(&env);
        return 0;
    }
    sSharedTable* table = TableOf(env, true);
    // The comparison uses the record found, not the request, so a load by name and a load by id
    // reach the same image.
    for (sSharedEntry& entry : table->entries) {
        if (entry.image->ResType() == record->type &&
            entry.image->ResId() == record->id) {
            ++entry.count;
            image = entry.image;
            return 0;
        }
    }
    CResImage* made = nullptr;
    TALMO_RETURN_IF_ERROR(MakeImage(made, env, *record));
    try {
        table->entries.push_back(sSharedEntry{made, 1});
    } catch (const std::bad_alloc&) {
        // The image is in no table yet and nobody else holds it, so it must be destroyed here.
        delete made;
        return SetErr_(kTalmoTableFull);
    }
    made->SetShared(1);
    made->SetRequestedEnv(&env);
    image = made;
    return 0;
}

long ReleaseSharedImage(CImage*& image) {
    // The cast gives null for a null pointer and for a plain CImage; a spooled image passes it but
    // does not have the shared flag.
    auto* shared = dynamic_cast<CResImage*>(image);
    if (shared == nullptr || !shared->Shared()) {
        return SetErr_(kTalmoNoResource);
    }
    // The search goes by the environment the resource was found in, since that is where a
    // fall-back load filed the image.
    sSharedTable* table = TableOf(shared->FoundEnv(), false);
    if (table == nullptr) {
        return SetErr_(kTalmoNoResource);
    }
    for (std::size_t i = 0; i < table->entries.size(); ++i) {
        if (table->entries[i].image != shared) {
            continue;
        }
        // With a count of 2 the first release only lowers it to 1 and the image lives on for the
        // other holder; only the caller's own pointer is cleared.
        if (--table->entries[i].count == 0) {
            table->entries.erase(table->entries.begin() + long(i));
            delete shared;
        }
        image = nullptr;
        return 0;
    }
    return SetErr_(kTalmoNoResource);
}

namespace {

// The resource |parms| names, from |env| or the fall-back environment.
long FindWithFallBack(const sResRecord*& record, const CResourceEnv*& found,
                      const CResourceEnv& env, const CResImParms& parms) {
    record = Lookup(env, parms);
    found = &env;
    if (record == nullptr) {
        const CResourceEnv* other = FallBackEnv(env, parms);
        if (other != nullptr) {
            record = Lookup(*other, parms);
            // The image must be tied to the environment that really holds the record, as StorageP
            // searches there again.
            found = other;
        }
    }
    return record != nullptr ? 0 : SetErr_(kTalmoNoResource);
}

}  // namespace

long LoadDetachedImageFromRes(CImage*& image, const CResImCreation& creation,
                              const CResImParms& parms) {
    image = nullptr;
    if (creation.env == nullptr || !creation.env->IsValid()) {
        return SetErr_(kTalmoNotReady);
    }
    const sResRecord* record = nullptr;
    const CResourceEnv* found = nullptr;
    TALMO_RETURN_IF_ERROR(FindWithFallBack(record, found, *creation.env, parms));
    CResImage* source = nullptr;
    // MakeImage fails when there is no application, so CAppl::appl_ can be used below without
    // another check.
    TALMO_RETURN_IF_ERROR(MakeImage(source, *found, *record));
    // The pixels are read once and copied into a plain image of the
    // application's spool system, which no longer knows the resource.
    auto* copy = new CImage(
        CImCreation(CAppl::appl_->SpoolSys(), source->Width(), source->Height()),
        CImParms());
    long result = 0;
    if (copy == nullptr) {
        result = SetErr_(kTalmoMemory);
    } else if (!copy->IsValid()) {
        result = SetErr_(kTalmoBadParameter);
    } else {
        result = copy->CopyIVs(*source);
    }
    // The source served only for the copy and goes whether or not the copying worked.
    delete source;
    if (result != 0) {
        delete copy;
        return result;
    }
    image = copy;
    return 0;
}

long LoadSpooledImageFromRes(CImage*& image, const CResImCreation& creation,
                             const CResImParms& parms) {
    image = nullptr;
    if (creation.env == nullptr || !creation.env->IsValid()) {
        return SetErr_(kTalmoRefused);
    }
    const sResRecord* record = nullptr;
    const CResourceEnv* found = nullptr;
    TALMO_RETURN_IF_ERROR(FindWithFallBack(record, found, *creation.env, parms));
    CResImage* made = nullptr;
    TALMO_RETURN_IF_ERROR(MakeImage(made, *found, *record));
    // The image enters no table and its shared flag stays 0, so the caller deletes it and does not
    // release it.
    made->SetRequestedEnv(creation.env);
    image = made;
    return 0;
}

unsigned long SharedImageCount(const CResourceEnv& env) {
    // Asking does not create a table. The answer counts distinct images, not the loads that hold
    // them.
    const sSharedTable* table = TableOf(env, false);
    return table ? (unsigned long)table->entries.size() : 0;
}
