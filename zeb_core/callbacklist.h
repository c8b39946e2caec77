// A list of (function, data) callbacks, called in the order they were added.
#pragma once

#include <cstdint>
#include <vector>

namespace zeb {

class CallbackList {
  public:
    struct Entry;
    using Function = void (*)(void* argument, void* data, const Entry& entry);
    struct Entry {
        Function function;
        void* data;
    };

    void Add(Function function, void* data) { entries_.push_back({function, data}); }
    // Calls every entry with (|argument|, its data, the entry), in order; an
    // entry may add or remove callbacks while the list is invoked.
    void Invoke(void* argument) const;
    // A null |function| empties the list (true). Otherwise removes the first
    // entry with |function| and |data| (any data when |data| is null),
    // keeping the order of the rest; false when none matches.
    bool Remove(Function function, void* data);
    std::int32_t Count() const { return std::int32_t(entries_.size()); }

  private:
    std::vector<Entry> entries_;
};

}  // namespace zeb
