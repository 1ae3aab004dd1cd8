#pragma once

#include "VoiceSyllable.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace kx3::test
{
/** Recordings whose noise-only stretch is known because they were made with it: speech-like
    syllables over steady noise, with the syllables left out of one stretch. */
struct SyntheticRecording
{
    static constexpr double rate = 48000.0;

    /** Uniform noise of the given RMS level (dBFS, full-scale sine = 0) on every channel. */
    static void addWhiteNoise (juce::AudioBuffer<float>& buffer, double rmsDbfs, juce::int64 seed)
    {
        const auto amplitude = static_cast<float> (std::pow (10.0, rmsDbfs / 20.0) / std::sqrt (2.0) * std::sqrt (3.0));
        juce::Random random (seed);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.addSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    }

    using Spans = std::vector<std::pair<double, double>>;

    /** Syllables of a gliding harmonic tone with formant-like weights, 0.16 to 0.3 s long, with
        gaps of 0.05 to 0.17 s as in running speech, from `from` to `to` seconds; nothing inside
        [pauseStart, pauseEnd). Peak level about `peakDbfs`. Returns the syllables' spans. */
    static Spans addSpeech (juce::AudioBuffer<float>& buffer, double from, double to, double pauseStart, double pauseEnd,
                            double peakDbfs, juce::int64 seed)
    {
        Spans syllables;
        const double gain = std::pow (10.0, peakDbfs / 20.0) / 2.0;
        juce::Random random (seed);
        double t = from;

        while (t < to)
        {
            const double duration = 0.16 + 0.14 * random.nextDouble();
            const double f0Start = 110.0 + 70.0 * random.nextDouble();
            const double f0End = f0Start * (0.85 + 0.3 * random.nextDouble());

            if (t + duration > pauseStart && t < pauseEnd)
            {
                t = pauseEnd;
                continue;
            }

            const int first = (int) (t * rate);
            const int count = std::min ((int) (std::min (duration, to - t) * rate), buffer.getNumSamples() - first);
            syllables.emplace_back (first / rate, (first + count) / rate);
            const auto syllable = kx3::render::voiceSyllable (count, rate, f0Start, f0End);

            for (int i = 0; i < count; ++i)
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    buffer.addSample (ch, first + i, (float) (gain * syllable[(size_t) i] * (ch == 0 ? 1.0 : 0.8)));

            t += duration + 0.05 + 0.12 * random.nextDouble();
        }

        return syllables;
    }

    /** The noise-only stretch around [pauseStart, pauseEnd): from the end of the syllable before
        it to the start of the one after (the recording's ends where there is none). */
    static std::pair<double, double> speechFree (const Spans& syllables, double pauseStart, double pauseEnd, double seconds)
    {
        std::pair<double, double> free { 0.0, seconds };

        for (const auto& [start, end] : syllables)
        {
            if (end <= pauseStart + 1.0e-9)
                free.first = std::max (free.first, end);

            if (start >= pauseEnd - 1.0e-9)
                free.second = std::min (free.second, start);
        }

        return free;
    }

    /** `seconds` of speech over white noise at `noiseDbfs`, the speech left out of [pauseStart,
        pauseEnd) (an empty stretch for none). `noiseOnly`, if given, receives where the recording
        really holds noise alone (see speechFree). */
    static juce::AudioBuffer<float> make (int channels, double seconds, double pauseStart, double pauseEnd,
                                          double noiseDbfs = -50.0, juce::int64 seed = 1,
                                          std::pair<double, double>* noiseOnly = nullptr)
    {
        juce::AudioBuffer<float> buffer (channels, (int) (seconds * rate));
        buffer.clear();
        addWhiteNoise (buffer, noiseDbfs, seed);
        const auto syllables = addSpeech (buffer, 0.0, seconds, pauseStart, pauseEnd, -12.0, seed + 100);

        if (noiseOnly != nullptr)
            *noiseOnly = speechFree (syllables, pauseStart, pauseEnd, seconds);

        return buffer;
    }
};
} // namespace kx3::test
