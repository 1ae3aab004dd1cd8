#include "TransientDetector.h"

#include "NonFinite.h"

#include "SpectralConstants.h"
#include "VectorClones.h"

#include <algorithm>

namespace kx3
{
using namespace spectral;

TransientDetector::TransientDetector() : prevMagnitude (numBins, 0.0f) {}

void TransientDetector::reset() noexcept
{
    std::fill (prevMagnitude.begin(), prevMagnitude.end(), 0.0f);
}

bool TransientDetector::hasNonFiniteState() const noexcept
{
    return containsNonFinite (prevMagnitude.data(), (int) prevMagnitude.size());
}

KX3_VECTOR_CLONES float TransientDetector::measure (const float* magnitude) noexcept
{
    // Eight running sums per quantity, combined at the end, which the compiler keeps in vector
    // registers instead of two chains of 1024 dependent additions. Rounded in that order, the
    // sums can differ from a single chain's in the last bit.
    constexpr int lanes = 8;
    static_assert ((numBins - 1) % lanes == 0, "bins 1 .. 1024 split into whole groups");
    float riseLanes[lanes] = {}, totalLanes[lanes] = {};
    const float* previous = prevMagnitude.data();

    for (int k = 1; k < numBins; k += lanes)
    {
        for (int j = 0; j < lanes; ++j)
        {
            riseLanes[j] += std::max (0.0f, magnitude[k + j] - previous[k + j]);
            totalLanes[j] += magnitude[k + j];
        }
    }

    float rise = 0.0f, total = 0.0f;

    for (int j = 0; j < lanes; ++j)
    {
        rise += riseLanes[j];
        total += totalLanes[j];
    }

    std::copy (magnitude, magnitude + numBins, prevMagnitude.begin());
    return std::clamp (((rise / (total + 1.0e-6f)) - 0.25f) / 0.15f, 0.0f, 1.0f);
}

} // namespace kx3
