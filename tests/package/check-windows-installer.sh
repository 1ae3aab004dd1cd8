#!/usr/bin/env bash
# Runs the Windows installer under Wine, in a fresh prefix, as an administrator deploying it
# would (/S), and checks:
#   - an older version installs, then this one over it: one "Apps and features" entry with this
#     version, publisher, size and uninstall strings; the older version's own files are gone;
#   - the VST3 bundle is in Common Files\VST3, KX-3.exe and kx3-render.exe in
#     Program Files\Norvane\KX-3, the Start-menu entry is there; kx3-render.exe runs from there;
#   - the host test loads the installed plug-in from Common Files\VST3 (KX3_VST3_BUNDLE);
#   - /ADDTOPATH puts the folder on the user's PATH and the uninstaller takes it off again;
#   - the silent uninstall removes every file and key of KX-3's, and nothing else: another
#     plug-in in the VST3 folder and a file of the user's beside KX-3 stay.
# Usage: check-windows-installer.sh <setup.exe> <older setup.exe> <Windows build dir> <work folder>
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
source "$KX3_ROOT/scripts/windows-lib.sh"

SETUP="$(readlink -f "$1")"
OLDER_SETUP="$(readlink -f "$2")"
WINDOWS_BUILD="$(readlink -f "$3")"
WORK="$4"
mkdir -p "$WORK"
WORK="$(readlink -f "$WORK")"

export WINEPREFIX="$WORK/wine"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
WINESERVER="$(dirname "$KX3_WINE")/wineserver"
trap '"$WINESERVER" -k 2>/dev/null || true' EXIT

C="$WINEPREFIX/drive_c"
VST3="$C/Program Files/Common Files/VST3"
APP="$C/Program Files/Norvane/KX-3"
START_MENU="$C/ProgramData/Microsoft/Windows/Start Menu/Programs"
KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KX-3'

wine() {
    "$KX3_WINE" "$@"
}
# run_and_wait <program> [arguments]: runs it and waits until every process it started ended
# (an uninstaller copies itself away and starts the copy).
run_and_wait() {
    wine "$@"
    "$WINESERVER" -w
}
# reg_value <key> <name>: the value's data, or nothing when it is not there.
reg_value() {
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v name="$2" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
# Every file and folder under Program Files, Common Files and the Start menu, for comparing.
snapshot() {
    (cd "$C" && find "Program Files" "ProgramData/Microsoft/Windows/Start Menu" -printf '%y %p\n' | LC_ALL=C sort)
}

rm -rf "$WINEPREFIX"
echo "Making a fresh Wine prefix in $WINEPREFIX."
wine wineboot --init >/dev/null 2>&1
"$WINESERVER" -w
[ -f "$WINEPREFIX/system.reg" ] || kx3_fail "could not make a Wine prefix in $WINEPREFIX"

# A plug-in of someone else's, and the user's PATH, which must come through untouched.
mkdir -p "$VST3/Other.vst3"
echo other >"$VST3/Other.vst3/keep.txt"
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d 'C:\Tools' /f >/dev/null
"$WINESERVER" -w
before="$(snapshot)"

kx3_banner "Silent install of an older version, then this one over it"
run_and_wait "$OLDER_SETUP" /S
older_version="$(reg_value "$KEY" DisplayVersion)"
[ -n "$older_version" ] || kx3_fail "the older installer registered no uninstaller"
[ -f "$VST3/KX-3.vst3/Contents/Resources/from-an-older-version.txt" ] \
    || kx3_fail "the older installer did not install its files"
echo "Installed $older_version."

run_and_wait "$SETUP" /S
version="$(reg_value "$KEY" DisplayVersion)"
echo "Installed $version over it."
[ "$version" != "$older_version" ] || kx3_fail "the upgrade left the older version registered"
[ ! -e "$VST3/KX-3.vst3/Contents/Resources/from-an-older-version.txt" ] \
    || kx3_fail "the upgrade left a file only the older version had"
for file in "$VST3/KX-3.vst3/Contents/x86_64-win/KX-3.vst3" "$APP/KX-3.exe" "$APP/kx3-render.exe" \
            "$APP/uninstall.exe" "$APP/licences/LICENSE-KX-3.txt" "$START_MENU/KX-3.lnk"; do
    [ -f "$file" ] || kx3_fail "not installed: ${file#"$C/"}"
done
echo "Files: the VST3 bundle in Common Files\\VST3, KX-3.exe, kx3-render.exe and the licences in Program Files\\Norvane\\KX-3, the Start-menu entry."

for name in DisplayName DisplayVersion Publisher EstimatedSize InstallLocation UninstallString QuietUninstallString; do
    value="$(reg_value "$KEY" "$name")"
    [ -n "$value" ] || kx3_fail "the uninstall key lacks $name"
    printf '  %-20s %s\n' "$name" "$value"
done
[ "$(reg_value "$KEY" DisplayName)" = "KX-3" ] || kx3_fail "the uninstall key's display name is not KX-3"
[ "$(reg_value "$KEY" Publisher)" = "Norvane" ] || kx3_fail "the uninstall key's publisher is not Norvane"
[ "$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | tr -d '\r' | grep -c 'KX-3')" -eq 1 ] \
    || kx3_fail "more than one uninstall entry for KX-3"
[ "$(reg_value 'HKCU\Environment' Path)" = 'C:\Tools' ] || kx3_fail "the default install changed the user's PATH"

kx3_banner "The installed programs"
out="$(cd "$WORK" && wine "$APP/kx3-render.exe" --demo 'C:\kx3-demo' --force 2>&1 | tr -d '\r')" \
    || { printf '%s\n' "$out" >&2; kx3_fail "the installed kx3-render.exe --demo failed"; }
printf '%s\n' "$out" | grep 'dB of noise reduction' | sed 's/^/  demo: /' || kx3_fail "the installed kx3-render.exe --demo printed no figure"
rm -rf "$C/kx3-demo"

host_tests="$WINDOWS_BUILD/tests/host/kx3_host_tests_artefacts/Release/kx3_host_tests.exe"
if [ -f "$host_tests" ]; then
    # JUCE's VST3 hosting on Windows opens the module file inside the bundle (KX3_VST3_HOSTED_PATH).
    KX3_VST3_BUNDLE='C:\Program Files\Common Files\VST3\KX-3.vst3\Contents\x86_64-win\KX-3.vst3' \
        wine "$host_tests" '--gtest_filter=-AcrossPlatforms.*' >"$WORK/host-tests.log" 2>&1 \
        || { tail -n 40 "$WORK/host-tests.log" >&2; kx3_fail "the host test failed on the installed plug-in: see $WORK/host-tests.log"; }
    grep -E '^\[  PASSED  \]' "$WORK/host-tests.log" | tr -d '\r' | sed 's/^/  host test on the installed VST3: /'
else
    echo "The host test was not built in $WINDOWS_BUILD: the installed plug-in was not loaded." >&2
    exit 1
fi

kx3_banner "/ADDTOPATH, and the silent uninstall"
run_and_wait "$SETUP" /S /ADDTOPATH
path="$(reg_value 'HKCU\Environment' Path)"
[ "$path" = 'C:\Tools;C:\Program Files\Norvane\KX-3' ] || kx3_fail "/ADDTOPATH made the user's PATH '$path'"
echo "/ADDTOPATH: the user's PATH is $path"
echo "notes" >"$APP/my-notes.txt"

run_and_wait "$APP/uninstall.exe" /S
[ -f "$APP/my-notes.txt" ] || kx3_fail "the uninstaller removed a file of the user's beside KX-3"
[ -f "$VST3/Other.vst3/keep.txt" ] || kx3_fail "the uninstaller removed another plug-in"
rm "$APP/my-notes.txt"
rmdir "$APP" "$(dirname "$APP")"
[ -z "$(wine reg query "$KEY" 2>/dev/null | tr -d '\r' | grep -i 'DisplayName')" ] || kx3_fail "the uninstall key is left"
[ "$(reg_value 'HKCU\Environment' Path)" = 'C:\Tools' ] || kx3_fail "the uninstaller left the user's PATH as '$(reg_value 'HKCU\Environment' Path)'"
after="$(snapshot)"
if [ "$before" != "$after" ]; then
    diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") >&2 || true
    kx3_fail "the silent uninstall left files of KX-3's"
fi
echo "Uninstalled: no file, folder or key of KX-3's is left; the other plug-in, the user's file and PATH stay."
