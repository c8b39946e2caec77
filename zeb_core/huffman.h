// The static Huffman coder with escapes ("compr2.0"): values below 2^N have
// symbols of their own; a larger value is sent as an escape symbol that
// says how many low bits follow and carries its N leading bits:
//
//   u < 2^N:   symbol u
//   else:      k = bits(u) - N,  symbol (k << (N-1)) + (u >> k),  k raw bits
//
// The tree goes ahead of the data in preorder (inner 1, lower, upper; leaf
// 0 and the symbol in W bits). Signed values are folded first: 0, -1, 1,
// -2, 2 become 0, 1, 2, 3, 4.
#pragma once

#include <cstdint>

#include "zeb_core/bitstream.h"
#include "zeb_core/dynarray.h"

namespace zeb {

// Sign folding shared by the value coders.
inline std::uint32_t FoldSigned(std::int32_t v) {
    return (std::uint32_t(v) << 1) ^ (v < 0 ? ~0u : 0u);
}
inline std::int32_t UnfoldSigned(std::uint32_t u) {
    return std::int32_t((u >> 1) ^ (0u - (u & 1u)));
}

// A node of a code tree. A leaf keeps its code in |code| (first bit = most
// significant of |length|).
struct HuffmanNode {
    std::int32_t weight = 0;
    std::int32_t symbol = 0;
    HuffmanNode* lower = nullptr;
    HuffmanNode* upper = nullptr;
    std::int32_t length = 0;
    std::uint32_t code = 0;
    bool leaf = false;

    ~HuffmanNode();
    // Codes of every leaf below: lower 2 code, upper 2 code + 1. A tree
    // deeper than 32 levels throws ErrorX (its codes do not fit 32 bits).
    void AssignCodes(std::uint32_t prefix, std::int32_t depth);
};

// A binary min-heap of nodes by weight, with the sift rules that fix the
// tree shape (and every code) for equal weights.
class NodeHeap {
  public:
    NodeHeap() : nodes_(8) {}
    void Push(HuffmanNode* node);
    HuffmanNode* Pop();
    std::int32_t Count() const { return nodes_.Count(); }

  private:
    DynArray<HuffmanNode*> nodes_;
};

// Merges the two lightest nodes until one is left; returns it (null for an
// empty heap). The heap owns nothing afterwards.
HuffmanNode* BuildHuffmanTree(NodeHeap& heap);

class HuffmanEncoder {
  public:
    // |n| in 1..10: values below 2^n have symbols of their own. |isUnsigned|
    // codes the values as they are, without folding.
    explicit HuffmanEncoder(std::int32_t n, bool isUnsigned = false);
    ~HuffmanEncoder();
    HuffmanEncoder(const HuffmanEncoder&) = delete;
    HuffmanEncoder& operator=(const HuffmanEncoder&) = delete;

    void SetVerbose(bool on) { verbose_ = on; }

    // Builds the code for |values| (the values Put will get, in any order).
    void BuildCode(const DynArray<std::int32_t>& values);
    // 0 for an empty list; else 1, N (4 bits), W (5 bits) and the tree.
    void WriteHeader(BitStream& stream);
    // The code of |v|, then the raw bits of an escape. A value BuildCode did
    // not see throws ErrorX("huffman coder", ...).
    void Put(BitStream& stream, std::int32_t v);
    // When verbose: input and output bits, bits per number.
    void PrintSummary(const BitStream& stream) const;

  private:
    std::int32_t SymbolOf(std::uint32_t u, std::int32_t* rawBits) const;
    void WriteTree(BitStream& stream, const HuffmanNode* node, std::int32_t w) const;
    void LogLeaves(const HuffmanNode* node) const;

    std::int32_t n_;
    std::int32_t written_ = 0;
    std::int32_t announced_ = 0;
    std::int64_t headerStart_ = 0;
    std::int64_t dataStart_ = 0;
    HuffmanNode* root_ = nullptr;
    DynArray<HuffmanNode*> leaves_;
    bool verbose_ = false;
    bool unsigned_;
};

class HuffmanDecoder {
  public:
    explicit HuffmanDecoder(bool isUnsigned = false) : unsigned_(isUnsigned) {}
    ~HuffmanDecoder();
    HuffmanDecoder(const HuffmanDecoder&) = delete;
    HuffmanDecoder& operator=(const HuffmanDecoder&) = delete;

    // Reads a header; N above 10 throws BitStreamX("huffman coder: bad N"),
    // a damaged tree (deeper than 32 levels, a symbol no writer makes)
    // BitStreamX("huffman coder: bad tree").
    void ReadHeader(BitStream& stream);
    // The next value; after an empty header throws BitStreamX.
    std::int32_t Get();
    bool IsEmpty() const { return root_ == nullptr; }

  private:
    HuffmanNode* ReadTree(std::int32_t w, std::int32_t depth);

    BitStream* stream_ = nullptr;
    HuffmanNode* root_ = nullptr;
    std::int32_t n_ = 0;
    bool unsigned_;
};

}  // namespace zeb
