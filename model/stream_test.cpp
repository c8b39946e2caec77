// File and string streams: line counting, indentation, growth of the string
// buffer and full-range bytes.
#include "model/stream.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace {

// Goes through PutChar for each byte, so it serves as the reference that PutSpan is compared with.
// The cast hands over bytes above 0x7F as 128..255.
void PutText(TStream& stream, const std::string& text) {
    for (char c : text) stream.PutChar(static_cast<unsigned char>(c));
}

// Both exits are needed. A file's AtEnd turns true only after a read has failed, so the -1 must
// end the loop; a stream without a file answers 0 each time, so AtEnd must end it there.
std::string ReadAll(TStream& stream) {
    std::string text;
    while (!stream.AtEnd()) {
        int c = stream.GetChar();
        if (c < 0) break;
        text += static_cast<char>(c);
    }
    return text;
}

TEST(StringStreamTest, WriteBufferGrowsByFiveThirdsAndStaysTerminated) {
    TStringStream stream;
    EXPECT_FALSE(stream.IsReading());
    EXPECT_EQ(stream.GetLength(), 127u);
    std::vector<std::size_t> capacities;
    std::string expected;
    // 500 characters overflow the capacities 127, 211 and 351 but fit in 585, which gives the four
    // values expected below.
    for (int i = 0; i < 500; ++i) {
        char c = static_cast<char>('a' + i % 26);
        stream.PutChar(c);
        expected += c;
        // Notes a capacity only when it differs from the last one, so the list holds the growth
        // steps in order.
        if (capacities.empty() || capacities.back() != stream.GetLength()) {
            capacities.push_back(stream.GetLength());
        }
        // Checked after each byte, because the std::string is built up to the terminator and would
        // show one that is misplaced or lost in a move.
        ASSERT_EQ(std::string(stream.GetText()), expected);
    }
    EXPECT_EQ(capacities, (std::vector<std::size_t>{127, 211, 351, 585}));
    // A write stream does not report an end, although GetChar answers -1 and nothing can be pushed
    // back.
    EXPECT_FALSE(stream.AtEnd());
    EXPECT_EQ(stream.GetChar(), -1);
    EXPECT_FALSE(stream.UngetChar('x'));
    std::unique_ptr<char[]> text = stream.DetachText();
    EXPECT_EQ(std::string(text.get()), expected);
    EXPECT_EQ(stream.GetText(), nullptr);
}

// Spans of every length from 0 to 400, at every fill of the buffer they
// meet, leave the text and the capacity a byte at a time leaves.
TEST(StringStreamTest, SpansWriteWhatTheirBytesOneByOneWrite) {
    std::string bytes;
    // The values lie in 1..255, so no zero byte cuts the string comparison short: i = 0 gives 1,
    // and i = 7 gives 259 % 255 + 1 = 5.
    for (int i = 0; i < 400; ++i) bytes += static_cast<char>(i * 37 % 255 + 1);
    // first runs from 0 to 259, so the second span meets buffers that are partly filled, nearly
    // full and already grown.
    for (std::size_t first = 0; first < 260; first += 7) {
        // The second span starts at offset first % 5, and the condition keeps it inside the 400
        // bytes: for first = 7 the offset is 2 and the last count is 396.
        for (std::size_t count = 0; count + first % 5 <= bytes.size(); count += 3) {
            TStringStream spans;
            TStringStream singles;
            spans.PutSpan(bytes.data(), first);
            spans.PutSpan(bytes.data() + first % 5, count);
            PutText(singles, bytes.substr(0, first));
            PutText(singles, bytes.substr(first % 5, count));
            ASSERT_STREQ(spans.GetText(), singles.GetText()) << first << " " << count;
            // Equal capacities show that a span growing the buffer in one step lands on the same
            // size as repeated growth by single bytes.
            ASSERT_EQ(spans.GetLength(), singles.GetLength()) << first << " " << count;
            ASSERT_EQ(spans.GetPosition(), singles.GetPosition());
        }
    }
    TStringStream reading("ab");
    reading.PutSpan("cd", 2);  // read mode: nothing
    EXPECT_EQ(reading.GetChar(), 'a');
    TStringStream detached;
    detached.PutSpan("ab", 2);
    EXPECT_STREQ(detached.DetachText().get(), "ab");
    detached.PutSpan("cd", 2);  // nothing once detached
    EXPECT_EQ(detached.GetText(), nullptr);
}

// A file stream writes a span as its bytes one by one, indentation included.
TEST(StdIOStreamTest, SpanIndentsAsItsBytes) {
    testutil::ScratchDir dir;
    std::string path = (dir / "span.txt").string();
    {
        // The inner scope destroys the stream, which flushes and closes the file before it is read
        // back.
        TStdIOStream stream(path.c_str(), TStdIOStream::kWrite, TStdIOStream::kText);
        ASSERT_TRUE(stream.IsOpen());
        const std::string text = "a {\nb {\nc\n}\n}\nd";
        stream.PutSpan(text.data(), text.size());
    }
    // The line feed after "c" is written with two braces open, so the first "}" gets two tabs and
    // lowers the depth afterwards; "d" follows at depth 0 and gets none.
    EXPECT_EQ(testutil::ReadFileBytes(path), "a {\n\tb {\n\t\tc\n\t\t}\n\t}\nd");
}

TEST(StringStreamTest, ByteFFReadsAs255AndNotAsTheEnd) {
    // The stream reads this array in place, so it must outlive the stream.
    const char text[] = "a\xFF\x80z";
    TStringStream stream(text);
    EXPECT_EQ(stream.GetLength(), 4u);
    EXPECT_EQ(stream.GetChar(), 'a');
    EXPECT_EQ(stream.GetChar(), 0xFF);
    EXPECT_EQ(stream.GetChar(), 0x80);
    EXPECT_FALSE(stream.AtEnd());
    EXPECT_EQ(stream.GetChar(), 'z');
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_EQ(stream.GetChar(), -1);
    // The failed read left the position at 4, so stepping back reaches "z" again.
    EXPECT_TRUE(stream.UngetChar('z'));
    EXPECT_EQ(stream.GetChar(), 'z');
    stream.PutChar('q');  // read mode: nothing
    EXPECT_STREQ(text, "a\xFF\x80z");
    // The text belongs to the caller, so there is nothing to hand over.
    EXPECT_EQ(stream.DetachText(), nullptr);
}

TEST(StringStreamTest, UngetAtStartIsRefused) {
    TStringStream stream("ab");
    EXPECT_FALSE(stream.UngetChar('a'));
    // The refused push-back has not moved the position.
    EXPECT_EQ(stream.GetChar(), 'a');
}

TEST(StdIOStreamTest, IndentsOneTabPerOpenBrace) {
    testutil::ScratchDir dir;
    std::string path = (dir / "indent.txt").string();
    {
        TStdIOStream stream(path.c_str(), TStdIOStream::kWrite, TStdIOStream::kText);
        ASSERT_TRUE(stream.IsOpen());
        // The depth rises to 1 at "{" and is back at 0 after "}", so "b" and "}" are indented and
        // "c" is not.
        PutText(stream, "a {\nb\n}\nc");
        EXPECT_EQ(stream.GetIndent(), 0);
    }
    EXPECT_EQ(testutil::ReadFileBytes(path), "a {\n\tb\n\t}\nc");
}

struct LineCase {
    const char* name;
    const char* text;
    // One more than the number of line ends, since the counter starts at 1.
    std::uint32_t lineAtEnd;
};

// Names the case in failure messages.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class StdIOLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(StdIOLineTest, CountsEachLineEndOnce) {
    testutil::ScratchDir dir;
    std::string path = (dir / "lines.txt").string();
    testutil::WriteFileBytes(path, GetParam().text);
    // Binary mode keeps the C library from translating line ends on platforms where text mode
    // does, so the exact bytes reach the counter.
    TStdIOStream stream(path.c_str(), TStdIOStream::kRead, TStdIOStream::kBinary);
    ASSERT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.GetLine(), 1u);
    EXPECT_EQ(ReadAll(stream), GetParam().text);
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_EQ(stream.GetLine(), GetParam().lineAtEnd);
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, StdIOLineTest,
    ::testing::Values(LineCase{"Empty", "", 1}, LineCase{"NoFinalLineEnd", "a\nb", 2},
                      LineCase{"LineFeeds", "a\nb\n", 3},
                      LineCase{"CarriageReturns", "a\rb\r", 3},
                      LineCase{"CrLfPairs", "a\r\nb\r\n", 3},
                      LineCase{"Mixed", "\r\n\n\r\r\n", 5}, LineCase{"LfCr", "\n\r", 3}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(StdIOStreamTest, PushedBackLineEndsComeOffTheCounter) {
    testutil::ScratchDir dir;
    std::string path = (dir / "unget.txt").string();
    testutil::WriteFileBytes(path, "a\r\nb");
    TStdIOStream stream(path.c_str(), TStdIOStream::kRead, TStdIOStream::kText);
    EXPECT_EQ(stream.GetChar(), 'a');
    EXPECT_EQ(stream.GetChar(), '\r');
    // The carriage return counts at once, before the stream knows whether a line feed follows.
    EXPECT_EQ(stream.GetLine(), 2u);
    EXPECT_EQ(stream.GetChar(), '\n');  // completes the pair: no new line
    EXPECT_EQ(stream.GetLine(), 2u);
    EXPECT_TRUE(stream.UngetChar('\n'));
    // The line feed had not been counted, so pushing it back takes nothing off. The carriage
    // return is again the last byte, and the second read of the line feed does not count either.
    EXPECT_EQ(stream.GetLine(), 2u);
    EXPECT_EQ(stream.GetChar(), '\n');
    EXPECT_EQ(stream.GetLine(), 2u);
    EXPECT_EQ(stream.GetChar(), 'b');
    EXPECT_FALSE(stream.AtEnd());  // only a read past the end sets it
    EXPECT_EQ(stream.GetChar(), -1);
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_FALSE(stream.UngetChar(-1));
}

TEST(StdIOStreamTest, UnopenedStreamReadsNothingAndWritesNothing) {
    testutil::ScratchDir dir;
    std::string path = (dir / "x.txt").string();
    // The temporary path string lives until the constructor has returned, which is long enough for
    // the open.
    TStdIOStream missing((dir / "missing.txt").string().c_str(), TStdIOStream::kRead,
                         TStdIOStream::kText);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_TRUE(missing.AtEnd());
    EXPECT_EQ(missing.GetChar(), 0);
    EXPECT_FALSE(missing.UngetChar('a'));
    // Access 3 and kind 2 are each one past the valid range, and the third stream is told not to
    // open.
    TStdIOStream badAccess(path.c_str(), 3, TStdIOStream::kText);
    TStdIOStream badKind(path.c_str(), TStdIOStream::kWrite, 2);
    TStdIOStream notOpened(path.c_str(), TStdIOStream::kWrite, TStdIOStream::kText,
                           false);
    for (TStdIOStream* s : {&badAccess, &badKind, &notOpened}) {
        EXPECT_FALSE(s->IsOpen());
        EXPECT_EQ(s->GetLine(), 1u);
        // Had one of these streams opened its file for writing, the path would exist at the check
        // below.
        s->PutChar('a');
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(StdIOStreamTest, CloseReportsWhetherTheTextReachedTheFile) {
    testutil::ScratchDir dir;
    std::string path = (dir / "saved.txt").string();
    TStdIOStream saved(path.c_str(), TStdIOStream::kWrite, TStdIOStream::kText);
    PutText(saved, "state { }");
    EXPECT_TRUE(saved.Close());
    EXPECT_FALSE(saved.IsOpen());
    // A second Close has no file left and reports false, though the text was saved.
    EXPECT_FALSE(saved.Close());
    EXPECT_EQ(testutil::ReadFileBytes(path), "state { }");
    // On Linux, writes to this device fail as if the disk were full. Elsewhere the test ends here,
    // with the successful save already checked.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TStdIOStream full("/dev/full", TStdIOStream::kWrite, TStdIOStream::kText);
    ASSERT_TRUE(full.IsOpen());
    // So few bytes can sit in the C library's buffer without an error; the flush in Close is what
    // brings the failure out.
    PutText(full, std::string(100, 'x'));
    EXPECT_FALSE(full.Close());
}

TEST(StdIOStreamTest, AppendModeKeepsTheFile) {
    testutil::ScratchDir dir;
    std::string path = (dir / "append.txt").string();
    testutil::WriteFileBytes(path, "one ");
    {
        // Append mode writes after the existing "one ", where kWrite would have emptied the file.
        TStdIOStream stream(path.c_str(), TStdIOStream::kAppend, TStdIOStream::kBinary);
        PutText(stream, "two");
    }
    EXPECT_EQ(testutil::ReadFileBytes(path), "one two");
}

}  // namespace
