// The export writers' shared text helpers.
#include "drawing/writers/writertext_internal.h"

namespace writertext {

namespace {

bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string SafeName(const char* name, bool identifier) {
    std::string out;
    for (const char* p = name ? name : ""; *p != '\0'; ++p)
        out += IsAsciiAlnum(*p) ? *p : '_';
    if (identifier && (out.empty() || (out[0] >= '0' && out[0] <= '9')))
        out.insert(0, "_");
    return out;
}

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
    if (texture == nullptr || i >= texture->GetCount()) return TVector2D(0, 0);
    return (*texture)[i];
}

std::uint32_t ShareVertex(std::vector<TVector3D>& list, const TVector3D& p, bool& added) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].x == p.x && list[i].y == p.y && list[i].z == p.z) {
            added = false;
            return static_cast<std::uint32_t>(i);
        }
    }
    list.push_back(p);
    added = true;
    return static_cast<std::uint32_t>(list.size() - 1);
}

std::uint32_t ShareVertex(std::vector<TVector2D>& list, const TVector2D& p, bool& added) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].x == p.x && list[i].y == p.y) {
            added = false;
            return static_cast<std::uint32_t>(i);
        }
    }
    list.push_back(p);
    added = true;
    return static_cast<std::uint32_t>(list.size() - 1);
}

}  // namespace writertext
