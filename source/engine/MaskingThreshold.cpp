/*
 * Computes a per-bin masking threshold. Each Bark band's energy is the sum of its bins' squared
 * magnitudes. Every band then receives the energies of all bands, weighted by their distance, and
 * the square root of that sum is written to each bin of the band. The weights come from a table
 * built once, at static initialisation.
 */
#include "MaskingThreshold.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kx3
{
using namespace spectral;

namespace
{
    float computeSpreadWeight (int bandDistance) noexcept
    {
        const float d = static_cast<float> (bandDistance) * 0.96f;
        // The distance is scaled by 0.96 before the dB slope is applied. A masker one band below
        // gives -9.6 dB, a weight of about 0.11. One band above gives about -25.9 dB.
        const float s = d >= 0.0f ? -10.0f * d : 27.0f * d;
        return std::pow (10.0f, 0.1f * s);
    }

    // The weight depends only on i - j, so it is tabulated once: index (i - j) + 24.
    const std::array<float, 2 * numBarkBands - 1> spreadWeights = []
    {
        std::array<float, 2 * numBarkBands - 1> w {};
        for (int d = -(numBarkBands - 1); d < numBarkBands; ++d)
            w[static_cast<size_t> (d + numBarkBands - 1)] = computeSpreadWeight (d);
        return w;
    }();
} // namespace

float maskingSpreadWeight (int bandDistance) noexcept
{
    return spreadWeights[static_cast<size_t> (bandDistance + numBarkBands - 1)];
}

void computeMaskingThreshold (const float* magnitude, const int* barkLo, const int* barkHi, float* threshold) noexcept
{
    float bandEnergy[numBarkBands];

    for (int j = 0; j < numBarkBands; ++j)
    {
        float e = 0.0f;
        const int last = std::min (barkHi[j], numBins - 1);

        for (int k = barkLo[j]; k <= last; ++k)
            e += magnitude[k] * magnitude[k];

        bandEnergy[j] = e;
    }

    std::fill (threshold, threshold + numBins, 0.0f);

    for (int i = 0; i < numBarkBands; ++i)
    {
        float spread = 0.0f;

        for (int j = 0; j < numBarkBands; ++j)
            spread += bandEnergy[j] * maskingSpreadWeight (i - j);

        // The small offset keeps the root above zero for a silent spectrum.
        const float t = std::sqrt (std::max (spread, 0.0f) + 1.0e-20f);
        const int last = std::min (barkHi[i], numBins - 1);

        for (int k = barkLo[i]; k <= last; ++k)
            threshold[k] = t;
    }
}

} // namespace kx3
