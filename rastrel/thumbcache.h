// The thumbnail cache: small previews of image files kept on disk, so that
// image browsers show a folder without reading every image again.
//
// For every folder whose images were previewed the cache folder holds a
// catalogue (".rcs") and a pixel file (".pxl") of the same name. Both are
// little-endian, every field written on its own:
//
//   catalogue   0  512  catalogued folder, NUL-terminated: relative to the
//                       start folder when below it (no leading '/'), else
//                       the full path
//             512  268  FSSpec of the first image catalogued
//             780    4  time of the last write (TimeStamp)
//             784    4  entry slots
//             788    4  entries in use
//             792    8  zero
//             800 n*200 entries
//
//   entry       0    1  in use (1)      1 1  1          2 2  0
//               4    4  time written    8 128 file name, NUL-terminated
//             136    4  creation stamp  140 4 last-write stamp (DOS date in
//                                            the high 16 bits, time low)
//             144    4  0   148 4 type (0)   152 4 creator (0)
//             156    4  file size       160 4 0
//             164    4  image width     168 4 image height   172 4 32
//             176    4  preview width   180 4 preview height 184 4 4
//             188    4  row bytes       192 4 pixel offset   196 4 pixel bytes
//
//   pixel file  preview blocks, 4 bytes a pixel (blue, green, red, alpha),
//               rows top to bottom, at the offsets the entries give.
//
// A catalogue that does not decode (short, counts beyond its bytes,
// unterminated texts, a block outside its pixel file) is treated as
// missing. The cache holds at most kCacheLimit bytes: storing a preview
// first trims it to kTrimTarget, deleting in this order: cache files whose
// partner is missing, entries whose image is gone, then the oldest
// catalogues (emptied from their last entry backwards).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/talmo/filesp.h"
#include "rastrel/rastrelexport.h"
#include "rastrel/utilities.h"

class CImageQ;

namespace rsthumb {

inline constexpr std::size_t kHeaderBytes = 800;
inline constexpr std::size_t kEntryBytes = 200;
inline constexpr std::size_t kFolderBytes = 512;
inline constexpr std::size_t kNameBytes = 128;
inline constexpr std::uint64_t kCacheLimit = 36000000;
inline constexpr std::uint64_t kTrimTarget = 32000000;
// The largest preview side a catalogue may give.
inline constexpr std::uint32_t kMaxPreviewSide = 4096;

struct sThumbEntry {
    std::uint8_t inUse = 0;
    std::uint32_t written = 0;
    std::string name;
    std::uint32_t created = 0;
    std::uint32_t modified = 0;
    std::uint32_t fileType = 0;
    std::uint32_t creator = 0;
    std::uint32_t fileSize = 0;
    std::uint32_t imageWidth = 0;
    std::uint32_t imageHeight = 0;
    std::uint32_t previewWidth = 0;
    std::uint32_t previewHeight = 0;
    std::uint32_t rowBytes = 0;
    std::uint32_t offset = 0;
    std::uint32_t byteCount = 0;
};

struct sThumbCatalog {
    std::string folder;  // as stored
    FSSpec first;
    std::uint32_t written = 0;
    std::uint32_t used = 0;
    std::vector<sThumbEntry> entries;  // one per slot
};

// The bytes of |catalog| (its slot count is entries.size()).
RASTREL_EXPORT std::string EncodeCatalog(const sThumbCatalog& catalog);
// Reads |bytes| into |catalog|, checking every block against a pixel file
// of |pixelBytes|; 0, or 1 for a catalogue that is corrupt.
RASTREL_EXPORT long DecodeCatalog(const std::string& bytes, std::uint64_t pixelBytes,
                                  sThumbCatalog& catalog);

// A stamp of the file system's time: DOS date (years from 1980) in the
// high 16 bits, DOS time (two-second units) in the low 16 bits, in UTC.
RASTREL_EXPORT std::uint32_t DosStamp(std::int64_t secondsSinceEpoch);

// The cache folder: text (151, 5) inside text (151, 4) of the application
// folder (each part may be reached through a shortcut), made when missing.
RASTREL_EXPORT long CacheFolder(std::string& folder);
// The bytes of the cache's catalogues and pixel files, walking the folder.
RASTREL_EXPORT std::uint64_t MeasureCache();
// Deletes cache files in the trim order until the cache holds at most
// |target| bytes, when it holds more than |limit|; 0, or 1 when it could
// not get down to |target|.
RASTREL_EXPORT long TrimCache(std::uint64_t limit, std::uint64_t target);
// Rewrites the catalogue |rcsPath| and its pixel file without empty slots
// and unused pixel bytes; a catalogue left without entries is deleted with
// its pixel file.
RASTREL_EXPORT long CompactCatalog(const std::string& rcsPath);

// Stores a preview of the image file |image| (|imageWidth| x |imageHeight|)
// from |preview| (kind 0): into the catalogue of its folder, made when
// there is none. The cache is trimmed first.
RASTREL_EXPORT long StorePreview(const CFileSp& image, long imageWidth, long imageHeight,
                                 CImageQ& preview);
// The catalogue entry of |image| and the pixel file it points into; 1 when
// it has none.
RASTREL_EXPORT long FindPreview(const CFileSp& image, sThumbEntry& entry,
                                std::string& pixelFile);

// Little-endian words of the cache files.
RASTREL_EXPORT void ThumbPut32(std::string& out, std::size_t at, std::uint32_t v);
RASTREL_EXPORT std::uint32_t ThumbGet32(const std::string& in, std::size_t at);

// Forgets the catalogue kept in memory and the measured cache size (a new
// application folder, or files changed behind the cache's back).
RASTREL_EXPORT void ForgetCacheState();

}  // namespace rsthumb
