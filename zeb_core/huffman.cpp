// Code construction (heap, tree, codes), header and tree layout, value
// coding with escapes, and the decoder with its checks on damaged trees.
#include "zeb_core/huffman.h"

#include "zeb_core/errorx.h"

#include <bit>
#include <memory>

namespace zeb {

namespace {

constexpr std::int32_t kMaxN = 10;
constexpr std::int32_t kMaxDepth = 32;
constexpr std::int32_t kInitialSymbols = 15;

std::string CodeBits(const HuffmanNode& leaf) {
    std::string bits;
    for (std::int32_t i = leaf.length - 1; i >= 0; --i) {
        bits += ((leaf.code >> i) & 1u) ? '1' : '0';
    }
    return bits;
}

}  // namespace

// ---------------------------------------------------------------------------
// Nodes, heap, tree

HuffmanNode::~HuffmanNode() {
    delete lower;
    delete upper;
}

void HuffmanNode::AssignCodes(std::uint32_t prefix, std::int32_t depth) {
    // The leaf test comes before the depth check, so a leaf at depth 32 is still accepted and only
    // an inner node there throws. A tree that is a single leaf gets a code of length 0.
    if (leaf) {
        code = prefix;
        length = depth;
        return;
    }
    if (depth >= kMaxDepth) {
        throw ErrorX("huffman coder", "code tree deeper than 32 levels", false);
    }
    lower->AssignCodes(prefix << 1, depth + 1);
    upper->AssignCodes((prefix << 1) | 1u, depth + 1);
}

void NodeHeap::Push(HuffmanNode* node) {
    if (nodes_.Count() == nodes_.Capacity()) nodes_.Reserve(2 * nodes_.Capacity());
    nodes_.Append(node);
    HuffmanNode** a = nodes_.Data();
    for (std::int32_t i = nodes_.Count() - 1; i > 0;) {
        const std::int32_t parent = (i - 1) / 2;
        // The strict comparison leaves a new node below a parent of equal weight. Allowing
        // equality here or in Pop would give other trees, and so other bits, for the same counts.
        if (!(a[i]->weight < a[parent]->weight)) break;
        std::swap(a[i], a[parent]);
        i = parent;
    }
}

HuffmanNode* NodeHeap::Pop() {
    if (nodes_.IsEmpty()) return nullptr;
    HuffmanNode** a = nodes_.Data();
    HuffmanNode* top = a[0];
    const std::int32_t n = nodes_.Count() - 1;
    // The last node fills the gap at the root and sinks below its lighter child, the left one on a
    // tie.
    a[0] = a[n];
    nodes_.SetCount(n);
    for (std::int32_t i = 0;;) {
        const std::int32_t left = 2 * i + 1;
        if (left >= n) break;
        std::int32_t child = left;
        if (left + 1 < n && a[left + 1]->weight < a[left]->weight) child = left + 1;
        if (!(a[child]->weight < a[i]->weight)) break;
        std::swap(a[i], a[child]);
        i = child;
    }
    return top;
}

// The first node popped becomes lower. Counts of 1, 1 and 2 for symbols 0, 1 and 2 first join 0
// and 1 to a node of weight 2; symbol 2 is in the heap already and wins the tie, so symbol 2 gets
// code 0, symbol 0 gets 10 and symbol 1 gets 11.
HuffmanNode* BuildHuffmanTree(NodeHeap& heap) {
    while (heap.Count() >= 2) {
        auto* node = new HuffmanNode;
        node->lower = heap.Pop();
        node->upper = heap.Pop();
        node->weight = node->lower->weight + node->upper->weight;
        heap.Push(node);
    }
    return heap.Pop();
}

// ---------------------------------------------------------------------------
// HuffmanEncoder

HuffmanEncoder::HuffmanEncoder(std::int32_t n, bool isUnsigned)
    : n_(n), unsigned_(isUnsigned) {
    // An N of 0 would make SymbolOf shift by -1.
    if (n < 1 || n > kMaxN) {
        STR text;
        text << "N of " << n << " is outside 1.." << kMaxN;
        throw ErrorX("huffman coder", text.Text(), true);
    }
}

HuffmanEncoder::~HuffmanEncoder() {
    delete root_;
}

// With N = 3, u = 20 is 10100 in binary, five bits, so k = 2, the leading bits are 5 and the
// symbol is 8 + 5 = 13; the two low bits 00 follow raw. Since u >> k lies in 4..7, each k fills
// its own block of four symbols: 8..11 for k = 1, 12..15 for k = 2.
std::int32_t HuffmanEncoder::SymbolOf(std::uint32_t u, std::int32_t* rawBits) const {
    if (u < (1u << n_)) {
        *rawBits = 0;
        return std::int32_t(u);
    }
    const std::int32_t k = std::int32_t(std::bit_width(u)) - n_;
    *rawBits = k;
    return (k << (n_ - 1)) + std::int32_t(u >> k);
}

void HuffmanEncoder::BuildCode(const DynArray<std::int32_t>& values) {
    announced_ = values.Count();
    written_ = 0;
    if (announced_ == 0) return;

    DynArray<std::int32_t> counts(kInitialSymbols, 0);
    for (std::int32_t v : values) {
        std::int32_t raw = 0;
        const std::uint32_t u = unsigned_ ? std::uint32_t(v) : FoldSigned(v);
        const std::int32_t s = SymbolOf(u, &raw);
        while (counts.Count() <= s) counts.Append(0);
        ++counts[s];
    }

    // Deleting the old tree also invalidates leaves_, which is therefore replaced right after: it
    // holds only borrowed pointers into the tree, indexed by symbol and null for symbols that did
    // not occur.
    delete root_;
    root_ = nullptr;
    leaves_ = DynArray<HuffmanNode*>(counts.Count(), nullptr);
    NodeHeap heap;
    for (std::int32_t s = 0; s < counts.Count(); ++s) {
        if (counts[s] == 0) continue;
        auto* leaf = new HuffmanNode;
        leaf->weight = counts[s];
        leaf->symbol = s;
        leaf->leaf = true;
        leaves_[s] = leaf;
        heap.Push(leaf);
    }
    root_ = BuildHuffmanTree(heap);
    root_->AssignCodes(0, 0);
}

// L leaves take L * (w + 1) + L - 1 bits: three symbols at w = 4 cost 17.
void HuffmanEncoder::WriteTree(BitStream& stream, const HuffmanNode* node,
                               std::int32_t w) const {
    if (node->leaf) {
        stream.WriteBit(0);
        stream.WriteBits(std::uint32_t(node->symbol), w);
        return;
    }
    stream.WriteBit(1);
    WriteTree(stream, node->lower, w);
    WriteTree(stream, node->upper, w);
}

void HuffmanEncoder::LogLeaves(const HuffmanNode* node) const {
    if (!node->leaf) {
        LogLeaves(node->lower);
        LogLeaves(node->upper);
        return;
    }
    STR line;
    line << "value: " << node->symbol << "; freq: " << node->weight
         << "; code: " << CodeBits(*node);
    LogLine(line.Text());
}

void HuffmanEncoder::WriteHeader(BitStream& stream) {
    headerStart_ = stream.Position();
    if (announced_ == 0) {
        if (verbose_) LogLine("huffman coder: empty stream");
        stream.WriteBit(0);
        dataStart_ = stream.Position();
        return;
    }
    // The largest symbol is Count() - 1, so the bit width of Count() is enough: 15 entries give 4
    // bits, 16 give 5.
    const std::int32_t w =
        std::max(4, int(std::bit_width(std::uint32_t(leaves_.Count()))));
    stream.WriteBit(1);
    stream.WriteBits(std::uint32_t(n_), 4);
    stream.WriteBits(std::uint32_t(w), 5);
    WriteTree(stream, root_, w);
    dataStart_ = stream.Position();
    if (verbose_) {
        STR line;
        line << "huffman coder: " << dataStart_ - headerStart_ << " bits for the header";
        LogLine(line.Text());
        LogLeaves(root_);
    }
}

void HuffmanEncoder::Put(BitStream& stream, std::int32_t v) {
    std::int32_t raw = 0;
    const std::uint32_t u = unsigned_ ? std::uint32_t(v) : FoldSigned(v);
    const std::int32_t s = SymbolOf(u, &raw);
    // The check is on the symbol, not the value: with N = 3, u = 21 shares symbol 13 with u = 20
    // and passes even when only 20 was counted.
    const HuffmanNode* leaf = s < leaves_.Count() ? leaves_[s] : nullptr;
    if (!leaf) {
        STR text;
        text << "value " << v << " has no code";
        throw ErrorX("huffman coder", text.Text(), true);
    }
    for (std::int32_t i = leaf->length - 1; i >= 0; --i) {
        stream.WriteBit((leaf->code >> i) & 1u);
    }
    if (raw > 0) stream.WriteBits(u & ((1u << raw) - 1), raw);
    // Going past the announced number only logs a warning; the bits are already in the stream.
    if (++written_ > announced_) {
        LogLine("huffman coder: warning: wrote more numbers than originally intended");
    }
}

void HuffmanEncoder::PrintSummary(const BitStream& stream) const {
    if (!verbose_) return;
    STR line;
    line << "huffman coder: input: " << 32 * std::int64_t(announced_)
         << " bits; output: " << stream.Position() - headerStart_ << " bits.";
    LogLine(line.Text());
    if (announced_ > 0) {
        line << "huffman coder: " << double(stream.Position() - dataStart_) / announced_
             << " bits per number.";
        LogLine(line.Text());
    }
}

// ---------------------------------------------------------------------------
// HuffmanDecoder

HuffmanDecoder::~HuffmanDecoder() {
    delete root_;
}

void HuffmanDecoder::ReadHeader(BitStream& stream) {
    // Get reads on from this stream, so it must stay alive as long as values are fetched.
    stream_ = &stream;
    delete root_;
    root_ = nullptr;
    if (!stream.ReadBit()) return;
    n_ = std::int32_t(stream.ReadBits(4));
    if (n_ > kMaxN) throw BitStreamX("huffman coder: bad N");
    const std::int32_t w = std::int32_t(stream.ReadBits(5));
    // root_ is set only once the whole tree has been read, so after a bad tree it stays null and
    // IsEmpty holds.
    root_ = ReadTree(w, 0);
    root_->AssignCodes(0, 0);
}

HuffmanNode* HuffmanDecoder::ReadTree(std::int32_t w, std::int32_t depth) {
    // Holds the node until it is complete; a throw further down then frees it with the children
    // already attached.
    auto node = std::make_unique<HuffmanNode>();
    if (!stream_->ReadBit()) {
        const std::uint32_t s = stream_->ReadBits(w);
        // An escape symbol must name 1 .. 32 - N raw bits.
        if (s >= (1u << n_)) {
            // An N of 0 passes the header check, so the shift by N - 1 is avoided here; k is then
            // 0 and refused, which leaves 0 as the only symbol.
            const std::int64_t k = n_ > 0 ? std::int64_t(s >> (n_ - 1)) - 1 : 0;
            if (k < 1 || k > 32 - n_) throw BitStreamX("huffman coder: bad tree");
        }
        node->leaf = true;
        node->symbol = std::int32_t(s);
        return node.release();
    }
    if (depth >= kMaxDepth) throw BitStreamX("huffman coder: bad tree");
    node->lower = ReadTree(w, depth + 1);
    node->upper = ReadTree(w, depth + 1);
    return node.release();
}

std::int32_t HuffmanDecoder::Get() {
    if (!root_) throw BitStreamX("huffman coder: no values in an empty stream");
    const HuffmanNode* node = root_;
    while (!node->leaf) node = stream_->ReadBit() ? node->upper : node->lower;
    const std::uint32_t s = std::uint32_t(node->symbol);
    std::uint32_t u = s;
    if (s >= (1u << n_)) {
        const std::int32_t k = std::int32_t(s >> (n_ - 1)) - 1;
        const std::uint32_t half = 1u << (n_ - 1);
        // Undoes SymbolOf: for N = 3 and symbol 13, k = 3 - 1 = 2, the low bits 1 plus half = 4
        // restore the leading 5, and 5 << 2 plus two raw bits gives 20..23.
        u = (((s & (half - 1)) + half) << k) + stream_->ReadBits(k);
    }
    return unsigned_ ? std::int32_t(u) : UnfoldSigned(u);
}

}  // namespace zeb
