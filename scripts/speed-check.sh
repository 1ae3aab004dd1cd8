#!/usr/bin/env bash
# Compares kx3-render's CPU time per second of audio with sox's noise reduction on the same mono
# 48 kHz file, in the same run: both with a noise profile made beforehand (not timed), noise
# reduction only. Prints each tool's CPU time (user + system) per second of audio, the best of
# several runs, and their ratio.
#
#   scripts/speed-check.sh
#
# Environment:
#   KX3_BUILD_DIR   a Release build directory with kx3-render (default: build; built if missing)
#   KX3_SPEED_DIR   where the files go (default: <build dir>/speed-check)
#   KX3_SPEED_RUNS  timed runs of each tool (default 5)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$KX3_ROOT"

BUILD_DIR="$(kx3_abspath "${KX3_BUILD_DIR:-build}")"
WORK_DIR="$(kx3_abspath "${KX3_SPEED_DIR:-$BUILD_DIR/speed-check}")"
RUNS="${KX3_SPEED_RUNS:-5}"
RENDER="$BUILD_DIR/tools/kx3-render/kx3-render"

command -v sox >/dev/null || kx3_fail "sox is not installed (scripts/setup.sh installs it)"

if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S "$KX3_ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX3_BUILD_TOOLS=ON >/dev/null
fi
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$BUILD_DIR/CMakeCache.txt" \
    || kx3_fail "$BUILD_DIR is not a Release build: timings of another build type mean nothing"
cmake --build "$BUILD_DIR" --target kx3-render --parallel "$KX3_JOBS" >/dev/null

mkdir -p "$WORK_DIR"
cd "$WORK_DIR"

# The demonstration's noisy recording (hiss, hum, a voice-like part), one channel, sixteen times
# over (almost four minutes), so that start-up costs weigh little against the processing.
"$RENDER" --demo demo --force --quiet
sox demo/noisy.wav -c 1 input.wav remix 1 repeat 15
seconds="$(soxi -D input.wav)"

# Profiles from the noise-only stretch at the start, outside the timing.
sox input.wav -n trim 0.5 8 noiseprof sox.prof
"$RENDER" input.wav --learn 0.5:8.5 --save-state kx3-state.xml --force --quiet

# best_cpu_seconds <command...>: the smallest user + system CPU time of RUNS runs.
best_cpu_seconds() {
    local best="" run t
    for run in $(seq "$RUNS"); do
        t="$( { TIMEFORMAT='%U %S'; time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ print $1 + $2 }')"
        best="$(awk -v a="$t" -v b="${best:-$t}" 'BEGIN { print (a < b ? a : b) }')"
    done
    echo "$best"
}

kx3_banner "CPU time per second of audio: ${seconds} s mono 48 kHz, best of $RUNS runs"
sox_cpu="$(best_cpu_seconds sox input.wav sox-out.wav noisered sox.prof 0.21)"
kx3_cpu="$(best_cpu_seconds "$RENDER" input.wav --state kx3-state.xml -o kx3-out.wav --force --quiet)"

awk -v s="$sox_cpu" -v k="$kx3_cpu" -v d="$seconds" 'BEGIN {
    printf "sox noisered 0.21:           %8.2f ms CPU per second of audio (%.3f s)\n", 1000 * s / d, s
    printf "kx3-render, noise reduction: %8.2f ms CPU per second of audio (%.3f s)\n", 1000 * k / d, k
    printf "ratio kx3-render / sox:      %8.2f\n", k / s
}'
