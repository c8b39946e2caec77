// Exceptions, the library log and the small reporting helpers.
#include "zeb_core/errorx.h"

#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "zeb_core/zebstring.h"
#include "zeb_core/zebsys.h"

namespace zeb {

std::uint32_t DebugFlags = 0;
bool ShowErrorBoxes = true;

namespace {

const char* OrUnknown(const char* text) {
    return text ? text : "unknown";
}

// Duplicates |text| with the C heap (null stays null).
char* Duplicate(const char* text) {
    if (!text) return nullptr;
    const std::size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (!copy) std::abort();  // Cannot report: the report itself needs memory.
    std::memcpy(copy, text, n);
    return copy;
}

// The log's lock and buffer live from first use to the end of the process,
// so that errors raised while statics are destroyed still reach the log.
struct LogState {
    sys::RecursiveLock lock;
    STR buffer;
};

LogState& Log() {
    static LogState* state = new LogState;
    return *state;
}

// Emits |line|, newline included, as one line of the log. A line begun
// with LogBegin and not yet ended on this thread gets |line| appended, as
// it would through the stream, and so does a line with a NUL byte (the
// stream's text ends there); otherwise the line goes out as it is, without
// a trip through the stream's formatting and copies.
void EmitWholeLine(std::string_view line) {
    LogState& log = Log();
    log.lock.Enter();
    if (log.buffer.tellp() == std::streampos(0) &&
        line.find('\0') == std::string_view::npos) {
        sys::EmitLogLine(line);
    } else {
        log.buffer << line << std::flush;
        sys::EmitLogLine(log.buffer.Text());
    }
    log.lock.Leave();
}

void LogError(const char* where, const char* message) {
    if (!message) return;
    const std::string_view place = OrUnknown(where);
    std::string line;
    line.reserve(place.size() + std::strlen(message) + 3);
    line.append(place).append(": ").append(message).push_back('\n');
    EmitWholeLine(line);
}

}  // namespace

// ---- ErrorX and its kinds ---------------------------------------------------

ErrorX::ErrorX(const char* where, const char* message, bool copy) : owns_(copy) {
    where_ = copy ? Duplicate(where) : where;
    message_ = copy ? Duplicate(message) : message;
    LogError(where_, message_);
}

ErrorX::ErrorX(const char* message) : message_(message) {
    LogError(nullptr, message_);
}

ErrorX::ErrorX(ShowBox, const char* message) : ErrorX(message) {}

ErrorX::ErrorX(ShowBox, const char* caption, const char* message)
    : where_(caption), message_(message) {
    LogError(where_, message_);
}

ErrorX::ErrorX(const ErrorX& other) {
    CopyFrom(other);
}

ErrorX& ErrorX::operator=(const ErrorX& other) {
    if (this != &other) {
        FreeOwned();
        CopyFrom(other);
    }
    return *this;
}

ErrorX::~ErrorX() {
    FreeOwned();
}

void ErrorX::CopyFrom(const ErrorX& other) {
    owns_ = other.owns_;
    where_ = owns_ ? Duplicate(other.where_) : other.where_;
    message_ = owns_ ? Duplicate(other.message_) : other.message_;
}

void ErrorX::FreeOwned() {
    if (!owns_) return;
    std::free(const_cast<char*>(where_));
    std::free(const_cast<char*>(message_));
    where_ = message_ = nullptr;
    owns_ = false;
}

std::ostream& operator<<(std::ostream& out, const ErrorX& error) {
    return out << OrUnknown(error.Where()) << ": " << OrUnknown(error.Message());
}

MemErrorX::MemErrorX(const char* message, std::int64_t size)
    : ErrorX("unknown", message, false), size_(size) {}

BitStreamX::BitStreamX(const char* message) : ErrorX("BitStream", message, false) {}

RFIFileX::RFIFileX(const char* message, std::int32_t code)
    : ErrorX("RFIFile", message, false), code_(code) {}

RFINoThreadX::RFINoThreadX() : ErrorX(nullptr) {}

// ---- STR and the log --------------------------------------------------------

STR::STR() = default;
STR::~STR() = default;

const char* STR::Text() {
    text_ = str();
    str(std::string());
    clear();
    return text_.c_str();
}

void STR::ReadChecked(std::istream& in, void* buffer, std::streamsize n) {
    in.read(static_cast<char*>(buffer), n);
    if (in.fail() || in.bad()) throw ErrorX("I/O", "read failed", false);
}

void STR::WriteChecked(std::ostream& out, const void* buffer, std::streamsize n) {
    out.write(static_cast<const char*>(buffer), n);
    if (out.fail() || out.bad()) throw ErrorX("I/O", "write failed", false);
}

std::ostream* LogBegin() {
    LogState& log = Log();
    log.lock.Enter();
    return &log.buffer;
}

std::ostream* LogEnd(std::ostream* stream) {
    LogState& log = Log();
    sys::EmitLogLine(log.buffer.Text());
    log.lock.Leave();
    return stream;
}

void LogLine(const std::string& text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text).push_back('\n');
    EmitWholeLine(line);
}

std::ostream& operator<<(std::ostream& out, const BitText& bits) {
    for (int i = bits.top; i >= 0; --i) {
        const bool set = i < 64 && ((bits.value >> i) & 1u);
        out << (set ? '1' : '0');
        if (i != 0 && i % 8 == 0) out << ' ';
    }
    return out;
}

// ---- System errors ----------------------------------------------------------

String Win32ErrorText() {
    return String(sys::LastErrorText().c_str());
}

void CheckSyscall(bool failed) {
    CheckSyscall(failed, "syscall");
}

void CheckSyscall(bool failed, const char* where) {
    if (!failed) return;
    LogLine("win32 error: " + sys::LastErrorText());
    throw ErrorX(where, "Error", false);
}

// ---- Timers -----------------------------------------------------------------

double ClockSeconds() {
    return sys::SteadySeconds();
}

StopWatch::StopWatch(const char* label) : start_(ClockSeconds()), label_(label) {}

double StopWatch::Elapsed() const {
    return ClockSeconds() - start_;
}

void StopWatch::Restart() {
    start_ = ClockSeconds();
}

void StopWatch::Report() const {
    if (!label_ || !*label_) return;
    std::ostream* out = LogBegin();
    *out << label_ << ": " << Elapsed() << " secs." << '\n' << std::flush;
    LogEnd(out);
}

void StopWatch::ReportAndRestart(const char* label) {
    Report();
    label_ = label;
    Restart();
}

double HiResTimer::Now() {
    return sys::SteadySeconds();
}

// ---- Reporters that stop ----------------------------------------------------

std::ostream& operator<<(std::ostream& out, const AssertionFailure& failure) {
    return out << OrUnknown(failure.file) << "(" << failure.line
               << "): ASSERTION: " << OrUnknown(failure.text);
}

namespace {
[[noreturn]] void Stop(const char* message, const char* fallback, int line,
                       const char* file) {
    std::ostringstream text;
    text << OrUnknown(file) << "(" << line << "): " << (message ? message : fallback)
         << '\n';
    sys::BreakWithMessage(text.str());
}
}  // namespace

void BoundsCheckError(const char* message, int line, const char* file) {
    Stop(message, "bounds check error", line, file);
}

void FatalError(const char* message, int line, const char* file) {
    Stop(message, "fatal error", line, file);
}

}  // namespace zeb
