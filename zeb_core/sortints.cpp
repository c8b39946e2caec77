// The introspective quicksort behind SortCountPairs, and the sorts behind
// SortInts.
#include "zeb_core/sortints.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

namespace zeb {

namespace {

constexpr std::int32_t kInsertionBelow = 20;
constexpr int kMaxLevels = 70;

template <class T, class Key>
void InsertionSort(T* a, std::int32_t n, Key key) {
    for (std::int32_t i = 1; i < n; ++i) {
        T item = a[i];
        std::int32_t j = i;
        for (; j > 0 && key(item) < key(a[j - 1]); --j) a[j] = a[j - 1];
        a[j] = item;
    }
}

template <class T, class Key>
void SiftDown(T* a, std::int32_t root, std::int32_t n, Key key) {
    for (;;) {
        std::int32_t child = 2 * root + 1;
        if (child >= n) return;
        if (child + 1 < n && key(a[child]) < key(a[child + 1])) ++child;
        if (!(key(a[root]) < key(a[child]))) return;
        std::swap(a[root], a[child]);
        root = child;
    }
}

template <class T, class Key>
void HeapSort(T* a, std::int32_t n, Key key) {
    for (std::int32_t i = n / 2 - 1; i >= 0; --i) SiftDown(a, i, n, key);
    for (std::int32_t end = n - 1; end > 0; --end) {
        std::swap(a[0], a[end]);
        SiftDown(a, 0, end, key);
    }
}

// Quicksort on a[0 .. n-1]; the smaller side recurses, the larger loops,
// so the stack stays logarithmic.
template <class T, class Key>
void QuickSort(T* a, std::int32_t n, int levels, Key key) {
    while (n >= kInsertionBelow) {
        if (levels >= kMaxLevels) {
            HeapSort(a, n, key);
            return;
        }
        ++levels;
        // Median of the first, middle and last element moves to the front.
        const std::int32_t mid = n / 2;
        if (key(a[mid]) < key(a[0])) std::swap(a[mid], a[0]);
        if (key(a[n - 1]) < key(a[0])) std::swap(a[n - 1], a[0]);
        if (key(a[n - 1]) < key(a[mid])) std::swap(a[n - 1], a[mid]);
        std::swap(a[0], a[mid]);
        const auto pivot = key(a[0]);
        // Hoare partition around the pivot.
        std::int32_t i = 0;
        std::int32_t j = n;
        for (;;) {
            do ++i;
            while (i < n && key(a[i]) < pivot);
            do --j;
            while (pivot < key(a[j]));
            if (i >= j) break;
            std::swap(a[i], a[j]);
        }
        std::swap(a[0], a[j]);
        const std::int32_t left = j;
        const std::int32_t right = n - j - 1;
        if (left < right) {
            QuickSort(a, left, levels, key);
            a += j + 1;
            n = right;
        } else {
            QuickSort(a + j + 1, right, levels, key);
            n = left;
        }
    }
    InsertionSort(a, n, key);
}

// Long lists by their digits from the lowest, 11 bits a pass, on the
// distance from the smallest value: as many passes as the range needs.
void RadixSort(std::int32_t* values, std::int32_t count) {
    const auto [lowest, highest] = std::minmax_element(values, values + count);
    const std::int64_t low = *lowest;
    const auto range = std::uint32_t(std::int64_t(*highest) - low);
    if (range == 0) return;
    constexpr int kDigit = 11;
    constexpr std::uint32_t kMask = (1u << kDigit) - 1;
    const int passes = (std::bit_width(range) + kDigit - 1) / kDigit;
    const auto n = std::size_t(count);
    std::vector<std::uint32_t> from(n), to(n);
    for (std::size_t i = 0; i < n; ++i)
        from[i] = std::uint32_t(std::int64_t(values[i]) - low);
    std::vector<std::uint32_t> start(kMask + 1);
    for (int pass = 0; pass < passes; ++pass) {
        const int shift = kDigit * pass;
        std::fill(start.begin(), start.end(), 0u);
        for (const std::uint32_t v : from) ++start[(v >> shift) & kMask];
        std::uint32_t sum = 0;
        for (std::uint32_t& s : start) sum += std::exchange(s, sum);
        for (const std::uint32_t v : from) to[start[(v >> shift) & kMask]++] = v;
        from.swap(to);
    }
    for (std::size_t i = 0; i < n; ++i)
        values[i] = std::int32_t(std::int64_t(from[i]) + low);
}

constexpr std::int32_t kRadixFrom = 1024;

}  // namespace

void SortInts(std::int32_t* values, std::int32_t count) {
    // Equal integers cannot be told apart: any sort gives the same order.
    if (count < 2) return;
    if (count >= kRadixFrom) {
        RadixSort(values, count);
        return;
    }
    std::sort(values, values + count);
}

void SortCountPairs(CountPair* pairs, std::int32_t count) {
    if (count < 2) return;
    QuickSort(pairs, count, 0, [](const CountPair& p) { return p.count; });
}

}  // namespace zeb
