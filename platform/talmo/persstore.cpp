// The persistent data store.
#include "platform/talmo/persstore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/talmo/filesp.h"
#include "platform/talmo/talmoerror.h"

namespace {

constexpr char kMagic[] = "MDVPERS1";
constexpr std::size_t kMagicSize = 8;

// Shifting writes the low byte first whatever the machine's own byte order: 258 becomes 02 01 00
// 00.
void PutU32(std::string* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// |at| must not lie beyond the end of |in|: the sizes are unsigned, and the subtraction would wrap
// to a huge number. On failure the position stays where it was.
bool GetU32(const std::string& in, std::size_t* at, std::uint32_t* v) {
    if (in.size() - *at < 4) {
        return false;
    }
    *v = 0;
    for (int i = 0; i < 4; ++i) {
        *v |= std::uint32_t(std::uint8_t(in[*at + i])) << (8 * i);
    }
    *at += 4;
    return true;
}

// The length is compared with the bytes left after it, not added to the position, so a huge length
// cannot overflow the check. After a failure |at| may already stand past the length, so the caller
// has to give up on the input.
bool GetField(const std::string& in, std::size_t* at, std::string* field) {
    std::uint32_t length = 0;
    if (!GetU32(in, at, &length) || in.size() - *at < length) {
        return false;
    }
    field->assign(in, *at, length);
    *at += length;
    return true;
}

void PutField(std::string* out, const std::string& field) {
    PutU32(out, static_cast<std::uint32_t>(field.size()));
    out->append(field);
}

// Creates |folder| and the folders above it as needed.
void MakeFolders(const std::string& folder) {
    // The search starts at 1 so that the slash of an absolute path is not taken for a folder of
    // its own. "/a/b" makes "/a" and then, with no slash left, the whole "/a/b". The results of
    // mkdir are ignored because a folder that exists also fails; a folder that is really missing
    // shows when the file is opened.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos) {
            break;
        }
    }
}

}  // namespace

std::string CPersStore::DefaultPath() {
    std::string folder = CFileSp::UserDataFolder();
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder + "persistent.dat";
}

long CPersStore::Load() {
    // Emptied first, so that no entries from an earlier load survive when the file is missing or
    // cannot be opened.
    entries_.clear();
    std::ifstream file(path_, std::ios::binary);
    if (!file) {
        return errno == ENOENT ? kTalmoNoErr : TalmoErrnoError_(errno);
    }
    const std::string in((std::istreambuf_iterator<char>(file)),
                         std::istreambuf_iterator<char>());
    std::size_t at = kMagicSize;
    std::uint32_t count = 0;
    // The size test has to come first: it guarantees that position 8 lies within the data, as
    // GetU32 requires.
    bool good = in.size() >= kMagicSize && in.compare(0, kMagicSize, kMagic) == 0 &&
                GetU32(in, &at, &count);
    // Each entry takes at least its three lengths.
    good = good && count <= (in.size() - at) / 12;
    for (std::uint32_t i = 0; good && i < count; ++i) {
        std::string section, key, value;
        good = GetField(in, &at, &section) && GetField(in, &at, &key) &&
               GetField(in, &at, &value);
        if (good) {
            entries_[{section, key}] = value;
        }
    }
    // Bytes left over after the last entry also make the file malformed. Entries read up to the
    // fault are dropped, so callers see a whole store or an empty one.
    if (!good || at != in.size()) {
        entries_.clear();
        setAside_ = true;
        return kTalmoBadContainer;
    }
    return kTalmoNoErr;
}

long CPersStore::Atom(const std::string& section, const std::string& key,
                      std::string* value) const {
    auto it = entries_.find({section, key});
    if (it == entries_.end()) {
        return kTalmoNoResource;
    }
    *value = it->second;
    return kTalmoNoErr;
}

long CPersStore::Add(const std::string& section, const std::string& key,
                     const std::string& value) {
    entries_[{section, key}] = value;
    return Write();
}

long CPersStore::Write() {
    std::string out(kMagic, kMagicSize);
    PutU32(&out, static_cast<std::uint32_t>(entries_.size()));
    // The map keeps its entries sorted by section and then key, so equal contents give the same
    // bytes whatever the order of the additions.
    for (const auto& [where, value] : entries_) {
        PutField(&out, where.first);
        PutField(&out, where.second);
        PutField(&out, value);
    }
    const std::size_t slash = path_.rfind('/');
    // A path without a slash lies in the current folder, and one whose only slash comes first lies
    // in the root; neither needs a folder made.
    if (slash != std::string::npos && slash > 0) {
        MakeFolders(path_.substr(0, slash));
    }
    // The temporary lies in the store's own folder because rename works only within one file
    // system; the process id keeps two programs from writing the same temporary.
    const std::string temp = path_ + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return TalmoErrnoError_(errno);
    }
    std::size_t done = 0;
    // write may take fewer bytes than offered, so the loop goes on from |done|; a call interrupted
    // by a signal is simply repeated.
    while (done < out.size()) {
        const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Kept before close and unlink, either of which may overwrite errno.
            const int error = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return TalmoErrnoError_(error);
        }
        done += static_cast<std::size_t>(n);
    }
    // The data is forced to disk before the rename, so that the store's name does not pass to a
    // file whose contents are still on their way.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temp.c_str());
        return kTalmoIOError;
    }
    // The malformed file is moved only once its replacement is completely written. The flag is
    // then cleared, or the next write would move a good store over the ".bad" copy.
    if (setAside_) {
        std::rename(path_.c_str(), (path_ + ".bad").c_str());
        setAside_ = false;
    }
    if (std::rename(temp.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return TalmoErrnoError_(error);
    }
    return kTalmoNoErr;
}
