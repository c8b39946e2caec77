// Reading and writing resource containers, field by field.
#include "platform/talmo/rescontainer.h"

#include <cstring>
#include <set>
#include <utility>

#include "platform/talmo/talmoerror.h"

namespace {

// A cursor over bytes that never reads past the end: every read answers
// false when fewer bytes are left than it needs.
class CByteReader {
  public:
    CByteReader(const unsigned char* bytes, std::size_t size) : at_(bytes), left_(size) {}
    std::size_t Left() const { return left_; }
    bool U8(std::uint32_t& value) { return Uint(1, value); }
    bool U16(std::uint32_t& value) { return Uint(2, value); }
    bool U32(std::uint32_t& value) { return Uint(4, value); }
    bool Bytes(std::size_t n, std::string& out) {
        // The length is compared with left_ before at_ moves or assign allocates, so a hostile
        // length such as 0xFFFFFFF0 costs nothing. On failure the cursor and out stay unchanged,
        // which lets callers report Left() as the bytes that were there for the failed field.
        if (n > left_) {
            return false;
        }
        out.assign(reinterpret_cast<const char*>(at_), n);
        at_ += n;
        left_ -= n;
        return true;
    }

  private:
    // Builds the value from n big-endian bytes. n may be at most 4, since a fifth byte would shift
    // the first one out of the 32 bits. A failed read leaves both value and cursor alone.
    bool Uint(std::size_t n, std::uint32_t& value) {
        if (n > left_) {
            return false;
        }
        value = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Each step moves the earlier bytes up by eight bits, so the first byte read ends
            // highest: 00 00 01 02 gives 0, 0, 1 and then 0x0102, which is 258.
            value = value << 8 | at_[i];
        }
        at_ += n;
        left_ -= n;
        return true;
    }
    const unsigned char* at_;
    std::size_t left_;
};

void PutU32(std::string& out, std::uint32_t value) {
    // The shifts run 24, 16, 8, 0, so the highest byte goes out first, the order in which Uint
    // puts it back together.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

void PutU16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

// Stores the reason and sets the error in one expression, so that a failing check can leave with a
// single return statement.
long Bad(std::string& why, std::string reason) {
    why = std::move(reason);
    return SetErr_(kTalmoBadContainer);
}

std::string Truncated(const std::string& what, std::size_t need, std::size_t left) {
    return what + ": needs " + std::to_string(need) + " bytes, " + std::to_string(left) +
           " left";
}

// The smallest record: type, id, name length and data length.
constexpr std::size_t kMinRecordBytes = 4 + 4 + 1 + 4;

}  // namespace

std::string CResContainer::TypeText(std::uint32_t type) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((type >> shift) & 0xFF);
        // Bytes from 0x80 up become '?' whether char is signed or not: as negative values they
        // fail the first comparison, as large ones the second.
        text.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    return text;
}

long CResContainer::ParseTextList(const std::string& data,
                                  std::vector<std::string>& texts, std::string& why) {
    texts.clear();
    CByteReader in(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    std::uint32_t count = 0;
    if (!in.U32(count)) {
        return Bad(why, Truncated("text list count", 4, in.Left()));
    }
    // Every entry takes at least its four length bytes, so more than Left() / 4 entries cannot
    // fit. Dividing avoids the overflow that count * 4 could have, and the check must come before
    // reserve so that a false count cannot ask for a huge allocation.
    if (count > in.Left() / 4) {
        return Bad(why, "text list count " + std::to_string(count) + " passes the " +
                            std::to_string(in.Left()) + " bytes left");
    }
    texts.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t length = 0;
        std::string text;
        if (!in.U32(length)) {
            // Each failure inside the loop empties texts again, so a caller never sees the first
            // part of a broken list.
            texts.clear();
            return Bad(why,
                       Truncated("text " + std::to_string(i) + " length", 4, in.Left()));
        }
        if (!in.Bytes(length, text)) {
            texts.clear();
            return Bad(why, Truncated("text " + std::to_string(i), length, in.Left()));
        }
        // CIxText and CIxTextLocal hand entries out as C strings, where a zero byte would cut the
        // text short.
        if (text.find('\0') != std::string::npos) {
            texts.clear();
            return Bad(why, "text " + std::to_string(i) + " holds a zero byte");
        }
        texts.push_back(std::move(text));
    }
    if (in.Left() != 0) {
        texts.clear();
        return Bad(why, std::to_string(in.Left()) + " bytes after the last text");
    }
    return SetErr_(kTalmoNoErr);
}

// Writes the layout ParseTextList reads: the list {"a"} becomes 00 00 00 01, 00 00 00 01, 61, nine
// bytes in all. An empty list is just its four count bytes.
std::string CResContainer::WriteTextList(const std::vector<std::string>& texts) {
    std::string out;
    PutU32(out, static_cast<std::uint32_t>(texts.size()));
    for (const std::string& text : texts) {
        PutU32(out, static_cast<std::uint32_t>(text.size()));
        out += text;
    }
    return out;
}

std::string CResContainer::Check(const std::vector<sResRecord>& records) {
    // Both sets pair the key with the type, so records of different types may share an id or a
    // name.
    std::set<std::pair<std::uint32_t, std::int32_t>> ids;
    std::set<std::pair<std::uint32_t, std::string>> names;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const sResRecord& r = records[i];
        const std::string where = "record " + std::to_string(i) + " ('" +
                                  TypeText(r.type) + "' " + std::to_string(r.id) + ")";
        // The name length is stored in one byte, so 255 is the longest name the format can
        // express.
        if (r.name.size() > 255) {
            return where + ": name of " + std::to_string(r.name.size()) +
                   " bytes passes 255";
        }
        if (r.name.find('\0') != std::string::npos) {
            return where + ": name holds a zero byte";
        }
        if (r.data.size() > 0xFFFFFFFFu) {
            return where + ": data passes 4 GiB";
        }
        // insert answers false in second when the pair is already there, so the later record of
        // two duplicates is the one reported.
        if (!ids.insert({r.type, r.id}).second) {
            return where + ": id used twice for its type";
        }
        // Empty names are left out of the set; otherwise two unnamed records of one type would
        // count as duplicates.
        if (!r.name.empty() && !names.insert({r.type, r.name}).second) {
            return where + ": name \"" + r.name + "\" used twice for its type";
        }
        if (r.type == kIxTextResType) {
            std::vector<std::string> texts;
            std::string why;
            // The decoded texts are thrown away here, as only the verdict counts.
            // CResourceEnv::Load relies on this check when it decodes the lists again.
            if (ParseTextList(r.data, texts, why) != kTalmoNoErr) {
                return where + ": " + why;
            }
        }
    }
    return std::string();
}

// Does not run Check itself, so the caller must pass records that satisfy it. Parse reads the same
// fields in the same order; a change to one needs the same change in the other.
std::string CResContainer::Write(const std::vector<sResRecord>& records) {
    std::string out = "MVRC";
    PutU16(out, kVersion);
    PutU16(out, 0);
    PutU32(out, static_cast<std::uint32_t>(records.size()));
    for (const sResRecord& r : records) {
        PutU32(out, r.type);
        PutU32(out, static_cast<std::uint32_t>(r.id));
        // Only the low eight bits are kept. A name of 300 bytes would be announced as 44, and a
        // reader would take the rest of it for the data length and data.
        out.push_back(static_cast<char>(r.name.size()));
        out += r.name;
        PutU32(out, static_cast<std::uint32_t>(r.data.size()));
        out += r.data;
    }
    return out;
}

long CResContainer::Parse(const void* bytes, std::size_t size,
                          std::vector<sResRecord>& records, std::string& why) {
    records.clear();
    // A null pointer with size 0 passes this check and is then refused as a truncated magic,
    // without being read.
    if (bytes == nullptr && size > 0) {
        return Bad(why, "no bytes");
    }
    if (size > kMaxBytes) {
        return Bad(why, "container of " + std::to_string(size) + " bytes passes " +
                            std::to_string(kMaxBytes));
    }
    CByteReader in(static_cast<const unsigned char*>(bytes), size);
    std::string magic;
    if (!in.Bytes(4, magic)) {
        return Bad(why, Truncated("magic", 4, in.Left()));
    }
    if (magic != "MVRC") {
        return Bad(
            why, "not a resource container (magic \"" +
                     TypeText(std::uint32_t(static_cast<unsigned char>(magic[0])) << 24 |
                              std::uint32_t(static_cast<unsigned char>(magic[1])) << 16 |
                              std::uint32_t(static_cast<unsigned char>(magic[2])) << 8 |
                              std::uint32_t(static_cast<unsigned char>(magic[3]))) +
                     "\")");
    }
    std::uint32_t version = 0;
    std::uint32_t flags = 0;
    std::uint32_t count = 0;
    if (!in.U16(version)) {
        return Bad(why, Truncated("version", 2, in.Left()));
    }
    if (version != kVersion) {
        return Bad(why, "version " + std::to_string(version) + " is not " +
                            std::to_string(kVersion));
    }
    if (!in.U16(flags)) {
        return Bad(why, Truncated("flags", 2, in.Left()));
    }
    if (flags != 0) {
        return Bad(why, "flags " + std::to_string(flags) + " are not 0");
    }
    if (!in.U32(count)) {
        return Bad(why, Truncated("record count", 4, in.Left()));
    }
    // An empty, unnamed record still takes 13 bytes, so with 30 bytes left a count of 2 passes and
    // 3 is refused. As in ParseTextList, this must precede reserve.
    if (count > in.Left() / kMinRecordBytes) {
        return Bad(why, "record count " + std::to_string(count) + " passes the " +
                            std::to_string(in.Left()) + " bytes left");
    }
    // Records gather in a local vector and move to the caller only after every check has passed,
    // so each failing return leaves records empty.
    std::vector<sResRecord> read;
    read.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string where = "record " + std::to_string(i);
        sResRecord r;
        std::uint32_t id = 0;
        std::uint32_t nameLength = 0;
        std::uint32_t dataLength = 0;
        if (!in.U32(r.type)) {
            return Bad(why, Truncated(where + " type", 4, in.Left()));
        }
        if (!in.U32(id)) {
            return Bad(why, Truncated(where + " id", 4, in.Left()));
        }
        r.id = static_cast<std::int32_t>(id);
        if (!in.U8(nameLength)) {
            return Bad(why, Truncated(where + " name length", 1, in.Left()));
        }
        if (!in.Bytes(nameLength, r.name)) {
            return Bad(why, Truncated(where + " name", nameLength, in.Left()));
        }
        if (!in.U32(dataLength)) {
            return Bad(why, Truncated(where + " data length", 4, in.Left()));
        }
        if (!in.Bytes(dataLength, r.data)) {
            return Bad(why, Truncated(where + " data", dataLength, in.Left()));
        }
        read.push_back(std::move(r));
    }
    if (in.Left() != 0) {
        return Bad(why, std::to_string(in.Left()) + " bytes after the last record");
    }
    // Duplicates can only be found once all the records are read, so the check of the whole set
    // comes last.
    std::string problem = Check(read);
    if (!problem.empty()) {
        return Bad(why, std::move(problem));
    }
    records = std::move(read);
    why.clear();
    return SetErr_(kTalmoNoErr);
}
