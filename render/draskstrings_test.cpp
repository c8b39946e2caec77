// String helpers of the platform layer.
#include "render/draskstrings.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

// Checks the string helpers on short literals whose results can be worked out by hand. Small
// buffers force the truncating and refusing paths, and prefilled ones show that a refused call
// wrote nothing.
TEST(DraskStrings, LengthPrefixedTextsTruncateToTheBuffer) {
    std::uint8_t pascal[6];
    // Six bytes hold the length and five characters; the four-byte text below then holds three and
    // the zero.
    ASSERT_TRUE(DraskCToPascal("abcdefgh", pascal, sizeof pascal));
    EXPECT_EQ(pascal[0], 5);
    EXPECT_EQ(std::memcmp(pascal + 1, "abcde", 5), 0);
    char text[4];
    ASSERT_TRUE(DraskPascalToC(pascal, text, sizeof text));
    EXPECT_STREQ(text, "abc");
    EXPECT_FALSE(DraskCToPascal("a", pascal, 0));
}

TEST(DraskStrings, BlanksGoOnlyOutsideQuotes) {
    // The literal holds a backslash and an n as two characters, which become one line feed inside
    // the quotes.
    char text[] = " a b\t\"c d\\ne\" f ";
    DraskStripBlanks(text);
    EXPECT_STREQ(text, "ab\"c d\ne\"f");
}

TEST(DraskStrings, CaseAndCharacterEdits) {
    char text[] = "Hello, World";
    DraskToUpper(text);
    EXPECT_STREQ(text, "HELLO, WORLD");
    DraskToLower(text);
    EXPECT_STREQ(text, "hello, world");
    DraskRemoveChar(text, 'l');
    EXPECT_STREQ(text, "heo, word");
    DraskReplaceChar(text, 'o', '0');
    EXPECT_STREQ(text, "he0, w0rd");
    EXPECT_EQ(DraskFindChar(text, ','), 3);
    EXPECT_EQ(DraskFindChar(text, 'z'), -1);
    EXPECT_TRUE(DraskStringsEqual("a", "a"));
    EXPECT_FALSE(DraskStringsEqual("a", "b"));
}

TEST(DraskStrings, SubstringReplacementFitsOrFails) {
    char out[16] = "untouched";
    ASSERT_TRUE(DraskReplaceSubstring("a-b-c", "-", "::", out, sizeof out));
    EXPECT_STREQ(out, "a::b::c");
    char small[7] = "kept";
    // "a::b::c" needs 8 bytes with its zero, one more than there is.
    EXPECT_FALSE(DraskReplaceSubstring("a-b-c", "-", "::", small, sizeof small));
    EXPECT_STREQ(small, "kept");
    EXPECT_FALSE(DraskReplaceSubstring("abc", "", "x", out, sizeof out));
    // Four letters give two separate matches, not three overlapping ones.
    ASSERT_TRUE(DraskReplaceSubstring("aaaa", "aa", "b", out, sizeof out));
    EXPECT_STREQ(out, "bb");
}

}  // namespace
