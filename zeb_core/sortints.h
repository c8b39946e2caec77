// The library's integer sorts: plain integers by the standard sort, from
// 1024 of them on by their 11-bit digits; (symbol, count) pairs keyed by
// count by an introspective quicksort (median-of-three pivot, insertion
// sort below 20 elements, heap sort after 70 levels).
#pragma once

#include <cstdint>

namespace zeb {

struct CountPair {
    std::int32_t symbol = 0;
    std::int32_t count = 0;
};

// Sorts |values|[0 .. |count| - 1] into ascending order.
void SortInts(std::int32_t* values, std::int32_t count);
// Sorts |pairs| ascending by count; below 20 pairs equal counts keep their
// order, above it their order is not defined.
void SortCountPairs(CountPair* pairs, std::int32_t count);

}  // namespace zeb
