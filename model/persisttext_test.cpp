// The scene text tokenizer, byte for byte: token reading with quotes and
// comments, the keyword table, number ranges, every error code, and numbers
// under a process locale with a comma as decimal separator.
#include "model/persisttext.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <locale>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/bytestream_test.h"
#include "testutil/testutil.h"

namespace {

// Runs |write| into a string stream and answers the text written.
std::string Written(const std::function<void(TStream&)>& write) {
    // An error thrown by |write| passes to the caller, and the text written so far goes with the
    // stream.
    TStringStream stream;
    write(stream);
    return stream.GetText();
}

// Splits |text| until the tokenizer yields an empty token. That marks the end of the stream,
// though a quoted empty token would stop the loop too. A refused token throws out of here.
std::vector<std::string> Tokens(const char* text) {
    TStringStream stream(text);
    std::vector<std::string> tokens;
    char token[kPersistTokenSize];
    for (;;) {
        PersistReadToken(stream, token, sizeof token);
        if (token[0] == '\0') break;
        tokens.push_back(token);
    }
    return tokens;
}

TEST(PersistTextTest, TokensSplitAtBlanksAndJoinInsideQuotes) {
    // A '#' inside a token is a plain character, so "a#b" stays whole. Quotes may open in the
    // middle of a token: ab"c d" gives "abc d". The closing quote ends the token even with no
    // blank after it, which makes "e" a token of its own.
    EXPECT_EQ(Tokens("  a#b\t\"My Box\" ab\"c d\"e\r\nlast"),
              (std::vector<std::string>{"a#b", "My Box", "abc d", "e", "last"}));
    // The brace and "faces" on the comment's line must not appear; only the brace after the second
    // comment counts.
    EXPECT_EQ(Tokens("state {\n# comment } faces\n  # another\n}"),
              (std::vector<std::string>{"state", "{", "}"}));
    EXPECT_EQ(Tokens("# only a comment"), std::vector<std::string>{});
    EXPECT_EQ(Tokens(""), std::vector<std::string>{});
}

TEST(PersistTextTest, TokenOf255CharactersReadsAnd256Throws8) {
    // 255 characters and the terminator fill the 256-byte buffer exactly.
    std::string longest(255, 'x');
    EXPECT_EQ(Tokens(longest.c_str()), std::vector<std::string>{longest});
    // The quotes are not stored, so these 257 bytes of text make a token of 254 + 1 = 255
    // characters, which still fits.
    std::string quoted = "\"" + std::string(254, 'y') + " \"";
    EXPECT_EQ(Tokens(quoted.c_str()),
              std::vector<std::string>{std::string(254, 'y') + " "});
    std::string tooLong(256, 'x');
    try {
        Tokens(tooLong.c_str());
        FAIL() << "no error";
    } catch (MPersistent::EError e) {
        EXPECT_EQ(e, MPersistent::kErrTokenTooLong);
    }
}

TEST(PersistTextTest, KeywordTableAnswersIndicesAndZeroForOtherTexts) {
    // The words are spelled out again in index order, so a change to the keyword table or its enum
    // has to be repeated here.
    const char* const expected[] = {"",          "state",     "primitive", "image",
                                    "camera",    "{",         "}",         "vertices",
                                    "faces",     "object",    "center",    "constraints",
                                    "functions", "controls",  "selection", "calibration",
                                    "version",   "animation", "textures"};
    ASSERT_EQ(std::size(expected), static_cast<std::size_t>(kPersistKeywordCount));
    // Index 0 is left out: it is the empty text, which the lookup answers with "no keyword" and
    // which writes nothing but a space.
    for (int i = 1; i < kPersistKeywordCount; ++i) {
        EXPECT_EQ(PersistLookupKeyword(expected[i]), i);
        EXPECT_TRUE(PersistCompareKeyword(expected[i], i));
        EXPECT_EQ(Written([i](TStream& s) { PersistWriteKeyword(s, i); }),
                  std::string(expected[i]) + " ");
        TStringStream stream(expected[i]);
        EXPECT_EQ(PersistReadKeyword(stream), i);
    }
    EXPECT_EQ(PersistLookupKeyword(""), 0);
    // Keywords match by exact bytes, so a capital letter makes a different word.
    EXPECT_EQ(PersistLookupKeyword("State"), 0);
    EXPECT_FALSE(PersistCompareKeyword("state", kPersistPrimitive));
    // Only blanks are left, so the token read is empty and counts as no keyword.
    TStringStream empty("   ");
    EXPECT_EQ(PersistReadKeyword(empty), kPersistNoKeyword);
}

TEST(PersistTextTest, WritesTokensAndNumbersByteExact) {
    EXPECT_EQ(Written([](TStream& s) { PersistWriteToken(s, "My Box"); }), "\"My Box\" ");
    EXPECT_EQ(Written([](TStream& s) { PersistWriteToken(s, "Box"); }), "Box ");
    EXPECT_EQ(Written([](TStream& s) { PersistWriteToken(s, "Box", false); }), "Box");
    // The lone space is skipped as a blank on reading, so an empty text does not come back as a
    // token.
    EXPECT_EQ(Written([](TStream& s) { PersistWriteToken(s, ""); }), " ");
    EXPECT_EQ(Written([](TStream& s) { PersistWriteToken(s, TRefString("a#b")); }),
              "a#b ");
    EXPECT_EQ(Written([](TStream& s) { PersistWriteToken(s, "#1"); }), "\"#1\" ");
    // Five decimals are kept and the last is rounded: 0.123456789 becomes 0.12346.
    EXPECT_EQ(Written([](TStream& s) { PersistWriteDouble(s, 0.123456789); }),
              "0.12346 ");
    EXPECT_EQ(Written([](TStream& s) { PersistWriteDouble(s, 1000000.0); }),
              "1000000.00000 ");
    EXPECT_EQ(Written([](TStream& s) { PersistWriteDouble(s, -1000000.0); }),
              "-1000000.00000 ");
    // No exponent is written, so a magnitude this far below 0.00001 comes out as zero.
    EXPECT_EQ(Written([](TStream& s) { PersistWriteDouble(s, 2.5e-7); }), "0.00000 ");
    EXPECT_EQ(Written([](TStream& s) { PersistWriteDouble(s, 12.0); }), "12.00000 ");
    EXPECT_EQ(Written([](TStream& s) { PersistWriteLong(s, -10000); }), "-10000 ");
    EXPECT_EQ(Written([](TStream& s) { PersistWriteLong(s, 10000); }), "10000 ");
    EXPECT_EQ(Written([](TStream& s) { PersistWriteUnsigned(s, 10000); }), "10000 ");
    EXPECT_EQ(Written([](TStream& s) { PersistWriteUnsigned(s, 0); }), "0 ");
}

// A name that begins with '#' is quoted, or the reader would skip it as a
// comment and lose the rest of its line.
TEST(PersistTextTest, NamesWithSpacesTabsOrALeadingHashReadBackWhole) {
    for (const char* name : {"My Box", "tab\there", " lead", "x", "#1", "# 2"}) {
        std::string text = Written([name](TStream& s) {
            PersistWriteToken(s, name);
            // The brace shows that the name took no more than its own text. Were "#1" written
            // without quotes, the reader would skip it and the brace as one comment.
            PersistWriteKeyword(s, kPersistCloseBrace);
        });
        EXPECT_EQ(Tokens(text.c_str()), (std::vector<std::string>{name, "}"})) << text;
    }
}

TEST(PersistTextTest, RealsReadThroughSinglePrecision) {
    // Every read consumes a whole token even when the number ends early: "12abc" gives 12 and the
    // next read starts at "0x10". That one is 16 because the conversion accepts hexadecimal, as
    // strtof does.
    TStringStream stream("1234.56789 1e6 -1000000.0 12abc 0x10 +0.5");
    double value;
    PersistReadDouble(stream, value);
    // The nearest single-precision value to 1234.56789, widened to double without further change.
    EXPECT_EQ(value, 1234.56787109375);
    PersistReadDouble(stream, value);
    EXPECT_EQ(value, 1000000.0);
    PersistReadDouble(stream, value);
    EXPECT_EQ(value, -1000000.0);
    float f;
    PersistReadFloat(stream, f);
    EXPECT_EQ(f, 12.0f);
    PersistReadFloat(stream, f);
    EXPECT_EQ(f, 16.0f);
    PersistReadFloat(stream, f);
    EXPECT_EQ(f, 0.5f);
    PersistParseDouble("0.1", value);
    EXPECT_EQ(value, static_cast<double>(0.1f));
}

TEST(PersistTextTest, IntegersReadAtTheirLimits) {
    // Both limits are allowed, a leading plus sign is accepted, and "42x" gives 42 because what
    // follows the digits is ignored.
    TStringStream stream("10000 -10000 +7 10000 0 42x");
    std::int32_t n;
    std::uint32_t u;
    PersistReadLong(stream, n);
    EXPECT_EQ(n, 10000);
    PersistReadLong(stream, n);
    EXPECT_EQ(n, -10000);
    PersistReadLong(stream, n);
    EXPECT_EQ(n, 7);
    PersistReadUnsigned(stream, u);
    EXPECT_EQ(u, 10000u);
    PersistReadUnsigned(stream, u);
    EXPECT_EQ(u, 0u);
    PersistReadUnsigned(stream, u);
    EXPECT_EQ(u, 42u);
}

// Every error code: what triggers it and the code thrown.
struct ErrorCase {
    const char* name;
    // Does its work only when the test calls it, so the error is thrown inside that test's try
    // block and not while the table is built.
    std::function<void()> action;
    MPersistent::EError code;
};

// GoogleTest finds this function by the argument's type and prints the case by its name instead of
// dumping the bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

template <typename T>
std::function<void()> Read(std::string text, void (*reader)(TStream&, T&)) {
    // The text is captured by value because the closure runs long after the argument is gone. The
    // stream is made anew on each run.
    return [text, reader] {
        TStringStream stream(text.c_str());
        T value;
        reader(stream, value);
    };
}

std::function<void()> Write(std::function<void(TStream&)> writer) {
    return [writer] {
        TStringStream stream;
        writer(stream);
    };
}

class PersistErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(PersistErrorTest, ThrowsItsCode) {
    try {
        // An action that returns without throwing reaches FAIL, so a missing error is reported as
        // well as a wrong code.
        GetParam().action();
        FAIL() << "no error";
    } catch (MPersistent::EError e) {
        EXPECT_EQ(e, GetParam().code);
    }
}

// Some codes depend on how the conversion ends. "nan" converts but fails the range comparison. The
// long negative number saturates at the smallest long and so is out of range, not malformed. "-1"
// wraps to a huge unsigned value, above 10000. 1000000.5 is exact in single precision, so it stays
// above the limit; 1000000.01 would round to 1000000 and pass. The names at the end become parts
// of test names and must hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Codes, PersistErrorTest,
    ::testing::Values(
        ErrorCase{"CheckFails", [] { PersistCheck(false); }, MPersistent::kErrStructure},
        ErrorCase{"QuoteInName", Write([](TStream& s) { PersistWriteToken(s, "a\"b"); }),
                  MPersistent::kErrStructure},
        ErrorCase{"LineFeedInName",
                  Write([](TStream& s) { PersistWriteToken(s, "a\nb"); }),
                  MPersistent::kErrStructure},
        ErrorCase{"RealNotANumber", Read<double>("abc", PersistReadDouble),
                  MPersistent::kErrBadReal},
        ErrorCase{"RealAtEnd", Read<float>("  ", PersistReadFloat),
                  MPersistent::kErrBadReal},
        ErrorCase{"SignedNotANumber", Read<std::int32_t>("x1", PersistReadLong),
                  MPersistent::kErrBadSigned},
        ErrorCase{"UnsignedNotANumber", Read<std::uint32_t>("-", PersistReadUnsigned),
                  MPersistent::kErrBadUnsigned},
        ErrorCase{"TokenTooLong", Read<double>(std::string(300, '1'), PersistReadDouble),
                  MPersistent::kErrTokenTooLong},
        ErrorCase{"ReadRealAboveRange", Read<double>("1000000.5", PersistReadDouble),
                  MPersistent::kErrRealRange},
        ErrorCase{"ReadRealBelowRange", Read<float>("-1e7", PersistReadFloat),
                  MPersistent::kErrRealRange},
        ErrorCase{"ReadRealNaN", Read<double>("nan", PersistReadDouble),
                  MPersistent::kErrRealRange},
        ErrorCase{"WriteRealAboveRange",
                  Write([](TStream& s) { PersistWriteDouble(s, 1000000.5); }),
                  MPersistent::kErrRealRange},
        ErrorCase{"WriteRealNaN",
                  Write([](TStream& s) { PersistWriteDouble(s, std::nan("")); }),
                  MPersistent::kErrRealRange},
        ErrorCase{"ReadSignedAboveRange", Read<std::int32_t>("10001", PersistReadLong),
                  MPersistent::kErrSignedRange},
        ErrorCase{"ReadSignedOverflow",
                  Read<std::int32_t>("-99999999999999999999999", PersistReadLong),
                  MPersistent::kErrSignedRange},
        ErrorCase{"WriteSignedBelowRange",
                  Write([](TStream& s) { PersistWriteLong(s, -10001); }),
                  MPersistent::kErrSignedRange},
        ErrorCase{"ReadUnsignedAboveRange",
                  Read<std::uint32_t>("10001", PersistReadUnsigned),
                  MPersistent::kErrUnsignedRange},
        ErrorCase{"ReadUnsignedNegative", Read<std::uint32_t>("-1", PersistReadUnsigned),
                  MPersistent::kErrUnsignedRange},
        ErrorCase{"WriteUnsignedAboveRange",
                  Write([](TStream& s) { PersistWriteUnsigned(s, 10001); }),
                  MPersistent::kErrUnsignedRange}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(PersistTextTest, FileWithoutFinalLineFeedReadsItsLastToken) {
    testutil::ScratchDir dir;
    std::string path = (dir / "doc.3dv").string();
    // A carriage return is a blank, so it ends the "1" and does not become part of it. The closing
    // brace is the file's last byte, with nothing after it to end the token.
    testutil::WriteFileBytes(path, "version 1\r\n# note\r\nstate { x 2.5 }");
    TStdIOStream stream(path.c_str(), TStdIOStream::kRead, TStdIOStream::kText);
    EXPECT_EQ(PersistReadKeyword(stream), kPersistVersion);
    std::uint32_t version;
    PersistReadUnsigned(stream, version);
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(PersistReadKeyword(stream), kPersistState);
    // Two line feeds lie before "state": the one after the version and the one that ends the
    // comment.
    EXPECT_EQ(stream.GetLine(), 3u);
    EXPECT_EQ(PersistReadKeyword(stream), kPersistOpenBrace);
    char token[kPersistTokenSize];
    PersistReadToken(stream, token, sizeof token);
    EXPECT_STREQ(token, "x");
    double value;
    PersistReadDouble(stream, value);
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(PersistReadKeyword(stream), kPersistCloseBrace);
    // Reading on at the end throws nothing; it gives an empty token, and so no keyword.
    EXPECT_EQ(PersistReadKeyword(stream), kPersistNoKeyword);
    EXPECT_TRUE(stream.AtEnd());
}

// A numeric punctuation with a comma, for the C++ side of the locale.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

// Makes the process locale one with a comma as decimal separator: an
// installed one, or one compiled into |dir| when localedef is at hand.
bool EnterCommaLocale(const testutil::ScratchDir& dir) {
    // setlocale answers null and changes nothing when a locale is not installed, so the first one
    // present is taken.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) return true;
    }
    std::string command = "localedef -i de_DE -f UTF-8 '" +
                          (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    // The C library looks for compiled locales in the folder LOCPATH names. It is needed only
    // while setlocale loads the locale, which stays in force after the variable is removed.
    setenv("LOCPATH", dir.path().c_str(), 1);
    bool entered = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return entered;
}

TEST(PersistTextTest, NumbersUseThePointUnderACommaLocale) {
    testutil::ScratchDir dir;
    bool cLocaleChanged = EnterCommaLocale(dir);
    // The C++ global locale is separate from the C one set above, and both get a comma here. The
    // std::locale object owns the new facet and deletes it.
    std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    if (cLocaleChanged) {
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    }
    std::string text = Written([](TStream& s) {
        PersistWriteDouble(s, -1234.5);
        PersistWriteDouble(s, 0.123456789);
    });
    // The comma is no separator between tokens, so "3,5" is read as one token.
    TStringStream stream("2.75 3,5");
    double a, b;
    PersistReadDouble(stream, a);
    PersistReadDouble(stream, b);
    // Both locales are put back before the results are compared, so a failed comparison does not
    // leave the comma in force for later tests.
    std::setlocale(LC_ALL, "C");
    std::locale::global(previous);
    EXPECT_EQ(text, "-1234.50000 0.12346 ");
    EXPECT_EQ(a, 2.75);
    EXPECT_EQ(b, 3.0);  // the comma ends the number, as in the "C" locale
    // The skip comes after the comparisons, so the C++ side is checked even where no C locale with
    // a comma could be set.
    if (!cLocaleChanged) GTEST_SKIP() << "no comma locale could be made; C++ locale only";
}

}  // namespace

// Reads |stream| token by token to its end or first refusal, noting each
// token, the position after it and the code refused.
std::string TokenTrace(TStream& stream, const std::function<std::size_t()>& position) {
    // For "x" and two blanks the trace is "[x]@1[]@3": the blank that ends a token stays unread,
    // and the next read runs to the end. A refusal closes the trace, as in "!1@3" for a NUL in the
    // third byte, where the refused byte counts as read.
    std::string trace;
    char token[kPersistTokenSize];
    // Ends the loop should a reader stop advancing. A token that is not empty takes at least one
    // byte and the texts here stay below 900 bytes, so 1000 rounds are enough for a whole trace.
    for (int guard = 0; guard < 1000; ++guard) {
        try {
            PersistReadToken(stream, token, sizeof token);
        } catch (MPersistent::EError code) {
            return trace + "!" + std::to_string(code) + "@" + std::to_string(position());
        }
        trace += std::string("[") + token + "]@" + std::to_string(position());
        // The empty token is noted before the loop ends, so the final position is compared too.
        if (token[0] == '\0') break;
    }
    return trace;
}

// TokenTrace over |text| as bytes in memory, handed out as a span or not.
std::string ByteStreamTrace(const std::string& text, bool spans) {
    TByteStream stream(text, spans);
    return TokenTrace(stream, [&] { return stream.GetPosition(); });
}

TEST(PersistTextTest, MemorySpanAndByteAtATimeReadingAgree) {
    // One character more than the buffer can hold beside its terminator.
    const std::string long256(256, 'x');
    const std::string cases[] = {
        "",
        "  \t\r\n ",
        "a bc\t\"d e\"f # note\n g",
        "# only a comment",
        "x #c1\n#c2\n  y",
        "\"open quote",
        "\"\" \"a\"\"b\"",
        "ab\"c d\"e f",
        std::string("na\0me", 5),
        std::string("\"quoted\0\"", 9),
        "\"line\nbreak\"",
        "\"carriage\rreturn\"",
        long256,
        "\"" + long256 + "\"",
        "abc#def ghi",
        // The room of the buffer met by a plain run, after quotes and at
        // the span's end; plain bytes below '#' and above 0x7F.
        std::string(255, 'x') + " y",
        std::string(255, 'x'),
        "\"" + std::string(250, 'q') + "  \"" + std::string(4, 'r') + " s",
        "\"" + std::string(250, 'q') + "  \"" + std::string(3, 'r') + " s",
        "a!\x01\x1f\x7f\x80\xff b\x0b\x0c",
        "x \t \n#",
        "x  ",
        std::string("x \0 y", 5),
        "\"a b\"\"c\td\"e",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // The reading a byte at a time is the reference; the span must give the same tokens,
        // positions and refusals.
        const std::string viaBytes = ByteStreamTrace(text, false);
        EXPECT_EQ(ByteStreamTrace(text, true), viaBytes);
        // A C string ends at its first NUL: compare over what it holds.
        if (text.find('\0') == std::string::npos) {
            TStringStream string(text.c_str());
            EXPECT_EQ(TokenTrace(string, [&] { return string.GetPosition(); }), viaBytes);
        }
    }
}

// Texts of the bytes the tokenizer tells apart, at random: the span's
// reading, plain runs at once, agrees with the reading a byte at a time.
TEST(PersistTextTest, MemorySpanAndByteAtATimeReadingAgreeOnRandomTexts) {
    // A plain array without a terminator, so sizeof counts exactly the 14 bytes listed, the NUL
    // among them.
    const char alphabet[] = {'a', '7',  ' ', '\t',   '\n',   '\r', '"',
                             '#', '\0', '!', '\x01', '\xff', '{',  '.'};
    // The start value is fixed, so every run makes the same texts and a failing round can be
    // repeated from its number.
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short cycles, so only the upper 16 are
        // used, which gives 0 to 65535.
        return seed >> 16;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t length = next() % 600;
        // Mostly one byte repeated in stretches, so that long tokens occur.
        while (text.size() < length) {
            const char c = alphabet[next() % sizeof alphabet];
            // About one draw in four adds a stretch of 0 to 299 copies, the others a single byte.
            // A stretch can carry the text past |length|, and can by itself exceed the 255
            // characters a token may have.
            text.append(next() % 4 == 0 ? next() % 300 : 1, c);
        }
        SCOPED_TRACE(round);
        // Stops at the first round that differs, so one cause does not fill the output with
        // thousands of failures.
        ASSERT_EQ(ByteStreamTrace(text, true), ByteStreamTrace(text, false));
    }
}
