#!/usr/bin/env bash
# kx3-render.exe as a user runs it, under Wine, beside the Linux kx3-render on the same inputs:
# the demonstration's noise reduction, --learn auto with --report on WAV, FLAC and MP3 input,
# standard input to standard output, a bad input's message and exit code, and the README's
# snapshot.
#
# The inputs that need the build machine's own programs (lame for MP3, sox for FLAC) are made
# here, since the Windows process under Wine cannot start them.
#
# Usage: check-windows-render.sh LINUX_KX3_RENDER WINDOWS_KX3_RENDER_EXE WINE_RUN SCRATCH_DIR
set -euo pipefail

linux="$(readlink -f "$1")" windows="$(readlink -f "$2")" wine="$(readlink -f "$3")" scratch="$(readlink -m "$4")"
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
on_windows() { "$wine" "$windows" "$@"; }

# The demonstration measures the noise floor before and after on the same synthetic recording.
"$linux" --demo linux-demo >linux-demo.txt 2>&1 || fail "the Linux demo failed: $(cat linux-demo.txt)"
on_windows --demo windows-demo >windows-demo.txt 2>&1 || fail "the Windows demo failed: $(cat windows-demo.txt)"
reduction() { sed -n 's/.*: \(-\{0,1\}[0-9.]*\) dB of noise reduction.*/\1/p' "$1" | head -n 1; }
linux_db="$(reduction linux-demo.txt)"
windows_db="$(reduction windows-demo.txt)"
echo "demo noise reduction: Linux $linux_db dB, Windows $windows_db dB"
if [ -z "$linux_db" ] || [ -z "$windows_db" ] \
    || ! awk -v a="$linux_db" -v b="$windows_db" 'BEGIN { d = a - b; exit !(d <= 0.1 && d >= -0.1) }'; then
    fail "the demo's noise reduction differs by more than 0.1 dB"
fi

# The same noisy recording as WAV, FLAC and MP3, cleaned with --learn auto and one report.
noisy=windows-demo/noisy.wav
sox "$noisy" as-flac.flac
lame --quiet -b 192 "$noisy" as-mp3.mp3
cp "$noisy" as-wav.wav
if on_windows --learn auto --report report.json -o cleaned/ as-wav.wav as-flac.flac as-mp3.mp3 >auto.txt 2>&1; then
    for output in cleaned/as-wav.wav cleaned/as-flac.wav cleaned/as-mp3.wav; do
        [ -s "$output" ] || fail "--learn auto wrote no $output"
    done
    records="$(grep -o '"status": *"[a-z]*"' report.json | sort | uniq -c | tr -s ' ')"
    echo "report: $records"
    [ "$(grep -c '"status": *"ok"' report.json)" -eq 3 ] || fail "the report does not list 3 inputs as ok: $(cat report.json)"
    grep -q '(auto)' auto.txt || fail "the summary does not say it learned automatically: $(cat auto.txt)"
else
    fail "--learn auto on WAV, FLAC and MP3 failed: $(cat auto.txt)"
fi

# Standard input to standard output: the bytes the file render writes, so the Windows build reads
# and writes its standard streams in binary mode (text mode would turn each 0x0a into 0x0d 0x0a).
if on_windows --quiet --force -o from-file.wav as-wav.wav >file-render.txt 2>&1 \
    && on_windows --quiet - -o - <as-wav.wav >from-pipe.wav 2>pipe-render.txt; then
    cmp -s from-file.wav from-pipe.wav || fail "standard output holds other bytes than the file render"
    echo "standard input to standard output: $(stat -c %s from-pipe.wav) bytes, the same as the file render"
else
    fail "rendering through standard input and output failed: $(cat file-render.txt pipe-render.txt)"
fi

# A file that is no audio: a clear message and exit code 1, as on Linux.
echo "not audio" >broken.wav
set +e
on_windows -o broken-out.wav broken.wav >windows-broken.txt 2>&1
windows_status=$?
"$linux" -o broken-out-linux.wav broken.wav >linux-broken.txt 2>&1
linux_status=$?
set -e
[ "$windows_status" -eq "$linux_status" ] && [ "$windows_status" -ne 0 ] \
    || fail "a broken input exits $windows_status on Windows and $linux_status on Linux"
grep -q "broken.wav" windows-broken.txt || fail "the broken input's message does not name it: $(cat windows-broken.txt)"
[ ! -e broken-out.wav ] || fail "a broken input left an output behind"

# The README's picture of the editor, drawn by both builds.
"$linux" --learn 0.5:8.5 --save-state learned.kx3 --force "$noisy" >/dev/null
snapshot=(--state learned.kx3 --set nrEnabled=on --set clarivoxAmount=0.8 --set eq1En=on --set eq1Freq=70
          --set eq2En=on --set eq2Freq=350 --set eq2Gain=-3.5 --set eq2Q=1.4
          --set eq3En=on --set eq3Freq=3200 --set eq3Gain=4 --set eq3Q=0.9 --select-band 3 --force)
"$linux" --snapshot linux.png "$noisy" "${snapshot[@]}" >/dev/null 2>&1 || fail "the Linux snapshot failed"
on_windows --snapshot windows.png "$noisy" "${snapshot[@]}" >windows-snapshot.txt 2>&1 \
    || fail "the Windows snapshot failed: $(cat windows-snapshot.txt)"
[ -s windows.png ] || fail "the Windows snapshot wrote no PNG"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed; files in $scratch"
    exit 1
fi
echo "kx3-render.exe under Wine: all checks passed"
