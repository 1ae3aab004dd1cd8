#include "TransientDetector.h"

#include "NonFinite.h"

#include "SpectralConstants.h"
#include "VectorDispatch.h"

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

namespace
{
    struct Flux
    {
        float rise, total;
    };

    KX3_VECTOR_KERNEL Flux fluxOf (const float* magnitude, const float* previous) noexcept
    {
        // Eight running sums per quantity, combined at the end, which the compiler keeps in vector
        // registers instead of two chains of 1024 dependent additions. Rounded in that order, the
        // sums can differ from a single chain's in the last bit.
        constexpr int lanes = 8;
        static_assert ((numBins - 1) % lanes == 0, "bins 1 .. 1024 split into whole groups");
        float riseLanes[lanes] = {}, totalLanes[lanes] = {};

        for (int k = 1; k < numBins; k += lanes)
        {
            for (int j = 0; j < lanes; ++j)
            {
                riseLanes[j] += std::max (0.0f, magnitude[k + j] - previous[k + j]);
                totalLanes[j] += magnitude[k + j];
            }
        }

        Flux flux { 0.0f, 0.0f };

        for (int j = 0; j < lanes; ++j)
        {
            flux.rise += riseLanes[j];
            flux.total += totalLanes[j];
        }

        return flux;
    }
} // namespace

float TransientDetector::measure (const float* magnitude) noexcept
{
    const auto flux = KX3_VECTOR_DISPATCH (fluxOf, magnitude, prevMagnitude.data());
    std::copy (magnitude, magnitude + numBins, prevMagnitude.begin());
    return std::clamp (((flux.rise / (flux.total + 1.0e-6f)) - 0.25f) / 0.15f, 0.0f, 1.0f);
}

} // namespace kx3
