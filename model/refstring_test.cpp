// Sharing, comparison, building and searching of TRefString.
#include "model/refstring.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// Exercises TRefString through its public interface, checking both the characters a value holds
// and whether values share a buffer. Character checks go through Text, which copies the bytes up
// to the terminator into a std::string; sharing checks compare the addresses from CharPointer,
// which match only for the same buffer at the same offset. The comparison and trailing-number
// cases come from tables whose entries name the generated tests, while the other tests build their
// strings inline.
std::string Text(const TRefString& s) {
    return s.CharPointer();
}

TEST(RefStringTest, EmptyStringsShareTheOneStaticEmptyText) {
    const TRefString a;
    const TRefString b("");
    TRefString c("x");
    c.Clear();
    // EXPECT_EQ on two char pointers compares addresses, not characters, so this proves sharing;
    // comparing contents takes EXPECT_STREQ or Text.
    EXPECT_EQ(a.CharPointer(), b.CharPointer());
    EXPECT_EQ(a.CharPointer(), c.CharPointer());
    EXPECT_TRUE(a.IsEmpty());
    { TRefString d(""); }  // destroying one leaves the shared text usable for the others
    EXPECT_STREQ(a.CharPointer(), "");
}

TEST(RefStringTest, CopiesShareTheBuffer) {
    const TRefString a("Cube");
    const TRefString b(a);
    TRefString c;
    c = b;
    EXPECT_EQ(a.CharPointer(), b.CharPointer());
    EXPECT_EQ(a.CharPointer(), c.CharPointer());
    c = c;  // self-assignment changes nothing
    EXPECT_EQ(Text(c), "Cube");
}

TEST(RefStringTest, EqualityComparesBytesAcrossBuffersAndOffsets) {
    const TRefString a("abcabc");
    const TRefString b("abcabc");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    // Two views of one buffer at different offsets: "cabc" and "c".
    const TRefString v1 = a.FindChar('c');
    // In "abcabc" the first 'c' is at offset 2 and the last at offset 5, so the views have one
    // buffer but different lengths.
    const TRefString v2 = a.FindLastChar('c');
    EXPECT_EQ(Text(v1), "cabc");
    EXPECT_EQ(Text(v2), "c");
    EXPECT_TRUE(v1 != v2);
    // Offset 5 of one buffer against offset 0 of another: equality has to depend on the bytes, not
    // on where they are stored.
    EXPECT_TRUE(TRefString("c") == v2);
}

struct CompareCase {
    const char* name;
    const char* a;
    const char* b;
    // Matched exactly, so Compare must return -1, 0 or 1 and not just a number of the right sign.
    int expected;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case name instead of
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const CompareCase& c) {
    return out << c.name;
}

class RefStringCompareTest : public testing::TestWithParam<CompareCase> {};

TEST_P(RefStringCompareTest, ComparesUnsignedBytes) {
    const CompareCase& c = GetParam();
    // The high-byte cases fix the unsigned order: "\xe9" is 233 and sorts after 'z' (122), whereas
    // as a signed char it would be -23 and sort before it.
    EXPECT_EQ(TRefString(c.a).Compare(TRefString(c.b)), c.expected)
        << c.a << " vs " << c.b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefStringCompareTest,
    testing::Values(CompareCase{"PrefixFirst", "Box", "Box1", -1},
                    CompareCase{"LongerAfter", "Box1", "Box", 1},
                    CompareCase{"LowerAfterUpper", "box", "Box", 1},
                    CompareCase{"Equal", "Box", "Box", 0},
                    CompareCase{"EmptyFirst", "", "a", -1},
                    CompareCase{"BothEmpty", "", "", 0},
                    CompareCase{"HighByteAfterAscii", "\xe9", "z", 1},
                    CompareCase{"AsciiBeforeHighByte", "z", "\x80", -1}),
    [](const testing::TestParamInfo<CompareCase>& testInfo) {
        // The name becomes part of the test's name, so it must be unique in the table and free of
        // spaces and punctuation.
        return testInfo.param.name;
    });

TEST(RefStringTest, CompareNLimitsTheBytes) {
    const TRefString a("Cube12");
    const TRefString b("Cube7");
    EXPECT_EQ(a.CompareN(b, 0), 0);
    EXPECT_EQ(a.CompareN(b, 4), 0);
    // The first four bytes agree; the fifth is '1' against '7', which decides the order although
    // "Cube12" is the longer text.
    EXPECT_EQ(a.CompareN(b, 5), -1);
    EXPECT_EQ(b.CompareN(a, 5), 1);
    // The limit of 9 lies beyond both terminators, so the comparison has to stop at the end of the
    // text and not at the limit.
    EXPECT_EQ(TRefString("a").CompareN(TRefString("a"), 9), 0);
}

TEST(RefStringTest, ConcatenationBuildsNewTextOrSharesWhenNothingIsAdded) {
    const TRefString a("Box");
    const TRefString b("12");
    EXPECT_EQ(Text(a + b), "Box12");
    EXPECT_EQ(Text(a + "_x"), "Box_x");
    EXPECT_EQ(Text("my" + a), "myBox");
    EXPECT_EQ((a + TRefString()).CharPointer(), a.CharPointer());
    EXPECT_EQ((a + "").CharPointer(), a.CharPointer());
    // An empty left part shares as well: the result starts at a's own address.
    EXPECT_EQ(("" + a).CharPointer(), a.CharPointer());
    EXPECT_EQ(Text(TRefString() + TRefString()), "");
}

TEST(RefStringTest, AppendingToItselfDoublesTheText) {
    TRefString a("ab");
    const TRefString keep(a);
    // Both operands are one object, so its old characters must stay readable until the doubled
    // text is complete.
    a += a;
    EXPECT_EQ(Text(a), "abab");
    EXPECT_EQ(Text(keep), "ab");
    // The temporary "xyz" dies at the end of this statement; the view's own reference keeps the
    // buffer. Appending then starts from the view's offset, giving "yz!" and not "xyz!".
    TRefString v = TRefString("xyz").FindChar('y');
    v += TRefString("!");
    EXPECT_EQ(Text(v), "yz!");
}

TEST(RefStringTest, CaseAndReverseLeaveOtherHoldersUnchanged) {
    TRefString a("Cube_1");
    const TRefString shared(a);
    // Here a and shared are on one buffer, so the upper-case text must go into a fresh one.
    a.ToUpper();
    EXPECT_EQ(Text(a), "CUBE_1");
    EXPECT_EQ(Text(shared), "Cube_1");
    TRefString b(shared);
    EXPECT_EQ(Text(b.ToLower()), "cube_1");
    EXPECT_EQ(Text(shared), "Cube_1");
    TRefString r("abc");
    const TRefString r0(r);
    EXPECT_EQ(Text(r.Reverse()), "cba");
    EXPECT_EQ(Text(r0), "abc");
    TRefString one("x");
    EXPECT_EQ(Text(one.Reverse()), "x");
    TRefString empty;
    // An empty string points at the static text that other empty strings use, so there is nothing
    // here to copy or write.
    EXPECT_EQ(Text(empty.ToUpper()), "");
}

TEST(RefStringTest, MakeUniqueAlwaysCopiesFromTheOffset) {
    const TRefString a("name.3dv");
    TRefString v = a.FindChar('.');
    const char* before = v.CharPointer();
    v.MakeUnique();
    EXPECT_NE(v.CharPointer(), before);
    EXPECT_EQ(Text(v), ".3dv");
    TRefString alone("solo");
    // Kept only as an address to compare; it must not be read after MakeUnique, which may have
    // freed the buffer.
    const char* old = alone.CharPointer();
    alone.MakeUnique();
    // Holds even for a sole owner, provided the new buffer is allocated before the old one is
    // freed; otherwise the allocator could hand back the same address.
    EXPECT_NE(alone.CharPointer(), old);
    EXPECT_EQ(Text(alone), "solo");
}

TEST(RefStringTest, SearchesGiveViewsIntoTheSameBuffer) {
    const TRefString s("path/to/file.txt");
    const TRefString slash = s.FindChar('/');
    EXPECT_EQ(Text(slash), "/to/file.txt");
    EXPECT_EQ(slash.CharPointer(), s.CharPointer(4));
    // FindChar on a view starts at that view's characters.
    const TRefString t = slash.FindChar('t');
    // The 't' at index 2 lies before the view, so the search finds the one at index 5, just after
    // the slash.
    EXPECT_EQ(t.CharPointer(), s.CharPointer(5));
    EXPECT_EQ(Text(s.FindLastChar('/')), "/file.txt");
    EXPECT_TRUE(s.FindChar('#').IsEmpty());
    EXPECT_TRUE(s.FindLastChar('#').IsEmpty());
}

TEST(RefStringTest, FindLooksFromTheStartIndex) {
    const TRefString s("abcabc");
    EXPECT_EQ(s.Find(TRefString("bc")).CharPointer(), s.CharPointer(1));
    // The match at index 1 lies before the start, so the next one, at index 4, is found.
    EXPECT_EQ(s.Find(TRefString("bc"), 2).CharPointer(), s.CharPointer(4));
    // "cab" occurs only at index 2; from index 3 just "abc" is left.
    EXPECT_TRUE(s.Find(TRefString("cab"), 3).IsEmpty());
    EXPECT_EQ(s.Find(TRefString(), 3).CharPointer(), s.CharPointer(3));
    EXPECT_TRUE(s.Find(TRefString("zz")).IsEmpty());
}

TEST(RefStringTest, FindFirstOfAndStripLeading) {
    const TRefString s("  12ab");
    EXPECT_EQ(Text(s.FindFirstOf(TRefString("0123456789"))), "12ab");
    EXPECT_EQ(s.FindFirstOf(TRefString(" ")).CharPointer(), s.CharPointer());
    EXPECT_TRUE(s.FindFirstOf(TRefString("xyz")).IsEmpty());
    EXPECT_EQ(Text(s.StripLeading(TRefString(" "))), "12ab");
    EXPECT_EQ(s.StripLeading(TRefString(" ")).CharPointer(), s.CharPointer(2));
    // Every byte is in the set, so nothing remains.
    EXPECT_TRUE(s.StripLeading(TRefString(" 12ab")).IsEmpty());
    EXPECT_TRUE(TRefString().StripLeading(TRefString(" ")).IsEmpty());
}

struct StripCase {
    const char* name;
    const char* in;
    const char* out;
};

std::ostream& operator<<(std::ostream& out, const StripCase& c) {
    return out << c.name;
}

class RefStringStripTrailingTest : public testing::TestWithParam<StripCase> {};

TEST_P(RefStringStripTrailingTest, CutsATrailingNumber) {
    const TRefString in(GetParam().in);
    const TRefString out = in.StripTrailing(TRefString("0123456789"));
    // For "a1b2" the last byte that is not a digit is 'b' at index 2, so three bytes are kept and
    // the inner '1' survives.
    EXPECT_EQ(Text(out), GetParam().out);
    EXPECT_EQ(Text(in), GetParam().in);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefStringStripTrailingTest,
                         testing::Values(StripCase{"NameAndNumber", "Cube12", "Cube"},
                                         StripCase{"OnlyDigits", "12", ""},
                                         StripCase{"NoDigits", "Cube", "Cube"},
                                         StripCase{"Empty", "", ""},
                                         StripCase{"InnerDigitsStay", "a1b2", "a1b"}),
                         [](const testing::TestParamInfo<StripCase>& testInfo) {
                             return testInfo.param.name;
                         });

TEST(RefStringTest, UpToLastCharCutsBeforeTheLastOccurrence) {
    EXPECT_EQ(Text(TRefString("scene.old.3dv").UpToLastChar('.')), "scene.old");
    EXPECT_EQ(Text(TRefString(".3dv").UpToLastChar('.')), "");
    // Without the character the result is empty, not the whole string, so a caller can't tell this
    // from ".3dv", where the last dot is at index 0.
    EXPECT_TRUE(TRefString("scene").UpToLastChar('.').IsEmpty());
}

TEST(RefStringTest, ViewsOutliveTheirSource) {
    TRefString view;
    {
        const TRefString source("Roof_3");
        // The assignment takes a reference on source's buffer, so the characters outlast source at
        // the closing brace.
        view = source.FindChar('_');
    }
    EXPECT_EQ(Text(view), "_3");
}

TEST(RefStringTest, PrintsItsCharactersQuoted) {
    std::ostringstream out;
    out << TRefString("Box");
    EXPECT_EQ(out.str(), "\"Box\"");
}

}  // namespace
