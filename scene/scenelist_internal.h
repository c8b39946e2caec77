// Helpers over the lists of the scene and its photographs (TOwningList, or
// any list with GetCount and an operator[] that yields pointers): the
// linear search, and the one-based cursor of their iterations:
//
//   cursor = Has...();                 // 1 when the list is not empty, else 0
//   while (T* item = Next...(cursor))  // item k - 1; the cursor moves on,
//       use(item);                     // and drops to 0 after the last item
#pragma once

#include <cstdint>

// Cursor 0 yields null; a cursor k below the count yields element k - 1 and
// becomes k + 1; a cursor equal to the count yields the last element and
// becomes 0. A cursor past the count (the list shrank meanwhile) yields null
// and becomes 0.
template <typename List>
auto NextInList(const List& list, std::uint32_t& cursor) -> decltype(list[0]) {
    const std::uint32_t count = list.GetCount();
    if (cursor == 0 || cursor > count) {
        cursor = 0;
        return nullptr;
    }
    auto item = list[cursor - 1];
    cursor = cursor < count ? cursor + 1 : 0;
    return item;
}

// The index of the first element for which |matches| answers true: true and
// |index| when there is one; |index| is left alone otherwise.
template <typename List, typename Predicate>
bool FindInList(const List& list, Predicate matches, std::uint32_t& index) {
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        if (matches(list[i])) {
            index = i;
            return true;
        }
    }
    return false;
}

// The index of |item| itself in |list|.
template <typename List, typename T>
bool FindPointerInList(const List& list, const T* item, std::uint32_t& index) {
    return FindInList(
        list, [item](const T* element) { return element == item; }, index);
}
