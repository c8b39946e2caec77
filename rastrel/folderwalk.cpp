// Folder walks, the folder cursor, shortcuts, favourites and moved files.
#include "rastrel/folderwalk.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <set>
#include <system_error>
#include <utility>

#include "platform/talmo/filedialog.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/talmoerror.h"
#include "rastrel/formattable.h"
#include "rastrel/imdialogs.h"
#include "rastrel/settings.h"
#include "rastrel/texts.h"
#include "rastrel/utilities.h"

namespace {

// Lists a folder as sorted names and builds three ways of visiting files on that one listing.
// CFolderWalk recurses through RWalk and keeps what it finds, WalkFolderFiles recurses through
// FwalkFolder and hands files to callbacks, and CFolderCursor keeps one listing for stepping by
// index. The sub-folder option, the cancel probe and the favourites are file-level variables that
// last for the program run, so a change affects later calls from anywhere. Both recursive walks
// ask UserCancelPressed, but one reports a cancel as 0 and the other as 24.
constexpr long kFwalkCancelEvery = 32;
constexpr long kFwalkEmptyFolder = 213;

bool gFwalkSubFolders = false;
rsutil::UserCancelProbe gFwalkCancelProbe = nullptr;
std::vector<std::string> gFwalkFavorites;

// The names in |folder| without "." and "..", sorted; false when it cannot
// be listed.
bool FwalkList(const std::string& folder, std::vector<std::string>& names) {
    // The error_code overloads report a failure without throwing. False means the folder could not
    // be opened; an error while stepping just ends the list, and the names read so far are kept.
    names.clear();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return false;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        names.push_back(it->path().filename().string());
    }
    // The iterator gives entries in no fixed order. The sort compares bytes, so "B" comes before
    // "a".
    std::sort(names.begin(), names.end());
    return true;
}

bool FwalkIsLink(const std::string& path) {
    struct stat st {};
    // lstat examines the link itself where stat would follow it, so a link whose target is gone
    // still counts as a link.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A folder reached by the walk: its device and node, so that a folder met
// again through a link is not walked twice.
using FwalkId = std::pair<unsigned long long, unsigned long long>;

bool FwalkFolderId(const std::string& path, FwalkId& id) {
    struct stat st {};
    // stat follows links, so a folder and a link to it give the same id; the visited set depends
    // on that.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    id = {static_cast<unsigned long long>(st.st_dev),
          static_cast<unsigned long long>(st.st_ino)};
    return true;
}

// The state of one WalkFolderFiles call, passed by reference through the recursion. |entries| and
// |visited| run across the whole tree and do not start again in a sub-folder.
struct sFwalkRun {
    rsutil::WalkFilter filter = nullptr;
    rsutil::WalkHandler handler = nullptr;
    void* data = nullptr;
    bool descend = false;
    bool cancelled = false;
    long entries = 0;
    std::set<FwalkId> visited;
};

// Walks depth first in name order. 0 lets the caller go on with its next entry; any other result
// is passed up unchanged through the levels above and ends the walk.
long FwalkFolder(sFwalkRun& run, const std::string& folder) {
    FwalkId id;
    // insert().second is false for an id already in the set. Such a folder answers 0, so the walk
    // goes on past it: with root/sub/up linking to root, |up| is skipped because root was entered
    // first.
    if (!FwalkFolderId(folder, id) || !run.visited.insert(id).second) return 0;
    std::vector<std::string> names;
    if (!FwalkList(folder, names)) return kTalmoIOError;
    long result = 0;
    for (const std::string& name : names) {
        // The count is tested before it grows, so the key is read at entries 0, 32, 64 and so on.
        // Folders, links and files the filter drops count as entries too.
        if (run.entries++ % kFwalkCancelEvery == 0 && rsutil::UserCancelPressed()) {
            run.cancelled = true;
            return 24;
        }
        std::string path = rsutil::JoinPath(folder, name);
        // Resolved before the folder test, so that filter and handler see the target's path and
        // not the link's. |visited| holds folders alone: a file reached both directly and through
        // a link is handed over twice.
        if (FwalkIsLink(path)) {
            std::string target;
            if (rsutil::ResolveShortcut(path, target) != 0) return 1;
            path = target;
        }
        if (rsutil::IsFolder(path)) {
            if (!run.descend) continue;
            result = FwalkFolder(run, path);
            if (result != 0 || run.cancelled) return result;
            continue;
        }
        CFileSp file;
        // A path that CFileSp refuses is passed over and does not end the walk.
        if (file.Set(path.c_str()) != 0) continue;
        if (run.filter != nullptr && !run.filter(file, run.data)) continue;
        result = run.handler != nullptr ? run.handler(file, run.data) : 0;
        if (result != 0) return result;
    }
    return result;
}

}  // namespace

// --- CFolderWalk -------------------------------------------------------------------

CFolderWalk::CFolderWalk() {
    // Running out of memory must not leave the constructor as an exception; it is kept as the
    // object's status, which Walk checks first.
    try {
        files_.reserve(32);
    } catch (const std::bad_alloc&) {
        SetStatus(kTalmoMemory);
    }
}

CFolderWalk::~CFolderWalk() = default;

const CFileSp* CFolderWalk::FileSpec(unsigned long index) const {
    // The walker keeps ownership. The pointer stays good while later walks add files, since the
    // table holds pointers and growing it does not move the objects.
    return index < files_.size() ? files_[index].get() : nullptr;
}

long CFolderWalk::Walk(const char* relativePath, const CFileSp* folder, bool subFolders) {
    if (!IsValid()) return kTalmoMemory;
    // Kept in a member because RWalk reads it at every level of the recursion.
    subFolders_ = subFolders;
    std::string path;
    if (folder != nullptr) {
        path = folder->Path();
    } else {
        if (relativePath == nullptr) return kTalmoBadParameter;
        // A leading '|' marks a framework path, which Set turns into a real one; other names are
        // joined to the application folder.
        if (relativePath[0] == '|') {
            CFileSp resolved;
            TALMO_RETURN_IF_ERROR(resolved.Set(relativePath));
            path = resolved.Path();
        } else {
            path = rsutil::JoinPath(ApplicationFolder(), relativePath);
        }
    }
    if (!rsutil::IsFolder(path)) return kTalmoFileNotFound;
    return RWalk(path);
}

long CFolderWalk::RWalk(const std::string& path) {
    // Asked once per folder, before it is listed. Answering 0 skips the folder and keeps the files
    // collected so far.
    if (rsutil::UserCancelPressed()) return 0;
    std::vector<std::string> names;
    if (!FwalkList(path, names)) return kTalmoIOError;
    for (const std::string& name : names) {
        const std::string entry = rsutil::JoinPath(path, name);
        // A link to a folder is no folder of this walk.
        if (rsutil::IsFolder(entry)) {
            // The |continue| below also covers folders that are not entered, so a folder named
            // like an image is not taken for a file.
            if (subFolders_ && !FwalkIsLink(entry)) TALMO_RETURN_IF_ERROR(RWalk(entry));
            continue;
        }
        if (!CRastrel_InternalRW::IsReadableFileName(entry.c_str())) continue;
        try {
            // The entry belongs to this local until the move; when Set refuses the path it is
            // freed and the table stays as it was.
            auto file = std::make_unique<CFileSp>();
            if (file->Set(entry.c_str()) != 0) continue;
            files_.push_back(std::move(file));
        } catch (const std::bad_alloc&) {
            return kTalmoMemory;
        }
    }
    return 0;
}

// --- options and the folder cursor ---------------------------------------------------

void CRastrel_Options::Set_Option_FolderwalkSubfolders(unsigned char on) {
    gFwalkSubFolders = on != 0;
}

unsigned char CRastrel_Options::Option_FolderwalkSubfolders() {
    return gFwalkSubFolders ? 1 : 0;
}

long CFolderCursor::Open(const CFileSp& file) {
    Close();
    const std::string path = file.Path();
    // |file| itself need not exist: for a path that is no folder, its parent is listed.
    folder_ = rsutil::IsFolder(path) ? path : rsutil::FolderOf(path);
    // An empty |folder_| marks a closed cursor, so a failed Open leaves Next answering -43. The
    // entries are a snapshot; later changes in the folder do not show.
    if (!rsutil::IsFolder(folder_) || !FwalkList(folder_, entries_)) {
        folder_.clear();
        return kTalmoFileNotFound;
    }
    return 0;
}

long CFolderCursor::Next(long& index, CFileSp& file) const {
    if (folder_.empty()) return kTalmoFileNotFound;
    // Tested before the range, or index 0 in an empty folder would give -43 in place of 213.
    if (entries_.empty()) return kFwalkEmptyFolder;
    if (index < 0 || std::size_t(index) >= entries_.size()) return kTalmoFileNotFound;
    // |index| moves on after Set succeeded, so a failing call leaves it where it was.
    TALMO_RETURN_IF_ERROR(
        file.Set(rsutil::JoinPath(folder_, entries_[std::size_t(index)]).c_str()));
    ++index;
    return 0;
}

void CFolderCursor::Close() {
    folder_.clear();
    entries_.clear();
}

// --- favourites and moved files ------------------------------------------------------

long CRastrel_Utilities_File::AddFolderToListOfFavoriteFolders(CFileSp& file) {
    // A full list is left as it is. Folders are not compared, so adding one twice uses two of the
    // six places.
    if (gFwalkFavorites.size() >= kMaxFavorites) return 1;
    const std::string path = file.Path();
    gFwalkFavorites.push_back(rsutil::IsFolder(path) ? path : rsutil::FolderOf(path));
    return 0;
}

std::size_t CRastrel_Utilities_File::FavoriteFolderCount() {
    return gFwalkFavorites.size();
}

void CRastrel_Utilities_File::ClearListOfFavoriteFolders() {
    gFwalkFavorites.clear();
}

long CRastrel_Utilities_File::FileExists_IfNot_FindIt(CFileSp& file, unsigned char* found,
                                                      unsigned char searchFavorites,
                                                      unsigned char askUser,
                                                      unsigned char addToFavorites) {
    unsigned char ignored = 0;
    // |found| may be null; the reference gives the code below one place to write to either way.
    unsigned char& isFound = found != nullptr ? *found : ignored;
    isFound = 0;
    if (rsutil::FileExists(file.Path())) return 0;
    const std::string name = rsutil::NameOf(file.Path());
    if (searchFavorites && !name.empty()) {
        // A copy, so that the default image folder can be searched last without becoming a
        // favourite.
        std::vector<std::string> places = gFwalkFavorites;
        char images[sLibraryTexts::kBytes];
        ReadLibraryText(images, 151, 3, sizeof images, "");
        places.push_back(rsutil::JoinPath(ApplicationFolder(), images));
        for (const std::string& folder : places) {
            const std::string candidate = rsutil::JoinPath(folder, name);
            CFileSp moved;
            if (rsutil::FileExists(candidate) && moved.Set(candidate.c_str()) == 0) {
                file = moved;
                isFound = 1;
                return 0;
            }
        }
    }
    char ask[256];
    ReadLibraryText(ask, 190, 1, sizeof ask, "");
    // Without anyone to work the dialogs the question cannot be put.
    if (askUser && ask[0] != '\0' && FileDialogsCanAsk()) {
        CPlatform::NotifyError((std::string(file.Path()) + "\n\n" + ask).c_str());
        CRastrel_AppCallbacks::CallIdle();
        for (;;) {
            // Each round starts again from the missing file's path, and |file| changes only once
            // the choice is known to exist.
            CFileSp chosen = file;
            std::uint32_t type = 0;
            const long status = rsdialog::OpenImageFile(chosen, type);
            if (status != 0) return status;
            if (rsutil::FileExists(chosen.Path())) {
                file = chosen;
                isFound = 1;
                // The answer is ignored: a full list of favourites does not undo the find.
                if (addToFavorites) AddFolderToListOfFavoriteFolders(chosen);
                return 0;
            }
        }
    }
    return kTalmoFileNotFound;
}

// --- the internal walker and shortcuts -----------------------------------------------

namespace rsutil {

long WalkFolderFiles(const CFileSp& folder, WalkFilter filter, WalkHandler handler,
                     void* data, bool forceSubFolders) {
    if (!IsFolder(folder.Path())) return kTalmoFileNotFound;
    sFwalkRun run;
    run.filter = filter;
    run.handler = handler;
    run.data = data;
    run.descend = forceSubFolders || gFwalkSubFolders;
    const long result = FwalkFolder(run, folder.Path());
    return run.cancelled ? 24 : result;
}

long ResolveShortcut(const std::string& path, std::string& target) {
    target.clear();
    if (!FwalkIsLink(path)) return 1;
    std::error_code ec;
    // canonical follows a chain of links to its end and fails when the target is missing, which is
    // how a broken link comes to answer 1.
    const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (ec) return 1;
    target = resolved.string();
    return 0;
}

long ResolveShortcutsAlongPath(const std::string& path, std::string& resolved) {
    resolved.clear();
    const std::string words = LibraryTexts().shortcutPrefix;
    // A relative path starts from StartFolder.
    std::string at = !path.empty() && path[0] == '/' ? "/" : StartFolder();
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        // Doubled slashes give empty parts: "/a//b" is walked as "a", then "b".
        if (part.empty() || part == ".") continue;
        std::string next = JoinPath(at, part);
        if (!IsFolder(next)) {
            // For part "Plugins" and words "Shortcut to" this tries "Plugins.lnk", "Shortcut to
            // Plugins.lnk" and "Shortcut to Plugins". A real folder of that name was preferred
            // above.
            for (const std::string& link :
                 {part + ".lnk", words + " " + part + ".lnk", words + " " + part}) {
                std::string target;
                // A link to a plain file is passed over, since the path has to go on from a
                // folder.
                if (ResolveShortcut(JoinPath(at, link), target) == 0 &&
                    IsFolder(target)) {
                    next = target;
                    break;
                }
            }
        }
        // When nothing matched this is a folder still missing; later parts are joined to it and
        // the whole path is made after the loop.
        at = next;
    }
    if (!IsFolder(at) && MakeFolders(at) != 0) return kTalmoIOError;
    resolved = at;
    return 0;
}

void SetUserCancelProbe(UserCancelProbe probe) {
    gFwalkCancelProbe = probe;
}

bool UserCancelPressed() {
    return gFwalkCancelProbe != nullptr ? gFwalkCancelProbe()
                                        : CPlatform::UserCancelDown();
}

}  // namespace rsutil
