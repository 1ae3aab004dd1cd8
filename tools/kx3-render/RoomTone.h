#pragma once

#include "CommandLine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>
#include <memory>
#include <mutex>

namespace kx3::render
{
/** Converts `input` from one sample rate to another with a windowed-sinc filter: 32 zero crossings
    of a sinc each side, Blackman-windowed, its cutoff at 0.95 of the lower rate's Nyquist
    frequency, so that going down nothing above the new band folds into it. The output holds
    floor (length x toRate / fromRate) samples; output sample j lies at input time j x
    fromRate / toRate, so a signal keeps its timing. Equal rates return a copy. */
juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& input, double fromRate, double toRate);

/** A recording of the room, loaded once for every input (`--learn-from`). */
class RoomTone
{
public:
    /** Reads the file, or the section of it, up to `maxSeconds` (more is never played while
        learning). The error is set when it cannot be used at all. */
    static RoomTone load (const RoomToneSource& source, double maxSeconds);

    bool isValid() const noexcept { return error.isEmpty(); }
    const juce::String& getError() const noexcept { return error; }

    /** The samples to learn from at `sampleRate`, with `numChannels` channels: resampled if the
        rates differ; a mono recording feeds both channels of a stereo input, and a stereo one its
        first channel to a mono input. `note` says what was done to it, for the summary. */
    juce::AudioBuffer<float> forInput (double sampleRate, int numChannels, juce::String& note) const;

    const RoomToneSource& getSource() const noexcept { return source; }
    double getSampleRate() const noexcept { return rate; }

private:
    /** The recording at `sampleRate`: resampled once per rate for all the inputs at that rate,
        whichever thread asks first. */
    const juce::AudioBuffer<float>& atRate (double sampleRate) const;

    struct Resampled
    {
        std::mutex lock;
        std::map<double, juce::AudioBuffer<float>> byRate;   // elements stay put as others are added
    };

    RoomToneSource source;
    juce::AudioBuffer<float> samples;
    double rate = 0.0;
    juce::String error;
    std::unique_ptr<Resampled> resampled = std::make_unique<Resampled>();
};

} // namespace kx3::render
