#pragma once

#include "EngineTables.h"
#include "SlidingOrderStatistics.h"

#include <vector>

namespace kx3
{
/** Finds bins that stand out above their spectral neighbourhood inside a chosen frequency range
    and pulls them down, smoothed per bin with separate attack and release, eased during
    transients and released where the learned noise floor explains the bin. */
class ResonanceSuppressor
{
public:
    ResonanceSuppressor();

    /** resoGain back to 1. */
    void reset() noexcept;

    /** True when a NaN or infinity has got into the memory kept from frame to frame. */
    bool hasNonFiniteState() const noexcept;

    struct Settings
    {
        float amount = 0.0f;
        float lowHz = 200.0f;
        float highHz = 8000.0f;
    };

    /** Detects on the newest frame's magnitudes (relative to the profile when one is given) and
        scales bins 1..1023 of `spectrum`, the interleaved spectrum being resynthesised. */
    void process (const Settings& settings, float* spectrum, float transient,
                  const float* magnitude, const float* profile, const EngineTables& tables) noexcept;

    /** Range weight of a bin at `hz`: 1 inside [low, high], ramps over a third of an octave outside. */
    static float rangeWeight (float hz, float low, float high) noexcept;

    /** Narrow and wide neighbourhood medians of every bin 1..1023 of q, into resoFloor and resoContrast. */
    void computeNeighbourhoods (const float* q, const int* neighbourWidth) noexcept;

    std::vector<float> resoGain, resoRatio, resoFloor, resoContrast;

private:
    /** The spectrum-wide median and 90th percentile of resoContrast. */
    void contrastStatistics (float& median, float& p90) noexcept;

    std::vector<float> contrastScratch, peakScratch, targetScratch;
    std::vector<int> candidateBins;
    OrderStatistics contrastOrder;
    ValueRanking ranking;
    SlidingOrderStatistics window;
};

} // namespace kx3
