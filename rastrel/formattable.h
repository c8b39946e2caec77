// The reader and writer table: the one process-wide list of the image
// formats the library reads and writes. Loads pick their reader here by
// type code, saves their writer, and the open and save dialogs build their
// file-type filters from it.
//
// Type codes are four-character codes, first character in the most
// significant byte ('BMP ', 'TIFF'); '????' is a type that is not known and
// 0 none. Extension codes are a dot and three characters packed the same way
// (".bmp" is 0x2E626D70), always lower case in the table; longer extensions
// are cut to three characters (".tiff" is ".tif").
//
// The table holds at most 50 entries in registration order; entries are
// never removed. An entry's registered flags decide whether the format can
// be read or written at all; its active flags only whether it is offered in
// the dialog lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/talmo/filesp.h"
#include "platform/talmo/mempool.h"
#include "rastrel/rastrelexport.h"

class CImFile;
class CExFile;

inline constexpr std::uint32_t kUnknownType = 0x3F3F3F3F;  // '????'

// An image held in memory, read by a memory reader.
struct sMemorySource {
    const void* bytes = nullptr;
    std::size_t size = 0;
};

using ImReaderFactory = CImFile* (*)(const CFileSp& location, long rowsPerCall,
                                     long option);
using ImMemReaderFactory = CImFile* (*)(const sMemorySource& source, long rowsPerCall,
                                        long option);
using ExWriterFactory = CExFile* (*)(const CFileSp& location, long option);
using ExWriterCheck = bool (*)(long option, char* text);

struct sFormatEntry {
    static constexpr std::size_t kCodes = 4;
    static constexpr std::size_t kNameBytes = 64;
    std::uint32_t types[kCodes] = {0, 0, 0, 0};
    std::uint32_t extensions[kCodes] = {0, 0, 0, 0};
    char name[kNameBytes] = {};
    bool readerRegistered = false;
    bool readerActive = true;
    ImReaderFactory readerFactory = nullptr;
    ImMemReaderFactory memReaderFactory = nullptr;
    bool writerRegistered = false;
    bool writerActive = true;
    ExWriterCheck writerCheck = nullptr;
    ExWriterFactory writerFactory = nullptr;
};

// The public face of the table; every operation answers 0 on success.
class RASTREL_EXPORT CRastrel_InternalRW : public CBaseObject {
  public:
    static constexpr std::size_t kMaxEntries = 50;

    // Appends a reader entry; 1 when the table is full.
    static long InitializeReader_Custom(std::uint32_t type, std::uint32_t extensionCode,
                                        const char* name, ImReaderFactory factory);
    static long InitializeReader_Custom(std::uint32_t type, const char* extension,
                                        const char* name, ImReaderFactory factory);
    // Adds a writer to the registered reader entry of |type| (else of
    // |extension|), overwriting its first type, first extension and name; or
    // appends a writer-only entry. 1 when the table is full.
    static long InitializeWriter_Custom(std::uint32_t type, const char* extension,
                                        const char* name, ExWriterFactory factory,
                                        ExWriterCheck check);
    // Switches the dialog-list flag of every entry matching |type|,
    // |extension| or |name| (each may be 0 or null); 1 when nothing matched.
    static long ActivateReaderMenuitem(std::uint32_t type, const char* extension,
                                       const char* name, bool on);
    static long ActivateWriterMenuitem(std::uint32_t type, const char* extension,
                                       const char* name, bool on);
    static long ActivateAllReaderMenuitems(bool on);
    static long ActivateAllWriterMenuitems(bool on);

    // --- library-internal operations (the dialogs and the plug-in host) ---

    // Clears the table and registers the built-in formats, leaving out the
    // readers named in |readersOff| and the writers in |writersOff| (token
    // lists, at most 256 bytes each; null for none).
    static void ResetFormatTable(const char* readersOff, const char* writersOff);
    // Whether the token list |list| names |token| (see the .cpp).
    static bool IsTokenInList(const char* list, const char* token);

    static std::size_t Count();
    // Entry |index| (below Count); null otherwise.
    static const sFormatEntry* Entry(long index);

    // First matching index from |start|, or -1; a code of 0 never matches.
    static long FindReaderByType(std::uint32_t type, long start = 0);
    static long FindWriterByType(std::uint32_t type, long start = 0);
    static long FindReaderByExtension(std::uint32_t extCode, long start = 0);
    static long FindWriterByMenuName(const char* name, long start = 0);
    static bool IsReadableExtension(std::uint32_t extCode);
    static bool IsWritableType(std::uint32_t type);
    static bool IsWritableExtension(std::uint32_t extCode);
    // The type of the writer whose first extension is |text| (which begins
    // with '.'); 0 when one was found.
    static long WriterTypeForExtension(const char* text, std::uint32_t& type);
    // The name of the reader of |code| (by type, else extension); 0 when a
    // name was copied into |buffer| (|length| bytes).
    static long GetFormatName(std::uint32_t code, char* buffer, std::size_t length);
    // The reader entry of an extension text (with or without its dot, any
    // case): a longer spelling of a table extension (".jpeg", ".tiff") finds
    // its entry, any other text is taken by its first three characters; -1.
    static long FindReaderForExtensionText(const char* text);
    // The first type code of the reader of |location|'s extension, else the
    // type of the plug-in host's format module reading it; 0 when none.
    static std::uint32_t TypeCodeForFileSpec(const CFileSp& location);
    // Whether a reader of the table or a format module takes the file name's
    // extension (of three characters or more).
    static bool IsReadableFileName(const char* path);
    // Creates the reader of |type| on |location|, or on |memory| when given with
    // bytes. 2 without entry or factory or when the reader made cannot take
    // the file (deleted), 9 when the factory made nothing.
    static long CreateReaderForType(const CFileSp& location, std::uint32_t type,
                                    const sMemorySource* memory, long rowsPerCall,
                                    long option, CImFile*& reader);
    // The writer of |type|, or null.
    static CExFile* CreateWriterForType(const CFileSp& location, std::uint32_t type,
                                        long option);
    static bool CheckWriterOptions(long index, long option, char* text);

    static std::uint32_t ExtensionCodeFromString(const char* text);
    static std::uint32_t ExtensionCodeFromType(std::uint32_t type);
    // The dot, three characters and a NUL (four zero bytes for 0).
    static void ExtensionString(std::uint32_t extCode, char text[5]);

    // Dialog filters: pairs of NUL-terminated strings (description, pattern)
    // ending in an extra NUL. Building never overruns |capacity|.
    static long AppendFilterPair(const char* name, const char* extText, char* buffer,
                                 std::size_t& position, std::size_t capacity);
    static void BuildReaderFilter(char* buffer, std::size_t capacity);
    static void BuildWriterFilter(char* buffer, std::size_t capacity);
    static void SortFilterPairs(char* buffer, std::size_t capacity);
    // For the 1-based filter |index|: ".ext" lower case, or the description.
    static long GetFilterExtension(long index, const char* buffer, std::size_t length,
                                   char text[5]);
    // The whole extension of filter |index|'s first pattern, ".ext" lower
    // case (four letters and more too); empty when there is none.
    static std::string FilterExtensionText(long index, const char* buffer,
                                           std::size_t length);
    static long GetFilterDescription(long index, const char* buffer, std::size_t length,
                                     char* text, std::size_t textLength);
};
