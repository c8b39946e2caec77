// RunWithHeapLimit: runs a piece of code in a child process whose memory
// may grow by a limit and no more, and tells how it ended.
//
//   parent --fork--> child: limit set, body run, _exit(code)
//          <-waitpid-
//
// An address-space limit (RLIMIT_AS) cannot serve under AddressSanitizer,
// which reserves terabytes of address space for its shadow memory at start.
// There the allocator's hooks count the bytes held instead and end the child
// as soon as the blocks allocated since the start, less those freed, pass
// the limit; the body never gets to touch memory beyond it. Without the
// sanitizer the limit is RLIMIT_AS: the address space in use plus |limit|.
// Either way the child leaves through _exit, so nothing of the parent's
// (its tests' exit handlers, the leak check) runs twice.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

extern "C" {
// The sanitizers' allocator interface; weak, so that a build without them
// links and finds them null.
__attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t),
    void (*free_hook)(const volatile void*));
__attribute__((weak)) std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}

namespace memorylimit {

// How a limited run ended.
enum eOutcome : int {
    kWithinLimit = 0,  // the body ran to its end and answered true
    kFailed = 1,       // the body answered false or threw
    kOverLimit = 3,    // the memory grew past the limit
    kNoChild = 4,      // the child could not be started or was killed
};

inline std::atomic<std::int64_t> gHeld{0};
inline std::int64_t gLimit = 0;

inline void CountAllocation(const volatile void*, std::size_t size) {
    if (gHeld.fetch_add(static_cast<std::int64_t>(size)) +
            static_cast<std::int64_t>(size) >
        gLimit) {
        static const char kMessage[] = "heap limit passed\n";
        (void)!write(2, kMessage, sizeof kMessage - 1);
        _exit(kOverLimit);
    }
}

inline void CountFree(const volatile void* p) {
    if (p != nullptr) {
        gHeld.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)));
    }
}

// The address space of this process in bytes (first field of statm, pages).
inline std::uint64_t AddressSpaceInUse() {
    unsigned long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return static_cast<std::uint64_t>(pages) *
           static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Runs |body| (a callable answering bool) in a child process whose memory
// may grow by at most |limit| bytes.
template <typename TBody>
eOutcome RunWithHeapLimit(std::uint64_t limit, TBody&& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return kNoChild;
    if (child == 0) {
        gLimit = static_cast<std::int64_t>(limit);
        if (__sanitizer_install_malloc_and_free_hooks != nullptr &&
            __sanitizer_get_allocated_size != nullptr) {
            __sanitizer_install_malloc_and_free_hooks(CountAllocation, CountFree);
        } else {
            const rlim_t cap = static_cast<rlim_t>(AddressSpaceInUse() + limit);
            const rlimit r{cap, cap};
            if (setrlimit(RLIMIT_AS, &r) != 0) _exit(kNoChild);
        }
        int code = kFailed;
        try {
            code = body() ? kWithinLimit : kFailed;
        } catch (const std::bad_alloc&) {
            code = kOverLimit;
        } catch (...) {
            code = kFailed;
        }
        _exit(code);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return kNoChild;
    return static_cast<eOutcome>(WEXITSTATUS(status));
}

}  // namespace memorylimit
