#!/usr/bin/env bash
# Installs the Linux packages on a bare Debian 12 (debootstrap --variant=minbase, cached per
# user) and checks they work there and leave nothing behind:
#   1. the .deb with apt, which fetches what its Depends name and nothing else; kx3-render --demo
#      prints its figure, both plug-in modules load; purging it leaves none of its files;
#   2. the tarball, unpacked by an ordinary user: install.sh installs into the home folder,
#      kx3-render --demo runs from there, both modules load, install.sh --uninstall leaves the
#      home folder as it was; the same with --system as root and /usr/local.
# Runs as root (chroot). Usage: check-linux-packages.sh <tarball> <deb> <work folder>
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
source "$KX3_ROOT/scripts/package-lib.sh"

TARBALL="$(readlink -f "$1")"
DEB="$(readlink -f "$2")"
WORK="$3"
URI="https://norvane.com/plugins/kx3"

[ "$(id -u)" -eq 0 ] || kx3_fail "the minimal root needs chroot: run as root"
mkdir -p "$WORK"
WORK="$(readlink -f "$WORK")"

# The loader is built here and runs there: it needs libc alone.
gcc -O1 -Wall -Wextra -Werror -o "$WORK/plugin-loader" "$KX3_ROOT/tests/package/plugin-loader.c" -ldl \
    || kx3_fail "could not build tests/package/plugin-loader.c"

ROOT="$WORK/root"
cleanup() {
    umount "$ROOT/var/cache/apt/archives" 2>/dev/null || true
    umount "$ROOT/proc" 2>/dev/null || true
}
trap cleanup EXIT
cleanup
rm -rf "$ROOT"
kx3_minimal_root "$ROOT"
mount -t proc proc "$ROOT/proc"
mkdir -p "$KX3_MINIMAL_ROOT_CACHE/apt-archives/partial"
mount --bind "$KX3_MINIMAL_ROOT_CACHE/apt-archives" "$ROOT/var/cache/apt/archives"

in_root() {
    chroot "$ROOT" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}
as_user() {
    chroot --userspec=tester:tester "$ROOT" env -i PATH=/home/tester/.local/bin:/usr/bin:/bin \
        HOME=/home/tester LANG=C.UTF-8 "$@"
}
# Prints every path under the given folders of the root, with its type.
snapshot() {
    (cd "$ROOT" && find "$@" -printf '%y %p\n' 2>/dev/null | LC_ALL=C sort)
}
# check_plugins <VST3 bundle> <LV2 bundle> (paths inside the root) [as_user]
check_plugins() {
    local runner="${3:-in_root}"
    "$runner" /opt/plugin-loader vst3 "$1/Contents/x86_64-linux/KX-3.so" \
        || kx3_fail "the VST3 module in $1 does not load on the bare system"
    "$runner" /opt/plugin-loader lv2 "$2/libKX-3.so" "$2/" "$URI" \
        || kx3_fail "the LV2 module in $2 does not load on the bare system"
}
# check_demo <kx3-render> <runner>: prints the demonstration's figure.
check_demo() {
    local out
    out="$("$2" "$1" --demo /tmp/kx3-demo --force 2>&1)" \
        || { printf '%s\n' "$out" >&2; kx3_fail "$1 --demo failed on the bare system"; }
    printf '%s\n' "$out" | grep -q 'dB of noise reduction' || kx3_fail "$1 --demo printed no figure"
    printf '%s\n' "$out" | grep 'dB of noise reduction' | sed 's/^/  demo: /'
    "$2" rm -rf /tmp/kx3-demo
}

install -m 755 "$WORK/plugin-loader" "$ROOT/opt/plugin-loader"
in_root apt-get update -q >"$WORK/apt-update.log" 2>&1 \
    || kx3_fail "apt-get update failed in the minimal root: see $WORK/apt-update.log"

kx3_banner "The .deb on a bare Debian 12"
cp "$DEB" "$ROOT/tmp/kx3.deb"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends /tmp/kx3.deb \
    >"$WORK/deb-install.log" 2>&1 || { tail -n 20 "$WORK/deb-install.log" >&2; kx3_fail "apt could not install the .deb"; }
echo "apt installed:$(awk '/^The following NEW packages will be installed:/ { on = 1; next } on && /^  / { printf " %s", $0; next } { on = 0 }' "$WORK/deb-install.log" | tr -s ' ')"
[ "$(in_root dpkg-query -W -f='${Status}' kx3)" = "install ok installed" ] || kx3_fail "kx3 is not installed after apt"
check_demo /usr/bin/kx3-render in_root
check_plugins /usr/lib/vst3/KX-3.vst3 /usr/lib/lv2/KX-3.lv2
in_root man -w kx3-render >/dev/null 2>&1 || [ -f "$ROOT/usr/share/man/man1/kx3-render.1.gz" ] \
    || kx3_fail "the manual page of kx3-render is missing"
mapfile -t owned < <(in_root dpkg-query -L kx3)
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q kx3 >"$WORK/deb-purge.log" 2>&1 \
    || kx3_fail "apt could not remove the .deb: see $WORK/deb-purge.log"
# Its files are gone, and its own folders; shared ones (/usr/bin, /usr/lib/vst3, ...) are dpkg's.
for path in "${owned[@]}"; do
    if [ -e "$ROOT$path" ] && { [ ! -d "$ROOT$path" ] || [[ "$path" == *[Kk][Xx]*3* ]]; }; then
        kx3_fail "$path is left after removing the .deb"
    fi
done
echo "Removed: none of its ${#owned[@]} paths is left."

kx3_banner "The tarball on a bare Debian 12, for one user"
in_root useradd -m tester
NAME="$(basename "$TARBALL" .tar.gz)"
cp "$TARBALL" "$ROOT/home/tester/"
in_root chown tester:tester "/home/tester/$(basename "$TARBALL")"
as_user tar -C /home/tester -xzf "/home/tester/$(basename "$TARBALL")"
before="$(snapshot home/tester)"
as_user "/home/tester/$NAME/install.sh" | sed 's/^/  /'
for path in .vst3/KX-3.vst3/Contents/x86_64-linux/KX-3.so .lv2/KX-3.lv2/libKX-3.so .lv2/KX-3.lv2/manifest.ttl \
            .local/bin/kx3 .local/bin/kx3-render; do
    [ -f "$ROOT/home/tester/$path" ] || kx3_fail "install.sh did not install ~/$path"
done
check_demo kx3-render as_user
check_plugins /home/tester/.vst3/KX-3.vst3 /home/tester/.lv2/KX-3.lv2 as_user
# A newer version (here the same) installs over the last.
as_user "/home/tester/$NAME/install.sh" >/dev/null
# Another plug-in beside ours stays when ours goes.
as_user mkdir -p /home/tester/.vst3/Other.vst3
as_user touch /home/tester/.vst3/Other.vst3/keep
as_user "/home/tester/$NAME/install.sh" --uninstall | sed 's/^/  /'
[ -f "$ROOT/home/tester/.vst3/Other.vst3/keep" ] || kx3_fail "install.sh --uninstall removed another plug-in"
# ~/.vst3 stayed for the other plug-in; with that gone, the home folder is as it was.
as_user rm -r /home/tester/.vst3/Other.vst3
as_user rmdir /home/tester/.vst3
after="$(snapshot home/tester)"
if [ "$before" != "$after" ]; then
    diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") >&2 || true
    kx3_fail "install.sh --uninstall did not leave the home folder as it was"
fi
echo "Uninstalled: the home folder is as it was before the install."

kx3_banner "The tarball on a bare Debian 12, for every user (--system)"
before="$(snapshot usr/local)"
in_root "/home/tester/$NAME/install.sh" --system | sed 's/^/  /'
check_demo /usr/local/bin/kx3-render in_root
check_plugins /usr/local/lib/vst3/KX-3.vst3 /usr/local/lib/lv2/KX-3.lv2
in_root "/home/tester/$NAME/install.sh" --uninstall --system | sed 's/^/  /'
after="$(snapshot usr/local)"
[ "$before" = "$after" ] || kx3_fail "install.sh --uninstall --system did not leave /usr/local as it was"
echo "Uninstalled: /usr/local is as it was."
