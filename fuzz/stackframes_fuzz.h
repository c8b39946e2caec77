// The stack frames the address sanitizer keeps for its use-after-return
// check, made cheap for harnesses whose reader throws (or jumps out) on
// bad input.
//
// Each function with an addressed local gets its frame from a per-thread
// pool of "fake" frames. An exception (or a long jump) leaves the frames it
// unwinds marked as used; the sanitizer collects them at the next frame it
// hands out, but only those deeper than that frame, and every collection
// scans the whole pool.
// With the default pool (one megabyte per frame size) the scans and the
// frames left behind cost more than the reader itself. So the pool is made
// small (64 KiB per size: a few hundred frames deep, which no reader nests),
// and each run starts with a collection from the harness's own depth, which
// frees everything the previous run's exception left. The check itself
// stays on; deeper frames than the pool holds fall back to the real stack.
//
// Include this header in exactly one file of a harness: it defines the
// sanitizer's default options for the process (the ASAN_OPTIONS of a run
// still come on top).
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MODEVA_FUZZ_ASAN 1
#endif
#endif

#ifdef MODEVA_FUZZ_ASAN
#include <sanitizer/asan_interface.h>

extern "C" const char* __asan_default_options() {
    return "max_uar_stack_size_log=16";
}
#endif

namespace fuzzsupport {

// Frees the fake frames an exception of an earlier run left behind; call it
// first in LLVMFuzzerTestOneInput.
[[gnu::noinline]] inline void ReleaseStackFrames() {
#ifdef MODEVA_FUZZ_ASAN
    // What the sanitizer does before every throw: marks the pool for a
    // collection...
    __asan_handle_no_return();
    // ...which runs when the next frame is handed out: this one, so that
    // everything below the harness is collected.
    volatile char frame[16];
    frame[0] = 0;
    asm volatile("" : : "r"(frame) : "memory");
#endif
}

}  // namespace fuzzsupport
