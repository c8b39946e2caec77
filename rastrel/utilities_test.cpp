// Tests of the library's file, path and string utilities.
#include "rastrel/utilities.h"

#include <cstring>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace {

// The name becomes part of the test's name, so it must be unique and hold no blanks or
// punctuation.
struct sUniqueCase {
    const char* name;
    const char* in;
    const char* out;
};

class UniqueNameTest : public ::testing::TestWithParam<sUniqueCase> {};

TEST_P(UniqueNameTest, CountsTheLastDigitsUp) {
    EXPECT_EQ(rsutil::NextUniqueName(GetParam().in), GetParam().out);
}

// In "ab9.tif" the carry overwrites the "b" instead of pushing the text along, so the length stays
// the same. "99" has nothing in front of its digits and does grow.
INSTANTIATE_TEST_SUITE_P(
    Cases, UniqueNameTest,
    ::testing::Values(sUniqueCase{"Carries", "scan009.jpg", "scan010.jpg"},
                      sUniqueCase{"NoDigitsGet001", "photo.jpg", "photo001.jpg"},
                      sUniqueCase{"NoExtension", "photo", "photo001"},
                      sUniqueCase{"CarryPastTheFirstDigit", "ab9.tif", "a10.tif"},
                      sUniqueCase{"AllDigits", "99", "100"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// "a.bmp" has no digits and leads to "a001.bmp", which is taken as well, so counting goes on to
// "a002.bmp". The free name "b.bmp" comes back untouched.
TEST(Utilities, UniquePathSkipsNamesThatExist) {
    testutil::ScratchDir dir;
    testutil::WriteFileBytes(dir / "a.bmp", "x");
    testutil::WriteFileBytes(dir / "a001.bmp", "x");
    EXPECT_EQ(rsutil::UniquePath((dir / "a.bmp").string()), (dir / "a002.bmp").string());
    EXPECT_EQ(rsutil::UniquePath((dir / "b.bmp").string()), (dir / "b.bmp").string());
}

TEST(Utilities, PathsUseSlashes) {
    EXPECT_EQ(rsutil::FolderOf("/a/b/c.txt"), "/a/b/");
    EXPECT_EQ(rsutil::NameOf("/a/b/c.txt"), "c.txt");
    EXPECT_EQ(rsutil::ExtensionOf("/a.b/c"), "");
    // The extension is cut to four characters after the dot, so the final "2" is dropped.
    EXPECT_EQ(rsutil::ExtensionOf("/a/c.jpeg2"), ".jpeg");
    // The dot here belongs to the folder, so the extension is added rather than replacing ".b/c".
    EXPECT_EQ(rsutil::ChangeExtension("/a.b/c", ".tif"), "/a.b/c.tif");
    EXPECT_EQ(rsutil::ChangeExtension("/a/c.jpg", ".tif"), "/a/c.tif");
    EXPECT_TRUE(rsutil::HasExtension("/a/C.JPG", ".jpg"));
    EXPECT_EQ(rsutil::JoinPath("/a", "b"), "/a/b");
    EXPECT_EQ(rsutil::JoinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(rsutil::RemoveTrailingSlash("/a/"), "/a");
    EXPECT_EQ(rsutil::RemoveTrailingSlash("/"), "/");
    EXPECT_TRUE(rsutil::EqualPaths("/a/b/", "/a/b"));
    EXPECT_FALSE(rsutil::EqualPaths("/a/B", "/a/b"));  // names are case-sensitive
    EXPECT_EQ(rsutil::FullPath("pics/a.jpg"), rsutil::StartFolder() + "pics/a.jpg");
    EXPECT_EQ(rsutil::RelativePath(rsutil::StartFolder() + "pics"), "pics");
}

TEST(Utilities, BoundedCopiesCutAndSay) {
    char small[4];
    EXPECT_TRUE(rsutil::StrCopy(small, "abcdef", sizeof small));
    EXPECT_STREQ(small, "abc");
    EXPECT_FALSE(rsutil::StrCopy(small, "ab", sizeof small));
    // The buffer holds "ab" and has room for one more character, so "c" goes in, "d" is lost and
    // the cut is reported.
    EXPECT_TRUE(rsutil::StrAppend(small, "cd", sizeof small));
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(rsutil::StrCompareNoCase("JPEG", "jpeg"), 0);
    EXPECT_LT(rsutil::StrCompareNoCase("abc", "abd"), 0);
    EXPECT_EQ(rsutil::StrLen(nullptr), 0u);
    char code[5];
    rsutil::CodeToText(0x54494646, code);
    EXPECT_STREQ(code, "TIFF");
    // Digits are taken as characters: '8' is 0x38, the highest byte.
    EXPECT_EQ(rsutil::TextToCode("8BPS"), 0x38425053u);
    EXPECT_EQ(rsutil::LowerCode(0x54494646), 0x74696666u);
}

TEST(Utilities, AnOverlongPathIsRefused) {
    FSSpec location;
    // The path is 301 bytes long, over the 259 that fit beside the NUL.
    const std::string longPath = "/" + std::string(300, 'a');
    EXPECT_EQ(rsutil::SpecFromFileSp(CFileSp(longPath.c_str()), location), 19);
    EXPECT_EQ(location.path[0], '\0');
    unsigned char stored[FSSpec::kStoredBytes];
    // Filling the whole record with 'a' leaves no NUL in the path part, which LoadSpec must
    // refuse.
    std::memset(stored, 'a', sizeof stored);
    EXPECT_EQ(rsutil::LoadSpec(stored, location), 1);
    ASSERT_EQ(rsutil::SpecFromFileSp(CFileSp("/x/y.bmp"), location), 0);
    // Four different bytes, so one lost on the way through the stored form would show in the
    // result.
    location.words[0] = 0x01020304;
    rsutil::StoreSpec(location, stored);
    FSSpec back;
    ASSERT_EQ(rsutil::LoadSpec(stored, back), 0);
    EXPECT_STREQ(back.path, "/x/y.bmp");
    EXPECT_EQ(back.words[0], 0x01020304u);
}

TEST(Utilities, RangesOfFiles) {
    testutil::ScratchDir dir;
    const std::string path = (dir / "deep" / "f.bin").string();
    // The folder "deep" does not exist yet, so this also tests that the first write creates it.
    // Appending to a new file starts at 0.
    ASSERT_EQ(rsutil::WriteAt(path, -1, "hello world", false), 0);
    // Position 6 is the "w" of "world"; the five new bytes end at 11, where the cut leaves the
    // file.
    ASSERT_EQ(rsutil::WriteAt(path, 6, "there", true), 0);
    std::string got;
    ASSERT_EQ(rsutil::ReadRange(path, -5, 5, got), 0);
    EXPECT_EQ(got, "there");
    // Just three bytes lie behind offset 8 of the 11, so asking for ten fails.
    EXPECT_EQ(rsutil::ReadRange(path, 8, 10, got), -36);
    EXPECT_EQ(rsutil::ReadRange((dir / "none").string(), 0, 1, got), -43);
    EXPECT_TRUE(rsutil::FileExists(path));
    // The folder exists, but it does not count as a file.
    EXPECT_FALSE(rsutil::FileExists(dir.path().string()));
    EXPECT_TRUE(rsutil::IsFolder(dir.path().string()));
    // The file's 11 bytes exceed the limit of 5, so it is refused rather than read in part.
    EXPECT_EQ(rsutil::ReadWholeFile(path, 5, got), -36);
}

}  // namespace
