#!/usr/bin/env bash
# The README's recipe for spreading a folder over several machines, taken from the README as it
# stands and run here with two local job slots in place of the hosts: one saved state for every
# file, a report per file, the reports merged at the end. A name with a space in it goes through
# as well.
#
# Usage: check-many-machines.sh README KX3_RENDER SCRATCH_DIR
set -euo pipefail

readme="$(readlink -f "$1")" render="$(readlink -f "$2")" scratch="$(readlink -m "$3")"
rm -rf "$scratch"
mkdir -p "$scratch/bin" "$scratch/episodes"
cd "$scratch"
ln -s "$render" bin/kx3-render
export PATH="$scratch/bin:$PATH"

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# The recipe: the first sh block of the section.
awk '/^### Many machines/ { section = 1; next }
     section && /^```sh/ { block = 1; next }
     block && /^```/ { exit }
     block' "$readme" >recipe.sh
grep -q -- '-S host1,host2' recipe.sh || { echo "FAILED: no recipe with '-S host1,host2' under '### Many machines' in $readme"; exit 1; }
sed -i 's|-S host1,host2|-S 2/:|' recipe.sh

# The recipe learns from the first of these.
sox -n -r 48000 -c 2 episodes/start-fan-10dB-stereo.wav synth 4 pinknoise vol 0.05
sox -n -r 48000 -c 1 episodes/middle-fan-10dB-mono.wav synth 4 pinknoise vol 0.05
sox -n -r 44100 -c 2 "episodes/an episode.wav" synth 4 pinknoise vol 0.05 : synth 1 sine 440 vol 0.3
expected="$(cd episodes && ls *.wav)"

bash -e recipe.sh >recipe.txt 2>&1 || fail "the recipe failed: $(cat recipe.txt)"

[ "$(jq -r '"\(.inputs) \(.succeeded) \(.failed)"' report.json 2>&1)" = "3 3 0" ] \
    || fail "the merged report does not count 3 inputs, all rendered: $(cat report.json 2>&1)"
[ "$(jq -r '.files[].input' report.json 2>&1 | sort)" = "$(echo "$expected" | sed 's|^|episodes/|' | sort)" ] \
    || fail "the merged report does not name each input by its folder here: $(jq -r '.files[].input' report.json 2>&1)"
[ "$(jq -r '.files[] | "\(.output) \(.learned.how)"' report.json 2>&1 | sort)" = "$(echo "$expected" | sed 's|^\(.*\)$|cleaned/\1 state|' | sort)" ] \
    || fail "not every file was rendered with the saved state into cleaned/: $(jq -c '.files[] | [.output, .learned.how]' report.json 2>&1)"
while read -r name; do
    [ -s "cleaned/$name" ] || fail "no cleaned/$name"
done <<<"$expected"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) of the README's recipe for many machines failed"
    exit 1
fi
echo "the README's recipe for many machines cleaned $(echo "$expected" | wc -l) files with one state and merged their reports"
