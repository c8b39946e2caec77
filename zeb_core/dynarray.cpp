// Checked allocation for the mesh library.
#include "zeb_core/dynarray.h"

#include <cstdlib>

#include "zeb_core/errorx.h"
#include "zeb_core/zebsys.h"

namespace zeb {

void* CheckedRealloc(void* block, std::size_t size) {
    // Handled apart because realloc with size 0 is not portable; null here means an empty block,
    // not a failure.
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    // A simulated failure skips realloc altogether, so the old block stays valid just as after a
    // real one.
    void* grown = sys::AllocationShouldFail() ? nullptr : std::realloc(block, size);
    if (!grown) throw MemErrorX("realloc failed", static_cast<std::int64_t>(size));
    return grown;
}

void* CheckedMalloc(std::size_t size) {
    if (size == 0) return nullptr;
    void* block = sys::AllocationShouldFail() ? nullptr : std::malloc(size);
    if (!block) throw MemErrorX("malloc failed", static_cast<std::int64_t>(size));
    return block;
}

bool IsStrictlyIncreasing(const DynArray<std::int32_t*>& items) {
    for (std::int32_t i = 1; i < items.Count(); ++i) {
        // Equal neighbours fail too: 1, 2, 2 gives false. Every pointer is dereferenced once there
        // are two, so none may be null.
        if (!(*items[i] > *items[i - 1])) return false;
    }
    return true;
}

}  // namespace zeb
