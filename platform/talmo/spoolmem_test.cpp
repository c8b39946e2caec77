// Holding, releasing and purging spooled blocks and images.
#include "platform/talmo/spoolmem.h"

#include <cstring>

#include <gtest/gtest.h>

#include "platform/talmo/image.h"
#include "platform/talmo/talmoerror.h"

namespace {

// Checks how spooled blocks hand out memory, and how images built on them lay out pixels. Each
// test makes its own CSpoolSys, builds a block or image on it, and brackets access with Hold and
// Release, since Address answers null without a hold. This helper is the fill callback for one
// block: its sevens let that test tell freshly built contents from kept ones. The parameterised
// tests at the end feed image sizes that must be refused at construction.
long FillWithSevens(CSpoolMem&, void* data, std::size_t size) {
    std::memset(data, 7, size);
    return kTalmoNoErr;
}

TEST(SpoolMemTest, ContentsAreAddressableOnlyWhileHeld) {
    CSpoolSys sys;
    CSubscriber block(CSuCreation(&sys, 16), CSuParms());
    ASSERT_TRUE(block.IsValid());
    EXPECT_EQ(block.Address(), nullptr);
    // Holds nest: each one answers 1, and two of them need two releases before Address goes back
    // to null.
    ASSERT_EQ(block.Hold(), 1);
    ASSERT_EQ(block.Hold(), 1);
    ASSERT_NE(block.Address(), nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(block.Address())[15], 0);
    EXPECT_EQ(sys.ResidentBytes(), 16u);
    block.Release(0, 0);
    EXPECT_TRUE(block.IsHeld());
    block.Release(1, 0);
    EXPECT_FALSE(block.IsHeld());
    EXPECT_EQ(block.Address(), nullptr);
    EXPECT_TRUE(block.WasChanged());
    block.Release(0, 0);  // one release too many is harmless
    EXPECT_FALSE(block.IsHeld());
}

TEST(SpoolMemTest, ReleasedContentsSurviveAndPurgedOnesComeBackFresh) {
    CSpoolSys sys;
    CSubscriber block(CSuCreation(&sys, 8), CSuParms(CResRef(), &FillWithSevens, 100));
    ASSERT_EQ(block.Hold(), 1);
    EXPECT_EQ(static_cast<unsigned char*>(block.Address())[3], 7);
    // 42 differs from the callback's 7, so reading it after a release and a new hold proves the
    // bytes were kept and not filled again.
    static_cast<unsigned char*>(block.Address())[3] = 42;
    block.Release(1, 0);
    ASSERT_EQ(block.Hold(), 1);
    EXPECT_EQ(static_cast<unsigned char*>(block.Address())[3], 42);
    // The hold taken above is still open here, and Purge drops the bytes all the same. The next
    // Hold runs the callback again, so byte 3 reads 7.
    block.Purge();
    EXPECT_FALSE(block.IsResident());
    EXPECT_EQ(sys.ResidentBytes(), 0u);
    ASSERT_EQ(block.Hold(), 1);
    EXPECT_EQ(static_cast<unsigned char*>(block.Address())[3], 7);
    block.Release(0, 0);
}

TEST(SpoolMemTest, RefusedHoldAnswersZero) {
    CSpoolSys sys;
    CSubscriber block(CSuCreation(&sys, 8), CSuParms());
    sys.SetHoldsFail(true);
    EXPECT_EQ(block.Hold(), 0);
    EXPECT_EQ(err_, kTalmoMemory);
    EXPECT_FALSE(block.IsHeld());
    sys.SetHoldsFail(false);
    EXPECT_EQ(block.Hold(), 1);
}

TEST(SpoolMemTest, BlocksWithoutSystemOrBeyondTheirLimitAreNotValid) {
    CSpoolSys sys;
    CSubscriber orphan(CSuCreation(nullptr, 8), CSuParms());
    EXPECT_FALSE(orphan.IsValid());
    EXPECT_EQ(orphan.Hold(), 0);
    // One byte over the limit of 100 given in the parameters.
    CSubscriber tooLarge(CSuCreation(&sys, 101), CSuParms(CResRef(), nullptr, 100));
    EXPECT_FALSE(tooLarge.IsValid());
    EXPECT_EQ(tooLarge.Status(), kTalmoMemory);
}

TEST(ImageTest, PixelsArePackedArgbWordsInRows) {
    CSpoolSys sys;
    CImage image(CImCreation(&sys, 3, 2), CImParms());
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image.ByteSize(), 24u);
    EXPECT_EQ(image.RowBytes(), 12u);
    ASSERT_EQ(image.Hold(), 1);
    // Row 1, column 2 of a 3-wide image is index 1 * 3 + 2 = 5, the last of its six pixels.
    image.Pixels()[1 * 3 + 2] = CImage::Pack(0xFF, 0x12, 0x34, 0x56);
    EXPECT_EQ(image.Pixels()[5], 0xFF123456u);
    EXPECT_EQ(image.Pixels()[0], 0u);
    image.Release(1, 0);
}

struct sBadSize {
    const char* name;
    long width;
    long height;
};

// GoogleTest finds this overload by argument lookup and uses it to show the parameter when a case
// fails.
void PrintTo(const sBadSize& c, std::ostream* out) {
    *out << c.name << " " << c.width << " x " << c.height;
}

class ImageSizeTest : public ::testing::TestWithParam<sBadSize> {};

TEST_P(ImageSizeTest, ImpossibleSizesGiveInvalidImages) {
    CSpoolSys sys;
    CImage image(CImCreation(&sys, GetParam().width, GetParam().height), CImParms());
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.Hold(), 0);
}

// 65536 x 65536 is 2^32 pixels, which a 32-bit count would wrap to 0. In the last case the byte
// count exceeds a signed 64-bit integer.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ImageSizeTest,
    ::testing::Values(sBadSize{"NegativeWidth", -1, 10},
                      sBadSize{"NegativeHeight", 10, -5},
                      sBadSize{"PastTheLargestBlock", 65536, 65536},
                      sBadSize{"Overflowing", 0x7fffffffL, 0x7fffffffL}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
