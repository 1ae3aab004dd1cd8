#pragma once

#include "VoiceSyllable.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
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

    /** The noises a recording may carry, made as bench/noise_corpus.py makes them. */
    enum class Noise { white, pink, brown, hum50, hum60, fan, hiss };

    static const char* nameOf (Noise noise)
    {
        switch (noise)
        {
            case Noise::white: return "White";
            case Noise::pink:  return "Pink";
            case Noise::brown: return "Brown";
            case Noise::hum50: return "Hum50";
            case Noise::hum60: return "Hum60";
            case Noise::fan:   return "Fan";
            case Noise::hiss:  return "Hiss";
        }

        return "";
    }

    /** One channel of `noise`, scaled to unit power. */
    static std::vector<float> makeNoise (Noise noise, int length, juce::int64 seed)
    {
        std::vector<float> out ((size_t) length);
        juce::Random random (seed);
        const double twoPi = juce::MathConstants<double>::twoPi;
        const auto gauss = [&random, twoPi]
        {
            const double u = 1.0 - random.nextDouble(), v = random.nextDouble();
            return std::sqrt (-2.0 * std::log (u)) * std::cos (twoPi * v);
        };

        switch (noise)
        {
            case Noise::white:
                for (auto& x : out)
                    x = (float) gauss();
                break;

            case Noise::pink:   // Kellet's filter
            {
                double b[7] {};

                for (auto& x : out)
                {
                    const double w = gauss();
                    b[0] = 0.99886 * b[0] + w * 0.0555179;
                    b[1] = 0.99332 * b[1] + w * 0.0750759;
                    b[2] = 0.96900 * b[2] + w * 0.1538520;
                    b[3] = 0.86650 * b[3] + w * 0.3104856;
                    b[4] = 0.55000 * b[4] + w * 0.5329522;
                    b[5] = -0.7616 * b[5] - w * 0.0168980;
                    x = (float) (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362);
                    b[6] = w * 0.115926;
                }
                break;
            }

            case Noise::brown:   // a walk with a leak at 2 Hz: its level wanders below that
            {
                const double leak = std::exp (-twoPi * 2.0 / rate);
                double walk = 0.0;

                for (auto& x : out)
                    x = (float) (walk = leak * walk + gauss());
                break;
            }

            case Noise::hum50:
            case Noise::hum60:
            {
                const double mains = noise == Noise::hum50 ? 50.0 : 60.0;
                const double harmonics[][3] { { 1, 1.0, 0.0 }, { 2, 0.3, 0.7 }, { 3, 0.7, 1.9 }, { 5, 0.4, 2.4 }, { 7, 0.2, 0.3 }, { 9, 0.1, 1.1 } };

                for (int i = 0; i < length; ++i)
                {
                    double x = 0.03 * gauss();

                    for (const auto& h : harmonics)
                        x += h[1] * std::sin (twoPi * h[0] * mains * i / rate + h[2]);

                    out[(size_t) i] = (float) x;
                }
                break;
            }

            case Noise::fan:   // rumble, swelling at the blade rate, and the blade-pass tone
            {
                const double a = std::exp (-twoPi * 300.0 / rate);
                double rumble = 0.0;

                for (int i = 0; i < length; ++i)
                {
                    const double t = i / rate;
                    rumble = a * rumble + (1.0 - a) * gauss();
                    const double swell = 1.0 + 0.25 * std::sin (twoPi * 23.0 * t);
                    out[(size_t) i] = (float) (swell * (8.0 * rumble + 0.15 * gauss()) + 0.25 * std::sin (twoPi * 115.0 * t)
                                               + 0.1 * std::sin (twoPi * 230.0 * t + 0.5));
                }
                break;
            }

            case Noise::hiss:   // tilted up towards the treble, as tape's is
            {
                double previous = 0.0;

                for (auto& x : out)
                {
                    const double w = gauss();
                    x = (float) (w - 0.75 * previous);
                    previous = w;
                }
                break;
            }
        }

        double power = 0.0;

        for (auto x : out)
            power += (double) x * x;

        const auto scale = (float) (1.0 / std::sqrt (std::max (1.0e-30, power / length)));

        for (auto& x : out)
            x *= scale;

        return out;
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

    /** `seconds` of speech over `noise`, the speech left out of [pauseStart, pauseEnd), its power
        over the syllables `snrDb` above the noise's power. Returns where the recording holds
        noise alone (see speechFree). */
    static std::pair<double, double> makeOver (juce::AudioBuffer<float>& buffer, Noise noise, double snrDb,
                                               double pauseStart, double pauseEnd, juce::int64 seed)
    {
        const int length = buffer.getNumSamples();
        juce::AudioBuffer<float> speech (buffer.getNumChannels(), length);
        speech.clear();
        const auto syllables = addSpeech (speech, 0.0, length / rate, pauseStart, pauseEnd, -12.0, seed + 100);

        double speechPower = 0.0;
        juce::int64 active = 0;

        for (const auto& [start, end] : syllables)
            for (int i = (int) (start * rate); i < std::min (length, (int) (end * rate)); ++i, ++active)
                speechPower += (double) speech.getSample (0, i) * speech.getSample (0, i);

        const double noiseRms = std::sqrt (speechPower / (double) std::max<juce::int64> (1, active) / std::pow (10.0, snrDb / 10.0));

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            // Mains hum is the same on every channel; the other noises are not.
            const bool sameOnEveryChannel = noise == Noise::hum50 || noise == Noise::hum60;
            const auto samples = makeNoise (noise, length, seed + (sameOnEveryChannel ? 0 : ch));

            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, speech.getSample (ch, i) + (float) noiseRms * samples[(size_t) i]);
        }

        return speechFree (syllables, pauseStart, pauseEnd, length / rate);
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
