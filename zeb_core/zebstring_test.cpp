// Tests of the copy-on-write string: sharing and copy counts, unshareable
// blocks, the shared empty representation, parts, in-place changes,
// formatting and the stream operators.
#include "zeb_core/zebstring.h"

#include <cfloat>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "zeb_core/errorx.h"
#include "zeb_core/testlog_test.h"
#include "zeb_core/zebsys.h"

namespace zeb {
namespace {

TEST(StringTest, CopiesShareOneBlockAndCountIt) {
    String a("mesh");
    EXPECT_EQ(a.ShareCount(), 1);
    {
        String b(a);
        String c;
        // c gives up the empty representation and joins the block, making three owners: a, b and
        // c.
        c = b;
        EXPECT_EQ(b.Chars(), a.Chars());
        EXPECT_EQ(c.Chars(), a.Chars());
        EXPECT_EQ(a.ShareCount(), 3);
        c.SetChar(0, 'M');  // a change takes a private copy first
        EXPECT_NE(c.Chars(), a.Chars());
        EXPECT_EQ(c.View(), "Mesh");
        EXPECT_EQ(a.View(), "mesh");
        EXPECT_EQ(a.ShareCount(), 2);
    }
    // c's private block and b's reference went with the scope, so a is the single owner again.
    EXPECT_EQ(a.ShareCount(), 1);
}

TEST(StringTest, SelfAssignmentChangesNothing) {
    String a("x");
    String b(a);
    const char* block = a.Chars();
    String& alias = a;
    // Both operands are the same object, which operator= detects by address; the count stays at 2
    // for a and b.
    a = alias;
    EXPECT_EQ(a.Chars(), block);
    EXPECT_EQ(a.ShareCount(), 2);
}

TEST(StringTest, EmptyResultsUseTheSharedEmptyRepresentation) {
    const String empty;
    EXPECT_TRUE(empty.IsEmptyRep());
    // The copy constructor takes its non-counting branch for count -1, so the count checked below
    // is still -1.
    const String copy(empty);
    EXPECT_TRUE(copy.IsEmptyRep());
    EXPECT_EQ(copy.Chars(), empty.Chars());
    EXPECT_EQ(empty.ShareCount(), -1);  // never counted
    const String text("abc");
    EXPECT_TRUE(String("").IsEmptyRep());
    EXPECT_TRUE(String(static_cast<const char*>(nullptr)).IsEmptyRep());
    EXPECT_TRUE(String('x', 0).IsEmptyRep());
    EXPECT_TRUE((empty + empty).IsEmptyRep());
    // A start equal to the length already counts as past the end.
    EXPECT_TRUE(text.Substring(3).IsEmptyRep());
    EXPECT_TRUE(text.Head(0).IsEmptyRep());
}

TEST(StringTest, UnshareableBlocksAreCopiedNotShared) {
    String a("ab");
    char* chars = a.MakeUnshareable();
    EXPECT_EQ(a.ShareCount(), -1);
    // Writing through the pointer leaves the header alone, so the length stays 2 although the C
    // string is now just "a".
    chars[1] = '\0';  // copies take the characters up to the first NUL
    const String copy(a);
    EXPECT_NE(copy.Chars(), a.Chars());
    EXPECT_EQ(copy.View(), "a");
    EXPECT_EQ(copy.ShareCount(), 1);
    String assigned("longer text");
    // The target's private block has room for 11 characters, so the two, including the NUL, are
    // copied into it rather than into a new block.
    assigned = a;  // assignment copies |length| characters
    EXPECT_EQ(assigned.Length(), 2);
    EXPECT_NE(assigned.Chars(), a.Chars());
    // An unshareable target keeps its block.
    a = "xy";
    // Two characters fit the capacity of 2, so AssignChars overwrites in place and the pointer
    // from MakeUnshareable stays valid.
    EXPECT_EQ(a.Chars(), chars);
    EXPECT_EQ(a.ShareCount(), -1);
    a.Clear();
    EXPECT_EQ(a.Chars(), chars);
    EXPECT_EQ(a.Length(), 0);
    a.MakeShareable();
    EXPECT_EQ(a.ShareCount(), 1);
}

TEST(StringTest, AppendAllocatesExactlyTheNewLength) {
    String a("ab");
    a += "cd";
    EXPECT_EQ(a.View(), "abcd");
    EXPECT_EQ(a.Capacity(), 4);
    // Asking for more than the capacity of 4 moves the text to a new block, but its length remains
    // 4.
    a.OpenBuffer(10);
    EXPECT_EQ(a.Capacity(), 10);
    const char* block = a.Chars();
    // The appends bring the length from 4 to 5 and then to 7, within the capacity of 10.
    a += 'e';
    a += String("fg");
    EXPECT_EQ(a.Chars(), block);  // in place while capacity lasts
    EXPECT_EQ(a.View(), "abcdefg");
    a.ShrinkToFit();
    EXPECT_EQ(a.Capacity(), 7);
}

TEST(StringTest, JoinsPutTheLeftPartFirst) {
    const String s("mid");
    EXPECT_EQ((s + String("dle")).View(), "middle");
    EXPECT_EQ(("a " + s).View(), "a mid");
    EXPECT_EQ((s + '!').View(), "mid!");
    EXPECT_EQ(('<' + s).View(), "<mid");
    EXPECT_EQ((s + s).Capacity(), 6);
}

TEST(StringTest, BuffersOpenCloseAndResize) {
    String a("abc");
    String shared(a);
    char* chars = a.OpenBuffer(8);
    EXPECT_NE(chars, shared.Chars());
    // Size 9 covers the 8 characters asked for plus the NUL, for which the block has its extra
    // byte.
    std::snprintf(chars, 9, "%s", "written");
    // The header still says 3 until this call measures "written" and stores 7.
    a.CloseBuffer(-1);
    EXPECT_EQ(a.Length(), 7);
    EXPECT_EQ(a.View(), "written");
    EXPECT_EQ(shared.View(), "abc");
    a.ResizeBuffer(3);
    EXPECT_EQ(a.View(), "wri");
    // A capacity of 8 is too small for 20, so a new block replaces the old one; its contents are
    // unspecified and not checked.
    char* overwrite = a.PrepareOverwrite(20);
    EXPECT_GE(a.Capacity(), 20);
    EXPECT_EQ(overwrite, a.Chars());
}

// The copies are chained and the middle one is deleted last, so the count falls 3, 2, 1, 0
// whatever order the owners were made in.
TEST(StringTest, DestroyingTheLastCopyFreesOnce) {
    // Leak and double-free checks of the sanitizers watch this one.
    auto* a = new String("shared text");
    auto* b = new String(*a);
    auto* c = new String(*b);
    delete a;
    delete c;
    EXPECT_EQ(b->ShareCount(), 1);
    delete b;
}

struct PartCase {
    const char* name;
    std::int32_t first;
    std::int32_t count;
    const char* expected;
    // GoogleTest finds this by argument-dependent lookup and shows the case name in messages
    // instead of the raw bytes of the struct.
    friend void PrintTo(const PartCase& c, std::ostream* os) { *os << c.name; }
};

class SubstringTest : public ::testing::TestWithParam<PartCase> {};

// For CountCut, (4, 10) on six characters leaves min(10, 6 - 4) = 2, giving "ef". For
// BeyondLength, 7 lies past the end and the result is empty.
TEST_P(SubstringTest, ClampsFirstAndCount) {
    const String text("abcdef");
    EXPECT_EQ(text.Substring(GetParam().first, GetParam().count).View(),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SubstringTest,
                         ::testing::Values(PartCase{"NegativeFirst", -3, 2, "ab"},
                                           PartCase{"BeyondLength", 7, 5, ""},
                                           PartCase{"CountCut", 4, 10, "ef"},
                                           PartCase{"NegativeCount", 2, -1, ""},
                                           PartCase{"Middle", 1, 3, "bcd"}),
                         [](const auto& testInfo) {
                             // The name becomes part of the test's name, so it must be unique and
                             // free of spaces and punctuation.
                             return std::string(testInfo.param.name);
                         });

TEST(StringTest, HeadTailAndSets) {
    const String text("abcdef");
    EXPECT_EQ(text.Tail(text.Length() + 10).View(), "abcdef");
    EXPECT_EQ(text.Tail(2).View(), "ef");
    EXPECT_EQ(text.Head(-1).View(), "");
    EXPECT_EQ(text.Head(2).View(), "ab");
    EXPECT_EQ(text.Substring(2).View(), "cdef");
    // The order within the set does not matter; the run ends at 'd', the first character outside
    // it.
    EXPECT_EQ(text.HeadInSet("bac").View(), "abc");
    EXPECT_EQ(text.HeadNotInSet("dx").View(), "abc");
    EXPECT_EQ(text.Find('c'), 2);
    EXPECT_EQ(text.Find("de"), 3);
    // The text is matched as a whole: 'd' occurs, but "dx" does not.
    EXPECT_EQ(text.Find("dx"), -1);
    EXPECT_EQ(String("a.b.c").FindLast('.'), 3);
    // The earliest position in the text wins, not the first character of the set: 'e' at 4 comes
    // before 'f' at 5.
    EXPECT_EQ(text.FindAnyOf("fe"), 4);
    EXPECT_EQ(text.FindAnyOf("xyz"), -1);
}

TEST(StringTest, PathParts) {
    EXPECT_EQ(PathDirectory(String("name")).View(), "name");
    EXPECT_EQ(PathFileName(String("name")).View(), "name");
    // The last slash is at 7, so the part starts at 8, the length of the path, and is empty.
    EXPECT_EQ(PathFileName(String("dir/sub/")).View(), "");
    EXPECT_EQ(PathFileName(String("dir/sub/file.zdv")).View(), "file.zdv");
    EXPECT_EQ(PathDirectory(String("dir/sub/file.zdv")).View(), "dir/sub");
}

TEST(StringTest, ChangesInPlaceUnshareFirst) {
    const String original("  Mixed Case \t");
    // s shares the block of original here, so the first change has to make the private copy that
    // the later ones reuse.
    String s(original);
    s.TrimEnd();
    EXPECT_EQ(s.View(), "  Mixed Case");
    s.TrimStart();
    EXPECT_EQ(s.View(), "Mixed Case");
    s.ToUpper();
    EXPECT_EQ(s.View(), "MIXED CASE");
    s.ToLower();
    EXPECT_EQ(s.View(), "mixed case");
    // Removes 'e', the blank, 'a' and 'e' from "mixed case", leaving six characters.
    s.RemoveAnyOf("ae ");
    EXPECT_EQ(s.View(), "mixdcs");
    s.Reverse();
    EXPECT_EQ(s.View(), "scdxim");
    // Shows that none of the changes reached the block s started from.
    EXPECT_EQ(original.View(), "  Mixed Case \t");
}

TEST(StringTest, FormatSizesTheBlockForAnyResult) {
    String s;
    s.Format("%d-%s", 42, "x");
    EXPECT_EQ(s.View(), "42-x");
    // A fixed per-conversion guess would overflow here: 1e300 with "%f" has
    // 301 digits before the point.
    s.Format("%f|%f", 1e300, -DBL_MAX);
    // The text needs 308 characters for the first number, 1 for the bar and 317 for the second,
    // 626 in all, so 1024 is enough.
    char expected[1024];
    std::snprintf(expected, sizeof expected, "%f|%f", 1e300, -DBL_MAX);
    EXPECT_EQ(s.View(), expected);
    EXPECT_GE(s.Capacity(), s.Length());
    // The second owner raises the count to 2, which forces the next Format to build a new block.
    String shared(s);
    s.Format("%s", shared.Chars());  // the argument lives in the old block
    EXPECT_EQ(s.View(), expected);
    // The sizing pass returns 0, so Format takes its clearing path.
    s.Format("%s", "");
    EXPECT_EQ(s.Length(), 0);
}

TEST(StringTest, WritesExactlyItsCharacters) {
    std::ostringstream out;
    String withNul("ab");
    // The block is private and large enough, so this writes into it directly and the length stays
    // 2.
    withNul.OpenBuffer(2)[1] = '\0';
    out << String("x") << String() << withNul;
    // The explicit size 3 keeps the trailing NUL, which a plain C string would lose. The empty
    // String adds nothing.
    EXPECT_EQ(out.str(), std::string("xa\0", 3));
}

TEST(StringTest, ReadingStopsAtTheBlankAndLeavesIt) {
    std::istringstream in("ab cd");
    String word("old");
    in >> word;
    EXPECT_EQ(word.View(), "ab");
    EXPECT_EQ(in.peek(), ' ');
    in >> word;  // leading white space is not skipped
    // The old word is cleared, yet the stream does not fail, because a blank rather than the end
    // of input stopped the reading.
    EXPECT_EQ(word.View(), "");
    in.get();
    in >> word;
    EXPECT_EQ(word.View(), "cd");
    // Peeking past "cd" reached the end and set eofbit, but characters were read, so failbit stays
    // clear.
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.fail());
    in >> word;
    EXPECT_TRUE(in.fail());
}

TEST(StringTest, ReadingEndsWithTheInput) {
    std::istringstream in("ab");
    String word;
    in >> word;
    EXPECT_EQ(word.View(), "ab");
}

TEST(StringTest, FailedAllocationRaisesMemError) {
    zeb::testing::LogCapture log;
    // Zero successes makes the very next checked allocation fail, here the block for "text".
    sys::InjectAllocationFailure(0);
    EXPECT_THROW(String("text"), MemErrorX);
    // Switches the injection off even if the constructor never used up the failure, so it cannot
    // hit a later allocation.
    sys::InjectAllocationFailure(-1);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "unknown: malloc failed\n");
}

}  // namespace
}  // namespace zeb
