// Engine constants, fixed-point conversions and the 4 x 4 helpers.
#include "render/draskconstants.h"

#include <cmath>
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace {

// Checks the constants, the fixed-point conversions, the vector operations and the matrix helpers.
// Random inputs are compared with separately written reference functions, while hand-picked values
// cover ties, wrapping, clamping and refused arguments. The hand-picked numbers are mostly exact
// in binary, which is why plain equality is enough for them.
TEST(DraskConstants, HoldTheEngineUnits) {
    EXPECT_EQ(kDraskConstants.colorLimit, 0.99609375f);
    EXPECT_EQ(kDraskConstants.fixedOne * kDraskConstants.fixedOneInverse, 1.0f);
    EXPECT_EQ(kDraskConstants.fixedFractionMax, 65535.0 / 65536.0);
    EXPECT_EQ(kDraskConstants.coordinateLimitFixed, 1572864000);
    EXPECT_EQ(kDraskConstants.coordinateRangeFixed, 3145728000u);
    EXPECT_EQ(kDraskConstants.depthOne, std::ldexp(1.0, 27));
    EXPECT_EQ(kDraskConstants.colorOne, std::ldexp(1.0, 21));
}

// Against an independent reference: round half to even of value * 2^bits,
// reduced modulo 2^32.
std::int32_t ReferenceFixed(double value, int bits) {
    // Scaling by a power of two is exact here, so nearbyint does the only rounding, half to even
    // in the default mode.
    const double scaled = std::nearbyint(std::ldexp(value, bits));
    const auto wide = static_cast<std::int64_t>(scaled);
    // Going through unsigned keeps the low 32 bits, which is the reduction modulo 2^32.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
}

TEST(DraskFixed, ConversionsRoundToTheNearestStep) {
    // A fixed seed makes a failure repeatable.
    std::mt19937 rng(1234);
    // These ranges avoid wrapping: 16.16 reaches just under 32768, and 27 fraction bits leave room
    // for just under 16.
    std::uniform_real_distribution<double> coordinate(-30000.0, 30000.0);
    std::uniform_real_distribution<double> unit(-7.0, 7.0);
    for (int i = 0; i < 2000; ++i) {
        const double c = coordinate(rng);
        ASSERT_EQ(DraskToFixed16(c), ReferenceFixed(c, 16)) << c;
        const double u = unit(rng);
        ASSERT_EQ(DraskToFixed21(u), ReferenceFixed(u, 21)) << u;
        ASSERT_EQ(DraskToFixed27(u), ReferenceFixed(u, 27)) << u;
    }
    EXPECT_EQ(DraskToFixed16(-1.0), static_cast<std::int32_t>(0xFFFF0000u));
    EXPECT_EQ(DraskToFixed16(0.5 / 65536.0), 0);  // tie to even
    // 1.5 steps lie midway between 1 and 2, and the even neighbour is 2.
    EXPECT_EQ(DraskToFixed16(1.5 / 65536.0), 2);
}

TEST(DraskFixed, OutOfRangeValuesWrapInsteadOfTrapping) {
    // 2^16 in 16.16 needs 33 bits: the low 32 are 0.
    EXPECT_EQ(DraskToFixed16(65536.0), 0);
    // 65537 * 65536 = 2^32 + 65536, of which the low 32 bits are 65536.
    EXPECT_EQ(DraskToFixed16(65536.0 + 1.0), 65536);
}

TEST(DraskFixed, ChannelBytesClampTo255) {
    EXPECT_EQ(DraskChannelToByte(0.0), 0u);
    EXPECT_EQ(DraskChannelToByte(0.5), 128u);
    // 255/256 is 65280 in 16.16, and 65280 >> 8 = 255 without clamping. The 1.0 below gives 256
    // and needs the clamp.
    EXPECT_EQ(DraskChannelToByte(kDraskConstants.colorLimit), 255u);
    EXPECT_EQ(DraskChannelToByte(1.0), 255u);
    // -0.25 becomes -16384, then -64 after the shift, and is clamped to 0.
    EXPECT_EQ(DraskChannelToByte(-0.25), 0u);
}

TEST(DraskVectorOps, ComputePerComponent) {
    const TFloatVector3D v(1.0f, 2.0f, 4.0f);
    EXPECT_EQ(DraskScalarPlusVector(1.0f, v), TFloatVector3D(2.0f, 3.0f, 5.0f));
    EXPECT_EQ(DraskScalarMinusVector(1.0f, v), TFloatVector3D(0.0f, -1.0f, -3.0f));
    EXPECT_EQ(DraskScalarOverVector(1.0f, v), TFloatVector3D(1.0f, 0.5f, 0.25f));
    const TFloatVector3D fog(0.5f, 0.5f, 0.5f), colour(1.0f, 0.0f, 0.5f);
    // Red is 0.5 + 0.5 * 0.5 = 0.75 and green is 0.5 - 0.5 * 0.5 = 0.25. Blue has no difference to
    // blend.
    EXPECT_EQ(DraskBlendColor(fog, colour, 0.5f), TFloatVector3D(0.75f, 0.25f, 0.5f));
    // A factor of 1 yields the colour and a factor of 0 the fog, channel by channel.
    EXPECT_EQ(DraskBlendColor(fog, colour, TFloatVector3D(1.0f, 0.0f, 1.0f)),
              TFloatVector3D(1.0f, 0.5f, 0.5f));
    EXPECT_EQ(DraskSplatVector(3.0f), TFloatVector3D(3.0f, 3.0f, 3.0f));
}

// Independent product with element (r, c) at 4c + r.
void ReferenceProduct(const float* a, const float* b, double* out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The reference stays in double, so comparing it with the float result needs a
            // tolerance.
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += double(a[r + 4 * k]) * double(b[k + 4 * c]);
            out[r + 4 * c] = sum;
        }
}

TEST(DraskMatrix4, MultiplyAgreesWithAReferenceProductAlsoInPlace) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    for (int trial = 0; trial < 50; ++trial) {
        float a[16], b[16], out[16];
        for (int i = 0; i < 16; ++i) a[i] = value(rng), b[i] = value(rng);
        double expected[16], got[16];
        ReferenceProduct(a, b, expected);
        DraskMatrixMultiply(a, b, out);
        for (int i = 0; i < 16; ++i) got[i] = out[i];
        testutil::ExpectArraysClose(16, got, expected, testutil::kLoose);
        DraskMatrixMultiply(a, b, a);  // out aliases a
        // The same arithmetic runs in both calls, so the in-place product must match exactly, not
        // just closely.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(a[i], out[i]);
    }
}

TEST(DraskMatrix4, IdentityZeroAndCopy) {
    float id[16], m[16], copy[16];
    DraskMatrixIdentity(id);
    // Sixteen different values make a transposed or misplaced element show up.
    for (int i = 0; i < 16; ++i) m[i] = float(i + 1);
    DraskMatrixMultiply(id, m, copy);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(copy[i], m[i]);
    DraskMatrixZero(copy);
    for (float f : copy) EXPECT_EQ(f, 0.0f);
    DraskMatrixCopy(m, copy);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(copy[i], m[i]);
}

TEST(DraskMatrix4, ProjectionFromFocal) {
    float out[16];
    // The filler 9 shows that a refused call writes nothing, and later that a successful one
    // clears the elements it does not set.
    for (float& f : out) f = 9.0f;
    EXPECT_FALSE(DraskProjectionFromFocal(0.0f, 1.0f, 1.0f, out));
    EXPECT_EQ(out[0], 9.0f);

    ASSERT_TRUE(DraskProjectionFromFocal(4.0f, 2.0f, 8.0f, out));
    // -2 / 4 = -0.5, and times the aspect 2 that is -1. Element 11 is 1 / 8.
    EXPECT_EQ(out[0], -0.5f);
    EXPECT_EQ(out[5], -1.0f);
    EXPECT_EQ(out[10], 1.0f);
    EXPECT_EQ(out[14], -1.0f);
    EXPECT_EQ(out[11], 0.125f);
    EXPECT_EQ(out[15], 0.0f);

    ASSERT_TRUE(DraskProjectionFromFocal(4.0f, 2.0f, 0.0f, out));
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[5], 1.0f);
    EXPECT_EQ(out[10], 1.0f);
    EXPECT_EQ(out[15], 1.0f);
    // The perspective call above left nonzero values in elements 11 and 14, so these zeros prove
    // the matrix was cleared.
    EXPECT_EQ(out[11], 0.0f);
    EXPECT_EQ(out[14], 0.0f);
}

TEST(DraskMatrix4, ProjectionFromWindow) {
    float out[16];
    DraskProjectionFromWindow(-2.0f, 6.0f, 1.0f, 3.0f, 2.0f, out);
    // Half the width, (6 + 2) / 2 = 4; divided by -2 it gives the -2 below. The window centre is
    // (2, 2).
    EXPECT_EQ(out[0], 4.0f);
    EXPECT_EQ(out[5], -2.0f);
    EXPECT_EQ(out[12], 2.0f);
    EXPECT_EQ(out[13], 2.0f);
    EXPECT_EQ(out[10], 1.0f);
    EXPECT_EQ(out[15], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
}

}  // namespace
