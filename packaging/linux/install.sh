#!/bin/sh
# Installs KX-3 from this folder, or takes it back.
#
#   ./install.sh              for you alone: ~/.vst3, ~/.lv2 and ~/.local/bin
#   ./install.sh --system     for every user (as root): /usr/local/lib/vst3, /usr/local/lib/lv2
#                             and /usr/local/bin
#   ./install.sh --uninstall [--system]
#                             removes exactly what the install put there
#
# What was installed is listed in a manifest (~/.local/share/kx3/installed-files, or
# /usr/local/share/kx3/installed-files): uninstalling removes those files, then those of the
# folders it made that are empty; a folder holding anything else (another plug-in, your files)
# stays. Installing again replaces the earlier installation, whatever version it was.
set -eu

here="$(cd "$(dirname "$0")" && pwd)"
scope=user
action=install

usage() {
    sed -n '2,14s/^# \{0,1\}//p' "$0"
}

fail() {
    echo "install.sh: $*" >&2
    exit 1
}

for arg in "$@"; do
    case "$arg" in
        --system) scope=system ;;
        --uninstall) action=uninstall ;;
        -h|--help) usage; exit 0 ;;
        *) usage >&2; fail "unknown option '$arg'" ;;
    esac
done

if [ "$scope" = system ]; then
    vst3_dir=/usr/local/lib/vst3
    lv2_dir=/usr/local/lib/lv2
    bin_dir=/usr/local/bin
    manifest=/usr/local/share/kx3/installed-files
    [ "$(id -u)" -eq 0 ] || fail "--system writes to /usr/local: run it as root (sudo ./install.sh --system)"
else
    [ -n "${HOME:-}" ] || fail "HOME is not set"
    vst3_dir="$HOME/.vst3"
    lv2_dir="$HOME/.lv2"
    bin_dir="$HOME/.local/bin"
    manifest="${XDG_DATA_HOME:-$HOME/.local/share}/kx3/installed-files"
fi

# Removes what the manifest lists: files and links first, then the folders it made, deepest
# first, each only when empty.
uninstall() {
    [ -f "$manifest" ] || return 0
    listed="$(cat "$manifest")"
    rm -f -- "$manifest"
    printf '%s\n' "$listed" | sed -n 's/^f //p' | while IFS= read -r file; do
        rm -f -- "$file"
    done
    printf '%s\n' "$listed" | sed -n 's/^d //p' | sort -r | while IFS= read -r dir; do
        rmdir -- "$dir" 2>/dev/null || true
    done
}

# make_dir <folder>: creates it and the missing folders above it, noting each one it made.
make_dir() {
    if [ ! -d "$1" ]; then
        make_dir "$(dirname "$1")"
        mkdir -- "$1"
        echo "d $1" >>"$new_manifest"
    fi
}

# copy_tree <source folder> <target folder>: the folder's files, noting each.
copy_tree() {
    (cd "$1" && find . -type d) | while IFS= read -r sub; do
        make_dir "$2${sub#.}"
    done
    (cd "$1" && find . -type f) | while IFS= read -r file; do
        cp -- "$1/${file#./}" "$2/${file#./}"
        echo "f $2/${file#./}" >>"$new_manifest"
    done
}

# copy_file <source> <target folder> <name>
copy_file() {
    make_dir "$2"
    cp -- "$1" "$2/$3"
    chmod 755 "$2/$3"
    echo "f $2/$3" >>"$new_manifest"
}

if [ "$action" = uninstall ]; then
    [ -f "$manifest" ] || fail "KX-3 is not installed here ($manifest not found)"
    uninstall
    echo "KX-3 removed."
    exit 0
fi

for part in KX-3.vst3 KX-3.lv2 KX-3 kx3-render; do
    [ -e "$here/$part" ] || fail "$here/$part is missing: unpack the whole archive and run install.sh from it"
done

uninstall
new_manifest="$(mktemp)"
trap 'rm -f "$new_manifest"' EXIT
make_dir "$(dirname "$manifest")"
copy_tree "$here/KX-3.vst3" "$vst3_dir/KX-3.vst3"
copy_tree "$here/KX-3.lv2" "$lv2_dir/KX-3.lv2"
copy_file "$here/KX-3" "$bin_dir" kx3
copy_file "$here/kx3-render" "$bin_dir" kx3-render
cp -- "$new_manifest" "$manifest"

echo "KX-3 installed:"
echo "  VST3        $vst3_dir/KX-3.vst3"
echo "  LV2         $lv2_dir/KX-3.lv2"
echo "  Standalone  $bin_dir/kx3"
echo "  kx3-render  $bin_dir/kx3-render"
case ":${PATH:-}:" in
    *":$bin_dir:"*) ;;
    *) echo "$bin_dir is not on your PATH: add it, or run the programs by their full path." ;;
esac
if [ "$scope" = system ]; then
    echo "Rescan your host's plug-ins. To remove KX-3: $0 --uninstall --system"
else
    echo "Rescan your host's plug-ins. To remove KX-3: $0 --uninstall"
fi
