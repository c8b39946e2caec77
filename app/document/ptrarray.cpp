// Growable pointer arrays.
#include "app/document/ptrarray.h"

#include <cstdlib>
#include <limits>

// Rounds a capacity up to a multiple of the granularity, 10 by 4 giving 12, and returns an array
// to its empty state.
std::uint32_t TPtrArray::RoundUpCapacity(std::uint32_t n) const {
    const std::uint32_t step = granularity > 0 ? granularity : 1;
    const std::uint32_t whole = n / step;
    if (n % step == 0) {
        return n;
    }
    // Computed in 64 bits so the check below can see an overflow.
    const std::uint64_t rounded = (static_cast<std::uint64_t>(whole) + 1) * step;
    if (rounded > std::numeric_limits<std::uint32_t>::max()) {
        return whole * step;
    }
    return static_cast<std::uint32_t>(rounded);
}

void TPtrArray::FreeData() {
    std::free(data);
    data = nullptr;
    capacity = 0;
    count = 0;
}
