# Shared by setup.sh and test.sh; source it, don't run it.

KX3_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KX3_JOBS="${KX3_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# Prints a path made absolute against the project root (build directories may be given either way).
kx3_abspath() {
    case "$1" in
        /*) printf '%s\n' "$1" ;;
        *) printf '%s\n' "$KX3_ROOT/$1" ;;
    esac
}

kx3_banner() {
    printf '\n==============================================================================\n'
    printf '== %s\n' "$*"
    printf '==============================================================================\n'
}

kx3_fail() {
    printf 'error: %s\n' "$*" >&2
    exit 1
}

# Prints the package names from scripts/packages.txt, comments and blank lines dropped.
kx3_packages() {
    sed -e 's/#.*//' -e 's/[[:space:]]\+$//' -e '/^[[:space:]]*$/d' "$KX3_ROOT/scripts/packages.txt"
}

# Runs a command as root: directly when we are root, otherwise through sudo.
kx3_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        kx3_fail "installing packages needs root; run as root or install sudo"
    fi
}

# kx3_install_debian_packages <which, as "All N <which> Debian packages"> <package>...
# Installs those of the packages that are missing. When all are present it only asks dpkg, so a
# repeated run costs a fraction of a second and needs no network.
kx3_install_debian_packages() {
    local which="$1"
    shift
    local -a missing=()
    local pkg status
    for pkg in "$@"; do
        status="$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)"
        [ "$status" = "install ok installed" ] || missing+=("$pkg")
    done

    if [ "${#missing[@]}" -eq 0 ]; then
        echo "All $# $which Debian packages are installed."
        return 0
    fi

    echo "Installing ${#missing[@]} missing $which Debian packages: ${missing[*]}"
    kx3_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q \
        || kx3_fail "apt-get update failed: check the network and the machine's apt sources"
    kx3_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" \
        || kx3_fail "could not install ${missing[*]}: try apt-get install by hand to see why"
}

# Installs every package the project needs.
kx3_install_packages() {
    local -a wanted
    mapfile -t wanted < <(kx3_packages)
    kx3_install_debian_packages required "${wanted[@]}"
}

# Starts a private X server when there is no display, so tests that bring up windows or load the
# plug-in's module have one. The server is stopped by kx3_stop_xvfb (install it in an EXIT trap).
KX3_XVFB_PID=""
kx3_start_xvfb() {
    if [ -n "${DISPLAY:-}" ]; then
        echo "Using the existing display $DISPLAY."
        return 0
    fi

    local displayfile
    displayfile="$(mktemp)"
    # -displayfd lets the server pick a free display number and tell us which one it took.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
    KX3_XVFB_PID=$!

    local waited=0
    while [ ! -s "$displayfile" ]; do
        if ! kill -0 "$KX3_XVFB_PID" 2>/dev/null; then
            rm -f "$displayfile"
            kx3_fail "Xvfb exited before it was ready"
        fi
        if [ "$waited" -ge 100 ]; then
            rm -f "$displayfile"
            kx3_fail "Xvfb did not come up within 10 seconds"
        fi
        sleep 0.1
        waited=$((waited + 1))
    done

    export DISPLAY=":$(tr -d '[:space:]' <"$displayfile")"
    rm -f "$displayfile"
    echo "Started Xvfb (pid $KX3_XVFB_PID) on display $DISPLAY."
}

kx3_stop_xvfb() {
    if [ -n "$KX3_XVFB_PID" ]; then
        kill "$KX3_XVFB_PID" 2>/dev/null || true
        wait "$KX3_XVFB_PID" 2>/dev/null || true
        KX3_XVFB_PID=""
    fi
}

# kx3_configure <build dir> [cmake options...]
kx3_configure() {
    local dir="$1"
    shift
    cmake -S "$KX3_ROOT" -B "$dir" -G Ninja "$@"
}

# kx3_build <build dir> [targets...]: everything, or only the targets named.
kx3_build() {
    local dir="$1"
    shift
    if [ "$#" -gt 0 ]; then
        cmake --build "$dir" --parallel "$KX3_JOBS" --target "$@"
    else
        cmake --build "$dir" --parallel "$KX3_JOBS"
    fi
}

# kx3_configure_and_build <build dir> [cmake options...]
kx3_configure_and_build() {
    kx3_configure "$@"
    kx3_build "$1"
}
