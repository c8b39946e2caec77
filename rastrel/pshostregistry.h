// The plug-in registry: the table of installed modules (acquire, export,
// filter and file-format modules found in the plug-in folders), the
// exclusion list that keeps modules out, the cache "psplugindata.dat" that
// spares later runs from loading every module again, and the sorted name
// lists of each kind.
//
// Cache file, little-endian:  u32 version (2) | u32 N | N x 1008-byte entry
//
// Entry layout (offsets fixed, every field stored on its own):
//     0  64  display name: name, or category 0xA5 name
//    64 268  module file (FSSpec)
//   332   4  kind           336  4  comparison stamp      340  4  DOS stamp
//   344   2  old-style ordinal                           348  4  old-style type
//   352   4  supported modes  356 1 valid  357 1 in use   360  4  call counter
//   364   8  module file size (0: unknown)
//   384 256  entry-point name
//   654   1  reading on  655 1 writing on  656 1 can read  657 1 can write
//   660   4  maximum RGB channels   664 4 write type  668 4 creator
//   672   4  write extension        676 4+32 read types  712 4+32 read
//   extensions (lower-cased)
// Everything else is run-time scratch, zero in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/talmo/mempool.h"
#include "rastrel/options.h"
#include "rastrel/psplugin.h"
#include "rastrel/rastrelexport.h"
#include "rastrel/utilities.h"

class CImageQ;
struct sSaveImageParams;

enum ePlugintype : std::uint32_t {
    kPluginAny = 0,
    kPluginAcquire = RsCode("8BAM"),
    kPluginExport = RsCode("8BEM"),
    kPluginFilter = RsCode("8BFM"),
    kPluginFormat = RsCode("8BIF"),
};
enum ePluginsubtype : std::uint32_t {
    kPluginSubAny = 0,
    kPluginSubRead = RsCode("Read"),
    kPluginSubSave = RsCode("Save"),
};

// One registered module (one property list of a module file).
struct sPSPluginEntry {
    static constexpr std::size_t kBytes = 1008;
    static constexpr std::size_t kNameBytes = 64;
    static constexpr std::size_t kEntryNameBytes = 256;
    static constexpr unsigned char kCategoryMark = 0xA5;

    char name[kNameBytes] = {};
    FSSpec file;
    std::uint32_t kind = 0;
    std::uint32_t compareStamp = 0;
    std::uint32_t stamp = 0;
    std::uint16_t ordinal = 0;
    std::uint32_t resourceType = 0;
    std::uint32_t modes = 0;
    std::uint8_t valid = 0;
    std::uint8_t inUse = 0;
    std::uint32_t calls = 0;
    std::uint64_t fileSize = 0;
    char entryName[kEntryNameBytes] = {};
    std::uint8_t readingOn = 0;
    std::uint8_t writingOn = 0;
    std::uint8_t canRead = 0;
    std::uint8_t canWrite = 0;
    std::uint32_t maxChannels = 3;
    std::uint32_t writeType = 0;
    std::uint32_t creator = 0;
    std::uint32_t writeExtension = 0;
    std::uint32_t readTypeCount = 0;
    std::uint32_t readTypes[8] = {};
    std::uint32_t readExtensionCount = 0;
    std::uint32_t readExtensions[8] = {};
    // Run time only (never stored).
    void* module = nullptr;
    RsPluginEntry entry = nullptr;
    std::string savedFolder;
    std::uint8_t runFlag = 0;

    bool Matches(std::uint32_t kindCode, std::uint32_t subtype) const;
};

// Stores |entry| as its 1008 bytes / reads them back (run-time fields
// cleared, texts terminated inside their fields).
RASTREL_EXPORT void StorePluginEntry(const sPSPluginEntry& entry, unsigned char* out);
RASTREL_EXPORT void LoadPluginEntry(const unsigned char* in, sPSPluginEntry& entry);

// The cache file's bytes for |table|, and the table read from them: 0, or
// 1 for a wrong version, a short or over-long file or a count that the
// bytes do not hold.
RASTREL_EXPORT std::string MakePluginCache(const std::vector<sPSPluginEntry>& table);
RASTREL_EXPORT long ReadPluginCache(const std::string& bytes,
                                    std::vector<sPSPluginEntry>& table);

// --- exclusion list ---------------------------------------------------------

struct sPluginExclusion {
    static constexpr std::uint32_t kCheck = 0x123456;
    std::string name;
    std::uint32_t number = 0;
    bool hasNumber = false;
    bool less = false, greater = false, notEqual = false, equal = false;
    std::uint32_t check = kCheck;
};

// Parses the text of "pspluginexceptionswindows.txt": one module file name
// a line, optionally followed by a clause such as "[<1.2]".
RASTREL_EXPORT std::vector<sPluginExclusion> ParseExclusionList(const char* text,
                                                                std::size_t length);
// Whether |fileName| with the DOS stamp |stamp| is excluded. With
// |clauseLessOnly| only lines without a comparison count (the test made
// before a module is loaded).
RASTREL_EXPORT bool IsExcluded(const std::vector<sPluginExclusion>& list,
                               const std::string& fileName, std::uint32_t stamp,
                               bool clauseLessOnly);

// A file's last-write time as a DOS date (high half) and time (low half),
// in UTC; 0 when it cannot be read. |size| gets the file's size.
RASTREL_EXPORT std::uint32_t DosStampOf(const std::string& path,
                                        std::uint64_t* size = nullptr);

// --- the table ----------------------------------------------------------------

// The locked table: number of entries and the first.
struct sPluginTableHandle {
    long count = 0;
    sPSPluginEntry* entries = nullptr;
};

// The lists a registry keeps, in order: acquire, export, filter,
// format-read, format-other; and their capacities.
inline constexpr std::size_t kPluginListCapacity[5] = {256, 128, 512, 128, 128};

class RASTREL_EXPORT CRastrel_PSHost : public CBaseObject {
  public:
    // Rebuilds the table from the plug-in folders and rewrites the cache:
    // 0, 24 (cancelled) or an error code.
    static long RegisterPluginsInFolder(unsigned char askForSecondFolder);
    // Loads the cache, or registers anew when it cannot be used; 0.
    static long LoadPluginCache();
    // The counted lock: 1 (nothing locked) when the table is empty.
    static long LockPluginTable(sPluginTableHandle& handle);
    static void UnlockPluginTable();
    // The first entry of |kind| and |subtype| named |name| (display name,
    // else module file name, case-insensitive); the table stays locked on
    // success (the caller unlocks). 1 when none.
    static long FindPluginByName(const char* name, std::uint32_t kind,
                                 std::uint32_t subtype, sPSPluginEntry*& found);
    // The next valid matching entry at or after |index|; 1 when none.
    static long NextPluginOfKind(long& index, std::uint32_t kind, std::uint32_t subtype);
    // Loads |moduleFile| with its folder current; the support library is
    // loaded once first when needed. 0, or 1.
    static long LoadHostSupportLibrary(const char* moduleFile, void*& instance);

    // The main plug-in folder (empty: resolved from the start folder and
    // texts (151, 4) and (151, 7)). Modules load only from the main folder
    // and the second folder the user chose.
    static void SetMainPluginFolder(const std::string& folder);
    static long MainPluginFolder(std::string& folder);
    // Who chooses the second folder (null: nobody; the folder dialog).
    using FolderChooser = long (*)(std::string& folder);
    static void SetSecondFolderChooser(FolderChooser chooser);
    // Drops the table and lists (library stop, and tests).
    static void ResetRegistry();
    static bool ReregistrationPending();
    static void SetReregistrationPending();
    // The index list of |kind| / |subtype| (built on first demand): 0, or
    // 9 when it was cut to its capacity.
    static long NameList(std::uint32_t kind, std::uint32_t subtype,
                         const std::vector<std::uint16_t>*& list);

    // --- the drivers (pshostdrivers.cpp) ---
    // Results: 0; 24 cancelled (also a module's -128); 25 nothing chosen; 26
    // module error or changed module; 27 chooser item without a module; 9
    // memory; 2 the module cannot take RGB; negative codes pass through.
    enum eLoadMode { kLoadAcquire = 0, kLoadFormat = 1, kLoadScanner = 2 };
    enum ePSPluginSaveMethod { kSaveExport = 0, kSaveFormat = 1 };
    // Brings an image in through an acquire module (|mode| 0), a format
    // module reading |file| (1) or the scanner (2). An empty |name| lets the
    // user choose. Images beyond the one kept go to numbered temporary files
    // handed to |perImage| (the result is then 26 when none stays in
    // |image|).
    static long LoadPSPluginImageInto_AppImage(
        char* name, long nameSize, CImageQ* image, long& width, long& height, float& hRes,
        float& vRes, long& bitsPerPixel, long& fileType, FSSpec* file, long mode,
        unsigned char wantImage, unsigned char keepImage,
        long (*perImage)(FSSpec*, void*), void* userData);
    static long Save_AppImage_via_PSExportOrFormatSavePlugIn(char* name, long nameSize,
                                                             long method,
                                                             sSaveImageParams* params);
    // Runs a filter over |source| into |target| (null: in place); |data|
    // carries the filter's settings from one run to the next (null: freed).
    static long PSHost_Filter_Name(char* name, long nameSize, CImageQ* source,
                                   CImageQ* target, float& hRes, float& vRes,
                                   long& bitsPerPixel, void** data);
    // Frees the settings a filter left in |data| (and empties it).
    static void FreeFilterData(void** data);
    // Format modules for the format table: the reader of a type or
    // extension (0, or 1), switching reading or writing, the extensions
    // served, the write type of an extension.
    static long FindFormatReader(std::uint32_t type, std::uint32_t extension,
                                 std::uint32_t& foundType, char* name, long size);
    static long SwitchFormatModule(bool writing, bool on, std::uint32_t type,
                                   std::uint32_t extension, const char* name);
    // 0 when a format module was switched, else 1.
    static long SwitchAllFormatModules(bool writing, bool on);
    static std::vector<std::uint32_t> FormatModuleExtensions(bool writing);
    // The dialog filters' pairs of the reading (writing) format modules that
    // are switched on: (module name, extension text with its dot).
    static std::vector<std::pair<std::string, std::string>> FormatModuleFilters(
        bool writing);
    static std::uint32_t WriteTypeForExtension(std::uint32_t extension);
    // A module's extension code for an extension text (".TIF" gives 'tif '),
    // or for a format table's code ('.tif'); 0 for none.
    static std::uint32_t ModuleExtensionCode(const char* text);
    static std::uint32_t ModuleExtensionCodeFromTable(std::uint32_t code);
    // Headless hooks: whether the Control key is down, the colour chooser
    // (answers false when cancelled) and the pixel display.
    static void SetControlKeyQuery(bool (*query)());
    static void SetColorPicker(bool (*picker)(std::int16_t rgb[3]));
    static bool HasColorPicker();
    // The modules' pixel display: the RGB pixels of |rect| of |source| onto
    // the application's canvas at (|dstRow|, |dstCol|), then shown; 0, or
    // 1 for a source that is not RGB. Without a canvas nothing is drawn.
    static long DisplayPixels(const RsPixelMap* source, const RsRect* rect,
                              std::int32_t dstRow, std::int32_t dstCol, void* context);
};

// The names of one kind, in display-name order.
class RASTREL_EXPORT CPSPluginsList : public CBaseObject {
  public:
    CPSPluginsList(std::uint32_t kind, std::uint32_t subtype);
    virtual ~CPSPluginsList();
    CPSPluginsList(const CPSPluginsList&) = delete;
    CPSPluginsList& operator=(const CPSPluginsList&) = delete;

    virtual bool IsValid() const { return valid_; }
    virtual long Get_NumNamesInList() const { return count_; }
    virtual long CopyCStringFor_Nth_Plugin(long index, char* buffer, long size) const;
    virtual long CopyCStringFor_Nth_PluginCategory(long index, char* buffer,
                                                   long size) const;
    virtual long CopyCStringFor_Nth_PluginCategoryAndName(long index, char* category,
                                                          long categorySize, char* name,
                                                          long nameSize) const;
    long Result() const { return result_; }
    // The table index of the |index|-th name; -1 outside the list.
    long EntryIndex(long index) const;

  private:
    const sPSPluginEntry* Nth(long index) const;
    bool valid_ = false;
    bool locked_ = false;
    long result_ = 0;
    long count_ = 0;
    const std::vector<std::uint16_t>* list_ = nullptr;
    sPluginTableHandle table_;
};
