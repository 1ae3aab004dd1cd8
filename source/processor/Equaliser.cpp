#include "Equaliser.h"

#include <algorithm>

namespace kx3
{
using ArrayCoefficients = juce::dsp::IIR::ArrayCoefficients<float>;

float Equaliser::maxFrequencyFor (double sampleRate) noexcept
{
    return std::min (20000.0f, static_cast<float> (sampleRate * 0.49));
}

Equaliser::Coefficients Equaliser::makeBandCoefficients (int bandIndex, const BandSettings& band, double sampleRate) noexcept
{
    const float frequency = std::min (std::clamp (band.frequency, 20.0f, 20000.0f), maxFrequencyFor (sampleRate));
    const float q = std::clamp (band.q, 0.1f, 10.0f);
    const bool switchable = (bandIndex == 0 || bandIndex == numBands - 1);

    if (switchable && ! band.peak)
        return bandIndex == 0 ? ArrayCoefficients::makeHighPass (sampleRate, frequency, q)
                              : ArrayCoefficients::makeLowPass (sampleRate, frequency, q);

    const float gainFactor = juce::Decibels::decibelsToGain (std::clamp (band.gainDb, -18.0f, 18.0f));
    return ArrayCoefficients::makePeakFilter (sampleRate, frequency, q, gainFactor);
}

void Equaliser::updateCoefficients (const Settings& settings, double sampleRate) noexcept
{
    for (int band = 0; band < numBands; ++band)
    {
        const auto values = makeBandCoefficients (band, settings[(size_t) band], sampleRate);

        for (auto& channelFilters : eqFilters)
            *channelFilters[band].coefficients = values;
    }

    // The first second-order coefficients change the filters' order; sizing their state here
    // keeps that allocation away from the audio thread.
    if (! secondOrderStateReady)
    {
        reset();
        secondOrderStateReady = true;
    }
}

void Equaliser::reset() noexcept
{
    for (auto& channelFilters : eqFilters)
        for (auto& filter : channelFilters)
            filter.reset();
}

void Equaliser::process (juce::AudioBuffer<float>& buffer, const std::array<bool, numBands>& enabled) noexcept
{
    const int channels = std::min (buffer.getNumChannels(), numChannels);
    const int numSamples = buffer.getNumSamples();

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        auto* filters = eqFilters[ch];

        for (int i = 0; i < numSamples; ++i)
        {
            float x = samples[i];

            for (int band = 0; band < numBands; ++band)
                if (enabled[(size_t) band])
                    x = filters[band].processSample (x);

            samples[i] = x;
        }
    }
}

} // namespace kx3
