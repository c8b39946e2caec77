// What the processor runs, asked once at start-up: the renderer's lane
// paths are chosen by it.
#pragma once

namespace drask {

#if defined(__x86_64__) && defined(__GNUC__)
inline const bool processorHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
inline const bool processorHasAvx2 = false;
#endif

}  // namespace drask
