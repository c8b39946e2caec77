// Normal codes by triangle subdivision, the class Huffman code, and the
// centroid-predicting coordinate quantiser.
#include "zeb_core/comprcoord.h"

#include "zeb_core/errorx.h"
#include "zeb_core/huffman.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <iomanip>

namespace zeb {

namespace {

// Turns coordinates, normals, points and plain integers into one list of signed integers, and
// Huffman codes that list as a block. A writer calls BeginWrite, the Put methods and then
// EndWrite, where the list first reaches the stream, since the code table is built from all the
// numbers and goes out ahead of them. A reader calls BeginRead and then the Get methods in the
// order of the Puts, because the numbers carry no type. Prediction needs the same three points on
// both sides, so PutCoord hands back the value the reader will rebuild.
constexpr float kThird = 0.33333334f;
// Lies below the largest 32-bit value, 2147483647, so the cast in Quantise stays in range.
constexpr float kClamp = 2e9f;
constexpr std::int64_t kNeverChosen = 2000000000;

FVector Add(const FVector& a, const FVector& b) {
    return FVector{a.x + b.x, a.y + b.y, a.z + b.z};
}
FVector CoordSub(const FVector& a, const FVector& b) {
    return FVector{a.x - b.x, a.y - b.y, a.z - b.z};
}
FVector CoordCross(const FVector& a, const FVector& b) {
    return FVector{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float CoordDot(const FVector& a, const FVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// w scaled to unit length; the zero vector stays zero.
FVector Unit(const FVector& w) {
    // FLT_MIN keeps the quotient finite for a zero vector, so its components come out as 0 and not
    // NaN.
    const float s = std::sqrt(1.0f / (CoordDot(w, w) + FLT_MIN));
    return FVector{w.x * s, w.y * s, w.z * s};
}

std::int32_t Levels(std::int32_t n) {
    // Bits 3 and 4 hold the first level; another is added while its two bits still end within n.
    // For n = 22, p runs from 5 to 19, giving 9 levels and 3 + 18 = 21 bits.
    std::int32_t levels = 1;
    for (std::int32_t p = 5; p + 2 <= n; p += 2) ++levels;
    return levels;
}

// One subdivision step: the child |c| (0 .. 3) of triangle (a, b, c).
void Subdivide(int child, FVector& a, FVector& b, FVector& c) {
    // The midpoints are taken before a corner is overwritten. The sums need no halving, as Unit
    // rescales them.
    const FVector bc = Add(b, c), ca = Add(c, a), ab = Add(a, b);
    switch (child) {
        case 0:
            a = Unit(ca);
            b = Unit(bc);
            break;
        case 1:
            b = Unit(ab);
            c = Unit(ca);
            break;
        case 2:
            a = Unit(ab);
            c = Unit(bc);
            break;
        default:
            a = Unit(bc);
            b = Unit(ca);
            c = Unit(ab);
            break;
    }
}

}  // namespace

// Folds the vector into the positive octant, noting the signs, then descends one child per level.
// With n = 5, (0, -1, 0) gives sign bit 2 and child 2, so 2 + (2 << 3) = 18.
std::int32_t EncodeNormal(const FVector& vector, std::int32_t n) {
    FVector v = vector;
    std::int32_t code = 0;
    if (v.x < 0) {
        v.x = -v.x;
        code += 1;
    }
    if (v.y < 0) {
        v.y = -v.y;
        code += 2;
    }
    if (v.z < 0) {
        v.z = -v.z;
        code += 4;
    }
    FVector a{1, 0, 0}, b{0, 1, 0}, c{0, 0, 1};
    std::int32_t p = 3;
    for (std::int32_t level = Levels(n); level > 0; --level) {
        const FVector bc = Add(b, c), ca = Add(c, a), ab = Add(a, b);
        int child = 3;
        // The cross product is the normal of the plane through the origin and two midpoints,
        // pointing towards the corner it cuts off. Only the sign of the dot product counts, so v
        // may have any length.
        if (CoordDot(CoordCross(ca, bc), v) > 0) {
            child = 0;
        } else if (CoordDot(CoordCross(ab, ca), v) > 0) {
            child = 1;
        } else if (CoordDot(CoordCross(bc, ab), v) > 0) {
            child = 2;
        }
        Subdivide(child, a, b, c);
        code += child << p;
        p += 2;
    }
    return code;
}

// Repeats the encoder's descent with the same Subdivide, so n must give the same number of levels
// as it did when encoding.
FVector DecodeNormal(std::int32_t code, std::int32_t n) {
    FVector a{1, 0, 0}, b{0, 1, 0}, c{0, 0, 1};
    std::int32_t p = 3;
    for (std::int32_t level = Levels(n); level > 0; --level) {
        Subdivide((std::uint32_t(code) >> p) & 3u, a, b, c);
        p += 2;
    }
    // The signs go on last, since the descent ran in the positive octant.
    FVector out = Unit(Add(Add(a, b), c));
    if (code & 1) out.x = -out.x;
    if (code & 2) out.y = -out.y;
    if (code & 4) out.z = -out.z;
    return out;
}

// ---------------------------------------------------------------------------
// ClassHuffmanCoder

std::int32_t ClassHuffmanCoder::ClassOf(std::int32_t v) {
    const std::uint32_t u = FoldSigned(v);
    // A u of 5 is 3 bits wide and falls in class 2. Zero has width 0 and would give -1, hence the
    // separate case.
    return u < 2 ? 0 : std::int32_t(std::bit_width(u)) - 1;
}

void ClassHuffmanCoder::Write(const DynArray<std::int32_t>& numbers, BitStream& stream) {
    // 1. Class counts.
    for (auto& c : counts_) c = 0;
    for (std::int32_t v : numbers) ++counts_[ClassOf(v)];
    numberCount_ = numbers.Count();

    // 2. 31 merges of the two lightest groups; the lighter side gets the 1.
    std::int64_t weight[32];
    std::int32_t group[32];
    // Classes that do not occur join in with weight 0, so every class gets a code of at least one
    // bit. With 31 merges no code exceeds 31 bits, which fits the 5-bit length.
    for (int c = 0; c < 32; ++c) {
        weight[c] = counts_[c];
        group[c] = c;
        lengths_[c] = 0;
        codes_[c] = 0;
    }
    for (int merge = 0; merge < 31; ++merge) {
        int a = -1;
        for (int c = 0; c < 32; ++c) {
            if (weight[c] < kNeverChosen && (a < 0 || weight[c] < weight[a])) a = c;
        }
        int b = -1;
        for (int c = 0; c < 32; ++c) {
            // Members of a group share one weight, so b has to be sought outside the group of a.
            if (a >= 0 && group[c] != group[a] && weight[c] < kNeverChosen &&
                (b < 0 || weight[c] < weight[b])) {
                b = c;
            }
        }
        if (a < 0 || b < 0)
            throw ErrorX("class huffman coder", "too many numbers", false);
        const std::int32_t groupA = group[a], groupB = group[b];
        const std::int64_t sum = weight[a] + weight[b];
        for (int c = 0; c < 32; ++c) {
            if (group[c] != groupA && group[c] != groupB) continue;
            // The newest bit goes in at the bottom, so the last merge, the root of the tree, ends
            // up in bit 0, where Get puts the first bit it reads.
            codes_[c] = 2 * codes_[c] + (group[c] == groupA ? 1u : 0u);
            ++lengths_[c];
            weight[c] = sum;
            group[c] = groupA;
        }
    }

    // 3. The table, 4. the numbers.
    stream.Flush();
    const std::int64_t start = stream.Position();
    for (int c = 0; c < 32; ++c) {
        stream.WriteBits(std::uint32_t(lengths_[c]), 5);
        stream.WriteBits(codes_[c], lengths_[c]);
    }
    for (std::int32_t v : numbers) {
        const std::uint32_t u = FoldSigned(v);
        const std::int32_t c = ClassOf(v);
        stream.WriteBits(codes_[c], lengths_[c]);
        if (c > 0) {
            // The class already implies the top bit, so only the c bits below it are sent: u = 5
            // is class 2 and leaves 01.
            stream.WriteBits(u & ((1u << c) - 1), c);
        } else {
            stream.WriteBit(u);
        }
    }
    byteSize_ = std::int32_t((stream.Position() - start + 7) / 8);
}

void ClassHuffmanCoder::ReadTable(BitStream& stream) {
    stream_ = &stream;
    for (int c = 0; c < 32; ++c) {
        lengths_[c] = std::int32_t(stream.ReadBits(5));
        codes_[c] = stream.ReadBits(lengths_[c]);
    }
}

// Tries the classes in order and reads a bit only when the current code agrees with all bits so
// far but is longer. Later bits cannot undo a mismatch, so c only moves forward.
std::int32_t ClassHuffmanCoder::Get() {
    std::uint32_t bits = 0;
    std::int32_t have = 0;
    std::int32_t c = 0;
    while (c < 32) {
        const std::int32_t compare = have < lengths_[c] ? have : lengths_[c];
        const std::uint32_t mask = compare >= 32 ? ~0u : (1u << compare) - 1;
        if ((bits ^ codes_[c]) & mask) {
            ++c;  // mismatch: the next class, with the bits kept
            continue;
        }
        if (have >= lengths_[c]) break;
        if (have == 31) {
            c = 32;
            break;
        }
        bits |= stream_->ReadBit() << have;
        ++have;
    }
    if (c == 32) throw BitStreamX("class huffman coder: no class matches");
    std::uint32_t u;
    if (c > 0) {
        // Puts the implied top bit back: class 2 with the bits 01 gives 4 + 1 = 5.
        u = (1u << c) + stream_->ReadBits(c);
    } else {
        u = stream_->ReadBit();
    }
    return UnfoldSigned(u);
}

void ClassHuffmanCoder::PrintTable(char mode) const {
    LogLine("");
    LogLine("     Statistics and encoding table:");
    LogLine("         #bits           code:");
    for (int c = 0; c < 32; ++c) {
        STR line;
        line << std::setw(10) << c << " ... " << std::setw(4) << counts_[c] << "   ";
        for (std::int32_t i = lengths_[c] - 1; i >= 0; --i) {
            line << (((codes_[c] >> i) & 1u) ? '1' : '0');
        }
        LogLine(line.Text());
    }
    if (mode != 'a') return;
    STR line;
    line << "Original data uses " << 4 * std::int64_t(numberCount_) << " bytes";
    LogLine(line.Text());
    line << "Compressed data uses " << byteSize_ << " bytes";
    LogLine(line.Text());
    if (numberCount_ > 0) {
        // The 25 is 100 percent over 4 bytes a number: 100 numbers in 130 bytes give 32.5%.
        line << "COMPRESSION RATIO = " << 25.0 * byteSize_ / numberCount_ << "%";
        LogLine(line.Text());
    }
}

// ---------------------------------------------------------------------------
// ComprCoordCoder

std::int32_t ComprCoordCoder::Quantise(float x, float step) {
    float t = x / step;
    if (!(t >= -kClamp)) t = -kClamp;  // also catches NaN
    if (t > kClamp) t = kClamp;
    // The cast drops the fraction towards zero, so -2.5 becomes -2 and 0.9 becomes 0.
    return std::int32_t(t);
}

void ComprCoordCoder::BeginWrite(BitStream& stream, std::int32_t quality) {
    if (quality < 1) throw ErrorX("ComprCoordCoder", "quality below 1", false);
    stream_ = &stream;
    step_ = 1.0f / float(quality);
    mode_ = kWriting;
    numbers_.Resize(0);
    uncompressedBytes_ = 0;
    std::int32_t p = 3;
    float bound = 1.0f;
    // Each halving of the bound adds two bits, one level of normals. For quality 1000, ten
    // halvings reach 1/1024, so p = 23 and the precision is 22.
    while (step_ < bound && p < 32) {
        p += 2;
        bound = bound / 2;
    }
    precision_ = p - 1;
    // These must be the first two numbers, as BeginRead takes them before any value.
    numbers_.Append(quality);
    numbers_.Append(precision_);
}

void ComprCoordCoder::PutCoord(const FVector& p1, const FVector& p2, const FVector& p3,
                               FVector& v) {
    const FVector centre = [&] {
        const FVector sum = Add(Add(p1, p2), p3);
        return FVector{sum.x * kThird, sum.y * kThird, sum.z * kThird};
    }();
    FVector d = CoordSub(v, centre);
    for (float* component : {&d.x, &d.y, &d.z}) {
        const std::int32_t n = Quantise(*component, step_);
        // The component now holds what GetCoord will compute, so errors do not add up when v later
        // serves as a predictor.
        numbers_.Append(n);
        *component = float(n) * step_;
    }
    v = Add(centre, d);
    uncompressedBytes_ += 12;
}

void ComprCoordCoder::PutNormal(FVector& normal) {
    const std::int32_t code = EncodeNormal(normal, precision_);
    normal = DecodeNormal(code, precision_);
    numbers_.Append(code);
    uncompressedBytes_ += 12;
}

float ComprCoordCoder::PutScalar(float x) {
    const std::int32_t n = Quantise(x, step_);
    numbers_.Append(n);
    return float(n) * step_;
}

void ComprCoordCoder::PutPoint2(const IPoint2& p1, const IPoint2& p2, const IPoint2& p3,
                                const IPoint2& v) {
    // The sum of three 32-bit values needs 64 bits. No step is applied, so the point comes back
    // exact; a difference beyond 32 bits wraps here and wraps back in GetPoint2.
    const std::int64_t cx = (std::int64_t(p1.x) + p2.x + p3.x) / 3;
    const std::int64_t cy = (std::int64_t(p1.y) + p2.y + p3.y) / 3;
    numbers_.Append(std::int32_t(v.x - cx));
    numbers_.Append(std::int32_t(v.y - cy));
    uncompressedBytes_ += 8;
}

void ComprCoordCoder::PutInt(std::int32_t i) {
    numbers_.Append(i);
    uncompressedBytes_ += 4;
}

void ComprCoordCoder::PutScaled(float x, float step) {
    explicitStep_ = step;
    numbers_.Append(Quantise(x, step));
    uncompressedBytes_ += 4;
}

void ComprCoordCoder::EndWrite() {
    coder_.Write(numbers_, *stream_);
    mode_ = kIdle;
}

void ComprCoordCoder::BeginRead(BitStream& stream) {
    stream_ = &stream;
    mode_ = kReading;
    coder_.ReadTable(stream);
    const std::int32_t quality = coder_.Get();
    if (quality < 1) throw BitStreamX("ComprCoordCoder: bad quality");
    step_ = 1.0f / float(quality);
    precision_ = coder_.Get();
}

void ComprCoordCoder::GetCoord(const FVector& p1, const FVector& p2, const FVector& p3,
                               FVector& out) {
    // The operations and their order match PutCoord, so that the rounding of the centre agrees.
    const FVector sum = Add(Add(p1, p2), p3);
    const FVector centre{sum.x * kThird, sum.y * kThird, sum.z * kThird};
    FVector d;
    for (float* component : {&d.x, &d.y, &d.z}) *component = float(coder_.Get()) * step_;
    out = Add(centre, d);
}

void ComprCoordCoder::GetNormal(FVector& out) {
    out = DecodeNormal(coder_.Get(), precision_);
}

float ComprCoordCoder::GetScalar() {
    return float(coder_.Get()) * step_;
}

void ComprCoordCoder::GetPoint2(const IPoint2& p1, const IPoint2& p2, const IPoint2& p3,
                                IPoint2& out) {
    const std::int64_t cx = (std::int64_t(p1.x) + p2.x + p3.x) / 3;
    const std::int64_t cy = (std::int64_t(p1.y) + p2.y + p3.y) / 3;
    out.x = std::int32_t(cx + coder_.Get());
    out.y = std::int32_t(cy + coder_.Get());
}

std::int32_t ComprCoordCoder::GetInt() {
    return coder_.Get();
}

float ComprCoordCoder::GetScaled() {
    return float(coder_.Get()) * explicitStep_;
}

void ComprCoordCoder::PrintStats() const {
    coder_.PrintTable('a');
    LogLine("");
    LogLine("");
    STR line;
    // Position() counts bits, so the byte total is scaled by 8 to match.
    const double bytes = 8.0 * uncompressedBytes_;
    line << "Copression ratio:"
         << (stream_ && bytes > 0 ? double(stream_->Position()) / bytes : 0.0);
    LogLine(line.Text());
}

}  // namespace zeb
