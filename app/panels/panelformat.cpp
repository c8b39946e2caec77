// Texts from resource formats.
#include "app/panels/panelformat.h"

namespace {

// |format| with its one conversion |kind| replaced by |value|; the format as
// it stands when it has another conversion, or none, or more than one.
std::string FillOne(const char* format, char kind, const std::string& value) {
    if (format == nullptr) {
        return std::string();
    }
    std::string out;
    int conversions = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
        } else if (p[1] == kind) {
            out += value;
            ++conversions;
            ++p;
        } else {
            return format;
        }
    }
    return conversions == 1 ? out : std::string(format);
}

}  // namespace

std::string CutUtf8(std::string text, std::size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
    return text;
}

std::string FormatText(const char* format, const char* value) {
    return FillOne(format, 's', value != nullptr ? value : "");
}

std::string FormatNumber(const char* format, long value) {
    return FillOne(format, 'd', std::to_string(value));
}
