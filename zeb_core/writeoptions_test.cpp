// Tests of the write options: the defaults every writer starts from, and
// copies that carry every field.
#include "zeb_core/writeoptions.h"

#include <cfloat>

#include <gtest/gtest.h>

namespace zeb {
namespace {

TEST(WriteOptionsTest, Defaults) {
    const WriteOptions o;
    EXPECT_EQ(o.flags0, 0x7e);
    EXPECT_EQ(o.flags1, 0xfc);
    EXPECT_EQ(o.flags2, 0xb7);
    EXPECT_EQ(o.flags3, 0x09);
    EXPECT_EQ(o.statistics, 0);
    EXPECT_EQ(o.flags5, 0x1f);
    EXPECT_EQ(o.textureParameter, 8);
    EXPECT_EQ(o.grain, 256);
    EXPECT_EQ(o.coordinatePrecision, 10);
    EXPECT_EQ(o.compr2Parameter2, 14);
    EXPECT_EQ(o.compr2Parameter3, 5);
    EXPECT_EQ(o.jpegQuality, 85);
    EXPECT_EQ(o.creaseAngle, 60.0f);
    EXPECT_EQ(o.creaseNormalType, WriteOptions::kCreaseAutomatic);
    EXPECT_EQ(o.keepTextureQuality, 1);
    EXPECT_EQ(o.threads, 50);
    EXPECT_EQ(o.boxMin.x, FLT_MAX);
    EXPECT_EQ(o.boxMin.z, FLT_MAX);
    EXPECT_EQ(o.boxMax.y, -FLT_MAX);
    EXPECT_TRUE(o.plugsBefore.IsEmpty());
    EXPECT_TRUE(o.plugsInside.IsEmpty());
    EXPECT_TRUE(o.plugsAfter.IsEmpty());
}

TEST(WriteOptionsTest, DefaultFlagsByName) {
    const WriteOptions o;
    // Byte 0: everything but vertex normals ("hist") and the block flag.
    EXPECT_FALSE(o.flags0 & WriteOptions::kVertexNormals);
    EXPECT_TRUE(o.flags0 & WriteOptions::kCoordinates);
    EXPECT_TRUE(o.flags0 & WriteOptions::kFaceColors);
    EXPECT_FALSE(o.flags0 & WriteOptions::kHistBlockFlag4);
    // Byte 1: new layout, textures, material; no compr1.0 coder.
    EXPECT_FALSE(o.flags1 & WriteOptions::kCompr1Coder);
    EXPECT_FALSE(o.flags1 & WriteOptions::kOldLayout);
    EXPECT_TRUE(o.flags1 & WriteOptions::kTransformPlug);
    EXPECT_TRUE(o.flags1 & WriteOptions::kMaterialPlug);
    // Byte 2: stretch interleaving on, textures behind each object.
    EXPECT_TRUE(o.flags2 & WriteOptions::kCreaseNormals);
    EXPECT_TRUE(o.flags2 & WriteOptions::kStretchInterleave);
    EXPECT_FALSE(o.flags2 & WriteOptions::kTexturesAfterObjects);
    EXPECT_FALSE(o.flags2 & WriteOptions::kObjectOwnBox);
    EXPECT_TRUE(o.flags2 & WriteOptions::kDisplaySettingsPlug);
    // Byte 3: RGB colours, new layout, box not yet valid, not all "umf".
    EXPECT_TRUE(o.flags3 & WriteOptions::kColorsRGB);
    EXPECT_FALSE(o.flags3 & WriteOptions::kAllUMF);
    EXPECT_FALSE(o.flags3 & WriteOptions::kBoxValid);
    EXPECT_TRUE(o.flags3 & WriteOptions::kNewLayout);
    // Byte 5: corner-order rings and both bounding plugs.
    EXPECT_TRUE(o.flags5 & WriteOptions::kCornerOrderRings);
    EXPECT_TRUE(o.flags5 & WriteOptions::kBoundingSpherePlug);
    EXPECT_TRUE(o.flags5 & WriteOptions::kBoundingBoxPlug);
}

TEST(WriteOptionsTest, CopiesCarryEveryFieldAndOwnArrays) {
    WriteOptions o;
    o.flags2 = static_cast<std::uint8_t>((o.flags2 & ~WriteOptions::kStretchInterleave) |
                                         WriteOptions::kTexturesAfterObjects);
    o.threads = 1;
    o.boxMin = {1, 2, 3};
    o.plugsAfter.Append(reinterpret_cast<RFOPlug*>(&o));
    const WriteOptions copy = o;
    EXPECT_EQ(copy.flags2, 0xaf);
    EXPECT_EQ(copy.threads, 1);
    EXPECT_EQ(copy.boxMin.y, 2);
    ASSERT_EQ(copy.plugsAfter.Count(), 1);
    EXPECT_NE(copy.plugsAfter.Data(), o.plugsAfter.Data());
    EXPECT_EQ(copy.plugsAfter[0], o.plugsAfter[0]);
}

}  // namespace
}  // namespace zeb
