// The texture edits folder.
#include "app/document/textureeditsfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool IsFolder(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// The names in the folder |path| but "." and "..".
std::vector<std::string> Entries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

}  // namespace

std::string TextureEditsFolderName(const std::string& documentName) {
    return documentName + " Edits";
}

bool MoveTextureEditsFolder(const std::string& from, const std::string& to) {
    if (!IsFolder(from)) {
        return true;
    }
    if (from == to) {
        return false;
    }
    if (!Exists(to) && ::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    if (!IsFolder(to) && ::mkdir(to.c_str(), 0777) != 0) {
        return false;
    }
    for (const std::string& name : Entries(from)) {
        const std::string source = from + "/" + name;
        const std::string target = to + "/" + name;
        // A file the new folder holds already is kept there, and this one
        // stays behind. renameat2 with RENAME_NOREPLACE would close the gap
        // between the test and the move; the folder is the program's own.
        if (!Exists(target)) {
            (void)::rename(source.c_str(), target.c_str());
        }
    }
    return ::rmdir(from.c_str()) == 0;
}
