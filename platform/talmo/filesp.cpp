// File references and POSIX files.
#include "platform/talmo/filesp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

#include "platform/talmo/talmoerror.h"

#ifndef MODEVA_DATA_DIR
// Used only if the build does not name a data folder.
#define MODEVA_DATA_DIR "/usr/share/modeva"
#endif

namespace {

// A static inside a function is built on first use, so it is ready even for callers that run
// during static initialisation. Empty means no override.
std::string& InstallFolderOverride() {
    static std::string folder;
    return folder;
}

std::string& UserFolderOverride() {
    static std::string folder;
    return folder;
}

// Follows symbolic links and accepts a folder as well as a file. Any stat failure, a denied folder
// included, counts as not there.
bool FileIsThere(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Callers pass errno at once, before another system call can change it.
long Fail(int error) {
    return SetErr_(TalmoErrnoError_(error));
}

}  // namespace

std::string CFileSp::InstallDataFolder() {
    return InstallFolderOverride().empty() ? std::string(MODEVA_DATA_DIR)
                                           : InstallFolderOverride();
}

// The override wins, then XDG_DATA_HOME, then the default below HOME. The folder is only named
// here, not created.
std::string CFileSp::UserDataFolder() {
    if (!UserFolderOverride().empty()) {
        return UserFolderOverride();
    }
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative value is passed over, as it would change meaning with the working directory.
    if (xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg) + "/modeva";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share/modeva";
}

void CFileSp::SetUserDataFolder(const std::string& folder) {
    UserFolderOverride() = folder;
}

void CFileSp::SetInstallDataFolder(const std::string& folder) {
    InstallFolderOverride() = folder;
}

// A path starting with a bar is looked up in the data folders; any other is taken as it stands,
// whether or not it exists. path_ is cleared first, so a failed Set leaves the reference empty.
long CFileSp::Set(const char* path) {
    path_.clear();
    if (path == nullptr || path[0] == '\0') {
        return SetErr_(kTalmoBadParameter);
    }
    if (path[0] != '|') {
        path_ = path;
        return SetErr_(kTalmoNoErr);
    }
    std::string relative;
    TALMO_RETURN_IF_ERROR(ResolveUniversalRP(path, &relative, kRelative));
    const std::string user = UserDataFolder() + "/" + relative;
    const std::string install = InstallDataFolder() + "/" + relative;
    // A user's file hides the installed one of the same name. If neither exists the user path is
    // chosen, so a new file goes to the user's folder.
    path_ = (FileIsThere(user) || !FileIsThere(install)) ? user : install;
    return SetErr_(kTalmoNoErr);
}

// Gives the path below the data folders if kRelative is set, otherwise a full path with the user's
// file preferred. On an error the output string is left as it was.
long CFileSp::ResolveUniversalRP(const char* path, std::string* resolved, long flags) {
    if (path == nullptr || path[0] != '|' || resolved == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    // Turn "|a|b" into "a/b", refusing components that would leave the data
    // folders or name nothing.
    std::string relative;
    const std::string text(path + 1);
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = text.find('|', start);
        const std::string part = text.substr(
            start, bar == std::string::npos ? std::string::npos : bar - start);
        // An empty part covers "|" alone, a doubled bar and a bar at the end. A slash is refused
        // because a part such as "x/.." would pass the two dot checks and still climb.
        if (part.empty() || part == "." || part == ".." ||
            part.find('/') != std::string::npos) {
            return SetErr_(kTalmoBadParameter);
        }
        relative += relative.empty() ? part : "/" + part;
        if (bar == std::string::npos) {
            break;
        }
        start = bar + 1;
    }
    if ((flags & kRelative) != 0) {
        *resolved = relative;
        return SetErr_(kTalmoNoErr);
    }
    const std::string user = UserDataFolder() + "/" + relative;
    const std::string install = InstallDataFolder() + "/" + relative;
    *resolved = (FileIsThere(user) || !FileIsThere(install)) ? user : install;
    return SetErr_(kTalmoNoErr);
}

long CFileSp::MakeTemporarySpec() {
    path_.clear();
    const char* tmp = std::getenv("TMPDIR");
    // Only an absolute TMPDIR is used, so the result does not depend on the working directory.
    std::string pattern = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    pattern += "/modeva-XXXXXX";
    // mkstemp proves the folder writable and picks a name no one holds;
    // the file itself is not kept: the caller creates what it needs.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        return Fail(errno);
    }
    ::close(fd);
    ::unlink(pattern.c_str());
    // mkstemp has written the chosen name over the X's in place.
    path_ = pattern;
    return SetErr_(kTalmoNoErr);
}

long CFile::IsOnReadOnlyVolume(const CFileSp& fileSp, unsigned char& readOnly) {
    // Set before anything can fail, so the caller reads 0 after an error.
    readOnly = 0;
    if (fileSp.IsEmpty()) {
        return SetErr_(kTalmoBadParameter);
    }
    // A file not there yet lies on its folder's volume.
    std::string path = fileSp.Path();
    if (!FileIsThere(path)) {
        // For a bare name this is "./", so the working directory's volume is examined.
        path = fileSp.DirectoryName();
    }
    struct statvfs info;
    if (::statvfs(path.c_str(), &info) != 0) {
        return Fail(errno);
    }
    // This is the mount's flag; a file without write permission on a writable volume still gives
    // 0.
    readOnly = (info.f_flag & ST_RDONLY) != 0 ? 1 : 0;
    return SetErr_(kTalmoNoErr);
}

std::string CFileSp::FileName() const {
    const std::size_t slash = path_.rfind('/');
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

// Keeps the slash, so folder plus FileName gives the path again: "/a/b.3dv" splits into "/a/" and
// "b.3dv".
std::string CFileSp::DirectoryName() const {
    const std::size_t slash = path_.rfind('/');
    return slash == std::string::npos ? std::string("./") : path_.substr(0, slash + 1);
}

// The result of Close is dropped here; a caller who must know whether closing worked has to call
// Close itself.
CFile::~CFile() {
    Close();
}

// A folder also counts as existing, though Open accepts only regular files.
long CFile::Exists(const CFileSp& fileSp) {
    if (fileSp.IsEmpty() || !FileIsThere(fileSp.Path())) {
        return SetErr_(kTalmoFileNotFound);
    }
    return SetErr_(kTalmoNoErr);
}

long CFile::Delete(const CFileSp& fileSp) {
    if (fileSp.IsEmpty()) {
        return SetErr_(kTalmoBadParameter);
    }
    // Removes the name; a process that still has the file open keeps its contents until it closes
    // it.
    return ::unlink(fileSp.Path()) == 0 ? SetErr_(kTalmoNoErr) : Fail(errno);
}

long CFile::GetModificationTime(const CFileSp& fileSp, std::int64_t& seconds) {
    if (fileSp.IsEmpty()) {
        return SetErr_(kTalmoBadParameter);
    }
    struct stat info;
    if (::stat(fileSp.Path(), &info) != 0) {
        return Fail(errno);
    }
    seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    return SetErr_(kTalmoNoErr);
}

long CFile::GetModificationTimeNs(const CFileSp& fileSp, std::int64_t& nanoseconds) {
    if (fileSp.IsEmpty()) {
        return SetErr_(kTalmoBadParameter);
    }
    struct stat info;
    if (::stat(fileSp.Path(), &info) != 0) {
        return Fail(errno);
    }
    // The seconds are widened before the multiplication so that it runs in 64 bits: 2 s and 5 ns
    // give 2000000005.
    nanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                  static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    return SetErr_(kTalmoNoErr);
}

// The file held before is closed first, so after a failed Open the object holds no file at all.
long CFile::Open(const CFileSp& fileSp, ePermission permission) {
    Close();
    if (fileSp.IsEmpty()) {
        return SetErr_(kTalmoBadParameter);
    }
    const int flags = (permission == kReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    fd_ = ::open(fileSp.Path(), flags);
    if (fd_ < 0) {
        return Fail(errno);
    }
    struct stat info;
    // Opening a folder for reading succeeds on POSIX, so the kind is checked afterwards, on the
    // descriptor and hence on the very file that was opened. Anything not regular is reported as
    // not found.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        Close();
        return SetErr_(kTalmoFileNotFound);
    }
    return SetErr_(kTalmoNoErr);
}

long CFile::Create(const CFileSp& fileSp, bool replace) {
    Close();
    if (fileSp.IsEmpty()) {
        return SetErr_(kTalmoBadParameter);
    }
    // With replace an existing file is emptied; without it O_EXCL makes open fail if the name is
    // taken. The check and the creation are one step in the kernel.
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
    fd_ = ::open(fileSp.Path(), flags, 0666);
    return fd_ < 0 ? Fail(errno) : SetErr_(kTalmoNoErr);
}

long CFile::Close() {
    if (fd_ < 0) {
        return SetErr_(kTalmoNoErr);
    }
    const int result = ::close(fd_);
    // Cleared even if close failed, so the same number is not closed twice; by then it could
    // belong to another file.
    fd_ = -1;
    return result == 0 ? SetErr_(kTalmoNoErr) : Fail(errno);
}

// count is the bytes wanted on entry and the bytes delivered on return. Asking for 10 with 4 left
// gives count 4 and kTalmoEndOfFile, and those 4 bytes are valid.
long CFile::Read(void* buffer, std::size_t& count) {
    if (fd_ < 0) {
        count = 0;
        return SetErr_(kTalmoNotOpen);
    }
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd_, static_cast<char*>(buffer) + done, count - done);
        // A signal arrived before any data; the read is simply tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // Bytes read before the failure are still reported.
            count = done;
            return Fail(errno);
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    const bool short_read = done < count;
    count = done;
    return SetErr_(short_read ? kTalmoEndOfFile : kTalmoNoErr);
}

// Loops because the system may take fewer bytes than offered. After an error part of the buffer
// may already be in the file, and the position has moved by that much.
long CFile::Write(const void* buffer, std::size_t count) {
    if (fd_ < 0) {
        return SetErr_(kTalmoNotOpen);
    }
    std::size_t done = 0;
    while (done < count) {
        const ssize_t put =
            ::write(fd_, static_cast<const char*>(buffer) + done, count - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 sets no errno, so EIO stands in for it; carrying on could loop forever.
        if (put <= 0) {
            return Fail(put < 0 ? errno : EIO);
        }
        done += static_cast<std::size_t>(put);
    }
    return SetErr_(kTalmoNoErr);
}

long CFile::GetPosition(std::uint64_t& position) const {
    if (fd_ < 0) {
        return SetErr_(kTalmoNotOpen);
    }
    // Moving by 0 from the current place reports the position without changing it.
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) {
        return Fail(errno);
    }
    position = static_cast<std::uint64_t>(at);
    return SetErr_(kTalmoNoErr);
}

long CFile::SetPosition(std::uint64_t position) {
    if (fd_ < 0) {
        return SetErr_(kTalmoNotOpen);
    }
    // A position past the end is accepted, and the file grows only when something is written
    // there. One too large for off_t turns negative and lseek refuses it.
    return ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0
               ? Fail(errno)
               : SetErr_(kTalmoNoErr);
}

long CFile::GetSize(std::uint64_t& size) const {
    if (fd_ < 0) {
        return SetErr_(kTalmoNotOpen);
    }
    struct stat info;
    // Asks the descriptor, so the read and write position stays where it is.
    if (::fstat(fd_, &info) != 0) {
        return Fail(errno);
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return SetErr_(kTalmoNoErr);
}
