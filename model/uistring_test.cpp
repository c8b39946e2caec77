// Interface strings: copies, concatenation and bounded, checked formatting.
#include "model/uistring.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Checks interface strings by their text, by their pointers and with a table of format cases. Text
// maps an empty string to "<empty>", because a std::string cannot be built from its null pointer.
// In the table a null second argument selects the one-argument Format, and a null expected text
// stands for an empty result. Results longer than the buffer are tested apart, with expected texts
// computed from kFormatBytes.
std::string Text(const TUIString& s) {
    return s.IsEmpty() ? "<empty>" : s.GetText();
}

TEST(UIStringTest, EmptyStringsHoldNoText) {
    EXPECT_TRUE(TUIString().IsEmpty());
    EXPECT_EQ(TUIString().GetText(), nullptr);
    EXPECT_EQ(TUIString("").GetText(), nullptr);
    EXPECT_EQ(TUIString(nullptr).GetText(), nullptr);
    const TUIString empty;
    // Copying an empty string has to keep the null pointer instead of allocating a lone
    // terminator.
    TUIString copy(empty);
    EXPECT_EQ(copy.GetText(), nullptr);
}

TEST(UIStringTest, CopiesAreDeepAndSelfAssignmentKeepsTheText) {
    TUIString a("house");
    TUIString b(a);
    EXPECT_NE(a.GetText(), b.GetText());
    EXPECT_STREQ(b, "house");
    // Assigning through the reference makes source and target the same object, which the operator
    // must notice before it frees the text.
    TUIString& alias = b;
    b = alias;
    EXPECT_STREQ(b, "house");
    // A temporary goes through move assignment, which frees "house"; the next assignment then
    // copies into a string that holds no buffer.
    b = TUIString();
    EXPECT_TRUE(b.IsEmpty());
    b = a;
    EXPECT_STREQ(b.GetText(), "house");
}

TEST(UIStringTest, ConcatenationJoinsBytes) {
    EXPECT_TRUE((TUIString() + TUIString()).IsEmpty());
    EXPECT_EQ((TUIString() + TUIString()).GetText(), nullptr);
    EXPECT_EQ(Text(TUIString("left") + TUIString()), "left");
    EXPECT_EQ(Text(TUIString() + TUIString("right")), "right");
    // The two bytes C3 A9 form one UTF-8 character, which has to come through the join whole.
    EXPECT_EQ(Text(TUIString("caf\xC3\xA9") + TUIString(" au lait")),
              "caf\xC3\xA9 au lait");
}

struct sFormatCase {
    const char* name;
    const char* format;
    const char* first;
    const char* second;    // null: the one-argument form
    const char* expected;  // null: empty
};

// GoogleTest finds this by argument-dependent lookup and shows the case name instead of the raw
// struct.
void PrintTo(const sFormatCase& c, std::ostream* out) {
    *out << c.name;
}

class UIStringFormatTest : public ::testing::TestWithParam<sFormatCase> {};

TEST_P(UIStringFormatTest, GivesTheExpectedText) {
    const sFormatCase& c = GetParam();
    const TUIString format(c.format);
    const TUIString result = c.second == nullptr
                                 ? format.Format(TUIString(c.first))
                                 : format.Format(TUIString(c.first), TUIString(c.second));
    EXPECT_EQ(Text(result), c.expected == nullptr ? "<empty>" : c.expected);
}

// In WidthAndPrecision "ab" is padded on the right to four characters and "xyz" is cut to two.
INSTANTIATE_TEST_SUITE_P(
    Cases, UIStringFormatTest,
    ::testing::Values(
        sFormatCase{"OneString", "Solving%s", " 12.5 ", nullptr, "Solving 12.5 "},
        sFormatCase{"TwoStrings", "Face %s of %s", "Box2", "3", "Face Box2 of 3"},
        sFormatCase{"EmptyArgumentIsNoText", "[%s]", "", nullptr, "[]"},
        sFormatCase{"WidthAndPrecision", "<%-4s|%.2s>", "ab", "xyz", "<ab  |xy>"},
        sFormatCase{"Percent", "100%% %s", "done", nullptr, "100% done"},
        sFormatCase{"EmptyFormat", "", "x", nullptr, nullptr},
        sFormatCase{"EmptyResult", "%s", "", nullptr, nullptr},
        sFormatCase{"NoConversion", "Plain text", "x", nullptr, "Plain text"},
        // Formats that ask for more than the caller gives stay as written.
        sFormatCase{"TooManyStrings", "%s and %s", "one", nullptr, "%s and %s"},
        sFormatCase{"IntegerConversion", "%d faces of %s", "a", "b", "%d faces of %s"},
        sFormatCase{"WritesThroughN", "%s%n", "a", "b", "%s%n"},
        sFormatCase{"StarWidth", "%*s", "a", "b", "%*s"},
        sFormatCase{"Positional", "%2$s", "a", "b", "%2$s"},
        sFormatCase{"TrailingPercent", "50%", "a", nullptr, "50%"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(UIStringTest, LongFormatResultsAreCutToTheBuffer) {
    // With the leading 'x' the full text has 3001 bytes; 2047 fit, which are the 'x' and 2046 of
    // the 'y'.
    const std::string longArg(3000, 'y');
    const TUIString result = TUIString("x%s").Format(TUIString(longArg.c_str()));
    EXPECT_EQ(std::string(result.GetText()),
              "x" + std::string(TUIString::kFormatBytes - 2, 'y'));

    // A two-byte character that would straddle the end is left out whole.
    const std::string pad(TUIString::kFormatBytes - 2, 'p');
    // The pad fills bytes 0 to 2045, so C3 would land at 2046 and A9 at 2047, where the terminator
    // belongs.
    const TUIString cut = TUIString("%s\xC3\xA9tail").Format(TUIString(pad.c_str()));
    EXPECT_EQ(std::string(cut.GetText()), pad);
}

}  // namespace
