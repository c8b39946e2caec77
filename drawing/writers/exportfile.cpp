// The export files and their locale-independent formatting.
#include "drawing/writers/exportfile.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <system_error>

namespace {

// One conversion of a printf format, as far as FormatTextV understands it.
struct sConversion {
    bool leftAlign = false;
    // Has no effect together with leftAlign, which Pad tests first, nor on text conversions.
    bool zeroPad = false;
    int width = 0;
    // -1 means that none was given: floating-point numbers then get 6 decimals and strings are not
    // cut. An explicit 0 is a different case.
    int precision = -1;
    char length = 0;  // 0 int, 'l' long, 'L' long long, 'z' size_t
    char kind = 0;
};

// Parses the conversion after a '%' at |p|; answers the character after it
// and leaves |c.kind| 0 for one it does not know.
const char* ParseConversion(const char* p, sConversion& c) {
    // Flags may come in any order and be repeated. A leading 0 is taken here, so "%08d" gives
    // zeroPad and width 8, while the 0 in "%10d" belongs to the width.
    for (;; ++p) {
        if (*p == '-') {
            c.leftAlign = true;
        } else if (*p == '0') {
            c.zeroPad = true;
        } else if (*p == '+' || *p == ' ' || *p == '#') {
            // Not used by the writers; accepted and ignored.
        } else {
            break;
        }
    }
    while (*p >= '0' && *p <= '9') c.width = c.width * 10 + (*p++ - '0');
    if (*p == '.') {
        ++p;
        // A dot without digits means precision 0, as in printf.
        c.precision = 0;
        while (*p >= '0' && *p <= '9') c.precision = c.precision * 10 + (*p++ - '0');
    }
    if (*p == 'z') {
        c.length = 'z';
        ++p;
    } else if (*p == 'l') {
        c.length = 'l';
        if (*++p == 'l') {
            c.length = 'L';
            ++p;
        }
    }
    // The end of the string is tested first because strchr also finds the terminating zero, and a
    // format ending in '%' would then be read past its end.
    if (*p != '\0' && std::strchr("diuxXcsfge%", *p) != nullptr) c.kind = *p++;
    return p;
}

// The next integer argument of the size |length| names.
long long SignedArgument(std::va_list& args, char length) {
    // The type read must match the one passed, or this and all later arguments are misread. The
    // list comes by reference so that the caller's position moves on. Types shorter than int
    // arrive as int.
    switch (length) {
        case 'l':
            return va_arg(args, long);
        case 'L':
            return va_arg(args, long long);
        case 'z':
            return static_cast<long long>(va_arg(args, std::size_t));
        default:
            return va_arg(args, int);
    }
}
// The counterpart for u, x and X. Reading 3000000000 as a signed 32-bit int would make it
// negative.
unsigned long long UnsignedArgument(std::va_list& args, char length) {
    switch (length) {
        case 'l':
            return va_arg(args, unsigned long);
        case 'L':
            return va_arg(args, unsigned long long);
        case 'z':
            return va_arg(args, std::size_t);
        default:
            return va_arg(args, unsigned);
    }
}

// A double as printf's %f, %e or %g would give it in the "C" locale.
std::string FormatDouble(double value, char kind, int precision) {
    // Room for the longest number at the default precision: a sign, 309 digits, the point and 6
    // decimals make 317 characters. When a larger precision does not fit, to_chars reports an
    // error and "0" is the answer.
    char buffer[400];
    const std::chars_format form = kind == 'f'   ? std::chars_format::fixed
                                   : kind == 'e' ? std::chars_format::scientific
                                                 : std::chars_format::general;
    if (precision < 0) precision = 6;
    // printf also treats a precision of 0 as 1 for %g.
    if (kind == 'g' && precision == 0) precision = 1;
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, form, precision);
    if (result.ec != std::errc()) return "0";
    return std::string(buffer, result.ptr);
}

// Appends |text| filled up to the width; longer text is never cut. Only numbers can be filled with
// zeros.
void Pad(std::string& out, const std::string& text, const sConversion& c, bool numeric) {
    const std::size_t width = c.width > 0 ? static_cast<std::size_t>(c.width) : 0;
    if (text.size() >= width) {
        out += text;
    } else if (c.leftAlign) {
        out += text;
        out.append(width - text.size(), ' ');
    } else if (c.zeroPad && numeric) {
        // Zeros go between the sign and the digits: -42 with "%06d" becomes "-00042", not
        // "000-42".
        std::size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
        out.append(text, 0, sign);
        out.append(width - text.size(), '0');
        out.append(text, sign, std::string::npos);
    } else {
        out.append(width - text.size(), ' ');
        out += text;
    }
}

}  // namespace

std::string FormatTextV(const char* format, std::va_list arguments) {
    std::va_list args;
    // Works on a copy, so the caller's list is not advanced and the caller still has to end it.
    va_copy(args, arguments);
    std::string out;
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            // Copies the whole run up to the next '%', or up to the end when there is none.
            const char* next = std::strchr(p, '%');
            const std::size_t n =
                next ? static_cast<std::size_t>(next - p) : std::strlen(p);
            out.append(p, n);
            p += n;
            continue;
        }
        sConversion c;
        p = ParseConversion(p + 1, c);
        switch (c.kind) {
            case '%':
                out += '%';
                break;
            case 'd':
            case 'i':
                Pad(out, std::to_string(SignedArgument(args, c.length)), c, true);
                break;
            case 'u':
                Pad(out, std::to_string(UnsignedArgument(args, c.length)), c, true);
                break;
            case 'x':
            case 'X': {
                // 64 bits need at most 16 hexadecimal digits, so the conversion cannot run out of
                // room. to_chars writes lower case without a prefix, hence the separate step for
                // X.
                char buffer[24];
                const auto r = std::to_chars(buffer, buffer + sizeof buffer,
                                             UnsignedArgument(args, c.length), 16);
                std::string text(buffer, r.ptr);
                if (c.kind == 'X')
                    for (char& ch : text) ch = static_cast<char>(std::toupper(ch));
                Pad(out, text, c, true);
                break;
            }
            case 'c':
                Pad(out, std::string(1, static_cast<char>(va_arg(args, int))), c, false);
                break;
            case 's': {
                const char* s = va_arg(args, const char*);
                std::string text = s ? s : "(null)";
                // The precision is a maximum length here: "%.3s" of "abcdef" gives "abc". The cut
                // comes before the padding, so the width applies to what is left.
                if (c.precision >= 0 &&
                    text.size() > static_cast<std::size_t>(c.precision))
                    text.resize(static_cast<std::size_t>(c.precision));
                Pad(out, text, c, false);
                break;
            }
            case 'f':
            case 'e':
            case 'g':
                Pad(out, FormatDouble(va_arg(args, double), c.kind, c.precision), c,
                    true);
                break;
            default:
                // A conversion the writers never use: written as nothing.
                break;
        }
    }
    va_end(args);
    return out;
}

std::string FormatText(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    return text;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    // Keeps "out/" from getting a second slash, and the root folder "/" from becoming "//".
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

TExportFile::~TExportFile() {
    Discard();
}

bool TExportFile::Open(const std::string& path) {
    // Must come before the names change, since Discard removes the file that temporary_ names.
    Discard();
    path_ = path;
    temporary_ = path + ".part~";
    // Binary mode keeps line ends exactly as the writers give them on every platform.
    file_ = std::fopen(temporary_.c_str(), "wb");
    failed_ = false;
    return file_ != nullptr;
}

void TExportFile::Write(const char* text) {
    if (file_ == nullptr) return;
    const std::size_t n = std::strlen(text);
    // A short write is only remembered here; callers need not check each write, because Finish
    // reports it. The mark stays until the next Open.
    if (n > 0 && std::fwrite(text, 1, n, file_) != n) failed_ = true;
}

void TExportFile::Printf(const char* format, ...) {
    if (file_ == nullptr) return;
    std::va_list args;
    va_start(args, format);
    const std::string text = FormatTextV(format, args);
    va_end(args);
    Write(text.c_str());
}

bool TExportFile::Finish() {
    if (file_ == nullptr) return false;
    bool ok = !failed_ && std::fflush(file_) == 0 && std::ferror(file_) == 0;
    // fclose stands first so that the file is closed even after an earlier error. Closing can fail
    // itself, and the result counts.
    ok = std::fclose(file_) == 0 && ok;
    // Cleared at once, so that a later Discard, for instance from the destructor, neither closes
    // the stream again nor removes anything.
    file_ = nullptr;
    if (ok) ok = std::rename(temporary_.c_str(), path_.c_str()) == 0;
    // Covers a failed rename as well as a failed write, so the temporary file goes in both cases.
    if (!ok) std::remove(temporary_.c_str());
    return ok;
}

void TExportFile::Discard() {
    if (file_ == nullptr) return;
    std::fclose(file_);
    file_ = nullptr;
    std::remove(temporary_.c_str());
}
