// Split-tree construction with its exact bit costs, the header and tree
// layout, and the halving codes of the values.
#include "zeb_core/indexcoder.h"

#include "zeb_core/bitops.h"
#include "zeb_core/errorx.h"
#include "zeb_core/fieldcoder.h"
#include "zeb_core/sortints.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace zeb {

namespace {

constexpr std::uint32_t kNodesPerBlock = 512;
// A decoded tree mostly holds a few nodes: a decoder's pool starts small.
constexpr std::uint32_t kFirstDecoderNodes = 8;

std::int32_t Middle(std::int64_t lo, std::int64_t hi) {
    return std::int32_t((lo + hi) >> 1);
}

// Halving the offset |v| - |lo| among the |n| values of a range: one bit
// per step (1 for the upper half, the first step in bit 0) into |bits|
// above its |count| bits so far. The upper half of n values starts n / 2
// above and holds n - n / 2 of them, so the steps need no interval ends.
void HalveInto(std::uint32_t offset, std::uint32_t n, std::uint64_t& bits, int& count) {
    while (n > 1) {
        const std::uint32_t half = n / 2;
        const std::uint32_t upper = offset >= half ? 1u : 0u;
        bits |= std::uint64_t{upper} << count;
        ++count;
        offset -= half & (0u - upper);
        n = upper ? n - half : half;
    }
}

// Writes the |count| low bits of |bits| (at most 64).
void WriteField(BitStream& stream, std::uint64_t bits, int count) {
    if (count > 32) {
        stream.WriteBits(std::uint32_t(bits), 32);
        bits >>= 32;
        count -= 32;
    }
    stream.WriteBits(std::uint32_t(bits), count);
}

// Halving |v| in [lo, hi): one bit per step, 1 for the upper half.
void WriteHalving(BitStream& stream, std::int32_t v, std::int32_t lo, std::int32_t hi) {
    if (std::int64_t(hi) <= std::int64_t(lo) + 1) return;
    std::uint64_t bits = 0;
    int count = 0;
    HalveInto(std::uint32_t(std::int64_t(v) - lo), std::uint32_t(std::int64_t(hi) - lo),
              bits, count);
    WriteField(stream, bits, count);
}

std::int32_t ReadHalving(BitStream& stream, std::int32_t lo, std::int32_t hi) {
    if (std::int64_t(hi) <= std::int64_t(lo) + 1) return lo;
    // A range of n values takes at most bit_width(n - 1) steps. When that
    // many bits are buffered they are taken as one field (the first step in
    // bit 0) and the range is halved without a test per step: the upper
    // half of n values starts n / 2 above and holds n - n / 2 of them.
    std::uint32_t n = std::uint32_t(std::int64_t(hi) - lo);
    const int most = std::bit_width(n - 1);
    BitBuffer& buffer = stream.buffer;
    if (!buffer.Lacks(most)) {
        std::uint32_t bits = GetBits(buffer.data, std::uint32_t(buffer.position), most);
        std::uint32_t first = std::uint32_t(lo);
        int steps = 0;
        while (n > 1) {
            const std::uint32_t half = n / 2;
            const std::uint32_t upper = bits & 1u;
            bits >>= 1;
            first += half & (0u - upper);
            n = half + (n & upper);
            ++steps;
        }
        buffer.position += steps;
        return std::int32_t(first);
    }
    // Otherwise one bit at a time, asking the stream for each.
    while (std::int64_t(hi) > std::int64_t(lo) + 1) {
        const std::int32_t mid = Middle(lo, hi);
        if (stream.ReadBit()) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}

void WriteSigned(BitStream& stream, std::int32_t v) {
    stream.WriteBit(v < 0 ? 1u : 0u);
    const std::int64_t magnitude = v < 0 ? -std::int64_t(v) : v;
    if (magnitude > std::numeric_limits<std::int32_t>::max()) {
        throw ErrorX("IndexCoder", "minimum -2147483648 has no magnitude of 31 bits",
                     false);
    }
    stream.WriteVarUInt(std::uint32_t(magnitude));
}

}  // namespace

std::int32_t HalvingSteps(std::int32_t v, std::int32_t lo, std::int32_t hi) {
    if (std::int64_t(hi) <= std::int64_t(lo) + 1) return 0;
    std::uint32_t offset = std::uint32_t(std::int64_t(v) - lo);
    std::uint32_t n = std::uint32_t(std::int64_t(hi) - lo);
    std::int32_t steps = 0;
    while (n > 1) {
        const std::uint32_t half = n / 2;
        const bool upper = offset >= half;
        offset -= upper ? half : 0;
        n = upper ? n - half : half;
        ++steps;
    }
    return steps;
}

namespace {

// Halving a range of n >= 2 values takes k = floor(log2 n) steps or one
// more: after step s the part left holds n >> s values or one more, so it
// is tracked as that extra 0 or 1. Returns the extra after k steps, 1 when
// |offset| needs the step more.
std::uint32_t ExtraStep(std::uint32_t offset, std::uint32_t n, int k) {
    std::uint32_t extra = 0;
    for (int s = 0; s < k; ++s) {
        const std::uint32_t length = (n >> s) + extra;
        const std::uint32_t half = length / 2;
        const std::uint32_t upper = offset >= half ? 1u : 0u;
        offset -= half & (0u - upper);
        extra = half + (length & upper) - (n >> (s + 1));
    }
    return extra;
}

}  // namespace

// The halving steps of the sorted values a[0 .. m) of the |n| values from
// |lo| on: k each and one more for those ExtraStep finds, eight values at
// a time in vector lanes (ranges of fewer than 2^31 values; wider ones one
// value at a time).
std::int64_t TotalHalvingSteps(const std::int32_t* a, std::int32_t m, std::int64_t lo,
                               std::uint32_t n) {
    if (m == 0 || n <= 1) return 0;
    const int k = std::bit_width(n) - 1;
    std::int64_t total = std::int64_t(m) * k;
    if ((n & (n - 1)) == 0) return total;
    std::int32_t i = 0;
    if (n <= std::uint32_t(std::numeric_limits<std::int32_t>::max())) {
        // Two vectors of four lanes: the SSE2 registers every x86-64 has.
        using Lanes = std::int32_t __attribute__((vector_size(16)));
        constexpr std::int32_t kLanes = 4;
        Lanes extras = {};
        for (; i + 2 * kLanes <= m; i += 2 * kLanes) {
            Lanes offset[2];
            for (std::int32_t l = 0; l < 2 * kLanes; ++l)
                offset[l / kLanes][l % kLanes] =
                    std::int32_t(std::int64_t(a[i + l]) - lo);
            Lanes extra[2] = {};
            for (int s = 0; s < k; ++s) {
                const auto part = std::int32_t(n >> s);
                for (int h = 0; h < 2; ++h) {
                    const Lanes length = part + extra[h];
                    const Lanes half = length >> 1;
                    const Lanes lower = half > offset[h];  // all ones or zero
                    offset[h] -= half & ~lower;
                    extra[h] = half + (length & ~lower & 1) - (part >> 1);
                }
            }
            extras += extra[0] + extra[1];
        }
        for (std::int32_t l = 0; l < kLanes; ++l) total += extras[l];
    }
    for (; i < m; ++i) total += ExtraStep(std::uint32_t(std::int64_t(a[i]) - lo), n, k);
    return total;
}

// ---------------------------------------------------------------------------
// IndexCoder

IndexCoder::IndexCoder() : pool_(sizeof(IndexNode), kNodesPerBlock) {}

std::int32_t IndexCoder::BuildTree() {
    if (values_.IsEmpty()) {
        minimum_ = 0;
        end_ = 1;
        return 0;
    }
    scratch_ = values_;
    SortInts(scratch_.Data(), scratch_.Count());
    const std::int32_t m = scratch_.Count();
    minimum_ = scratch_[0];
    if (scratch_[m - 1] == std::numeric_limits<std::int32_t>::max()) {
        throw ErrorX("IndexCoder", "value 2147483647 leaves no end of 32 bits", false);
    }
    end_ = scratch_[m - 1] + 1;
    root_ = nullptr;
    return BuildNode(scratch_.Data(), m, end_, &root_);
}

std::int32_t IndexCoder::BuildNode(const std::int32_t* a, std::int32_t m, std::int32_t hi,
                                   IndexNode** link) {
    *link = nullptr;
    const std::int32_t lo = a[0];
    const std::int64_t d = std::int64_t(hi) - lo;
    if (d == 1) return 0;
    if (d == 2) return m;

    // The value change nearest the middle; at equal distance the upper
    // candidate wins.
    std::int32_t p = (m + 1) / 2;
    const std::int32_t refUpper = a[p - 1];
    std::int32_t q = m / 2;
    const std::int32_t refLower = a[q];
    std::int32_t k = 0;
    for (;;) {
        if (a[p] != refUpper) {
            k = p;
            break;
        }
        if (p < m - 1) ++p;
        if (a[q - 1] != refLower) {
            k = q;
            break;
        }
        if (q > 1) --q;
    }
    const std::int32_t split = a[k];
    const std::int32_t leftEnd = a[k - 1] + 1;

    auto* node = static_cast<IndexNode*>(pool_.Alloc());
    *node = IndexNode{split, leftEnd, nullptr, nullptr};
    std::int32_t nodeCost =
        m + 1 + HalvingSteps(leftEnd, lo, hi) + HalvingSteps(split, leftEnd, hi);
    nodeCost += BuildNode(a + k, m - k, hi, &node->upper);
    nodeCost += BuildNode(a, k, leftEnd, &node->lower);

    // Halving a range of d values takes each value floor(log2 d) steps at
    // least: a split that costs no more than that beats the leaf without
    // the leaf's cost being counted.
    const std::int64_t fewest = std::int64_t(m) * (std::bit_width(std::uint64_t(d)) - 1);
    if (nodeCost <= fewest) {
        *link = node;
        return nodeCost;
    }
    const auto plain = std::int32_t(TotalHalvingSteps(a, m, lo, std::uint32_t(d)));
    const std::int32_t leafCost = plain + 1;
    if (leafCost > nodeCost) {
        *link = node;
        return nodeCost;
    }
    pool_.Free(node);  // its subtrees stay in the pool until it is freed
    return leafCost;
}

void IndexCoder::WriteHeader(BitStream& stream) {
    const std::int32_t cost = BuildTree();
    // A table of codes by value, when the range is not much longer than
    // the list.
    const std::int64_t range = std::int64_t(end_) - minimum_;
    codes_.assign(range <= 4 * std::int64_t(values_.Count()) + 64 && range <= kMostCodes
                      ? std::size_t(range)
                      : 0,
                  0);
    if (!codes_.empty())
        FillCodes(root_, minimum_, end_, 0, 0, scratch_.Data(),
                  scratch_.Data() + scratch_.Count());
    scratch_.Resize(0);
    const std::int64_t start = stream.Position();
    WriteSigned(stream, minimum_);
    stream.WriteVarUInt(std::uint32_t(std::int64_t(end_) - minimum_));
    WriteTree(stream, root_, minimum_, end_);
    cursor = 0;
    bitCount_ = std::int32_t(cost + (stream.Position() - start));
}

void IndexCoder::FillCodes(const IndexNode* node, std::int32_t lo, std::int32_t hi,
                           std::uint64_t bits, int count, const std::int32_t* a,
                           const std::int32_t* end) {
    // The walk Encode takes, once for all the sorted values a[0 .. end) of
    // [lo, hi): a node sends those below its split down the lower branch.
    for (; a != end && node && std::int64_t(lo) < std::int64_t(hi) - 1; ++count) {
        if (count + 1 >= kCountShift) return;  // too long to keep
        const std::int32_t* upper = std::lower_bound(a, end, node->split);
        FillCodes(node->lower, lo, node->leftEnd, bits, count + 1, a, upper);
        bits |= std::uint64_t{1} << count;
        lo = node->split;
        node = node->upper;
        a = upper;
    }
    const auto n = std::uint32_t(std::int64_t(hi) - lo);
    const int most = n > 1 ? std::bit_width(n - 1) : 0;
    if (count + most >= kCountShift) return;
    for (; a != end; ++a) {
        if (a + 1 != end && a[1] == a[0]) continue;
        std::uint64_t code = bits;
        int length = count;
        if (n > 1) HalveInto(std::uint32_t(std::int64_t(*a) - lo), n, code, length);
        codes_[std::size_t(std::int64_t(*a) - minimum_)] =
            std::uint64_t(length + 1) << kCountShift | code;
    }
}

void IndexCoder::WriteTree(BitStream& stream, const IndexNode* node, std::int32_t lo,
                           std::int32_t hi) {
    if (std::int64_t(hi) - lo < 3) return;
    for (;;) {
        if (!node) {
            stream.WriteBit(0);
            return;
        }
        stream.WriteBit(1);
        WriteHalving(stream, node->leftEnd, lo, hi);
        WriteHalving(stream, node->split, node->leftEnd, hi);
        WriteTree(stream, node->lower, lo, node->leftEnd);
        lo = node->split;
        node = node->upper;
        if (std::int64_t(hi) - lo < 3) return;
    }
}

void IndexCoder::Encode(BitStream& stream, std::int32_t v) {
    // A listed value whose code is short enough takes it from the table.
    const std::int64_t place = std::int64_t(v) - minimum_;
    const bool kept = place >= 0 && std::uint64_t(place) < codes_.size();
    if (kept && codes_[std::size_t(place)] != 0) {
        const std::uint64_t code = codes_[std::size_t(place)];
        WriteField(stream, code & kCodeBits, int(code >> kCountShift) - 1);
        return;
    }
    std::int32_t lo = minimum_;
    std::int32_t hi = end_;
    bool listed = v >= lo && v < hi;
    // The path bits gather in one word, written when it fills up and with
    // the halving steps at the end.
    std::uint64_t bits = 0;
    int count = 0;
    for (const IndexNode* node = root_; listed && node && lo < hi - 1;) {
        if (count == 32) {
            stream.WriteBits(std::uint32_t(bits), 32);
            bits = 0;
            count = 0;
        }
        if (v < node->split) {
            listed = v < node->leftEnd;
            ++count;
            hi = node->leftEnd;
            node = node->lower;
        } else {
            bits |= std::uint64_t{1} << count++;
            lo = node->split;
            node = node->upper;
        }
    }
    if (!listed) {
        STR text;
        text << "value " << v << " is not in the list [" << minimum_ << ", " << end_
             << ")";
        throw ErrorX("IndexCoder", text.Text(), true);
    }
    if (std::int64_t(hi) > std::int64_t(lo) + 1)
        HalveInto(std::uint32_t(std::int64_t(v) - lo),
                  std::uint32_t(std::int64_t(hi) - lo), bits, count);
    WriteField(stream, bits, count);
}

void IndexCoder::Begin(BitStream& stream, const char* name) {
    WriteHeader(stream);
    if (statistics) FieldEncoder::PrintStats(values_, name ? name : "", bitCount_);
}

// ---------------------------------------------------------------------------
// IndexDecoder

IndexDecoder::IndexDecoder()
    : pool_(sizeof(IndexNode), kNodesPerBlock, kFirstDecoderNodes) {}

void IndexDecoder::ReadHeader(BitStream& stream) {
    const bool negative = stream.ReadBit() != 0;
    const std::int64_t magnitude = stream.ReadVarUInt();
    const std::int64_t minimum = negative ? -magnitude : magnitude;
    const std::int64_t end = minimum + std::int64_t(stream.ReadVarUInt());
    if (end > std::numeric_limits<std::int32_t>::max()) {
        STR text;
        text << "range end " << end << " exceeds 32 bits";
        throw ErrorX("IndexDecoder", text.Text(), true);
    }
    minimum_ = std::int32_t(minimum);
    end_ = std::int32_t(end);
    pool_.FreeAll();
    root_ = ReadTree(stream, minimum_, end_, 0);
    decoded_ = 0;
    starts_.clear();
}

void IndexDecoder::MakeStarts() {
    starts_.resize(std::size_t{1} << kStartBits);
    for (std::uint32_t bits = 0; bits < starts_.size(); ++bits) {
        Start start{root_, minimum_, end_, 0};
        while (start.node && std::int64_t(start.lo) < std::int64_t(start.hi) - 1 &&
               start.used < kStartBits) {
            if ((bits >> start.used) & 1u) {
                start.lo = start.node->split;
                start.node = start.node->upper;
            } else {
                start.hi = start.node->leftEnd;
                start.node = start.node->lower;
            }
            ++start.used;
        }
        starts_[bits] = start;
    }
}

IndexNode* IndexDecoder::ReadTree(BitStream& stream, std::int32_t lo, std::int32_t hi,
                                  std::int32_t depth) {
    if (depth > kMaxDepth) {
        throw ErrorX("IndexDecoder", "split tree deeper than 1024 levels", false);
    }
    IndexNode* first = nullptr;
    IndexNode** link = &first;
    while (std::int64_t(hi) - lo >= 3) {
        if (!stream.ReadBit()) break;
        auto* node = static_cast<IndexNode*>(pool_.Alloc());
        *node = IndexNode{};
        node->leftEnd = ReadHalving(stream, lo, hi);
        node->split = ReadHalving(stream, node->leftEnd, hi);
        *link = node;
        node->lower = ReadTree(stream, lo, node->leftEnd, depth + 1);
        lo = node->split;
        link = &node->upper;
    }
    return first;
}

std::int32_t IndexDecoder::Decode(BitStream& stream) {
    // From one word of the stream when the value's bits lie in it; else
    // (or near the end of the buffered bits) a bit at a time.
    std::uint64_t word;
    if (starts_.empty() && ++decoded_ > kStartAfter) MakeStarts();
    if (stream.PeekWord(57, &word)) {
        std::int64_t lo = minimum_;
        std::int64_t hi = end_;
        int used = 0;
        const IndexNode* node = root_;
        if (!starts_.empty()) {
            const Start& start = starts_[word & ((1u << kStartBits) - 1)];
            node = start.node;
            lo = start.lo;
            hi = start.hi;
            used = start.used;
        }
        for (; node && lo < hi - 1 && used < 57; ++used) {
            if ((word >> used) & 1u) {
                lo = node->split;
                node = node->upper;
            } else {
                hi = node->leftEnd;
                node = node->lower;
            }
        }
        if (!(node && lo < hi - 1)) {
            std::uint32_t n = std::uint32_t(hi - lo);
            std::uint32_t first = std::uint32_t(lo);
            for (; n > 1 && used < 57; ++used) {
                const std::uint32_t half = n / 2;
                const std::uint32_t upper = std::uint32_t(word >> used) & 1u;
                first += half & (0u - upper);
                n = upper ? n - half : half;
            }
            if (n <= 1) {
                stream.Advance(used);
                return std::int32_t(first);
            }
        }
    }
    std::int32_t lo = minimum_;
    std::int32_t hi = end_;
    for (const IndexNode* node = root_; node && lo < hi - 1;) {
        if (stream.ReadBit()) {
            lo = node->split;
            node = node->upper;
        } else {
            hi = node->leftEnd;
            node = node->lower;
        }
    }
    return ReadHalving(stream, lo, hi);
}

}  // namespace zeb
