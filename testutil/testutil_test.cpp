// The shared test helpers themselves: scratch folders go away, files
// round-trip byte for byte.
#include "testutil/testutil.h"

#include <filesystem>

namespace {

TEST(ScratchDir, IsEmptyAndRemovedAfterUse) {
    // Copied out of the inner scope, so the path can still be checked after the folder's
    // destructor has run.
    std::filesystem::path kept;
    {
        testutil::ScratchDir dir;
        kept = dir.path();
        EXPECT_TRUE(std::filesystem::is_directory(kept));
        EXPECT_TRUE(std::filesystem::is_empty(kept));
        // The explicit length 4 carries the bytes past the embedded zero. The file also makes the
        // removal deal with a folder that isn't empty.
        testutil::WriteFileBytes(dir / "a.bin", std::string("x\0y\xff", 4));
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(FileBytes, RoundTripKeepsEveryByte) {
    testutil::ScratchDir dir;
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    testutil::WriteFileBytes(dir / "all.bin", bytes);
    EXPECT_EQ(testutil::ReadFileBytes(dir / "all.bin"), bytes);
    EXPECT_THROW(testutil::ReadFileBytes(dir / "missing.bin"), std::runtime_error);
}

TEST(MutateText, EditsStayWithinTheAlphabetAndNeverEmpty) {
    // A fixed seed makes every run see the same 500 mutations.
    std::mt19937 random(7);
    int changed = 0;
    for (int round = 0; round < 500; ++round) {
        const std::string text = testutil::MutateText("ab", random, "xy");
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find_first_not_of("abxy"), std::string::npos) << text;
        if (text != "ab") ++changed;
    }
    // Edits can cancel out, such as an inserted "x" erased again, so some rounds may return "ab"
    // unchanged.
    EXPECT_GT(changed, 400);
    EXPECT_FALSE(testutil::MutateText("", random, "z").empty());
}

}  // namespace
