// The mesh library's error reporting: the exception family thrown by value
// (`ErrorX` and its kinds), the process-wide log whose lines go whole to the
// log sink and the standard error stream, the string builder `STR`, the bit
// printer `BitText`, the system error text, stop watches, the library-wide
// diagnostic switches and the reporters that stop the program.
//
// Every exception constructor that receives a message writes one line
// "<where>: <message>" to the log, so a thrown error leaves its text behind
// even when somebody catches it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <sstream>
#include <string>

namespace zeb {

class String;

// Trace switches of the library (0 in the program; a host may set bits):
// 0x1 top-level writer and HistIO block, 0x2 HistIO per-record details,
// 0x4 group plugs, UMF writer and HistIO plug-in table, 0x8 plug reading and
// texture plugs.
extern std::uint32_t DebugFlags;
inline constexpr std::uint32_t kDebugWriter = 0x1;
inline constexpr std::uint32_t kDebugHistRecords = 0x2;
inline constexpr std::uint32_t kDebugGroups = 0x4;
inline constexpr std::uint32_t kDebugPlugReading = 0x8;

// Read by the message-box forms of `ErrorX`; true at start.
extern bool ShowErrorBoxes;

// The base of the library's exceptions: where it failed and why, either
// borrowed pointers (usually literals) or private copies.
class ErrorX {
  public:
    // Tag of the forms that would show a message box; here they only log.
    enum ShowBox { kShowBox };

    // |copy| true duplicates both texts; false keeps the pointers, which must
    // then outlive the object. Logs "<where>: <message>" when |message| is set.
    ErrorX(const char* where, const char* message, bool copy);
    // No where; logs |message| when it is set.
    explicit ErrorX(const char* message);
    // The message-box forms: caption "Error" (or |caption|, kept as where).
    ErrorX(ShowBox, const char* message);
    ErrorX(ShowBox, const char* caption, const char* message);

    // Copies duplicate owned texts and share borrowed ones; they do not log.
    ErrorX(const ErrorX& other);
    ErrorX& operator=(const ErrorX& other);
    ~ErrorX();

    const char* Where() const { return where_; }
    const char* Message() const { return message_; }
    bool Owns() const { return owns_; }

  private:
    void CopyFrom(const ErrorX& other);
    void FreeOwned();

    const char* where_ = nullptr;
    const char* message_ = nullptr;
    bool owns_ = false;
};

// Writes "<where>: <message>", "unknown" standing for a missing part.
std::ostream& operator<<(std::ostream& out, const ErrorX& error);

// A failed allocation: where is "unknown"; carries the requested bytes.
class MemErrorX : public ErrorX {
  public:
    MemErrorX(const char* message, std::int64_t size);
    std::int64_t Size() const { return size_; }

  private:
    std::int64_t size_;
};

// A failure of a bit stream; where is "BitStream".
class BitStreamX : public ErrorX {
  public:
    explicit BitStreamX(const char* message);
};

// A failure of the plug file reader; where is "RFIFile".
class RFIFileX : public ErrorX {
  public:
    static constexpr std::int32_t kBadSignature = 1;
    static constexpr std::int32_t kVersionTooNew = 2;
    RFIFileX(const char* message, std::int32_t code);
    std::int32_t Code() const { return code_; }

  private:
    std::int32_t code_;
};

// A reader thread could not be started; carries no text and logs nothing.
class RFINoThreadX : public ErrorX {
  public:
    RFINoThreadX();
};

// Failures of the HistIO block reader and writer.
class HistIOX : public ErrorX {
  public:
    HistIOX(const char* where, const char* message) : ErrorX(where, message, false) {}
};

// Failures of the "compr2.0" coordinate coder.
class Compr2X : public ErrorX {
  public:
    Compr2X(const char* where, const char* message) : ErrorX(where, message, false) {}
};

// A string stream whose text can be taken as a C string.
class STR : public std::stringstream {
  public:
    STR();
    ~STR() override;

    // The text built so far, NUL-terminated; the stream starts over, and the
    // pointer stays valid until the next call of Text.
    const char* Text();
    // The text built so far, without resetting the stream.
    std::string TakeText() const { return str(); }

    // Reads / writes exactly |n| bytes; a failed stream throws
    // ErrorX("I/O", "read failed") / ErrorX("I/O", "write failed").
    static void ReadChecked(std::istream& in, void* buffer, std::streamsize n);
    static void WriteChecked(std::ostream& out, const void* buffer, std::streamsize n);

  private:
    std::string text_;
};

// The library log. LogBegin enters the log lock and returns the stream to
// append one line to (text, '\n', flush); LogEnd emits the line and leaves
// the lock. Lines of several threads never interleave.
std::ostream* LogBegin();
std::ostream* LogEnd(std::ostream* stream);

// One whole line: |text| followed by a newline.
void LogLine(const std::string& text);

// Inserted into a stream: bits |top| down to 0 of |value| as '0'/'1', a blank
// after every bit whose index is a non-zero multiple of 8.
struct BitText {
    std::uint64_t value;
    int top;
};
std::ostream& operator<<(std::ostream& out, const BitText& bits);

// The system's text for the calling thread's last error (errno).
String Win32ErrorText();

// When |failed|: logs "win32 error: <text>" and throws
// ErrorX("syscall" or |where|, "Error").
void CheckSyscall(bool failed);
void CheckSyscall(bool failed, const char* where);

// Seconds on the steady clock.
double ClockSeconds();

// Measures seconds on the steady clock and reports them to the log under a
// label (not owned); an empty or missing label reports nothing.
class StopWatch {
  public:
    explicit StopWatch(const char* label = nullptr);
    double Elapsed() const;
    void Restart();
    // Logs "<label>: <seconds> secs.".
    void Report() const;
    void ReportAndRestart(const char* label);

  private:
    double start_;
    const char* label_;
};

// The high-resolution form; on this platform the same steady clock.
class HiResTimer : public StopWatch {
  public:
    using StopWatch::StopWatch;
    static double Now();
};

// Inserted into a stream: "<file>(<line>): ASSERTION: <text>".
struct AssertionFailure {
    const char* file;
    const char* text;
    int line;
};
std::ostream& operator<<(std::ostream& out, const AssertionFailure& failure);

// Write "<file>(<line>): <message>" (default "bounds check error" / "fatal
// error") to standard error and stop the program.
[[noreturn]] void BoundsCheckError(const char* message, int line, const char* file);
[[noreturn]] void FatalError(const char* message, int line, const char* file);

}  // namespace zeb
