// Float vectors: each component rounded once from the exact double result.
#include "render/floatvector3d.h"

#include <gtest/gtest.h>

namespace {

TEST(FloatVector3D, OperationsWorkPerComponent) {
    const TFloatVector3D a(1.0f, -2.0f, 3.0f), b(0.5f, 4.0f, -1.0f);
    EXPECT_EQ(TFloatVector3D::Add(a, b), TFloatVector3D(1.5f, 2.0f, 2.0f));
    EXPECT_EQ(TFloatVector3D::MultiplyComponents(a, b),
              TFloatVector3D(0.5f, -8.0f, -3.0f));
    EXPECT_EQ(TFloatVector3D::Scale(a, 2.0f), TFloatVector3D(2.0f, -4.0f, 6.0f));
}

TEST(FloatVector3D, ProductsRoundOnceFromDouble) {
    // 1 + 2^-12 squared is 1 + 2^-11 + 2^-24; in double the last term survives
    // and the single rounding to float gives the tie-breaking even neighbour.
    const float f = 1.0f + 0x1p-12f;
    const TFloatVector3D v(f, f, f);
    const float expected = static_cast<float>(double(f) * double(f));
    EXPECT_EQ(TFloatVector3D::MultiplyComponents(v, v).x, expected);
    EXPECT_EQ(TFloatVector3D::Scale(v, f).y, expected);
}

}  // namespace
