/*
 * Turns engine magnitude spectra into 0..1 display levels and passes them from the audio thread to
 * the editor under one critical section. Each frame the audio thread calls publishInput and then
 * publishOutput, and the editor reads both spectra with tryCopy. All three only try the lock and
 * return without effect when it is taken, while publishLevels waits for it. Outside learning,
 * publishInput swaps the new levels into a pending buffer, so the visible input trails the newest
 * frame by one.
 */
#include "AnalysisSnapshot.h"

#include "LookupTables.h"
#include "SpectrumKernels.h"
#include "VectorDispatch.h"

#include <algorithm>
#include <cmath>

namespace kx3
{
using namespace spectral;

AnalysisSnapshot::AnalysisSnapshot()
    : inputSpectrum (numBins, 0.0f), outputSpectrum (numBins, 0.0f), inputSpectrumPending (numBins, 0.0f)
{
}

namespace
{
    // Stores each magnitude as a ratio to full scale, floored at 1e-6 so that the logarithm that
    // follows stays finite.
    KX3_VECTOR_KERNEL void relativeToFullScale (const float* magnitudes, float* levels, int count) noexcept
    {
        for (int k = 0; k < count; ++k)
            levels[k] = std::max (1.0e-6f, magnitudes[k] / fullScaleMagnitude);
    }

    KX3_VECTOR_KERNEL void decibelsToLevels (float* levels, int count) noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            // The values here are log10 ratios, so 20 times the value is dB. For example, -3 (-60
            // dB) gives 1 - 60/90 = 0.333, and the 1e-6 floor gives 1 - 120/90, which is clamped
            // to 0.
            const float value = 1.0f + 20.0f * levels[k] / AnalysisSnapshot::displayRangeDb;
            levels[k] = std::max (std::min (value, 1.0f), 0.0f);
        }
    }
} // namespace

void AnalysisSnapshot::levelsOf (const float* magnitudes, float* levels, int count) noexcept
{
    // Three loops that vectorise, instead of a logarithm call per bin.
    KX3_VECTOR_DISPATCH (relativeToFullScale, magnitudes, levels, count);
    fastLog10 (levels, levels, count);
    KX3_VECTOR_DISPATCH (decibelsToLevels, levels, count);
}

float AnalysisSnapshot::levelOf (float magnitude) noexcept
{
    float level;
    // Goes through the batch path so that a single value rounds exactly as whole spectra do.
    levelsOf (&magnitude, &level, 1);
    return level;
}

void AnalysisSnapshot::publishInput (const float* magnitude, bool learning) noexcept
{
    const juce::ScopedTryLock lock (analysisLock);

    if (! lock.isLocked())
        return;

    levelsOf (magnitude, inputSpectrum.data(), numBins);

    // While learning, both buffers hold the current frame, so the shown input does not lag.
    // Otherwise the swap exposes the previous frame and keeps the new one pending.
    if (learning)
        std::copy (inputSpectrum.begin(), inputSpectrum.end(), inputSpectrumPending.begin());
    else
        std::swap (inputSpectrum, inputSpectrumPending);
}

void AnalysisSnapshot::publishOutput (const float* spectrum) noexcept
{
    const juce::ScopedTryLock lock (analysisLock);

    if (! lock.isLocked())
        return;

    // The magnitude exactly as the engine measures its input, so that an unprocessed frame shows
    // the same levels on both sides.
    computeMagnitudes (spectrum, outputSpectrum.data(), numBins);
    levelsOf (outputSpectrum.data(), outputSpectrum.data(), numBins);
}

bool AnalysisSnapshot::tryCopy (float* input, float* output) const noexcept
{
    const juce::ScopedTryLock lock (analysisLock);

    if (! lock.isLocked())
        return false;

    std::copy (inputSpectrum.begin(), inputSpectrum.end(), input);
    std::copy (outputSpectrum.begin(), outputSpectrum.end(), output);
    return true;
}

void AnalysisSnapshot::publishLevels (const float* inputLevels, const float* outputLevels)
{
    const juce::ScopedLock lock (analysisLock);
    std::copy (inputLevels, inputLevels + numBins, inputSpectrum.begin());
    std::copy (outputLevels, outputLevels + numBins, outputSpectrum.begin());
}

} // namespace kx3
