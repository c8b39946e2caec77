// Tests of the exception family, the library log and the reporting helpers.
#include "zeb_core/errorx.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zeb_core/testlog_test.h"
#include "zeb_core/zebstring.h"

namespace zeb {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zeb::testing::LogCapture;

TEST(ErrorXTest, MemErrorLogsOneLineAndCarriesTheSize) {
    LogCapture log;
    // MemErrorX passes "unknown" as a real where text, so Where() is not null here, unlike an
    // error built from a message alone. The size is carried in the object and does not appear in
    // the log.
    const MemErrorX error("realloc failed", 40);
    EXPECT_EQ(error.Size(), 40);
    EXPECT_STREQ(error.Where(), "unknown");
    EXPECT_THAT(log.Lines(), ElementsAre("unknown: realloc failed\n"));
}

struct ErrorCase {
    const char* name;
    const char* where;
    const char* message;
    const char* logged;    // null: nothing logged
    const char* inserted;  // what operator<< writes
    friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

class ErrorTextTest : public ::testing::TestWithParam<ErrorCase> {};

// A missing message is treated differently in the two outputs: LogError returns without writing,
// even if where is set, while operator<< prints "unknown" in its place.
TEST_P(ErrorTextTest, LogsAndPrintsUnknownForMissingParts) {
    const ErrorCase& c = GetParam();
    // The capture has to exist before the error, because the constructor is what writes to the
    // log.
    LogCapture log;
    const ErrorX error(c.where, c.message, false);
    if (c.logged) {
        EXPECT_THAT(log.Lines(), ElementsAre(c.logged));
    } else {
        EXPECT_THAT(log.Lines(), IsEmpty());
    }
    std::ostringstream out;
    out << error;
    EXPECT_EQ(out.str(), c.inserted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorTextTest,
    ::testing::Values(
        ErrorCase{"Both", "reader", "bad tag", "reader: bad tag\n", "reader: bad tag"},
        ErrorCase{"NoWhere", nullptr, "bad tag", "unknown: bad tag\n",
                  "unknown: bad tag"},
        ErrorCase{"NoMessage", "reader", nullptr, nullptr, "reader: unknown"},
        ErrorCase{"Neither", nullptr, nullptr, nullptr, "unknown: unknown"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ErrorXTest, KindsNameTheirOrigin) {
    LogCapture log;
    EXPECT_STREQ(BitStreamX("end of stream").Where(), "BitStream");
    const RFIFileX file("bad signature", RFIFileX::kBadSignature);
    EXPECT_STREQ(file.Where(), "RFIFile");
    EXPECT_EQ(file.Code(), 1);
    // RFINoThreadX hands a null message to the one-argument constructor, so both texts stay null
    // and no third line appears below.
    const RFINoThreadX noThread;
    EXPECT_EQ(noThread.Where(), nullptr);
    EXPECT_EQ(noThread.Message(), nullptr);
    EXPECT_THAT(log.Lines(),
                ElementsAre("BitStream: end of stream\n", "RFIFile: bad signature\n"));
}

TEST(ErrorXTest, CopyOfOwningErrorOutlivesTheSource) {
    LogCapture log;
    std::string where = "module";
    std::string message = "went wrong";
    // With copy set to true both texts are duplicated on the C heap, which is why the pointer
    // differs from the string's own.
    auto* source = new ErrorX(where.c_str(), message.c_str(), true);
    EXPECT_NE(source->Where(), where.c_str());
    ErrorX copy(*source);
    // This starts as a borrowing error, so the assignment has nothing to free before it duplicates
    // the texts of the owning one.
    ErrorX assigned("x");
    assigned = copy;
    // Deleting the source frees its texts. Had the copies shared those pointers, the checks below
    // would read freed memory and the destructors would free it again.
    delete source;
    where = "overwritten";
    EXPECT_TRUE(copy.Owns());
    EXPECT_STREQ(copy.Where(), "module");
    EXPECT_STREQ(assigned.Message(), "went wrong");
    // Only the two constructors with a message logged; copies do not.
    EXPECT_EQ(log.Lines().size(), 2u);
}

TEST(ErrorXTest, CopyOfBorrowingErrorSharesThePointers) {
    LogCapture log;
    static const char kWhere[] = "w";
    const ErrorX source(kWhere, "m", false);
    const ErrorX copy(source);
    // Compares addresses, not characters; the static array gives the text one known address to
    // compare with.
    EXPECT_EQ(copy.Where(), kWhere);
    EXPECT_FALSE(copy.Owns());
}

TEST(ErrorXTest, MessageBoxFormsOnlyLog) {
    LogCapture log;
    // The form without a caption delegates to the message-only constructor, so where stays null
    // and the log line begins with "unknown".
    const ErrorX plain(ErrorX::kShowBox, "disk full");
    const ErrorX captioned(ErrorX::kShowBox, "Export", "disk full");
    EXPECT_EQ(plain.Where(), nullptr);
    EXPECT_STREQ(captioned.Where(), "Export");
    EXPECT_THAT(log.Lines(), ElementsAre("unknown: disk full\n", "Export: disk full\n"));
}

TEST(LogTest, LinesOfSeveralThreadsStayWhole) {
    LogCapture log;
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                // The log lock is held from here to LogEnd, so the pieces of a line gather in the
                // shared buffer without text from another thread. Each LogBegin needs its LogEnd
                // on the same thread, or the other writers would wait forever.
                std::ostream* out = LogBegin();
                *out << "thread " << t << " line " << i << '\n' << std::flush;
                LogEnd(out);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    for (const auto& line : lines) {
        // The match covers the whole line, so a mixed or torn one fails. The order of lines from
        // different threads is left open.
        EXPECT_THAT(line, ::testing::MatchesRegex("thread [0-9] line [0-9]+\n"));
    }
}

TEST(LogTest, EmptyLineIsTolerated) {
    LogCapture log;
    // Nothing is written between the calls, yet LogEnd still emits the buffer, giving one empty
    // entry rather than none.
    LogEnd(LogBegin());
    EXPECT_THAT(log.Lines(), ElementsAre(""));
}

TEST(STRTest, TextStartsOver) {
    STR s;
    s << "a" << 12;
    EXPECT_STREQ(s.Text(), "a12");
    s << "b";
    // TakeText leaves the stream as it is, so the following Text still returns "b" before it
    // clears the buffer.
    EXPECT_EQ(s.TakeText(), "b");
    EXPECT_STREQ(s.Text(), "b");
}

TEST(STRTest, CheckedReadAndWriteThrowOnFailure) {
    LogCapture log;
    std::istringstream in("abc");
    char buffer[8];
    STR::ReadChecked(in, buffer, 2);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    // One character is left of the three, so a request for five hits the end, sets the fail bit
    // and throws. A short read counts as a failure.
    EXPECT_THROW(STR::ReadChecked(in, buffer, 5), ErrorX);
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    EXPECT_THROW(STR::WriteChecked(out, buffer, 1), ErrorX);
    EXPECT_THAT(log.Lines(), ElementsAre("I/O: read failed\n", "I/O: write failed\n"));
}

struct BitTextCase {
    std::uint64_t value;
    // Index of the highest bit printed, not a number of bits: 15 prints sixteen digits, and -1
    // prints nothing because the loop never starts.
    int top;
    const char* text;
    friend void PrintTo(const BitTextCase& c, std::ostream* os) {
        *os << "BitText{" << c.value << ", " << c.top << "}";
    }
};

class BitTextTest : public ::testing::TestWithParam<BitTextCase> {};

TEST_P(BitTextTest, WritesBitsFromTopWithBlanksAtByteBoundaries) {
    std::ostringstream out;
    out << BitText{GetParam().value, GetParam().top};
    EXPECT_EQ(out.str(), GetParam().text);
}

// 258 is 256 + 2, so bits 8 and 1 are set, and the blank follows bit 8. With top 8, bit 8 stands
// alone before its blank. No blank follows bit 0, so the text does not end in one.
INSTANTIATE_TEST_SUITE_P(
    Cases, BitTextTest,
    ::testing::Values(BitTextCase{258, 15, "00000001 00000010"}, BitTextCase{5, 2, "101"},
                      BitTextCase{0x1ff, 8, "1 11111111"},
                      BitTextCase{0x10000, 16, "1 00000000 00000000"},
                      BitTextCase{7, -1, ""}));

TEST(SystemErrorTest, TextFollowsErrno) {
    // Set directly before the call, since other library calls in between may change errno.
    errno = ENOENT;
    const String text = Win32ErrorText();
    EXPECT_EQ(text.View(), std::strerror(ENOENT));
}

TEST(SystemErrorTest, CheckSyscallLogsAndThrowsOnlyOnFailure) {
    LogCapture log;
    CheckSyscall(false);
    EXPECT_THAT(log.Lines(), IsEmpty());
    errno = ENOENT;
    try {
        CheckSyscall(true, "open");
        FAIL() << "no exception";
    } catch (const ErrorX& error) {
        EXPECT_STREQ(error.Where(), "open");
        EXPECT_STREQ(error.Message(), "Error");
    }
    errno = EACCES;
    EXPECT_THROW(CheckSyscall(true), ErrorX);
    const auto lines = log.Lines();
    // Each failure logs twice: first the system text, then the line from the ErrorX constructor,
    // so two failures give four lines. ASSERT stops the test here if the count is wrong, before
    // the indexing below.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], std::string("win32 error: ") + std::strerror(ENOENT) + "\n");
    EXPECT_EQ(lines[1], "open: Error\n");
    EXPECT_EQ(lines[3], "syscall: Error\n");
}

TEST(StopWatchTest, ReportsOnlyWithALabel) {
    LogCapture log;
    // An empty label and a null one both return before LogBegin, so not even an empty line is
    // emitted.
    StopWatch quiet("");
    quiet.Report();
    StopWatch unnamed;
    unnamed.Report();
    EXPECT_THAT(log.Lines(), IsEmpty());
    HiResTimer timer("weld");
    EXPECT_GE(timer.Elapsed(), 0.0);
    EXPECT_LT(timer.Elapsed(), 60.0);  // seconds, not milliseconds
    // Reports under the old label before storing the new one, so "weld" comes first and "next"
    // appears with the second report.
    timer.ReportAndRestart("next");
    timer.Report();
    // The character set allows for an exponent, as a very short time may be printed in a form such
    // as 1.2e-07.
    EXPECT_THAT(log.Lines(),
                ElementsAre(::testing::MatchesRegex("weld: [0-9.e-]+ secs\\.\n"),
                            ::testing::MatchesRegex("next: [0-9.e-]+ secs\\.\n")));
}

TEST(ReporterTest, AssertionFailurePrintsFileLineAndText) {
    std::ostringstream out;
    // The fields are given as file, text, line, while the output puts the line before the text.
    out << AssertionFailure{"mesh.cpp", "n > 0", 17};
    EXPECT_EQ(out.str(), "mesh.cpp(17): ASSERTION: n > 0");
}

TEST(ReporterDeathTest, BoundsAndFatalErrorsStopWithTheirMessage) {
    // The death test runs the call in a child process and matches its standard error against the
    // pattern. A null message selects the fallback text, and a given one replaces it, as in the
    // last check.
    EXPECT_DEATH(BoundsCheckError(nullptr, 12, "a.cpp"),
                 "a\\.cpp\\(12\\): bounds check error");
    EXPECT_DEATH(FatalError(nullptr, 3, "b.cpp"), "b\\.cpp\\(3\\): fatal error");
    EXPECT_DEATH(FatalError("no faces", 3, "b.cpp"), "b\\.cpp\\(3\\): no faces");
}

}  // namespace
}  // namespace zeb
