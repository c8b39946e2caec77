// The texture cache: texture records by id, so that every reader of one
// file reaches the same record for one id whichever comes first. The cache
// neither owns nor references its records; a record leaves its slot when it
// is destroyed or changes owner. Each file read into one cache gets a view
// whose ids are shifted by the cache's size when the view was made.
//
//   slots:     [ r0 | -- | r2 | -- ]     -- : empty, its id on the free
//   free ids:  [ 1, 3 ]                       stack (last freed reused first)
#pragma once

#include <cstdint>
#include <mutex>

#include "zeb_core/dynarray.h"
#include "zeb_core/txtinfo.h"

namespace zeb {

class TxtCache {
  public:
    // Ids come from files: one beyond this throws ErrorX("TxtCache", ...)
    // instead of making that many slots.
    static constexpr std::int32_t kMaxId = 1 << 20;

    TxtCache() = default;
    // As Clear().
    virtual ~TxtCache();
    TxtCache(const TxtCache&) = delete;
    TxtCache& operator=(const TxtCache&) = delete;

    // Makes slot |id| exist and sets it aside: lower new ids go onto the
    // free stack; an empty existing slot leaves the free stack.
    void EnsureSlot(std::int32_t id);
    // A new default record in slot |id| (which must be empty), owned here.
    TxtInfo* CreateAt(std::int32_t id);
    // The record of |id|, made when the slot is empty; none for id < 0.
    TxtInfo* Get(std::int32_t id);
    // A free id (reused or the next beyond the end); no record is made.
    std::int32_t AllocId();
    TxtInfo* CreateNew();
    // Puts |record| in, keeping its id when it has one; -1 when it already
    // has an owner, its id is negative, or its slot is held.
    std::int32_t Add(TxtInfo* record);

    // Empties the record's slot (when it is there) and frees its id; the
    // record keeps id and owner.
    virtual void Detach(TxtInfo* record);
    // The record's picture changed; nothing here.
    virtual void Notify(TxtInfo* record);
    // Every record leaves; the records stay alive.
    virtual void Clear();

    std::int32_t SlotCount() const { return slots_.Count(); }
    const DynArray<std::int32_t>& FreeIds() const { return freeIds_; }

    bool powerOfTwo = false;
    bool square = false;

  private:
    DynArray<TxtInfo*> slots_;
    DynArray<std::int32_t> freeIds_;
};

// One file's window on a cache: its ids start at the cache's slot count
// when the view was made, and Get is serialised by the view's lock.
class TxtCacheView {
  public:
    explicit TxtCacheView(TxtCache& cache);

    // The cache's record of |id| + base; none when that is negative.
    TxtInfo* Get(std::int32_t id);
    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }
    std::int32_t Base() const { return base_; }

  private:
    std::mutex lock_;
    TxtCache* cache_;
    std::int32_t base_;
};

}  // namespace zeb
