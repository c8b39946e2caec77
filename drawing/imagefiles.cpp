// File helpers of the image codecs: size limits, reading, and writing through
// a file beside the target that replaces it only when complete.
#include "drawing/imagecodecs_internal.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imagecodecs {

bool IsAcceptableSize(std::int64_t width, std::int64_t height) {
    return width >= 0 && height >= 0 && width <= kMaxImageSide &&
           height <= kMaxImageSide && width * height <= kMaxImagePixels;
}

TInputFile::TInputFile(const char* path) : file_(std::fopen(path, "rb")) {}

TInputFile::~TInputFile() {
    if (file_ != nullptr) std::fclose(file_);
}

long TInputFile::BytesLeft() const {
    struct stat info;
    const long position = std::ftell(file_);
    if (position < 0 || fstat(fileno(file_), &info) != 0 || !S_ISREG(info.st_mode)) {
        return -1;
    }
    return info.st_size > position ? static_cast<long>(info.st_size - position) : 0;
}

TReplacingFile::TReplacingFile(const char* target) : target_(target) {
    // The new file gets a short hidden name of its own in the target's
    // folder (so that the final rename stays on one file system and a target
    // name at the length limit still works) and the permissions a plain
    // fopen would give it.
    static unsigned serial = 0;
    const std::size_t slash = target_.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ =
            folder + ".~" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        const int fd =
            open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        file_ = fdopen(fd, "wb");
        if (file_ == nullptr) {
            close(fd);
            unlink(temporary_.c_str());
        }
        return;
    }
    temporary_.clear();
}

TReplacingFile::~TReplacingFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
        unlink(temporary_.c_str());
    }
}

bool TReplacingFile::Commit() {
    if (file_ == nullptr) return false;
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && fsync(fileno(file_)) == 0;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    ok = ok && std::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (!ok) unlink(temporary_.c_str());
    return ok;
}

}  // namespace imagecodecs
