# Shared by build-windows.sh, release.sh and test.sh's windows and package stages; source it after
# lib.sh, don't run it.
#
# The Windows build cross-compiles on Debian with MinGW-w64. JUCE's own Windows code compiles
# with it as it is; what Debian's JUCE takes from the system (zlib, libpng, libjpeg, FLAC, Ogg
# Vorbis) and FFTW have no Windows build in Debian, so they are built here, statically, from
# Debian's own source packages, and kept in a per-user cache keyed by their Debian versions.
#
# The Linux package that travels to other distributions (KX3_LINUX_STATIC_PREFIX) links the same
# libraries statically too, built by the same mechanism from the same sources with a recipe of
# its own for each (kx3_linux_recipe_<package>, position-independent code for the plug-in
# modules), into ~/.cache/kx3/linux-deps.

KX3_MINGW_TRIPLE=x86_64-w64-mingw32
KX3_WINDOWS_TOOLCHAIN="$KX3_ROOT/cmake/toolchains/$KX3_MINGW_TRIPLE.cmake"
KX3_WINDOWS_CACHE="${KX3_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kx3/windows-deps}"
KX3_WINE="${KX3_WINE:-/usr/lib/wine/wine64}"

# Debian's source packages built for Windows, and the zlib that comes ready built.
KX3_WINDOWS_SOURCES=(libjpeg-turbo libpng1.6 flac libogg libvorbis fftw3 benchmark)

# The same for the Linux package: zlib too, since Debian's libz.a is not position-independent.
KX3_LINUX_CACHE="${KX3_LINUX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kx3/linux-deps}"
KX3_LINUX_SOURCES=(zlib libjpeg-turbo libpng1.6 flac libogg libvorbis fftw3)

# Debian packages the Windows build and its tests need besides scripts/packages.txt.
KX3_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev mingw-w64-tools wine64
                      dpkg-dev zip)

kx3_windows_install_packages() {
    kx3_install_debian_packages "Windows build" "${KX3_WINDOWS_PACKAGES[@]}"
}

# Fails with what is missing and how to get it, before anything is built.
kx3_windows_check_tools() {
    local tool
    for tool in "$KX3_MINGW_TRIPLE-gcc-posix" "$KX3_MINGW_TRIPLE-g++-posix" "$KX3_MINGW_TRIPLE-windres" \
                "$KX3_MINGW_TRIPLE-objdump" dpkg-source make cmake ninja zip; do
        command -v "$tool" >/dev/null 2>&1 \
            || kx3_fail "$tool not found: install g++-mingw-w64-x86-64-posix, mingw-w64-tools, dpkg-dev, zip (scripts/build-windows.sh does as root)"
    done
    [ -f "/usr/$KX3_MINGW_TRIPLE/include/zlib.h" ] \
        || kx3_fail "zlib for Windows not found: install libz-mingw-w64-dev"
    [ -x "$KX3_WINE" ] || kx3_fail "$KX3_WINE not found: install wine64"
}

# --- Debian's sources through a private apt configuration -----------------------------------------

# apt options that read only our own deb-src list and keep their indexes in our cache, so the
# machine's apt configuration is never touched.
kx3_windows_apt_options() {
    local apt="${KX3_DEPS_CACHE:-$KX3_WINDOWS_CACHE}/apt"
    printf '%s\n' \
        -o "Dir::Etc::sourcelist=$apt/sources.list" \
        -o "Dir::Etc::sourceparts=$apt/sources.list.d" \
        -o "Dir::State::Lists=$apt/lists" \
        -o "Dir::Cache=$apt/cache" \
        -o "APT::Sandbox::User=$(id -un)" \
        -o "Debug::NoLocking=1"
}

# Writes deb-src entries for the Debian archives the machine already uses: its enabled deb822
# .sources files and one-line .list entries, with the type changed and nothing else.
kx3_windows_write_apt_sources() {
    local apt="${KX3_DEPS_CACHE:-$KX3_WINDOWS_CACHE}/apt"
    mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
    : >"$apt/sources.list"
    local file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        sed -n -E 's/^[[:space:]]*deb[[:space:]]+(.*\/debian(-security)?\/?[[:space:]].*)$/deb-src \1/p' "$file" \
            >>"$apt/sources.list"
    done
    rm -f "$apt/sources.list.d/"*.sources
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        # Stanzas are separated by blank lines; keep those of Debian's archive, as deb-src.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /URIs:[^\n]*\/debian(-security)?\/?([ \t\n]|$)/ && /Types:[^\n]*deb/ {
                 sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file" \
            >"$apt/sources.list.d/$(basename "$file")"
    done
    if [ ! -s "$apt/sources.list" ] && ! cat "$apt/sources.list.d/"*.sources 2>/dev/null | grep -q deb-src; then
        kx3_fail "no Debian archive found in /etc/apt/sources.list or /etc/apt/sources.list.d to take source packages from"
    fi
}

kx3_windows_apt() {
    local -a options
    mapfile -t options < <(kx3_windows_apt_options)
    apt-get "${options[@]}" "$@"
}

# Prints "package=version" for each source package, as apt would fetch it now.
kx3_windows_source_versions() {
    local pkg dsc
    for pkg in "${KX3_DEPS_SOURCES[@]}"; do
        dsc="$(kx3_windows_apt --print-uris source "$pkg" 2>/dev/null | sed -n -E "s/^'[^']*' +([^ ]+\.dsc) .*/\1/p" | head -n 1)"
        [ -n "$dsc" ] || return 1
        dsc="${dsc%.dsc}"
        printf '%s=%s\n' "$pkg" "${dsc#*_}"
    done
}

# Fetches and unpacks a source package into <work>: the newest version first and, when the
# archive cannot serve that one (a mirror may lag behind its index), the next older ones.
kx3_windows_fetch_source() {
    local pkg="$1" work="$2" version
    local -a options
    mapfile -t options < <(kx3_windows_apt_options)
    : >"$work/$pkg-source.log"
    for version in $(apt-cache "${options[@]}" showsrc --only-source "$pkg" 2>/dev/null \
                         | sed -n 's/^Version: //p' | sort -u | sort -r -V); do
        if (cd "$work" && kx3_windows_apt source -q "$pkg=$version" >>"$work/$pkg-source.log" 2>&1); then
            echo "$pkg $version" >"$work/fetched"
            return 0
        fi
        echo "$pkg $version could not be fetched; trying an older version" >>"$work/$pkg-source.log"
    done
    return 1
}

# --- The libraries --------------------------------------------------------------------------------

KX3_WINDOWS_CFLAGS="-O2 -g0"

kx3_windows_cmake_lib() {
    local src="$1" prefix="$2"
    shift 2
    cmake -S "$src" -B "$src/build-windows" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$KX3_WINDOWS_TOOLCHAIN" \
        -DKX3_WINDOWS_PREFIX="$prefix" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS_RELEASE="$KX3_WINDOWS_CFLAGS -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELEASE="$KX3_WINDOWS_CFLAGS -DNDEBUG" \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_SHARED_LIBS=OFF \
        -DCMAKE_POLICY_DEFAULT_CMP0074=NEW \
        "$@" >"$src/build-windows.log" 2>&1 \
        && cmake --build "$src/build-windows" --parallel "$KX3_JOBS" >>"$src/build-windows.log" 2>&1 \
        && cmake --install "$src/build-windows" >>"$src/build-windows.log" 2>&1
}

# One recipe a library: kx3_windows_recipe_<package> <source dir> <prefix>. A library is rebuilt
# when its Debian version or its recipe changes, and only then.

# JUCE reads jpeglib.h with JPEG_INTERNALS, which needs the library's internal jpegint.h. Windows'
# jconfig.h leaves out its `boolean` when rpcndr.h came first, as it always has in JUCE's Windows
# build: ours declares it unconditionally.
kx3_windows_recipe_libjpeg_turbo() {
    kx3_windows_cmake_lib "$1" "$2" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
        -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DWITH_JAVA=OFF || return 1
    cp "$1/jpegint.h" "$2/include/"
    sed -i -e '/#ifndef __RPCNDR_H__/,/#endif/{/#ifndef __RPCNDR_H__/d;/#endif/d}' "$2/include/jconfig.h"
    grep -q 'typedef unsigned char boolean;' "$2/include/jconfig.h"
}

kx3_windows_recipe_libpng1_6() {
    kx3_windows_cmake_lib "$1" "$2" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
        -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF -DZLIB_ROOT="/usr/$KX3_MINGW_TRIPLE"
}

kx3_windows_recipe_libogg() {
    kx3_windows_cmake_lib "$1" "$2" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
}

kx3_windows_recipe_libvorbis() {
    kx3_windows_cmake_lib "$1" "$2" -DOGG_ROOT="$2" -DBUILD_TESTING=OFF
}

# Without the stack protector a static link needs no libssp.
kx3_windows_recipe_flac() {
    kx3_windows_cmake_lib "$1" "$2" -DWITH_OGG=OFF -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF \
        -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF \
        -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
}

# Debian's source reads its version from the changelog, not git: given as Debian's rules give it.
kx3_windows_recipe_benchmark() {
    local version="${1##*/benchmark-}"
    kx3_windows_cmake_lib "$1" "$2" -DGIT_VERSION="$version" -DBENCHMARK_ENABLE_TESTING=OFF \
        -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF \
        -DBENCHMARK_ENABLE_INSTALL=ON -DBENCHMARK_INSTALL_DOCS=OFF
}

# Its configure compiles only the SIMD kernels with -mavx and picks them at run time, so the
# library still runs on any x86-64 processor (its CMake build puts the SIMD flags on every file).
# Single precision with the SSE2 and AVX kernels, the set Debian's amd64 libfftw3f has
# (debian/rules), so that both platforms choose from the same kernels.
kx3_windows_recipe_fftw3() {
    (cd "$1" \
        && ./configure --host="$KX3_MINGW_TRIPLE" --prefix="$2" --enable-float \
            --enable-sse2 --enable-avx --with-our-malloc --disable-fortran \
            --disable-shared --enable-static --disable-doc --disable-threads \
            CFLAGS="$KX3_WINDOWS_CFLAGS" \
        && make -j "$KX3_JOBS" \
        && make install) >"$1/build-windows.log" 2>&1
}

# GoogleTest's sources come with libgtest-dev, in /usr/src/googletest.
kx3_windows_recipe_googletest() {
    kx3_windows_cmake_lib "$1" "$2" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# --- The same libraries for the Linux package ------------------------------------------------------
#
# Static archives of position-independent code, which the plug-in modules can take in; the
# program that links them keeps their symbols to itself (KX3_LINUX_STATIC_PREFIX in
# cmake/Platform.cmake), so a host's own copies are neither used nor replaced.

KX3_LINUX_CFLAGS="-O2 -g0 -fPIC"

kx3_linux_cmake_lib() {
    local src="$1" prefix="$2"
    shift 2
    cmake -S "$src" -B "$src/build-linux" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS_RELEASE="$KX3_LINUX_CFLAGS -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELEASE="$KX3_LINUX_CFLAGS -DNDEBUG" \
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_INSTALL_LIBDIR=lib \
        -DCMAKE_PREFIX_PATH="$prefix" \
        -DBUILD_SHARED_LIBS=OFF \
        -DCMAKE_POLICY_DEFAULT_CMP0074=NEW \
        "$@" >"$src/build-linux.log" 2>&1 \
        && cmake --build "$src/build-linux" --parallel "$KX3_JOBS" >>"$src/build-linux.log" 2>&1 \
        && cmake --install "$src/build-linux" >>"$src/build-linux.log" 2>&1
}

# zlib's own configure builds the static libz.a with the flags given.
kx3_linux_recipe_zlib() {
    (cd "$1" \
        && CFLAGS="$KX3_LINUX_CFLAGS" ./configure --static --prefix="$2" \
        && make -j "$KX3_JOBS" libz.a \
        && make install) >"$1/build-linux.log" 2>&1
}

# Its own install-folder rules take a relative library folder relative to the working directory.
kx3_linux_recipe_libjpeg_turbo() {
    kx3_linux_cmake_lib "$1" "$2" -DCMAKE_INSTALL_LIBDIR="$2/lib" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
        -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DWITH_JAVA=OFF
}

kx3_linux_recipe_libpng1_6() {
    kx3_linux_cmake_lib "$1" "$2" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
        -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF -DZLIB_ROOT="$2"
}

kx3_linux_recipe_libogg() {
    kx3_linux_cmake_lib "$1" "$2" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
}

kx3_linux_recipe_libvorbis() {
    kx3_linux_cmake_lib "$1" "$2" -DOGG_ROOT="$2" -DBUILD_TESTING=OFF
}

kx3_linux_recipe_flac() {
    kx3_linux_cmake_lib "$1" "$2" -DWITH_OGG=OFF -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF \
        -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF
}

# The Windows recipe's configuration (SSE2 and AVX kernels, chosen at run time), as Debian's
# amd64 libfftw3f has.
kx3_linux_recipe_fftw3() {
    (cd "$1" \
        && ./configure --prefix="$2" --libdir="$2/lib" --enable-float \
            --enable-sse2 --enable-avx --with-our-malloc --disable-fortran \
            --disable-shared --enable-static --with-pic --disable-doc --disable-threads \
            CFLAGS="$KX3_LINUX_CFLAGS" \
        && make -j "$KX3_JOBS" \
        && make install) >"$1/build-linux.log" 2>&1
}

# Prints what decides whether a library must be rebuilt: its version and its recipe (for the
# platform being built, KX3_DEPS_PLATFORM: windows unless said otherwise).
kx3_windows_library_key() {
    local pkg="$1" version="$2" platform="${KX3_DEPS_PLATFORM:-windows}"
    local cflags="KX3_${platform^^}_CFLAGS"
    printf '%s %s recipe %s\n' "$pkg" "$version" \
        "$( { declare -f "kx3_${platform}_recipe_${pkg//[-.]/_}" "kx3_${platform}_cmake_lib"; echo "${!cflags}"; } \
            | sha256sum | cut -c1-16)"
}

# Builds every library that is missing from the prefix or out of date (another Debian version,
# another recipe) and prints the prefix on stdout; says on stderr what it reused and built. The
# prefix is named by the compiler and the toolchain file, which every library depends on.
kx3_windows_dependencies() {
    kx3_static_dependencies windows
}

# The Linux package's libraries, as kx3_windows_dependencies does for Windows; prints the prefix.
kx3_linux_dependencies() {
    kx3_static_dependencies linux
}

# kx3_static_dependencies <windows|linux>
kx3_static_dependencies() {
    local KX3_DEPS_PLATFORM="$1" KX3_DEPS_CACHE
    local -a KX3_DEPS_SOURCES
    local prefix
    case "$KX3_DEPS_PLATFORM" in
        windows)
            KX3_DEPS_CACHE="$KX3_WINDOWS_CACHE"
            KX3_DEPS_SOURCES=("${KX3_WINDOWS_SOURCES[@]}")
            mkdir -p "$KX3_DEPS_CACHE"
            prefix="$KX3_DEPS_CACHE/prefix-$( { "$KX3_MINGW_TRIPLE-gcc-posix" -dumpfullversion; "$KX3_MINGW_TRIPLE-gcc-posix" --version | head -n 1; cat "$KX3_WINDOWS_TOOLCHAIN"; } | sha256sum | cut -c1-16)"
            ;;
        linux)
            KX3_DEPS_CACHE="$KX3_LINUX_CACHE"
            KX3_DEPS_SOURCES=("${KX3_LINUX_SOURCES[@]}")
            mkdir -p "$KX3_DEPS_CACHE"
            prefix="$KX3_DEPS_CACHE/prefix-$( { gcc -dumpfullversion; gcc --version | head -n 1; } | sha256sum | cut -c1-16)"
            ;;
        *) kx3_fail "no third-party library recipes for '$KX3_DEPS_PLATFORM'" ;;
    esac
    # Two builds at once (a checkout's and CI's in another folder) share the cache: one builds,
    # the other waits and then reuses what it built.
    exec 9>"$KX3_DEPS_CACHE/.lock"
    if ! flock -n 9; then
        echo "Another build is making the $KX3_DEPS_PLATFORM libraries in $KX3_DEPS_CACHE; waiting for it." >&2
        flock -w 3600 9 || kx3_fail "waited an hour for the lock on $KX3_DEPS_CACHE"
    fi
    kx3_windows_write_apt_sources
    mkdir -p "$prefix/stamps"

    local versions
    echo "Reading Debian's source package index (private apt configuration in $KX3_DEPS_CACHE/apt)." >&2
    if ! kx3_windows_apt update -q >"$KX3_DEPS_CACHE/apt-update.log" 2>&1 \
        || ! versions="$(kx3_windows_source_versions)"; then
        # Offline: the libraries built earlier serve, whatever versions the archive has now.
        if [ -f "$prefix/stamps/complete" ]; then
            echo "warning: Debian's source index is unreachable (see $KX3_DEPS_CACHE/apt-update.log); reusing $prefix" >&2
            printf '%s\n' "$prefix"
            return 0
        fi
        kx3_fail "could not read Debian's source packages (${KX3_DEPS_SOURCES[*]}): see $KX3_DEPS_CACHE/apt-update.log; the machine's Debian archive must be reachable"
    fi
    if [ "$KX3_DEPS_PLATFORM" = windows ]; then
        versions+=$'\n'"googletest=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || dpkg-query -W -f='${Version}' libgtest-dev)"
    fi

    local work="$KX3_DEPS_CACHE/work"
    local line pkg version key started src reused=() built=()
    rm -f "$prefix/stamps/complete"
    while IFS='=' read -r pkg version; do
        key="$(kx3_windows_library_key "$pkg" "$version")"
        if [ "$(cat "$prefix/stamps/$pkg" 2>/dev/null)" = "$key" ]; then
            reused+=("$pkg $version")
            continue
        fi
        [ "${#built[@]}" -gt 0 ] || echo "Building the third-party libraries for $KX3_DEPS_PLATFORM into $prefix:" >&2
        started=$SECONDS
        rm -rf "$work" "$prefix/stamps/$pkg"
        mkdir -p "$work"
        if [ "$pkg" = googletest ]; then
            cp -a /usr/src/googletest "$work/googletest"
            src="$work/googletest"
        else
            kx3_windows_fetch_source "$pkg" "$work" \
                || kx3_fail "could not fetch Debian's source package $pkg: see $work/$pkg-source.log"
            src="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$pkg-*" | head -n 1)"
            [ -n "$src" ] || kx3_fail "apt-get source $pkg unpacked nothing: see $work/$pkg-source.log"
            version="$version (fetched $(cut -d' ' -f2 "$work/fetched"))"
        fi
        "kx3_${KX3_DEPS_PLATFORM}_recipe_${pkg//[-.]/_}" "$src" "$prefix" \
            || kx3_fail "building $pkg for $KX3_DEPS_PLATFORM failed: see $src/build-$KX3_DEPS_PLATFORM.log"
        printf '%s\n' "$key" >"$prefix/stamps/$pkg"
        built+=("$pkg $version")
        echo "  built $pkg $version in $((SECONDS - started)) s" >&2
    done <<<"$versions"
    rm -rf "$work"

    if [ "${#reused[@]}" -gt 0 ]; then
        echo "Reused from $prefix (built earlier, same Debian versions and recipes):" >&2
        printf '  %s\n' "${reused[@]}" >&2
    fi
    touch "$prefix/stamps/complete" "$prefix"
    # Prefixes of other compilers or toolchain files stay for checkouts that use them; the three
    # used last are kept.
    ls -1dt "$KX3_DEPS_CACHE"/prefix-* 2>/dev/null | tail -n +4 | xargs -r rm -rf
    printf '%s\n' "$prefix"
}

# --- The project ----------------------------------------------------------------------------------

# kx3_windows_configure <build dir> <libraries' prefix> [cmake options...]
kx3_windows_configure() {
    local dir="$1" prefix="$2"
    shift 2
    kx3_configure "$dir" \
        -DCMAKE_TOOLCHAIN_FILE="$KX3_WINDOWS_TOOLCHAIN" \
        -DKX3_WINDOWS_PREFIX="$prefix" \
        -DKX3_WINE="$KX3_WINE" \
        -DCMAKE_BUILD_TYPE=Release \
        -DKX3_BUILD_FUZZ=OFF \
        -DKX3_SANITIZE= \
        "$@"
}

# DLLs that every 64-bit Windows (7 and later) carries; a binary that imports anything else would
# not start on a machine without it.
KX3_WINDOWS_SYSTEM_DLLS="advapi32 comctl32 comdlg32 crypt32 d2d1 dwrite dwmapi dxgi gdi32 imm32 kernel32 \
msvcrt ole32 oleaut32 opengl32 rpcrt4 setupapi shell32 shlwapi user32 uxtheme version winhttp wininet \
winmm ws2_32 wsock32"

# Fails, naming the binary and the DLL, when one imports a DLL that is not part of Windows.
kx3_windows_check_imports() {
    local binary dll failed=0
    for binary in "$@"; do
        [ -f "$binary" ] || kx3_fail "$binary was not built"
        local -a dlls
        mapfile -t dlls < <("$KX3_MINGW_TRIPLE-objdump" -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
        local unexpected=()
        for dll in "${dlls[@]}"; do
            case " $KX3_WINDOWS_SYSTEM_DLLS " in
                *" ${dll%.dll} "*) ;;
                *) unexpected+=("$dll") ;;
            esac
        done
        if [ "${#unexpected[@]}" -gt 0 ]; then
            echo "$(basename "$binary") imports DLLs that are not part of Windows: ${unexpected[*]}" >&2
            failed=1
        else
            echo "$(basename "$binary"): imports only Windows' own DLLs (${dlls[*]})"
        fi
    done
    [ "$failed" -eq 0 ] || kx3_fail "a binary needs DLLs a Windows machine lacks: link them statically"
}

# The README's "Windows" section, as a text file for the package.
kx3_windows_readme() {
    awk '/^## Windows$/ { on = 1; print; next } on && /^## / { exit } on { print }' "$KX3_ROOT/README.md"
}
