// The "compr1.0" value coder: coordinates predicted from the centroid of
// three known points and quantised with a fixed step, unit normals coded by
// recursive subdivision of the octant's spherical triangle, and all the
// resulting integers written at the end by a Huffman code over the 32
// bit-length classes of the sign-folded integers.
//
// Normal codes: bits 0-2 the signs of x, y, z; then two bits a level for
// the child triangle (0 corner C, 1 corner A, 2 corner B, 3 the middle):
//
//              C                    level: midpoints of the sides
//             / \                   M_BC, M_CA, M_AB split the triangle
//         M_CA---M_BC               into four; the child holding the
//           / \ 3 / \               vector becomes the next triangle
//          A---M_AB--B
#pragma once

#include <cstdint>

#include "zeb_core/bitstream.h"
#include "zeb_core/dynarray.h"
#include "zeb_core/quaternion.h"

namespace zeb {

// The code of the direction of |v| (any length) in 3 + 2L bits, with
// L = max(1, (|n| - 3) / 2) levels.
std::int32_t EncodeNormal(const FVector& v, std::int32_t n);
// The unit vector at the centre of |code|'s triangle.
FVector DecodeNormal(std::int32_t code, std::int32_t n);

// The Huffman code over the 32 classes of folded integers: class 0 holds
// 0 and 1, class c > 0 the values of c + 1 significant bits.
class ClassHuffmanCoder {
  public:
    static std::int32_t ClassOf(std::int32_t v);

    // Builds the code from |numbers|, flushes the stream and writes the
    // table (5-bit length and code per class) and every number.
    void Write(const DynArray<std::int32_t>& numbers, BitStream& stream);
    void ReadTable(BitStream& stream);
    // The next number; a damaged table that matches no class throws
    // BitStreamX("class huffman coder: no class matches").
    std::int32_t Get();
    // The class table (and with |mode| 'a' the sizes) to the log.
    void PrintTable(char mode) const;

    std::int32_t CodeLength(std::int32_t c) const { return lengths_[c]; }
    std::uint32_t Code(std::int32_t c) const { return codes_[c]; }
    std::int32_t ByteSize() const { return byteSize_; }

  private:
    std::int32_t counts_[32] = {};
    std::int32_t lengths_[32] = {};
    std::uint32_t codes_[32] = {};
    std::int32_t numberCount_ = 0;
    std::int32_t byteSize_ = 0;
    BitStream* stream_ = nullptr;
};

// A 2D integer point of PutPoint2 / GetPoint2.
struct IPoint2 {
    std::int32_t x = 0, y = 0;
};

class ComprCoordCoder {
  public:
    static constexpr std::int32_t kWriting = 0;
    static constexpr std::int32_t kReading = 1;
    static constexpr std::int32_t kIdle = 2;

    // Writing: |quality| steps per unit (step 1 / quality); the normal
    // precision follows from the step. |quality| must be at least 1.
    void BeginWrite(BitStream& stream, std::int32_t quality);
    // Quantises |v| - centroid(p1, p2, p3); |v| becomes what the reader
    // will reconstruct.
    void PutCoord(const FVector& p1, const FVector& p2, const FVector& p3, FVector& v);
    void PutNormal(FVector& normal);
    float PutScalar(float x);
    void PutPoint2(const IPoint2& p1, const IPoint2& p2, const IPoint2& p3,
                   const IPoint2& v);
    void PutInt(std::int32_t i);
    void PutScaled(float x, float step);
    // Writes every number collected.
    void EndWrite();

    // Reading: the table, then quality and precision. A quality below 1
    // throws BitStreamX.
    void BeginRead(BitStream& stream);
    void GetCoord(const FVector& p1, const FVector& p2, const FVector& p3, FVector& out);
    void GetNormal(FVector& out);
    float GetScalar();
    void GetPoint2(const IPoint2& p1, const IPoint2& p2, const IPoint2& p3, IPoint2& out);
    std::int32_t GetInt();
    float GetScaled();

    // Class table and compression ratio to the log.
    void PrintStats() const;

    std::int32_t Mode() const { return mode_; }
    float Step() const { return step_; }
    std::int32_t Precision() const { return precision_; }
    const DynArray<std::int32_t>& Numbers() const { return numbers_; }

  private:
    std::int32_t Quantise(float x, float step);

    ClassHuffmanCoder coder_;
    DynArray<std::int32_t> numbers_;
    BitStream* stream_ = nullptr;
    std::int32_t precision_ = 0;
    float explicitStep_ = 0;
    std::int32_t mode_ = kIdle;
    float step_ = 0.0001f;
    std::int32_t uncompressedBytes_ = 0;
};

}  // namespace zeb
