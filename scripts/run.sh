#!/usr/bin/env bash
# Installs what is missing, builds the program (release, no sanitizers) and
# starts it. Extra arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DMODEVA_TESTS=OFF -DMODEVA_BENCH=OFF
cmake --build "$build" --parallel "$(nproc)"
program="$build/app/modeva"
if [[ ! -x "$program" ]]; then
    echo "Everything built, but the program itself (modeva) is not there yet."
    exit 0
fi
exec "$program" "$@"
