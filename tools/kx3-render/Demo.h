#pragma once

#include "Console.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace kx3::render
{
/** `kx3-render --demo DIR`: a self-contained tour. It synthesises a noisy recording, learns the
    noise from its noise-only lead-in, cleans it, renders what was removed, and measures how far
    the noise floor went down. */
class Demo
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr double lengthSeconds = 14.0;
    static constexpr double signalStartSeconds = 9.0;   // hiss and hum only before this
    static constexpr double learnStartSeconds = 0.5;
    static constexpr double learnEndSeconds = 8.5;
    static constexpr double hissDbfs = -40.0;           // RMS, per channel

    struct Measurement
    {
        double noiseBeforeDbfs = 0.0, noiseAfterDbfs = 0.0;     // over the noise-only stretch
        double signalBeforeDbfs = 0.0, signalAfterDbfs = 0.0;   // over the voiced stretch
        double reductionDb() const noexcept { return noiseBeforeDbfs - noiseAfterDbfs; }
    };

    Demo (juce::File directory, int blockSize, bool overwrite);

    /** Runs the whole demo; returns the process exit status. */
    int run (Console& console);

    /** The stereo test recording: white hiss at `hissDbfs` and 50 Hz mains hum with harmonics
        throughout, and from `signalStartSeconds` a voice-like harmonic signal in syllables.
        The same every time (fixed seed). */
    static juce::AudioBuffer<float> synthesiseRecording();

    /** The levels of the demo's stretches in a recording and its cleaned version. */
    static Measurement measure (const juce::AudioBuffer<float>& noisy, const juce::AudioBuffer<float>& cleaned);

private:
    juce::File directory;
    int blockSize;
    bool overwrite;
};

} // namespace kx3::render
