#include "Equaliser.h"

#include "ParameterLayout.h"

#include "engine/NonFinite.h"

#include <algorithm>
#include <cmath>

namespace kx3
{
float Equaliser::maxFrequencyFor (double sampleRate) noexcept
{
    return std::min (20000.0f, static_cast<float> (sampleRate * 0.49));
}

namespace
{
    template <typename T>
    std::array<T, 6> makeShape (int bandIndex, bool peak, double sampleRate, T frequency, T q, T gainFactor)
    {
        using Maker = juce::dsp::IIR::ArrayCoefficients<T>;
        const bool switchable = (bandIndex == 0 || bandIndex == Equaliser::numBands - 1);

        if (switchable && ! peak)
            return bandIndex == 0 ? Maker::makeHighPass (sampleRate, frequency, q)
                                  : Maker::makeLowPass (sampleRate, frequency, q);

        return Maker::makePeakFilter (sampleRate, frequency, q, gainFactor);
    }

    /** True when the biquad's poles lie inside the unit circle, as the filter will hold it
        (normalised by a0 in single precision). */
    bool isStable (const Equaliser::Coefficients& c) noexcept
    {
        constexpr float margin = 1.0e-6f;
        const float a0Inverse = 1.0f / c[3];
        const float a1 = c[4] * a0Inverse, a2 = c[5] * a0Inverse;
        return std::abs (a2) < 1.0f - margin && std::abs (a1) < 1.0f + a2 - margin;
    }
} // namespace

Equaliser::Coefficients Equaliser::makeBandCoefficients (int bandIndex, const BandSettings& band, double sampleRate) noexcept
{
    // Whatever a caller passes, only values the band's parameters can take reach the filters.
    const auto& parameters = eqBandParameters[(size_t) bandIndex];
    const auto clampTo = [] (float value, Param p) { return rangeOf (p).clipValue (value); };

    const float frequency = std::min (clampTo (band.frequency, parameters.frequency), maxFrequencyFor (sampleRate));
    const float q = clampTo (band.q, parameters.q);
    const float gainFactor = juce::Decibels::decibelsToGain (clampTo (band.gainDb, parameters.gain));

    const auto coefficients = makeShape<float> (bandIndex, band.peak, sampleRate, frequency, q, gainFactor);

    if (isStable (coefficients))
        return coefficients;

    // Very low corners at very high rates lose the poles' distance from the unit circle to
    // single-precision cancellation; the same forms in double precision keep it.
    const auto precise = makeShape<double> (bandIndex, band.peak, sampleRate, frequency, q, gainFactor);
    Coefficients normalised {};
    for (size_t i = 0; i < 6; ++i)
        normalised[i] = static_cast<float> (precise[i] / precise[3]);
    return normalised;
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

void Equaliser::resetChannel (int channel) noexcept
{
    for (auto& filter : eqFilters[channel])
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

        // A NaN or infinity would stay in the recursive states for good: start the channel's
        // bands afresh and let the block go on silent where it broke.
        if (replaceNonFinite (samples, numSamples))
            resetChannel (ch);
    }
}

} // namespace kx3
