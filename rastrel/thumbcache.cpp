// The thumbnail cache: catalogue layout, lookup, storing and trimming.
#include "rastrel/thumbcache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

#include "platform/talmo/talmoerror.h"
#include "rastrel/folderwalk.h"
#include "rastrel/imageq.h"
#include "rastrel/imfile.h"
#include "rastrel/imlink.h"
#include "rastrel/settings.h"
#include "rastrel/texts.h"

namespace rsthumb {

namespace {

// Keeps previews of a folder's images as a pair of files in a cache folder: a catalogue (.rcs) of
// fixed-size entries and a pixel file (.pxl) with their rows. LoadThumbnailImage looks an entry up
// with FindPreview and reads its pixels; failing that, it can make the preview and pass it to
// StorePreview, which first lets TrimCache free space. Storing appends pixels and then rewrites
// the catalogue, so a replaced preview leaves dead bytes until CompactCatalog runs. One
// process-wide state remembers the cache folder, the last catalogue and a running size.
constexpr std::size_t kThumbMaxCatalogBytes =
    kHeaderBytes + kEntryBytes * std::size_t(std::numeric_limits<std::uint16_t>::max());

}  // namespace

// Writes the low byte first whatever the host's order: 0x01020304 becomes 04 03 02 01. |out| must
// already reach at + 4, since nothing grows here.
void ThumbPut32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

std::uint32_t ThumbGet32(const std::string& in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        // The step through unsigned char matters where char is signed: a byte of 0x80 would
        // otherwise set all the higher bits too.
        v |= std::uint32_t(static_cast<unsigned char>(in[at + std::size_t(i)]))
             << (8 * i);
    }
    return v;
}

namespace {

// A NUL-terminated text of at most |width| bytes at |at|; false when it has
// no NUL there.
bool ThumbGetText(const std::string& in, std::size_t at, std::size_t width,
                  std::string& text) {
    const char* p = in.data() + at;
    const std::size_t n = ::strnlen(p, width);
    // A result equal to the width means that no terminator was found, so a text may have at most
    // width - 1 bytes, the same limit ThumbPutText keeps.
    if (n == width) return false;
    text.assign(p, n);
    return true;
}

void ThumbPutText(std::string& out, std::size_t at, std::size_t width,
                  const std::string& text) {
    // Writes no terminator: the last byte of the field stays the zero that EncodeCatalog filled
    // the string with.
    std::memcpy(out.data() + at, text.data(), std::min(text.size(), width - 1));
}

// What the cache keeps between calls.
struct sThumbState {
    std::string appFolder;
    std::string cacheFolder;
    // The catalogue last loaded.
    bool haveCatalog = false;
    // Works for one lookup: ThumbFind clears it and then goes to the disk instead of using the
    // catalogue in memory.
    bool skipRemembered = false;
    std::string rcsPath;
    sThumbCatalog catalog;
    // The cache's size, measured every other trim and counted in between.
    bool measured = false;
    std::uint64_t cacheBytes = 0;
    unsigned trims = 0;
};

sThumbState& ThumbState() {
    static sThumbState state;
    return state;
}

// A missing file or one that is not regular counts as 0, so sizes can be summed without checking
// first, and a catalogue without its pixel file fails to decode once it has an entry in use.
std::uint64_t ThumbFileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
               ? static_cast<std::uint64_t>(st.st_size)
               : 0;
}

// The two files of a pair are tied by name alone, so they have to be created, renamed and deleted
// together.
std::string ThumbPartner(const std::string& rcsPath) {
    return rsutil::ChangeExtension(rcsPath, ".pxl");
}

// The full path, with a trailing '/', of the folder a catalogue stores.
std::string ThumbFullFolder(const std::string& stored) {
    std::string full = rsutil::FullPath(stored);
    if (full.empty() || full.back() != '/') full.push_back('/');
    return full;
}

// |folder| has to be a full path ending in '/', the form ThumbFullFolder gives the stored one.
bool ThumbCatalogues(const sThumbCatalog& catalog, const std::string& folder) {
    return rsutil::EqualPaths(ThumbFullFolder(catalog.folder).c_str(), folder.c_str());
}

long ThumbLoad(const std::string& rcsPath, sThumbCatalog& catalog) {
    std::string bytes;
    if (rsutil::ReadWholeFile(rcsPath, kThumbMaxCatalogBytes, bytes) != 0) return 1;
    // The pixel file's present size goes along, so an entry that points past its end makes the
    // load fail.
    return DecodeCatalog(bytes, ThumbFileSize(ThumbPartner(rcsPath)), catalog);
}

// Writes |bytes| as the file |path| through a file beside it.
long ThumbWriteWhole(const std::string& path, const std::string& bytes) {
    CFileSp target;
    TALMO_RETURN_IF_ERROR(target.Set(path.c_str()));
    const CFileSp beside = rsutil::MakeTemporarySpec(target);
    if (beside.IsEmpty()) return kTalmoIOError;
    long status = rsutil::WriteAt(beside.Path(), 0, bytes, true);
    // The rename comes only after a complete write, so a failed write leaves the old content of
    // |path| in place; the file beside it is then deleted.
    if (status == 0) status = rsutil::RenameOver(beside, target);
    if (status != 0) CFile::Delete(beside);
    return status;
}

std::vector<std::string> ThumbCacheFiles(const std::string& cacheFolder,
                                         const char* extension) {
    std::vector<std::string> files;
    std::error_code ec;
    // The error code form keeps a missing cache folder from throwing; it just gives an empty list.
    for (auto it = std::filesystem::directory_iterator(cacheFolder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string path = it->path().string();
        if (it->is_regular_file(ec) && rsutil::HasExtension(path, extension)) {
            files.push_back(path);
        }
    }
    // A directory is listed in no fixed order; sorting makes the lookups and the trimming
    // repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// The catalogue of |folder|: the one in memory, the one named after the
// folder, or the first of the cache folder that catalogues it.
bool ThumbFind(const std::string& folder, std::string& rcsPath, sThumbCatalog& catalog) {
    sThumbState& s = ThumbState();
    // Taken and cleared at once, so that it affects this lookup only.
    const bool skip = s.skipRemembered;
    s.skipRemembered = false;
    // The copy in memory counts only while its file still exists, as the cache folder may have
    // been emptied meanwhile.
    if (!skip && s.haveCatalog && ThumbCatalogues(s.catalog, folder) &&
        rsutil::FileExists(s.rcsPath)) {
        rcsPath = s.rcsPath;
        catalog = s.catalog;
        return true;
    }
    std::string cache;
    if (CacheFolder(cache) != 0) return false;
    std::string folderName = rsutil::NameOf(rsutil::RemoveTrailingSlash(folder));
    if (folderName.empty() || folderName == "/") folderName = "root";
    // The likely name is tried first and the other catalogues after it. The name proves nothing:
    // folders a/pics and b/pics both lead to pics.rcs, so the folder stored inside decides.
    std::vector<std::string> candidates = {rsutil::JoinPath(cache, folderName + ".rcs")};
    for (const std::string& f : ThumbCacheFiles(cache, ".rcs")) candidates.push_back(f);
    for (const std::string& path : candidates) {
        sThumbCatalog found;
        if (rsutil::FileExists(path) && ThumbLoad(path, found) == 0 &&
            ThumbCatalogues(found, folder)) {
            rcsPath = path;
            catalog = std::move(found);
            // Remembered, so the next image of the same folder is found without decoding a
            // catalogue again.
            s.haveCatalog = true;
            s.rcsPath = rcsPath;
            s.catalog = catalog;
            return true;
        }
    }
    s.skipRemembered = true;  // found nothing: look on disk next time too
    return false;
}

void ThumbRemember(const std::string& rcsPath, const sThumbCatalog& catalog) {
    sThumbState& s = ThumbState();
    s.haveCatalog = true;
    s.rcsPath = rcsPath;
    s.catalog = catalog;
}

// Needed whenever a catalogue file is deleted or its offsets change, because the copy in memory
// would still describe the old pixel file.
void ThumbForgetCatalog(const std::string& rcsPath) {
    sThumbState& s = ThumbState();
    if (s.haveCatalog && s.rcsPath == rcsPath) s.haveCatalog = false;
}

void ThumbDeletePair(const std::string& rcsPath) {
    ThumbForgetCatalog(rcsPath);
    CFile::Delete(CFileSp(rcsPath.c_str()));
    CFile::Delete(CFileSp(ThumbPartner(rcsPath).c_str()));
}

std::uint64_t ThumbPairBytes(const std::string& rcsPath) {
    return ThumbFileSize(rcsPath) + ThumbFileSize(ThumbPartner(rcsPath));
}

// A name for a new catalogue of |folder| whose pixel file is free too.
std::string ThumbNewName(const std::string& cache, const std::string& folder) {
    std::string name = rsutil::NameOf(rsutil::RemoveTrailingSlash(folder));
    if (name.empty() || name == "/") name = "root";
    std::string path = rsutil::JoinPath(cache, name + ".rcs");
    // A name is taken when either file of the pair exists. StorePreview appends to the pixel file,
    // so a leftover one would carry its old bytes into the new pair.
    for (int i = 0;
         i < 1000 && (rsutil::FileExists(path) || rsutil::FileExists(ThumbPartner(path)));
         ++i) {
        path = rsutil::JoinPath(cache, rsutil::NextUniqueName(rsutil::NameOf(path)));
    }
    return path;
}

}  // namespace

// --- layout ------------------------------------------------------------------------

std::string EncodeCatalog(const sThumbCatalog& catalog) {
    // The zero fill does real work: it terminates the texts, marks free slots, and gives the
    // fields not written below, such as those at 144 and 160 of an entry, a fixed value.
    std::string out(kHeaderBytes + kEntryBytes * catalog.entries.size(), '\0');
    ThumbPutText(out, 0, kFolderBytes, catalog.folder);
    rsutil::StoreSpec(catalog.first,
                      reinterpret_cast<unsigned char*>(out.data()) + kFolderBytes);
    // These offsets and those of the entries are the file format; DecodeCatalog reads the same
    // ones, so both functions have to change together.
    ThumbPut32(out, 780, catalog.written);
    ThumbPut32(out, 784, std::uint32_t(catalog.entries.size()));
    ThumbPut32(out, 788, catalog.used);
    for (std::size_t i = 0; i < catalog.entries.size(); ++i) {
        const sThumbEntry& e = catalog.entries[i];
        const std::size_t at = kHeaderBytes + i * kEntryBytes;
        if (!e.inUse) continue;  // a free slot is all zero
        // DecodeCatalog takes 1 in this byte as in use and 0 as free, and refuses any other value.
        out[at] = 1;
        out[at + 1] = 1;
        ThumbPut32(out, at + 4, e.written);
        ThumbPutText(out, at + 8, kNameBytes, e.name);
        ThumbPut32(out, at + 136, e.created);
        ThumbPut32(out, at + 140, e.modified);
        ThumbPut32(out, at + 148, e.fileType);
        ThumbPut32(out, at + 152, e.creator);
        ThumbPut32(out, at + 156, e.fileSize);
        ThumbPut32(out, at + 164, e.imageWidth);
        ThumbPut32(out, at + 168, e.imageHeight);
        // This 32 and the 4 at offset 184 are constants that DecodeCatalog insists on; other
        // values make it refuse the whole catalogue.
        ThumbPut32(out, at + 172, 32);
        ThumbPut32(out, at + 176, e.previewWidth);
        ThumbPut32(out, at + 180, e.previewHeight);
        ThumbPut32(out, at + 184, 4);
        ThumbPut32(out, at + 188, e.rowBytes);
        ThumbPut32(out, at + 192, e.offset);
        ThumbPut32(out, at + 196, e.byteCount);
    }
    return out;
}

long DecodeCatalog(const std::string& bytes, std::uint64_t pixelBytes,
                   sThumbCatalog& catalog) {
    // The result is cleared first and filled only at the very end, so a refused catalogue comes
    // back empty and not half read.
    catalog = sThumbCatalog();
    if (bytes.size() < kHeaderBytes) return 1;
    sThumbCatalog c;
    if (!ThumbGetText(bytes, 0, kFolderBytes, c.folder) || c.folder.empty()) return 1;
    if (rsutil::LoadSpec(
            reinterpret_cast<const unsigned char*>(bytes.data()) + kFolderBytes,
            c.first) != 0) {
        return 1;
    }
    c.written = ThumbGet32(bytes, 780);
    const std::uint32_t slots = ThumbGet32(bytes, 784);
    c.used = ThumbGet32(bytes, 788);
    // Every count is checked against the bytes that are there.
    if ((bytes.size() - kHeaderBytes) / kEntryBytes < slots || c.used > slots) return 1;
    std::uint32_t inUse = 0;
    // Done only after the slot count was checked against the file's size, so a damaged count
    // cannot ask for a huge allocation.
    c.entries.resize(slots);
    for (std::uint32_t i = 0; i < slots; ++i) {
        const std::size_t at = kHeaderBytes + std::size_t(i) * kEntryBytes;
        sThumbEntry& e = c.entries[i];
        const auto flag = static_cast<unsigned char>(bytes[at]);
        // A free slot keeps its place as an empty entry, where StorePreview can put a new preview.
        if (flag == 0) continue;
        if (flag != 1) return 1;
        e.inUse = 1;
        ++inUse;
        e.written = ThumbGet32(bytes, at + 4);
        if (!ThumbGetText(bytes, at + 8, kNameBytes, e.name) || e.name.empty()) return 1;
        e.created = ThumbGet32(bytes, at + 136);
        e.modified = ThumbGet32(bytes, at + 140);
        e.fileType = ThumbGet32(bytes, at + 148);
        e.creator = ThumbGet32(bytes, at + 152);
        e.fileSize = ThumbGet32(bytes, at + 156);
        e.imageWidth = ThumbGet32(bytes, at + 164);
        e.imageHeight = ThumbGet32(bytes, at + 168);
        e.previewWidth = ThumbGet32(bytes, at + 176);
        e.previewHeight = ThumbGet32(bytes, at + 180);
        e.rowBytes = ThumbGet32(bytes, at + 188);
        e.offset = ThumbGet32(bytes, at + 192);
        e.byteCount = ThumbGet32(bytes, at + 196);
        // Rows are packed without padding: a preview of 3 x 2 needs rowBytes 12 and byteCount 24,
        // and anything else is refused.
        const bool layout = ThumbGet32(bytes, at + 172) == 32 &&
                            ThumbGet32(bytes, at + 184) == 4 && e.previewWidth >= 1 &&
                            e.previewWidth <= kMaxPreviewSide && e.previewHeight >= 1 &&
                            e.previewHeight <= kMaxPreviewSide &&
                            e.rowBytes == e.previewWidth * 4 &&
                            e.byteCount == e.rowBytes * e.previewHeight;
        // Added in 64 bits, because in 32 bits an offset of 0xFFFFFFF0 with 0x20 bytes would wrap
        // to 0x10 and pass. One bad entry refuses the whole catalogue.
        if (!layout ||
            std::uint64_t(e.offset) + std::uint64_t(e.byteCount) > pixelBytes) {
            return 1;
        }
    }
    // The stored count has to match the flags, so whoever frees or fills a slot must update |used|
    // before encoding.
    if (inUse != c.used) return 1;
    catalog = std::move(c);
    return 0;
}

// Packs the UTC date into the high half and the time into the low half. 2 January 1999, 00:00:05
// gives 19 << 9 | 1 << 5 | 2 = 9762 for the date and 5 / 2 = 2 for the time. Seconds are halved,
// so 4 and 5 give the same stamp.
std::uint32_t DosStamp(std::int64_t secondsSinceEpoch) {
    const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm utc{};
    if (gmtime_r(&t, &utc) == nullptr) return 0;
    // The year has seven bits, so years outside 1980 to 2107 are moved to the nearest end.
    const int year = std::clamp(utc.tm_year + 1900 - 1980, 0, 127);
    const std::uint32_t date = std::uint32_t(year) << 9 |
                               std::uint32_t(utc.tm_mon + 1) << 5 |
                               std::uint32_t(utc.tm_mday);
    const std::uint32_t time = std::uint32_t(utc.tm_hour) << 11 |
                               std::uint32_t(utc.tm_min) << 5 |
                               std::uint32_t(utc.tm_sec / 2);
    return date << 16 | time;
}

// --- the cache folder and its size ---------------------------------------------------

long CacheFolder(std::string& folder) {
    sThumbState& s = ThumbState();
    const std::string app = ApplicationFolder();
    // Another application folder means another cache, so the remembered catalogue, the size and
    // the trim count are all dropped with the old one.
    if (s.appFolder != app) {
        s = sThumbState();
        s.appFolder = app;
    }
    // The path is worked out once and then kept until the state is reset; a failure stores
    // nothing, so the next call tries again.
    if (s.cacheFolder.empty()) {
        char outer[sLibraryTexts::kBytes];
        char inner[sLibraryTexts::kBytes];
        ReadLibraryText(outer, 151, 4, sizeof outer, "");
        ReadLibraryText(inner, 151, 5, sizeof inner, "Thumbnails");
        // The fallback above covers only a missing entry. One that is present but empty would put
        // the cache straight into the outer folder.
        if (inner[0] == '\0') rsutil::StrCopy(inner, "Thumbnails", sizeof inner);
        std::string resolved;
        TALMO_RETURN_IF_ERROR(rsutil::ResolveShortcutsAlongPath(
            rsutil::JoinPath(rsutil::JoinPath(app, outer), inner), resolved));
        s.cacheFolder = resolved;
    }
    folder = s.cacheFolder;
    return 0;
}

std::uint64_t MeasureCache() {
    std::string cache;
    // An unknown cache folder counts as an empty cache.
    if (CacheFolder(cache) != 0) return 0;
    std::uint64_t total = 0;
    for (const char* ext : {".rcs", ".pxl"}) {
        for (const std::string& f : ThumbCacheFiles(cache, ext))
            total += ThumbFileSize(f);
    }
    return total;
}

void ForgetCacheState() {
    // The next call has to resolve the cache folder, load a catalogue and measure the size again.
    ThumbState() = sThumbState();
}

// --- compacting and trimming --------------------------------------------------------

long CompactCatalog(const std::string& rcsPath) {
    sThumbCatalog catalog;
    if (ThumbLoad(rcsPath, catalog) != 0) {
        ThumbDeletePair(rcsPath);  // a corrupt catalogue serves nothing
        return 0;
    }
    const std::string pxl = ThumbPartner(rcsPath);
    sThumbCatalog packed = catalog;
    packed.entries.clear();
    std::string pixels;
    // Gathers the live blocks in entry order and gives them new offsets. With a live block of 100
    // bytes, a dead one of 50 and a live one of 80, the offsets become 0 and 100 and the file
    // shrinks from 230 to 180 bytes. Free slots disappear, so entries may change their index.
    for (const sThumbEntry& e : catalog.entries) {
        if (!e.inUse) continue;
        std::string block;
        // A failed read returns before anything has been written, so the pair stays as it was.
        TALMO_RETURN_IF_ERROR(rsutil::ReadRange(pxl, e.offset, e.byteCount, block));
        sThumbEntry moved = e;
        moved.offset = std::uint32_t(pixels.size());
        pixels += block;
        packed.entries.push_back(moved);
    }
    // A pair without live entries is deleted and not kept as an empty catalogue.
    if (packed.entries.empty()) {
        ThumbDeletePair(rcsPath);
        return 0;
    }
    packed.used = std::uint32_t(packed.entries.size());
    packed.written = TimeStamp();
    TALMO_RETURN_IF_ERROR(ThumbWriteWhole(pxl, pixels));
    TALMO_RETURN_IF_ERROR(ThumbWriteWhole(rcsPath, EncodeCatalog(packed)));
    // The remembered copy still has the old offsets, which no longer fit the rewritten pixel file.
    ThumbForgetCatalog(rcsPath);
    return 0;
}

long TrimCache(std::uint64_t limit, std::uint64_t target) {
    sThumbState& s = ThumbState();
    std::string cache;
    TALMO_RETURN_IF_ERROR(CacheFolder(cache));
    // The first, third and fifth calls measure the files; the calls between rely on the size that
    // StorePreview has been adding to.
    if (!s.measured || s.trims % 2 == 0) {
        s.cacheBytes = MeasureCache();
        s.measured = true;
    }
    ++s.trims;
    // Two thresholds are at work: nothing happens up to |limit|, but once it is passed the steps
    // below go on until |target| is reached, so |target| should not be above |limit|.
    if (s.cacheBytes <= limit) return 0;
    // Measures again from the files, since the deletions and rewrites below do not adjust the
    // running size themselves.
    auto done = [&] {
        s.cacheBytes = MeasureCache();
        return s.cacheBytes <= target;
    };

    // 1. Files without their partner, and catalogues that do not decode.
    for (const std::string& rcs : ThumbCacheFiles(cache, ".rcs")) {
        sThumbCatalog catalog;
        if (!rsutil::FileExists(ThumbPartner(rcs)) || ThumbLoad(rcs, catalog) != 0) {
            ThumbDeletePair(rcs);
        }
    }
    // Listed anew after the first loop, so pixel files deleted there no longer appear.
    for (const std::string& pxl : ThumbCacheFiles(cache, ".pxl")) {
        if (!rsutil::FileExists(rsutil::ChangeExtension(pxl, ".rcs"))) {
            CFile::Delete(CFileSp(pxl.c_str()));
        }
    }
    if (done()) return 0;

    // 2. Entries whose image is gone.
    for (const std::string& rcs : ThumbCacheFiles(cache, ".rcs")) {
        sThumbCatalog catalog;
        if (ThumbLoad(rcs, catalog) != 0) continue;
        const std::string folder = ThumbFullFolder(catalog.folder);
        bool changed = false;
        for (sThumbEntry& e : catalog.entries) {
            // Only a missing image frees its entry here. One that has changed keeps it, and
            // ThumbUpToDate notices the difference when the preview is asked for.
            if (e.inUse && !rsutil::FileExists(rsutil::JoinPath(folder, e.name))) {
                e = sThumbEntry();
                changed = true;
            }
        }
        if (!changed) continue;
        // Counted again because DecodeCatalog refuses a catalogue whose count differs from its
        // flags, and CompactCatalog would then delete the pair.
        catalog.used = std::uint32_t(
            std::count_if(catalog.entries.begin(), catalog.entries.end(),
                          [](const sThumbEntry& e) { return e.inUse != 0; }));
        // Written first because CompactCatalog works from the file on disk; only the compaction
        // gives back the pixel bytes of the freed entries.
        if (ThumbWriteWhole(rcs, EncodeCatalog(catalog)) == 0) CompactCatalog(rcs);
    }
    if (done()) return 0;

    // 3. The oldest catalogues, from their last entry backwards.
    struct sAged {
        std::uint32_t written;
        std::string rcs;
    };
    std::vector<sAged> aged;
    for (const std::string& rcs : ThumbCacheFiles(cache, ".rcs")) {
        sThumbCatalog catalog;
        if (ThumbLoad(rcs, catalog) == 0) aged.push_back({catalog.written, rcs});
    }
    // Oldest stamp first; catalogues with equal stamps keep their order by path.
    std::stable_sort(aged.begin(), aged.end(), [](const sAged& a, const sAged& b) {
        return a.written < b.written;
    });
    for (const sAged& a : aged) {
        sThumbCatalog catalog;
        if (ThumbLoad(a.rcs, catalog) != 0) continue;
        // The last done() answered false, so the size is above |target| and this difference cannot
        // wrap.
        const std::uint64_t need = s.cacheBytes - target;
        const std::uint64_t pair = ThumbPairBytes(a.rcs);
        // What the pair holds once compacted with the first |k| entries kept.
        std::uint64_t kept = kHeaderBytes;
        std::vector<std::size_t> used;
        for (std::size_t i = 0; i < catalog.entries.size(); ++i) {
            if (!catalog.entries[i].inUse) continue;
            used.push_back(i);
            kept += kEntryBytes + catalog.entries[i].byteCount;
        }
        // Drops entries from the end until enough would be freed. With a pair of 10000 bytes, 9000
        // of them live, and a need of 3000, entries go until at most 7000 remain. The test pair <
        // kept comes first because the unsigned difference would wrap.
        while (!used.empty() && (pair < kept || pair - kept < need)) {
            sThumbEntry& e = catalog.entries[used.back()];
            kept -= kEntryBytes + e.byteCount;
            e = sThumbEntry();
            used.pop_back();
        }
        // Even dropping every entry may not free enough; the pair then goes altogether and the
        // next oldest one follows.
        if (used.empty()) {
            ThumbDeletePair(a.rcs);
        } else {
            catalog.used = std::uint32_t(used.size());
            if (ThumbWriteWhole(a.rcs, EncodeCatalog(catalog)) == 0)
                CompactCatalog(a.rcs);
        }
        // Also refreshes s.cacheBytes, from which the next round works out its need.
        if (done()) return 0;
    }
    // The cache is still above |target| after all steps; StorePreview carries on regardless.
    return 1;
}

// --- lookup and storing ----------------------------------------------------------------

long FindPreview(const CFileSp& image, sThumbEntry& entry, std::string& pixelFile) {
    // The image's path is made full first, because the catalogue is found by its folder and the
    // entry by its bare name.
    const std::string path = rsutil::FullPath(image.Path());
    const std::string folder = rsutil::FolderOf(path);
    const std::string name = rsutil::NameOf(path);
    std::string rcs;
    sThumbCatalog catalog;
    if (name.empty() || !ThumbFind(folder, rcs, catalog)) return 1;
    for (const sThumbEntry& e : catalog.entries) {
        // Names are compared byte by byte, so a different case is a different image here.
        if (e.inUse && e.name == name) {
            entry = e;
            pixelFile = ThumbPartner(rcs);
            return 0;
        }
    }
    return 1;
}

long StorePreview(const CFileSp& image, long imageWidth, long imageHeight,
                  CImageQ& preview) {
    const std::string path = rsutil::FullPath(image.Path());
    const std::string folder = rsutil::FolderOf(path);
    const std::string name = rsutil::NameOf(path);
    // A longer name would be cut when encoded, and the cut name would not match this image again.
    if (name.empty() || name.size() >= kNameBytes) return 1;
    long pw = 0, ph = 0;
    TALMO_RETURN_IF_ERROR(preview.Size(pw, ph));
    // The same bounds as in DecodeCatalog: one entry outside them would make the whole catalogue
    // unreadable at the next load.
    if (pw < 1 || ph < 1 || pw > long(kMaxPreviewSide) || ph > long(kMaxPreviewSide)) {
        return 1;
    }

    TrimCache(kCacheLimit, kTrimTarget);  // storing goes on whatever it freed
    std::string cache;
    TALMO_RETURN_IF_ERROR(CacheFolder(cache));
    std::string rcs;
    sThumbCatalog catalog;
    // Looked up only after the trim, which may have deleted or compacted this very catalogue.
    if (!ThumbFind(folder, rcs, catalog)) {
        catalog = sThumbCatalog();
        catalog.folder = rsutil::RelativePath(folder);
        // The folder must fit its field with the terminator, or the catalogue would be stored
        // under a cut path and not be found for this folder.
        if (catalog.folder.empty() || catalog.folder.size() >= kFolderBytes) return 19;
        TALMO_RETURN_IF_ERROR(
            rsutil::SpecFromFileSp(CFileSp(path.c_str()), catalog.first));
        rcs = ThumbNewName(cache, folder);
    }
    // Taken before anything is written, so that the growth of the pair can be added to the running
    // size at the end.
    const std::uint64_t before = ThumbPairBytes(rcs);

    // The slot: the entry of the same name, the first free one, or a new one.
    std::size_t slot = catalog.entries.size();
    // Reusing the slot of the same name keeps one entry per image. Its earlier pixels stay in the
    // pixel file as dead bytes until the pair is compacted.
    for (std::size_t i = 0; i < catalog.entries.size() && slot == catalog.entries.size();
         ++i) {
        if (catalog.entries[i].inUse && catalog.entries[i].name == name) slot = i;
    }
    for (std::size_t i = 0; i < catalog.entries.size() && slot == catalog.entries.size();
         ++i) {
        if (!catalog.entries[i].inUse) slot = i;
    }
    if (slot == catalog.entries.size()) catalog.entries.emplace_back();

    // The pixels, each word little-endian (blue, green, red, alpha), appended
    // to the pixel file.
    const std::string pxl = ThumbPartner(rcs);
    std::string pixels(std::size_t(pw) * std::size_t(ph) * 4, '\0');
    std::uint8_t* base = nullptr;
    std::size_t stride = 0;
    TALMO_RETURN_IF_ERROR(preview.OpenRows(0, 0, ph, pw, base, stride));
    for (long y = 0; y < ph; ++y) {
        const std::uint8_t* row = base + std::size_t(y) * stride;
        for (long x = 0; x < pw; ++x) {
            std::uint32_t word;
            // memcpy reads the word in the host's order without needing an aligned address;
            // ThumbPut32 then fixes the byte order for the file.
            std::memcpy(&word, row + std::size_t(x) * 4, 4);
            // The stored rows are packed, while rows in memory are |stride| apart: with a width of
            // 100, pixel 5 of row 2 goes to byte (200 + 5) * 4 = 820.
            ThumbPut32(pixels, (std::size_t(y) * std::size_t(pw) + std::size_t(x)) * 4,
                       word);
        }
    }
    preview.CloseRows();
    const std::uint64_t offset = ThumbFileSize(pxl);
    // An entry holds its offset in 32 bits, so a pixel file that would grow beyond that takes no
    // more previews.
    if (offset + pixels.size() > std::numeric_limits<std::uint32_t>::max()) return 1;
    // The pixels go to the end of the file before the catalogue is written. If a later step fails,
    // the old catalogue still fits, and the added bytes simply belong to no entry.
    TALMO_RETURN_IF_ERROR(
        rsutil::WriteAt(pxl, static_cast<long long>(offset), pixels, true));

    struct stat st {};
    const bool known = ::stat(path.c_str(), &st) == 0;
    // Taken after the vector has grown, since emplace_back may move the entries.
    sThumbEntry& e = catalog.entries[slot];
    e = sThumbEntry();
    e.inUse = 1;
    e.written = TimeStamp();
    e.name = name;
    // Both stamps come from the last write time; ThumbUpToDate compares |modified| with it later.
    e.created = known ? DosStamp(st.st_mtime) : 0;
    e.modified = e.created;
    // Sizes beyond 32 bits are stored as the maximum. ThumbUpToDate limits the size in the same
    // way, so large files still match.
    e.fileSize = known ? std::uint32_t(std::min<std::uint64_t>(std::uint64_t(st.st_size),
                                                               0xFFFFFFFFu))
                       : 0;
    e.imageWidth = std::uint32_t(imageWidth);
    e.imageHeight = std::uint32_t(imageHeight);
    e.previewWidth = std::uint32_t(pw);
    e.previewHeight = std::uint32_t(ph);
    e.rowBytes = std::uint32_t(pw) * 4;
    e.offset = std::uint32_t(offset);
    e.byteCount = std::uint32_t(pixels.size());
    catalog.used =
        std::uint32_t(std::count_if(catalog.entries.begin(), catalog.entries.end(),
                                    [](const sThumbEntry& x) { return x.inUse != 0; }));
    catalog.written = TimeStamp();
    TALMO_RETURN_IF_ERROR(ThumbWriteWhole(rcs, EncodeCatalog(catalog)));

    sThumbState& s = ThumbState();
    ThumbRemember(rcs, catalog);
    // Has the next lookup read the catalogue back from disk once, even though it has just been
    // remembered.
    s.skipRemembered = true;
    const std::uint64_t after = ThumbPairBytes(rcs);
    // Only growth is added, as the unsigned difference would wrap if the pair had shrunk.
    // TrimCache uses this sum in the calls that do not measure.
    s.cacheBytes += after > before ? after - before : 0;
    return 0;
}

}  // namespace rsthumb

// --- the link operations
// ----------------------------------------------------------------

namespace {

// Fills the empty |image| with the preview |entry| gives from |pixelFile|;
// 1 (and |image| empty again) when that cannot be done.
long ThumbReadPreview(const rsthumb::sThumbEntry& entry, const std::string& pixelFile,
                      CImageQ& image) {
    std::string bytes;
    // A short read counts as a failure, so the loop below finds each pixel it asks for.
    if (rsutil::ReadRange(pixelFile, entry.offset, entry.byteCount, bytes) != 0 ||
        bytes.size() != entry.byteCount) {
        return 1;
    }
    const long w = long(entry.previewWidth);
    const long h = long(entry.previewHeight);
    long status = image.Allocate(w, h, 0);
    std::uint8_t* base = nullptr;
    std::size_t stride = 0;
    if (status == 0) status = image.OpenRows(0, 0, h, w, base, stride);
    if (status == 0) {
        for (long y = 0; y < h; ++y) {
            std::uint8_t* row = base + std::size_t(y) * stride;
            for (long x = 0; x < w; ++x) {
                // The file's rows are entry.rowBytes apart and those in memory |stride| apart, so
                // each pixel's place is worked out separately on both sides.
                const std::uint32_t word = rsthumb::ThumbGet32(
                    bytes, std::size_t(y) * entry.rowBytes + std::size_t(x) * 4);
                std::memcpy(row + std::size_t(x) * 4, &word, 4);
            }
        }
        image.CloseRows();
        return 0;
    }
    // Whatever was allocated is taken out of |image| and handed to a local wrapper that ends with
    // this function, so the caller gets an empty |image| back.
    void* made = image.Detach();
    CImageQ dropped(made, image.Kind());
    return 1;
}

// Whether the preview |entry| still shows |path|: its last-write stamp (and
// size) unchanged, or a file of the program's own image folders.
bool ThumbUpToDate(const std::string& path, const rsthumb::sThumbEntry& entry) {
    const std::string relative = rsutil::RelativePath(rsutil::FolderOf(path));
    for (const char* fixed : {"images/", "velmos/data/Backgrnd/", "velmos/data/Edges/",
                              "velmos/data/Objects/"}) {
        // The folder must match exactly; a folder below one of these goes through the normal
        // check.
        if (relative == fixed) return true;
    }
    struct stat st {};
    // An image that cannot be examined, for instance because it is gone, counts as current, so its
    // stored preview remains usable.
    if (::stat(path.c_str(), &st) != 0) return true;
    const auto size =
        std::uint32_t(std::min<std::uint64_t>(std::uint64_t(st.st_size), 0xFFFFFFFFu));
    // The stamp moves in steps of two seconds, so an edit within one step shows only if the size
    // changed too.
    return rsthumb::DosStamp(st.st_mtime) == entry.modified && size == entry.fileSize;
}

}  // namespace

long CImLink2::LoadThumbnailImage(CImLink* link, CImageQ* image, long size,
                                  unsigned char needCurrentStatus,
                                  unsigned char needUpToDate, unsigned char needSize,
                                  unsigned char* upToDate, unsigned char* sizeMatches,
                                  unsigned char createIfMissing) {
    // Both answers are cleared before the first return, so the caller can read them after a
    // failure as well.
    if (upToDate != nullptr) *upToDate = 0;
    if (sizeMatches != nullptr) *sizeMatches = 0;
    if (link == nullptr || image == nullptr || !link->IsValid() ||
        link->AcquireType() != CImLink::kFile) {
        return 1;
    }
    // The picture must arrive empty, because a new one is allocated in it below.
    if (image->MainImage() != nullptr) return 15;
    const std::string path = rsutil::FullPath(link->FileSpec().Path());
    rsthumb::sThumbEntry entry;
    std::string pixelFile;
    const bool catalogued = rsthumb::FindPreview(link->FileSpec(), entry, pixelFile) == 0;
    link->reserved_ = catalogued ? 0 : 3;
    bool fresh = false, fits = false;
    if (catalogued) {
        fresh = ThumbUpToDate(path, entry);
        // One matching side is enough, since the other follows from the aspect ratio: for a size
        // of 128 a preview of 128 x 64 fits, and one of 96 x 48 does not.
        fits = std::labs(long(entry.previewWidth) - size) <= 4 ||
               std::labs(long(entry.previewHeight) - size) <= 4;
    }
    if (upToDate != nullptr) *upToDate = fresh ? 1 : 0;
    if (sizeMatches != nullptr) *sizeMatches = fits ? 1 : 0;
    long result = 1;
    // Without the matching need flag, a stale preview or one of another size is still used;
    // |upToDate| and |sizeMatches| tell the caller about it.
    const bool usable = catalogued && !(needCurrentStatus && link->reserved_ != 0) &&
                        !(needUpToDate && !fresh) && !(needSize && !fits);
    if (usable) result = ThumbReadPreview(entry, pixelFile, *image);
    // Reached with a failure when there is no usable preview or its pixels could not be read; only
    // then, and if asked for, is a new one made.
    if (result == 0 || !createIfMissing || !rsutil::FileExists(path) || size < 1) {
        return result;
    }

    // Make the preview from the image and keep it. A reader that can give
    // smaller rows cheaply (a JPEG's scaled decoding) reads no more than the
    // preview needs; other files are read whole.
    CImageQ full(nullptr, kImageIs_CImage);
    long w = 0, h = 0;
    bool reduced = false;
    {
        // The driver lives in this block only, so it is gone before LoadImageCommon loads the same
        // file below.
        CImImageFile driver;
        sLoadSource source;
        source.location = link->FileSpec();
        if (driver.OpenDefault(source, CImLink::kFile, false) == 0) {
            const CImFile& reader = *driver.Reader();
            long fw = 0, fh = 0;
            FitSize(reader.GetNativeWidth(), reader.GetNativeHeight(), size, size, fw,
                    fh);
            // FitSize answers a width of 0 for a source without width, hence the lower bound of 1.
            if (driver.ReadReduced(&full, std::max(fw, 1L), std::max(fh, 1L)) == 0) {
                link->CopyImageInfoFromImImageFile(driver);
                link->linked_ = true;
                // The native size is kept, not that of the reduced picture, because the catalogue
                // records the size of the image itself.
                w = reader.GetNativeWidth();
                h = reader.GetNativeHeight();
                reduced = true;
            } else if (full.MainImage() != nullptr) {
                void* made = full.Detach();
                CImageQ dropped(made, full.Kind());
            }
        }
    }
    if (!reduced) {
        TALMO_RETURN_IF_ERROR(LoadImageCommon(link, &full, nullptr, nullptr, true));
        if (full.MainImage() == nullptr || full.Size(w, h) != 0) return 1;
    }
    CImageQ thumb(nullptr, kImageIs_CImage);
    TALMO_RETURN_IF_ERROR(full.MakeThumbnail(size, size, thumb));
    long tw = 0, th = 0;
    TALMO_RETURN_IF_ERROR(thumb.Size(tw, th));
    TALMO_RETURN_IF_ERROR(image->Allocate(tw, th, 0));
    // The preview is copied into |image|, whose kind the caller chose, while |thumb| stays intact
    // for storing.
    if (thumb.CopyInto(*image) != 0) {
        void* made = image->Detach();
        CImageQ dropped(made, image->Kind());
        return 1;
    }
    // A failure to store does not fail the call: the caller already has the picture, and only the
    // link's status remains unchanged.
    if (rsthumb::StorePreview(link->FileSpec(), w, h, thumb) == 0) link->reserved_ = 0;
    // The preview was made just now at the requested size, so both answers are yes.
    if (upToDate != nullptr) *upToDate = 1;
    if (sizeMatches != nullptr) *sizeMatches = 1;
    return 0;
}

long CImLink2::LoadThumbnailImage_IntoType_FromCImLink(
    CImLink* link, eImageIs_What kind, void*& image, long size,
    unsigned char needCurrentStatus, unsigned char needUpToDate, unsigned char needSize,
    unsigned char* upToDate, unsigned char* sizeMatches, unsigned char createIfMissing) {
    // Cleared first, so the caller gets null on every failure.
    image = nullptr;
    std::unique_ptr<CImageQ> adapter(new CImageQ(nullptr, kind));
    if (adapter == nullptr) return kTalmoMemory;
    TALMO_RETURN_IF_ERROR(LoadThumbnailImage(link, adapter.get(), size, needCurrentStatus,
                                             needUpToDate, needSize, upToDate,
                                             sizeMatches, createIfMissing));
    // Moves the picture out of the adapter, which is destroyed on return; from here on the caller
    // holds it.
    image = CImageQ_External::HandOverMainImage_CImageQ(adapter.get());
    return 0;
}

long CImLink2::LoadThumbnailImage_IntoType_FromCFileSp(
    const CFileSp* file, eImageIs_What kind, void*& image, long size,
    unsigned char needCurrentStatus, unsigned char needUpToDate, unsigned char needSize,
    unsigned char* upToDate, unsigned char* sizeMatches, unsigned char createIfMissing) {
    image = nullptr;
    if (file == nullptr) return 1;
    CImLink* link = nullptr;
    // Acquire works on a copy, so the caller's constant file spec is not touched.
    CFileSp copy = *file;
    TALMO_RETURN_IF_ERROR(CImLink::Acquire(link, copy));
    // The link serves this one call and is deleted on every return from here on.
    std::unique_ptr<CImLink> owned(link);
    return LoadThumbnailImage_IntoType_FromCImLink(
        link, kind, image, size, needCurrentStatus, needUpToDate, needSize, upToDate,
        sizeMatches, createIfMissing);
}
