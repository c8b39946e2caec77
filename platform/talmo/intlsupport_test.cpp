// Byte lengths, bounded copies on character boundaries and text checks.
#include "platform/talmo/intlsupport.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(IntlSupportTest, ByteLengthCountsBytesAndTakesNull) {
    EXPECT_EQ(CIntlSupport::StrByteLen(nullptr), 0u);
    EXPECT_EQ(CIntlSupport::StrByteLen(""), 0u);
    // Three ASCII bytes plus the two of the accented letter make 5, though there are only four
    // characters.
    EXPECT_EQ(CIntlSupport::StrByteLen("caf\xC3\xA9"), 5u);
}

struct sBoundedCopy {
    const char* name;
    const char* source;
    std::size_t capacity;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const sBoundedCopy& c, std::ostream* out) {
    *out << c.name;
}

class BoundedCopyTest : public ::testing::TestWithParam<sBoundedCopy> {};

TEST_P(BoundedCopyTest, FitsTheBufferWithoutCuttingACharacter) {
    const sBoundedCopy& c = GetParam();
    char buffer[16];
    // The fill makes a write past the capacity visible to the loop at the end.
    std::memset(buffer, 'X', sizeof buffer);
    const std::size_t n = CIntlSupport::CopyString(buffer, c.source, c.capacity);
    EXPECT_EQ(std::string(buffer), c.expected);
    EXPECT_EQ(n, std::strlen(c.expected));
    // Nothing beyond the capacity is touched.
    for (std::size_t i = c.capacity; i < sizeof buffer; ++i) {
        EXPECT_EQ(buffer[i], 'X') << i;
    }
}

// Each capacity includes the terminator. In the four-byte case a capacity of 4 leaves 3 bytes for
// text, one short of the character, so the result is empty. The names become part of the test
// names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoundedCopyTest,
    ::testing::Values(
        sBoundedCopy{"Fits", "abc", 4, "abc"},
        sBoundedCopy{"CutAscii", "abcdef", 4, "abc"},
        sBoundedCopy{"OneByteHoldsOnlyTheTerminator", "abc", 1, ""},
        sBoundedCopy{"TwoByteCharacterNotSplit", "a\xC3\xA9", 3, "a"},
        sBoundedCopy{"TwoByteCharacterFits", "a\xC3\xA9", 4, "a\xC3\xA9"},
        sBoundedCopy{"ThreeByteCharacterNotSplit", "ab\xE2\x82\xAC", 5, "ab"},
        sBoundedCopy{"FourByteCharacterNotSplit", "\xF0\x9F\x98\x80z", 4, ""},
        sBoundedCopy{"NullSource", nullptr, 4, ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(IntlSupportTest, ZeroCapacityWritesNothing) {
    char buffer[2] = {'X', 'X'};
    EXPECT_EQ(CIntlSupport::CopyString(buffer, "abc", 0), 0u);
    EXPECT_EQ(buffer[0], 'X');
}

TEST(IntlSupportTest, ConversionReplacesBytesThatAreNoText) {
    char text[] = "ok \xC3\xA9 \xFF \xC3 \xE2\x82 \xED\xA0\x80 end";
    // The count is in bytes: one for FF, one for the C3 cut off by a space, two for the unfinished
    // E2 82 and three for ED A0 80, an encoded surrogate. The valid C3 A9 stays.
    EXPECT_EQ(CIntlSupport::ConvertToSys(text), 7u);
    EXPECT_STREQ(text, "ok \xC3\xA9 ? ? ?? ??? end");
    char clean[] = "plain";
    EXPECT_EQ(CIntlSupport::ConvertFromSys(clean), 0u);
    EXPECT_EQ(CIntlSupport::ConvertToSys(nullptr), 0u);
}

}  // namespace
