#!/usr/bin/env bash
# The engine benchmark measures everything against the FFT floor (one 2048-point FFTW transform
# pair), which depends on how FFTW was built as much as on the machine. This times that pair with
# the three builds of FFTW the project meets, best of seven runs of 50000 pairs each, planned
# with FFTW_ESTIMATE as the engine plans:
#   - Debian's libfftw3f.a, which the Linux build links;
#   - the same Debian source built here for Linux by the Linux package's recipe
#     (kx3_linux_dependencies in scripts/windows-lib.sh, which the portable build links);
#   - the Windows build's library (scripts/build-windows.sh), under Wine.
# It needs scripts/build-windows.sh to have run (its library cache and source index); the Linux
# libraries are built into their cache when missing (FFTW takes about 4 minutes on two cores).
#
# Usage: bench/fft-floor-builds.sh [WORK_DIR]   (default: a temporary directory, removed after)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
source "$KX3_ROOT/scripts/windows-lib.sh"

work="${1:-}"
if [ -z "$work" ]; then
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
work="$(kx3_abspath "$work")"

windows_prefix="$(ls -dt "$KX3_WINDOWS_CACHE"/prefix-*/ 2>/dev/null | head -n 1)"
[ -n "$windows_prefix" ] && [ -f "$windows_prefix/lib/libfftw3f.a" ] \
    || kx3_fail "no Windows FFTW in $KX3_WINDOWS_CACHE: run scripts/build-windows.sh first"
wine_run="$KX3_ROOT/${KX3_WINDOWS_BUILD_DIR:-build-windows}/wine-run.sh"
[ -x "$wine_run" ] || kx3_fail "$wine_run is missing: run scripts/build-windows.sh first"

linux_prefix="$(kx3_linux_dependencies)"

cat >"$work/pair.cpp" <<'CPP'
#include <fftw3.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>

int main()
{
    const int n = 2048;
    float* samples = fftwf_alloc_real (n);
    float* output = fftwf_alloc_real (n);
    fftwf_complex* bins = fftwf_alloc_complex (n / 2 + 1);

    for (int i = 0; i < n; ++i)
        samples[i] = (float) std::rand() / (float) RAND_MAX - 0.5f;

    const fftwf_plan forward = fftwf_plan_dft_r2c_1d (n, samples, bins, FFTW_ESTIMATE);
    const fftwf_plan inverse = fftwf_plan_dft_c2r_1d (n, bins, output, FFTW_ESTIMATE);
    double best = 1.0e9;

    for (int run = 0; run < 7; ++run)
    {
        const int pairs = 50000;
        const auto start = std::chrono::steady_clock::now();

        for (int i = 0; i < pairs; ++i)
        {
            fftwf_execute_dft_r2c (forward, samples, bins);
            fftwf_execute_dft_c2r (inverse, bins, output);
        }

        const double us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count() / pairs;
        best = us < best ? us : best;
    }

    std::printf ("%.2f us\n", best);
}
CPP

g++ -O2 "$work/pair.cpp" -o "$work/pair-debian" "$(kx3_abspath "$(g++ -print-file-name=libfftw3f.a)")"
g++ -O2 -I"$linux_prefix/include" "$work/pair.cpp" -o "$work/pair-source" "$linux_prefix/lib/libfftw3f.a"
"$KX3_MINGW_TRIPLE-g++-posix" -O2 -static -I"${windows_prefix}include" "$work/pair.cpp" -o "$work/pair.exe" \
    "${windows_prefix}lib/libfftw3f.a"

echo "FFT pair (2048 points, forward and inverse), best of 7 runs:"
printf '  %-52s %s\n' "Debian's libfftw3f.a (what the Linux build links)" "$("$work/pair-debian")"
printf '  %-52s %s\n' "Debian's source built here (the Linux packages')" "$("$work/pair-source")"
printf '  %-52s %s\n' "the Windows build's FFTW, under Wine" "$("$wine_run" "$work/pair.exe")"
