// TPtrArray, the record of the program's growable pointer arrays: the
// elements lie in whole multiples of the granularity.
//
//   { granularity >= 1, capacity (a multiple of it), count, data }
#pragma once

#include <cstdint>

struct TPtrArray {
    std::uint32_t granularity = 8;
    std::uint32_t capacity = 0;
    std::uint32_t count = 0;
    void** data = nullptr;

    // The smallest multiple of the granularity not below |n| (0 for 0); a
    // granularity of 0 counts as 1. Saturates at the largest multiple
    // instead of wrapping.
    std::uint32_t RoundUpCapacity(std::uint32_t n) const;
    // The address of element |index|; the caller keeps it below the count.
    void** ElementAddress(std::uint32_t index) const { return data + index; }
    // Frees the elements' storage (taken with malloc or realloc; not what
    // they point to): no capacity, no count.
    void FreeData();
};
