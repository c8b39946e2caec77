// The library's settings block and the preference store it lives in.
#include "rastrel/settings.h"

#include <cstring>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/talmo/persstore.h"
#include "platform/talmo/talmoerror.h"
#include "rastrel/texts.h"

// --- the file-backed preference store -------------------------------------------

namespace {

// Keeps named byte strings in a preference file and converts the library's settings block to and
// from its fixed byte layout. A store's Get and Put move opaque bytes: the framework store goes
// first to the application's preferences and falls back on the older file when reading.
// LoadSettings fills the one shared block from such bytes or builds defaults, and SaveSettings
// turns it back into bytes. The two formats differ in byte order: lengths in the preference file
// are big-endian, numbers in the block little-endian. Pointers inside the block must be set again
// whenever the block or its parameters are reassigned.
void PutLength(std::string& out, std::size_t n) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((n >> shift) & 0xFF));
    }
}

// Needs at to be no greater than the size, as the subtraction is unsigned. On success at stands
// behind the field; after a failure it may already have passed the length, so the caller has to
// stop.
bool GetField(const std::string& in, std::size_t& at, std::string& field) {
    if (in.size() - at < 4) return false;
    std::size_t n = 0;
    for (int i = 0; i < 4; ++i) n = n << 8 | static_cast<unsigned char>(in[at + i]);
    at += 4;
    // Compared with what remains instead of adding n to at, so a huge stored length cannot wrap
    // around.
    if (n > in.size() - at) return false;
    field.assign(in, at, n);
    at += n;
    return true;
}

struct sPrefEntry {
    std::string section, key, bytes;
};

// Reads every entry of |path|; a damaged tail is ignored.
std::vector<sPrefEntry> ReadEntries(const std::string& path) {
    std::vector<sPrefEntry> entries;
    std::string all;
    // A file that cannot be read gives an empty list, just as an empty one does.
    if (rsutil::ReadWholeFile(path, 16u << 20, all) != 0) return entries;
    std::size_t at = 0;
    sPrefEntry e;
    // An entry is kept only when its section, key and bytes were all read whole, so a cut-off last
    // entry is dropped.
    while (at < all.size() && GetField(all, at, e.section) && GetField(all, at, e.key) &&
           GetField(all, at, e.bytes)) {
        entries.push_back(e);
    }
    return entries;
}

}  // namespace

CRsFilePreferenceStore::CRsFilePreferenceStore(std::string path)
    : path_(std::move(path)) {}

long CRsFilePreferenceStore::Get(const std::string& section, const std::string& key,
                                 std::string& bytes) {
    // Resolved at each call and not in the constructor, so an empty path follows the data folder
    // in force at that moment.
    const std::string path =
        path_.empty() ? rsutil::JoinPath(CFileSp::UserDataFolder(), "rastrelprefs.dat")
                      : path_;
    // The first match wins; without one the caller's bytes are left untouched.
    for (const sPrefEntry& e : ReadEntries(path)) {
        if (e.section == section && e.key == key) {
            bytes = e.bytes;
            return 0;
        }
    }
    return kTalmoNoResource;
}

// Rewrites the whole file: reads the entries, replaces or appends one, and writes them all back in
// their former order.
long CRsFilePreferenceStore::Put(const std::string& section, const std::string& key,
                                 const std::string& bytes) {
    const std::string path =
        path_.empty() ? rsutil::JoinPath(CFileSp::UserDataFolder(), "rastrelprefs.dat")
                      : path_;
    std::vector<sPrefEntry> entries = ReadEntries(path);
    bool replaced = false;
    // Goes on after a match, so duplicates of the same section and key all receive the new bytes.
    for (sPrefEntry& e : entries) {
        if (e.section == section && e.key == key) {
            e.bytes = bytes;
            replaced = true;
        }
    }
    if (!replaced) entries.push_back(sPrefEntry{section, key, bytes});
    std::string out;
    for (const sPrefEntry& e : entries) {
        // A section "ab" is written as 00 00 00 02 61 62.
        PutLength(out, e.section.size());
        out += e.section;
        PutLength(out, e.key.size());
        out += e.key;
        PutLength(out, e.bytes.size());
        out += e.bytes;
    }
    CFileSp target;
    TALMO_RETURN_IF_ERROR(target.Set(path.c_str()));
    rsutil::MakeFolders(rsutil::FolderOf(path));
    const CFileSp temp = rsutil::MakeTemporarySpec(target);
    // The new contents go to the temporary file first, so a failed write leaves the target as it
    // was. The rename follows only after a successful write, and any failure removes the temporary
    // file.
    long status = rsutil::WriteAt(temp.Path(), 0, out, true);
    if (status == 0) status = rsutil::RenameOver(temp, target);
    if (status != 0) CFile::Delete(temp);
    return status;
}

long CRsFrameworkPreferenceStore::Get(const std::string& section, const std::string& key,
                                      std::string& bytes) {
    long status = kTalmoNoResource;
    if (CAppl::appl_ != nullptr) {
        status = CAppl::appl_->PersAtom(section, key, &bytes);
    } else {
        CPersStore store(CPersStore::DefaultPath());
        // A failed Load leaves the status at kTalmoNoResource, so the older file is still tried
        // below.
        if (store.Load() == 0) status = store.Atom(section, key, &bytes);
    }
    // Only a missing entry leads to the older file; other errors go back to the caller. Nothing is
    // copied over here, so the fallback repeats until the framework's store has the entry.
    if (status == kTalmoNoResource) {
        status = CRsFilePreferenceStore().Get(section, key, bytes);
    }
    return status;
}

long CRsFrameworkPreferenceStore::Put(const std::string& section, const std::string& key,
                                      const std::string& bytes) {
    if (CAppl::appl_ != nullptr) return CAppl::appl_->PersAdd(section, key, bytes);
    CPersStore store(CPersStore::DefaultPath());
    store.Load();  // a malformed file is set aside by the write
    return store.Add(section, key, bytes);
}

namespace {

MRsPreferenceStore*& StoreSlot() {
    // A static inside a function, so the slot is ready at first use, even during the start-up of
    // other static objects.
    static MRsPreferenceStore* store = nullptr;
    return store;
}

}  // namespace

void SetPreferenceStore(MRsPreferenceStore* store) {
    // Only the pointer is kept: the store must outlive its use here or be replaced before it goes.
    StoreSlot() = store;
}

MRsPreferenceStore& PreferenceStore() {
    static CRsFrameworkPreferenceStore frameworkStore;
    return StoreSlot() != nullptr ? *StoreSlot() : frameworkStore;
}

// --- the block ------------------------------------------------------------------

sRastrelSettings& LibrarySettings() {
    static sRastrelSettings settings;
    return settings;
}

std::string ApplicationFolder() {
    std::string folder = CFileSp::UserDataFolder();
    // The final slash matters twice: LoadSettings appends stored paths directly, and SaveSettings
    // compares prefixes. Without it "/home/u/data" would also match "/home/u/database/x".
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

namespace {

void Put32(unsigned char*& p, std::uint32_t v) {
    // Lowest byte first, moving p on by four: 0x12345678 is written as 78 56 34 12.
    for (int i = 0; i < 4; ++i) *p++ = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t Get32(const unsigned char*& p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(*p++) << (8 * i);
    return v;
}

// The 48 bytes of one save-parameter set; pointers are stored as 0.
void PutParams(unsigned char*& p, const sSaveImageParams& s) {
    Put32(p, 0);  // image
    Put32(p, s.bitDepth);
    Put32(p, rsutil::FloatBits(s.hdpi));
    Put32(p, rsutil::FloatBits(s.vdpi));
    Put32(p, 0);  // file
    Put32(p, 0);  // before
    Put32(p, 0);  // after
    *p++ = s.showDialog;
    *p++ = 0, *p++ = 0, *p++ = 0;
    Put32(p, s.type);
    Put32(p, static_cast<std::uint32_t>(s.option));
    // The first 40 bytes are done; the extension's 6, the flag and one byte of padding complete
    // the 48. GetParams has to step through the same layout.
    std::memcpy(p, s.extension, 6);
    p += 6;
    *p++ = s.deleteFirst;
    *p++ = 0;
}

void GetParams(const unsigned char*& p, sSaveImageParams& s) {
    // Clears the pointers and callbacks too, so PointParams must follow.
    s = sSaveImageParams{};
    p += 4;
    s.bitDepth = Get32(p);
    s.hdpi = rsutil::BitsFloat(Get32(p));
    s.vdpi = rsutil::BitsFloat(Get32(p));
    // Skips the file, before and after slots, four bytes each.
    p += 12;
    s.showDialog = *p;
    p += 4;
    s.type = Get32(p);
    s.option = static_cast<std::int32_t>(Get32(p));
    std::memcpy(s.extension, p, 6);
    // Stored bytes may lack a terminator, so one is forced.
    s.extension[5] = '\0';
    p += 6;
    s.deleteFirst = *p;
    p += 2;
}

void SetLocation(sLocationRecord& r, const std::string& path) {
    // Clears the whole record first, marker and stored path included; an empty or unconvertible
    // path therefore leaves an invalid record.
    r = sLocationRecord{};
    CFileSp location;
    if (path.empty() || location.Set(path.c_str()) != 0 ||
        rsutil::SpecFromFileSp(location, r.live) != 0) {
        return;
    }
    r.valid = true;
}

// The pointers lead into the block's own records 3 and 7, so this must run after each whole-block
// assignment or GetParams.
void PointParams(sRastrelSettings& s) {
    s.importParams.file = &s.Record(3).live;
    s.saveParams.file = &s.Record(7).live;
}

// Records 4 to 6 get the images folder, 7 a file in it, 2 the settings folder and 3 a file there;
// record 1 stays empty. Without a file name, 3 and 7 stay empty as well.
void MakeDefaults(sRastrelSettings& s) {
    s = sRastrelSettings{};
    const std::string app = ApplicationFolder();
    char text[64];
    ReadLibraryText(text, 151, 3, sizeof text, "");
    const std::string images = rsutil::JoinPath(app, text);
    for (int n : {4, 5, 6}) SetLocation(s.Record(n), images);
    ReadLibraryText(text, 152, 6, sizeof text, "");
    const std::string fileName = text;
    if (!fileName.empty()) SetLocation(s.Record(7), rsutil::JoinPath(images, fileName));
    CFileSp folder;
    if (ResolveSettingsFolder(folder) == 0) {
        SetLocation(s.Record(2), folder.Path());
        // Replaces SetLocation's verdict with a check that the folder really exists, since its
        // creation may have failed.
        s.Record(2).valid = rsutil::IsFolder(folder.Path());
        if (!fileName.empty()) {
            SetLocation(s.Record(3), rsutil::JoinPath(folder.Path(),
                                                      fileName + s.saveParams.extension));
        }
    }
    s.importFlag = s.saveFlag = 1;
}

}  // namespace

long ResolveSettingsFolder(CFileSp& out) {
    char text[64];
    ReadLibraryText(text, 151, 9, sizeof text, "");
    if (text[0] == '\0') return -120;
    const std::string folder = rsutil::JoinPath(ApplicationFolder(), text);
    rsutil::MakeFolders(folder);
    return out.Set(folder.c_str());
}

long LoadSettings(const void* data, std::size_t length) {
    sRastrelSettings& s = LibrarySettings();
    const auto* p = static_cast<const unsigned char*>(data);
    // The length must match exactly: 8 bytes of header, 7 x 536 of records and 2 x (4 + 48) of
    // flags and parameters make 3864. The reads below rely on it and check no bounds.
    if (p == nullptr || length != sRastrelSettings::kBytes) {
        MakeDefaults(s);
        PointParams(s);
        return 1;
    }
    const unsigned char* q = p;
    if (Get32(q) != sRastrelSettings::kMagic || Get32(q) != sRastrelSettings::kVersion) {
        MakeDefaults(s);
        PointParams(s);
        return 1;
    }
    s = sRastrelSettings{};
    const std::string app = ApplicationFolder();
    for (sLocationRecord& r : s.records) {
        const unsigned char* start = q;
        r.marker = Get32(q);
        std::memcpy(r.stored, q, FSSpec::kPathBytes);
        r.stored[FSSpec::kPathBytes - 1] = '\0';
        // Jumps over the valid byte and the stored live location; both are derived anew from the
        // path.
        q = start + sRastrelSettings::kRecordBytes;
        if (r.marker != sLocationRecord::kMarker || r.stored[0] == '\0') continue;
        // Stored paths without a leading '/' lie below the application folder.
        const std::string path =
            r.stored[0] == '/' ? std::string(r.stored) : app + r.stored;
        // SetLocation wipes the record, so marker and stored path are set aside and put back. A
        // path that cannot be resolved thus survives, and SaveSettings writes it out unchanged.
        const std::uint32_t marker = r.marker;
        char stored[FSSpec::kPathBytes];
        std::memcpy(stored, r.stored, sizeof stored);
        SetLocation(r, path);
        r.marker = marker;
        std::memcpy(r.stored, stored, sizeof stored);
    }
    s.importFlag = Get32(q);
    GetParams(q, s.importParams);
    s.saveFlag = Get32(q);
    GetParams(q, s.saveParams);
    PointParams(s);
    return 0;
}

// Besides building the bytes, this refreshes marker and stored path in the shared block for
// records with a valid live location; the others go out with what they held.
std::string SaveSettings() {
    sRastrelSettings& s = LibrarySettings();
    // Starts as zeros, so padding that is merely stepped over comes out as 0.
    std::string block(sRastrelSettings::kBytes, '\0');
    auto* p = reinterpret_cast<unsigned char*>(block.data());
    Put32(p, sRastrelSettings::kMagic);
    Put32(p, sRastrelSettings::kVersion);
    const std::string app = ApplicationFolder();
    for (sLocationRecord& r : s.records) {
        unsigned char* start = p;
        if (r.valid && r.live.path[0] != '\0') {
            std::string path = r.live.path;
            // Below "/home/u/data/" the path "/home/u/data/images" is stored as "images". The size
            // test keeps the folder itself absolute, as stripping it would leave an empty path,
            // which LoadSettings takes for no location.
            if (path.size() > app.size() && path.compare(0, app.size(), app) == 0) {
                path.erase(0, app.size());
            }
            rsutil::StrCopy(r.stored, path.c_str(), sizeof r.stored);
            r.marker = sLocationRecord::kMarker;
        }
        Put32(p, r.marker);
        std::memcpy(p, r.stored, FSSpec::kPathBytes);
        p += FSSpec::kPathBytes;
        *p++ = r.valid ? 1 : 0;
        p += 3;
        rsutil::StoreSpec(r.live, p);
        // Goes to the next record boundary by the fixed size, however many bytes the fields above
        // took.
        p = start + sRastrelSettings::kRecordBytes;
    }
    Put32(p, s.importFlag);
    PutParams(p, s.importParams);
    Put32(p, s.saveFlag);
    PutParams(p, s.saveParams);
    return block;
}
