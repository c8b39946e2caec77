// The reader and writer table and its dialog filters.
#include "rastrel/formattable.h"
#include "rastrel/pshostregistry.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rastrel/exfile.h"
#include "rastrel/formats_internal.h"
#include "rastrel/imfile.h"
#include "rastrel/pshostregistry.h"
#include "rastrel/texts.h"
#include "rastrel/utilities.h"

namespace {

// Keeps one table of image formats that ties type codes and extensions to reader and writer
// factories, and turns it into the NUL-separated description and pattern lists a file dialog
// takes. ResetFormatTable fills it with the built-in formats and drops earlier registrations, so
// custom readers and writers must be added after it. Lookups scan from the lowest index and answer
// an index or -1, which the creating methods use to reach a factory. Several lookups turn to the
// plug-in host's format modules when the table has no match. The registered flags decide what
// lookups find, the active flags what the filters list.
struct sFormatTable {
    sFormatEntry entries[CRastrel_InternalRW::kMaxEntries];
    std::size_t count = 0;
};

// The table is built on the first call and then shared by every caller, so a reference or entry
// pointer taken from it sees later resets and registrations.
sFormatTable& Table() {
    static sFormatTable table;
    return table;
}

// The array reference of five chars accepts a four-character literal plus its NUL, so a code of
// the wrong length fails to compile. "BMP " gives 0x424D5020, first character in the top byte. The
// casts to unsigned char keep a character above 127 from spreading its sign over the other bytes.
constexpr std::uint32_t Code(const char (&c)[5]) {
    return std::uint32_t(static_cast<unsigned char>(c[0])) << 24 |
           std::uint32_t(static_cast<unsigned char>(c[1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(c[2])) << 8 |
           std::uint32_t(static_cast<unsigned char>(c[3]));
}

// Changes A to Z and nothing else, whatever the locale, so codes compare the same on every system.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char ByteOf(std::uint32_t code, int i) {  // i = 0 is the most significant
    // For 0x2E6A7067 and i = 1 the shift is 16, which leaves 0x6A, the letter j.
    return static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
}

std::uint32_t Pack(char a, char b, char c, char d) {
    return std::uint32_t(static_cast<unsigned char>(a)) << 24 |
           std::uint32_t(static_cast<unsigned char>(b)) << 16 |
           std::uint32_t(static_cast<unsigned char>(c)) << 8 |
           std::uint32_t(static_cast<unsigned char>(d));
}

// Rewrites an extension code to the table's lower-case dotted form.
std::uint32_t NormaliseExtension(std::uint32_t code) {
    // Zero marks an unused slot in an entry's code arrays and must stay zero, since HasCode stops
    // there.
    if (code == 0) {
        return 0;
    }
    if (ByteOf(code, 0) == '.') {
        return Pack('.', Lower(ByteOf(code, 1)), Lower(ByteOf(code, 2)),
                    Lower(ByteOf(code, 3)));
    }
    // Without a leading dot the first three bytes are kept and the fourth is dropped: "JPG "
    // becomes ".jpg" and "BMPX" becomes ".bmp".
    return Pack('.', Lower(ByteOf(code, 0)), Lower(ByteOf(code, 1)),
                Lower(ByteOf(code, 2)));
}

// Running this twice changes nothing, because a dotted lower-case code maps to itself. That lets
// callers apply it to an entry that is partly normalised already.
void Normalise(sFormatEntry& e) {
    for (std::uint32_t& x : e.extensions) {
        x = NormaliseExtension(x);
    }
}

bool HasCode(const std::uint32_t (&codes)[sFormatEntry::kCodes], std::uint32_t code) {
    // A caller passing 0 for "no code" must not match the unused slots, so zero is refused before
    // the scan.
    if (code == 0) {
        return false;
    }
    for (std::uint32_t c : codes) {
        // Codes are packed from the front of the array, so the first zero ends the search and a
        // code placed behind a gap would not be found.
        if (c == 0) {
            return false;
        }
        if (c == code) {
            return true;
        }
    }
    return false;
}

void SetName(sFormatEntry& e, const char* name) {
    rsutil::StrCopy(e.name, name, sizeof e.name);
}

// Whether the entry's name, compared without case over its own length,
// begins |text|.
bool NameMatches(const sFormatEntry& e, const char* text) {
    // The entry's name has to be a prefix of the text, not the reverse. An entry named "JPEG"
    // matches the menu text "JPEG (*.JPG)" but not "JPE". An empty name would be a prefix of
    // everything, so it is refused.
    const std::size_t len = std::strlen(e.name);
    if (len == 0 || text == nullptr || std::strlen(text) < len) {
        return false;
    }
    return rsutil::StrCompareNoCase(e.name, text, len) == 0;
}

// The longer spellings of table extensions that files commonly carry; the
// table keeps the three-character form.
struct sLongExtension {
    std::uint32_t code;
    const char* text;  // without the dot
};
// The codes must be in the dotted lower-case form the table stores, or neither direction of the
// lookup would match. A spelling added here is recognised in file names and also listed in the
// reader filter.
constexpr sLongExtension kLongExtensions[] = {
    {0x2E6A7067, "jpeg"},  // .jpg
    {0x2E746966, "tiff"},  // .tif
};

const char* LongExtensionOf(std::uint32_t code) {
    for (const sLongExtension& l : kLongExtensions) {
        if (l.code == code) return l.text;
    }
    return nullptr;
}

// The extension of a path's file name after its last dot, without the
// dot; empty when the name has none.
std::string FullExtension(const char* path) {
    // A null path is treated as an empty one and so gives an empty extension.
    const std::string name = rsutil::NameOf(path != nullptr ? path : "");
    const std::size_t dot = name.rfind('.');
    // The last dot decides, so "scan.old.tif" gives "tif"; a name ending in a dot gives an empty
    // text.
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The table code an extension text stands for: a long spelling gives its
// entry's code, anything else its first three characters.
std::uint32_t TableCodeOf(const std::string& ext) {
    for (const sLongExtension& l : kLongExtensions) {
        // The sizes are compared first so that the whole text must agree. "JPEG" gives the code of
        // .jpg here, while "jpegs" falls through to its first three characters and gives ".jpe".
        if (rsutil::StrLen(l.text) == ext.size() &&
            rsutil::StrCompareNoCase(l.text, ext.c_str()) == 0) {
            return l.code;
        }
    }
    return CRastrel_InternalRW::ExtensionCodeFromString(ext.c_str());
}

// The format module reading the extension |ext| (at most four
// characters): its type, or 0.
std::uint32_t ModuleTypeOf(const std::string& ext) {
    // Longer texts are refused rather than cut, unlike in TableCodeOf, where an extension is
    // shortened to three characters.
    if (ext.empty() || ext.size() > 4) return 0;
    std::uint32_t found = 0;
    const std::uint32_t code = CRastrel_PSHost::ModuleExtensionCode(ext.c_str());
    if (CRastrel_PSHost::FindFormatReader(0, code, found, nullptr, 0) != 0) return 0;
    // A module that reports no type of its own is known by its extension code instead, so that a
    // match does not come out as 0, the answer for no match.
    return found != 0 ? found : code;
}

// One built-in format step of the start-up fill.
struct sBuiltin {
    const char* token;
    std::uint32_t types[2];
    const char* extension;
    long nameTable;
    long nameIndex;
    bool hasReader;
    // Lookups pass over an entry whose reader is not registered, even though the reader's factory
    // is stored in it.
    bool readerRegistered;  // PCD keeps its reader unregistered
    bool hasWriter;
    ImReaderFactory reader;
    ImMemReaderFactory memReader;
    ExWriterFactory writer;
    ExWriterCheck check;
};

// The slide import is offered only where the document viewer's plug-ins
// are installed.
bool SlideViewerInstalled() {
    const CFileSp folder("|velmos|plugins|Outside In Plugins");
    return rsutil::IsFolder(folder.Path());
}

}  // namespace

std::size_t CRastrel_InternalRW::Count() {
    return Table().count;
}

const sFormatEntry* CRastrel_InternalRW::Entry(long index) {
    // The sign is tested before the cast, since a negative index such as the -1 of a failed lookup
    // would turn into a huge unsigned number.
    if (index < 0 || std::size_t(index) >= Table().count) {
        return nullptr;
    }
    return &Table().entries[index];
}

// Tells whether a switch-off list names a format. The list is read as runs of token characters,
// and each run is cut into pieces of four. The comparison is case-sensitive, and a piece shorter
// than the token matches as its beginning: "TGA,PC" names TGA, PCT and PCD.
bool CRastrel_InternalRW::IsTokenInList(const char* list, const char* token) {
    if (list == nullptr || token == nullptr) {
        return false;
    }
    // At most 256 characters of the list are looked at; tokens beyond that have no effect.
    const std::size_t limit = ::strnlen(list, 256);
    std::size_t i = 0;
    while (i < limit) {
        // Letters and the few signs between 65 and 127 form tokens. Spaces, commas, digits and
        // dots lie below 65 and separate them.
        auto isTokenChar = [](unsigned char c) { return c >= 65 && c <= 127; };
        if (!isTokenChar(static_cast<unsigned char>(list[i]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < limit && isTokenChar(static_cast<unsigned char>(list[end]))) ++end;
        // The token in pieces of at most four characters; a piece matches
        // when every one of its characters equals the format token's at the
        // same place and that character is not NUL.
        for (std::size_t piece = i; piece < end; piece += 4) {
            // Runs are not searched at every offset: "BMPTIF" is cut into "BMPT" and "IF", and
            // neither matches BMP or TIF. Tokens in the list therefore need a separator between
            // them.
            const std::size_t pieceEnd = std::min(piece + 4, end);
            bool match = true;
            for (std::size_t k = piece; k < pieceEnd; ++k) {
                const std::size_t at = k - piece;
                // Past the end of a three-letter token the wanted character is NUL, which makes a
                // four-character piece fail at its last place.
                const char want = at < std::strlen(token) ? token[at] : '\0';
                if (want == '\0' || want != list[k]) {
                    match = false;
                    break;
                }
            }
            if (match) {
                return true;
            }
        }
        i = end;
    }
    return false;
}

// Rebuilds the table from the built-in formats, leaving out the readers and writers named in the
// two lists. Custom registrations are lost and indexes obtained before the call no longer hold.
void CRastrel_InternalRW::ResetFormatTable(const char* readersOff,
                                           const char* writersOff) {
    sFormatTable& t = Table();
    t.count = 0;
    // All entries are cleared, not just those below the old count, so no flag or factory of an
    // earlier fill survives in a slot that is taken again.
    for (sFormatEntry& e : t.entries) {
        e = sFormatEntry{};
    }
    const sBuiltinFactories& f = BuiltinFactories();
    // The order of these steps is the order of the entries, and so decides which format a lookup
    // meets first when two share a code.
    const sBuiltin builtins[] = {
        {"BMP",
         {Code("BMP "), 0},
         ".bmp",
         120,
         0,
         true,
         true,
         true,
         f.bmpReader,
         nullptr,
         f.bmpWriter,
         nullptr},
        {"TIF",
         {Code("TIFF"), 0},
         ".tif",
         126,
         0,
         true,
         true,
         true,
         f.tiffReader,
         nullptr,
         f.tiffWriter,
         nullptr},
        {"PSD",
         {Code("8BPS"), Code("8BIM")},
         ".psd",
         123,
         0,
         true,
         true,
         true,
         f.psdReader,
         nullptr,
         f.psdWriter,
         f.psdCheck},
        {"JPG",
         {Code("JPEG"), 0},
         ".jpg",
         122,
         0,
         true,
         true,
         true,
         f.jpegReader,
         f.jpegMemReader,
         f.jpegWriter,
         f.jpegCheck},
        {"TGA",
         {Code("TPIC"), 0},
         ".tga",
         125,
         0,
         true,
         true,
         false,
         f.targaReader,
         nullptr,
         nullptr,
         nullptr},
        {"FPX",
         {Code("FPix"), Code("FPX ")},
         ".fpx",
         121,
         0,
         true,
         true,
         true,
         f.flashPixReader,
         nullptr,
         f.flashPixWriter,
         f.flashPixCheck},
        {"PCT",
         {Code("PICT"), 0},
         ".pct",
         124,
         0,
         true,
         true,
         true,
         f.pictReader,
         nullptr,
         f.pictWriter,
         f.pictCheck},
        {"PCD",
         {Code("PCDI"), 0},
         ".pcd",
         124,
         1,
         true,
         false,
         false,
         f.pictReader,
         nullptr,
         nullptr,
         nullptr},
        {"PPT",
         {Code("SLD3"), 0},
         ".ppt",
         128,
         0,
         true,
         true,
         false,
         f.slideReader,
         nullptr,
         nullptr,
         nullptr},
        {"EMF",
         {0x00454D46u, 0},
         ".emf",
         129,
         0,
         true,
         true,
         false,
         f.metafileReader,
         nullptr,
         nullptr,
         nullptr},
    };
    for (const sBuiltin& b : builtins) {
        if (t.count >= kMaxEntries) {
            break;
        }
        const bool reader = b.hasReader && !IsTokenInList(readersOff, b.token);
        const bool writer = b.hasWriter && !IsTokenInList(writersOff, b.token);
        // A format with both sides switched off takes no entry, so the formats after it move down
        // by one index.
        if (!reader && !writer) {
            continue;
        }
        sFormatEntry& e = t.entries[t.count++];
        // Here the entry has already been counted. With nothing switched off, PPT holds index 8
        // and EMF index 9 whether or not the viewer is there. The blank entry has no codes and no
        // name, so lookups and filters pass over it.
        if (std::strcmp(b.token, "PPT") == 0 && !SlideViewerInstalled()) {
            continue;  // the step takes its entry but registers nothing
        }
        e.types[0] = b.types[0];
        e.types[1] = b.types[1];
        e.extensions[0] = ExtensionCodeFromString(b.extension);
        char name[sFormatEntry::kNameBytes];
        ReadLibraryText(name, b.nameTable, b.nameIndex, sizeof name, "");
        SetName(e, name);
        // The two sides are filled separately, so switching off a reader leaves the writer of the
        // same format usable, and the other way round.
        if (reader) {
            // For PCD this stores false beside a valid factory, which keeps the format out of
            // FindReaderByType and the reader filter.
            e.readerRegistered = b.readerRegistered;
            e.readerFactory = b.reader;
            e.memReaderFactory = b.memReader;
        }
        if (writer) {
            e.writerRegistered = true;
            e.writerFactory = b.writer;
            e.writerCheck = b.check;
        }
    }
    // Graphics importers of the QuickTime layer would follow here; that
    // layer is absent on this platform, so its entries are too.
    for (std::size_t i = 0; i < t.count; ++i) {
        Normalise(t.entries[i]);
    }
}

// Appends a reader without looking for an entry of the same type. If one exists at a lower index,
// FindReaderByType keeps answering that one unless the search starts behind it. Answers 1 when the
// table is full and 0 otherwise.
long CRastrel_InternalRW::InitializeReader_Custom(std::uint32_t type,
                                                  std::uint32_t extensionCode,
                                                  const char* name,
                                                  ImReaderFactory factory) {
    sFormatTable& t = Table();
    if (t.count >= kMaxEntries) {
        return 1;
    }
    sFormatEntry& e = t.entries[t.count++];
    // The slot is reset before it is filled so that nothing but the values given here and the
    // defaults is in it.
    e = sFormatEntry{};
    e.types[0] = type;
    e.extensions[0] = extensionCode;
    SetName(e, name);
    e.readerRegistered = true;
    e.readerFactory = factory;
    Normalise(e);
    return 0;
}

long CRastrel_InternalRW::InitializeReader_Custom(std::uint32_t type,
                                                  const char* extension, const char* name,
                                                  ImReaderFactory factory) {
    return InitializeReader_Custom(type, ExtensionCodeFromString(extension), name,
                                   factory);
}

// Adds a writer, joining it to the entry of a matching reader so that one entry serves both
// directions. A new entry is made when no registered reader has the type or the extension. Answers
// 1 when that needs a slot and the table is full.
long CRastrel_InternalRW::InitializeWriter_Custom(std::uint32_t type,
                                                  const char* extension, const char* name,
                                                  ExWriterFactory factory,
                                                  ExWriterCheck check) {
    sFormatTable& t = Table();
    // The code is brought to the table's form before the search, because FindReaderByExtension
    // compares codes as they stand.
    const std::uint32_t ext = NormaliseExtension(ExtensionCodeFromString(extension));
    long index = FindReaderByType(type);
    // The type is the stronger match and is tried first; the extension counts only when no reader
    // has the type, as happens with type 0.
    if (index < 0) {
        index = FindReaderByExtension(ext);
    }
    if (index < 0) {
        if (t.count >= kMaxEntries) {
            return 1;
        }
        index = static_cast<long>(t.count++);
        t.entries[index] = sFormatEntry{};
    }
    sFormatEntry& e = t.entries[index];
    // On a shared entry the first type, the first extension and the name are replaced for the
    // reader too. Its further codes and its reader factory stay as they were.
    e.types[0] = type;
    e.extensions[0] = ext;
    SetName(e, name);
    e.writerRegistered = true;
    e.writerFactory = factory;
    e.writerCheck = check;
    Normalise(e);
    return 0;
}

// Answers the first registered reader with this type at or after the start index, or -1. Passing
// the last answer plus one continues the search; a negative start counts as 0.
long CRastrel_InternalRW::FindReaderByType(std::uint32_t type, long start) {
    const sFormatTable& t = Table();
    for (long i = std::max(start, 0L); i < static_cast<long>(t.count); ++i) {
        if (t.entries[i].readerRegistered && HasCode(t.entries[i].types, type)) return i;
    }
    return -1;
}

long CRastrel_InternalRW::FindWriterByType(std::uint32_t type, long start) {
    const sFormatTable& t = Table();
    for (long i = std::max(start, 0L); i < static_cast<long>(t.count); ++i) {
        if (t.entries[i].writerRegistered && HasCode(t.entries[i].types, type)) return i;
    }
    return -1;
}

// The code must be in dotted lower-case form, since the stored codes are. Every extension of an
// entry is considered here, while the writer lookups look at the first one alone.
long CRastrel_InternalRW::FindReaderByExtension(std::uint32_t extCode, long start) {
    const sFormatTable& t = Table();
    for (long i = std::max(start, 0L); i < static_cast<long>(t.count); ++i) {
        if (t.entries[i].readerRegistered && HasCode(t.entries[i].extensions, extCode)) {
            return i;
        }
    }
    return -1;
}

// Takes the menu text as the dialog shows it: NameMatches needs just the beginning to agree, so
// the extension in brackets behind the name does no harm.
long CRastrel_InternalRW::FindWriterByMenuName(const char* name, long start) {
    const sFormatTable& t = Table();
    for (long i = std::max(start, 0L); i < static_cast<long>(t.count); ++i) {
        if (t.entries[i].writerRegistered && NameMatches(t.entries[i], name)) return i;
    }
    return -1;
}

bool CRastrel_InternalRW::IsReadableExtension(std::uint32_t extCode) {
    return FindReaderByExtension(extCode) >= 0;
}

bool CRastrel_InternalRW::IsWritableType(std::uint32_t type) {
    // Zero and kUnknownType are refused even if a registered writer were to carry one of them as
    // its type.
    return type != 0 && type != kUnknownType && FindWriterByType(type) >= 0;
}

bool CRastrel_InternalRW::IsWritableExtension(std::uint32_t extCode) {
    const sFormatTable& t = Table();
    for (std::size_t i = 0; i < t.count; ++i) {
        if (extCode != 0 && t.entries[i].writerRegistered &&
            t.entries[i].extensions[0] == extCode) {
            return true;
        }
    }
    return false;
}

// Finds the type to write for an extension given with its dot. ".TIFF" is cut and lowered to
// ".tif" and gives the TIFF type. The type argument is left untouched when the answer is 1.
long CRastrel_InternalRW::WriterTypeForExtension(const char* text, std::uint32_t& type) {
    if (text == nullptr || text[0] != '.') {
        return 1;
    }
    const std::uint32_t ext = ExtensionCodeFromString(text);
    const sFormatTable& t = Table();
    for (std::size_t i = 0; i < t.count; ++i) {
        const sFormatEntry& e = t.entries[i];
        if (ext != 0 && e.writerRegistered && e.extensions[0] == ext) {
            // An entry without a type is represented by its extension code, so the caller still
            // gets a non-zero value.
            type = e.types[0] != 0 ? e.types[0] : e.extensions[0];
            return 0;
        }
    }
    return 1;
}

// The code may be a type or an extension code; it is tried as a type first. An entry with an empty
// name does not end the search, which then goes on to the plug-in host.
long CRastrel_InternalRW::GetFormatName(std::uint32_t code, char* buffer,
                                        std::size_t length) {
    long index = FindReaderByType(code);
    if (index < 0) {
        index = FindReaderByExtension(code);
    }
    if (index >= 0 && Table().entries[index].name[0] != '\0') {
        rsutil::StrCopy(buffer, Table().entries[index].name, length);
        return 0;
    }
    // Then the plug-in host's format modules.
    std::uint32_t found = 0;
    return CRastrel_PSHost::FindFormatReader(
        code, CRastrel_PSHost::ModuleExtensionCodeFromTable(code), found, buffer,
        static_cast<long>(length));
}

long CRastrel_InternalRW::FindReaderForExtensionText(const char* text) {
    if (text == nullptr) return -1;
    // The dot is optional, so ".jpeg" and "jpeg" both find the reader of .jpg.
    if (text[0] == '.') ++text;
    if (text[0] == '\0') return -1;
    return FindReaderByExtension(TableCodeOf(text));
}

// Guesses the type from the file name alone and does not open the file. "photo.JPEG" goes through
// the long spelling to the .jpg entry and gives its type. A name without an extension gives 0.
std::uint32_t CRastrel_InternalRW::TypeCodeForFileSpec(const CFileSp& location) {
    const std::string ext = FullExtension(location.Path());
    if (ext.empty()) return 0;
    const long index = FindReaderForExtensionText(ext.c_str());
    if (index >= 0) return Table().entries[index].types[0];
    // Then the plug-in host's format modules.
    return ModuleTypeOf(ext);
}

bool CRastrel_InternalRW::IsReadableFileName(const char* path) {
    const std::string ext = FullExtension(path);
    // One- and two-character extensions are turned down before either the table or the plug-in
    // host is asked.
    if (ext.size() < 3) return false;
    return FindReaderForExtensionText(ext.c_str()) >= 0 || ModuleTypeOf(ext) != 0;
}

// Makes a reader from memory or from a file and hands its ownership to the caller. Answers 0 on
// success, 2 when no reader here takes the source and 9 when the factory makes nothing. Just the
// first registered entry of the type is tried.
long CRastrel_InternalRW::CreateReaderForType(const CFileSp& location, std::uint32_t type,
                                              const sMemorySource* memory,
                                              long rowsPerCall, long option,
                                              CImFile*& reader) {
    // Set first, so that every failing answer leaves the caller with a null pointer.
    reader = nullptr;
    const long index = FindReaderByType(type);
    if (index < 0) {
        return 2;
    }
    const sFormatEntry& e = Table().entries[index];
    std::unique_ptr<CImFile> made;
    // An empty or null memory block counts as no memory at all, and the file location is used
    // instead.
    if (memory != nullptr && memory->bytes != nullptr && memory->size != 0) {
        // A format without a memory factory answers 2 and does not fall back to the file. Among
        // the built-in formats just JPG is given a memory factory.
        if (e.memReaderFactory == nullptr) {
            return 2;
        }
        made.reset(e.memReaderFactory(*memory, rowsPerCall, option));
    } else {
        if (e.readerFactory == nullptr) {
            return 2;
        }
        made.reset(e.readerFactory(location, rowsPerCall, option));
    }
    if (made == nullptr) {
        return 9;
    }
    // A reader that could not take the file (its component failed to open
    // it) leaves the file to others, such as the plug-in host's modules.
    if (!made->IsValid()) {
        // The unique_ptr destroys the rejected reader on the way out.
        return 2;
    }
    reader = made.release();
    return 0;
}

// Answers null when no registered writer has the type, when its entry has no factory or when the
// factory itself returns null; the caller cannot tell these apart.
CExFile* CRastrel_InternalRW::CreateWriterForType(const CFileSp& location,
                                                  std::uint32_t type, long option) {
    const long index = FindWriterByType(type);
    if (index < 0 || Table().entries[index].writerFactory == nullptr) {
        return nullptr;
    }
    return Table().entries[index].writerFactory(location, option);
}

// False can mean a bad index, a format without a check, or a check that answered false. The index
// is one from the writer lookups, and -1 is accepted.
bool CRastrel_InternalRW::CheckWriterOptions(long index, long option, char* text) {
    const sFormatEntry* e = Entry(index);
    return e != nullptr && e->writerCheck != nullptr && e->writerCheck(option, text);
}

std::uint32_t CRastrel_InternalRW::ExtensionCodeFromString(const char* text) {
    if (text == nullptr || text[0] == '\0') {
        return 0;
    }
    if (text[0] == '.') {
        ++text;
    }
    // Shorter extensions are padded with zero bytes and longer ones cut: "ai" gives 0x2E616900 and
    // ".jpeg" gives ".jpe". Long spellings that need another code are handled by TableCodeOf.
    char c[3] = {0, 0, 0};
    for (int i = 0; i < 3 && text[i] != '\0'; ++i) {
        c[i] = Lower(text[i]);
    }
    return Pack('.', c[0], c[1], c[2]);
}

// Derives an extension from a type code that spells one, with its bytes in either order. Answers 0
// for a code such as "JPEG", which has neither a dot nor padding at its ends.
std::uint32_t CRastrel_InternalRW::ExtensionCodeFromType(std::uint32_t type) {
    const char b0 = ByteOf(type, 0), b1 = ByteOf(type, 1), b2 = ByteOf(type, 2),
               b3 = ByteOf(type, 3);
    char c[3];
    // A dot in the last byte means the reversed order: "gpj." gives ".jpg".
    if (b3 == '.') {
        c[0] = b2, c[1] = b1, c[2] = b0;
    } else if (b0 == '.') {
        c[0] = b1, c[1] = b2, c[2] = b3;
    } else if (b0 == '\0' || b0 == ' ') {
        c[0] = b3, c[1] = b2, c[2] = b1;
    } else if (b3 == '\0' || b3 == ' ') {
        c[0] = b0, c[1] = b1, c[2] = b2;
    } else {
        return 0;
    }
    return Pack('.', Lower(c[0]), Lower(c[1]), Lower(c[2]));
}

// The text needs five bytes. A code padded with zeros gives a shorter string, and code 0 an empty
// one.
void CRastrel_InternalRW::ExtensionString(std::uint32_t extCode, char text[5]) {
    for (int i = 0; i < 4; ++i) {
        text[i] = ByteOf(extCode, i);
    }
    text[4] = '\0';
}

// --- dialog filters ---------------------------------------------------------

namespace {

struct sPair {
    std::string description;
    std::string pattern;
};

// The pairs of a filter text of |position| bytes (before its final NUL).
std::vector<sPair> SplitPairs(const char* buffer, std::size_t end) {
    std::vector<sPair> pairs;
    std::size_t at = 0;
    // An empty description ends the list, which is why a pair must never be written with one.
    while (at < end && buffer[at] != '\0') {
        sPair p;
        p.description = buffer + at;
        at += p.description.size() + 1;
        // A description with no pattern behind it is dropped, so callers get complete pairs.
        if (at >= end) break;
        p.pattern = buffer + at;
        at += p.pattern.size() + 1;
        pairs.push_back(std::move(p));
    }
    return pairs;
}

// Gives the length without the NUL that closes the list: for "A", "*.b" and the closing NUL it is
// 2 + 4 = 6.
std::size_t FilterLength(const char* buffer, std::size_t capacity) {
    std::size_t at = 0;
    while (at < capacity && buffer[at] != '\0') {
        at += ::strnlen(buffer + at, capacity - at) + 1;  // description
        if (at >= capacity) break;
        at += ::strnlen(buffer + at, capacity - at) + 1;  // pattern
    }
    // When a string runs to the end without a NUL, the added 1 would go past the capacity, so the
    // result is clipped.
    return std::min(at, capacity);
}

std::string LastThree(const std::string& pattern) {
    return pattern.size() >= 3 ? pattern.substr(pattern.size() - 3) : pattern;
}

// Appends a pair for every entry passing |want|, then one for every format
// module of the plug-in host reading (writing) an extension; answers the end
// position.
template <typename Want>
std::size_t AppendEntries(char* buffer, std::size_t capacity, bool writing, Want want) {
    std::size_t position = 0;
    bool full = false;
    for (std::size_t i = 0; i < CRastrel_InternalRW::Count() && !full; ++i) {
        const sFormatEntry& e = *CRastrel_InternalRW::Entry(static_cast<long>(i));
        // An entry with no extension cannot form a pattern, so it is passed over whatever its
        // flags say.
        if (!want(e) || e.extensions[0] == 0) continue;
        char ext[5];
        CRastrel_InternalRW::ExtensionString(e.extensions[0], ext);
        const std::size_t before = position;
        full = CRastrel_InternalRW::AppendFilterPair(e.name, ext, buffer, position,
                                                     capacity) == 1;
        // Files spelt the long way are listed with the entry's own.
        const char* longer = writing ? nullptr : LongExtensionOf(e.extensions[0]);
        // The position stays put when AppendFilterPair found the extension listed already. Without
        // this test the long spelling would be tacked onto the pattern of an unrelated pair.
        if (!full && position > before && longer != nullptr) {
            const std::string more = std::string(";*.") + longer;
            if (position + more.size() + 2 < capacity) {
                // The pattern ends in the NUL at position - 1.
                std::memcpy(buffer + position - 1, more.c_str(), more.size() + 1);
                // For .jpg the text ";*.jpeg" turns "*.jpg" into "*.jpg;*.jpeg" and moves the
                // position by 7, so it again stands just behind the pattern's NUL.
                position += more.size();
            }
        }
    }
    // The modules come after the table, so a module whose extension is already listed is dropped
    // as a duplicate and the built-in entry stays.
    for (const auto& [name, ext] : CRastrel_PSHost::FormatModuleFilters(writing)) {
        if (full) break;
        full = CRastrel_InternalRW::AppendFilterPair(name.c_str(), ext.c_str(), buffer,
                                                     position, capacity) == 1;
    }
    buffer[position] = '\0';
    return position;
}

// The extensions of a pattern ("*.jpg;*.jpeg" gives jpg and jpeg).
std::vector<std::string> PatternExtensions(const std::string& pattern) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= pattern.size()) {
        std::size_t end = pattern.find(';', start);
        // The last part has no semicolon behind it. Taking the text's size as its end makes the
        // next start one past the size, which ends the loop.
        if (end == std::string::npos) end = pattern.size();
        std::string one = pattern.substr(start, end - start);
        if (one.compare(0, 2, "*.") == 0) one.erase(0, 2);
        if (!one.empty()) out.push_back(one);
        start = end + 1;
    }
    return out;
}

}  // namespace

// Adds one pair at the position and moves it on. Answers 1 when the buffer counts as full, which
// stops AppendEntries. Answers 0 when the pair was added, was a duplicate or had no extension.
long CRastrel_InternalRW::AppendFilterPair(const char* name, const char* extText,
                                           char* buffer, std::size_t& position,
                                           std::size_t capacity) {
    const std::size_t nameLen = rsutil::StrLen(name);
    const std::size_t extLen = rsutil::StrLen(extText);
    if (nameLen + extLen + position + 8 >= capacity || extLen == 0) {
        return extLen == 0 ? 0 : 1;
    }
    const std::string ext(extText + (extText[0] == '.' ? 1 : 0));
    for (const sPair& p : SplitPairs(buffer, position)) {
        for (const std::string& listed : PatternExtensions(p.pattern)) {
            // Duplicates are found by the last three characters without regard to case, against
            // every extension listed so far. Extensions shorter than three characters skip the
            // test and are added.
            if (listed.size() >= 3 && ext.size() >= 3 &&
                rsutil::StrCompareNoCase(LastThree(listed).c_str(),
                                         ext.substr(ext.size() - 3).c_str()) == 0) {
                return 0;
            }
        }
    }
    std::string upper = ext, lower = ext;
    rsutil::StrUpper(upper.data());
    rsutil::StrLower(lower.data());
    // The name "Bitmap" with ".bmp" gives "Bitmap (*.BMP)" and "*.bmp", each with its NUL, 21
    // bytes in all. The bracketed part keeps the description from being empty even when the name
    // is null, so the pair cannot end the list.
    std::string pair = std::string(name != nullptr ? name : "") + " (*." + upper + ")";
    pair.push_back('\0');
    pair += "*." + lower;
    pair.push_back('\0');
    std::memcpy(buffer + position, pair.data(), pair.size());
    position += pair.size();
    return 0;
}

// Sorts the pairs by description without regard to case. The strings are copied out first and
// written back over the same bytes, so the list keeps its length and a position held by the caller
// stays valid.
void CRastrel_InternalRW::SortFilterPairs(char* buffer, std::size_t capacity) {
    const std::size_t end = FilterLength(buffer, capacity);
    std::vector<sPair> pairs = SplitPairs(buffer, end);
    // Just the first 128 pairs are sorted; later ones keep their order behind them. The stable
    // sort leaves pairs with equal descriptions in table order.
    const std::size_t sorted = std::min<std::size_t>(pairs.size(), 128);
    std::stable_sort(pairs.begin(), pairs.begin() + static_cast<long>(sorted),
                     [](const sPair& a, const sPair& b) {
                         return rsutil::StrCompareNoCase(a.description.c_str(),
                                                         b.description.c_str()) < 0;
                     });
    std::size_t at = 0;
    for (const sPair& p : pairs) {
        std::memcpy(buffer + at, p.description.c_str(), p.description.size() + 1);
        at += p.description.size() + 1;
        std::memcpy(buffer + at, p.pattern.c_str(), p.pattern.size() + 1);
        at += p.pattern.size() + 1;
    }
}

// Lists the formats that are both registered and active, sorted, with a pair covering all of them
// in front. The front pair is added after sorting, since sorting would move it among the others.
void CRastrel_InternalRW::BuildReaderFilter(char* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity < 2) return;
    std::memset(buffer, 0, capacity);
    std::size_t position = AppendEntries(
        buffer, capacity, false,
        [](const sFormatEntry& e) { return e.readerRegistered && e.readerActive; });
    SortFilterPairs(buffer, capacity);
    // The all-readable pair goes in front when it fits.
    char description[sLibraryTexts::kBytes];
    ReadLibraryText(description, 150, 1, sizeof description, "");
    std::string pattern;
    bool ended = false;
    for (const sPair& p : SplitPairs(buffer, position)) {
        for (const std::string& ext : PatternExtensions(p.pattern)) {
            std::string next = pattern.empty() ? "*." : ";*.";
            next += ext;
            // The joined pattern stops at 250 characters. With three-letter extensions the first
            // takes 5 and each further one 6, so 41 fit in 245. The first one that does not fit
            // ends the collection; shorter ones behind it are not tried.
            if (pattern.size() + next.size() > 250) {
                ended = true;
                break;
            }
            pattern += next;
        }
        if (ended) break;
    }
    if (pattern.empty()) return;
    std::string front = description;
    front.push_back('\0');
    front += pattern;
    front.push_back('\0');
    // When there is no room the list stays without the front pair, and index 1 is then the first
    // format.
    if (front.size() + position + 1 <= capacity) {
        // Source and target overlap, which needs memmove, and the extra byte carries the closing
        // NUL along.
        std::memmove(buffer + front.size(), buffer, position + 1);
        std::memcpy(buffer, front.data(), front.size());
    }
}

// Works like BuildReaderFilter but puts no joint pair in front, and the long spellings are left
// out, so a pattern names the one extension to write.
void CRastrel_InternalRW::BuildWriterFilter(char* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity < 2) return;
    std::memset(buffer, 0, capacity);
    AppendEntries(buffer, capacity, true, [](const sFormatEntry& e) {
        return e.writerRegistered && e.writerActive;
    });
    SortFilterPairs(buffer, capacity);
}

// The index counts from 1. The first extension of the pattern is used, so "*.jpg;*.jpeg" gives
// ".jpg". The text needs five bytes and is left empty when the index is out of range.
long CRastrel_InternalRW::GetFilterExtension(long index, const char* buffer,
                                             std::size_t length, char text[5]) {
    text[0] = '\0';
    const std::vector<sPair> pairs = SplitPairs(buffer, FilterLength(buffer, length));
    if (index < 1 || std::size_t(index) > pairs.size()) return 1;
    const std::vector<std::string> exts = PatternExtensions(pairs[index - 1].pattern);
    std::string ext = "." + LastThree(exts.empty() ? std::string() : exts.front());
    rsutil::StrLower(ext.data());
    rsutil::StrCopy(text, ext.c_str(), 5);
    return 0;
}

// Gives the pattern's first extension at its full length, where GetFilterExtension keeps three
// characters. Answers an empty string for a bad index or an empty pattern.
std::string CRastrel_InternalRW::FilterExtensionText(long index, const char* buffer,
                                                     std::size_t length) {
    const std::vector<sPair> pairs = SplitPairs(buffer, FilterLength(buffer, length));
    if (index < 1 || std::size_t(index) > pairs.size()) return std::string();
    const std::vector<std::string> exts = PatternExtensions(pairs[index - 1].pattern);
    if (exts.empty()) return std::string();
    std::string ext = "." + exts.front();
    rsutil::StrLower(ext.data());
    return ext;
}

long CRastrel_InternalRW::GetFilterDescription(long index, const char* buffer,
                                               std::size_t length, char* text,
                                               std::size_t textLength) {
    const std::vector<sPair> pairs = SplitPairs(buffer, FilterLength(buffer, length));
    // The index counts from 1 here too, and the text is left as it was when the answer is 1.
    if (index < 1 || std::size_t(index) > pairs.size()) return 1;
    rsutil::StrCopy(text, pairs[index - 1].description.c_str(), textLength);
    return 0;
}

// --- switching ----------------------------------------------------------------

namespace {

// Switches every registered entry that matches by type, extension or name, not just the first. A
// zero type, a null extension and an empty name match nothing in the table, so a caller can give
// just the ones it knows. Answers 0 when the table or the plug-in host had a match.
long Switch(bool reader, std::uint32_t type, const char* extension, const char* name,
            bool on) {
    const std::uint32_t ext = CRastrel_InternalRW::ExtensionCodeFromString(extension);
    bool found = false;
    for (std::size_t i = 0; i < CRastrel_InternalRW::Count(); ++i) {
        sFormatEntry& e = Table().entries[i];
        const bool registered = reader ? e.readerRegistered : e.writerRegistered;
        if (!registered) continue;
        const bool byType = HasCode(e.types, type);
        // Follows the lookups: a reader answers to any of its extensions, a writer to its first.
        const bool byExt =
            reader ? HasCode(e.extensions, ext) : (ext != 0 && e.extensions[0] == ext);
        const bool byName = name != nullptr && name[0] != '\0' && NameMatches(e, name);
        if (byType || byExt || byName) {
            (reader ? e.readerActive : e.writerActive) = on;
            found = true;
        }
    }
    // The plug-in host switches its format modules of that type, extension
    // or name too.
    if (CRastrel_PSHost::SwitchFormatModule(
            !reader, on, type, CRastrel_PSHost::ModuleExtensionCode(extension), name) ==
        0) {
        found = true;
    }
    return found ? 0 : 1;
}

long SwitchAll(bool reader, bool on) {
    for (std::size_t i = 0; i < CRastrel_InternalRW::Count(); ++i) {
        sFormatEntry& e = Table().entries[i];
        if (reader) {
            // The registered flag is joined in so that switching everything on cannot mark a side
            // active that has no registered reader or writer.
            e.readerActive = on && e.readerRegistered;
        } else {
            e.writerActive = on && e.writerRegistered;
        }
    }
    // The answer is the plug-in host's: 1 when no format module was touched.
    return CRastrel_PSHost::SwitchAllFormatModules(!reader, on);
}

}  // namespace

// Switching a reader off takes it out of the filter that BuildReaderFilter makes next. Lookups
// test the registered flag alone, so CreateReaderForType still opens such files.
long CRastrel_InternalRW::ActivateReaderMenuitem(std::uint32_t type,
                                                 const char* extension, const char* name,
                                                 bool on) {
    return Switch(true, type, extension, name, on);
}

long CRastrel_InternalRW::ActivateWriterMenuitem(std::uint32_t type,
                                                 const char* extension, const char* name,
                                                 bool on) {
    return Switch(false, type, extension, name, on);
}

long CRastrel_InternalRW::ActivateAllReaderMenuitems(bool on) {
    return SwitchAll(true, on);
}

long CRastrel_InternalRW::ActivateAllWriterMenuitems(bool on) {
    return SwitchAll(false, on);
}
