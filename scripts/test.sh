#!/usr/bin/env bash
# Installs what is missing, checks the layout of the sources, builds
# everything with AddressSanitizer and UndefinedBehaviorSanitizer, warnings
# as errors and the standard library's assertions, and runs every test (the
# layering check among them), the monkey and the walkthrough of tests/ among
# them. Then the README stage checks the README's commands on a fresh clone
# (scripts/readme-check.sh), and the fuzz stage (scripts/fuzz.sh) builds
# the libFuzzer harnesses with clang and runs each for a bounded time; a
# finding fails the command. The exit code is CTest's, or the later stages'
# when the tests passed.
#
# Switches (environment):
#   MODEVA_TSAN=0         skips the ThreadSanitizer stage (tests labelled tsan)
#   MODEVA_SKIP_FORMAT=1  skips the clang-format check (scripts/check-format.sh)
#   MODEVA_FUZZ=0         skips the fuzz stage
#   MODEVA_FUZZ_SECONDS=n seconds per harness in the fuzz stage (default 30)
#   MODEVA_README=0       skips the README stage (scripts/readme-check.sh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" --tests
jobs="$(nproc)"
# One line per stage with the seconds since the start, to see where the
# command's time goes.
stage() { echo "test.sh: $1 done after $SECONDS s"; }

# Every tracked source file is laid out as .clang-format says. The check
# runs beside the ThreadSanitizer stage; its verdict is awaited after it.
format_pid=""
if [[ "${MODEVA_SKIP_FORMAT:-0}" != 1 ]]; then
    format_log="$(mktemp)"
    "$root/scripts/check-format.sh" "$root" >"$format_log" 2>&1 &
    format_pid=$!
fi
format_verdict() {
    [[ -z "$format_pid" ]] && return 0
    local status=0
    wait "$format_pid" || status=$?
    format_pid=""
    cat "$format_log"
    rm -f "$format_log"
    ((status == 0)) || exit "$status"
    stage "format check"
}

# Threaded code is also checked under ThreadSanitizer, with the address
# space layout fixed (setarch -R): ThreadSanitizer's shadow memory does not
# fit beside the wider randomisation some kernels use.
if [[ "${MODEVA_TSAN:-1}" != 0 ]]; then
    tsan="$root/build/tsan"
    cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
          -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
          -DMODEVA_SANITIZE=thread -DMODEVA_WERROR=ON -DMODEVA_BENCH=OFF >/dev/null
    cmake --build "$tsan" --parallel "$jobs" --target modeva_tsan_tests
    (cd "$tsan" && setarch "$(uname -m)" -R ctest -L tsan --output-on-failure -j "$jobs")
    stage "ThreadSanitizer stage"
fi
format_verdict

# Line tables are all the sanitizers' reports need (-g1): full debug
# information costs compile and link time on every run.
build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
      -DMODEVA_SANITIZE="address;undefined" -DMODEVA_WERROR=ON -DMODEVA_STD_ASSERTIONS=ON
cmake --build "$build" --parallel "$jobs"
stage "test build"
cd "$build"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --output-on-failure -j "$jobs" --timeout 600
stage "tests"

# The README's commands on a fresh clone of what is committed: run.sh
# builds and starts the program (under Xvfb), and the README says what the
# program does not do.
if [[ "${MODEVA_README:-1}" != 0 ]]; then
    "$root/scripts/readme-check.sh" "$root"
    stage "README stage"
fi

if [[ "${MODEVA_FUZZ:-1}" != 0 ]]; then
    "$root/scripts/fuzz.sh"
    stage "fuzz stage"
fi
