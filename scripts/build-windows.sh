#!/usr/bin/env bash
# Builds KX-3 for 64-bit Windows on Debian: the VST3 bundle, the Standalone KX-3.exe and
# kx3-render.exe, cross-compiled with MinGW-w64 and linked statically, and packs them into
# dist/KX-3-<version>-windows-x64.zip with the README's Windows section and the licences
# (scripts/release.sh makes the installer too).
#
# The third-party libraries Debian's JUCE takes from the system (libpng, libjpeg, FLAC, Ogg
# Vorbis) and FFTW are built from Debian's own source packages once, into a per-user cache keyed
# by their Debian versions (scripts/windows-lib.sh), through a private apt configuration: the
# machine's apt sources are never changed.
#
# Environment:
#   KX3_WINDOWS_BUILD_DIR  build directory (default: build-windows)
#   KX3_WINDOWS_CACHE      the libraries' cache (default: ~/.cache/kx3/windows-deps)
#   KX3_JOBS               parallel build jobs (default: the number of cores)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$KX3_ROOT/scripts/windows-lib.sh"
source "$KX3_ROOT/scripts/package-lib.sh"
cd "$KX3_ROOT"

BUILD_DIR="$(kx3_abspath "${KX3_WINDOWS_BUILD_DIR:-build-windows}")"
VERSION="$(kx3_project_version)"

kx3_banner "Installing Debian packages"
kx3_install_packages
kx3_windows_install_packages
kx3_windows_check_tools

kx3_banner "Third-party libraries for Windows (static, from Debian's sources)"
PREFIX="$(kx3_windows_dependencies)" || exit 1

kx3_banner "Building KX-3 $VERSION for Windows (VST3, Standalone, kx3-render) in $BUILD_DIR"
kx3_windows_configure "$BUILD_DIR" "$PREFIX" \
    -DKX3_BUILD_PLUGIN=ON \
    -DKX3_BUILD_TOOLS=ON \
    -DKX3_BUILD_TESTS=OFF \
    -DKX3_BUILD_BENCH=OFF
kx3_build "$BUILD_DIR" KX3_VST3 KX3_Standalone kx3-render

ARTEFACTS="$BUILD_DIR/KX3_artefacts/Release"
VST3_BUNDLE="$ARTEFACTS/VST3/KX-3.vst3"
STANDALONE="$ARTEFACTS/Standalone/KX-3.exe"
RENDER="$BUILD_DIR/tools/kx3-render/kx3-render.exe"

kx3_banner "Checking what the binaries import, and packing"
ZIP="$KX3_ROOT/dist/KX-3-$VERSION-windows-x64.zip"
STAGING="$BUILD_DIR/dist/KX-3-$VERSION-windows-x64"
rm -rf "$STAGING"
mkdir -p "$(dirname "$ZIP")"
kx3_stage_windows "$BUILD_DIR" "$STAGING"
rm -f "$ZIP"
kx3_make_windows_zip "$STAGING" "$VERSION" "$(dirname "$ZIP")"
(cd "$(dirname "$STAGING")" && find "$(basename "$STAGING")" -type f | sort | sed 's/^/  /')

kx3_banner "Done"
echo "VST3:       $VST3_BUNDLE (copy it to C:\\Program Files\\Common Files\\VST3)"
echo "Standalone: $STANDALONE"
echo "kx3-render: $RENDER"
echo "Package:    $ZIP"
