// Indexed image lists read from their records.
#include "platform/talmo/iximage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/talmo/talmoerror.h"

namespace {

// Builds image list containers in memory and checks that they decode, can be read again after a
// purge and are refused when malformed. PixelAt copies the value out between Hold and Release, so
// no pixel pointer is used after the release. Rows follow one another, so (0, 1) in an image one
// pixel wide is index 1. Each test declares the environment and the spool system before the list,
// so both are destroyed after it.
std::uint32_t PixelAt(CImage& image, long x, long y) {
    image.Hold();
    const std::uint32_t v = image.Pixels()[y * image.Width() + x];
    image.Release(0, 0);
    return v;
}

TEST(IxImageTest, ImagesAreReadByIndexAndAgainAfterAPurge) {
    const std::vector<CIxImage::sEntry> images = {
        {2, 1, {0xFF0000FFu, 0xFF00FF00u}},
        {1, 2, {0x80FF0000u, 0x00000000u}},
    };
    const std::string bytes =
        CResContainer::Write({{kIxImageResType, 4, "$states", CIxImage::Write(images)}});
    const CResourceEnv env(bytes.data(), bytes.size());
    CSpoolSys sys;
    CIxImage list(&sys, env, "$states", 1);
    ASSERT_TRUE(list.IsValid());
    EXPECT_EQ(list.entries_, 2u);
    EXPECT_EQ(list.Index(), 1);
    unsigned char shared = 0;
    CImage* second = list.Image(shared);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(shared, 1);
    EXPECT_EQ(second->Width(), 1);
    EXPECT_EQ(second->Height(), 2);
    EXPECT_EQ(PixelAt(*second, 0, 0), 0x80FF0000u);
    CImage* first = list.Image(0, shared);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(PixelAt(*first, 1, 0), 0xFF00FF00u);
    // With the pixels purged, the next read depends on StorageP filling them from the record
    // again.
    first->Purge();
    EXPECT_EQ(PixelAt(*first, 0, 0), 0xFF0000FFu);
    EXPECT_TRUE(list.Holds(first));
    EXPECT_FALSE(list.Holds(nullptr));
    EXPECT_EQ(list.Image(2, shared), nullptr);
    EXPECT_EQ(list.SetIndex(2), kTalmoNoResource);
    EXPECT_EQ(list.Index(), 1);
    EXPECT_EQ(list.SetIndex(0), 0);
    // The same pointer comes back: the list hands out its own image, not a new one.
    EXPECT_EQ(list.Image(shared), first);
}

TEST(IxImageTest, MalformedAndMissingListsAreNotValid) {
    const std::string good = CIxImage::Write({{1, 1, {0xFFFFFFFFu}}});
    std::string huge = CIxImage::Write({{0, 0, {}}});
    // The height stays 0, so the image needs no pixel bytes and the side limit alone has to refuse
    // it.
    huge[4] = 0x7F;  // width 0x7F000000
    // The good data is 16 bytes: count, width, height and one pixel. One byte less leaves 3 for
    // the pixel; one more leaves the walk short of the end. The bare count is given its length
    // because a plain literal would end at its first zero byte.
    struct Case {
        const char* what;
        std::string data;
        long status;
    } const cases[] = {
        {"good", good, 0},
        {"one byte short", good.substr(0, good.size() - 1), kTalmoBadContainer},
        {"one byte long", good + '\0', kTalmoBadContainer},
        {"count without images", std::string("\0\0\0\2", 4), kTalmoBadContainer},
        {"empty", "", kTalmoBadContainer},
        {"too wide", huge, kTalmoBadContainer},
    };
    CSpoolSys sys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes =
            CResContainer::Write({{kIxImageResType, 1, "", c.data}});
        const CResourceEnv env(bytes.data(), bytes.size());
        ASSERT_TRUE(env.IsValid());
        const CIxImage list(&sys, env, 1, 0);
        EXPECT_EQ(list.Status(), c.status);
        // An id the container lacks must report a missing list, even when the record beside it is
        // malformed.
        const CIxImage missing(&sys, env, 2, 0);
        EXPECT_EQ(missing.Status(), kTalmoNoResource);
    }
}

}  // namespace
