// The plug-in registry: entries and their stored form, the exclusion list,
// the cache file, registration from the plug-in folders, the counted table
// lock and the name lists.
#include "rastrel/pshostregistry.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/talmo/platform.h"
#include "platform/talmo/talmoerror.h"
#include "rastrel/progress.h"
#include "rastrel/pshostregistry_internal.h"
#include "rastrel/settings.h"
#include "rastrel/texts.h"

namespace {

// --- little-endian fields ------------------------------------------------------

void RegPut32(unsigned char* p, std::uint32_t v) {
    // Shifting instead of copying memory keeps the stored bytes the same whatever the byte order
    // of the machine.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void RegPut16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
std::uint32_t RegGet32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
           (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t RegGet16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// A text field of |size| bytes, always terminated inside it.
void RegPutText(unsigned char* p, const char* text, std::size_t size) {
    // Clearing first leaves zeros behind the text, so equal entries give equal bytes. |size| must
    // be at least 1, because size - 1 would wrap at 0.
    std::memset(p, 0, size);
    std::size_t n = std::min(size - 1, rsutil::StrLen(text));
    std::memcpy(p, text, n);
}
void RegGetText(const unsigned char* p, char* text, std::size_t size) {
    std::memcpy(text, p, size);
    // Stored bytes may lack a terminator, so the last one is overwritten; a field of 64 bytes
    // yields at most 63 characters.
    text[size - 1] = '\0';
}

// --- process-wide registry state ------------------------------------------------

struct sRegistryList {
    // Tells a list that was built and came out empty from one that still has to be built.
    bool built = false;
    std::uint32_t subtype = 0;
    long result = 0;
    std::vector<std::uint16_t> indices;
};

// One state for the whole process. Name lists hold positions in |table|, and handles and lookups
// hold pointers into it, so whoever changes the table must drop the lists and respect |locks|.
struct sRegistryState {
    std::vector<sPSPluginEntry> table;
    // True once the table came from the cache or from a walk, even if it is empty; LoadPluginCache
    // then does nothing more.
    bool loaded = false;
    // A request to register again, carried out when the last table lock is released.
    bool reregister = false;
    bool cancelled = false;
    // Number of LockPluginTable calls not yet matched by an unlock.
    int locks = 0;
    // Slots in the order of RegListIndex: acquire, export, filter, readable formats, other format
    // requests.
    std::array<sRegistryList, 5> lists;
    // Keeps the message about too many plug-ins to one showing until ResetRegistry.
    bool capacityShown = false;
    std::string mainFolder;
    CRastrel_PSHost::FolderChooser chooser = nullptr;
    int supportState = 0;  // 0 not tried, 1 loaded, 2 failed
    void* support = nullptr;
    std::vector<sPluginExclusion> exclusions;
    bool filtersEnabled = true;
    bool tempFile = false;
    bool firstOnly = false;
};

sRegistryState& Registry() {
    static sRegistryState state;
    return state;
}

constexpr const char* kRegCacheName = "psplugindata.dat";
constexpr const char* kRegExclusionName = "pspluginexceptionswindows.txt";
constexpr const char* kRegSupportName = "plugin.so";

// Needed whenever the table is replaced, because the lists store positions in the old one.
void RegDropLists() {
    for (sRegistryList& l : Registry().lists) l = sRegistryList{};
}

std::string RegText(long table, long index, const char* fallback) {
    char text[256];
    ReadLibraryText(text, table, index, sizeof text, fallback);
    // An entry left empty in the resource file keeps the built-in text.
    return text[0] != '\0' ? text : fallback;
}

// Compares without regard to case and ignores one trailing backslash on either side, so "Blur\"
// and "blur" count as the same name.
bool RegNameEqual(const char* a, const char* b) {
    std::string x = a, y = b;
    if (!x.empty() && x.back() == '\\') x.pop_back();
    if (!y.empty() && y.back() == '\\') y.pop_back();
    return x.size() == y.size() && rsutil::StrCompareNoCase(x.c_str(), y.c_str()) == 0;
}

}  // namespace

// A kind of 0 matches any kind. The read and save subtypes look at the format's abilities; any
// other subtype is accepted without a further test.
bool sPSPluginEntry::Matches(std::uint32_t kindCode, std::uint32_t subtype) const {
    if (kindCode != 0 && kind != kindCode) return false;
    if (subtype == kPluginSubRead) return canRead != 0;
    if (subtype == kPluginSubSave) return canWrite != 0;
    return true;
}

// --- stored form ------------------------------------------------------------------

void StorePluginEntry(const sPSPluginEntry& e, unsigned char* out) {
    // |out| must have room for kBytes. Every value has a fixed offset, and the gaps between fields
    // stay zero through this clearing. LoadPluginEntry reads the same offsets, so the two must
    // change together.
    std::memset(out, 0, sPSPluginEntry::kBytes);
    RegPutText(out, e.name, sPSPluginEntry::kNameBytes);
    rsutil::StoreSpec(e.file, out + 64);
    RegPut32(out + 332, e.kind);
    RegPut32(out + 336, e.compareStamp);
    RegPut32(out + 340, e.stamp);
    RegPut16(out + 344, e.ordinal);
    RegPut32(out + 348, e.resourceType);
    RegPut32(out + 352, e.modes);
    out[356] = e.valid;
    out[357] = e.inUse;
    RegPut32(out + 360, e.calls);
    // The 64-bit file size is stored as two 32-bit halves, the low one first.
    RegPut32(out + 364, static_cast<std::uint32_t>(e.fileSize));
    RegPut32(out + 368, static_cast<std::uint32_t>(e.fileSize >> 32));
    RegPutText(out + 384, e.entryName, sPSPluginEntry::kEntryNameBytes);
    out[654] = e.readingOn;
    out[655] = e.writingOn;
    out[656] = e.canRead;
    out[657] = e.canWrite;
    RegPut32(out + 660, e.maxChannels);
    RegPut32(out + 664, e.writeType);
    RegPut32(out + 668, e.creator);
    RegPut32(out + 672, e.writeExtension);
    RegPut32(out + 676, e.readTypeCount);
    for (int i = 0; i < 8; ++i) RegPut32(out + 680 + 4 * i, e.readTypes[i]);
    RegPut32(out + 712, e.readExtensionCount);
    for (int i = 0; i < 8; ++i) RegPut32(out + 716 + 4 * i, e.readExtensions[i]);
}

void LoadPluginEntry(const unsigned char* in, sPSPluginEntry& e) {
    e = sPSPluginEntry{};
    RegGetText(in, e.name, sPSPluginEntry::kNameBytes);
    // A file record that cannot be read leaves an empty one; the rest of the entry is still
    // loaded.
    if (rsutil::LoadSpec(in + 64, e.file) != 0) e.file = FSSpec{};
    e.kind = RegGet32(in + 332);
    e.compareStamp = RegGet32(in + 336);
    e.stamp = RegGet32(in + 340);
    e.ordinal = RegGet16(in + 344);
    e.resourceType = RegGet32(in + 348);
    e.modes = RegGet32(in + 352);
    // Flag bytes are brought down to 0 or 1, whatever the file holds.
    e.valid = in[356] != 0 ? 1 : 0;
    // Use marks belong to the running process, so a stored one is ignored.
    e.inUse = 0;
    e.calls = RegGet32(in + 360);
    e.fileSize =
        std::uint64_t(RegGet32(in + 364)) | (std::uint64_t(RegGet32(in + 368)) << 32);
    RegGetText(in + 384, e.entryName, sPSPluginEntry::kEntryNameBytes);
    e.readingOn = in[654] != 0 ? 1 : 0;
    e.writingOn = in[655] != 0 ? 1 : 0;
    e.canRead = in[656] != 0 ? 1 : 0;
    e.canWrite = in[657] != 0 ? 1 : 0;
    e.maxChannels = RegGet32(in + 660);
    e.writeType = RegGet32(in + 664);
    e.creator = RegGet32(in + 668);
    e.writeExtension = RegGet32(in + 672);
    // The arrays have eight places, so a larger stored count is cut to 8 before anything loops
    // over it.
    e.readTypeCount = std::min<std::uint32_t>(RegGet32(in + 676), 8);
    for (int i = 0; i < 8; ++i) e.readTypes[i] = RegGet32(in + 680 + 4 * i);
    e.readExtensionCount = std::min<std::uint32_t>(RegGet32(in + 712), 8);
    for (int i = 0; i < 8; ++i) e.readExtensions[i] = RegGet32(in + 716 + 4 * i);
}

// The cache is an 8-byte header, the format number 2 and the entry count, followed by entries of
// kBytes each without gaps.
std::string MakePluginCache(const std::vector<sPSPluginEntry>& table) {
    std::string bytes(8 + table.size() * sPSPluginEntry::kBytes, '\0');
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    RegPut32(p, 2);
    RegPut32(p + 4, static_cast<std::uint32_t>(table.size()));
    for (std::size_t i = 0; i < table.size(); ++i) {
        StorePluginEntry(table[i], p + 8 + i * sPSPluginEntry::kBytes);
    }
    return bytes;
}

// Answers 0 with the table filled, or 1 with it empty when the header is short, the format number
// differs or the length does not fit the count.
long ReadPluginCache(const std::string& bytes, std::vector<sPSPluginEntry>& table) {
    table.clear();
    if (bytes.size() < 8) return 1;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (RegGet32(p) != 2) return 1;
    const std::uint64_t count = RegGet32(p + 4);
    // The count must be exactly what the bytes hold.
    if ((bytes.size() - 8) % sPSPluginEntry::kBytes != 0 ||
        (bytes.size() - 8) / sPSPluginEntry::kBytes != count) {
        return 1;
    }
    // The count has just been matched against the real length, so this cannot ask for more entries
    // than the bytes contain.
    table.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < table.size(); ++i) {
        LoadPluginEntry(p + 8 + i * sPSPluginEntry::kBytes, table[i]);
    }
    return 0;
}

// --- exclusion list -------------------------------------------------------------

namespace {

// One line: "name" or "name [clause]".
sPluginExclusion RegParseExclusionLine(const std::string& line) {
    sPluginExclusion x;
    const std::size_t open = line.find('[');
    // Without a bracket |open| is npos and the whole line becomes the name. Names may contain
    // blanks; just those before the bracket are cut.
    std::string name = line.substr(0, open);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    x.name = name;
    if (open == std::string::npos) return x;
    std::size_t close = line.find(']', open);
    // A clause without its closing bracket runs to the end of the line.
    if (close == std::string::npos) close = line.size();
    // Right to left: each digit takes the next higher nibble; at '.' what was
    // read becomes the low byte and reading goes on at bit 8.
    std::uint32_t number = 0;
    // For "[<=1.25]" the digits 5 and 2 give 0x25, the dot moves on to bit 8, and 1 gives 0x125;
    // then '=' and '<' set their flags.
    int shift = 0;
    int digits = 0;
    bool dot = false;
    for (std::size_t i = close; i-- > open + 1;) {
        const char c = line[i];
        if (c >= '0' && c <= '9') {
            // Digits past the eighth nibble are dropped, since a shift by 32 or more is undefined.
            if (shift < 32) number |= std::uint32_t(c - '0') << shift;
            shift += 4;
            ++digits;
        } else if (c == '.' && !dot) {
            dot = true;
            // A single digit after the dot counts as the high nibble, so "1.2" becomes 0x120, the
            // same as "1.20", and not 0x102.
            if (digits == 1) number <<= 4;
            shift = 8;
        } else if (c == '<') {
            x.less = true;
        } else if (c == '>') {
            x.greater = true;
        } else if (c == '=') {
            x.equal = true;
        } else if (c == '!') {
            x.notEqual = true;
        }
    }
    // Without a dot the digits are the part above the low byte: "3" becomes 0x300, the same as
    // "3.0".
    if (!dot) number <<= 8;
    x.number = number;
    // A clause whose number is 0 counts as no clause, and the name is then excluded outright.
    x.hasNumber = number > 0;
    return x;
}

}  // namespace

// Splits the text at carriage returns and line feeds. The text needs no terminator, as |length|
// alone bounds the reading, and blank lines give no entry.
std::vector<sPluginExclusion> ParseExclusionList(const char* text, std::size_t length) {
    std::vector<sPluginExclusion> list;
    std::size_t i = 0;
    while (i < length) {
        // A line starts at the first character above 31.
        while (i < length && static_cast<unsigned char>(text[i]) <= 31) ++i;
        if (i >= length) break;
        std::size_t end = i;
        while (end < length && text[end] != '\r' && text[end] != '\n') ++end;
        std::string line(text + i, end - i);
        // Cuts blanks, tabs and other control characters at the end; the unsigned cast keeps
        // characters above 127 from counting as small.
        while (!line.empty() && static_cast<unsigned char>(line.back()) < '!')
            line.pop_back();
        if (!line.empty()) list.push_back(RegParseExclusionLine(line));
        i = end;
    }
    return list;
}

// The first matching rule decides and later rules for the same name can still exclude when an
// earlier one does not. |clauseLessOnly| is for the time before a module is opened, when no stamp
// is known.
bool IsExcluded(const std::vector<sPluginExclusion>& list, const std::string& fileName,
                std::uint32_t stamp, bool clauseLessOnly) {
    for (const sPluginExclusion& x : list) {
        // An entry whose check value is not intact ends the search with "excluded", whatever file
        // was asked about.
        if (x.check != sPluginExclusion::kCheck) return true;
        if (x.name.size() != fileName.size() ||
            rsutil::StrCompareNoCase(x.name.c_str(), fileName.c_str()) != 0) {
            continue;
        }
        if (!x.hasNumber) return true;
        if (clauseLessOnly) continue;
        const std::uint32_t a = x.number, b = stamp;
        bool excluded = false;
        // Contradicting signs, such as '<' with '>' or '!' with either, exclude nothing. A clause
        // with a number and no sign, or with '=' alone, asks for equality.
        if ((x.notEqual && (x.less || x.greater)) || (x.less && x.greater)) {
            excluded = false;
        } else if (x.less) {
            excluded = x.equal ? b <= a : b < a;
        } else if (x.greater) {
            excluded = x.equal ? b >= a : b > a;
        } else if (x.notEqual) {
            excluded = b != a;
        } else {
            excluded = b == a;
        }
        if (excluded) return true;
    }
    return false;
}

// Packs the modification time in the DOS form, date above time, so that a later file has the
// larger number. 3 February 2001, 04:05:06 gives 0x2A43 for the date and 0x20A3 for the time. The
// result is 0 when the file cannot be examined.
std::uint32_t DosStampOf(const std::string& path, std::uint64_t* size) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
    std::tm t{};
    const std::time_t when = st.st_mtime;
    // UTC keeps the stamp independent of the machine's time zone. The DOS form starts at 1980, so
    // earlier times also answer 0.
    if (gmtime_r(&when, &t) == nullptr || t.tm_year < 80) return 0;
    const std::uint32_t date = (std::uint32_t(t.tm_year - 80) << 9) |
                               (std::uint32_t(t.tm_mon + 1) << 5) |
                               std::uint32_t(t.tm_mday);
    // Seconds are kept in steps of two, so two changes within the same step give one stamp.
    const std::uint32_t time = (std::uint32_t(t.tm_hour) << 11) |
                               (std::uint32_t(t.tm_min) << 5) |
                               std::uint32_t(t.tm_sec / 2);
    return (date << 16) | (time & 0xFFFF);
}

// --- resources of a module -------------------------------------------------------

namespace rsplugin {

// Reads a count and then records of an 8-byte type, a 4-byte length and the data. The results
// point into |blob| and are good only as long as it is. On false, |out| may still hold the records
// read before the bad one.
bool ParseResources(const unsigned char* blob, std::size_t size,
                    std::vector<sModuleResource>& out) {
    out.clear();
    if (blob == nullptr || size < 4) return false;
    const std::uint32_t count = RegGet32(blob);
    std::size_t at = 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        // |at| never passes |size|, so the subtraction cannot wrap. A count far too large fails
        // here as soon as the bytes run out.
        if (size - at < 12) return false;
        sModuleResource r;
        // The ninth byte stays zero, which terminates a type that uses all eight.
        char type[9] = {};
        std::memcpy(type, blob + at, 8);
        r.type = type;
        const std::uint32_t length = RegGet32(blob + at + 8);
        at += 12;
        if (length > size - at) return false;
        r.data = blob + at;
        r.size = length;
        out.push_back(r);
        // Data is padded to a multiple of four, so 5 bytes take up 8. The minimum below lets the
        // last record come without its padding.
        const std::size_t padded = (std::size_t(length) + 3) & ~std::size_t(3);
        at += std::min(padded, size - at);
    }
    return true;
}

// Works like ParseResources on the contents of one resource: the count stands at offset 4, and
// each property has 16 bytes of header with the key at 4 and the length at 12. The properties
// point into the resource's data.
bool ParseProperties(const sModuleResource& pipl, std::vector<sModuleProperty>& out) {
    out.clear();
    if (pipl.size < 8) return false;
    const std::uint32_t count = RegGet32(pipl.data + 4);
    std::size_t at = 8;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (pipl.size - at < 16) return false;
        sModuleProperty p;
        p.key = RegGet32(pipl.data + at + 4);
        const std::uint32_t length = RegGet32(pipl.data + at + 12);
        at += 16;
        if (length > pipl.size - at) return false;
        p.data = pipl.data + at;
        p.size = length;
        out.push_back(p);
        const std::size_t padded = (std::size_t(length) + 3) & ~std::size_t(3);
        at += std::min(padded, pipl.size - at);
    }
    return true;
}

}  // namespace rsplugin

namespace {

using rsplugin::sModuleProperty;
using rsplugin::sModuleResource;

// The first property with the key wins; null when there is none.
const sModuleProperty* RegFind(const std::vector<sModuleProperty>& props,
                               std::uint32_t key) {
    for (const sModuleProperty& p : props) {
        if (p.key == key) return &p;
    }
    return nullptr;
}

// Puts the first byte highest, unlike RegGet32: the characters "8BIF" give 0x38424946, the order
// in which a code reads as text.
std::uint32_t RegCodeAt(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
           (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

// A length-prefixed text.
std::string RegPascal(const unsigned char* p, std::size_t size) {
    if (size < 1) return {};
    // The length byte is not taken at its word: a length of 4 with two bytes behind it gives two
    // characters.
    const std::size_t n = std::min<std::size_t>(p[0], size - 1);
    return std::string(reinterpret_cast<const char*>(p + 1), n);
}

// Joins category, mark and name into the one display name that the menus and name lists later
// split again. Without a category no mark is written.
void RegSetName(sPSPluginEntry& e, const std::string& category, const std::string& name) {
    std::string whole = name;
    if (!category.empty()) {
        whole = category;
        whole.push_back(static_cast<char>(sPSPluginEntry::kCategoryMark));
        whole += name;
    }
    rsutil::StrCopy(e.name, whole.c_str(), sPSPluginEntry::kNameBytes);
    rsutil::Sanitise(e.name);
}

// The common end of every entry: stamps, modes, exclusion and duplicates.
// 24 when the user cancelled at the progress display.
long RegAddEntry(sPSPluginEntry e, const std::string& path, CRsProgress* progress) {
    // Answers 0 for an entry that was left out as well, so one unsuitable module does not stop the
    // walk.
    sRegistryState& s = Registry();
    e.valid = 1;
    if (rsutil::StrCopy(e.file.path, path.c_str(), FSSpec::kPathBytes)) return 0;
    e.stamp = DosStampOf(path, &e.fileSize);
    // Both stamps start out equal, taken from the file itself.
    e.compareStamp = e.stamp;
    // An entry that states no modes is taken as RGB. One that states modes below the RGB value is
    // left out.
    if (e.modes == 0) e.modes = kRsSupportsRGB;
    if (e.modes < kRsSupportsRGB) return 0;
    // A format that lacks the RGB mode may still read, but loses its ability to write. This has to
    // come before the switches below are copied from the abilities.
    if (e.canWrite != 0 && (e.modes & kRsSupportsRGB) == 0) e.canWrite = 0;
    e.readingOn = e.canRead;
    e.writingOn = e.canWrite;
    // The second look at the exclusion list, now with the real stamp, so rules with a number
    // clause can apply.
    if (IsExcluded(s.exclusions, rsutil::NameOf(path), e.stamp, false)) return 0;
    bool placed = false;
    for (sPSPluginEntry& old : s.table) {
        if (old.valid != 0 && old.kind == e.kind && RegNameEqual(old.name, e.name)) {
            // The same kind and name from two files keeps the later stamp, in the place of the
            // first one. On equal stamps the entry found first stays.
            if (e.stamp > old.stamp) old = e;
            placed = true;
            break;
        }
    }
    if (!placed) s.table.push_back(e);
    // Modules left out above do not advance the display. The flag lets RegWalk stop as well as the
    // return value.
    if (progress != nullptr && progress->Advance() == 24) {
        s.cancelled = true;
        return 24;
    }
    return 0;
}

// Turns one property list into an entry. Kind, name and entry point are required; a list without
// them is passed over and the walk goes on.
long RegPropertyList(const sModuleResource& res, const std::string& path,
                     CRsProgress* progress) {
    std::vector<sModuleProperty> props;
    if (!rsplugin::ParseProperties(res, props)) return 0;
    const sModuleProperty* kind = RegFind(props, RsCode("kind"));
    const sModuleProperty* name = RegFind(props, RsCode("name"));
    const sModuleProperty* entry = RegFind(props, RsCode("wx86"));
    if (kind == nullptr || name == nullptr || entry == nullptr || kind->size < 4)
        return 0;
    sPSPluginEntry e;
    e.maxChannels = 3;
    e.kind = RegCodeAt(kind->data);
    std::string category;
    if (const sModuleProperty* c = RegFind(props, RsCode("catg"))) {
        category = RegPascal(c->data, c->size);
    }
    RegSetName(e, category, RegPascal(name->data, name->size));
    {
        std::string ep(reinterpret_cast<const char*>(entry->data), entry->size);
        // The stored text may be followed by zeros, so it ends at the first one.
        ep = ep.substr(0, ep.find('\0'));
        rsutil::StrCopy(e.entryName, ep.c_str(), sPSPluginEntry::kEntryNameBytes);
    }
    if (e.kind == kPluginFormat) {
        if (const sModuleProperty* f = RegFind(props, RsCode("fmtf"));
            f && f->size >= 1) {
            std::uint32_t flags = 0;
            // Up to four bytes are folded together with the first one highest, so the two bits
            // tested below come from the last byte taken.
            for (std::size_t i = 0; i < std::min<std::size_t>(f->size, 4); ++i) {
                flags = (flags << 8) | f->data[i];
            }
            if ((flags & 0x20) != 0) e.canRead = 1;
            if ((flags & 0x10) != 0) e.canWrite = 1;
        }
        if (e.canRead != 0) {
            if (const sModuleProperty* t = RegFind(props, RsCode("RdTy"))) {
                // Each record takes 8 bytes and its first four are the type code. A ninth type is
                // ignored, as the entry has room for eight.
                for (std::size_t at = 0; at + 8 <= t->size && e.readTypeCount < 8;
                     at += 8) {
                    e.readTypes[e.readTypeCount++] = RegCodeAt(t->data + at);
                }
            }
            if (const sModuleProperty* x = RegFind(props, RsCode("RdEx"))) {
                for (std::size_t at = 0; at + 4 <= x->size && e.readExtensionCount < 8;
                     at += 4) {
                    // Extensions are kept in lower case, so later comparisons need not care how
                    // the module wrote them.
                    e.readExtensions[e.readExtensionCount++] =
                        rsutil::LowerCode(RegCodeAt(x->data + at));
                }
            }
        }
        if (e.canWrite != 0) {
            // A missing write type falls back on the first read type. A property that is present
            // but too short sets nothing and does not fall back.
            if (const sModuleProperty* w = RegFind(props, RsCode("WrTy"))) {
                if (w->size > 7) e.writeType = RegCodeAt(w->data);
            } else {
                e.writeType = e.readTypes[0];
            }
            if (const sModuleProperty* w = RegFind(props, RsCode("WrEx"))) {
                if (w->size > 3) e.writeExtension = RegCodeAt(w->data);
            } else {
                // The fallback goes from the first readable extension to the write type, which is
                // why the write type is settled first.
                e.writeExtension =
                    e.readExtensionCount > 0 ? e.readExtensions[0] : e.writeType;
            }
        }
        if (const sModuleProperty* m = RegFind(props, RsCode("mxch"));
            m && m->size >= 8) {
            e.maxChannels = RegGet16(m->data + 6);
        }
    }
    const sModuleProperty* mode = RegFind(props, RsCode("mode"));
    // The bytes fill the word from the top, so E0 10 becomes 0xE0100000 and absent bytes count as
    // zero. A property longer than four bytes is treated like a missing one, which means RGB.
    if (mode != nullptr && mode->size <= 4) {
        std::uint32_t word = 0;
        for (std::size_t i = 0; i < mode->size; ++i)
            word |= std::uint32_t(mode->data[i]) << (24 - 8 * i);
        // An export module must have the RGB bit itself; for other kinds a word at or above the
        // RGB value is enough.
        const bool ok = e.kind == kPluginExport ? (word & kRsSupportsRGB) != 0
                                                : word >= kRsSupportsRGB;
        if (!ok) return 0;
        e.modes = word;
    } else {
        e.modes = kRsSupportsRGB;
    }
    return RegAddEntry(e, path, progress);
}

// Old-style modules: one resource per module, "_8BIF" and the like.
long RegOldStyle(const std::vector<sModuleResource>& resources, const std::string& path,
                 CRsProgress* progress) {
    // The information records, in file order; module number n of a type is paired with record
    // number n.
    std::vector<const sModuleResource*> infos;
    for (const sModuleResource& r : resources) {
        if (r.type == "PiMI") infos.push_back(&r);
    }
    for (const char* type : {"8BIF", "8BAM", "8BEM", "8BFM"}) {
        // Counting starts again for each type. The number also goes into the entry point name, so
        // the second filter of a file gets "ENTRYPOINT2".
        std::uint16_t ordinal = 0;
        for (const sModuleResource& r : resources) {
            if (r.type.size() != 5 || r.type[0] != '_' ||
                r.type.compare(1, 4, type) != 0) {
                continue;
            }
            ++ordinal;
            sPSPluginEntry e;
            e.maxChannels = 3;
            e.kind = rsutil::TextToCode(type);
            e.ordinal = ordinal;
            e.resourceType = e.kind;
            // Two bytes stand before the length-prefixed name; a resource of two bytes or fewer
            // gives an empty name.
            const std::string name = r.size > 2 ? RegPascal(r.data + 2, r.size - 2) : "";
            const sModuleResource* info =
                ordinal <= infos.size() ? infos[ordinal - 1] : nullptr;
            std::string category;
            std::size_t at = 2;
            if (info != nullptr && info->size > 2) {
                category = RegPascal(info->data + 2, info->size - 2);
                // The position just behind the category text. With "Blur" the length byte at 2 is
                // 4, so reading goes on at 7.
                at = 3 + std::min<std::size_t>(info->data[2], info->size - 3);
            }
            if (e.kind == kPluginFilter) {
                // A filter without a category of its own takes the library's text for it, as a
                // menu by category leaves out names that have none.
                if (category.empty()) category = LibraryTexts().pluginText1;
                RegSetName(e, category, name);
            } else {
                RegSetName(e, "", name);
            }
            std::snprintf(e.entryName, sizeof e.entryName, "ENTRYPOINT%d", int(ordinal));
            if (e.kind == kPluginFormat) {
                // The information record of the format module.
                if (info == nullptr || info->size < at + 3) continue;
                const unsigned char* p = info->data;
                const std::size_t n = info->size;
                e.canRead = p[at] != 0;
                e.canWrite = p[at + 1] != 0;
                if (e.canRead == 0 && e.canWrite == 0) continue;
                at += 2;
                // Reads a count byte and that many 4-byte codes, and moves |at| behind them.
                // Repeated codes and those past the eighth are read over but not stored, so the
                // fields that follow are still found. False means the record ended too early.
                const auto takeCodes = [&](std::uint32_t* codes, std::uint32_t& count,
                                           bool lower) {
                    if (at >= n) return false;
                    const std::size_t k = p[at++];
                    for (std::size_t i = 0; i < k; ++i, at += 4) {
                        if (at + 4 > n) return false;
                        std::uint32_t c = RegCodeAt(p + at);
                        if (lower) c = rsutil::LowerCode(c);
                        if (count < 8 &&
                            std::find(codes, codes + count, c) == codes + count) {
                            codes[count++] = c;
                        }
                    }
                    return true;
                };
                if (!takeCodes(e.readTypes, e.readTypeCount, false) ||
                    !takeCodes(e.readExtensions, e.readExtensionCount, true) ||
                    at + 12 > n) {
                    continue;
                }
                e.writeType = RegCodeAt(p + at);
                e.creator = RegCodeAt(p + at + 4);
                e.maxChannels = RegGet16(p + at + 8);
                const std::uint16_t old = RegGet16(p + at + 10);
                std::uint32_t modes = 0;
                // The old mode word counts its bits from the other end: bit 0 goes to bit 31 and
                // bit 3 to bit 28, so 0x0009 becomes 0x90000000. Bit 15 is not carried over.
                for (int bit = 0; bit <= 14; ++bit) {
                    if ((old & (1u << bit)) != 0) modes |= 1u << (31 - bit);
                }
                e.modes = modes;
                if (e.canWrite != 0) e.writeExtension = e.readExtensions[0];
            }
            if (RegAddEntry(e, path, progress) == 24) return 24;
        }
    }
    return 0;
}

// Empty when the current folder cannot be determined; RegRestoreFolder then leaves the folder as
// it is.
std::string RegSavedFolder() {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::current_path(ec);
    return ec ? std::string() : p.string();
}

void RegRestoreFolder(const std::string& folder) {
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::current_path(folder, ec);
    }
}

// Loads the support library once per run; 0, or 1 (also on every call
// after a failed attempt).
long RegLoadSupport() {
    sRegistryState& s = Registry();
    if (s.supportState == 1) return 0;
    if (s.supportState == 2) return 1;
    // Marked as failed in advance, so each early return below leaves that state and the attempt is
    // not repeated.
    s.supportState = 2;
    std::string folder;
    if (CRastrel_PSHost::MainPluginFolder(folder) != 0) return 1;
    const std::string path = rsutil::JoinPath(folder, kRegSupportName);
    if (!rsutil::FileExists(path)) return 1;
    // RTLD_GLOBAL lets modules opened later resolve their symbols against this library.
    s.support = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (s.support == nullptr) return 1;
    s.supportState = 1;
    return 0;
}

// Loads one module file with its folder current; null on failure, with a
// message when a library it needs is missing.
void* RegOpenModule(const std::string& path) {
    const std::string saved = RegSavedFolder();
    // The folder changes before the file is opened, so |path| has to be absolute. The old folder
    // is put back whether or not the opening succeeds.
    RegRestoreFolder(rsutil::FolderOf(path));
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    RegRestoreFolder(saved);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        // The loader uses the same words when the module file itself is absent. The check that it
        // exists leaves the case of a missing dependency, which is the one the message describes.
        if (why != nullptr &&
            std::strstr(why, "cannot open shared object file") != nullptr &&
            rsutil::FileExists(path)) {
            const std::string text =
                RegText(185, 5, "A library this plug-in needs is missing:") + " " + path;
            CPlatform::NotifyError(text.c_str());
        }
    }
    return handle;
}

// Opens one file, collects its resources and registers the modules in it. A file that cannot be
// opened or has no readable resources counts as done, not as an error.
long RegRegisterFile(const std::string& path, CRsProgress* progress) {
    sRegistryState& s = Registry();
    // Rules without a number are applied before the file is opened, so an excluded module runs
    // none of its code.
    if (IsExcluded(s.exclusions, rsutil::NameOf(path), 0, true)) return 0;
    void* module = nullptr;
    if (CRastrel_PSHost::LoadHostSupportLibrary(path.c_str(), module) != 0) return 0;
    long result = 0;
    auto proc =
        reinterpret_cast<RsModuleResourcesProc>(::dlsym(module, "RsModuleResources"));
    std::size_t size = 0;
    const unsigned char* blob = proc != nullptr ? proc(&size) : nullptr;
    // The records point into memory of the loaded module, so it is closed only after the entries
    // have been copied out.
    std::vector<sModuleResource> resources;
    if (rsplugin::ParseResources(blob, size, resources)) {
        bool anyPiPL = false;
        for (const sModuleResource& r : resources) {
            if (r.type != "PiPL") continue;
            anyPiPL = true;
            if (RegPropertyList(r, path, progress) == 24) {
                result = 24;
                break;
            }
        }
        // Old-style resources matter only when the file has no property list; otherwise the same
        // modules could be registered twice.
        if (!anyPiPL) result = RegOldStyle(resources, path, progress);
    }
    ::dlclose(module);
    return result;
}

// Four extensions are accepted regardless of the options, and ".8bf" only while filter plug-ins
// are enabled.
bool RegWantedFile(const std::filesystem::path& p) {
    const std::string ext = p.extension().string();
    for (const char* e : {".8ba", ".8be", ".8bi", ".8bp"}) {
        if (rsutil::StrCompareNoCase(ext.c_str(), e) == 0 && ext.size() == 4) return true;
    }
    return Registry().filtersEnabled && ext.size() == 4 &&
           rsutil::StrCompareNoCase(ext.c_str(), ".8bf") == 0;
}

// Walks |folder| and its sub-folders in name order; 24 on a cancel.
long RegWalk(const std::string& folder, CRsProgress* progress) {
    std::vector<std::string> files;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(
        folder, std::filesystem::directory_options::skip_permission_denied, ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code fec;
        if (it->is_regular_file(fec) && RegWantedFile(it->path())) {
            files.push_back(it->path().string());
        }
    }
    // The files are gathered first and then sorted, so the order of the table, and which of two
    // equal duplicates stays, does not depend on how the file system lists them.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
        // Checks the flag too, because a cancel may be recorded there without reaching this return
        // value.
        if (RegRegisterFile(f, progress) == 24 || Registry().cancelled) return 24;
    }
    return 0;
}

// Writes a temporary file and renames it over the cache, so a failure halfway leaves the old cache
// as it was. The temporary file is deleted on either failure.
long RegWriteCache(const std::string& folder) {
    const CFileSp target(rsutil::JoinPath(folder, kRegCacheName).c_str());
    const CFileSp temp = rsutil::MakeTemporarySpec(target);
    if (rsutil::WriteAt(temp.Path(), 0, MakePluginCache(Registry().table), true) != 0) {
        CFile::Delete(temp);
        return kTalmoIOError;
    }
    if (rsutil::RenameOver(temp, target) != 0) {
        CFile::Delete(temp);
        return kTalmoIOError;
    }
    return 0;
}

// |ok| is false and the time zero when the file does not exist or cannot be examined.
struct timespec RegModified(const std::string& path, bool& ok) {
    struct stat st {};
    ok = ::stat(path.c_str(), &st) == 0;
    return ok ? st.st_mtim : timespec{};
}

// Strictly newer: equal times answer false. Nanoseconds matter only within the same second.
bool RegNewer(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Gives the slot in the registry's lists, or -1 for a kind that has none. For formats, every
// subtype except reading shares slot 4, so NameList has to remember which subtype it was built
// for.
int RegListIndex(std::uint32_t kind, std::uint32_t subtype) {
    switch (kind) {
        case kPluginAcquire:
            return 0;
        case kPluginExport:
            return 1;
        case kPluginFilter:
            return 2;
        case kPluginFormat:
            return subtype == kPluginSubRead ? 3 : 4;
        default:
            return -1;
    }
}

}  // namespace

// --- registration ---------------------------------------------------------------

void CRastrel_PSHost::SetMainPluginFolder(const std::string& folder) {
    Registry().mainFolder = folder;
}

// |folder| is filled in even when the folder does not exist; only the result tells. A folder set
// by SetMainPluginFolder comes before the one derived from the start folder.
long CRastrel_PSHost::MainPluginFolder(std::string& folder) {
    const sRegistryState& s = Registry();
    if (!s.mainFolder.empty()) {
        folder = s.mainFolder;
    } else {
        folder = rsutil::JoinPath(
            rsutil::JoinPath(rsutil::StartFolder(), RegText(151, 4, "Plug-ins")),
            RegText(151, 7, ""));
    }
    folder = rsutil::RemoveTrailingSlash(folder);
    return rsutil::IsFolder(folder) ? 0 : kTalmoFileNotFound;
}

void CRastrel_PSHost::SetSecondFolderChooser(FolderChooser chooser) {
    Registry().chooser = chooser;
}

// Returns to the state before the first load. The main folder, the chooser, the options and a
// loaded support library are kept.
void CRastrel_PSHost::ResetRegistry() {
    sRegistryState& s = Registry();
    s.table.clear();
    s.loaded = false;
    s.reregister = false;
    s.cancelled = false;
    s.locks = 0;
    s.exclusions.clear();
    s.capacityShown = false;
    RegDropLists();
}

bool CRastrel_PSHost::ReregistrationPending() {
    return Registry().reregister;
}
void CRastrel_PSHost::SetReregistrationPending() {
    Registry().reregister = true;
}

// Builds the table anew from the main folder and, if one is set, the second folder. Without a main
// folder it returns before anything is changed, so the old table stays. Pointers and list
// positions from before do not survive a successful start.
long CRastrel_PSHost::RegisterPluginsInFolder(unsigned char askForSecondFolder) {
    sRegistryState& s = Registry();
    const std::string saved = RegSavedFolder();
    std::string main;
    if (long status = MainPluginFolder(main); status != 0) return status;
    sRastrelSettings& settings = LibrarySettings();
    // Holding the option key asks for the second folder even when the caller did not. A chooser
    // that fails or gives an empty path leaves the stored folder as it was.
    if ((askForSecondFolder != 0 || CPlatform::OptionDown()) && s.chooser != nullptr) {
        std::string second;
        if (s.chooser(second) == 0 && !second.empty() &&
            !rsutil::StrCopy(settings.Record(1).live.path, second.c_str(),
                             FSSpec::kPathBytes)) {
            settings.Record(1).valid = true;
        }
    }
    // Has to be cleared first, or a cancel from an earlier run would end this walk after its first
    // file.
    s.cancelled = false;
    RegDropLists();
    s.table.clear();
    s.loaded = false;
    {
        std::string text;
        if (rsutil::ReadWholeFile(rsutil::JoinPath(main, kRegExclusionName), 1 << 20,
                                  text) == 0) {
            s.exclusions = ParseExclusionList(text.data(), text.size());
        } else {
            // A list that cannot be read means no exclusions, rather than those of the previous
            // run.
            s.exclusions.clear();
        }
    }
    long result = 0;
    {
        const std::string title = RegText(185, 2, "Registering plug-ins");
        // Lives only in this block, so the progress object is gone before the cache is written.
        CRsProgress progress(title.c_str(), 128);
        result = RegWalk(main, &progress);
        if (result == 0 && settings.Record(1).valid &&
            settings.Record(1).live.path[0] != '\0' &&
            rsutil::IsFolder(settings.Record(1).live.path)) {
            result = RegWalk(settings.Record(1).live.path, &progress);
        }
    }
    // A cancelled walk keeps and stores what it had found. The result of the writing is not used,
    // because the table in memory serves this run either way.
    if ((result == 0 || result == 24) && !s.table.empty()) RegWriteCache(main);
    s.loaded = true;
    RegRestoreFolder(saved);
    return result;
}

// Makes the table available, from the cache if possible and by registration otherwise. It answers
// 0 in either case, so callers find out from an empty table that nothing was loaded.
long CRastrel_PSHost::LoadPluginCache() {
    sRegistryState& s = Registry();
    if (s.loaded) return 0;
    std::string main;
    if (MainPluginFolder(main) == 0) {
        const std::string cache = rsutil::JoinPath(main, kRegCacheName);
        bool haveCache = false, haveList = false;
        const timespec cacheTime = RegModified(cache, haveCache);
        const timespec listTime =
            RegModified(rsutil::JoinPath(main, kRegExclusionName), haveList);
        std::string bytes;
        std::vector<sPSPluginEntry> table;
        // The cache is used unless the exclusion list was changed after it was written. These two
        // times are the whole test of age, and an unreadable or malformed cache leads to
        // registration as well.
        if (haveCache && (!haveList || !RegNewer(listTime, cacheTime)) &&
            rsutil::ReadWholeFile(cache, 64u << 20, bytes) == 0 &&
            ReadPluginCache(bytes, table) == 0) {
            s.table = std::move(table);
            s.loaded = true;
            RegDropLists();
            return 0;
        }
    }
    // If the main folder is missing, |loaded| stays false and the next call tries again.
    RegisterPluginsInFolder(0);
    return 0;
}

// Gives out a pointer into the table and counts the lock. An empty table is answered with 1 and
// not counted, so there is nothing to unlock then.
long CRastrel_PSHost::LockPluginTable(sPluginTableHandle& handle) {
    sRegistryState& s = Registry();
    handle = sPluginTableHandle{};
    if (s.table.empty()) return 1;
    ++s.locks;
    handle.count = static_cast<long>(s.table.size());
    handle.entries = s.table.data();
    return 0;
}

// Work happens only when the last lock goes: use marks are cleared and a postponed registration is
// carried out. An unlock without a lock is ignored.
void CRastrel_PSHost::UnlockPluginTable() {
    sRegistryState& s = Registry();
    if (s.locks <= 0) return;
    if (--s.locks > 0) return;
    for (sPSPluginEntry& e : s.table) e.inUse = 0;
    if (s.reregister) {
        // Cleared before the walk, so the request is served once and one made during the walk is
        // not lost.
        s.reregister = false;
        RegisterPluginsInFolder(0);
    }
}

// Answers 0 with the table still locked, so the caller must call UnlockPluginTable when done with
// |found|. On 1 no lock remains. The full display name, category included, is compared first.
long CRastrel_PSHost::FindPluginByName(const char* name, std::uint32_t kind,
                                       std::uint32_t subtype, sPSPluginEntry*& found) {
    found = nullptr;
    if (name == nullptr || name[0] == '\0') return 1;
    LoadPluginCache();
    sPluginTableHandle h;
    if (LockPluginTable(h) != 0) return 1;
    for (long i = 0; i < h.count && found == nullptr; ++i) {
        if (h.entries[i].Matches(kind, subtype) &&
            rsutil::StrCompareNoCase(h.entries[i].name, name) == 0 &&
            rsutil::StrLen(h.entries[i].name) == rsutil::StrLen(name)) {
            found = &h.entries[i];
        }
    }
    // The second pass accepts the module's file name, and only when no display name matched.
    for (long i = 0; i < h.count && found == nullptr; ++i) {
        const std::string file = rsutil::NameOf(h.entries[i].file.path);
        if (h.entries[i].Matches(kind, subtype) && file.size() == rsutil::StrLen(name) &&
            rsutil::StrCompareNoCase(file.c_str(), name) == 0) {
            found = &h.entries[i];
        }
    }
    if (found == nullptr) {
        UnlockPluginTable();
        return 1;
    }
    return 0;
}

// |index| is where the search starts and, on success, where it ended; a caller has to add 1 before
// asking for the next. On 1 it is unchanged.
long CRastrel_PSHost::NextPluginOfKind(long& index, std::uint32_t kind,
                                       std::uint32_t subtype) {
    const sRegistryState& s = Registry();
    for (long i = std::max(0L, index); i < static_cast<long>(s.table.size()); ++i) {
        if (s.table[i].valid != 0 && s.table[i].Matches(kind, subtype)) {
            index = i;
            return 0;
        }
    }
    return 1;
}

// With a null file only the support library is loaded. Otherwise the module must lie in the main
// or the second plug-in folder, and |instance| is null unless 0 is answered.
long CRastrel_PSHost::LoadHostSupportLibrary(const char* moduleFile, void*& instance) {
    instance = nullptr;
    if (moduleFile == nullptr) return RegLoadSupport();
    const std::string path = moduleFile;
    // Modules come only from the plug-in folders.
    std::string main;
    if (MainPluginFolder(main) != 0) return 1;
    const auto below = [&](const std::string& folder) {
        // The added slash makes the comparison end at a folder border: "/p/plug" does not cover
        // "/p/plug2/a.8bf".
        const std::string f = rsutil::RemoveTrailingSlash(folder) + "/";
        return !folder.empty() && path.compare(0, f.size(), f) == 0 &&
               path.find("/../") == std::string::npos;
    };
    const sLocationRecord& second = LibrarySettings().Record(1);
    if (!below(main) && !(second.valid && below(second.live.path))) return 1;
    instance = RegOpenModule(path);
    // A module may need symbols of the support library, so a failed opening is tried once more
    // after loading it. State 0 limits this to the first attempt of the run.
    if (instance == nullptr && Registry().supportState == 0 && RegLoadSupport() == 0) {
        instance = RegOpenModule(path);
    }
    return instance != nullptr ? 0 : 1;
}

// |list| points into the registry and is good until the lists are dropped or the slot is built for
// another subtype. When too many entries match, it is still set, and the result is kTalmoMemory.
long CRastrel_PSHost::NameList(std::uint32_t kind, std::uint32_t subtype,
                               const std::vector<std::uint16_t>*& list) {
    sRegistryState& s = Registry();
    list = nullptr;
    const int which = RegListIndex(kind, subtype);
    if (which < 0) return 1;
    sRegistryList& l = s.lists[which];
    // Slot 4 serves several subtypes, so a list built for another one is thrown away and built
    // again.
    if (!l.built || l.subtype != subtype) {
        l = sRegistryList{};
        l.built = true;
        l.subtype = subtype;
        for (std::size_t i = 0; i < s.table.size(); ++i) {
            const sPSPluginEntry& e = s.table[i];
            if (e.valid == 0 || !e.Matches(kind, subtype)) continue;
            if (which == 4 && subtype == kPluginSubAny && e.canRead != 0 &&
                e.canWrite == 0) {
                continue;  // readers have their own list
            }
            // The names that fit stay usable, and the error is kept with the list so that later
            // calls answer it again.
            if (l.indices.size() >= kPluginListCapacity[which]) {
                l.result = kTalmoMemory;
                break;
            }
            l.indices.push_back(static_cast<std::uint16_t>(i));
        }
        // Sorts positions and leaves the table alone. Names that compare equal stay in table
        // order.
        std::stable_sort(
            l.indices.begin(), l.indices.end(), [&](std::uint16_t a, std::uint16_t b) {
                return rsutil::StrCompareNoCase(s.table[a].name, s.table[b].name) < 0;
            });
        if (l.result != 0 && !s.capacityShown) {
            s.capacityShown = true;
            CPlatform::NotifyError(RegText(185, 1,
                                           "Too many plug-ins of one kind are installed; "
                                           "some are not listed.")
                                       .c_str());
        }
    }
    list = &l.indices;
    return l.result;
}

// --- options --------------------------------------------------------------------

void CRastrel_Options::Set_Option_EnablePSFilterPlugins(unsigned char on) {
    // Read while the folders are walked, so a change takes effect at the next registration and
    // does not touch a table already loaded.
    Registry().filtersEnabled = on != 0;
}
bool CRastrel_Options::PSFilterPluginsEnabled() {
    return Registry().filtersEnabled;
}
void CRastrel_Options::Set_Option_AlwaysSavePSImportedImagesToTempFile(unsigned char on) {
    Registry().tempFile = on != 0;
}
bool CRastrel_Options::AlwaysSaveImportedToTempFile() {
    return Registry().tempFile;
}
void CRastrel_Options::
    Set_Option_ForMultipleImageAcquire_AcceptFirstImageAndIgnoreTheRest(
        unsigned char on) {
    Registry().firstOnly = on != 0;
}
bool CRastrel_Options::AcceptFirstImageOnly() {
    return Registry().firstOnly;
}

// --- name lists -----------------------------------------------------------------

CPSPluginsList::CPSPluginsList(std::uint32_t kind, std::uint32_t subtype) {
    // Loading comes first, because locking an empty table fails. From here to the destructor the
    // table is locked, which keeps the positions in the list valid.
    CRastrel_PSHost::LoadPluginCache();
    if (CRastrel_PSHost::LockPluginTable(table_) != 0) {
        result_ = 1;
        return;
    }
    locked_ = true;
    result_ = CRastrel_PSHost::NameList(kind, subtype, list_);
    // A list cut short by its capacity still counts as valid, with the error in |result_|; only an
    // unknown kind leaves it null.
    if (list_ == nullptr) return;
    count_ = static_cast<long>(list_->size());
    valid_ = true;
}

CPSPluginsList::~CPSPluginsList() {
    // May start a postponed registration, so names and entries obtained through this object must
    // not be used afterwards.
    if (locked_) CRastrel_PSHost::UnlockPluginTable();
}

// Translates a place in the sorted list into a position in the table, or -1 when it is out of
// range or the list is not valid.
long CPSPluginsList::EntryIndex(long index) const {
    if (!valid_ || index < 0 || index >= count_) return -1;
    return (*list_)[static_cast<std::size_t>(index)];
}

const sPSPluginEntry* CPSPluginsList::Nth(long index) const {
    const long i = EntryIndex(index);
    // Checks the table's size too, since |count_| bounds only the list.
    if (i < 0 || i >= table_.count) return nullptr;
    return &table_.entries[i];
}

long CPSPluginsList::CopyCStringFor_Nth_Plugin(long index, char* buffer,
                                               long size) const {
    const sPSPluginEntry* e = Nth(index);
    // An entry without a name is refused like an invalid one, so a result of 0 comes with a real
    // name.
    if (e == nullptr || e->valid == 0 || e->name[0] == '\0' || buffer == nullptr ||
        size < 1) {
        return 1;
    }
    rsutil::StrCopy(buffer, e->name, static_cast<std::size_t>(size));
    return 0;
}

long CPSPluginsList::CopyCStringFor_Nth_PluginCategory(long index, char* buffer,
                                                       long size) const {
    const sPSPluginEntry* e = Nth(index);
    if (e == nullptr || e->valid == 0 || e->name[0] == '\0' || buffer == nullptr ||
        size < 1) {
        return 1;
    }
    std::string name = e->name;
    // Without a mark find answers npos and the whole name is copied.
    name = name.substr(0, name.find(static_cast<char>(sPSPluginEntry::kCategoryMark)));
    rsutil::StrCopy(buffer, name.c_str(), static_cast<std::size_t>(size));
    return 0;
}

long CPSPluginsList::CopyCStringFor_Nth_PluginCategoryAndName(long index, char* category,
                                                              long categorySize,
                                                              char* name,
                                                              long nameSize) const {
    const sPSPluginEntry* e = Nth(index);
    if (e == nullptr || category == nullptr || name == nullptr || categorySize < 1 ||
        nameSize < 1 || e->name[0] == '\0') {
        return 1;
    }
    category[0] = name[0] = '\0';
    // An entry that is no longer valid answers 0 with both texts empty.
    if (e->valid == 0) return 0;
    const std::string whole = e->name;
    const std::size_t mark = whole.find(static_cast<char>(sPSPluginEntry::kCategoryMark));
    rsutil::StrCopy(category, whole.substr(0, mark).c_str(), std::size_t(categorySize));
    // Without a mark the whole text has gone into |category| and |name| stays empty.
    if (mark != std::string::npos) {
        rsutil::StrCopy(name, whole.substr(mark + 1).c_str(), std::size_t(nameSize));
    }
    return 0;
}
