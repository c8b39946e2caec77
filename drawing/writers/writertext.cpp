// The export writers' shared text helpers.
#include "drawing/writers/writertext_internal.h"

namespace writertext {

namespace {

// Plain range tests do not depend on the locale, and bytes above 127 fail them whether char is
// signed or not.
bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// "2 balls" becomes "2_balls", or "_2_balls" as an identifier. Different names can end up the
// same: "a b" and "a-b" both give "a_b".
std::string SafeName(const char* name, bool identifier) {
    std::string out;
    for (const char* p = name ? name : ""; *p != '\0'; ++p)
        out += IsAsciiAlnum(*p) ? *p : '_';
    if (identifier && (out.empty() || (out[0] >= '0' && out[0] <= '9')))
        out.insert(0, "_");
    return out;
}

// A null or empty stem gives an empty result; no '_' is put in.
std::string SafeFileStem(const char* stem) {
    std::string out;
    for (const char* p = stem ? stem : ""; *p != '\0'; ++p) {
        const char c = *p;
        out += IsAsciiAlnum(c) || c == '.' || c == '-' || c == '_' ? c : '_';
    }
    return out;
}

std::string QuotedVrml(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p != '\0'; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    return out;
}

TVector2D TexturePoint(const TGrowArray<TVector2D>* texture, std::uint32_t i) {
    // The null test must come before the count is read.
    if (texture == nullptr || i >= texture->GetCount()) return TVector2D(0, 0);
    return (*texture)[i];
}

}  // namespace writertext
