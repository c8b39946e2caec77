// The index coder: a list of integers from a known range, each stored by
// repeated halving of the range, guided by a split tree built from the
// sorted values and sent ahead of them.
//
//   node (S, L):  values in [lo, L) go lower, values in [S, hi) upper;
//                 the gap [L, S) holds no value.
//
//        [lo ......... L)   gap   [S ......... hi)
//            lower subtree             upper subtree
//
// A value costs one path bit per node it passes, then the halving steps
// of the range its leaf is left with; a single distinct value costs none.
#pragma once

#include <cstdint>
#include <vector>

#include "zeb_core/bitstream.h"
#include "zeb_core/dynarray.h"
#include "zeb_core/fixedpool.h"

namespace zeb {

struct IndexNode {
    std::int32_t split = 0;    // S
    std::int32_t leftEnd = 0;  // L
    IndexNode* lower = nullptr;
    IndexNode* upper = nullptr;
};

// Bits that halving |v| in [lo, hi) takes.
std::int32_t HalvingSteps(std::int32_t v, std::int32_t lo, std::int32_t hi);
// The sum of HalvingSteps over the sorted values a[0 .. m), all in the
// range of |n| values from |lo| on.
std::int64_t TotalHalvingSteps(const std::int32_t* a, std::int32_t m, std::int64_t lo,
                               std::uint32_t n);

class IndexCoder {
  public:
    IndexCoder();

    // Values to encode; the caller fills them before writing the header.
    DynArray<std::int32_t>& Values() { return values_; }
    // Index of the next value to encode; the caller advances it.
    std::int32_t cursor = 0;
    // Print the field statistics in Begin.
    bool statistics = false;

    // WriteHeader, then the statistics under |name| (may be null) when the
    // statistics flag is set.
    void Begin(BitStream& stream, const char* name);
    // Builds the tree from the values and writes sign, |minimum|, range and
    // tree; the cursor returns to 0.
    void WriteHeader(BitStream& stream);
    // Writes |v|, which must be one of the listed values: a value outside
    // them throws ErrorX("IndexCoder", ...) instead of writing another one.
    void Encode(BitStream& stream, std::int32_t v);

    std::int32_t Minimum() const { return minimum_; }
    std::int32_t End() const { return end_; }
    const IndexNode* Root() const { return root_; }
    // Bits of the header and of all values, for the statistics.
    std::int32_t BitCount() const { return bitCount_; }

  private:
    std::int32_t BuildTree();
    std::int32_t BuildNode(const std::int32_t* a, std::int32_t m, std::int32_t hi,
                           IndexNode** link);
    void WriteTree(BitStream& stream, const IndexNode* node, std::int32_t lo,
                   std::int32_t hi);
    // The codes of the sorted values a[0 .. end), all in [lo, hi) below
    // |node|, whose path so far is the |count| low bits of |bits|, into the
    // table (those of kCountShift bits or more are left out).
    void FillCodes(const IndexNode* node, std::int32_t lo, std::int32_t hi,
                   std::uint64_t bits, int count, const std::int32_t* a,
                   const std::int32_t* end);

    FixedPool pool_;
    std::int32_t minimum_ = 0;
    std::int32_t end_ = 1;
    IndexNode* root_ = nullptr;
    DynArray<std::int32_t> scratch_;
    DynArray<std::int32_t> values_;
    std::int32_t bitCount_ = 0;
    // The code of each listed value, by value - minimum, when the range is
    // short beside the list: its bits below kCountShift, its bit count + 1
    // above (0: not listed, or its code too long to keep).
    static constexpr int kCountShift = 57;
    static constexpr std::uint64_t kCodeBits = (std::uint64_t{1} << kCountShift) - 1;
    static constexpr std::int64_t kMostCodes = std::int64_t(1) << 22;
    std::vector<std::uint64_t> codes_;
};

class IndexDecoder {
  public:
    // Split trees nest no deeper than this in any list the writer makes;
    // a deeper tree is refused as damaged.
    static constexpr std::int32_t kMaxDepth = 1024;

    IndexDecoder();

    // Reads sign, magnitude, range and tree. A damaged header throws
    // ErrorX("IndexDecoder", ...) (range out of 32 bits, tree too deep).
    void ReadHeader(BitStream& stream);
    std::int32_t Decode(BitStream& stream);

    std::int32_t Minimum() const { return minimum_; }
    std::int32_t End() const { return end_; }
    const IndexNode* Root() const { return root_; }

  private:
    IndexNode* ReadTree(BitStream& stream, std::int32_t lo, std::int32_t hi,
                        std::int32_t depth);

    // Where the walk down the tree stands after the first kStartBits bits of
    // a value (fewer if it reached a leaf): one entry for each pattern of
    // them, the first bit lowest, made after kStartAfter values.
    struct Start {
        const IndexNode* node;
        std::int32_t lo, hi;
        std::int32_t used;
    };
    static constexpr int kStartBits = 8;
    static constexpr std::int32_t kStartAfter = 64;
    void MakeStarts();

    FixedPool pool_;
    IndexNode* root_ = nullptr;
    std::int32_t minimum_ = 0;
    std::int32_t end_ = 1;
    std::int32_t decoded_ = 0;
    std::vector<Start> starts_;
};

}  // namespace zeb
