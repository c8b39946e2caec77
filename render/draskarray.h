// TDraskArray: the engine's growable array in engine memory.
//
// Header {count, capacity, flags, data}; flags: bit 31 the array owns its
// block and frees it, bit 30 new memory is zero-filled, bit 29 a foreign
// block that is never reallocated, bits 0-28 the growth granularity.
// Growing rounds the capacity up to a multiple of the granularity, or with
// granularity 0 doubles it until it holds the count. Elements are moved as
// bytes, so they must be trivially copyable.
#pragma once

#include <cstdint>
#include <type_traits>

#include "render/draskmemory.h"

inline constexpr std::uint32_t kDraskArrayOwns = 1u << 31;
inline constexpr std::uint32_t kDraskArrayZeroFill = 1u << 30;
inline constexpr std::uint32_t kDraskArrayForeign = 1u << 29;
inline constexpr std::uint32_t kDraskArrayGranularityMask = (1u << 29) - 1u;

template <typename T>
class TDraskArray {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    std::uint32_t count = 0;
    std::uint32_t capacity = 0;
    std::uint32_t flags = 0;
    T* data = nullptr;

    // Clears the header, owns, sets |granularity| and the zero-fill bit,
    // allocates |capacity| elements when nonzero and sets the count. Fails,
    // leaving an empty array, when |count| exceeds |capacity| or memory
    // cannot be had.
    bool Init(std::uint32_t count_, std::uint32_t capacity_, std::uint32_t granularity,
              bool zeroFill) {
        *this = TDraskArray{};
        flags = kDraskArrayOwns | (granularity & kDraskArrayGranularityMask) |
                (zeroFill ? kDraskArrayZeroFill : 0u);
        if (count_ > capacity_) return false;
        if (capacity_ && !Resize(capacity_)) return false;
        count = count_;
        return true;
    }

    // Describes |capacity_| elements at |block| that the array never
    // reallocates or frees.
    void InitForeign(T* block, std::uint32_t count_, std::uint32_t capacity_) {
        *this = TDraskArray{};
        flags = kDraskArrayOwns | kDraskArrayForeign;
        data = block;
        capacity = capacity_;
        count = count_ <= capacity_ ? count_ : capacity_;
    }

    std::uint32_t granularity() const { return flags & kDraskArrayGranularityMask; }
    bool foreign() const { return flags & kDraskArrayForeign; }

    // Sets the count, growing the capacity by the rules; false (count and
    // block unchanged) when the block cannot grow.
    bool SetCount(std::uint32_t n) {
        if (n > capacity) {
            if (foreign()) return false;
            std::uint64_t grown;
            const std::uint32_t g = granularity();
            if (g) {
                grown = (std::uint64_t(n) + g - 1) / g * g;
            } else {
                grown = capacity ? capacity : n;
                while (grown < n) grown *= 2;
            }
            if (grown > 0xFFFFFFFFu || !Resize(std::uint32_t(grown))) return false;
        }
        count = n;
        return true;
    }

    // Sets the capacity exactly (0 frees the block), lowering the count to
    // at most |n|; a foreign block can only be lowered.
    bool SetCapacity(std::uint32_t n) {
        if (foreign()) {
            if (n > capacity) return false;
            capacity = n;
        } else if (n == 0) {
            DraskFree(data);
            data = nullptr;
            capacity = 0;
        } else if (!Resize(n)) {
            return false;
        }
        if (count > n) count = n;
        return true;
    }

    // For an owning array frees its own block and zeroes the header.
    void Free() {
        if (!(flags & kDraskArrayOwns)) return;
        if (!foreign()) DraskFree(data);
        *this = TDraskArray{};
    }

    T& operator[](std::uint32_t i) { return data[i]; }
    const T& operator[](std::uint32_t i) const { return data[i]; }

  private:
    bool Resize(std::uint32_t n) {
        const std::uint64_t bytes = std::uint64_t(n) * sizeof(T);
        if (bytes > 0x7FFFFFFFu) return false;
        const std::uint32_t zero = (flags & kDraskArrayZeroFill) ? 1u : 0u;
        void* block = data ? DraskReallocate(data, std::uint32_t(bytes), zero)
                           : DraskAllocate(std::uint32_t(bytes), zero);
        if (!block) return false;
        data = static_cast<T*>(block);
        capacity = n;
        return true;
    }
};
