/*
 * Measures RMS and peak over sample ranges that are clamped into the buffer, converts RMS to dBFS
 * against a full-scale sine, and reduces a magnitude profile to one noise level through that same
 * conversion.
 */
#include "Levels.h"

#include "engine/SpectralConstants.h"

#include <cmath>
#include <limits>

namespace kx3::render::levels
{
double rms (const juce::AudioBuffer<float>& buffer, int start, int end)
{
    start = juce::jlimit (0, buffer.getNumSamples(), start);
    // Clamping keeps start <= end inside the buffer, so a range that is inverted or out of bounds
    // becomes empty rather than reading past the data.
    end = juce::jlimit (start, buffer.getNumSamples(), end);
    const int count = (end - start) * buffer.getNumChannels();

    // An empty range or a buffer with no channels reads 0, which rmsToDbfs turns into -inf.
    if (count == 0)
        return 0.0;

    double sum = 0.0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* samples = buffer.getReadPointer (ch);

        for (int i = start; i < end; ++i)
            sum += static_cast<double> (samples[i]) * samples[i];
    }

    return std::sqrt (sum / count);
}

float peak (const juce::AudioBuffer<float>& buffer, int channel, int start, int end)
{
    start = juce::jlimit (0, buffer.getNumSamples(), start);
    end = juce::jlimit (start, buffer.getNumSamples(), end);
    return buffer.getMagnitude (channel, start, end - start);
}

double rmsToDbfs (double rmsValue)
{
    if (rmsValue <= 0.0)
        return -std::numeric_limits<double>::infinity();

    // The sqrt 2 puts a full-scale sine at zero: RMS 1/sqrt 2 gives 20 log10 (1) = 0 dBFS.
    return 20.0 * std::log10 (rmsValue * std::sqrt (2.0));
}

double profileLevelDbfs (const float* profile, int numBins, double sampleRate)
{
    constexpr double frameSize = kx3::spectral::frameSize;
    constexpr double windowPowerSum = 767.625;   // sum of (0.5 - 0.5 cos (2 pi i / 2047))^2, i = 0..2047

    const double binHz = sampleRate / frameSize;
    double sum = 0.0;

    for (int k = 0; k < numBins; ++k)
    {
        const double hz = k * binHz;

        // Bin 0 lies at 0 Hz and always falls outside the band.
        if (hz >= profileBandLowHz && hz <= profileBandHighHz)
            sum += static_cast<double> (profile[k]) * profile[k];
    }

    // The factor 2 counts the mirrored half of the spectrum that the stored bins leave out.
    return rmsToDbfs (std::sqrt (2.0 * sum / (frameSize * windowPowerSum)));
}

} // namespace kx3::render::levels
