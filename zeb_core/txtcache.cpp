// Slots, free ids and views of the texture cache.
#include "zeb_core/txtcache.h"

#include "zeb_core/errorx.h"

namespace zeb {

// Hands out texture records by id from an array of slots, with a stack of the ids whose slots are
// empty. EnsureSlot and AllocId only set an id aside, and the caller then stores a record in that
// slot, as CreateAt and Add do. Records point back at the cache, and their SetOwner and destructor
// call Detach to give the slot up. A view adds a fixed base to a file's ids before it asks the
// cache.
TxtCache::~TxtCache() {
    Clear();
}

void TxtCache::EnsureSlot(std::int32_t id) {
    if (id > kMaxId) {
        STR text;
        text << "texture id " << id << " is beyond the limit of " << kMaxId;
        throw ErrorX("TxtCache", text.Text(), true);
    }
    const std::int32_t count = slots_.Count();
    if (id >= count) {
        if (slots_.Capacity() < id + 1) slots_.SetCapacity(id + 1);
        // With 2 slots and id 5, slots 2 to 5 are added and 2, 3 and 4 go onto the free stack; 5
        // stays off it for the caller.
        for (std::int32_t i = count; i <= id; ++i) {
            slots_.Append(nullptr);
            if (i < id) freeIds_.Append(i);
        }
        return;
    }
    if (slots_[id]) return;
    for (std::int32_t i = 0; i < freeIds_.Count(); ++i) {
        if (freeIds_[i] != id) continue;
        for (std::int32_t j = i + 1; j < freeIds_.Count(); ++j)
            freeIds_[j - 1] = freeIds_[j];
        freeIds_.Resize(freeIds_.Count() - 1);
        return;
    }
}

TxtInfo* TxtCache::CreateAt(std::int32_t id) {
    auto* record = new TxtInfo();
    record->powerOfTwo = powerOfTwo;
    record->square = square;
    record->SetId(id);
    record->SetOwner(this);
    slots_[id] = record;
    return record;
}

TxtInfo* TxtCache::Get(std::int32_t id) {
    if (id < 0) return nullptr;
    EnsureSlot(id);
    return slots_[id] ? slots_[id] : CreateAt(id);
}

std::int32_t TxtCache::AllocId() {
    if (!freeIds_.IsEmpty()) {
        const std::int32_t id = freeIds_[freeIds_.Count() - 1];
        freeIds_.Resize(freeIds_.Count() - 1);
        return id;
    }
    const std::int32_t id = slots_.Count();
    EnsureSlot(id);
    return id;
}

TxtInfo* TxtCache::CreateNew() {
    return CreateAt(AllocId());
}

std::int32_t TxtCache::Add(TxtInfo* record) {
    if (!record || record->Owner()) return -1;
    std::int32_t id = record->Id();
    if (id != -1) {
        // -1 means no id yet and gets one below; other negative ids are refused.
        if (id < 0 || (id < slots_.Count() && slots_[id])) return -1;
        record->SetOwner(this);
        EnsureSlot(id);
    } else {
        record->SetOwner(this);
        id = AllocId();
        record->SetId(id);
    }
    slots_[id] = record;
    return id;
}

void TxtCache::Detach(TxtInfo* record) {
    if (!record || record->Owner() != this) return;
    const std::int32_t id = record->Id();
    // A record can still name this cache after its slot went to another, as the source does after
    // TxtInfo::Clone, so the slot must hold this very record.
    if (id < 0 || id >= slots_.Count() || slots_[id] != record) return;
    slots_[id] = nullptr;
    freeIds_.Append(id);
}

void TxtCache::Notify(TxtInfo*) {}

void TxtCache::Clear() {
    for (std::int32_t i = 0; i < slots_.Count(); ++i) {
        // SetOwner calls back into Detach, which writes to both arrays, so their storage is
        // released only after the loop.
        if (slots_[i]) slots_[i]->SetOwner(nullptr);
    }
    slots_.FreeStorage();
    freeIds_.FreeStorage();
}

// ---------------------------------------------------------------------------
// TxtCacheView

TxtCacheView::TxtCacheView(TxtCache& cache) : cache_(&cache), base_(cache.SlotCount()) {}

TxtInfo* TxtCacheView::Get(std::int32_t id) {
    std::lock_guard<std::mutex> hold(lock_);
    // The sum is made in 64 bits because a large id plus the base could overflow 32.
    const std::int64_t shifted = std::int64_t(id) + base_;
    if (shifted < 0 || shifted > 0x7ffffffe) return nullptr;
    return cache_->Get(std::int32_t(shifted));
}

}  // namespace zeb
