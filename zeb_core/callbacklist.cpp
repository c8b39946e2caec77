// Callback lists.
#include "zeb_core/callbacklist.h"

#include <algorithm>

namespace zeb {

// Calls or removes callbacks kept in a vector. Invoke runs over a copy, so a callback may change
// the list: one removed midway is still called this round, one added waits for the next Invoke.
void CallbackList::Invoke(void* argument) const {
    const std::vector<Entry> snapshot = entries_;
    for (const Entry& entry : snapshot) entry.function(argument, entry.data, entry);
}

bool CallbackList::Remove(Function function, void* data) {
    if (!function) {
        entries_.clear();
        return true;
    }
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return entry.function == function && (!data || entry.data == data);
    });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

}  // namespace zeb
