#!/usr/bin/env bash
# Runs KX-3's whole test suite in five stages:
#   1. Release build of everything (plug-in formats, tools, tests, benchmarks), all tests; the
#      benchmarks are only built, so that they keep compiling;
#   2. clang AddressSanitizer + UndefinedBehaviorSanitizer build with the fuzz targets,
#      tests labelled engine, processor, displays, editor or fuzz;
#   3. clang ThreadSanitizer build with the tools, tests labelled concurrency or render;
#   4. Windows: the VST3, the Standalone, kx3-render and the test programs cross-built with
#      MinGW-w64 (scripts/build-windows.sh's libraries, cached per user), the tests run under
#      Wine, and the Windows and Linux plug-ins compared through the host test;
#   5. packages: the portable Linux build, then the installer, zip, tarball and .deb made from it
#      and the Windows build as scripts/release.sh makes them; the installer under Wine in a
#      fresh prefix, the tarball and the .deb on a bare Debian root, lintian, the host test on
#      the packaged plug-ins, a trial code signature (tests/package).
# Each stage passes every build option on the command line, so nothing comes from an older
# configuration of its build directory, and fails when a test area it asks for has no tests.
# Every stage runs even when an earlier one failed; the script exits non-zero if any failed.
#
# Environment:
#   KX3_BUILD_DIR, KX3_ASAN_BUILD_DIR, KX3_TSAN_BUILD_DIR, KX3_WINDOWS_BUILD_DIR,
#   KX3_PORTABLE_BUILD_DIR, KX3_PACKAGE_DIR
#                   build directories (default: build, build-asan, build-tsan, build-windows,
#                   build-portable, build-package)
#   KX3_STAGES      which stages to run, any of "release asan tsan windows package" (default:
#                   all five)
#   KX3_JOBS        parallel build and test jobs (default: the number of cores)
#   KX3_FUZZ_SEED   libFuzzer seed of the fuzz run (default 4242), printed in the log
#   KX3_FUZZ_SECONDS  length of the fuzz run in seconds (default 60)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$KX3_ROOT/scripts/windows-lib.sh"
source "$KX3_ROOT/scripts/package-lib.sh"
cd "$KX3_ROOT"

RELEASE_DIR="$(kx3_abspath "${KX3_BUILD_DIR:-build}")"
ASAN_DIR="$(kx3_abspath "${KX3_ASAN_BUILD_DIR:-build-asan}")"
TSAN_DIR="$(kx3_abspath "${KX3_TSAN_BUILD_DIR:-build-tsan}")"
WINDOWS_DIR="$(kx3_abspath "${KX3_WINDOWS_BUILD_DIR:-build-windows}")"
PORTABLE_DIR="$(kx3_abspath "${KX3_PORTABLE_BUILD_DIR:-build-portable}")"
PACKAGE_DIR="$(kx3_abspath "${KX3_PACKAGE_DIR:-build-package}")"
STAGES="${KX3_STAGES:-release asan tsan windows package}"
FUZZ_SEED="${KX3_FUZZ_SEED:-4242}"
FUZZ_SECONDS="${KX3_FUZZ_SECONDS:-60}"

case "$FUZZ_SEED" in
    ''|0*|*[!0-9]*) kx3_fail "KX3_FUZZ_SEED must be a positive integer, not '$FUZZ_SEED'" ;;
esac
case "$FUZZ_SECONDS" in
    ''|*[!0-9]*) kx3_fail "KX3_FUZZ_SECONDS must be a whole number of seconds, not '$FUZZ_SECONDS'" ;;
esac

for stage in $STAGES; do
    case "$stage" in
        release|asan|tsan|windows|package) ;;
        *) kx3_fail "unknown stage '$stage' in KX3_STAGES (known: release asan tsan windows package)" ;;
    esac
done

kx3_banner "Installing Debian packages"
kx3_install_packages

trap kx3_stop_xvfb EXIT
kx3_start_xvfb

# Stop at the first report with a stack, so a failure points at its cause. JUCE's leak detector
# already guards the plug-in's own objects; LeakSanitizer stays on and has the final word on the
# rest.
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

CTEST_COMMON=(--output-on-failure --parallel "$KX3_JOBS" --timeout 1500 --no-tests=error)

# configure_and_build <build dir> <C compiler> <C++ compiler> <targets> [cmake options...]
# A build directory keeps the compiler it was first configured with, whatever CC and CXX say
# later; one configured with another compiler is started afresh. <targets> is a space-separated
# list of what to build (the test programs a stage runs and what they need), or empty for all.
configure_and_build() {
    local dir="$1" cc="$2" cxx="$3" targets="$4"
    shift 4

    if [ -n "$cxx" ] && [ -f "$dir/CMakeCache.txt" ]; then
        local cached wanted
        cached="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt")"
        wanted="$(command -v "$cxx" || true)"
        if [ -z "$wanted" ]; then
            kx3_fail "$cxx is not installed"
        fi
        if [ "$(readlink -f "$cached" 2>/dev/null)" != "$(readlink -f "$wanted")" ]; then
            echo "$dir was configured with '$cached', not $cxx: configuring it afresh."
            rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
        fi
    fi

    if [ -n "$cxx" ]; then
        CC="$cc" CXX="$cxx" kx3_configure "$dir" "$@"
    else
        kx3_configure "$dir" "$@"
    fi
    # shellcheck disable=SC2086 # the targets are meant to split
    kx3_build "$dir" $targets
}

# require_labels <build dir> <label>...
# Fails, naming the label, when any of them has no tests: its area was not built, or its
# executable registered no cases.
require_labels() {
    local dir="$1" label count
    shift
    for label in "$@"; do
        count="$(ctest --test-dir "$dir" -N -L "^${label}\$" | sed -n 's/^Total Tests: *//p')"
        if [ -z "$count" ] || [ "$count" -eq 0 ]; then
            kx3_fail "no tests labelled '$label' in $dir: its area was not built or registered no tests"
        fi
        printf '%-12s %4d tests\n' "$label" "$count"
    done
}

# label_pattern <label>...: a ctest -L expression for exactly those labels.
label_pattern() {
    local IFS='|'
    printf '^(%s)$' "$*"
}

configure_release() {
    local targets="$1"
    configure_and_build "$RELEASE_DIR" "" "" "$targets" \
        -DCMAKE_BUILD_TYPE=Release \
        -DKX3_BUILD_TESTS=ON \
        -DKX3_BUILD_TOOLS=ON \
        -DKX3_BUILD_PLUGIN=ON \
        -DKX3_BUILD_BENCH=ON \
        -DKX3_BUILD_FUZZ=OFF \
        -DKX3_SANITIZE= \
        "-DKX3_TEST_AREAS=engine;processor;displays;editor;realtime;render;host;concurrency"
}

stage_release() {
    configure_release ""

    # Built with everything else so that it keeps compiling; timings on a shared CI machine
    # would mean nothing, so it is not run here.
    [ -x "$RELEASE_DIR/bench/kx3_bench" ] || kx3_fail "the benchmark $RELEASE_DIR/bench/kx3_bench was not built"
    echo "Built $RELEASE_DIR/bench/kx3_bench (not run)."

    require_labels "$RELEASE_DIR" engine processor displays editor realtime render host concurrency
    ctest --test-dir "$RELEASE_DIR" "${CTEST_COMMON[@]}"
}

# AddressSanitizer's own advice is -O1: it finds the same faults as at -O2, and clang compiles
# JUCE's modules markedly faster (the sanitizer builds keep line tables for their reports).
stage_asan() {
    echo "Fuzz run: ${FUZZ_SECONDS} s with -seed=${FUZZ_SEED} (set KX3_FUZZ_SEED to repeat another run)."
    configure_and_build "$ASAN_DIR" clang clang++ \
        "kx3_engine_tests kx3_processor_tests kx3_displays_tests kx3_editor_tests kx3_fuzz_state" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" \
        -DKX3_BUILD_TESTS=ON \
        -DKX3_BUILD_TOOLS=OFF \
        -DKX3_BUILD_PLUGIN=OFF \
        -DKX3_BUILD_BENCH=OFF \
        -DKX3_BUILD_FUZZ=ON \
        -DKX3_SANITIZE=address,undefined \
        "-DKX3_TEST_AREAS=engine;processor;displays;editor;fuzz" \
        "-DKX3_FUZZ_SEED=$FUZZ_SEED" \
        "-DKX3_FUZZ_SECONDS=$FUZZ_SECONDS" \
        -DKX3_FUZZ_RUNS=100000
    local labels=(engine processor displays editor fuzz)
    require_labels "$ASAN_DIR" "${labels[@]}"
    ctest --test-dir "$ASAN_DIR" "${CTEST_COMMON[@]}" -L "$(label_pattern "${labels[@]}")"
}

stage_tsan() {
    configure_and_build "$TSAN_DIR" clang clang++ "kx3_concurrency_tests kx3_render_tests kx3-sound-check" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKX3_BUILD_TESTS=ON \
        -DKX3_BUILD_TOOLS=ON \
        -DKX3_BUILD_PLUGIN=OFF \
        -DKX3_BUILD_BENCH=OFF \
        -DKX3_BUILD_FUZZ=OFF \
        -DKX3_SANITIZE=thread \
        "-DKX3_TEST_AREAS=concurrency;render"
    local labels=(concurrency render)
    require_labels "$TSAN_DIR" "${labels[@]}"
    # ThreadSanitizer's shadow memory layout breaks on some kernels' address randomisation;
    # running without it changes nothing else.
    setarch "$(uname -m)" -R \
        ctest --test-dir "$TSAN_DIR" "${CTEST_COMMON[@]}" -L "$(label_pattern "${labels[@]}")"
}

# configure_windows <libraries' prefix> <targets>: the Windows build as the windows stage makes
# it (the package stage takes its binaries from the same build); all targets when none are named.
configure_windows() {
    local prefix="$1" targets="$2"
    kx3_windows_configure "$WINDOWS_DIR" "$prefix" \
        -DKX3_BUILD_TESTS=ON \
        -DKX3_BUILD_TOOLS=ON \
        -DKX3_BUILD_PLUGIN=ON \
        -DKX3_BUILD_BENCH=ON \
        "-DKX3_TEST_AREAS=$(IFS=';'; echo "${WINDOWS_AREAS[*]}")" \
        "-DKX3_LINUX_BUILD_DIR=$RELEASE_DIR"
    # shellcheck disable=SC2086 # the targets are meant to split
    kx3_build "$WINDOWS_DIR" $targets
}

# The Windows build's tests under Wine. The cross-platform host tests run the Linux build's host
# test beside the Windows one, so the Linux plug-in and its host test are built first (the
# release stage has built them already when it ran).
WINDOWS_AREAS=(engine processor displays render host)
stage_windows() {
    kx3_windows_install_packages
    kx3_windows_check_tools
    local prefix
    prefix="$(kx3_windows_dependencies)"

    configure_release "kx3_host_tests KX3_VST3 kx3-render"
    configure_windows "$prefix" ""
    kx3_windows_check_imports \
        "$WINDOWS_DIR/KX3_artefacts/Release/VST3/KX-3.vst3/Contents/x86_64-win/KX-3.vst3" \
        "$WINDOWS_DIR/KX3_artefacts/Release/Standalone/KX-3.exe" \
        "$WINDOWS_DIR/tools/kx3-render/kx3-render.exe"

    require_labels "$WINDOWS_DIR" "${WINDOWS_AREAS[@]}"
    ctest --test-dir "$WINDOWS_DIR" "${CTEST_COMMON[@]}" -L "$(label_pattern "${WINDOWS_AREAS[@]}")"
    WINEPREFIX="$WINDOWS_DIR/wine" "$(dirname "$KX3_WINE")/wineserver" -k 2>/dev/null || true
}

# The packages as scripts/release.sh makes them, from the portable Linux build and the windows
# stage's build (built here when that stage did not run), each installed where its users would
# install it, used, and taken away again.
stage_package() {
    kx3_package_install_packages
    kx3_windows_install_packages
    kx3_windows_check_tools
    local version linux_prefix windows_prefix
    version="$(kx3_project_version)"
    linux_prefix="$(kx3_linux_dependencies)"
    windows_prefix="$(kx3_windows_dependencies)"

    configure_release "kx3_host_tests KX3_VST3"
    configure_windows "$windows_prefix" "KX3_VST3 KX3_Standalone kx3-render kx3_host_tests"
    kx3_portable_build "$PORTABLE_DIR" "$linux_prefix"

    rm -rf "$PACKAGE_DIR"
    mkdir -p "$PACKAGE_DIR"
    kx3_make_packages "$PORTABLE_DIR" "$WINDOWS_DIR" "$version" "$PACKAGE_DIR"
    local out="$PACKAGE_DIR/out"
    (cd "$out" && ls -l -- * | awk '{ printf "  %10d  %s\n", $5, $NF }')

    kx3_banner "lintian on the .deb"
    kx3_lintian "$out/kx3_${version}_amd64.deb"
    kx3_banner "A trial code signature"
    kx3_try_signing "$out/KX-3-$version-windows-x64-setup.exe" "$PACKAGE_DIR/signing"

    kx3_banner "The Linux host test on the tarball's VST3"
    mkdir -p "$PACKAGE_DIR/unpacked"
    tar -C "$PACKAGE_DIR/unpacked" -xzf "$out/KX-3-$version-linux-x64.tar.gz"
    KX3_VST3_BUNDLE="$PACKAGE_DIR/unpacked/KX-3-$version-linux-x64/KX-3.vst3" \
        "$RELEASE_DIR/tests/host/kx3_host_tests_artefacts/Release/kx3_host_tests" \
        '--gtest_filter=-AcrossPlatforms.*' --gtest_brief=1

    kx3_as_root "$KX3_ROOT/tests/package/check-linux-packages.sh" "$out/KX-3-$version-linux-x64.tar.gz" \
        "$out/kx3_${version}_amd64.deb" "$PACKAGE_DIR/minimal-root"

    # An older version to upgrade from: the same files with one more, which the upgrade must take
    # away, and a lower version number.
    local older
    older="$(echo "$version" | awk -F. '{ if ($3 > 0) print $1 "." $2 "." $3 - 1; else print "0.0.1" }')"
    cp -a "$PACKAGE_DIR/windows" "$PACKAGE_DIR/windows-older"
    mkdir -p "$PACKAGE_DIR/windows-older/KX-3.vst3/Contents/Resources"
    echo "$older" >"$PACKAGE_DIR/windows-older/KX-3.vst3/Contents/Resources/from-an-older-version.txt"
    kx3_make_installer "$PACKAGE_DIR/windows-older" "$older" "$PACKAGE_DIR/KX-3-$older-windows-x64-setup.exe"
    "$KX3_ROOT/tests/package/check-windows-installer.sh" "$out/KX-3-$version-windows-x64-setup.exe" \
        "$PACKAGE_DIR/KX-3-$older-windows-x64-setup.exe" "$WINDOWS_DIR" "$PACKAGE_DIR/installer"
}

declare -A TITLES=(
    [release]="Stage 1/5: Release build with the benchmarks, all tests ($RELEASE_DIR)"
    [asan]="Stage 2/5: AddressSanitizer + UndefinedBehaviorSanitizer, engine|processor|displays|editor|fuzz tests, fuzz seed $FUZZ_SEED ($ASAN_DIR)"
    [tsan]="Stage 3/5: ThreadSanitizer, concurrency|render tests ($TSAN_DIR)"
    [windows]="Stage 4/5: Windows cross build, engine|processor|displays|render|host tests under Wine ($WINDOWS_DIR)"
    [package]="Stage 5/5: packages: installer under Wine, tarball and .deb on a bare Debian root ($PORTABLE_DIR, $PACKAGE_DIR)"
)

declare -a SUMMARY=()
FAILED=0

for stage in release asan tsan windows package; do
    case " $STAGES " in *" $stage "*) ;; *) continue ;; esac

    kx3_banner "${TITLES[$stage]}"
    started=$SECONDS

    # A subshell outside any condition, so that `set -e` still stops the stage at its first error.
    set +e
    ( set -e; "stage_$stage" )
    status=$?
    set -e

    elapsed=$((SECONDS - started))
    if [ "$status" -eq 0 ]; then
        SUMMARY+=("$(printf '%-8s passed  (%dm%02ds)' "$stage" $((elapsed / 60)) $((elapsed % 60)))")
    else
        SUMMARY+=("$(printf '%-8s FAILED  (%dm%02ds, exit %d)' "$stage" $((elapsed / 60)) $((elapsed % 60)) "$status")")
        FAILED=1
    fi
done

kx3_banner "Summary"
printf '%s\n' "${SUMMARY[@]}"
exit "$FAILED"
