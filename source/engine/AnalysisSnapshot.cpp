#include "AnalysisSnapshot.h"

#include "LookupTables.h"

#include <algorithm>
#include <cmath>

namespace kx3
{
using namespace spectral;

AnalysisSnapshot::AnalysisSnapshot()
    : inputSpectrum (numBins, 0.0f), outputSpectrum (numBins, 0.0f), inputSpectrumPending (numBins, 0.0f)
{
}

float AnalysisSnapshot::levelOf (float magnitude) noexcept
{
    const float value = 1.0f + 20.0f * fastLog10 (std::max (1.0e-6f, magnitude / fullScaleMagnitude)) / displayRangeDb;
    return std::max (std::min (value, 1.0f), 0.0f);
}

void AnalysisSnapshot::publishInput (const float* magnitude, bool learning) noexcept
{
    const juce::ScopedTryLock lock (analysisLock);

    if (! lock.isLocked())
        return;

    float* levels = inputSpectrum.data();

    for (int k = 0; k < numBins; ++k)
        levels[k] = levelOf (magnitude[k]);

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

    // The magnitude exactly as the engine measures its input (the value std::hypot gives), so
    // that an unprocessed frame shows the same levels on both sides, in a loop that vectorises.
    float* levels = outputSpectrum.data();

    for (int k = 0; k < numBins; ++k)
    {
        const double re = spectrum[2 * k], im = spectrum[2 * k + 1];
        levels[k] = levelOf (static_cast<float> (std::sqrt (re * re + im * im)));
    }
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

} // namespace kx3
