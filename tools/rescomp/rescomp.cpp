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
// The output is written beside its final name and renamed into place only
// when complete, so a failed run never leaves a damaged container. Errors
// name the record and the field; the exit status is then 1.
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
