// The library's settings block: seven remembered locations and two sets of
// save parameters, kept by the application's preference store as 3864
// bytes under the section "rastrelIO", key "rastrelPaths".
//
//   magic 0x12345678 | version 2 | 7 location records of 536 bytes |
//   flag | 48-byte save parameters | flag | 48-byte save parameters
//
// Every field is written on its own, little-endian; pointers are not stored
// (the save parameters' file pointers are set afresh after every load).
// A location record is a marker, the stored path (260 bytes; relative to
// the application folder when the location lies below it, then without a
// leading '/'), a valid byte and padding, and the live file location.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "rastrel/exfile.h"
#include "rastrel/rastrelexport.h"
#include "rastrel/utilities.h"

// The preference store the settings block lives in.
class RASTREL_EXPORT MRsPreferenceStore {
  public:
    virtual ~MRsPreferenceStore() = default;
    // The bytes under |section| / |key|; kTalmoNoResource (6) when none.
    virtual long Get(const std::string& section, const std::string& key,
                     std::string& bytes) = 0;
    virtual long Put(const std::string& section, const std::string& key,
                     const std::string& bytes) = 0;
};

// A preference store in one file of the user's data folder
// ("rastrelprefs.dat", where earlier runs kept the block): entries of section, key and
// bytes, each a big-endian 32-bit length and its bytes. Written whole to a temporary file
// and renamed into place.
class RASTREL_EXPORT CRsFilePreferenceStore : public MRsPreferenceStore {
  public:
    // The file |path| (empty: the user's data folder's file).
    explicit CRsFilePreferenceStore(std::string path = std::string());
    long Get(const std::string& section, const std::string& key,
             std::string& bytes) override;
    long Put(const std::string& section, const std::string& key,
             const std::string& bytes) override;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// The default store: the framework's preference store (the application's
// CAppl::PersAtom / PersAdd, or, before there is an application, the same
// file through a CPersStore of its own). A block that is not there yet is
// read from the library's older file of its own (CRsFilePreferenceStore's
// default file), once, so that earlier runs' settings are kept.
class RASTREL_EXPORT CRsFrameworkPreferenceStore : public MRsPreferenceStore {
  public:
    long Get(const std::string& section, const std::string& key,
             std::string& bytes) override;
    long Put(const std::string& section, const std::string& key,
             const std::string& bytes) override;
};

struct sLocationRecord {
    static constexpr std::uint32_t kMarker = 0x12345678;
    std::uint32_t marker = 0;
    char stored[FSSpec::kPathBytes] = {};
    bool valid = false;
    FSSpec live;
};

struct sRastrelSettings {
    static constexpr std::size_t kBytes = 3864;
    static constexpr std::uint32_t kMagic = 0x12345678;
    static constexpr std::uint32_t kVersion = 2;
    static constexpr std::size_t kRecords = 7;
    static constexpr std::size_t kRecordBytes = 536;
    static constexpr std::size_t kParamsBytes = 48;

    // Records by their 1-based number in the block.
    sLocationRecord& Record(int number) { return records[number - 1]; }

    sLocationRecord records[kRecords];
    std::uint32_t importFlag = 1;
    sSaveImageParams importParams;  // the plug-in host's imported images
    std::uint32_t saveFlag = 1;
    sSaveImageParams saveParams;  // the library's own saves
};

// The library's settings (process-wide; loaded at start, saved at stop).
RASTREL_EXPORT sRastrelSettings& LibrarySettings();
// The folder locations are relative to (the user's data folder).
RASTREL_EXPORT std::string ApplicationFolder();

// Takes a stored block of |length| bytes when it is 3864 bytes of magic and
// version 2 (answering 0); otherwise makes the defaults (answering 1).
RASTREL_EXPORT long LoadSettings(const void* data, std::size_t length);
// Rebuilds the stored paths from the live locations and answers the
// 3864 bytes.
RASTREL_EXPORT std::string SaveSettings();

// The store Initialize and Terminate use; null restores the file-backed
// default. Not owned.
RASTREL_EXPORT void SetPreferenceStore(MRsPreferenceStore* store);
RASTREL_EXPORT MRsPreferenceStore& PreferenceStore();

// The folder named by text (151, 9) below the application folder, created
// when missing; -120 when the text is empty.
RASTREL_EXPORT long ResolveSettingsFolder(CFileSp& out);

inline constexpr const char* kSettingsSection = "rastrelIO";
inline constexpr const char* kSettingsKey = "rastrelPaths";
