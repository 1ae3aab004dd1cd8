#include "NoiseLearner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kx3
{
using namespace spectral;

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
    if (learnHistory.empty())
        learnHistory.resize ((size_t) numBins * historyCapacity);
}

void NoiseLearner::begin (double sampleRate)
{
    std::fill (learnSmoothed.begin(), learnSmoothed.end(), 0.0f);
    std::fill (learnMean.begin(), learnMean.end(), 0.0f);
    std::fill (learnVariance.begin(), learnVariance.end(), 0.0f);
    std::fill (learnMax.begin(), learnMax.end(), 0.0f);
    std::fill (learnMin.begin(), learnMin.end(), 1.0e12f);
    learnFrames = 0;

    clearHistory();
    reserve();

    const int total = static_cast<int> (sampleRate * passSeconds);
    learnTotal.store (total);
    learnRemaining.store (total);
    learnProgress.store (0.0f);
    learning.store (true);
}

void NoiseLearner::clearHistory() noexcept
{
    historyCount = 0;
    historyStride = 1;
}

void NoiseLearner::recordHistory() noexcept
{
    if (learnHistory.empty())
        return;

    if (learnFrames % historyStride != 0)
        return;

    if (historyCount == historyCapacity)
    {
        // Full: keep every second value of each sorted row and record half as often from now on,
        // so the rows stay an even sample of the whole pass.
        for (int k = 0; k < numBins; ++k)
        {
            float* h = historyOf (k);
            for (int i = 0; i < historyCapacity / 2; ++i)
                h[i] = h[2 * i];
        }

        historyCount = historyCapacity / 2;
        historyStride *= 2;

        if (learnFrames % historyStride != 0)
            return;
    }

    // Each row is kept sorted as it grows, so that the end of the pass only reads the quartile
    // instead of selecting it from 1025 rows inside one audio block.
    for (int k = 0; k < numBins; ++k)
    {
        float* h = historyOf (k);
        const float value = learnSmoothed[(size_t) k];
        float* position = firstAbove (h, historyCount, value);
        std::memmove (position + 1, position, (size_t) (h + historyCount - position) * sizeof (float));
        *position = value;
    }

    ++historyCount;
}

float* NoiseLearner::firstAbove (float* sorted, int count, float value) noexcept
{
    // std::upper_bound, but halving without a branch: a new value lands anywhere in its row, so
    // the comparisons are unpredictable, and 1025 rows of mispredicted searches cost more than the
    // rest of the hop.
    if (count == 0)
        return sorted;

    float* base = sorted;
    int n = count;   // the answer lies in [base, base + n]

    while (n > 1)
    {
        const int half = n / 2;
        base = value < base[half] ? base : base + half;
        n -= half;
    }

    return value < *base ? base : base + 1;
}

bool NoiseLearner::accumulate (const float* spectrum, const EngineCoefficients& coefficients) noexcept
{
    // The negated comparison also turns away NaN.
    for (int i = 0; i < spectrumFloats; ++i)
        if (! (std::abs (spectrum[i]) <= largestLearnableComponent))
            return false;

    const float a = coefficients.learnFastCoef;
    const float b = coefficients.learnSlowCoef;

    for (int k = 0; k < numBins; ++k)
    {
        const auto bin = (size_t) k;
        const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
        const float power = re * re + im * im;

        const float smoothed = (1.0f - a) * power + a * learnSmoothed[bin];
        learnSmoothed[bin] = smoothed;
        learnMin[bin] = std::min (learnMin[bin], smoothed);
        learnMax[bin] = std::max (learnMax[bin], smoothed);

        const float d = power - learnMean[bin];
        learnMean[bin] = learnMean[bin] + (1.0f - b) * d;
        learnVariance[bin] = b * learnVariance[bin] + (1.0f - b) * d * d;
    }

    recordHistory();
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
    double stableRatioSum = 0.0;
    int stableBins = 0;

    for (int k = 0; k < numBins; ++k)
    {
        const auto bin = (size_t) k;
        const int count = historyCount;
        const float binMin = learnMin[bin];
        float quartile;

        if (count >= 16)
        {
            const int index = std::min (static_cast<int> (static_cast<float> (count) * 0.25f), count - 1);
            quartile = historyOf (k)[index];   // rows are sorted ascending
        }
        else
        {
            quartile = binMin < 1.0e11f ? binMin : 0.0f;
        }

        const float mn = binMin < 1.0e11f ? binMin : 0.0f;

        const float sd = std::sqrt (std::max (learnVariance[bin], 0.0f));
        const float stability = 1.0f / (1.0f + 3.0f * sd / (learnMean[bin] + 1.0e-10f));

        const float peakRatio = std::max (learnMax[bin] / (mn + 1.0e-12f), 1.0f);
        const float peakWeight = std::min (15.0f / peakRatio, 1.0f);

        const float a = std::min (stability, peakWeight);
        const float u = std::max (a, 0.5f);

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

        if (f < 100.0f)         weight = 0.3f;
        else if (f < 300.0f)    weight = 0.3f + 0.7f * (f - 100.0f) / 200.0f;
        else if (f < 8000.0f)   weight = 1.0f;
        else if (f < 12000.0f)  weight = 1.0f - 0.7f * (f - 8000.0f) / 4000.0f;
        else                    weight = 0.3f;

        const float hearingFloor = std::min (weight * tables.athCurve[(size_t) k] * level, largestFinite);
        profile[k] = std::max (profile[k], hearingFloor);
    }
}

} // namespace kx3
