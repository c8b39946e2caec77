// The "compr1.0" coder: normal codes of the documented directions, the
// class Huffman code, coordinate prediction and quantisation, and round
// trips of whole blocks.
#include "zeb_core/comprcoord.h"

#include "zeb_core/errorx.h"
#include "zeb_core/streamfixture_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace zeb {
namespace {

// Checks the normal codes, then the class Huffman code alone, then whole blocks through
// ComprCoordCoder. The round trips write to a memory stream, reset it for reading and decode with
// a second object, so the stream alone carries the state across.
constexpr float kNormalTolerance = 0.01f;

void ExpectNear(const FVector& a, const FVector& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The code is the sign bits plus 8 times the child. The decoded vector is the centre of that child
// triangle, not v itself: for "up" the corners add up to (0.71, 0.71, 2.41), which scales to
// (0.27, 0.27, 0.92).
struct NormalCase {
    const char* name;
    FVector v;
    std::int32_t code;
    FVector decoded;
};

class EncodeNormalTest : public ::testing::TestWithParam<NormalCase> {};

TEST_P(EncodeNormalTest, OneLevelCodeAndItsCentre) {
    const NormalCase& c = GetParam();
    EXPECT_EQ(EncodeNormal(c.v, 5), c.code);
    ExpectNear(DecodeNormal(c.code, 5), c.decoded, kNormalTolerance);
    // n of 4 or less still codes one level.
    EXPECT_EQ(EncodeNormal(c.v, 3), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Directions, EncodeNormalTest,
    ::testing::Values(NormalCase{"up", {0, 0, 1}, 0, {0.27f, 0.27f, 0.92f}},
                      NormalCase{"x", {1, 0, 0}, 8, {0.92f, 0.27f, 0.27f}},
                      NormalCase{"y", {0, 1, 0}, 16, {0.27f, 0.92f, 0.27f}},
                      NormalCase{"diagonal", {1, 1, 1}, 24, {0.577f, 0.577f, 0.577f}},
                      NormalCase{"down", {0, 0, -1}, 4, {0.27f, 0.27f, -0.92f}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(EncodeNormalTest, FinerPrecisionComesCloserToTheVector) {
    std::mt19937 random(8);
    std::normal_distribution<float> g;
    for (int i = 0; i < 200; ++i) {
        FVector v{g(random), g(random), g(random)};
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        v = FVector{v.x / length, v.y / length, v.z / length};
        // An n of 21 gives 9 levels, so the code fills 3 + 18 = 21 bits and stays below 1 << 21.
        const std::int32_t code = EncodeNormal(v, 21);
        EXPECT_LT(code, 1 << 21);
        ExpectNear(DecodeNormal(code, 21), v, 0.005f);
    }
}

TEST(ClassHuffmanCoderTest, ClassesOfFoldedValues) {
    EXPECT_EQ(ClassHuffmanCoder::ClassOf(0), 0);
    EXPECT_EQ(ClassHuffmanCoder::ClassOf(-1), 0);
    EXPECT_EQ(ClassHuffmanCoder::ClassOf(1), 1);
    EXPECT_EQ(ClassHuffmanCoder::ClassOf(-2), 1);
    for (std::int32_t v : {2, 3, -3, -4})
        EXPECT_EQ(ClassHuffmanCoder::ClassOf(v), 2) << v;
    // The most negative value needs all 32 bits when folded, so it lands in the last class.
    EXPECT_EQ(ClassHuffmanCoder::ClassOf(INT32_MIN), 31);
}

TEST(ClassHuffmanCoderTest, OnlyZerosCostTwoBitsEachAfterTheTable) {
    DynArray<std::int32_t> zeros(10, 0);
    ClassHuffmanCoder coder;
    MemBitStream stream;
    coder.Write(zeros, stream);
    // The 31 empty classes have weight 0 and merge among themselves first. Class 0 joins only in
    // the last merge, which gives it a single bit, while classes 1 and 2 take part in all 31.
    EXPECT_EQ(coder.CodeLength(0), 1);
    std::int64_t table = 32 * 5;
    for (int c = 0; c < 32; ++c) {
        EXPECT_GE(coder.CodeLength(c), 1);
        EXPECT_LE(coder.CodeLength(c), 31);
        table += coder.CodeLength(c);
    }
    // Each zero costs one code bit for class 0 and one bit for the value.
    EXPECT_EQ(stream.Position(), table + 10 * 2);
    stream.Reset(BitStream::kReading);
    ClassHuffmanCoder reader;
    reader.ReadTable(stream);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(reader.Get(), 0);
}

TEST(ClassHuffmanCoderTest, DamagedTableMatchingNoClassIsRefused) {
    MemBitStream stream;
    for (int c = 0; c < 32; ++c) {
        stream.WriteBits(2, 5);
        stream.WriteBits(0, 2);  // every class claims the code 00
    }
    // The first bit read is 1, which contradicts the code 00 of all 32 classes, so Get runs past
    // the last class and throws.
    stream.WriteBits(0x3, 2);
    stream.Reset(BitStream::kReading);
    ClassHuffmanCoder reader;
    reader.ReadTable(stream);
    EXPECT_THROW(reader.Get(), BitStreamX);
}

TEST(ComprCoordCoderTest, QualityThousandGivesPrecision22) {
    ComprCoordCoder coder;
    MemBitStream stream;
    coder.BeginWrite(stream, 1000);
    EXPECT_FLOAT_EQ(coder.Step(), 0.001f);
    EXPECT_EQ(coder.Precision(), 22);
    FVector n{0, 0.6f, 0.8f};
    coder.PutNormal(n);
    // Entries 0 and 1 are quality and precision, so the normal is entry 2. Precision 22 still
    // gives 9 levels and 21 bits.
    EXPECT_LT(coder.Numbers()[2], 1 << 21);
}

TEST(ComprCoordCoderTest, DifferenceOfMinus2Point5StepsStoresMinusTwo) {
    ComprCoordCoder coder;
    MemBitStream stream;
    coder.BeginWrite(stream, 4);  // step 0.25
    const FVector p{3, 3, 3};
    // Against the centroid (3, 3, 3) the differences are -2.5, 0 and 1 steps. The first is cut to
    // -2, so v.x is rebuilt as 3 - 2 * 0.25 = 2.5.
    FVector v{3 - 0.625f, 3, 3.25f};
    coder.PutCoord(p, p, p, v);
    ASSERT_EQ(coder.Numbers().Count(), 5);
    EXPECT_EQ(coder.Numbers()[2], -2);
    EXPECT_EQ(coder.Numbers()[3], 0);
    EXPECT_EQ(coder.Numbers()[4], 1);
    EXPECT_FLOAT_EQ(v.x, 2.5f);
}

TEST(ComprCoordCoderTest, BlockRoundTripsToTheWritersReconstruction) {
    std::mt19937 random(4);
    std::uniform_real_distribution<float> u(-10, 10);
    ComprCoordCoder writer;
    MemBitStream stream;
    writer.BeginWrite(stream, 500);
    std::vector<FVector> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    std::vector<FVector> normals;
    for (int i = 0; i < 300; ++i) {
        const std::size_t k = points.size();
        FVector v{u(random), u(random), u(random)};
        writer.PutCoord(points[k - 1], points[k - 2], points[k - 3], v);
        // PutCoord has replaced v by its reconstruction, and that is what must be stored: the
        // reader predicts from the same values.
        points.push_back(v);
        FVector n{u(random), u(random), u(random)};
        writer.PutNormal(n);
        normals.push_back(n);
    }
    // All three differences get clamped, NaN to the lower bound. With a step of 0.002, 2e9 steps
    // make x about 4 million.
    FVector huge{1e30f, NAN, -1e30f};
    writer.PutCoord(points[0], points[1], points[2], huge);
    writer.PutInt(-77);
    writer.EndWrite();
    EXPECT_EQ(writer.Mode(), ComprCoordCoder::kIdle);

    stream.Reset(BitStream::kReading);
    ComprCoordCoder reader;
    reader.BeginRead(stream);
    EXPECT_EQ(reader.Precision(), writer.Precision());
    std::vector<FVector> read{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < 300; ++i) {
        const std::size_t k = read.size();
        FVector v;
        reader.GetCoord(read[k - 1], read[k - 2], read[k - 3], v);
        read.push_back(v);
        EXPECT_FLOAT_EQ(v.x, points[k].x);
        EXPECT_FLOAT_EQ(v.y, points[k].y);
        EXPECT_FLOAT_EQ(v.z, points[k].z);
        FVector n;
        reader.GetNormal(n);
        ExpectNear(n, normals[i], 1e-6f);
    }
    FVector clamped;
    reader.GetCoord(read[0], read[1], read[2], clamped);
    EXPECT_FLOAT_EQ(clamped.x, huge.x);
    // The integer written last comes back only if the reader has taken exactly as many numbers as
    // the writer stored.
    EXPECT_EQ(reader.GetInt(), -77);
}

}  // namespace
}  // namespace zeb
