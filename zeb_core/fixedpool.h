// Three small allocation and flag structures of the mesh library:
// `FixedPool` hands out equal-sized elements from large blocks, `MarkBits`
// lends out runs of bits of one 32-bit word so that several algorithms can
// mark the same records at once, and `BitSet` is a growable set of bits.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "zeb_core/dynarray.h"

namespace zeb {

// Elements come from blocks of |perBlock| elements; a freed element goes on
// a free list (its first word is overwritten) and is handed out again first.
// Elements are 4-byte aligned within a block, so element addresses keep their
// two low bits 0. A pool given a smaller first block starts with a block of
// that many elements and doubles each next block up to |perBlock|, so that a
// pool that holds few elements takes little memory.
//
//   block:  [ previous block | element 0 | element 1 | ... | element n-1 ]
class FixedPool {
  public:
    // Element size: |size| rounded up to a multiple of 4 (and at least large
    // enough for the free-list link). A |firstBlock| of 0, or of more than
    // |perBlock|, makes every block |perBlock| elements.
    FixedPool(std::uint32_t size, std::uint32_t perBlock, std::uint32_t firstBlock = 0);
    ~FixedPool() { FreeAll(); }
    FixedPool(const FixedPool&) = delete;
    FixedPool& operator=(const FixedPool&) = delete;

    // An element of the pool's size; throws MemErrorX when a new block
    // cannot be allocated.
    void* Alloc();
    // Returns |element| (from this pool) for reuse.
    void Free(void* element);
    // Starts a new block; the rest of the current block is abandoned.
    void NewBlock();
    // Frees every block; the pool is empty and usable again afterwards, and
    // its next block is a first block again.
    void FreeAll();

    std::uint32_t ElementSize() const { return elementSize_; }
    // Elements of a full block, and of the pool's first block.
    std::uint32_t PerBlock() const { return perBlock_; }
    std::uint32_t FirstBlock() const { return firstBlock_; }
    // Bytes of a full block: the elements and the link to the previous block.
    std::size_t BlockBytes() const { return BlockBytes(perBlock_); }

  private:
    std::size_t BlockBytes(std::uint32_t elements) const;

    std::uint32_t elementSize_;
    std::uint32_t perBlock_;
    std::uint32_t firstBlock_;
    std::uint32_t nextBlock_;  // elements of the block NewBlock makes
    char* blocks_ = nullptr;
    char* freeList_ = nullptr;
    char* blockEnd_ = nullptr;
    char* next_ = nullptr;
};

// One 32-bit word of marks; a set bit is in use.
struct MarkBits {
    std::uint32_t word = 0;

    // A mask of |n| contiguous free bits, now marked used: the lowest run
    // that starts at bit 0 .. 31 - n and holds no used bit. 0 (and nothing
    // changed) for n = 0, n >= 32 or no such run.
    std::uint32_t Alloc(int n);
    // Clears the bits of |mask|.
    void Free(std::uint32_t mask) { word &= ~mask; }
};

// A set of |Count| bits; bit i is bit i mod 32 of word i / 32. Up to 64 bits
// live inline, more in a heap array. Bits above the count are kept 0.
class BitSet {
  public:
    BitSet() = default;
    explicit BitSet(std::int32_t n) { Resize(n, false); }
    BitSet(const BitSet& other);
    BitSet& operator=(const BitSet& other);
    ~BitSet();

    std::int32_t Count() const { return count_; }
    bool Get(std::int32_t i) const { return (words_[i >> 5] >> (i & 31)) & 1u; }
    void Set(std::int32_t i, bool on = true) {
        const std::uint32_t bit = 1u << (i & 31);
        words_[i >> 5] = on ? (words_[i >> 5] | bit) : (words_[i >> 5] & ~bit);
    }

    // Clears every bit.
    void Clear();
    // Count := |n| (negative counts as 0). With |keep| the first
    // min(n, old count) bits are kept; all other bits are 0.
    void Resize(std::int32_t n, bool keep);
    // Word by word over the bits both sets have.
    void Or(const BitSet& other);
    void AndNot(const BitSet& other);
    void Xor(const BitSet& other);
    bool Equals(const BitSet& other) const;
    // Removes the bits numbered in |indices| (ascending, distinct, below the
    // count); the remaining bits close up in order.
    void RemoveBits(const DynArray<std::int32_t>& indices);

    // One '0' or '1' per bit, bit 0 first.
    static std::ostream& Print(std::ostream& out, const BitSet& set);

  private:
    static std::int32_t WordsFor(std::int32_t n) { return (n + 31) / 32; }
    bool OnHeap() const { return words_ != inline_; }
    void ClearAboveCount();

    std::uint32_t inline_[2] = {0, 0};
    std::int32_t count_ = 0;
    std::uint32_t* words_ = inline_;
};

std::ostream& operator<<(std::ostream& out, const BitSet& set);

}  // namespace zeb
