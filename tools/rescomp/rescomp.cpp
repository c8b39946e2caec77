// rescomp SOURCE.json OUTPUT: compiles a resource source into a container.
//
// The source is one JSON object with a "records" array. Each record has a
// "type" (four characters), an "id" (a 32-bit integer) and optionally a
// "name". Text lists (type "ixtx") give their entries as "texts", an array
// of [number, text] pairs numbered 1, 2, 3 ... in order, so that a reader
// sees which number each text has. Other records give their bytes as "hex".
//
// Cursors (type "curs") and images (type "imag") may instead give their
// pixels as a picture: "rows", an array of texts of equal length, one
// character a pixel, top row first; "palette", an object mapping each
// character used (one ASCII character) to its colour as eight hexadecimal
// digits AARRGGBB; and for a cursor "hot", its hot spot as [x, y] inside
// the picture ([0, 0] when left out). They compile into the records' own
// big-endian forms: a cursor's width, height, hot x and hot y as 16 bits
// each (at most 256 pixels a side), an image's width and height as 32 bits
// each (at most 16384), then the pixels as 32 bits each, row by row.
//
//   {"type": "curs", "id": 1001, "hot": [1, 1],
//    "palette": {".": "00000000", "#": "FF000000"},
//    "rows": ["###", "#..", "#.."]}
//
// The element and control records (types "elem", "coel", "imel", "txel",
// "teel", "eset", "ctrl", "wind", "dlgb", "sclt", "scbr", "grov", "pnls",
// "rszr", and the host canvas's "hoca") may instead give "fields": an
// object of named fields, each written big-endian at its offset in a
// record of the type's size, whose header (type, version "0100") is filled
// in and whose other bytes are 0, but for the render layers left out,
// which are 1 as in elements made in code.
// Numbers are integers (a flags word may be "0x..." hexadecimal, and a
// four-character code a text of four characters) or, for float fields,
// numbers; texts are written with a zero byte after them when there is
// room. An "eset" gives its entries as "entries", an array of objects with
// "type", "id", "name", "priority", "userData" and "flags". An unknown
// field, a text too long for its field and a number outside its field's
// range are refused, naming the record and the field.
//
//   {"type": "txel", "id": 3, "name": "$caption",
//    "fields": {"text": "Cancel", "flags": "0x21"}}
//
// The output is written beside its final name and renamed into place only
// when complete, so a failed run never leaves a damaged container. Errors
// name the record and the field; the exit status is then 1.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/talmo/rescontainer.h"
#include "platform/talmo/talmocursor.h"

namespace {

using nlohmann::json;

struct sCompileError {
    std::string message;
};

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw sCompileError{where + ": " + what};
}

std::uint32_t ParseType(const json& value, const std::string& where) {
    if (!value.is_string() || value.get<std::string>().size() != 4) {
        Fail(where, "\"type\" must be a text of four characters");
    }
    const std::string t = value.get<std::string>();
    std::uint32_t code = 0;
    for (char c : t) {
        code = code << 8 | static_cast<unsigned char>(c);
    }
    return code;
}

// The value of the hexadecimal digit |c|; -1 for another character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string ParseHex(const json& value, const std::string& where) {
    if (!value.is_string()) {
        Fail(where, "\"hex\" must be a text of hexadecimal digits");
    }
    std::string digits;
    for (char c : value.get<std::string>()) {
        if (c != ' ' && c != '\n') {
            digits.push_back(c);
        }
    }
    if (digits.size() % 2 != 0) {
        Fail(where, "\"hex\" has an odd number of digits");
    }
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        int byte = 0;
        for (std::size_t k = 0; k < 2; ++k) {
            const char c = digits[i + k];
            const int v = HexDigit(c);
            if (v < 0) {
                Fail(where, std::string("\"hex\" holds the non-digit '") + c + "'");
            }
            byte = byte * 16 + v;
        }
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

std::vector<std::string> ParseTexts(const json& value, const std::string& where) {
    if (!value.is_array()) {
        Fail(where, "\"texts\" must be an array of [number, text] pairs");
    }
    std::vector<std::string> texts;
    for (const json& pair : value) {
        const std::string at = where + " text " + std::to_string(texts.size() + 1);
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() ||
            !pair[1].is_string()) {
            Fail(at, "must be a [number, text] pair");
        }
        const long long number = pair[0].get<long long>();
        if (number != static_cast<long long>(texts.size()) + 1) {
            Fail(at, "is numbered " + std::to_string(number) +
                         "; the numbers run 1, 2, 3 ...");
        }
        const std::string text = pair[1].get<std::string>();
        if (text.find('\0') != std::string::npos) {
            Fail(at, "holds a zero character");
        }
        texts.push_back(text);
    }
    return texts;
}

constexpr std::uint32_t kImageType = FourCC_("imag");
constexpr long kImageMaxSide = 16384;

std::uint32_t ParseColour(const json& value, const std::string& where) {
    const std::string text = value.is_string() ? value.get<std::string>() : "";
    std::uint32_t colour = 0;
    bool digits = text.size() == 8;
    for (char c : text) {
        const int v = HexDigit(c);
        digits = digits && v >= 0;
        colour = colour << 4 | std::uint32_t(v < 0 ? 0 : v);
    }
    if (!digits) {
        Fail(where, "a colour must be eight hexadecimal digits AARRGGBB");
    }
    return colour;
}

// The picture of a "rows" record: its size and pixels.
sCursorImage ParsePicture(const json& item, long maxSide, const std::string& where) {
    const json& rows = item["rows"];
    if (!rows.is_array() || rows.empty()) {
        Fail(where, "\"rows\" must be a non-empty array of texts");
    }
    if (!item.contains("palette") || !item["palette"].is_object()) {
        Fail(where, "a picture gives a \"palette\" object");
    }
    std::uint32_t colours[256] = {};
    bool known[256] = {};
    for (const auto& [key, value] : item["palette"].items()) {
        if (key.size() != 1 || static_cast<unsigned char>(key[0]) >= 0x80) {
            Fail(where, "palette key \"" + key + "\" must be one ASCII character");
        }
        const auto c = static_cast<unsigned char>(key[0]);
        colours[c] = ParseColour(value, where + " palette \"" + key + "\"");
        known[c] = true;
    }
    sCursorImage picture;
    picture.height = static_cast<int>(rows.size());
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const std::string at = where + " row " + std::to_string(y + 1);
        if (!rows[y].is_string()) {
            Fail(at, "must be a text");
        }
        const std::string row = rows[y].get<std::string>();
        if (y == 0) {
            picture.width = static_cast<int>(row.size());
        }
        if (row.empty() || row.size() != std::size_t(picture.width)) {
            Fail(at, "has " + std::to_string(row.size()) +
                         " characters; every row has as many as the first (at least 1)");
        }
        for (char ch : row) {
            const auto c = static_cast<unsigned char>(ch);
            if (!known[c]) {
                Fail(at,
                     std::string("uses '") + ch + "', which the palette does not give");
            }
            picture.pixels.push_back(colours[c]);
        }
    }
    if (picture.width > maxSide || picture.height > maxSide) {
        Fail(where, "a picture is at most " + std::to_string(maxSide) + " pixels a side");
    }
    return picture;
}

// The bytes of a "curs" or "imag" record given as a picture.
std::string CompilePicture(const json& item, std::uint32_t type,
                           const std::string& where) {
    if (type == kCursorResType) {
        sCursorImage cursor = ParsePicture(item, kMaxCursorSide, where);
        if (item.contains("hot")) {
            const json& hot = item["hot"];
            if (!hot.is_array() || hot.size() != 2 || !hot[0].is_number_integer() ||
                !hot[1].is_number_integer()) {
                Fail(where, "\"hot\" must be [x, y]");
            }
            const long long x = hot[0].get<long long>();
            const long long y = hot[1].get<long long>();
            if (x < 0 || y < 0 || x >= cursor.width || y >= cursor.height) {
                Fail(where, "\"hot\" lies outside the picture");
            }
            cursor.hotX = static_cast<int>(x);
            cursor.hotY = static_cast<int>(y);
        }
        return WriteCursorImage(cursor);
    }
    if (item.contains("hot")) {
        Fail(where, "only a cursor has a \"hot\" spot");
    }
    const sCursorImage image = ParsePicture(item, kImageMaxSide, where);
    std::string bytes;
    auto put = [&bytes](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<char>(v >> shift & 0xFF));
        }
    };
    put(static_cast<std::uint32_t>(image.width));
    put(static_cast<std::uint32_t>(image.height));
    for (std::uint32_t p : image.pixels) {
        put(p);
    }
    return bytes;
}

// --- records given by named fields ---------------------------------------------------

enum class eFieldKind { kU32, kI32, kF32, kI8, kText };

struct sField {
    const char* name;
    std::size_t offset;
    eFieldKind kind;
    std::size_t size;  // bytes of a text field
    // What a record holds when the source leaves the field out.
    std::uint32_t preset = 0;
};

// The render layer the drawing element classes paint in when nothing says
// otherwise. A record that leaves its layers out gets it too: with layer 0
// the element would paint in the pass below every element made in code
// (on layer 1), so that one of those behind it covered it.
constexpr std::uint32_t kDefaultLayer = 1;

struct sRecordLayout {
    const char* type;
    std::size_t size;
    std::vector<sField> fields;
};

constexpr eFieldKind U = eFieldKind::kU32;
constexpr eFieldKind I = eFieldKind::kI32;
constexpr eFieldKind F = eFieldKind::kF32;
constexpr eFieldKind B = eFieldKind::kI8;
constexpr eFieldKind T = eFieldKind::kText;

// A shadow or glow block from |at|: the offset x and y, the spread and the
// density.
void AddShadow(std::vector<sField>& fields, const char* x, const char* y,
               const char* spread, const char* density, std::size_t at) {
    fields.push_back({x, at, I, 0});
    fields.push_back({y, at + 4, I, 0});
    fields.push_back({spread, at + 8, I, 0});
    fields.push_back({density, at + 12, F, 0});
}

const std::vector<sRecordLayout>& Layouts() {
    static const std::vector<sRecordLayout> layouts = [] {
        std::vector<sRecordLayout> l;
        l.push_back({"elem",
                     472,
                     {{"name", 24, T, 32},
                      {"class", 56, T, 32},
                      {"group", 88, T, 32},
                      {"userData0", 120, I, 0},
                      {"userData1", 124, I, 0},
                      {"userData2", 128, I, 0},
                      {"userData3", 132, I, 0},
                      {"esetId", 136, I, 0},
                      {"esetName", 140, T, 32},
                      {"envName", 172, T, 64},
                      {"linkListId", 236, I, 0},
                      {"linkListName", 240, T, 32},
                      {"linkIndex", 272, U, 0},
                      {"symbolsId", 276, I, 0},
                      {"symbolsName", 280, T, 32},
                      {"setupId", 312, I, 0},
                      {"setupName", 316, T, 32},
                      {"positionerId", 348, I, 0},
                      {"positionerName", 352, T, 32},
                      {"top", 384, I, 0},
                      {"left", 388, I, 0},
                      {"bottom", 392, I, 0},
                      {"right", 396, I, 0},
                      {"options", 400, U, 0},
                      {"positioningX", 404, F, 0},
                      {"positioningY", 408, F, 0},
                      {"scalingX", 412, F, 0},
                      {"scalingY", 416, F, 0},
                      {"originX", 420, I, 0},
                      {"originY", 424, I, 0},
                      {"originMapX", 428, F, 0},
                      {"originMapY", 432, F, 0},
                      {"phUpperX", 436, I, 0},
                      {"phUpperY", 440, I, 0},
                      {"phLowerX", 444, I, 0},
                      {"phLowerY", 448, I, 0},
                      {"relativePriority", 452, I, 0},
                      {"state0", 456, B, 0},
                      {"state1", 457, B, 0},
                      {"state2", 458, B, 0},
                      {"state3", 459, B, 0},
                      {"wanted", 460, U, 0},
                      {"linkFlags", 464, U, 0},
                      {"flags", 468, U, 0}}});
        sRecordLayout coel{"coel",
                           160,
                           {{"fillColor", 24, U, 0},
                            {"ixColorId", 28, I, 0},
                            {"ixColorName", 32, T, 32},
                            {"ixColorIndex", 64, U, 0},
                            {"setupId", 68, I, 0},
                            {"setupName", 72, T, 32},
                            {"fillLayer", 104, U, 0, kDefaultLayer},
                            {"shadowLayer", 124, U, 0, kDefaultLayer},
                            {"glowColor", 144, U, 0},
                            {"glowLayer", 148, U, 0, kDefaultLayer},
                            {"opacity", 152, F, 0},
                            {"flags", 156, U, 0}}};
        AddShadow(coel.fields, "shadowX", "shadowY", "shadowSpread", "shadowDensity",
                  108);
        AddShadow(coel.fields, "glowX", "glowY", "glowSpread", "glowDensity", 128);
        l.push_back(coel);
        sRecordLayout imel{"imel",
                           212,
                           {{"imageId", 24, I, 0},
                            {"imageName", 28, T, 32},
                            {"listId", 60, I, 0},
                            {"listName", 64, T, 32},
                            {"listIndex", 96, U, 0},
                            {"setupId", 100, I, 0},
                            {"setupName", 104, T, 32},
                            {"originX", 136, I, 0},
                            {"originY", 140, I, 0},
                            {"originMapX", 144, F, 0},
                            {"originMapY", 148, F, 0},
                            {"layer", 152, U, 0, kDefaultLayer},
                            {"shadowLayer", 172, U, 0, kDefaultLayer},
                            {"glowColor", 192, U, 0},
                            {"glowLayer", 196, U, 0, kDefaultLayer},
                            {"opacity", 200, F, 0},
                            {"opacityTest", 207, B, 0},
                            {"flags", 208, U, 0}}};
        AddShadow(imel.fields, "shadowX", "shadowY", "shadowSpread", "shadowDensity",
                  156);
        AddShadow(imel.fields, "glowX", "glowY", "glowSpread", "glowDensity", 176);
        l.push_back(imel);
        sRecordLayout txel{"txel",
                           268,
                           {{"text", 24, T, 63},
                            {"minSize", 88, U, 0},
                            {"listId", 92, I, 0},
                            {"listName", 96, T, 32},
                            {"listIndex", 128, U, 0},
                            {"styleId", 132, I, 0},
                            {"styleName", 136, T, 32},
                            {"setupId", 168, I, 0},
                            {"setupName", 172, T, 32},
                            {"originX", 204, F, 0},
                            {"originY", 208, F, 0},
                            {"layer", 212, U, 0, kDefaultLayer},
                            {"shadowLayer", 232, U, 0, kDefaultLayer},
                            {"glowColor", 252, U, 0},
                            {"glowLayer", 256, U, 0, kDefaultLayer},
                            {"opacity", 260, F, 0},
                            {"flags", 264, U, 0}}};
        AddShadow(txel.fields, "shadowX", "shadowY", "shadowSpread", "shadowDensity",
                  216);
        AddShadow(txel.fields, "glowX", "glowY", "glowSpread", "glowDensity", 236);
        l.push_back(txel);
        l.push_back({"teel", 28, {{"options", 24, U, 0}}});
        l.push_back({"ctrl",
                     328,
                     {{"flags", 24, U, 0},
                      {"value", 28, F, 0},
                      {"trackingMode", 32, I, 0},
                      {"disabledOpacity", 36, F, 0},
                      {"glowName", 40, T, 32},
                      {"tip", 72, T, 256}}});
        l.push_back({"wind",
                     72,
                     {{"flags", 24, U, 0},
                      {"minimumWidth", 28, I, 0},
                      {"minimumHeight", 32, I, 0},
                      {"titleBarHeight", 36, I, 0},
                      {"title", 40, T, 32}}});
        l.push_back({"dlgb", 32, {{"flags", 24, U, 0}, {"escapeCode", 28, U, 0}}});
        l.push_back({"sclt",
                     64,
                     {{"flags", 24, U, 0}, {"mode", 28, U, 0}, {"content", 32, T, 32}}});
        l.push_back(
            {"scbr",
             64,
             {{"flags", 24, U, 0}, {"shortestThumb", 28, I, 0}, {"list", 32, T, 32}}});
        l.push_back(
            {"grov",
             64,
             {{"flags", 24, U, 0}, {"shortestThumb", 28, I, 0}, {"list", 32, T, 32}}});
        l.push_back({"pnls", 28, {{"firstPanel", 24, U, 0}}});
        l.push_back({"rszr", 28, {{"flags", 24, U, 0}}});
        l.push_back({"hoca",
                     236,
                     {{"rootSetupId", 24, I, 0},
                      {"rootSetupName", 28, T, 32},
                      {"rootLayers", 60, U, 0},
                      {"pointerSetupId", 64, I, 0},
                      {"pointerSetupName", 68, T, 32},
                      {"pointerLayers", 100, U, 0},
                      {"readyPointerPath", 104, T, 64},
                      {"busyPointerPath", 168, T, 64},
                      {"setupFlags", 232, U, 0}}});
        return l;
    }();
    return layouts;
}

// The eset's header size and the fields of each of its entries.
constexpr std::size_t kEsetHead = 76;
constexpr std::size_t kEsetEntry = 80;
const std::vector<sField>& EsetEntryFields() {
    static const std::vector<sField> fields = {
        {"type", 0, T, 16},     {"id", 16, I, 0},       {"name", 20, T, 32},
        {"priority", 52, I, 0}, {"userData", 56, I, 0}, {"flags", 60, U, 0}};
    return fields;
}

const sRecordLayout* LayoutOf(const std::string& type) {
    for (const sRecordLayout& layout : Layouts()) {
        if (type == layout.type) {
            return &layout;
        }
    }
    return nullptr;
}

void PutBig(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + std::size_t(i)] = static_cast<char>(v >> (24 - 8 * i) & 0xFF);
    }
}

// The integer |value| gives: a number, "0x..." hexadecimal, or four
// characters read as one number, first in the high byte.
long long IntegerOf(const json& value, const std::string& where) {
    if (value.is_number_integer()) {
        return value.get<long long>();
    }
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            long long v = 0;
            for (std::size_t i = 2; i < text.size(); ++i) {
                const int d = HexDigit(text[i]);
                if (d < 0 || i > 9) {
                    Fail(where,
                         "must be a number, \"0x\" and at most 8 hexadecimal digits, "
                         "or four characters");
                }
                v = v * 16 + d;
            }
            return v;
        }
        if (text.size() == 4) {
            std::uint32_t code = 0;
            for (char c : text) {
                code = code << 8 | static_cast<unsigned char>(c);
            }
            return code;
        }
    }
    Fail(where, "must be a number, \"0x\" and hexadecimal digits, or four characters");
}

void WriteField(std::string& bytes, std::size_t base, const sField& field,
                const json& value, const std::string& where) {
    const std::size_t at = base + field.offset;
    switch (field.kind) {
        case eFieldKind::kText: {
            if (!value.is_string()) {
                Fail(where, "must be a text");
            }
            const std::string text = value.get<std::string>();
            if (text.size() > field.size) {
                Fail(where, "has " + std::to_string(text.size()) +
                                " bytes; the field holds " + std::to_string(field.size));
            }
            if (text.find('\0') != std::string::npos) {
                Fail(where, "holds a zero character");
            }
            bytes.replace(at, text.size(), text);
            return;
        }
        case eFieldKind::kF32: {
            if (!value.is_number()) {
                Fail(where, "must be a number");
            }
            const double d = value.get<double>();
            if (!(std::fabs(d) <= 3.4028234663852886e38)) {
                Fail(where, "lies outside a 32-bit float");
            }
            PutBig(bytes, at, std::bit_cast<std::uint32_t>(static_cast<float>(d)));
            return;
        }
        case eFieldKind::kI8: {
            const long long v = IntegerOf(value, where);
            if (v < -128 || v > 255) {
                Fail(where, "lies outside a byte");
            }
            bytes[at] = static_cast<char>(v & 0xFF);
            return;
        }
        case eFieldKind::kU32:
        case eFieldKind::kI32: {
            const long long v = IntegerOf(value, where);
            const long long low = field.kind == eFieldKind::kU32 ? 0 : INT32_MIN;
            const long long high =
                field.kind == eFieldKind::kU32 ? UINT32_MAX : INT32_MAX;
            if (v < low || v > high) {
                Fail(where, "lies outside its 32-bit field");
            }
            PutBig(bytes, at, static_cast<std::uint32_t>(v));
            return;
        }
    }
}

void WriteFields(std::string& bytes, std::size_t base, const std::vector<sField>& fields,
                 const json& values, const std::string& where) {
    if (!values.is_object()) {
        Fail(where, "\"fields\" must be an object");
    }
    for (const auto& [key, value] : values.items()) {
        const sField* field = nullptr;
        for (const sField& f : fields) {
            if (key == f.name) {
                field = &f;
            }
        }
        const std::string at = where + " field \"" + key + "\"";
        if (field == nullptr) {
            Fail(at, "is no field of this record");
        }
        WriteField(bytes, base, *field, value, at);
    }
}

std::string CompileFields(const json& item, const std::string& type,
                          const std::string& where) {
    const json& values = item["fields"];
    std::string bytes;
    if (type == "eset") {
        if (!values.is_object()) {
            Fail(where, "\"fields\" must be an object");
        }
        for (const auto& [key, value] : values.items()) {
            if (key != "entries") {
                Fail(where + " field \"" + key + "\"", "is no field of this record");
            }
        }
        const json entries = values.value("entries", json::array());
        if (!entries.is_array()) {
            Fail(where + " field \"entries\"", "must be an array");
        }
        bytes.assign(kEsetHead + kEsetEntry * entries.size(), '\0');
        PutBig(bytes, 72, static_cast<std::uint32_t>(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            WriteFields(bytes, kEsetHead + kEsetEntry * i, EsetEntryFields(), entries[i],
                        where + " entry " + std::to_string(i + 1));
        }
    } else {
        const sRecordLayout* layout = LayoutOf(type);
        if (layout == nullptr) {
            Fail(where, "a record of type \"" + type + "\" gives no \"fields\"");
        }
        bytes.assign(layout->size, '\0');
        for (const sField& field : layout->fields) {
            if (field.preset != 0) {
                PutBig(bytes, field.offset, field.preset);
            }
        }
        WriteFields(bytes, 0, layout->fields, values, where);
    }
    bytes.replace(0, 4, type);
    bytes.replace(4, 4, "0100");
    return bytes;
}

std::vector<sResRecord> Compile(const json& source) {
    if (!source.is_object() || !source.contains("records") ||
        !source["records"].is_array()) {
        Fail("source", "must be an object with a \"records\" array");
    }
    std::vector<sResRecord> records;
    for (const json& item : source["records"]) {
        const std::string where = "record " + std::to_string(records.size());
        if (!item.is_object()) {
            Fail(where, "must be an object");
        }
        sResRecord r;
        r.type = ParseType(item.value("type", json()), where);
        const json id = item.value("id", json());
        if (!id.is_number_integer() || id.get<long long>() < INT32_MIN ||
            id.get<long long>() > INT32_MAX) {
            Fail(where, "\"id\" must be a 32-bit integer");
        }
        r.id = static_cast<std::int32_t>(id.get<long long>());
        if (item.contains("name")) {
            if (!item["name"].is_string()) {
                Fail(where, "\"name\" must be a text");
            }
            r.name = item["name"].get<std::string>();
        }
        const std::string named = where + (r.name.empty() ? "" : " (\"" + r.name + "\")");
        if (r.type == kIxTextResType) {
            if (!item.contains("texts") || item.contains("hex")) {
                Fail(named, "a text list gives \"texts\" and no \"hex\"");
            }
            r.data = CResContainer::WriteTextList(ParseTexts(item["texts"], named));
        } else if (item.contains("rows")) {
            if (r.type != kCursorResType && r.type != kImageType) {
                Fail(named, "only a cursor or an image gives \"rows\"");
            }
            if (item.contains("hex") || item.contains("texts")) {
                Fail(named, "a picture gives \"rows\" and no \"hex\" or \"texts\"");
            }
            r.data = CompilePicture(item, r.type, named);
        } else if (item.contains("fields")) {
            if (item.contains("hex") || item.contains("texts")) {
                Fail(named, "a record gives \"fields\" and no \"hex\" or \"texts\"");
            }
            r.data = CompileFields(item, item["type"].get<std::string>(), named);
        } else {
            if (!item.contains("hex") || item.contains("texts")) {
                Fail(named, "a record gives \"hex\" and no \"texts\"");
            }
            r.data = ParseHex(item["hex"], named);
        }
        records.push_back(std::move(r));
    }
    const std::string problem = CResContainer::Check(records);
    if (!problem.empty()) {
        Fail("source", problem);
    }
    return records;
}

void WriteAtomically(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            Fail(path, "cannot be written");
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        Fail(path, "cannot be put in place");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: rescomp SOURCE.json OUTPUT\n";
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            Fail("source", "cannot be opened");
        }
        std::stringstream text;
        text << in.rdbuf();
        json source;
        try {
            source = json::parse(text.str());
        } catch (const json::exception& e) {
            Fail("source", e.what());
        }
        WriteAtomically(argv[2], CResContainer::Write(Compile(source)));
    } catch (const sCompileError& e) {
        std::cerr << "rescomp: " << argv[1] << ": " << e.message << "\n";
        return 1;
    }
    return 0;
}
