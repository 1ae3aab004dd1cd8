#include "TransientDetector.h"

#include "NonFinite.h"

#include "SpectralConstants.h"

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

float TransientDetector::measure (const float* magnitude) noexcept
{
    float rise = 0.0f, total = 0.0f;

    for (int k = 1; k < numBins; ++k)
    {
        rise += std::max (0.0f, magnitude[k] - prevMagnitude[(size_t) k]);
        total += magnitude[k];
    }

    std::copy (magnitude, magnitude + numBins, prevMagnitude.begin());
    return std::clamp (((rise / (total + 1.0e-6f)) - 0.25f) / 0.15f, 0.0f, 1.0f);
}

} // namespace kx3
