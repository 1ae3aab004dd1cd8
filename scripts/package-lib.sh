# The packages people install, shared by release.sh and test.sh's package stage; source it after
# lib.sh and windows-lib.sh, don't run it.
#
#   dist/KX-3-<version>-windows-x64-setup.exe  NSIS installer (packaging/windows/installer.nsi)
#   dist/KX-3-<version>-windows-x64.zip         the same files to copy by hand
#   dist/KX-3-<version>-linux-x64.tar.gz        the portable Linux build with install.sh
#   dist/kx3_<version>_amd64.deb                the portable Linux build as a Debian package
#
# The Linux packages hold the portable build (KX3_LINUX_STATIC_PREFIX, cmake/Platform.cmake):
# codecs, FFTW and libstdc++ linked in, so one build serves the tarball and the .deb and loads on
# distributions other than Debian 12.

# Debian packages the packaging and its tests need besides scripts/packages.txt and the Windows
# build's.
KX3_PACKAGE_PACKAGES=(nsis osslsigncode debootstrap lintian help2man fakeroot dpkg-dev file)

kx3_package_install_packages() {
    kx3_install_debian_packages "packaging" "${KX3_PACKAGE_PACKAGES[@]}"
}

# The one place the version lives is the CMake project.
kx3_project_version() {
    local version
    version="$(sed -n -E 's/^project\(KX3 VERSION ([0-9.]+).*/\1/p' "$KX3_ROOT/CMakeLists.txt")"
    [ -n "$version" ] || kx3_fail "could not read the version from CMakeLists.txt"
    printf '%s\n' "$version"
}

# --- The portable Linux build ---------------------------------------------------------------------

# Newest glibc symbol version the Linux binaries may need. 2.34 is where libpthread and libdl
# moved into libc, so anything built against a newer glibc needs at least that.
KX3_LINUX_MAX_GLIBC=2.34

# Shared libraries the Linux binaries may load: glibc, the unwinder every glibc system carries,
# and what every Linux desktop has and JUCE needs (FreeType for text, ALSA for the Standalone's
# audio). X11, JACK and the X extensions JUCE opens at run time, when it draws or plays.
KX3_LINUX_ALLOWED_LIBS="libc.so.6 libm.so.6 libgcc_s.so.1 libdl.so.2 libpthread.so.0 librt.so.1 \
ld-linux-x86-64.so.2 libfreetype.so.6 libasound.so.2"

# kx3_portable_build <build dir> <static libraries' prefix> [targets...]
kx3_portable_build() {
    local dir="$1" prefix="$2"
    shift 2
    kx3_configure "$dir" \
        -DCMAKE_BUILD_TYPE=Release \
        -DKX3_LINUX_STATIC_PREFIX="$prefix" \
        -DKX3_BUILD_PLUGIN=ON \
        -DKX3_BUILD_TOOLS=ON \
        -DKX3_BUILD_TESTS=OFF \
        -DKX3_BUILD_BENCH=OFF \
        -DKX3_BUILD_FUZZ=OFF \
        -DKX3_SANITIZE=
    kx3_build "$dir" KX3_VST3 KX3_LV2 KX3_Standalone kx3-render "$@"
}

# Prints the newest GLIBC_x.y version a binary needs.
kx3_glibc_needed() {
    objdump -T "$1" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -u -V | tail -n 1
}

# Fails, naming the binary and what is wrong, when a Linux binary loads a library outside
# KX3_LINUX_ALLOWED_LIBS, needs a glibc newer than KX3_LINUX_MAX_GLIBC or a libstdc++ at all, or
# (a plug-in module) exports more than its format's entry points.
kx3_linux_check_binaries() {
    local binary failed=0 lib needed glibc
    for binary in "$@"; do
        [ -f "$binary" ] || kx3_fail "$binary was not built"
        local unexpected=()
        needed="$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')"
        for lib in $needed; do
            case " $KX3_LINUX_ALLOWED_LIBS " in *" $lib "*) ;; *) unexpected+=("$lib") ;; esac
        done
        glibc="$(kx3_glibc_needed "$binary")"
        if [ "${#unexpected[@]}" -gt 0 ]; then
            echo "$(basename "$binary") loads libraries other systems may lack: ${unexpected[*]}" >&2
            failed=1
        fi
        if [ "$(printf '%s\n%s\n' "$glibc" "$KX3_LINUX_MAX_GLIBC" | sort -V | tail -n 1)" != "$KX3_LINUX_MAX_GLIBC" ]; then
            echo "$(basename "$binary") needs glibc $glibc, newer than $KX3_LINUX_MAX_GLIBC:" >&2
            objdump -T "$binary" | grep -E "GLIBC_$glibc\b" | sed 's/^/    /' >&2
            failed=1
        fi
        if objdump -T "$binary" | grep -q -E 'GLIBCXX|CXXABI'; then
            echo "$(basename "$binary") takes symbols from the system's libstdc++" >&2
            failed=1
        fi
        case "$binary" in
            *.so)
                local exported
                exported="$(nm -D --defined-only "$binary" | awk '{ print $3 }' | LC_ALL=C sort | tr '\n' ' ')"
                case "$exported" in
                    "GetPluginFactory ModuleEntry ModuleExit "|"lv2_descriptor "|"lv2_descriptor lv2ui_descriptor ") ;;
                    *) echo "$(basename "$binary") exports more than its entry points: $(echo "$exported" | cut -c1-300)" >&2
                       failed=1 ;;
                esac
                ;;
        esac
        [ "$failed" -ne 0 ] || echo "$(basename "$binary"): glibc $glibc; loads ${needed% }"
    done
    [ "$failed" -eq 0 ] || kx3_fail "a Linux binary would not travel to other distributions (see above)"
}

# --- Licences -------------------------------------------------------------------------------------

# kx3_collect_licences <folder> <linux|windows>
# KX-3's own licence and the copyright files of what each build carries, from the Debian
# packages whose sources or headers it was built from, and the licence texts they refer to.
kx3_collect_licences() {
    local dest="$1" platform="$2"
    local -a packages=(juce-modules-source libfftw3-dev libflac-dev libogg-dev libvorbis-dev
                       libpng-dev libjpeg62-turbo-dev zlib1g fonts-inter)
    case "$platform" in
        linux) packages+=(libstdc++6) ;;
        windows) packages+=(mingw-w64-common libz-mingw-w64-dev gcc-mingw-w64-base) ;;
    esac
    mkdir -p "$dest"
    cp "$KX3_ROOT/LICENSE" "$dest/LICENSE-KX-3.txt"
    local pkg copyright common
    for pkg in "${packages[@]}"; do
        copyright="/usr/share/doc/$pkg/copyright"
        [ -f "$copyright" ] || kx3_fail "$copyright not found: is $pkg installed?"
        cp "$copyright" "$dest/$pkg.copyright.txt"
    done
    for common in $(cat "$dest"/*.copyright.txt | grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*' | sed 's/[.]$//' | sort -u); do
        [ -f "$common" ] && cp "$common" "$dest/$(basename "$common").txt"
    done
    cat >"$dest/README.txt" <<EOF
KX-3 is free software: you can redistribute it and/or modify it under the terms of the GNU
General Public License as published by the Free Software Foundation, either version 3 of the
License, or (at your option) any later version (LICENSE-KX-3.txt). Its source is at
https://norvane.com/plugins/kx3 and comes with every copy passed on.

Each binary contains code of the projects below, whose copyright and licence texts are in this
folder as Debian ships them (<package>.copyright.txt, and the common licences they refer to):

  JUCE 7 (juce-modules-source)       GPL-3 as Debian ships it; some modules ISC; VST3 SDK, LV2 SDK
  FFTW 3 (libfftw3-dev)              GPL-2.0-or-later
  FLAC, Ogg, Vorbis                  BSD-3-Clause
  libpng                             libpng licence
  libjpeg-turbo (libjpeg62-turbo)    IJG licence and BSD-3-Clause
  zlib                               zlib licence
  Inter (fonts-inter), embedded      SIL Open Font License 1.1
EOF
    case "$platform" in
        linux) echo "  libstdc++ (libstdc++6)             GPL-3 with the GCC Runtime Library Exception" >>"$dest/README.txt" ;;
        windows) echo "  MinGW-w64 runtime, libgcc, winpthreads  their permissive licences; GCC's with the Runtime Library Exception" >>"$dest/README.txt" ;;
    esac
    [ "$platform" = windows ] && sed -i 's/$/\r/' "$dest"/*.txt
    return 0
}

# --- Linux: the tarball and the Debian package ----------------------------------------------------

# kx3_stage_linux <portable build dir> <folder>: the binaries, stripped, in the layout both
# Linux packages start from (KX-3.vst3/, KX-3.lv2/, KX-3, kx3-render).
kx3_stage_linux() {
    local build="$1" dest="$2"
    local artefacts="$build/KX3_artefacts/Release"
    mkdir -p "$dest"
    cp -a "$artefacts/VST3/KX-3.vst3" "$artefacts/LV2/KX-3.lv2" "$dest/"
    cp "$artefacts/Standalone/KX-3" "$build/tools/kx3-render/kx3-render" "$dest/"
    strip --strip-unneeded --remove-section=.comment "$dest/KX-3.vst3/Contents/x86_64-linux/KX-3.so" \
        "$dest/KX-3.lv2/libKX-3.so"
    strip --remove-section=.comment "$dest/KX-3" "$dest/kx3-render"
    kx3_linux_check_binaries "$dest/KX-3.vst3/Contents/x86_64-linux/KX-3.so" "$dest/KX-3.lv2/libKX-3.so" \
        "$dest/KX-3" "$dest/kx3-render"
}

# kx3_man_page <kx3-render> <version> <out.1>: the manual page from kx3-render --help (given
# the version, help2man does not ask the program for it).
kx3_man_page() {
    help2man --no-info --no-discard-stderr --version-string="$2" \
        --name "clean recordings with KX-3's noise and resonance removal" \
        --section 1 --output "$3" "$1" >/dev/null 2>&1 \
        || kx3_fail "help2man could not make the manual page from $1 --help"
}

# kx3_make_tarball <staged folder> <version> <out dir>
kx3_make_tarball() {
    local staged="$1" version="$2" out="$3"
    local name="KX-3-$version-linux-x64" work
    work="$(mktemp -d)"
    mkdir "$work/$name"
    cp -a "$staged"/. "$work/$name/"
    install -m 755 "$KX3_ROOT/packaging/linux/install.sh" "$work/$name/install.sh"
    sed "s/@VERSION@/$version/g" "$KX3_ROOT/packaging/linux/README.txt" >"$work/$name/README.txt"
    cp "$KX3_ROOT/LICENSE" "$work/$name/LICENSE"
    kx3_collect_licences "$work/$name/licences" linux
    # Owner and times fixed, so the same tree packs to the same archive.
    tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$(kx3_source_date)" \
        -C "$work" -czf "$out/$name.tar.gz" "$name"
    rm -rf "$work"
    echo "Packed $out/$name.tar.gz"
}

# The last commit's time, for the packages' file times and the Debian changelog.
kx3_source_date() {
    git -C "$KX3_ROOT" log -1 --format=%ct 2>/dev/null || date +%s
}

# kx3_make_deb <staged folder> <version> <out dir>
kx3_make_deb() {
    local staged="$1" version="$2" out="$3"
    local work root
    work="$(mktemp -d)"
    root="$work/root"
    mkdir -p "$root/DEBIAN" "$root/usr/lib/vst3" "$root/usr/lib/lv2" "$root/usr/bin" \
        "$root/usr/share/man/man1" "$root/usr/share/applications" \
        "$root/usr/share/icons/hicolor/scalable/apps" "$root/usr/share/doc/kx3" \
        "$root/usr/share/lintian/overrides"
    cp -a "$staged/KX-3.vst3" "$root/usr/lib/vst3/"
    cp -a "$staged/KX-3.lv2" "$root/usr/lib/lv2/"
    install -m 755 "$staged/KX-3" "$root/usr/bin/kx3"
    install -m 755 "$staged/kx3-render" "$root/usr/bin/kx3-render"
    chmod 644 "$root/usr/lib/vst3/KX-3.vst3/Contents/x86_64-linux/KX-3.so" "$root/usr/lib/lv2/KX-3.lv2/libKX-3.so"
    kx3_man_page "$staged/kx3-render" "$version" "$root/usr/share/man/man1/kx3-render.1"
    sed "s/@VERSION@/$version/g" "$KX3_ROOT/packaging/debian/kx3.1" >"$root/usr/share/man/man1/kx3.1"
    gzip -9n "$root/usr/share/man/man1/"*.1
    install -m 644 "$KX3_ROOT/packaging/linux/kx3.desktop" "$root/usr/share/applications/kx3.desktop"
    install -m 644 "$KX3_ROOT/packaging/linux/kx3.svg" "$root/usr/share/icons/hicolor/scalable/apps/kx3.svg"
    install -m 644 "$KX3_ROOT/packaging/debian/copyright" "$root/usr/share/doc/kx3/copyright"
    # The built-in projects' own copyright files; the common licences they name are on every
    # Debian system already.
    kx3_collect_licences "$work/licences" linux
    mkdir -p "$root/usr/share/doc/kx3/third-party"
    install -m 644 "$work/licences/"*.copyright.txt "$root/usr/share/doc/kx3/third-party/"
    install -m 644 "$KX3_ROOT/packaging/debian/lintian-overrides" "$root/usr/share/lintian/overrides/kx3"
    {
        printf 'kx3 (%s) stable; urgency=medium\n\n' "$version"
        printf '  * KX-3 %s: see CHANGELOG.md in its source for what changed.\n\n' "$version"
        printf ' -- Norvane <support@norvane.com>  %s\n' "$(date -R -u -d "@$(kx3_source_date)")"
    } | gzip -9n >"$root/usr/share/doc/kx3/changelog.gz"

    # dpkg-shlibdeps reads the package's name from a debian/control of the folder it runs in.
    mkdir -p "$work/debian"
    printf 'Source: kx3\n\nPackage: kx3\nArchitecture: amd64\n' >"$work/debian/control"
    local depends
    depends="$(cd "$work" && dpkg-shlibdeps -O \
        -eroot/usr/bin/kx3 -eroot/usr/bin/kx3-render \
        -eroot/usr/lib/vst3/KX-3.vst3/Contents/x86_64-linux/KX-3.so -eroot/usr/lib/lv2/KX-3.lv2/libKX-3.so \
        2>"$work/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p')" \
        || { cat "$work/shlibdeps.log" >&2; kx3_fail "dpkg-shlibdeps failed"; }
    [ -n "$depends" ] || { cat "$work/shlibdeps.log" >&2; kx3_fail "dpkg-shlibdeps found no dependencies"; }

    sed -e "s/@VERSION@/$version/g" -e "s/@DEPENDS@/$depends/" \
        -e "s/@SIZE@/$(du -sk --exclude=DEBIAN "$root" | cut -f1)/" \
        "$KX3_ROOT/packaging/debian/control" >"$root/DEBIAN/control"
    (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
    find "$root" -type d -exec chmod 755 {} +
    local deb="$out/kx3_${version}_amd64.deb"
    SOURCE_DATE_EPOCH="$(kx3_source_date)" dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null \
        || kx3_fail "dpkg-deb could not build $deb"
    rm -rf "$work"
    echo "Packed $deb (Depends: $depends)"
}

# kx3_lintian <deb>: fails on any error; prints the warnings and notes kept.
kx3_lintian() {
    local report
    report="$(lintian --tag-display-limit 0 --display-info "$1" 2>&1)" || true
    printf '%s\n' "$report" | sed 's/^/  /'
    if printf '%s\n' "$report" | grep -q '^E: '; then
        kx3_fail "lintian reports errors on $(basename "$1")"
    fi
    echo "lintian: no errors on $(basename "$1")."
}

# --- Windows: the zip and the installer -----------------------------------------------------------

# kx3_stage_windows <Windows build dir> <folder>: the binaries, their debugging sections
# stripped (the MinGW runtime's static libraries bring them along), README-Windows.txt and the
# licences, in the layout both Windows packages hold.
kx3_stage_windows() {
    local build="$1" dest="$2"
    local artefacts="$build/KX3_artefacts/Release"
    mkdir -p "$dest"
    cp -a "$artefacts/VST3/KX-3.vst3" "$dest/"
    cp "$artefacts/Standalone/KX-3.exe" "$build/tools/kx3-render/kx3-render.exe" "$dest/"
    "$KX3_MINGW_TRIPLE-strip" --strip-debug "$dest/KX-3.vst3/Contents/x86_64-win/KX-3.vst3" \
        "$dest/KX-3.exe" "$dest/kx3-render.exe"
    kx3_windows_check_imports "$dest/KX-3.vst3/Contents/x86_64-win/KX-3.vst3" "$dest/KX-3.exe" \
        "$dest/kx3-render.exe"
    kx3_windows_readme | sed 's/$/\r/' >"$dest/README-Windows.txt"   # CR LF, for Notepad
    kx3_collect_licences "$dest/licences" windows
}

# kx3_make_windows_zip <staged folder> <version> <out dir>
kx3_make_windows_zip() {
    local staged="$1" version="$2" out="$3"
    local name="KX-3-$version-windows-x64" work
    work="$(mktemp -d)"
    cp -a "$staged" "$work/$name"
    (cd "$work" && find "$name" -exec touch -h -d "@$(kx3_source_date)" {} + \
        && find "$name" -print | LC_ALL=C sort | zip -q -X -D "$out/$name.zip" -@) \
        || kx3_fail "zip could not pack $out/$name.zip"
    rm -rf "$work"
    echo "Packed $out/$name.zip"
}

# kx3_nsis_lists <staged folder>: writes files-<part>.nsh and remove-<part>.nsh beside the
# staged files for the VST3 bundle and the licences, so that the uninstaller deletes exactly the
# files the installer put down, then each of their folders when it is empty.
kx3_nsis_lists() {
    local staged="$1"
    kx3_nsis_list "$staged" KX-3.vst3 '$COMMONFILES64\VST3\KX-3.vst3' vst3
    kx3_nsis_list "$staged" licences '$INSTDIR\licences' licences
}

# kx3_nsis_list <staged folder> <its sub-folder> <target on Windows> <part>
kx3_nsis_list() {
    local staged="$1" sub="$2" target="$3" part="$4" dir file winpath
    : >"$staged/files-$part.nsh"
    : >"$staged/remove-$part.nsh"
    while IFS= read -r dir; do
        winpath="$target${dir#.}"
        winpath="${winpath//\//\\}"
        echo "SetOutPath \"$winpath\"" >>"$staged/files-$part.nsh"
        while IFS= read -r file; do
            echo "File \"$staged/$sub/${dir#./}/$file\"" | sed 's#/\./#/#; s#//#/#g' >>"$staged/files-$part.nsh"
            echo "Delete \"$winpath\\$file\"" >>"$staged/remove-$part.nsh"
        done < <(find "$staged/$sub/$dir" -mindepth 1 -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort)
    done < <(cd "$staged/$sub" && find . -type d | LC_ALL=C sort)
    # Folders deepest first, each removed only when nothing else is in it.
    (cd "$staged/$sub" && find . -type d | LC_ALL=C sort -r) | while IFS= read -r dir; do
        winpath="$target${dir#.}"
        echo "RMDir \"${winpath//\//\\}\"" >>"$staged/remove-$part.nsh"
    done
}

# kx3_make_installer <staged folder> <version> <out.exe>
kx3_make_installer() {
    local staged="$1" version="$2" out="$3"
    kx3_nsis_lists "$staged"
    local size_kb
    size_kb="$(du -sk --exclude='*.nsh' --exclude=README-Windows.txt "$staged" | cut -f1)"
    makensis -V2 -INPUTCHARSET UTF8 \
        "-DVERSION=$version" "-DSTAGING=$staged" "-DOUTFILE=$out" "-DSIZE_KB=$size_kb" \
        "$KX3_ROOT/packaging/windows/installer.nsi" >"$staged/makensis.log" 2>&1 \
        || { tail -n 30 "$staged/makensis.log" >&2; kx3_fail "makensis could not build $out"; }
    rm -f "$staged"/files-*.nsh "$staged"/remove-*.nsh "$staged/makensis.log"
    echo "Built $out"
}

# kx3_try_signing <installer> <work folder>: signs a copy with a throwaway certificate made on the
# spot and checks the signature's structure, so the distributor's signing step is known to work
# on what we build. The certificate is trusted by nobody; the installer shipped stays unsigned.
kx3_try_signing() {
    local installer="$1" work="$2"
    mkdir -p "$work"
    openssl req -x509 -newkey rsa:3072 -nodes -days 2 -subj "/CN=KX-3 test signature, not trusted" \
        -keyout "$work/key.pem" -out "$work/cert.pem" >"$work/openssl.log" 2>&1 \
        || kx3_fail "openssl could not make a throwaway certificate: see $work/openssl.log"
    osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -h sha256 \
        -n "KX-3 installer" -i https://norvane.com/plugins/kx3 \
        -in "$installer" -out "$work/signed.exe" >"$work/sign.log" 2>&1 \
        || kx3_fail "osslsigncode could not sign a copy of $installer: see $work/sign.log"
    osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed.exe" >"$work/verify.log" 2>&1 \
        || kx3_fail "the test signature does not verify against its own certificate: see $work/verify.log"
    echo "Signing works: a copy signed with a throwaway certificate verifies against it ($work/signed.exe)."
}

# --- A bare Debian 12 to install the Linux packages on --------------------------------------------

KX3_MINIMAL_ROOT_CACHE="${KX3_MINIMAL_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kx3/minimal-root}"

# The Debian archive the machine uses (its first deb entry), for debootstrap.
kx3_debian_mirror() {
    local mirror
    mirror="$( { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
                   | sed -n -E 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?(https?:\/\/[^ ]*\/debian\/?)[[:space:]].*/\2/p'
                 cat /etc/apt/sources.list.d/*.sources 2>/dev/null \
                   | sed -n -E 's/^URIs:[[:space:]]*(https?:\/\/[^ ]*\/debian\/?)([[:space:]].*)?$/\1/p'; } | head -n 1)"
    printf '%s\n' "${mirror:-http://deb.debian.org/debian}"
}

# kx3_minimal_root <folder>: a fresh copy of a minimal Debian root (debootstrap --variant=minbase
# of the machine's own release), made once per user and kept in KX3_MINIMAL_ROOT_CACHE.
kx3_minimal_root() {
    local dest="$1" suite
    suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
    local cached="$KX3_MINIMAL_ROOT_CACHE/$suite-minbase"
    if [ ! -f "$cached/.kx3-complete" ]; then
        echo "Making a minimal Debian $suite root in $cached (debootstrap --variant=minbase, once)."
        rm -rf "$cached.tmp"
        mkdir -p "$KX3_MINIMAL_ROOT_CACHE"
        debootstrap --variant=minbase "$suite" "$cached.tmp" "$(kx3_debian_mirror)" \
            >"$KX3_MINIMAL_ROOT_CACHE/debootstrap.log" 2>&1 \
            || kx3_fail "debootstrap failed: see $KX3_MINIMAL_ROOT_CACHE/debootstrap.log"
        rm -rf "$cached"
        mv "$cached.tmp" "$cached"
        date -u >"$cached/.kx3-complete"
    else
        echo "Reusing the minimal Debian $suite root made $(cat "$cached/.kx3-complete") ($cached)."
    fi
    cp -a "$cached" "$dest"
}

# --- All packages ---------------------------------------------------------------------------------

# kx3_make_packages <portable Linux build> <Windows build> <version> <work folder>
# Makes every package into <work folder>/out, staging in <work folder>.
kx3_make_packages() {
    local linux="$1" windows="$2" version="$3" work="$4"
    mkdir -p "$work/out"
    kx3_stage_linux "$linux" "$work/linux"
    kx3_make_tarball "$work/linux" "$version" "$work/out"
    kx3_make_deb "$work/linux" "$version" "$work/out"
    kx3_stage_windows "$windows" "$work/windows"
    kx3_make_windows_zip "$work/windows" "$version" "$work/out"
    kx3_make_installer "$work/windows" "$version" "$work/out/KX-3-$version-windows-x64-setup.exe"
}

# kx3_changelog_entry <version>: puts an entry for the version at the top of CHANGELOG.md, from
# the commit subjects since the last entry was written.
kx3_changelog_entry() {
    local version="$1" file="$KX3_ROOT/CHANGELOG.md" since
    since="$(git -C "$KX3_ROOT" log -1 --format=%H -- CHANGELOG.md 2>/dev/null || true)"
    {
        echo "# Changes"
        echo
        echo "## $version ($(date -u +%Y-%m-%d))"
        echo
        git -C "$KX3_ROOT" log --no-merges --format='- %s' ${since:+"$since..HEAD"} | head -n 40
        echo
        [ -f "$file" ] && sed '1{/^# Changes$/d}' "$file" | sed '1{/^$/d}'
    } >"$file.new"
    mv "$file.new" "$file"
}
