// The introspective quicksort behind SortInts and SortCountPairs.
#include "zeb_core/sortints.h"

#include <algorithm>
#include <utility>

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

}  // namespace

void SortInts(std::int32_t* values, std::int32_t count) {
    // Equal integers cannot be told apart: the library's sort gives the
    // same order.
    if (count < 2) return;
    std::sort(values, values + count);
}

void SortCountPairs(CountPair* pairs, std::int32_t count) {
    if (count < 2) return;
    QuickSort(pairs, count, 0, [](const CountPair& p) { return p.count; });
}

}  // namespace zeb
