// The host-application layer.
#include "platform/talmoap/talmoapp.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// The pipe beside the lock.
std::string PipePath(const std::string& lockPath) {
    return lockPath + ".activate";
}

// Whether |fd| is a pipe of this user's (not a file or a link planted by
// someone else).
bool OwnPipe(int fd) {
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode) &&
           info.st_uid == ::geteuid();
}

}  // namespace

long CHostTalmoApp::StartUp() {
    const long status = StartUpHost();
    if (status == 0 && lock_ != nullptr && lock_->First()) {
        CInstanceLock* lock = lock_;
        Loop()->SetTimer(this, 0, kActivationPollMs, [this, lock](long) {
            if (lock->ActivationRequested()) {
                Loop()->BackEnd()->Raise();
            }
        });
    }
    return status;
}

CInstanceLock::CInstanceLock(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime != nullptr && runtime[0] != '\0' ? runtime : "/tmp";
    if (folder.back() != '/') {
        folder += '/';
    }
    path_ = folder + name;
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) {
        return;
    }
    // The first copy listens: a pipe of its own, opened for reading and
    // writing so that it never sees the end of it between requests.
    const std::string pipePath = PipePath(path_);
    ::unlink(pipePath.c_str());
    if (::mkfifo(pipePath.c_str(), 0600) == 0) {
        pipe_ = ::open(pipePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (pipe_ >= 0 && !OwnPipe(pipe_)) {
            ::close(pipe_);
            pipe_ = -1;
        }
    }
}

bool CInstanceLock::RequestActivation() const {
    const int fd =
        ::open(PipePath(path_).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    bool sent = OwnPipe(fd) && ::write(fd, "a", 1) == 1;
    ::close(fd);
    return sent;
}

bool CInstanceLock::ActivationRequested() {
    if (pipe_ < 0) {
        return false;
    }
    bool asked = false;
    char bytes[64];
    while (::read(pipe_, bytes, sizeof bytes) > 0) {
        asked = true;
    }
    return asked;
}

CInstanceLock::~CInstanceLock() {
    if (pipe_ >= 0) {
        ::close(pipe_);
        ::unlink(PipePath(path_).c_str());
    }
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}
