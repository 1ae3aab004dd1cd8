#!/usr/bin/env bash
# The engine benchmark measures everything against the FFT floor (one 2048-point FFTW transform
# pair), which depends on how FFTW was built as much as on the machine. This times that pair with
# the three builds of FFTW the project meets, best of seven runs of 50000 pairs each, planned
# with FFTW_ESTIMATE as the engine plans:
#   - Debian's libfftw3f.a, which the Linux build links;
#   - the same Debian source built here for Linux with the flags the Windows libraries get;
#   - the Windows build's library (scripts/build-windows.sh), under Wine.
# It needs scripts/build-windows.sh to have run (its library cache and source index); building
# FFTW for Linux takes about 4 minutes on two cores.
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

if [ ! -f "$work/linux-prefix/lib/libfftw3f.a" ]; then
    kx3_windows_fetch_source fftw3 "$work" || kx3_fail "could not fetch Debian's fftw3 source: see $work/fftw3-source.log"
    src="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'fftw3-*' | head -n 1)"
    echo "building $(cat "$work/fetched") for Linux (log: $src/build-linux.log)" >&2
    (cd "$src" \
        && ./configure --prefix="$work/linux-prefix" --enable-float --enable-sse2 --enable-avx \
            --disable-fortran --disable-shared --enable-static --disable-doc --disable-threads \
            --with-pic CFLAGS="$KX3_WINDOWS_CFLAGS" \
        && make -j "$KX3_JOBS" && make install) >"$src/build-linux.log" 2>&1 \
        || kx3_fail "building FFTW for Linux failed: see $src/build-linux.log"
fi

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
g++ -O2 -I"$work/linux-prefix/include" "$work/pair.cpp" -o "$work/pair-source" "$work/linux-prefix/lib/libfftw3f.a"
"$KX3_MINGW_TRIPLE-g++-posix" -O2 -static -I"${windows_prefix}include" "$work/pair.cpp" -o "$work/pair.exe" \
    "${windows_prefix}lib/libfftw3f.a"

echo "FFT pair (2048 points, forward and inverse), best of 7 runs:"
printf '  %-52s %s\n' "Debian's libfftw3f.a (what the Linux build links)" "$("$work/pair-debian")"
printf '  %-52s %s\n' "Debian's source built here for Linux" "$("$work/pair-source")"
printf '  %-52s %s\n' "the Windows build's FFTW, under Wine" "$("$wine_run" "$work/pair.exe")"
