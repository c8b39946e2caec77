// File, path, string and memory utilities of the image library.
#include "rastrel/utilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/talmo/talmoerror.h"

namespace rsutil {

namespace {

// Upper limit for StrLen, so a text that lacks its NUL is scanned for at most this many bytes.
constexpr std::size_t kMaxText = 32767;

// Works on ASCII letters alone and ignores the locale; bytes from 128 up pass unchanged.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::size_t StrLen(const char* text) {
    return text == nullptr ? 0 : ::strnlen(text, kMaxText);
}

bool StrCopy(char* dst, const char* src, std::size_t size) {
    // Nothing can be stored here, not even a NUL, so any non-empty source counts as cut.
    if (dst == nullptr || size == 0) {
        return StrLen(src) != 0;
    }
    const std::size_t len = StrLen(src);
    // One byte is kept for the NUL: "abcdef" into 4 bytes gives n = 3, stores "abc" and answers
    // true because 3 < 6.
    const std::size_t n = len < size - 1 ? len : size - 1;
    // A null source has length 0, and this test keeps its pointer away from memmove.
    if (n != 0) {
        std::memmove(dst, src, n);
    }
    dst[n] = '\0';
    return n < len;
}

bool StrAppend(char* dst, const char* src, std::size_t size) {
    if (dst == nullptr || size == 0) {
        return StrLen(src) != 0;
    }
    // The search stops one byte early, so a full buffer without a NUL gives have = size - 1.
    // StrCopy then gets a size of 1 and writes just the terminator in the last byte.
    const std::size_t have = ::strnlen(dst, size - 1);
    return StrCopy(dst + have, src, size - have);
}

int StrCompareNoCase(const char* a, const char* b, std::size_t n) {
    a = a != nullptr ? a : "";
    b = b != nullptr ? b : "";
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes from 128 up sort after ASCII even where char is signed.
        const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        // Both bytes are equal at this point, so a zero means that both texts end here and nothing
        // behind the NULs is read.
        if (ca == 0) {
            return 0;
        }
    }
    return 0;
}

bool EqualPaths(const char* a, const char* b) {
    std::string x(a != nullptr ? a : "", ::strnlen(a != nullptr ? a : "", 1024));
    std::string y(b != nullptr ? b : "", ::strnlen(b != nullptr ? b : "", 1024));
    // The length test keeps the root "/" from becoming an empty path. One slash is removed, so
    // "/a//" and "/a" stay different.
    if (x.size() > 1 && x.back() == '/') x.pop_back();
    if (y.size() > 1 && y.back() == '/') y.pop_back();
    return x == y;
}

void StrUpper(char* text) {
    for (; text != nullptr && *text != '\0'; ++text) {
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
    }
}

void StrLower(char* text) {
    for (; text != nullptr && *text != '\0'; ++text) {
        *text = LowerAscii(*text);
    }
}

std::uint32_t LowerCode(std::uint32_t code) {
    std::uint32_t out = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = LowerAscii(static_cast<char>((code >> shift) & 0xFF));
        // The cast to unsigned char stops a byte of 0x80 or more from being sign-extended over the
        // bytes above it.
        out |= std::uint32_t(static_cast<unsigned char>(c)) << shift;
    }
    return out;
}

void CodeToText(std::uint32_t code, char text[5]) {
    for (int i = 0; i < 4; ++i) {
        // The shifts run 24, 16, 8, 0, so 0x54494646 gives "TIFF". A zero byte in the code ends
        // the text early for string functions.
        text[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    }
    text[4] = '\0';
}

std::uint32_t TextToCode(const char* text) {
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        // The length is tested for each position so that nothing behind the NUL is read. Missing
        // characters count as 0: "AB" becomes 0x41420000, and null becomes 0.
        const char c =
            (text != nullptr && std::strlen(text) > std::size_t(i)) ? text[i] : 0;
        code = code << 8 | static_cast<unsigned char>(c);
    }
    return code;
}

void Sanitise(char* text) {
    for (; text != nullptr && *text != '\0'; ++text) {
        // Without the cast, bytes from 128 up would be negative where char is signed and would all
        // be blanked.
        const auto c = static_cast<unsigned char>(*text);
        if (!((c >= 32 && c <= 126) || (c >= 128 && c <= 217))) {
            *text = ' ';
        }
    }
}

const std::string& StartFolder() {
    // Initialised once, on the first call, so a later change of the current folder does not move
    // the paths built on it. If the current folder cannot be read, the empty string becomes "/".
    static const std::string folder = [] {
        std::error_code ec;
        std::string f = std::filesystem::current_path(ec).string();
        if (f.empty() || f.back() != '/') f.push_back('/');
        return f;
    }();
    return folder;
}

std::string FullPath(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    return StartFolder() + path;
}

std::string RelativePath(const std::string& path) {
    const std::string& start = StartFolder();
    // The start folder ends in '/', so with "/home/pics/" the path "/home/pics2/a" does not match.
    // The path must also be longer, so the start folder itself comes back unchanged rather than
    // empty.
    if (path.size() > start.size() && path.compare(0, start.size(), start) == 0) {
        return path.substr(start.size());
    }
    return path;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtensionOf(const std::string& path) {
    // Searching the name alone keeps a dot in a folder from counting: "/a.b/c" has no extension.
    const std::string name = NameOf(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return std::string();
    return name.substr(dot, 5);
}

bool HasExtension(const std::string& path, const std::string& extension) {
    // The size test keeps the pointer below from starting before the text. An empty extension
    // matches nothing.
    if (extension.empty() || extension.size() > 5 || path.size() < extension.size()) {
        return false;
    }
    return StrCompareNoCase(path.c_str() + path.size() - extension.size(),
                            extension.c_str()) == 0;
}

std::string ChangeExtension(const std::string& path, const std::string& extension) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder, so "/a.b/c" gets the extension appended
    // instead of being cut at "/a".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return path + extension;
    }
    return path.substr(0, dot) + extension;
}

std::string RemoveTrailingSlash(const std::string& path) {
    if (path.size() > 1 && path.back() == '/') return path.substr(0, path.size() - 1);
    return path;
}

std::string NextUniqueName(const std::string& name) {
    std::string out = name;
    // The last group of digits anywhere in the name, extension included.
    std::size_t end = out.size();
    while (end > 0 && !std::isdigit(static_cast<unsigned char>(out[end - 1]))) --end;
    // With no digit found, "photo.jpg" becomes "photo001.jpg"; a name without a dot gets the
    // digits at its end.
    if (end == 0) {
        const std::size_t dot = out.rfind('.');
        out.insert(dot == std::string::npos ? out.size() : dot, "001");
        return out;
    }
    // Count up from the last digit, carrying to the left.
    std::size_t i = end;
    // Each 9 turns to 0 and passes the carry on: "scan009" goes to "scan000" and then "scan010".
    // Digits in the extension count too, so "photo.jp2" gives "photo.jp3".
    while (i > 0) {
        char& c = out[i - 1];
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            // A carry past the first digit turns the character before into one.
            c = '1';
            return out;
        }
        if (c != '9') {
            ++c;
            return out;
        }
        c = '0';
        --i;
    }
    // Reached when the digits run to the start of the name and all were 9: "99" is now "00" and
    // becomes "100".
    out.insert(0, "1");
    return out;
}

std::string UniquePath(const std::string& path) {
    const std::string folder = FolderOf(path);
    std::string name = NameOf(path);
    // Bounded: a name's counter cannot run for ever.
    for (int guard = 0; guard < 100000 && FileExists(folder + name); ++guard) {
        // The folder is split off beforehand, so digits in folder names are left alone.
        name = NextUniqueName(name);
    }
    return folder + name;
}

long SpecFromFileSp(const CFileSp& fileSp, FSSpec& location) {
    location = FSSpec{};
    // The limit includes the NUL, so 259 bytes is the longest path that fits. The record was
    // emptied first and stays so on failure.
    if (std::strlen(fileSp.Path()) >= FSSpec::kPathBytes) {
        return 19;
    }
    std::strcpy(location.path, fileSp.Path());
    return 0;
}

CFileSp FileSpFromSpec(const FSSpec& location) {
    CFileSp fileSp;
    // The path must hold its NUL within the 260 bytes before it is used as a C string; otherwise
    // the result stays empty. The two words are not passed on.
    if (location.path[0] != '\0' &&
        ::memchr(location.path, 0, FSSpec::kPathBytes) != nullptr) {
        fileSp.Set(location.path);
    }
    return fileSp;
}

void StoreSpec(const FSSpec& location, unsigned char* out) {
    for (int w = 0; w < 2; ++w) {
        for (int b = 0; b < 4; ++b) {
            // Shifting makes the stored order the same on any host: 0x01020304 is written as 04 03
            // 02 01. The caller provides kStoredBytes of room.
            out[w * 4 + b] = static_cast<unsigned char>(location.words[w] >> (8 * b));
        }
    }
    std::memcpy(out + 8, location.path, FSSpec::kPathBytes);
}

long LoadSpec(const unsigned char* in, FSSpec& location) {
    location = FSSpec{};
    // Tested before anything is taken over, so a refused record leaves the location empty.
    if (::memchr(in + 8, 0, FSSpec::kPathBytes) == nullptr) {
        return 1;
    }
    for (int w = 0; w < 2; ++w) {
        for (int b = 0; b < 4; ++b) {
            // The OR relies on the words having been zeroed by the reset above.
            location.words[w] |= std::uint32_t(in[w * 4 + b]) << (8 * b);
        }
    }
    std::memcpy(location.path, in + 8, FSSpec::kPathBytes);
    return 0;
}

bool FileExists(const std::string& path) {
    struct stat info;
    // stat follows symbolic links, so a link to a file counts and a dangling one does not.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

long MakeFolders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The outcome is judged by whether the folder is there, not by the error code, so a folder
    // that already exists is a success.
    return IsFolder(path) ? 0 : kTalmoIOError;
}

long ReadRange(const std::string& path, long long offset, std::size_t count,
               std::string& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? kTalmoFileNotFound : kTalmoIOError;
    }
    long status = 0;
    // A negative offset is taken from the end: offset -5 with count 5 reads the last five bytes.
    // Going back past the start makes lseek fail.
    const off_t at =
        ::lseek(fd, static_cast<off_t>(offset), offset < 0 ? SEEK_END : SEEK_SET);
    if (at < 0) {
        status = kTalmoIOError;
    } else {
        out.resize(count);
        std::size_t got = 0;
        // One read may deliver less than was asked for, so it is repeated until the count is
        // reached or the file ends.
        while (got < count) {
            const ssize_t n = ::read(fd, out.data() + got, count - got);
            if (n <= 0) break;
            got += std::size_t(n);
        }
        // A short range is an error, yet the bytes that were read stay in the output.
        if (got < count) {
            out.resize(got);
            status = kTalmoIOError;
        }
    }
    ::close(fd);
    return status;
}

long ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& out) {
    out.clear();
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? kTalmoFileNotFound : kTalmoIOError;
    }
    // Anything but a regular file is refused, as its reported size would not tell how much there
    // is to read. The limit is tested before memory is reserved.
    if (!S_ISREG(info.st_mode) || std::uint64_t(info.st_size) > maxBytes) {
        return kTalmoIOError;
    }
    return ReadRange(path, 0, std::size_t(info.st_size), out);
}

long WriteAt(const std::string& path, long long offset, const std::string& bytes,
             bool cut) {
    // Opened without truncation, so bytes outside the written range survive unless a cut is asked
    // for. Folders are created only after this first attempt fails.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && !FolderOf(path).empty()) {
        MakeFolders(FolderOf(path));
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
        return kTalmoIOError;
    }
    long status = 0;
    // Any negative offset appends, and the position found is the old end of the file.
    const off_t at = offset < 0 ? ::lseek(fd, 0, SEEK_END)
                                : ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
    if (at < 0) {
        status = kTalmoIOError;
    } else {
        std::size_t put = 0;
        while (put < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
            if (n <= 0) break;
            put += std::size_t(n);
        }
        if (put < bytes.size()) {
            status = kTalmoIOError;
        } else if (cut && ::ftruncate(fd, at + static_cast<off_t>(put)) != 0) {
            status = 1;
        }
    }
    // A delayed write error can surface at close, so it counts as a failure, but it does not
    // replace an earlier status.
    if (::close(fd) != 0 && status == 0) {
        status = kTalmoIOError;
    }
    return status;
}

CFileSp MakeTemporarySpec(const CFileSp& target) {
    const std::string folder = FolderOf(target.Path());
    // Staying in the target's folder keeps both names on one file system, which rename needs. For
    // "a.bmp" in process 41 the name is ".a.bmp.part41"; if that exists, UniquePath counts up to
    // ".a.bmp.part42".
    const std::string base = "." + NameOf(target.Path()) + ".part" +
                             std::to_string(static_cast<long>(::getpid()));
    CFileSp temp;
    temp.Set(UniquePath(folder + base).c_str());
    return temp;
}

long RenameOver(const CFileSp& from, const CFileSp& to) {
    // POSIX rename replaces an existing target in one step, so a reader finds either the old file
    // or the new one.
    return std::rename(from.Path(), to.Path()) == 0 ? 0 : kTalmoIOError;
}

CFileSp LibraryResourceFile() {
    CFileSp nested("|velmos|data|rastrel.dat");
    if (FileExists(nested.Path())) {
        return nested;
    }
    // Returned without a look at the disk, so the caller must be ready for it not to exist.
    return CFileSp("|rastrel.dat");
}

}  // namespace rsutil
