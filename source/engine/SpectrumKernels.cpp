#include "SpectrumKernels.h"

#include "NonFinite.h"
#include "VectorClones.h"

#include <cmath>

namespace kx3
{
KX3_VECTOR_CLONES void computeMagnitudes (const float* spectrum, float* magnitudes, int numBins) noexcept
{
    for (int k = 0; k < numBins; ++k)
    {
        const double re = spectrum[2 * k], im = spectrum[2 * k + 1];
        magnitudes[k] = static_cast<float> (std::sqrt (re * re + im * im));
    }
}

KX3_VECTOR_CLONES bool spectrumContainsNonFinite (const float* data, int count) noexcept
{
    return containsNonFinite (data, count);
}

} // namespace kx3
