#pragma once

namespace kx3
{
/** Loops over a whole spectrum that run every frame, out of line so that each is built for AVX2
    processors too (see VectorDispatch.h); every result is the same on either build. */

/** |X| of each bin of an interleaved (re, im) spectrum: squared and summed in double, the value
    std::hypot gives for floats (glibc computes it so, bit for bit), in a loop that vectorises. */
void computeMagnitudes (const float* spectrum, float* magnitudes, int numBins) noexcept;

/** containsNonFinite (NonFinite.h), built for the wider instruction set as well. */
bool spectrumContainsNonFinite (const float* data, int count) noexcept;

} // namespace kx3
