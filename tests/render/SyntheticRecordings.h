#pragma once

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
        const double twoPi = juce::MathConstants<double>::twoPi;
        const double gain = std::pow (10.0, peakDbfs / 20.0) / 2.0;
        juce::Random random (seed);
        double t = from;

        const auto formantGain = [] (double hz)
        {
            const auto bump = [hz] (double centre, double width) { const double d = (hz - centre) / width; return std::exp (-d * d); };
            return 0.15 + bump (650.0, 250.0) + 0.7 * bump (1150.0, 300.0) + 0.4 * bump (2600.0, 500.0);
        };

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
            double phase = 0.0;
            syllables.emplace_back (first / rate, (first + count) / rate);

            for (int i = 0; i < count; ++i)
            {
                const double x = (double) i / count;
                const double f0 = f0Start + (f0End - f0Start) * x;
                phase += twoPi * f0 / rate;
                const double envelope = x < 0.15 ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * x / 0.15)
                                                 : 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * (x - 0.15) / 0.85);
                double sample = 0.0;

                for (int h = 1; h <= 20 && h * f0 < 5000.0; ++h)
                    sample += formantGain (h * f0) / h * std::sin (h * phase);

                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    buffer.addSample (ch, first + i, (float) (gain * envelope * sample * (ch == 0 ? 1.0 : 0.8)));
            }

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
