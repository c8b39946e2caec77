// Indexed colour lists read from containers.
#include "platform/talmo/ixcolor.h"

#include <gtest/gtest.h>

#include "platform/talmo/rescontainer.h"
#include "platform/talmo/talmoerror.h"

namespace {

// Wraps raw list bytes in a container with one record and checks what a colour list makes of them.
// One test reads a good list by name and by id and moves through it; the other feeds data whose
// length and count disagree. The environment comes from new and belongs to the caller, so the
// tests hold it in a unique_ptr.
CResourceEnv* MakeEnv(const std::string& data) {
    std::vector<sResRecord> records(1);
    records[0].type = kIxColorResType;
    records[0].id = 300;
    records[0].name = "customFrame";
    records[0].data = data;
    const std::string bytes = CResContainer::Write(records);
    return new CResourceEnv(bytes.data(), bytes.size());
}

TEST(IxColorTest, ListsAreReadByNameOrIdAndWalked) {
    std::unique_ptr<CResourceEnv> env(
        MakeEnv(CIxColor::Write({0xFF112233u, 0x80445566u, 0x00FFFFFFu})));
    ASSERT_TRUE(env->IsValid());
    CIxColor before(*env, "customFrame", 0xFFFFFFFFul);
    ASSERT_TRUE(before.IsValid());
    EXPECT_EQ(before.entries_, 3u);
    EXPECT_EQ(before.Index(), -1);
    EXPECT_EQ(before.Color(), CImVector());
    EXPECT_EQ(before.Color(1), CImVector(0x80445566u));
    // Three colours have indices 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(before.Color(3), CImVector());
    CIxColor byId(*env, 300, 2);
    EXPECT_EQ(byId.Color(), CImVector(0x00FFFFFFu));
    EXPECT_EQ(byId.SetIndex(3), kTalmoNoResource);
    // The refused move must leave the position where the constructor put it.
    EXPECT_EQ(byId.Index(), 2);
    EXPECT_EQ(byId.SetIndex(0), 0);
    EXPECT_EQ(byId.Color(), CImVector(0xFF112233u));
    EXPECT_EQ(CIxColor(*env, "missing", 0).Status(), kTalmoNoResource);
}

TEST(IxColorTest, ACountThatDisagreesWithTheBytesIsRefused) {
    std::string data = CIxColor::Write({0xFF112233u, 0x80445566u});
    // Byte 3 is the lowest byte of the big-endian count. The 12 bytes still hold (12 - 4) / 4 = 2
    // colours.
    data[3] = 9;  // nine colours claimed, two present
    std::unique_ptr<CResourceEnv> env(MakeEnv(data));
    EXPECT_EQ(CIxColor(*env, "customFrame", 0).Status(), kTalmoBadContainer);
    // Two bytes cannot even hold the count, so the list must be refused before the count is read.
    std::unique_ptr<CResourceEnv> shortEnv(MakeEnv("ab"));
    EXPECT_EQ(CIxColor(*shortEnv, 300, 0).Status(), kTalmoBadContainer);
}

}  // namespace
