#!/usr/bin/env bash
# Checks that every tracked C++ source (.h, .cpp) of the repository is laid
# out as the repository's .clang-format says. Prints the files that are not
# and exits 1 when there are any, 0 otherwise.
#
#   scripts/check-format.sh [<repository root>]
#
# `clang-format -i $(git ls-files '*.h' '*.cpp')` formats them.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"
if ! command -v clang-format >/dev/null; then
    echo "check-format: clang-format is not installed" >&2
    exit 2
fi
mapfile -t files < <(git ls-files -- '*.h' '*.cpp')
# clang-format names every file that needs changes in its complaints.
mapfile -t bad < <(printf '%s\0' "${files[@]}" |
    xargs -0 -n 16 -P "$(nproc)" clang-format --dry-run --Werror 2>&1 >/dev/null |
    sed -n 's/^\([^ :][^:]*\):[0-9][0-9]*:[0-9][0-9]*: error: code should be clang-formatted.*/\1/p' |
    sort -u)
if ((${#bad[@]})); then
    echo "check-format: ${#bad[@]} of ${#files[@]} files are not formatted:"
    printf '    %s\n' "${bad[@]}"
    echo "Run: clang-format -i \$(git ls-files '*.h' '*.cpp')"
    exit 1
fi
echo "check-format: all ${#files[@]} files are formatted"
