// The mesh library's growable array and its checked allocators.
//
// `DynArray<T>` is {data, count, capacity} over one block from the C heap.
// Elements move with the block, so T must be bitwise movable (plain values,
// pointers and the library's records made of such). Capacity 0 with data set
// marks a borrowed view of memory somebody else owns: it is never freed and
// must not be grown, resized or assigned to.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace zeb {

// realloc(|block|, |size|); a failed non-zero request throws
// MemErrorX("realloc failed", size) and leaves |block| as it was. A size of 0
// frees the block and returns null.
void* CheckedRealloc(void* block, std::size_t size);

// malloc(|size|); a failed non-zero request throws MemErrorX("malloc failed").
void* CheckedMalloc(std::size_t size);

template <typename T>
class DynArray {
  public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    DynArray() = default;
    // A borrowed view of |count| elements at |data|.
    DynArray(T* data, std::int32_t count) : data_(data), count_(count) {}
    // Room for |n| elements, none in use.
    explicit DynArray(std::int32_t n) { SetCapacity(n); }
    // |n| elements, each a copy of |fill|.
    DynArray(std::int32_t n, const T& fill) {
        SetCapacity(n);
        for (std::int32_t i = 0; i < n; ++i) new (data_ + i) T(fill);
        count_ = n;
    }
    DynArray(const DynArray& other) { *this = other; }
    DynArray(DynArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          count_(std::exchange(other.count_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    ~DynArray() {
        if (!IsBorrowed()) FreeStorage();
    }

    // Copies the elements of |other| into own storage.
    DynArray& operator=(const DynArray& other) {
        assert(!IsBorrowed() && "assigning to a borrowed view");
        if (this == &other) return *this;
        DestroyFrom(0);
        if (capacity_ < other.count_) SetCapacity(other.count_);
        for (std::int32_t i = 0; i < other.count_; ++i) new (data_ + i) T(other.data_[i]);
        count_ = other.count_;
        return *this;
    }
    DynArray& operator=(DynArray&& other) noexcept {
        if (this != &other) {
            if (!IsBorrowed()) FreeStorage();
            data_ = std::exchange(other.data_, nullptr);
            count_ = std::exchange(other.count_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }

    T* Data() { return data_; }
    const T* Data() const { return data_; }
    std::int32_t Count() const { return count_; }
    std::int32_t Capacity() const { return capacity_; }
    bool IsEmpty() const { return count_ == 0; }
    bool IsBorrowed() const { return capacity_ == 0 && data_ != nullptr; }

    // (Indices go to the pointer as unsigned numbers, which they are: a
    // checked build then tests one direction of the address arithmetic
    // instead of both.)
    T& operator[](std::int32_t i) {
        assert(i >= 0 && i < count_ && "index out of range");
        return data_[std::uint32_t(i)];
    }
    const T& operator[](std::int32_t i) const {
        assert(i >= 0 && i < count_ && "index out of range");
        return data_[std::uint32_t(i)];
    }
    T* begin() { return data_; }
    T* end() { return data_ + count_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + count_; }

    // Sets the count without constructing or destroying elements (plain
    // element types); |n| must not exceed the capacity.
    void SetCount(std::int32_t n) {
        assert(n >= 0 && (n <= capacity_ || IsBorrowed()) && "count beyond capacity");
        count_ = n;
    }

    // Makes room for |n| elements: capacity becomes max(2 x capacity, n).
    void Reserve(std::int32_t n) {
        if (n > capacity_) Reallocate(n > 2 * capacity_ ? n : 2 * capacity_);
    }
    // Makes room for |n| more elements.
    void Grow(std::int32_t n) { Reserve(count_ + n); }
    // Grows the storage to exactly |n| when |n| exceeds count and capacity;
    // a byte array also takes |n| as its count.
    void GrowTo(std::int32_t n) {
        if (n <= count_ || n <= capacity_) return;
        Reallocate(n);
        if constexpr (sizeof(T) == 1 && std::is_trivial_v<T>) count_ = n;
    }
    // Storage for exactly |n| elements; the count is cut to |n|.
    void SetCapacity(std::int32_t n) {
        if (n == capacity_) return;
        if (n < count_) DestroyFrom(n);
        Reallocate(n);
    }
    // Count := |n|, constructing new elements and destroying dropped ones.
    void Resize(std::int32_t n) {
        if (n < count_) {
            DestroyFrom(n);
            return;
        }
        Reserve(n);
        for (std::int32_t i = count_; i < n; ++i) new (data_ + i) T();
        count_ = n;
    }
    // Elements an empty array makes room for at its first Append: 32
    // bytes' worth, so that a short list costs one allocation rather than
    // one per doubling.
    static constexpr std::int32_t kFirstAppendCapacity =
        sizeof(T) >= 32 ? 1 : std::int32_t(32 / sizeof(T));

    // Appends a copy of |value| (which may be an element of this array); a
    // full array doubles its capacity, an empty one takes
    // kFirstAppendCapacity.
    void Append(const T& value) {
        if (count_ + 1 > capacity_) {
            T copy(value);
            Reserve(capacity_ == 0 ? kFirstAppendCapacity : count_ + 1);
            new (data_ + std::uint32_t(count_)) T(std::move(copy));
        } else {
            new (data_ + std::uint32_t(count_)) T(value);
        }
        ++count_;
    }
    // Destroys the elements and frees the block; the array becomes empty.
    void FreeStorage() {
        if (IsBorrowed()) {
            data_ = nullptr;
            count_ = 0;
            return;
        }
        DestroyFrom(0);
        CheckedRealloc(data_, 0);
        data_ = nullptr;
        capacity_ = 0;
    }

  private:
    void DestroyFrom(std::int32_t first) {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (std::int32_t i = first; i < count_; ++i) data_[i].~T();
        }
        if (first < count_) count_ = first;
    }
    void Reallocate(std::int32_t n) {
        assert(!IsBorrowed() && "growing a borrowed view");
        data_ = static_cast<T*>(CheckedRealloc(static_cast<void*>(data_),
                                               static_cast<std::size_t>(n) * sizeof(T)));
        capacity_ = n;
        if (count_ > n) count_ = n;
    }

    T* data_ = nullptr;
    std::int32_t count_ = 0;
    std::int32_t capacity_ = 0;
};

// True when |items| has fewer than 2 elements or each points at a larger
// value than the one before it.
bool IsStrictlyIncreasing(const DynArray<std::int32_t*>& items);

}  // namespace zeb
