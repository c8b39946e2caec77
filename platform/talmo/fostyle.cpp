// Font styles over FreeType.
#include "platform/talmo/fostyle.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "platform/talmo/image_internal.h"
#include "platform/talmo/talmoerror.h"

// One FreeType face at one pixel size, and the glyphs loaded from it: a
// text drawn once more costs a look-up and a copy per glyph. Faces are
// shared by every style of their file and size, made on first use and kept
// for the process; |lock| serialises the face and its caches.
struct CFoStyle::sFace {
    // A glyph as FreeType loads (hinted) and renders it: its advance (26.6),
    // its coverage bitmap (|width| bytes a row) and the bitmap's bearing.
    struct sGlyph {
        bool loaded = false;    // the glyph loads: it advances the pen
        bool rendered = false;  // its bitmap renders: it is drawn
        FT_Pos advance = 0;
        int left = 0;
        int top = 0;
        FT_Bitmap bitmap{};  // over |coverage|
        std::vector<unsigned char> coverage;
    };

    // One glyph of a laid-out line: the cached glyph and its pen position
    // (26.6, from the origin).
    struct sPlaced {
        const sGlyph* glyph;
        FT_Pos pen;
    };

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::mutex lock;
    // Counts the times the glyph cache started again: a line laid out
    // before then points to glyphs that are gone.
    std::uint64_t generation = 0;
    std::unordered_map<std::uint32_t, FT_UInt> indices;  // code point -> glyph
    std::unordered_map<FT_UInt, sGlyph> glyphs;
    std::unordered_map<std::uint64_t, FT_Pos> kernings;  // left << 32 | right
    std::size_t cachedBytes = 0;
    // The glyph cache starts again past this many bitmap bytes (large sizes).
    static constexpr std::size_t kCacheBytes = 16u << 20;

    ~sFace() {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }

    FT_UInt Index(std::uint32_t codePoint) {
        const auto found = indices.find(codePoint);
        if (found != indices.end()) {
            return found->second;
        }
        const FT_UInt index = FT_Get_Char_Index(face, codePoint);
        indices.emplace(codePoint, index);
        return index;
    }

    // The kerning between two glyphs (26.6), 0 without.
    FT_Pos Kerning(FT_UInt left, FT_UInt right) {
        const std::uint64_t key = std::uint64_t(left) << 32 | right;
        const auto found = kernings.find(key);
        if (found != kernings.end()) {
            return found->second;
        }
        FT_Vector kern{};
        const FT_Pos x = FT_Get_Kerning(face, left, right, FT_KERNING_DEFAULT, &kern) == 0
                             ? kern.x
                             : 0;
        kernings.emplace(key, x);
        return x;
    }

    // Starts the caches again when they have grown past their bound; called
    // before a text is laid out, so that the glyphs it finds stay put until
    // it is drawn.
    void Trim() {
        if (cachedBytes > kCacheBytes) {
            glyphs.clear();
            kernings.clear();
            cachedBytes = 0;
            ++generation;
        }
    }

    const sGlyph& Glyph(FT_UInt index) {
        const auto found = glyphs.find(index);
        if (found != glyphs.end()) {
            return found->second;
        }
        sGlyph& g = glyphs[index];
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) {
            return g;
        }
        g.loaded = true;
        g.advance = face->glyph->advance.x;
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
            return g;
        }
        const FT_Bitmap& bm = face->glyph->bitmap;
        g.rendered = true;
        g.left = face->glyph->bitmap_left;
        g.top = face->glyph->bitmap_top;
        g.coverage.resize(std::size_t(bm.width) * bm.rows);
        for (unsigned r = 0; r < bm.rows; ++r) {
            std::memcpy(g.coverage.data() + std::size_t(r) * bm.width,
                        bm.buffer + std::ptrdiff_t(r) * bm.pitch, bm.width);
        }
        g.bitmap.rows = bm.rows;
        g.bitmap.width = bm.width;
        g.bitmap.pitch = int(bm.width);
        g.bitmap.buffer = g.coverage.data();
        cachedBytes += g.coverage.size() + sizeof(sGlyph);
        return g;
    }
};

// The line a style laid out last, kept for the next draw of the same text
// (an element draws its text once for each piece of a repaint).
struct CFoStyle::sLine {
    std::string text;
    bool kerning = true;
    std::uint64_t generation = ~std::uint64_t(0);
    std::vector<sFace::sPlaced> glyphs;
    FT_Pos advance = 0;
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

// Lays out |text|: the glyphs, each at its pen position, and the total
// advance (26.6).
FT_Pos Layout(CFoStyle::sFace& cache, bool kerning, const char* text,
              std::vector<CFoStyle::sFace::sPlaced>& out) {
    const bool kerns = kerning && FT_HAS_KERNING(cache.face);
    cache.Trim();
    out.clear();
    FT_Pos pen = 0;
    FT_UInt previous = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; s[i] != 0;) {
        const FT_UInt glyph = cache.Index(NextCodePoint(s, i));
        if (kerns && previous != 0 && glyph != 0) {
            pen += cache.Kerning(previous, glyph);
        }
        const CFoStyle::sFace::sGlyph& loaded = cache.Glyph(glyph);
        if (!loaded.loaded) {
            continue;
        }
        out.push_back({&loaded, pen});
        pen += loaded.advance;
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

// The face of |path| at |size| pixels, made on first use; null with
// |status| set when FreeType does not start or the font does not load.
std::shared_ptr<CFoStyle::sFace> SharedFace(const std::string& path, long size,
                                            long& status) {
    static std::mutex lock;
    static std::map<std::pair<std::string, long>, std::shared_ptr<CFoStyle::sFace>> faces;
    const std::lock_guard<std::mutex> held(lock);
    std::shared_ptr<CFoStyle::sFace>& shared = faces[{path, size}];
    if (shared != nullptr) {
        return shared;
    }
    auto made = std::make_shared<CFoStyle::sFace>();
    if (FT_Init_FreeType(&made->library) != 0) {
        status = kTalmoMemory;
        return nullptr;
    }
    if (FT_New_Face(made->library, path.c_str(), 0, &made->face) != 0 ||
        FT_Set_Pixel_Sizes(made->face, 0, FT_UInt(size)) != 0) {
        status = kTalmoFileNotFound;
        return nullptr;
    }
    shared = made;
    return shared;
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
    long status = kTalmoNoErr;
    line_ = std::make_unique<sLine>();
    face_ = SharedFace(desc_.fontPath, desc_.size, status);
    if (face_ == nullptr) {
        SetStatus(status);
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
FT_Pos RenderLine(CFoStyle::sFace& cache, CFoStyle::sLine& line, const sFoStyleDesc& desc,
                  const char* text, const C2Vector& origin, UseFn&& use) {
    const std::lock_guard<std::mutex> held(cache.lock);
    const int align = desc.align;
    if (line.generation != cache.generation || line.kerning != desc.kerning ||
        line.text != text) {
        line.advance = Layout(cache, desc.kerning, text, line.glyphs);
        line.text = text;
        line.kerning = desc.kerning;
        line.generation = cache.generation;
    }
    const FT_Pos advance = line.advance;
    const long x0 = StartX(origin.x, align, advance);
    const long baseline = std::lround(origin.y);
    for (const CFoStyle::sFace::sPlaced& g : line.glyphs) {
        const CFoStyle::sFace::sGlyph& drawn = *g.glyph;
        if (!drawn.rendered) {
            continue;
        }
        use(drawn.bitmap, x0 + ((g.pen + 32) >> 6) + drawn.left, baseline - drawn.top);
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
        *face_, *line_, desc_, text, origin,
        [&](const FT_Bitmap& bm, long left, long top) {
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
    RenderLine(*face_, *line_, desc_, text, origin,
               [&](const FT_Bitmap& bm, long left, long top) {
                   // The bitmap's rows and columns within the active area.
                   const long x0 = left - area.left;
                   const long y0 = top - area.top;
                   const long r0 = std::max(0L, -y0);
                   const long r1 = std::min(long(bm.rows), nav.Height() - y0);
                   const long c0 = std::max(0L, -x0);
                   const long c1 = std::min(long(bm.width), nav.Width() - x0);
                   for (long r = r0; r < r1; ++r) {
                       const unsigned char* cov = bm.buffer + r * bm.pitch;
                       std::uint32_t* row = nav.Row(y0 + r);
                       for (long c = c0; c < c1; ++c) {
                           const long x = x0 + c;
                           if (cov[c] == 0) {
                               continue;
                           }
                           std::uint32_t& p = row[x];
                           if (maskDrawing_ != 0) {
                               p = std::max<std::uint32_t>(p >> 24, cov[c]) << 24;
                           } else {
                               const std::uint32_t e = (cov[c] * colourAlpha) >> 8;
                               p = talmo_internal::Over(p, desc_.colour.value,
                                                        e + (e >> 7));
                           }
                       }
                   }
               });
    return kTalmoNoErr;
}
