// Visiting the files of folders, and finding files that moved.
//
// Three walks: CFolderWalk collects the readable image files of a folder
// (and, when asked, of its sub-folders) for the application; the internal
// walker hands every file of a folder to a filter and a handler and
// follows shortcuts (the plug-in registry walks its folders with it); the
// folder cursor steps through a folder's entries by index. Listings are
// sorted by name, so every walk visits files in the same order on every
// run.
//
// Shortcuts are symbolic links here. CFolderWalk does not follow links to
// folders; the internal walker does, once per folder, so that a link
// pointing back up the tree cannot make a walk endless.
//
// CRastrel_Utilities_File keeps up to six favourite folders for the
// program run and looks for a file that is not where a document says:
// first by name in the favourites and the default image folder, then by
// asking the user through the open dialog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/talmo/filesp.h"
#include "platform/talmo/mempool.h"
#include "rastrel/options.h"
#include "rastrel/rastrelexport.h"

// Collects the readable image files of a folder. Copies are not allowed:
// the table of found files belongs to one walker.
class RASTREL_EXPORT CFolderWalk : public CBaseObject {
  public:
    CFolderWalk();
    ~CFolderWalk() override;

    // Walks |folder|, or when it is null the folder |relativePath| names
    // inside the application folder ("|a|b" paths as the framework reads
    // them). Found files are appended to those of earlier walks. 0 (also
    // when the user cancelled: the walk then ends early), -43 when the
    // folder is not there, 9 without memory, 13 for a bad path.
    long Walk(const char* relativePath, const CFileSp* folder, bool subFolders);
    unsigned long FileSpecCount() const {
        return static_cast<unsigned long>(files_.size());
    }
    // The |index|-th file found; null beyond the count.
    const CFileSp* FileSpec(unsigned long index) const;

  protected:
    // Walks |path| (a folder), descending when asked.
    long RWalk(const std::string& path);

  private:
    std::vector<std::unique_ptr<CFileSp>> files_;
    bool subFolders_ = false;
};

// Steps through the entries of one folder by index.
class RASTREL_EXPORT CFolderCursor {
  public:
    CFolderCursor() = default;
    CFolderCursor(const CFolderCursor&) = delete;
    CFolderCursor& operator=(const CFolderCursor&) = delete;

    // Lists the folder |file| names (or the folder holding it): sub-folders
    // and files, sorted. -43 when there is no such folder.
    long Open(const CFileSp& file);
    // Gives entry |index| in |file| and advances |index|; -43 when no entry
    // is left, 213 when the folder is empty.
    long Next(long& index, CFileSp& file) const;
    void Close();

  private:
    std::string folder_;
    std::vector<std::string> entries_;
};

class RASTREL_EXPORT CRastrel_Utilities_File : public CBaseObject {
  public:
    static constexpr std::size_t kMaxFavorites = 6;

    // Keeps the folder of |file| (|file| itself when it is a folder) as a
    // favourite; 1 when six are kept already.
    static long AddFolderToListOfFavoriteFolders(CFileSp& file);
    static std::size_t FavoriteFolderCount();
    static void ClearListOfFavoriteFolders();

    // 0 with |found| 0 when |file| exists. Otherwise, with
    // |searchFavorites|, the file's name is looked for in the favourite
    // folders, then in the default image folder: the first that exists
    // replaces |file| (|found| 1, result 0). Otherwise, with |askUser|,
    // the user is told which file is missing and asked for it through the
    // open dialog (when anyone can answer dialogs) until a file is chosen (it
    // replaces |file|, |found| 1, and with |addToFavorites| its folder becomes a
    // favourite) or the dialog is cancelled (24). -43 when nothing was found.
    static long FileExists_IfNot_FindIt(CFileSp& file, unsigned char* found,
                                        unsigned char searchFavorites,
                                        unsigned char askUser,
                                        unsigned char addToFavorites);
};

namespace rsutil {

// The internal walker's filter (false skips the file) and handler (a
// non-zero answer ends the walk with it).
using WalkFilter = bool (*)(const CFileSp& file, void* data);
using WalkHandler = long (*)(const CFileSp& file, void* data);

// Hands every file of |folder| to |filter| (when given) and then to
// |handler| with |data|; descends into sub-folders when the option or
// |forceSubFolders| says so, and follows links (a link to a folder is a
// folder, a broken link ends the walk with 1). The user-cancel key is read
// every 32 entries: 24 when pressed. Else 0, the handler's answer, or -43
// when |folder| is not a folder.
RASTREL_EXPORT long WalkFolderFiles(const CFileSp& folder, WalkFilter filter,
                                    WalkHandler handler, void* data,
                                    bool forceSubFolders);

// The target of the link |path| in |target|; 1 when |path| is no link or
// its target is not there.
RASTREL_EXPORT long ResolveShortcut(const std::string& path, std::string& target);
// Resolves |path| component by component: a component that is not a folder
// is looked for as a link named like it with ".lnk" after it, then as one
// named with the shortcut words (text (152, 5)) and a blank in front of it;
// the rest of the path continues from a found link's target. The folder is
// made when it is still missing. 0 with |resolved| set, -36 when it cannot
// be made.
RASTREL_EXPORT long ResolveShortcutsAlongPath(const std::string& path,
                                              std::string& resolved);

// How the walks ask whether the user pressed the cancel key; null restores
// the framework's key state. For tests.
using UserCancelProbe = bool (*)();
RASTREL_EXPORT void SetUserCancelProbe(UserCancelProbe probe);
RASTREL_EXPORT bool UserCancelPressed();

}  // namespace rsutil
