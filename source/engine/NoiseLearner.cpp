#include "NoiseLearner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kx3
{
using namespace spectral;

namespace
{
    inline void prefetch (const float* address) noexcept
    {
       #if defined (__GNUC__)
        __builtin_prefetch (address);
       #else
        (void) address;
       #endif
    }

    /** For each of `numValues` values, the index of the first of `count` ascending values that is
        greater (std::upper_bound). The steps are branch-free, because where a new value lands is
        unpredictable, and the searches run side by side, one step for all of them at a time, so
        that they overlap instead of each waiting on its own loads. */
    inline void findInsertPositions (const float* sorted, int count, const float* values, int numValues,
                                     int* positions) noexcept
    {
        std::fill (positions, positions + numValues, 0);

        for (int n = count; n > 1;)
        {
            const int half = n / 2;
            for (int j = 0; j < numValues; ++j)
                positions[j] += sorted[positions[j] + half] <= values[j] ? half : 0;
            n -= half;
        }

        if (count > 0)
            for (int j = 0; j < numValues; ++j)
                positions[j] += sorted[positions[j]] <= values[j] ? 1 : 0;
    }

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

            const float smoothed = (1.0f - a) * power + a * smoothedOf[k];
            smoothedOf[k] = smoothed;
            minOf[k] = std::min (minOf[k], smoothed);
            maxOf[k] = std::max (maxOf[k], smoothed);

            const float d = power - meanOf[k];
            meanOf[k] = meanOf[k] + (1.0f - b) * d;
            varianceOf[k] = b * varianceOf[k] + (1.0f - b) * d * d;
        }
    }

    inline float rankOfTwoRuns (const float* a, int countA, const float* b, int countB, int index) noexcept
    {
        // Of the index + 1 smallest values, `taken` come from b and the rest from a. b's next value
        // belongs with them while it is below the last value of a it would push out, which holds
        // for every count below `taken` and for none above: counting the counts for which it holds
        // finds `taken` with loads and comparisons that do not wait on one another.
        const int fewest = std::max (0, index + 1 - countA);
        const int most = std::min (countB, index + 1);
        int taken = fewest;

        for (int j = fewest; j < most; ++j)
            taken += b[j] < a[index - j] ? 1 : 0;

        // a[-1] and b[-1] are -inf: a run that gives nothing gives nothing to the maximum.
        return std::max (a[index - taken], b[taken - 1]);
    }
}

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
    {
        learnHistory.resize ((size_t) numBins * historyStrideFloats, 0.0f);
        learnRecent.resize ((size_t) recentTurns * binsPerTurn * recentStride, 0.0f);
        halvingScratch.resize ((size_t) historyCapacity);

        // The value below each run: what the quartile reads when it takes nothing from a run, and
        // what the insert into a short run reads as the neighbour of its first slot.
        for (int k = 0; k < numBins; ++k)
        {
            historyOf (k)[-1] = -std::numeric_limits<float>::infinity();
            recentOf (k)[-1] = -std::numeric_limits<float>::infinity();
        }
    }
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
    recordsSinceMerged = 0;
    std::fill (std::begin (recentCount), std::end (recentCount), 0);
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
            halveHistory (k, recentCount[k % recentTurns]);

        std::fill (std::begin (recentCount), std::end (recentCount), 0);
        recordsSinceMerged = 0;
        historyCount = historyCapacity / 2;
        historyStride *= 2;

        if (learnFrames % historyStride != 0)
            return;
    }

    // One turn of bins merges per recorded frame. The first turns come round after fewer values
    // than the others, which spreads the merges evenly from the start.
    const int turn = (recentTurns - ++recordsSinceMerged % recentTurns) % recentTurns;

    // The long runs about to be merged are rarely still in cache: ask for them now, so that they
    // arrive while the short runs take their values.
    const int longCount = historyCount - recentCount[turn];
    for (int k = turn; k < numBins; k += recentTurns)
        for (int i = 0; i < longCount; i += 16)
            prefetch (historyOf (k) + i);

    recordRecent();
    ++historyCount;

    for (int k = turn; k < numBins; k += recentTurns)
        mergeRecent (k, recentCount[turn]);

    recentCount[turn] = 0;
}

void NoiseLearner::recordRecent() noexcept
{
    // Each short run takes its new value branch-free, four slots at a time: since the run is
    // ascending, slot i becomes min (its own value, max (its lower neighbour, the new value)),
    // which keeps the values not above the new one, puts the new one in the first slot above them
    // and moves the rest up by one. The free slots hold +inf (written when a run starts, and kept
    // by the rule), and the -inf below the run is the missing neighbour of the first slot. The
    // bins of one turn hold the same number of values, so the loops run the same length bin after
    // bin.
    constexpr float infinity = std::numeric_limits<float>::infinity();
    float* run = learnRecent.data() + recentPad;

    for (int turn = 0; turn < recentTurns; ++turn, run += (size_t) binsPerTurn * recentStride)
    {
        const int count = recentCount[turn];
        const float* smoothed = learnSmoothed.data() + turn;
        const int bins = (numBins - turn + recentTurns - 1) / recentTurns;
        recentCount[turn] = count + 1;

        if (count == 0)
        {
            float* first = run;

            for (int b = 0; b < bins; ++b, smoothed += recentTurns, first += recentStride)
            {
                std::fill (first + 1, first + recentCapacity, infinity);
                first[0] = *smoothed;
            }

            continue;
        }

        float* top = run + 4 * (count / 4);

        for (int b = 0; b < bins; ++b, smoothed += recentTurns, top += recentStride)
        {
            const float value = *smoothed;

            for (float* slot = top; slot >= top - 4 * (count / 4); slot -= 4)
            {
                float own[4], below[4];

                for (int i = 0; i < 4; ++i)
                {
                    own[i] = slot[i];
                    below[i] = slot[i - 1];
                }

                for (int i = 0; i < 4; ++i)
                {
                    const float atLeast = value > below[i] ? value : below[i];
                    slot[i] = atLeast < own[i] ? atLeast : own[i];
                }
            }
        }
    }
}

void NoiseLearner::mergeRecent (int bin, int recentValues) noexcept
{
    float* h = historyOf (bin);
    const float* recent = recentOf (bin);
    const int longCount = historyCount - recentValues;

    int position[recentCapacity];
    findInsertPositions (h, longCount, recent, recentValues, position);

    // In place from the top: each stretch of the long run moves up by the number of recent values
    // that land above it.
    int end = longCount;

    for (int j = recentValues - 1; j >= 0; --j)
    {
        const int from = position[j];
        std::memmove (h + from + j + 1, h + from, (size_t) (end - from) * sizeof (float));
        h[from + j] = recent[j];
        end = from;
    }
}

void NoiseLearner::halveHistory (int bin, int recentValues) noexcept
{
    // The two runs are merged into the scratch row, stretch by stretch, and every second value of
    // that is kept: one long loop, which the compiler vectorises, instead of a loop per stretch.
    float* h = historyOf (bin);
    const float* recent = recentOf (bin);
    const int longCount = historyCapacity - recentValues;

    int position[recentCapacity];
    findInsertPositions (h, longCount, recent, recentValues, position);

    float* merged = halvingScratch.data();
    int start = 0;

    for (int j = 0; j < recentValues; ++j)
    {
        const int end = position[j];
        std::memcpy (merged + start + j, h + start, (size_t) (end - start) * sizeof (float));
        merged[end + j] = recent[j];
        start = end;
    }

    std::memcpy (merged + start + recentValues, h + start, (size_t) (longCount - start) * sizeof (float));

    for (int i = 0; i < historyCapacity / 2; ++i)
        h[i] = merged[2 * i];
}

float NoiseLearner::historyAt (int bin, int index) const noexcept
{
    const int recentValues = recentCount[bin % recentTurns];
    return rankOfTwoRuns (historyOf (bin), historyCount - recentValues, recentOf (bin), recentValues, index);
}

float NoiseLearner::rankInTwoRuns (const float* a, int countA, const float* b, int countB, int index) noexcept
{
    return rankOfTwoRuns (a, countA, b, countB, index);
}

float* NoiseLearner::firstAbove (float* sorted, int count, float value) noexcept
{
    int position;
    findInsertPositions (sorted, count, &value, 1, &position);
    return sorted + position;
}

bool NoiseLearner::accumulate (const float* spectrum, const EngineCoefficients& coefficients) noexcept
{
    // The comparison is false for NaN too. Every value is checked, without an early way out, so
    // that the loop vectorises: frames that fail are rare.
    int unlearnable = 0;
    for (int i = 0; i < spectrumFloats; ++i)
        unlearnable += std::abs (spectrum[i]) <= largestLearnableComponent ? 0 : 1;

    if (unlearnable != 0)
        return false;

    updateStatistics (spectrum, coefficients.learnFastCoef, coefficients.learnSlowCoef, learnSmoothed.data(),
                      learnMin.data(), learnMax.data(), learnMean.data(), learnVariance.data());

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
    const int count = historyCount;
    const bool quartilesFromHistory = count >= 16;

    if (quartilesFromHistory)
    {
        // The quartiles go into the profile first, turn by turn: the bins of a turn have runs of
        // the same lengths, so their searches take the same steps.
        const int index = std::min (static_cast<int> (static_cast<float> (count) * 0.25f), count - 1);

        for (int turn = 0; turn < recentTurns; ++turn)
        {
            const int recentValues = recentCount[turn];
            const int longCount = count - recentValues;
            const float* recent = recentOf (turn);

            for (int k = turn; k < numBins; k += recentTurns, recent += recentStride)
                profile[k] = rankOfTwoRuns (historyOf (k), longCount, recent, recentValues, index);
        }
    }

    double stableRatioSum = 0.0;
    int stableBins = 0;

    for (int k = 0; k < numBins; ++k)
    {
        const auto bin = (size_t) k;
        const float binMin = learnMin[bin];
        const float quartile = quartilesFromHistory ? profile[k] : (binMin < 1.0e11f ? binMin : 0.0f);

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
