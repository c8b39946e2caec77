#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings as errors, and runs every test.
# The output ends with CTest's summary; the exit code is CTest's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" --tests
jobs="$(nproc)"

# Threaded code is also checked under ThreadSanitizer (tests labelled tsan).
tsan="$root/build/tsan"
if grep -rqs --include=CMakeLists.txt "MODEVA_TSAN_TESTS" "$root"/zeb_core "$root"/platform 2>/dev/null; then
    cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
          -DMODEVA_SANITIZE=thread -DMODEVA_WERROR=ON -DMODEVA_BENCH=OFF >/dev/null
    cmake --build "$tsan" --parallel "$jobs" --target modeva_tsan_tests
    (cd "$tsan" && ctest -L tsan --output-on-failure -j "$jobs")
fi

build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DMODEVA_SANITIZE="address;undefined" -DMODEVA_WERROR=ON
cmake --build "$build" --parallel "$jobs"
cd "$build"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --output-on-failure -j "$jobs" --timeout 600
