/*
 * Runs the magnitude and non-finite checks for whole spectra as vector kernels, reached through
 * plain functions that choose the baseline or AVX2 build on each call.
 */
#include "SpectrumKernels.h"

#include "NonFinite.h"
#include "VectorDispatch.h"

#include <cmath>

namespace kx3
{
namespace
{
    KX3_VECTOR_KERNEL void magnitudesOf (const float* spectrum, float* magnitudes, int numBins) noexcept
    {
        for (int k = 0; k < numBins; ++k)
        {
            // Squaring in double keeps loud bins from overflowing float before the square root.
            const double re = spectrum[2 * k], im = spectrum[2 * k + 1];
            magnitudes[k] = static_cast<float> (std::sqrt (re * re + im * im));
        }
    }

    KX3_VECTOR_KERNEL bool anyNonFinite (const float* data, int count) noexcept
    {
        return containsNonFinite (data, count);
    }
} // namespace

void computeMagnitudes (const float* spectrum, float* magnitudes, int numBins) noexcept
{
    KX3_VECTOR_DISPATCH (magnitudesOf, spectrum, magnitudes, numBins);
}

bool spectrumContainsNonFinite (const float* data, int count) noexcept
{
    return KX3_VECTOR_DISPATCH (anyNonFinite, data, count);
}

} // namespace kx3
