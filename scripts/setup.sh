#!/usr/bin/env bash
# Installs what KX-3 needs, builds every plug-in format and the command-line tool in Release,
# installs the VST3 and LV2 bundles for the current user and runs a short demonstration.
#
# Environment:
#   KX3_BUILD_DIR   build directory (default: build)
#   KX3_JOBS        parallel build jobs (default: the number of cores)
#   KX3_DEMO_DIR    where the demonstration writes its files (default: <build dir>/demo)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$KX3_ROOT"

BUILD_DIR="$(kx3_abspath "${KX3_BUILD_DIR:-build}")"
DEMO_DIR="$(kx3_abspath "${KX3_DEMO_DIR:-$BUILD_DIR/demo}")"
ARTEFACTS="$BUILD_DIR/KX3_artefacts/Release"
VST3_BUNDLE="$ARTEFACTS/VST3/KX-3.vst3"
LV2_BUNDLE="$ARTEFACTS/LV2/KX-3.lv2"
STANDALONE="$ARTEFACTS/Standalone/KX-3"
RENDER="$BUILD_DIR/tools/kx3-render/kx3-render"

kx3_banner "Installing Debian packages"
kx3_install_packages

kx3_banner "Building KX-3 (Release: VST3, LV2, Standalone, kx3-render) in $BUILD_DIR"
kx3_configure_and_build "$BUILD_DIR" \
    -DCMAKE_BUILD_TYPE=Release \
    -DKX3_BUILD_PLUGIN=ON \
    -DKX3_BUILD_TOOLS=ON \
    -DKX3_BUILD_TESTS=OFF

# Copies a bundle into a plug-in folder, replacing an older copy as a whole so that no stale file
# from a previous version stays behind.
install_bundle() {
    local bundle="$1" destination="$2"
    [ -d "$bundle" ] || kx3_fail "the build did not produce $bundle"
    mkdir -p "$destination"
    local target="$destination/$(basename "$bundle")"
    rm -rf "$target.new"
    cp -a "$bundle" "$target.new"
    rm -rf "$target"
    mv "$target.new" "$target"
    echo "Installed $target"
}

kx3_banner "Installing the plug-ins for $(id -un)"
install_bundle "$VST3_BUNDLE" "$HOME/.vst3"
install_bundle "$LV2_BUNDLE" "$HOME/.lv2"
if [ -x "$STANDALONE" ]; then
    echo "Standalone application: $STANDALONE"
fi

kx3_banner "Demonstration"
if [ -x "$RENDER" ]; then
    mkdir -p "$DEMO_DIR"
    # --force: a repeated setup replaces the previous demonstration's files.
    "$RENDER" --demo "$DEMO_DIR" --force
elif [ -f "$KX3_ROOT/tools/kx3-render/CMakeLists.txt" ]; then
    kx3_fail "kx3-render is part of the source tree but $RENDER was not built"
else
    echo "kx3-render is not part of this source tree yet; skipping the demonstration."
fi

kx3_banner "Done"
echo "VST3:       $HOME/.vst3/KX-3.vst3"
echo "LV2:        $HOME/.lv2/KX-3.lv2"
echo "Standalone: $STANDALONE"
echo "Rescan plug-ins in your host to find KX-3 (vendor Norvane)."
