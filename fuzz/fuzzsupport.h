// What the harnesses share: the input as a file (readers that take a path
// read it from a memory file, so that a run touches no disk), and the check
// that ends the run with a report when a property does not hold.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace fuzzsupport {

// Ends the run: libFuzzer keeps the input that got here as a finding.
[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, what);
    std::abort();
}

// A path |name| in a folder of this process's own in memory (/dev/shm when
// there is one), for writers that put a new file beside their target.
inline std::string ScratchPath(const char* name) {
    // Never destroyed: the clean-up at exit still needs them.
    static auto* names = new std::set<std::string>();
    static const std::string* folder = [] {
        char pattern[] = "/dev/shm/modeva-fuzz-XXXXXX";
        char fallback[] = "/tmp/modeva-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) made = mkdtemp(fallback);
        if (made == nullptr) Fail("mkdtemp", __FILE__, __LINE__);
        auto* path = new std::string(made);
        // Gone again when the run ends.
        std::atexit([] {
            for (const std::string& n : *names) std::remove((*folder + "/" + n).c_str());
            rmdir(folder->c_str());
        });
        return path;
    }();
    names->insert(name);
    return *folder + "/" + name;
}

// A file in memory holding given bytes, named by a path every reader can
// open for as long as the object lives. One memory file serves every run of
// a process: each object rewrites it. It lies in the scratch folder rather
// than behind /proc/self/fd, whose links cost every open a detour, and is
// cut to its new length after the bytes are written, so that the pages of
// the last run's bytes are written over instead of freed and taken again.
class TMemoryFile {
  public:
    TMemoryFile(const std::uint8_t* data, std::size_t size) : path_(FilePath()) {
        static const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) Fail("open the memory file", __FILE__, __LINE__);
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
            if (n <= 0) Fail("write to the memory file", __FILE__, __LINE__);
            done += static_cast<std::size_t>(n);
        }
        if (ftruncate(fd, off_t(size)) != 0) Fail("ftruncate", __FILE__, __LINE__);
    }
    TMemoryFile(const TMemoryFile&) = delete;
    TMemoryFile& operator=(const TMemoryFile&) = delete;

    const std::string& Path() const { return path_; }
    const char* CPath() const { return path_.c_str(); }

  private:
    static const std::string& FilePath() {
        static const std::string* path = new std::string(ScratchPath("input"));
        return *path;
    }

    const std::string& path_;
};

// The bytes of the file at |path|.
inline std::string ReadBytes(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

}  // namespace fuzzsupport

#define FUZZ_CHECK(condition) \
    ((condition) ? (void)0 : ::fuzzsupport::Fail(#condition, __FILE__, __LINE__))
