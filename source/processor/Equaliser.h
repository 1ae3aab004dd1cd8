#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

namespace kx3
{
/** Four second-order bands in series per channel: band 1 high-pass or peak, bands 2 and 3 peak,
    band 4 low-pass or peak. Retuning keeps the filter states, and a band that is switched off is
    not run, so it resumes from the state it had. */
class Equaliser
{
public:
    static constexpr int numBands = 4;
    static constexpr int numChannels = 2;

    struct BandSettings
    {
        bool peak = true;       // bands 1 and 4: false selects the high-pass / low-pass
        float frequency = 1000.0f;
        float gainDb = 0.0f;
        float q = 0.707f;
    };

    using Settings = std::array<BandSettings, numBands>;
    using Coefficients = std::array<float, 6>;   // b0, b1, b2, a0, a1, a2 before normalisation

    /** The highest band frequency at a sample rate: 20 kHz, or 0.49 x the rate where that is
        lower, so that every band stays a stable filter at any rate. */
    static float maxFrequencyFor (double sampleRate) noexcept;

    /** The coefficients of one band, as limited and shaped for the given rate. */
    static Coefficients makeBandCoefficients (int bandIndex, const BandSettings& band, double sampleRate) noexcept;

    /** Recomputes all bands and assigns the values to both channels' filters (states kept). */
    void updateCoefficients (const Settings& settings, double sampleRate) noexcept;

    /** Clears every filter state. */
    void reset() noexcept;

    /** Clears the filter states of one channel. */
    void resetChannel (int channel) noexcept;

    /** Runs the switched-on bands over the first min(2, channels) channels, in band order per
        sample. A channel whose output turns non-finite has those samples zeroed and its states
        cleared. */
    void process (juce::AudioBuffer<float>& buffer, const std::array<bool, numBands>& enabled) noexcept;

    juce::dsp::IIR::Filter<float> eqFilters[numChannels][numBands];

private:
    bool secondOrderStateReady = false;   // the filters start first-order (pass-through)
};

} // namespace kx3
