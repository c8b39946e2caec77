// Fixed pools, mark words and bit sets.
#include "zeb_core/fixedpool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace zeb {

// ---- FixedPool --------------------------------------------------------------

FixedPool::FixedPool(std::uint32_t size, std::uint32_t perBlock, std::uint32_t firstBlock)
    : elementSize_(std::max<std::uint32_t>((size + 3) & ~3u, sizeof(char*))),
      perBlock_(std::max<std::uint32_t>(perBlock, 1)),
      firstBlock_(firstBlock == 0 || firstBlock > perBlock_ ? perBlock_ : firstBlock),
      nextBlock_(firstBlock_) {}

// Each block starts with a pointer to the block allocated before it, followed by the elements.
std::size_t FixedPool::BlockBytes(std::uint32_t elements) const {
    return std::size_t{elementSize_} * elements + sizeof(char*);
}

void FixedPool::NewBlock() {
    const std::size_t bytes = BlockBytes(nextBlock_);
    char* block = static_cast<char*>(CheckedMalloc(bytes));
    std::memcpy(block, &blocks_, sizeof blocks_);
    blocks_ = block;
    next_ = block + sizeof(char*);
    blockEnd_ = block + bytes;
    // Blocks double up to the cap: with perBlock_ 100 and a first block of 10 the sizes are 10,
    // 20, 40, 80, 100. Comparing with half the cap keeps the doubling from overflowing.
    nextBlock_ = nextBlock_ <= perBlock_ / 2 ? 2 * nextBlock_ : perBlock_;
}

// Reuses the most recently freed element first and only then cuts a new one from the current
// block. The memory is not cleared.
void* FixedPool::Alloc() {
    if (freeList_) {
        char* element = freeList_;
        // Elements are only 4-byte aligned: the link is copied, not loaded.
        std::memcpy(&freeList_, element, sizeof freeList_);
        return element;
    }
    // Equality suffices, because a block holds a whole number of elements and next_ advances by
    // exactly one.
    if (next_ == nullptr || next_ == blockEnd_) NewBlock();
    char* element = next_;
    next_ += elementSize_;
    return element;
}

// The link overwrites the element's first bytes, which is why elements are never smaller than a
// pointer. Freeing the same element twice would corrupt the list.
void FixedPool::Free(void* element) {
    std::memcpy(element, &freeList_, sizeof freeList_);
    freeList_ = static_cast<char*>(element);
}

void FixedPool::FreeAll() {
    while (blocks_) {
        char* previous;
        // The link lies inside the block, so it has to be read before the block is freed.
        std::memcpy(&previous, blocks_, sizeof previous);
        std::free(blocks_);
        blocks_ = previous;
    }
    freeList_ = blockEnd_ = next_ = nullptr;
    nextBlock_ = firstBlock_;
}

// ---- MarkBits ---------------------------------------------------------------

std::uint32_t MarkBits::Alloc(int n) {
    // Zero means no bits were allocated; the check also keeps the shift below from reaching the
    // word's width.
    if (n <= 0 || n >= 32) return 0;
    const std::uint32_t run = (1u << n) - 1;
    // The highest start puts the run's top bit at 30, so bit 31 is never handed out: for n = 3 the
    // last mask covers bits 28 to 30.
    for (int start = 0; start <= 31 - n; ++start) {
        const std::uint32_t mask = run << start;
        if ((word & mask) == 0) {
            word |= mask;
            return mask;
        }
    }
    return 0;
}

// ---- BitSet -----------------------------------------------------------------

BitSet::BitSet(const BitSet& other) {
    *this = other;
}

BitSet& BitSet::operator=(const BitSet& other) {
    if (this == &other) return *this;
    Resize(other.count_, false);
    std::copy(other.words_, other.words_ + WordsFor(count_), words_);
    return *this;
}

BitSet::~BitSet() {
    if (OnHeap()) std::free(words_);
}

void BitSet::Clear() {
    std::fill(words_, words_ + WordsFor(count_), 0u);
}

void BitSet::ClearAboveCount() {
    // For 40 bits the second word keeps its low 8. A multiple of 32 has no partial word, and the
    // index could lie past the end.
    if (count_ % 32 != 0) words_[count_ / 32] &= (1u << (count_ % 32)) - 1;
}

// Bits gained by growing are zero, and without keep a changed size clears the whole set.
void BitSet::Resize(std::int32_t n, bool keep) {
    n = std::max(n, 0);
    if (n == count_) return;
    const std::int32_t words = WordsFor(n);
    std::uint32_t* target =
        words < 3
            ? inline_
            : static_cast<std::uint32_t*>(CheckedMalloc(sizeof(std::uint32_t) * words));
    const std::int32_t keptBits = keep ? std::min(n, count_) : 0;
    const std::int32_t keptWords = WordsFor(keptBits);
    // Ascending copy: when old and new storage are both inline, each word is
    // read before it is written.
    for (std::int32_t w = 0; w < words; ++w) target[w] = w < keptWords ? words_[w] : 0u;
    if (OnHeap()) std::free(words_);
    words_ = target;
    if (words < 3) std::fill(inline_ + words, inline_ + 2, 0u);
    // The count is lowered for a moment so that ClearAboveCount wipes what lies above the kept
    // bits in their last word; the real size follows.
    count_ = keptBits;
    ClearAboveCount();
    count_ = n;
}

void BitSet::Or(const BitSet& other) {
    const std::int32_t words = WordsFor(std::min(count_, other.count_));
    for (std::int32_t w = 0; w < words; ++w) words_[w] |= other.words_[w];
    // A longer other set may bring in bits above this set's size, which Equals would then see.
    ClearAboveCount();
}

// Can only clear bits, so the tail needs no masking.
void BitSet::AndNot(const BitSet& other) {
    const std::int32_t words = WordsFor(std::min(count_, other.count_));
    for (std::int32_t w = 0; w < words; ++w) words_[w] &= ~other.words_[w];
}

void BitSet::Xor(const BitSet& other) {
    const std::int32_t words = WordsFor(std::min(count_, other.count_));
    for (std::int32_t w = 0; w < words; ++w) words_[w] ^= other.words_[w];
    ClearAboveCount();
}

bool BitSet::Equals(const BitSet& other) const {
    if (count_ != other.count_) return false;
    // Compares whole words, which relies on unused bits in the last word being zero.
    return std::equal(words_, words_ + WordsFor(count_), other.words_);
}

// The indices must be ascending, distinct and in range, because a single pass compares each
// position with the next index only. Removing 1 and 3 from five bits moves old bits 0, 2, 4 to 0,
// 1, 2.
void BitSet::RemoveBits(const DynArray<std::int32_t>& indices) {
    if (indices.IsEmpty()) return;
    BitSet kept(count_ - indices.Count());
    std::int32_t next = 0;
    std::int32_t removed = 0;
    for (std::int32_t i = 0; i < count_; ++i) {
        if (removed < indices.Count() && indices[removed] == i) {
            ++removed;
            continue;
        }
        kept.Set(next++, Get(i));
    }
    *this = kept;
}

std::ostream& BitSet::Print(std::ostream& out, const BitSet& set) {
    for (std::int32_t i = 0; i < set.count_; ++i) out << (set.Get(i) ? '1' : '0');
    return out;
}

std::ostream& operator<<(std::ostream& out, const BitSet& set) {
    return BitSet::Print(out, set);
}

}  // namespace zeb
