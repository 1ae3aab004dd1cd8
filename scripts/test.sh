#!/usr/bin/env bash
# Runs KX-3's whole test suite in three stages:
#   1. Release build of everything (plug-in formats, tools, tests), all tests;
#   2. clang AddressSanitizer + UndefinedBehaviorSanitizer build with the fuzz targets,
#      tests labelled engine, processor or fuzz;
#   3. clang ThreadSanitizer build, tests labelled concurrency.
# Every stage runs even when an earlier one failed; the script exits non-zero if any failed.
#
# Environment:
#   KX3_BUILD_DIR, KX3_ASAN_BUILD_DIR, KX3_TSAN_BUILD_DIR
#                   build directories (default: build, build-asan, build-tsan)
#   KX3_STAGES      which stages to run, any of "release asan tsan" (default: all three)
#   KX3_JOBS        parallel build and test jobs (default: the number of cores)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$KX3_ROOT"

RELEASE_DIR="$(kx3_abspath "${KX3_BUILD_DIR:-build}")"
ASAN_DIR="$(kx3_abspath "${KX3_ASAN_BUILD_DIR:-build-asan}")"
TSAN_DIR="$(kx3_abspath "${KX3_TSAN_BUILD_DIR:-build-tsan}")"
STAGES="${KX3_STAGES:-release asan tsan}"

for stage in $STAGES; do
    case "$stage" in
        release|asan|tsan) ;;
        *) kx3_fail "unknown stage '$stage' in KX3_STAGES (known: release asan tsan)" ;;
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

CTEST_COMMON=(--output-on-failure --parallel "$KX3_JOBS" --timeout 1500)

stage_release() {
    kx3_configure_and_build "$RELEASE_DIR" \
        -DCMAKE_BUILD_TYPE=Release \
        -DKX3_BUILD_TESTS=ON \
        -DKX3_BUILD_TOOLS=ON \
        -DKX3_BUILD_PLUGIN=ON
    ctest --test-dir "$RELEASE_DIR" "${CTEST_COMMON[@]}" --no-tests=error
}

stage_asan() {
    CC=clang CXX=clang++ kx3_configure_and_build "$ASAN_DIR" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKX3_SANITIZE=address,undefined \
        -DKX3_BUILD_PLUGIN=OFF \
        -DKX3_BUILD_FUZZ=ON
    ctest --test-dir "$ASAN_DIR" "${CTEST_COMMON[@]}" -L "engine|processor|fuzz" --no-tests=ignore
}

stage_tsan() {
    CC=clang CXX=clang++ kx3_configure_and_build "$TSAN_DIR" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKX3_SANITIZE=thread \
        -DKX3_BUILD_PLUGIN=OFF
    # ThreadSanitizer's shadow memory layout breaks on some kernels' address randomisation;
    # running without it changes nothing else.
    setarch "$(uname -m)" -R \
        ctest --test-dir "$TSAN_DIR" "${CTEST_COMMON[@]}" -L concurrency --no-tests=ignore
}

declare -A TITLES=(
    [release]="Stage 1/3: Release build, all tests ($RELEASE_DIR)"
    [asan]="Stage 2/3: AddressSanitizer + UndefinedBehaviorSanitizer, engine|processor|fuzz tests ($ASAN_DIR)"
    [tsan]="Stage 3/3: ThreadSanitizer, concurrency tests ($TSAN_DIR)"
)

declare -a SUMMARY=()
FAILED=0

for stage in release asan tsan; do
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
