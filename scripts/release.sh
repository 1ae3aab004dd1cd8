#!/usr/bin/env bash
# Builds every package of a KX-3 release from a clean tree, with the version from the CMake
# project, into dist/:
#
#   dist/KX-3-<version>-windows-x64-setup.exe   the Windows installer (NSIS)
#   dist/KX-3-<version>-windows-x64.zip          the same files, to copy by hand
#   dist/KX-3-<version>-linux-x64.tar.gz         the portable Linux build with install.sh
#   dist/kx3_<version>_amd64.deb                 the same build as a Debian package
#   dist/SHA256SUMS                              their checksums (sha256sum -c SHA256SUMS)
#
# Everything is built into a temporary folder and moved into dist/ only when every package was
# made and checked: a failed step stops the release, says what failed and leaves dist/ as it
# was. CHANGELOG.md must have an entry for the version (a "## <version>" heading); when it has
# none, one is written from the commits since the last entry for you to edit, and the release
# stops until it is committed.
#
# Environment:
#   KX3_RELEASE_BUILD_DIR   where the two release builds go (default: build-release)
#   KX3_RELEASE_ALLOW_DIRTY=1  build from a working tree with uncommitted changes (not for
#                           packages that are passed on: their source must be a commit)
#   KX3_JOBS                parallel build jobs (default: the number of cores)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$KX3_ROOT/scripts/windows-lib.sh"
source "$KX3_ROOT/scripts/package-lib.sh"
cd "$KX3_ROOT"

VERSION="$(kx3_project_version)"
BUILD_ROOT="$(kx3_abspath "${KX3_RELEASE_BUILD_DIR:-build-release}")"
DIST="$KX3_ROOT/dist"

kx3_banner "KX-3 $VERSION: release"
if [ -n "$(git status --porcelain --untracked-files=no)" ] && [ "${KX3_RELEASE_ALLOW_DIRTY:-0}" != 1 ]; then
    git status --short --untracked-files=no >&2
    kx3_fail "the working tree has uncommitted changes: a release is built from a commit (KX3_RELEASE_ALLOW_DIRTY=1 overrides)"
fi
if ! grep -q -E "^## $VERSION( |$)" CHANGELOG.md 2>/dev/null; then
    kx3_changelog_entry "$VERSION"
    kx3_fail "CHANGELOG.md had no entry for $VERSION: one was written from the commits; edit it, commit it and run again"
fi
echo "Version $VERSION (CMakeLists.txt), commit $(git rev-parse --short HEAD)."

kx3_banner "Installing Debian packages"
kx3_install_packages
kx3_windows_install_packages
kx3_windows_check_tools
kx3_package_install_packages

kx3_banner "Third-party libraries (static, from Debian's sources)"
LINUX_PREFIX="$(kx3_linux_dependencies)"
WINDOWS_PREFIX="$(kx3_windows_dependencies)"

kx3_banner "Building the portable Linux build in $BUILD_ROOT/linux"
kx3_portable_build "$BUILD_ROOT/linux" "$LINUX_PREFIX"

kx3_banner "Building the Windows build in $BUILD_ROOT/windows"
kx3_windows_configure "$BUILD_ROOT/windows" "$WINDOWS_PREFIX" \
    -DKX3_BUILD_PLUGIN=ON -DKX3_BUILD_TOOLS=ON -DKX3_BUILD_TESTS=OFF -DKX3_BUILD_BENCH=OFF
kx3_build "$BUILD_ROOT/windows" KX3_VST3 KX3_Standalone kx3-render

kx3_banner "Packing"
STAGING="$(mktemp -d "$KX3_ROOT/.dist-XXXXXX")"
trap 'rm -rf "$STAGING"' EXIT
kx3_make_packages "$BUILD_ROOT/linux" "$BUILD_ROOT/windows" "$VERSION" "$STAGING"

kx3_banner "Checking"
kx3_lintian "$STAGING/out/kx3_${VERSION}_amd64.deb"
(cd "$STAGING/out" && sha256sum -- * >SHA256SUMS && sha256sum --quiet -c SHA256SUMS) \
    || kx3_fail "could not write or verify SHA256SUMS"

# Only now does dist/ change, in one move.
rm -rf "$DIST.old"
[ ! -e "$DIST" ] || mv "$DIST" "$DIST.old"
mv "$STAGING/out" "$DIST"
rm -rf "$DIST.old"

kx3_banner "KX-3 $VERSION is in dist/"
(cd "$DIST" && ls -l --time-style=+ -- * | awk '{ printf "  %10d  %s\n", $5, $NF }')
