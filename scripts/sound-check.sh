#!/usr/bin/env bash
# Measures the processor where users hit faults (tools/sound-check) for the working tree and, when a
# git revision is given, for that revision too, so the two can be compared line by line. The program
# brings its processors up through kx3::openProcessor, so the revision must have that harness.
#
#   scripts/sound-check.sh            # the working tree
#   scripts/sound-check.sh ff7e4a4    # the working tree, then that revision
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$KX3_ROOT"

measure() {
    local tree="$1" dir="$2"
    cmake -S "$KX3_ROOT/tools/sound-check" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX3_TREE="$tree" >/dev/null
    cmake --build "$dir" --parallel "$KX3_JOBS" >/dev/null
    "$dir/kx3-sound-check"
}

kx3_banner "Working tree"
measure "$KX3_ROOT" "$KX3_ROOT/build-sound-check"

if [ $# -ge 1 ]; then
    revision="$(git rev-parse --verify "$1^{commit}")" || kx3_fail "not a revision: $1"
    worktree="$KX3_ROOT/build-sound-check-tree"
    rm -rf "$worktree"
    git worktree prune
    git worktree add --detach "$worktree" "$revision" >/dev/null
    trap 'git -C "$KX3_ROOT" worktree remove --force "$worktree" >/dev/null 2>&1 || true' EXIT

    kx3_banner "Revision $1"
    # The program itself always comes from the working tree.
    measure "$worktree" "$KX3_ROOT/build-sound-check-$revision"
fi
