#!/usr/bin/env bash
# The README's word checked on a fresh clone of the committed sources:
# `bash scripts/run.sh` installs what is missing, builds the program and
# starts it (here on an Xvfb server of the check's own, with the sample
# document); its window comes up, answers, and its file menu's last item
# ends it with 0. And the README says what the program does not do.
#
#   scripts/readme-check.sh [<repository>]     (default: this one)
#
# The build takes as many jobs as the command may use cores (run it under
# taskset to give it fewer). Exits 1 with the reason when a check fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source="${1:-$root}"
work="$(mktemp -d)"
xvfb=""
program=""
finish() {
    [[ -n "$program" ]] && kill -- "-$program" 2>/dev/null || true
    [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT
fail() {
    echo "readme-check: $1" >&2
    if [[ -f "$work/run.log" ]]; then
        tail -n 30 "$work/run.log" >&2
    fi
    exit 1
}

# The README names what the program does not do, with a reason for each.
readme="$source/README.md"
section="$(awk '/^## What the program does not do/{on=1; next} /^## /{on=0} on' "$readme")"
[[ -n "$section" ]] || fail "README.md has no section \"What the program does not do\""
grep -q '^- ' <<<"$section" || fail "the README's section \"What the program does not do\" lists nothing"

git clone --quiet "$source" "$work/modeva"
echo "readme-check: cloned $(git -C "$work/modeva" rev-parse --short HEAD) into $work/modeva"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
done
[[ -s "$work/display" ]] || fail "Xvfb does not start"
display=":$(head -n 1 "$work/display")"

mkdir -p "$work/run"
cp "$work/modeva/resources/samples/"* "$work/run/"
# The README's command, in a process group of its own so that the build and
# the program it execs end with the check.
(
    cd "$work/modeva"
    export DISPLAY="$display" SDL_VIDEODRIVER=x11 XDG_RUNTIME_DIR="$work/run" \
           XDG_DATA_HOME="$work/run"
    exec setsid bash scripts/run.sh "$work/run/house.3dv"
) >"$work/run.log" 2>&1 &
program=$!

# The build comes first: the window may take as long as it takes, as long
# as the command runs.
window=""
while kill -0 "$program" 2>/dev/null; do
    window="$(DISPLAY="$display" xdotool search --onlyvisible --name 'Modeva 1.0' 2>/dev/null |
              tail -n 1 || true)"
    [[ -n "$window" ]] && break
    sleep 1
done
[[ -n "$window" ]] || fail "bash scripts/run.sh ended without showing the program's window"
echo "readme-check: the program's window is up after $SECONDS s"
sleep 3
shot="$work/run/window.png"
DISPLAY="$display" import -window "$window" "$shot"
colours="$(identify -format '%k' "$shot")"
((colours > 16)) || fail "the program's window shows $colours colours: nothing drawn"

# The file menu's last item (item 16) quits; the sample is unchanged, so
# nothing is asked.
DISPLAY="$display" xdotool mousemove --window "$window" 40 10 mousedown 1
sleep 0.5
DISPLAY="$display" xdotool mousemove --window "$window" 40 $((20 + 15 * 18 + 9))
sleep 0.5
DISPLAY="$display" xdotool mouseup 1
status=0
for _ in $(seq 60); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.5
done
if kill -0 "$program" 2>/dev/null; then
    fail "the program does not end when its file menu's last item is chosen"
fi
wait "$program" || status=$?
program=""
((status == 0)) || fail "bash scripts/run.sh ended with $status"
echo "readme-check: bash scripts/run.sh built and started the program, which quit with 0"
