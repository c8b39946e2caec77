// Helpers over the pointer lists of the scene and its photographs: the
// linear search, and the one-based cursor of their iterations:
//
//   cursor = Has...();                 // 1 when the list is not empty, else 0
//   while (T* item = Next...(cursor))  // item k - 1; the cursor moves on,
//       use(item);                     // and drops to 0 after the last item
#pragma once

#include <cstdint>

#include "model/growarray.h"

// Cursor 0 yields null; a cursor k below the count yields element k - 1 and
// becomes k + 1; a cursor equal to the count yields the last element and
// becomes 0. A cursor past the count (the list shrank meanwhile) yields null
// and becomes 0.
template <typename T>
T* NextInList(const TGrowArray<T*>& list, std::uint32_t& cursor) {
    const std::uint32_t count = list.GetCount();
    if (cursor == 0 || cursor > count) {
        cursor = 0;
        return nullptr;
    }
    T* item = list[cursor - 1];
    cursor = cursor < count ? cursor + 1 : 0;
    return item;
}

// The index of the first element for which |matches| answers true: true and
// |index| when there is one; |index| is left alone otherwise.
template <typename T, typename Predicate>
bool FindInList(const TGrowArray<T*>& list, Predicate matches, std::uint32_t& index) {
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        if (matches(list[i])) {
            index = i;
            return true;
        }
    }
    return false;
}

// The index of |item| itself in |list|.
template <typename T>
bool FindPointerInList(const TGrowArray<T*>& list, const T* item, std::uint32_t& index) {
    return FindInList(
        list, [item](const T* element) { return element == item; }, index);
}

// Takes element |index| (below the count) out of |list|; the later elements
// move down by one.
template <typename T>
void RemoveFromList(TGrowArray<T*>& list, std::uint32_t index) {
    const std::uint32_t count = list.GetCount();
    for (std::uint32_t j = index + 1; j < count; ++j) list[j - 1] = list[j];
    list.SetCount(count - 1);
}
