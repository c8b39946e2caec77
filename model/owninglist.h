// TOwningList, an ordered list that owns its elements: each is held by a
// std::unique_ptr and deleted with the list or when it leaves it, unless it
// is handed out with Release. Readers see plain pointers: indexing and
// iteration yield T*, which only observe.
//
//   list[0] --> T     owned; Release(i) hands element i over as a
//   list[1] --> T     std::unique_ptr and closes the gap
//   ...
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

template <typename T>
class TOwningList {
    using TItems = std::vector<std::unique_ptr<T>>;

  public:
    // Walks the elements as T*.
    class TIterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T*;
        using difference_type = std::ptrdiff_t;
        using pointer = T* const*;
        using reference = T*;

        TIterator() = default;
        explicit TIterator(typename TItems::const_iterator at) : at_(at) {}
        T* operator*() const { return at_->get(); }
        TIterator& operator++() {
            ++at_;
            return *this;
        }
        TIterator operator++(int) {
            TIterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const TIterator& other) const { return at_ == other.at_; }
        bool operator!=(const TIterator& other) const { return at_ != other.at_; }

      private:
        typename TItems::const_iterator at_;
    };

    TOwningList() = default;
    TOwningList(TOwningList&&) noexcept = default;
    TOwningList& operator=(TOwningList&&) noexcept = default;
    TOwningList(const TOwningList&) = delete;
    TOwningList& operator=(const TOwningList&) = delete;

    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(items_.size()); }
    // Element |i|, below the count.
    T* operator[](std::uint32_t i) const {
        assert(i < items_.size() && "TOwningList index out of range");
        return items_[i].get();
    }
    TIterator begin() const { return TIterator(items_.begin()); }
    TIterator end() const { return TIterator(items_.end()); }

    // Adds |item| at the end; a null item is ignored.
    void Append(std::unique_ptr<T> item) {
        if (item) items_.push_back(std::move(item));
    }
    // Adds |item| before element |at| (at most the count); a null item is
    // ignored.
    void Insert(std::uint32_t at, std::unique_ptr<T> item) {
        assert(at <= items_.size() && "TOwningList insertion past the end");
        if (item) items_.insert(items_.begin() + at, std::move(item));
    }
    // Puts |item| in the place of element |i| and hands the old one over.
    std::unique_ptr<T> Replace(std::uint32_t i, std::unique_ptr<T> item) {
        assert(i < items_.size() && item && "TOwningList replacement out of range");
        std::swap(items_[i], item);
        return item;
    }
    // Takes element |i| out, the later ones moving down by one, and hands it
    // over.
    std::unique_ptr<T> Release(std::uint32_t i) {
        assert(i < items_.size() && "TOwningList index out of range");
        std::unique_ptr<T> item = std::move(items_[i]);
        items_.erase(items_.begin() + i);
        return item;
    }
    // Takes element |i| out, moving the last element into its place, and
    // hands it over.
    std::unique_ptr<T> ReleaseMovingLast(std::uint32_t i) {
        assert(i < items_.size() && "TOwningList index out of range");
        std::unique_ptr<T> item = std::move(items_[i]);
        if (i + 1 < items_.size()) items_[i] = std::move(items_.back());
        items_.pop_back();
        return item;
    }
    // Deletes every element from |first| on for which |doomed| answers
    // true; the others keep their order.
    template <typename Predicate>
    void DeleteIf(Predicate doomed, std::uint32_t first = 0) {
        std::size_t kept = first;
        for (std::size_t i = first; i < items_.size(); ++i) {
            if (doomed(static_cast<const T*>(items_[i].get()))) {
                items_[i].reset();
            } else {
                if (kept != i) items_[kept] = std::move(items_[i]);
                ++kept;
            }
        }
        items_.resize(kept);
    }
    // Deletes the elements from |count| on (keeps the first |count|).
    void Truncate(std::uint32_t count) {
        if (count < items_.size()) items_.resize(count);
    }
    // Deletes every element, first to last.
    void Clear() {
        for (std::unique_ptr<T>& item : items_) item.reset();
        items_.clear();
    }

  private:
    TItems items_;
};
