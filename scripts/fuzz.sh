#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang 16 (address and
# undefined-behaviour sanitizers, in build/fuzz), writes their seed corpora
# with our own writers (makeseeds) beside the committed fixtures of the
# readers' tests, and runs every harness for a bounded time. Any crash,
# leak, sanitizer report or broken property fails the run; the input that
# found it is kept in build/fuzz/findings/<harness>/. Prints one line per
# harness with its executions (stat::number_of_executed_units) and the
# coverage it reached (edges and features, from libFuzzer's last line).
#
# Switches (environment):
#   MODEVA_FUZZ_SECONDS=n  seconds per harness (default 30)
#   MODEVA_FUZZ_JOBS=n     harnesses run at once (default and at most: nproc)
#   MODEVA_FUZZ_ONLY=name  builds and runs only the harnesses whose name
#                          contains name
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"
seconds="${MODEVA_FUZZ_SECONDS:-30}"
cores="$(nproc)"
jobs="${MODEVA_FUZZ_JOBS:-$cores}"
((jobs > cores)) && jobs="$cores"
only="${MODEVA_FUZZ_ONLY:-}"

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# -O1 with line tables: what coverage-guided fuzzing needs, and cheaper to
# build than -O2 with full debug information.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
      -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
      -DMODEVA_SANITIZE="address;undefined;fuzzer-no-link" -DMODEVA_FUZZ=ON \
      -DMODEVA_TESTS=OFF -DMODEVA_BENCH=OFF -DMODEVA_WERROR=OFF >/dev/null
targets=(modeva_fuzz rescomp)
if [[ -n "$only" ]]; then
    targets=(makeseeds rescomp)
    for source in "$root"/fuzz/*_fuzz.cpp; do
        name="$(basename "$source" .cpp)"
        [[ "$name" == *"$only"* ]] && targets+=("$name")
    done
fi
cmake --build "$build" --parallel "$cores" --target "${targets[@]}"

corpus="$build/corpus"
rm -rf "$corpus" "$build/findings" "$build/logs"
mkdir -p "$corpus" "$build/findings" "$build/logs"
"$build/fuzz/makeseeds" "$corpus" "$root"
# Element trees: sources makeseeds writes, compiled by the resource compiler.
mkdir -p "$corpus/elementrecords"
for source in "$corpus"/elementtrees/*.json; do
    "$build/tools/rescomp/rescomp" "$source" \
        "$corpus/elementrecords/$(basename "$source" .json).dat"
done
# Readers whose seeds are the fixtures of their tests.
seed() {  # harness, files...
    local harness="$1"
    shift
    mkdir -p "$corpus/$harness"
    cp "$@" "$corpus/$harness/"
}
data="$root/rastrel/testdata"
seed rastrelbmp "$data"/*.bmp
seed rastreltiff "$data"/*.tif
seed rastrelpsd "$data"/*.psd
seed rastreljpeg "$data"/*.jpg
seed rastreltarga "$data"/*.tga
seed rastrelthumbcatalog "$data"/*.rcs
seed cob "$root"/model/primitives/testdata/cob/*.cob
seed bitmapresource "$root"/render/testdata/*.bmp

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run() {  # harness
    local name="$1"
    local log="$build/logs/$name.log"
    # The seeds of harness <reader>_fuzz are in corpus/<reader>.
    local seeds="$corpus/${name%_fuzz}"
    mkdir -p "$seeds" "$build/findings/$name"
    # The corpus grows in a copy, so that every run starts from the seeds.
    local work="$build/logs/$name.corpus"
    rm -rf "$work"
    cp -r "$seeds" "$work"
    # An input's share of the mutations is scaled by how fast it runs: a
    # header of a few bytes may claim a picture, a polygon or a plug tree
    # whose reads cost a hundred times the average, and the default schedule,
    # which weighs inputs only by the rare features they reach, would spend
    # most of the time on a handful of them.
    if "$build/fuzz/$name" "$work" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
        -entropic_scale_per_exec_time=1 \
        -artifact_prefix="$build/findings/$name/" >"$log" 2>&1; then
        local runs coverage
        runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
        coverage="$(sed -n 's/^#[0-9]*[[:space:]]*DONE[[:space:]]*\(cov: [0-9]* ft: [0-9]*\).*/\1/p' "$log")"
        echo "fuzz: $name: ${runs:-?} executions in ${seconds} s (${coverage:-cov: ?}), no finding"
        rm -rf "$work"
    else
        echo "fuzz: $name: FINDING (log: $log)"
        tail -n 40 "$log"
        return 1
    fi
}

harnesses=()
for exe in "$build"/fuzz/*_fuzz; do
    name="$(basename "$exe")"
    [[ -n "$only" && "$name" != *"$only"* ]] && continue
    harnesses+=("$name")
done

failed=0
pids=()
for name in "${harnesses[@]}"; do
    run "$name" &
    pids+=("$!")
    if ((${#pids[@]} >= jobs)); then
        wait "${pids[0]}" || failed=1
        pids=("${pids[@]:1}")
    fi
done
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done
if ((failed)); then
    echo "fuzz: findings in build/fuzz/findings"
    exit 1
fi
echo "fuzz: ${#harnesses[@]} harnesses, no finding"
