/*
 * Learns a noise profile over a timed pass. Each accepted frame's interleaved spectrum updates
 * per-bin smoothed power, its running minimum and maximum, and a running mean and variance, and
 * the smoothed powers go to a LearningHistory. begin() sets the sample count that countDown() uses
 * up. finalise() then turns each bin's lower quartile, weighted by its stability, into a
 * magnitude, scales it by a factor learned from stable bins and raises it to a hearing floor.
 */
#include "NoiseLearner.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kx3
{
using namespace spectral;

namespace
{
    /** One frame's update of the per-bin statistics. The arrays never overlap; saying so lets the
        loop vectorise. */
    void updateStatistics (const float* spectrum, float a, float b, float* __restrict smoothedOf,
                           float* __restrict minOf, float* __restrict maxOf, float* __restrict meanOf,
                           float* __restrict varianceOf) noexcept
    {
        for (int k = 0; k < numBins; ++k)
        {
            const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
            const float power = re * re + im * im;

            // a weighs the past: with a = 0.9, an old value of 1 and a new power of 2 give 1.1.
            // The minimum and maximum follow this smoothed value, not the raw power.
            const float smoothed = (1.0f - a) * power + a * smoothedOf[k];
            smoothedOf[k] = smoothed;
            minOf[k] = std::min (minOf[k], smoothed);
            maxOf[k] = std::max (maxOf[k], smoothed);

            const float d = power - meanOf[k];
            meanOf[k] = meanOf[k] + (1.0f - b) * d;
            varianceOf[k] = b * varianceOf[k] + (1.0f - b) * d * d;
        }
    }
} // namespace

NoiseLearner::NoiseLearner()
    : learnSmoothed (numBins, 0.0f), learnMin (numBins, 0.0f), learnMax (numBins, 0.0f),
      learnMean (numBins, 0.0f), learnVariance (numBins, 0.0f)
{
}

void NoiseLearner::resetStatistics() noexcept
{
    learning.store (false);
    learnRemaining.store (0);
    learnTotal.store (0);
    learnProgress.store (0.0f);
    learnFrames = 0;

    for (auto* v : { &learnSmoothed, &learnMin, &learnMax, &learnMean, &learnVariance })
        std::fill (v->begin(), v->end(), 0.0f);

    noiseScale = 2.0f;
    clearHistory();
}

void NoiseLearner::reserve()
{
    history.reserve();
}

void NoiseLearner::begin (double sampleRate)
{
    std::fill (learnSmoothed.begin(), learnSmoothed.end(), 0.0f);
    std::fill (learnMean.begin(), learnMean.end(), 0.0f);
    std::fill (learnVariance.begin(), learnVariance.end(), 0.0f);
    std::fill (learnMax.begin(), learnMax.end(), 0.0f);
    // The minimum starts far above any learnable power, so the first smoothed value replaces it.
    // finalise() reads a minimum still at or above 1e11 as never set and uses 0.
    std::fill (learnMin.begin(), learnMin.end(), 1.0e12f);
    learnFrames = 0;

    history.clear();
    history.reserve();

    const int total = static_cast<int> (sampleRate * passSeconds);
    learnTotal.store (total);
    learnRemaining.store (total);
    learnProgress.store (0.0f);
    learning.store (true);
}

void NoiseLearner::clearHistory() noexcept
{
    history.clear();
}

bool NoiseLearner::accumulate (const float* spectrum, const EngineCoefficients& coefficients) noexcept
{
    // The comparison is false for NaN too. Every value is checked, without an early way out, so
    // that the loop vectorises: frames that fail are rare.
    int unlearnable = 0;
    // Rejected frames return before learnFrames advances, so the history's stride counts accepted
    // frames only.
    for (int i = 0; i < spectrumFloats; ++i)
        unlearnable += std::abs (spectrum[i]) <= largestLearnableComponent ? 0 : 1;

    if (unlearnable != 0)
        return false;

    updateStatistics (spectrum, coefficients.learnFastCoef, coefficients.learnSlowCoef, learnSmoothed.data(),
                      learnMin.data(), learnMax.data(), learnMean.data(), learnVariance.data());

    history.offer (learnSmoothed.data(), learnFrames);
    learnFrames += 1;
    return true;
}

float NoiseLearner::gateFor (float envelope) noexcept
{
    const float gateFromEnvelope = gateFractionOfEnvelope * envelope;
    return gateFromEnvelope > gateFloor ? gateFromEnvelope : gateFloor;
}

bool NoiseLearner::countDown (int numSamples, bool blockCounts) noexcept
{
    if (! blockCounts)
        return false;

    // fetch_add returns the count before this block. With 1000 left and a block of 256, 744 remain
    // and progress is 1 - 744 / total. Once a block reaches the remaining count, the pass ends and
    // true is returned.
    const int old = learnRemaining.fetch_add (-numSamples);

    if (old > numSamples)
    {
        const int total = learnTotal.load();
        const float progress = total <= 0 ? 0.0f
                                          : 1.0f - static_cast<float> (old - numSamples) / static_cast<float> (total);
        learnProgress.store (std::clamp (progress, 0.0f, 1.0f));
        return false;
    }

    learnProgress.store (1.0f);
    learning.store (false);
    return true;
}

void NoiseLearner::finalise (float* profile, const EngineTables& tables, float envelope) noexcept
{
    const int count = history.size();
    const bool quartilesFromHistory = count >= 16;

    if (quartilesFromHistory)
        history.rankInto (std::min (static_cast<int> (static_cast<float> (count) * 0.25f), count - 1), profile);

    double stableRatioSum = 0.0;
    int stableBins = 0;

    for (int k = 0; k < numBins; ++k)
    {
        const auto bin = (size_t) k;
        const float binMin = learnMin[bin];
        const float quartile = quartilesFromHistory ? profile[k] : (binMin < 1.0e11f ? binMin : 0.0f);

        const float mn = binMin < 1.0e11f ? binMin : 0.0f;

        const float sd = std::sqrt (std::max (learnVariance[bin], 0.0f));
        // A standard deviation equal to the mean gives 1 / (1 + 3) = 0.25. A peak fifteen times
        // the minimum or less leaves peakWeight at 1, and a ratio of 30 gives 0.5.
        const float stability = 1.0f / (1.0f + 3.0f * sd / (learnMean[bin] + 1.0e-10f));

        const float peakRatio = std::max (learnMax[bin] / (mn + 1.0e-12f), 1.0f);
        const float peakWeight = std::min (15.0f / peakRatio, 1.0f);

        const float a = std::min (stability, peakWeight);
        const float u = std::max (a, 0.5f);

        // u is never below 0.5. The quartile is a power, so the root gives a magnitude: a quartile
        // of 4 with u = 1 gives 4.
        profile[k] = 2.0f * std::sqrt (quartile * u);

        if (a >= 0.8f && mn > 1.0e-12f && learnMean[bin] > 1.0e-12f)
        {
            stableRatioSum += static_cast<double> (learnMean[bin] / mn);
            ++stableBins;
        }
    }

    if (stableBins < 8)
    {
        noiseScale = 2.0f;
    }
    else
    {
        // With an average mean-to-minimum ratio of 2, m = 4 and noiseScale = 2, so s = 1 and the
        // scaling below is skipped.
        const float m = std::max (static_cast<float> (2.0 * stableRatioSum / stableBins), 0.25f);
        noiseScale = std::clamp (std::sqrt (m), 1.5f, 3.5f);
    }

    const float s = noiseScale * 0.5f;
    if (std::abs (s - 1.0f) > 1.0e-4f)
        for (int k = 0; k < numBins; ++k)
            profile[k] *= s;

    // Raise each bin to the level-scaled, weighted threshold of hearing. There is no upper cap:
    // the profile has to describe the noise that was actually played, however loud.
    const float level = std::clamp (envelope / 0.250001f, 0.125f, 4.0f);
    const float binHz = tables.binHz();
    constexpr float largestFinite = std::numeric_limits<float>::max();

    for (int k = 0; k < numBins; ++k)
    {
        const float f = static_cast<float> (k) * binHz;
        float weight;

        // The weight ramps from 0.3 at 100 Hz to 1 at 300 Hz, stays 1 up to 8 kHz, then falls back
        // to 0.3 at 12 kHz. At 200 Hz it is 0.65.
        if (f < 100.0f)         weight = 0.3f;
        else if (f < 300.0f)    weight = 0.3f + 0.7f * (f - 100.0f) / 200.0f;
        else if (f < 8000.0f)   weight = 1.0f;
        else if (f < 12000.0f)  weight = 1.0f - 0.7f * (f - 8000.0f) / 4000.0f;
        else                    weight = 0.3f;

        // level runs from 0.125 to 4 with the envelope. The min turns an overflowing product into
        // the largest finite float instead of infinity.
        const float hearingFloor = std::min (weight * tables.athCurve[(size_t) k] * level, largestFinite);
        profile[k] = std::max (profile[k], hearingFloor);
    }
}

} // namespace kx3
