#include "ResonanceSuppressor.h"

#include "NonFinite.h"

#include <algorithm>
#include <cmath>

namespace kx3
{
using namespace spectral;

namespace
{
    constexpr int firstBin = 1;
    constexpr int lastBin = numBins - 2;   // 1023: DC and Nyquist are never touched
    constexpr int maxWideWidth = 96;

} // namespace

ResonanceSuppressor::ResonanceSuppressor()
    : resoGain (numBins, 1.0f), resoRatio (numBins, 0.0f), resoFloor (numBins, 0.0f),
      resoContrast (numBins, 0.0f), contrastScratch (numBins, 0.0f), peakScratch (numBins, 0.0f),
      targetScratch (numBins, 1.0f), candidateBins (numBins, 0)
{
}

void ResonanceSuppressor::reset() noexcept
{
    std::fill (resoGain.begin(), resoGain.end(), 1.0f);
}

bool ResonanceSuppressor::hasNonFiniteState() const noexcept
{
    return containsNonFinite (resoGain.data(), (int) resoGain.size());
}

float ResonanceSuppressor::rangeWeight (float f, float low, float high) noexcept
{
    if (f <= 0.794f * low || f >= 1.26f * high)
        return 0.0f;

    if (low <= f && f <= high)
        return 1.0f;

    if (f < low)
        return (f - 0.794f * low) / (low - 0.794f * low + 1.0e-6f);

    return 1.0f - (f - high) / (1.26f * high - high + 1.0e-6f);
}

void ResonanceSuppressor::computeNeighbourhoods (const float* q, const int* neighbourWidth) noexcept
{
    // One ranking of the frame serves every window; the windows then slide over ranks.
    ranking.build (q, firstBin, lastBin);
    // The centre is a hole that slides with the window, rather than three bins taken out and
    // put back for every median. One window at a time, so that each sweep keeps its window's
    // state in registers.
    window.begin (ranking);
    window.centredMedians (firstBin, lastBin, firstBin, lastBin,
                           [neighbourWidth] (int i) { return neighbourWidth[i]; },
                           [this] (int i, float m1) { resoFloor[(size_t) i] = m1; });

    window.begin (ranking);
    window.centredMedians (firstBin, lastBin, firstBin, lastBin,
                           [neighbourWidth] (int i) { return std::min (2 * neighbourWidth[i], maxWideWidth); },
                           [this] (int i, float m2)
                           {
                               const float m1 = resoFloor[(size_t) i];
                               resoContrast[(size_t) i] = (m2 - m1) / (m2 + 1.0e-10f);
                           });

    resoContrast[0] = 0.0f;
    resoContrast[(size_t) numBins - 1] = 0.0f;
}

void ResonanceSuppressor::process (const Settings& settings, float* spectrum, float transient,
                                   const float* magnitude, const float* profile, const EngineTables& tables) noexcept
{
    const float* q = magnitude;

    if (profile != nullptr)
    {
        for (int k = 0; k < numBins; ++k)
            resoRatio[(size_t) k] = magnitude[k] / (profile[k] + 1.0e-10f);

        q = resoRatio.data();
    }

    computeNeighbourhoods (q, tables.neighbourWidth.data());

    float median, p90;
    contrastStatistics (median, p90);

    const float lower = std::max (0.2f, median);
    const float span = std::max (lower + 0.4f, p90) - lower;

    const float binHz = tables.binHz();
    const float attack = tables.coefficients.resoAttackCoef;
    const float release = tables.coefficients.resoReleaseCoef;

    // Three passes instead of one loop with a branch per bin on the data: every bin's peak
    // ratio, then the target of the few bins that stand out, then every bin's smoothing.
    // A bin that the learned floor explains relaxes towards 1 like one whose target is 1:
    // (1 - c) * 1 + c * gain is exactly c * gain + (1 - c).
    float* const peak = peakScratch.data();
    float* const target = targetScratch.data();
    int* const candidates = candidateBins.data();
    int numCandidates = 0;

    for (int j = firstBin; j <= lastBin; ++j)
    {
        peak[j] = q[j] / (resoFloor[(size_t) j] + 1.0e-10f);
        target[j] = 1.0f;
    }

    if (profile != nullptr)
    {
        for (int j = firstBin; j <= lastBin; ++j)
        {
            candidates[numCandidates] = j;
            numCandidates += (peak[j] > 1.2f && ! (1.5f * profile[j] > magnitude[j])) ? 1 : 0;
        }
    }
    else
    {
        for (int j = firstBin; j <= lastBin; ++j)
        {
            candidates[numCandidates] = j;
            numCandidates += peak[j] > 1.2f ? 1 : 0;
        }
    }

    for (int n = 0; n < numCandidates; ++n)
    {
        const int j = candidates[n];
        const float shape = std::clamp ((resoContrast[(size_t) j] - lower) / span, 0.0f, 1.0f);
        const float prominence = std::clamp ((peak[j] - 1.2f) / 0.29999995f, 0.0f, 1.0f);
        const float weight = rangeWeight (static_cast<float> (j) * binHz, settings.lowHz, settings.highHz);
        const float p = weight * settings.amount * shape * prominence;

        // x^-0 is 1 for every x, so the power is only needed where the exponent is not 0.
        if (p != 0.0f)
            target[j] = std::max (0.1f, std::pow (peak[j] / 1.2f, -p));
    }

    float* const gains = resoGain.data();

    for (int j = firstBin; j <= lastBin; ++j)
    {
        const float c = gains[j] > target[j] ? attack : release;
        gains[j] = (1.0f - c) * target[j] + c * gains[j];

        const float g = (1.0f - transient) * gains[j] + transient;
        spectrum[2 * j] *= g;
        spectrum[2 * j + 1] *= g;
    }
}

void ResonanceSuppressor::contrastStatistics (float& median, float& p90) noexcept
{
    constexpr int positions[] = { 512, 922 };
    float found[2];

    if (contrastOrder.find (resoContrast.data(), numBins, positions, found, 2))
    {
        median = found[0];
        p90 = found[1];
        return;
    }

    // A NaN leaves no order to find; partitioning gives what it always gave.
    std::copy (resoContrast.begin(), resoContrast.end(), contrastScratch.begin());
    std::nth_element (contrastScratch.begin(), contrastScratch.begin() + 512, contrastScratch.end());
    median = contrastScratch[512];
    std::nth_element (contrastScratch.begin() + 513, contrastScratch.begin() + 922, contrastScratch.end());
    p90 = contrastScratch[922];
}

} // namespace kx3
