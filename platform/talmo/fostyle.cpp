// Font styles over FreeType.
#include "platform/talmo/fostyle.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/talmo/image_internal.h"
#include "platform/talmo/talmoerror.h"

struct CFoStyle::sFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~sFace() {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }
};

namespace {

constexpr const char* kLiberation =
    "/usr/share/fonts/truetype/liberation/LiberationSans-";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans";

std::string FontPath(const std::string& family, bool bold, bool italic) {
    if (family == "helvetica" || family == "arial") {
        const char* kind =
            bold ? (italic ? "BoldItalic" : "Bold") : (italic ? "Italic" : "Regular");
        return std::string(kLiberation) + kind + ".ttf";
    }
    const char* kind =
        bold ? (italic ? "-BoldOblique" : "-Bold") : (italic ? "-Oblique" : "");
    return std::string(kDejaVu) + kind + ".ttf";
}

bool ParseColour(const std::string& word, CImVector& colour) {
    static const struct {
        const char* name;
        std::uint32_t value;
    } kNamed[] = {{"black", 0xFF000000u}, {"white", 0xFFFFFFFFu}, {"gray", 0xFF808080u},
                  {"grey", 0xFF808080u},  {"red", 0xFFFF0000u},   {"green", 0xFF00FF00u},
                  {"blue", 0xFF0000FFu},  {"yellow", 0xFFFFFF00u}};
    for (const auto& n : kNamed) {
        if (word == n.name) {
            colour = n.value;
            return true;
        }
    }
    if (word.size() != 7 && word.size() != 9) {
        return false;
    }
    if (word[0] != '#' || !std::all_of(word.begin() + 1, word.end(),
                                       [](char c) { return std::isxdigit(c); })) {
        return false;
    }
    const auto v = std::uint32_t(std::strtoul(word.c_str() + 1, nullptr, 16));
    colour = word.size() == 7 ? (0xFF000000u | v) : v;
    return true;
}

// The next code point of UTF-8 |s| at |i| (advanced); U+FFFD for a byte that
// starts no valid sequence.
std::uint32_t NextCodePoint(const unsigned char* s, std::size_t& i) {
    const unsigned char c = s[i];
    int extra = c < 0x80         ? 0
                : (c >> 5) == 6  ? 1
                : (c >> 4) == 14 ? 2
                : (c >> 3) == 30 ? 3
                                 : -1;
    if (extra < 0) {
        ++i;
        return 0xFFFD;
    }
    std::uint32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k) {
        if ((s[i + std::size_t(k)] & 0xC0) != 0x80) {
            i += std::size_t(k);
            return 0xFFFD;
        }
        cp = cp << 6 | (s[i + std::size_t(k)] & 0x3F);
    }
    i += std::size_t(extra) + 1;
    return cp;
}

// One glyph of a laid-out line: its index and pen position (26.6, from
// the origin).
struct sPlaced {
    FT_UInt glyph;
    FT_Pos pen;
};

// Lays out |text|: the glyphs, each at its pen position, and the total
// advance (26.6).
FT_Pos Layout(FT_Face face, bool kerning, const char* text, std::vector<sPlaced>& out) {
    out.clear();
    FT_Pos pen = 0;
    FT_UInt previous = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; s[i] != 0;) {
        const FT_UInt glyph = FT_Get_Char_Index(face, NextCodePoint(s, i));
        if (kerning && previous != 0 && glyph != 0 && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern) == 0) {
                pen += kern.x;
            }
        }
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) {
            continue;
        }
        out.push_back({glyph, pen});
        pen += face->glyph->advance.x;
        previous = glyph;
    }
    return pen;
}

// The pen x where the line starts for alignment |align| and |advance|.
long StartX(float originX, int align, FT_Pos advance) {
    const long adv = (advance + 32) >> 6;
    const long x = std::lround(originX);
    return align > 0 ? x : (align == 0 ? x - adv / 2 : x - adv);
}

}  // namespace

bool CFoStyle::ParseDescription(const char* description, sFoStyleDesc& desc) {
    if (description == nullptr) {
        return false;
    }
    std::string text(description);
    if (!text.empty() && text[0] == '$') {
        text.erase(0, 1);
    }
    std::istringstream words(text);
    std::string word;
    std::string family;
    bool sized = false;
    desc = sFoStyleDesc();
    while (words >> word) {
        std::string lower = word;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (family.empty()) {
            family = lower;
        } else if (lower == "bold") {
            desc.bold = true;
        } else if (lower == "italic" || lower == "oblique") {
            desc.italic = true;
        } else if (lower == "unkerned") {
            desc.kerning = false;
        } else if (lower == "regular" || lower == "plain") {
        } else if (std::isdigit(static_cast<unsigned char>(lower[0]))) {
            char* end = nullptr;
            const long size = std::strtol(lower.c_str(), &end, 10);
            if (*end != 0 || size < 1 || size > 512) {
                return false;
            }
            desc.size = size;
            sized = true;
        } else if (lower.front() == '[' && lower.back() == ']') {
            for (char c : lower) {
                desc.align = c == 'c' ? 0 : c == 'r' ? -1 : c == 'l' ? 1 : desc.align;
            }
        } else if (!ParseColour(lower, desc.colour)) {
            return false;
        }
    }
    if (family.empty() || !sized) {
        return false;
    }
    desc.fontPath = FontPath(family, desc.bold, desc.italic);
    return true;
}

CFoStyle::CFoStyle(const char* description) {
    if (!ParseDescription(description, desc_)) {
        SetStatus(kTalmoBadParameter);
        return;
    }
    face_ = std::make_unique<sFace>();
    if (FT_Init_FreeType(&face_->library) != 0) {
        SetStatus(kTalmoMemory);
        return;
    }
    if (FT_New_Face(face_->library, desc_.fontPath.c_str(), 0, &face_->face) != 0 ||
        FT_Set_Pixel_Sizes(face_->face, 0, FT_UInt(desc_.size)) != 0) {
        SetStatus(kTalmoFileNotFound);
        return;
    }
    const FT_Size_Metrics& m = face_->face->size->metrics;
    ascent_ = (m.ascender + 32) >> 6;
    descent_ = (-m.descender + 32) >> 6;
}

CFoStyle::~CFoStyle() = default;

namespace {

long MakeStyle(const char* description, CFoStyle*& style) {
    auto* made = new CFoStyle(description);
    if (made == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    if (!made->IsValid()) {
        const long status = made->Status();
        delete made;
        return SetErr_(status);
    }
    style = made;
    return kTalmoNoErr;
}

}  // namespace

long CFoStyle::CreateFromRes(const CResourceEnv& env, const char* name,
                             CFoStyle*& style) {
    style = nullptr;
    if (name == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    if (const sResRecord* record = env.Find(kFoStyleResType, name)) {
        return MakeStyle(record->data.c_str(), style);
    }
    sFoStyleDesc desc;
    if (!ParseDescription(name, desc)) {
        return SetErr_(kTalmoNoResource);
    }
    return MakeStyle(name, style);
}

long CFoStyle::CreateFromRes(const CResourceEnv& env, long id, CFoStyle*& style) {
    style = nullptr;
    const sResRecord* record = env.Find(kFoStyleResType, id);
    if (record == nullptr) {
        return SetErr_(kTalmoNoResource);
    }
    return MakeStyle(record->data.c_str(), style);
}

namespace {

// Renders every glyph of |text| laid out from (|x0|, |baseline|) and calls
// |use|(bitmap, left column, top row) for each; answers the total advance.
template <class UseFn>
FT_Pos RenderLine(FT_Face face, const sFoStyleDesc& desc, const char* text,
                  const C2Vector& origin, UseFn&& use) {
    const int align = desc.align;
    std::vector<sPlaced> glyphs;
    const FT_Pos advance = Layout(face, desc.kerning, text, glyphs);
    const long x0 = StartX(origin.x, align, advance);
    const long baseline = std::lround(origin.y);
    for (const sPlaced& g : glyphs) {
        if (FT_Load_Glyph(face, g.glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0 ||
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
            continue;
        }
        use(face->glyph->bitmap, x0 + ((g.pen + 32) >> 6) + face->glyph->bitmap_left,
            baseline - face->glyph->bitmap_top);
    }
    return advance;
}

}  // namespace

CiRect CFoStyle::Bounds(const char* text, const C2Vector& origin) const {
    if (!IsValid() || text == nullptr || text[0] == 0) {
        return CiRect();
    }
    CiRect ink;
    const FT_Pos advance = RenderLine(
        face_->face, desc_, text, origin, [&](const FT_Bitmap& bm, long left, long top) {
            ink =
                ink.Union(CiRect(top, left, top + long(bm.rows), left + long(bm.width)));
        });
    const long x0 = StartX(origin.x, desc_.align, advance);
    const long baseline = std::lround(origin.y);
    return CiRect(baseline - ascent_, x0, baseline + descent_, x0 + ((advance + 32) >> 6))
        .Union(ink);
}

long CFoStyle::Draw(const char* text, const C2Vector& origin, CImage& target) const {
    if (!IsValid()) {
        return SetErr_(Status());
    }
    if (!target.IsValid()) {
        return SetErr_(kTalmoBadParameter);
    }
    if (text == nullptr || text[0] == 0 || target.ActiveArea().IsEmpty()) {
        return kTalmoNoErr;
    }
    CImNavigator nav(target, 1);
    if (!nav.IsHeld()) {
        return SetErr_(kTalmoMemory);
    }
    // Navigator pixel (0, 0) is this logical point.
    const CiRect area = target.LogicalActiveArea();
    const std::uint32_t ca = desc_.colour.Alpha();
    const std::uint32_t colourAlpha = ca + (ca >> 7);
    RenderLine(
        face_->face, desc_, text, origin, [&](const FT_Bitmap& bm, long left, long top) {
            for (long r = 0; r < long(bm.rows); ++r) {
                const long y = top + r - area.top;
                if (y < 0 || y >= nav.Height()) {
                    continue;
                }
                const unsigned char* cov = bm.buffer + r * bm.pitch;
                std::uint32_t* row = nav.Row(y);
                for (long c = 0; c < long(bm.width); ++c) {
                    const long x = left + c - area.left;
                    if (x < 0 || x >= nav.Width() || cov[c] == 0) {
                        continue;
                    }
                    std::uint32_t& p = row[x];
                    if (maskDrawing_ != 0) {
                        p = std::max<std::uint32_t>(p >> 24, cov[c]) << 24;
                    } else {
                        const std::uint32_t e = (cov[c] * colourAlpha) >> 8;
                        p = talmo_internal::Over(p, desc_.colour.value, e + (e >> 7));
                    }
                }
            }
        });
    return kTalmoNoErr;
}
