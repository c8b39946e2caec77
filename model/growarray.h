// TGrowArray, the modeling core's growable array of plain values.
//
//   { granularity, capacity, count, items --> [e0 e1 ... e(count-1) | unused] }
//
// Storage is allocated in whole multiples of the granularity. Elements are
// copied bytewise: the array never runs their constructors or destructors,
// and new elements are left uninitialised. Two flavours share the record and
// the interface:
//   - point arrays (TVector2D, TVector3D: eGrowArrayKind::kPoints) live on
//     the C heap and resize whenever the capacity the count calls for
//     changes, up or down;
//   - lists (everything else: eGrowArrayKind::kList) take operator new
//     storage and only grow; a shrinking count keeps the capacity.
// Both free the storage when the count drops to 0.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

class TVector2D;
class TVector3D;

enum class eGrowArrayKind { kPoints, kList };

// Which flavour an element type gets by default.
template <typename T>
inline constexpr eGrowArrayKind kDefaultGrowArrayKind = eGrowArrayKind::kList;
template <>
inline constexpr eGrowArrayKind kDefaultGrowArrayKind<TVector2D> =
    eGrowArrayKind::kPoints;
template <>
inline constexpr eGrowArrayKind kDefaultGrowArrayKind<TVector3D> =
    eGrowArrayKind::kPoints;

// The bounding box type of a point type; specialised beside the box types.
template <typename T>
struct TBoundsOf;

template <typename T, eGrowArrayKind Kind = kDefaultGrowArrayKind<T>>
class TGrowArray {
  public:
    // Granularity 8, nothing allocated: the form in which lists start.
    TGrowArray() : granularity_(8), capacity_(0), count_(0), items_(nullptr) {}
    // Granularity 4 and |n| uninitialised elements, capacity exactly n.
    explicit TGrowArray(std::uint32_t n)
        : granularity_(4), capacity_(n), count_(n), items_(Allocate(n)) {}
    TGrowArray(const TGrowArray& other)
        : granularity_(other.granularity_),
          capacity_(other.capacity_),
          count_(other.count_),
          items_(nullptr) {
        if (other.count_ > 0) {
            items_ = Allocate(capacity_);
            std::memcpy(static_cast<void*>(items_), other.items_, sizeof(T) * count_);
        }
    }
    TGrowArray(TGrowArray&& other) noexcept
        : granularity_(other.granularity_),
          capacity_(other.capacity_),
          count_(other.count_),
          items_(other.items_) {
        other.capacity_ = 0;
        other.count_ = 0;
        other.items_ = nullptr;
    }
    TGrowArray& operator=(const TGrowArray& other) {
        if (this != &other) {
            TGrowArray copy(other);
            Swap(copy);
        }
        return *this;
    }
    TGrowArray& operator=(TGrowArray&& other) noexcept {
        if (this != &other) {
            TGrowArray taken(static_cast<TGrowArray&&>(other));
            Swap(taken);
        }
        return *this;
    }
    ~TGrowArray() { Free(items_); }

    std::uint32_t GetCount() const { return count_; }
    std::uint32_t GetCapacity() const { return capacity_; }
    std::uint32_t GetGranularity() const { return granularity_; }
    // The smallest multiple of the granularity that holds |count| (0 for 0).
    // The granularity is a power of two (4 or 8), so the rounding is a mask
    // rather than a division.
    std::uint32_t RoundUpCapacity(std::uint32_t count) const {
        assert((granularity_ & (granularity_ - 1)) == 0 && "granularity a power of two");
        return (count + granularity_ - 1) & ~(granularity_ - 1);
    }

    // Sets the number of elements; new ones are uninitialised. Point arrays
    // keep the capacity at RoundUpCapacity(n); lists only grow it. A count of
    // 0 frees the storage.
    void SetCount(std::uint32_t n) {
        if (n == count_) return;
        if (count_ == 0) {
            // Storage kept by RemoveAll is reused when it fits.
            const std::uint32_t c = RoundUpCapacity(n);
            const bool fits =
                Kind == eGrowArrayKind::kPoints ? c == capacity_ : c <= capacity_;
            if (items_ == nullptr || !fits) {
                Free(items_);
                capacity_ = c;
                items_ = Allocate(capacity_);
            }
        } else if (n == 0) {
            Free(items_);
            items_ = nullptr;
            capacity_ = 0;
        } else {
            const std::uint32_t c = RoundUpCapacity(n);
            const bool resize =
                Kind == eGrowArrayKind::kPoints ? c != capacity_ : c > capacity_;
            if (resize) {
                items_ = Reallocate(items_, count_ < n ? count_ : n, c);
                capacity_ = c;
            }
        }
        count_ = n;
    }

    // Sets the count to 0 but keeps the storage, for an array refilled
    // again and again.
    void RemoveAll() { count_ = 0; }

    // A copy of element |i|, which must be below the count.
    T Get(std::uint32_t i) const {
        assert(i < count_ && "TGrowArray::Get past the end");
        return items_[i];
    }
    // Sets element |i|, first lengthening the array to i + 1 when needed.
    void Set(std::uint32_t i, const T& value) {
        const T copy = value;  // |value| may live in the storage that moves
        if (i >= count_) SetCount(i + 1);
        items_[i] = copy;
    }
    // Element |i|, first lengthening the array to i + 1 when needed (so
    // reading past the end lengthens it; the new elements are uninitialised).
    T& operator[](std::uint32_t i) {
        if (i >= count_) SetCount(i + 1);
        return items_[i];
    }
    T& At(std::uint32_t i) { return (*this)[i]; }
    const T& operator[](std::uint32_t i) const {
        assert(i < count_ && "TGrowArray::operator[] past the end");
        return items_[i];
    }
    // Adds |value| after the last element.
    void Append(const T& value) {
        if (Kind == eGrowArrayKind::kList && count_ < capacity_) {
            // A list never shrinks its storage below the count, so the
            // element fits where SetCount would leave it.
            items_[count_++] = value;
            return;
        }
        Set(count_, value);
    }

    T* Data() { return items_; }
    const T* Data() const { return items_; }
    T* begin() { return items_; }
    T* end() { return items_ + count_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + count_; }

    // The box around the points: the zero box when empty, otherwise the box
    // at element 0 extended by every further element. Point arrays only.
    template <typename U = T>
    typename TBoundsOf<U>::Box GetBoundingBox() const {
        using Box = typename TBoundsOf<U>::Box;
        if (count_ == 0) return Box::Zero;
        Box box(items_[0], items_[0]);
        for (std::uint32_t i = 1; i < count_; ++i) box.Extend(items_[i]);
        return box;
    }

    void Swap(TGrowArray& other) noexcept {
        std::swap(granularity_, other.granularity_);
        std::swap(capacity_, other.capacity_);
        std::swap(count_, other.count_);
        std::swap(items_, other.items_);
    }

  private:
    static_assert(std::is_trivially_copyable_v<T>,
                  "TGrowArray holds plain values copied bytewise");

    static T* Allocate(std::uint32_t n) {
        if (n == 0) return nullptr;
        void* p = Kind == eGrowArrayKind::kPoints ? std::malloc(sizeof(T) * n)
                                                  : ::operator new(sizeof(T) * n);
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    static void Free(T* p) {
        if (p == nullptr) return;
        if (Kind == eGrowArrayKind::kPoints) {
            std::free(p);
        } else {
            ::operator delete(p);
        }
    }
    // Storage for |capacity| elements holding the first |keep| of |old|.
    static T* Reallocate(T* old, std::uint32_t keep, std::uint32_t capacity) {
        if (Kind == eGrowArrayKind::kPoints) {
            void* p = std::realloc(old, sizeof(T) * capacity);
            if (p == nullptr) throw std::bad_alloc();
            return static_cast<T*>(p);
        }
        T* fresh = Allocate(capacity);
        if (keep > 0) std::memcpy(static_cast<void*>(fresh), old, sizeof(T) * keep);
        Free(old);
        return fresh;
    }

    std::uint32_t granularity_;
    std::uint32_t capacity_;
    std::uint32_t count_;
    T* items_;
};
