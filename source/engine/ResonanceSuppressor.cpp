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

    /** Median (upper middle for an even count) of the window, leaving out i - 1, i and i + 1. */
    float medianWithoutCentre (SlidingOrderStatistics& window, int first, int last, int i, const float* q) noexcept
    {
        int excluded[3];
        int numExcluded = 0;

        for (int j = i - 1; j <= i + 1; ++j)
            if (j >= first && j <= last)
                excluded[numExcluded++] = j;

        const int count = window.size() - numExcluded;
        if (count <= 0)
            return q[i];

        return window.rankExcluding (count / 2, excluded, numExcluded);
    }
} // namespace

ResonanceSuppressor::ResonanceSuppressor()
    : resoGain (numBins, 1.0f), resoRatio (numBins, 0.0f), resoFloor (numBins, 0.0f),
      resoContrast (numBins, 0.0f), contrastScratch (numBins, 0.0f)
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
    narrowWindow.begin (ranking);
    wideWindow.begin (ranking);

    for (int i = firstBin; i <= lastBin; ++i)
    {
        const int w = neighbourWidth[i];
        const int w2 = std::min (2 * w, maxWideWidth);

        const int narrowFirst = std::max (firstBin, i - w), narrowLast = std::min (lastBin, i + w);
        const int wideFirst = std::max (firstBin, i - w2), wideLast = std::min (lastBin, i + w2);

        narrowWindow.moveTo (narrowFirst, narrowLast);
        wideWindow.moveTo (wideFirst, wideLast);

        const float m1 = medianWithoutCentre (narrowWindow, narrowFirst, narrowLast, i, q);
        const float m2 = medianWithoutCentre (wideWindow, wideFirst, wideLast, i, q);

        resoFloor[(size_t) i] = m1;
        resoContrast[(size_t) i] = (m2 - m1) / (m2 + 1.0e-10f);
    }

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

    std::copy (resoContrast.begin(), resoContrast.end(), contrastScratch.begin());
    std::nth_element (contrastScratch.begin(), contrastScratch.begin() + 512, contrastScratch.end());
    const float median = contrastScratch[512];
    std::nth_element (contrastScratch.begin() + 513, contrastScratch.begin() + 922, contrastScratch.end());
    const float p90 = contrastScratch[922];

    const float lower = std::max (0.2f, median);
    const float span = std::max (lower + 0.4f, p90) - lower;

    const float binHz = tables.binHz();
    const float attack = tables.coefficients.resoAttackCoef;
    const float release = tables.coefficients.resoReleaseCoef;

    for (int j = firstBin; j <= lastBin; ++j)
    {
        const auto bin = (size_t) j;
        float& gain = resoGain[bin];

        if (profile != nullptr && 1.5f * profile[j] > magnitude[j])
        {
            const float c = gain > 1.0f ? attack : release;
            gain = c * gain + (1.0f - c);
        }
        else
        {
            const float peak = q[j] / (resoFloor[bin] + 1.0e-10f);
            const float shape = std::clamp ((resoContrast[bin] - lower) / span, 0.0f, 1.0f);
            float target = 1.0f;

            if (peak > 1.2f)
            {
                const float prominence = std::clamp ((peak - 1.2f) / 0.29999995f, 0.0f, 1.0f);
                const float weight = rangeWeight (static_cast<float> (j) * binHz, settings.lowHz, settings.highHz);
                const float p = weight * settings.amount * shape * prominence;
                target = std::max (0.1f, std::pow (peak / 1.2f, -p));
            }

            const float c = gain > target ? attack : release;
            gain = (1.0f - c) * target + c * gain;
        }

        const float g = (1.0f - transient) * gain + transient;
        spectrum[2 * j] *= g;
        spectrum[2 * j + 1] *= g;
    }
}

} // namespace kx3
