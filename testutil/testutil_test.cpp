// The shared test helpers themselves: scratch folders go away, files
// round-trip byte for byte.
#include "testutil/testutil.h"

#include <filesystem>

namespace {

TEST(ScratchDir, IsEmptyAndRemovedAfterUse) {
    std::filesystem::path kept;
    {
        testutil::ScratchDir dir;
        kept = dir.path();
        EXPECT_TRUE(std::filesystem::is_directory(kept));
        EXPECT_TRUE(std::filesystem::is_empty(kept));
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

}  // namespace
