/*
 * Builds the demo's synthetic recording and runs it through the same FileRenderer as ordinary
 * jobs. synthesiseRecording sums Gaussian hiss, a fixed series of hum partials and a voice made of
 * syllables into a stereo buffer, from a generator seeded the same way on every run. run writes
 * that buffer as noisy.wav and renders it twice with a learning section over the lead-in, once
 * cleaned and once in delta mode. It then reads the cleaned file back and uses measure to compare
 * RMS levels over a noise-only stretch and a voiced stretch. Any failed step prints an error and
 * ends with status 1.
 */
#include "Demo.h"

#include "AudioFiles.h"
#include "FileRenderer.h"
#include "Levels.h"
#include "VoiceSyllable.h"

#include <cmath>

namespace kx3::render
{
namespace
{
    constexpr juce::int64 randomSeed = 0x4b58331;
    constexpr double twoPi = 6.283185307179586;

    /** Where the noise floor is measured: inside the lead-in, clear of the render's start. */
    constexpr double measureNoiseStart = 1.0, measureNoiseEnd = 8.5;
    // Starts 0.5 s after the voice begins at 9 s, and ends before 13.7 s, after which makeVoice
    // starts no new syllable.
    constexpr double measureSignalStart = 9.5, measureSignalEnd = 13.5;

    // Converts dBFS to linear amplitude: -20 dBFS gives 0.1, and -60 gives 0.001.
    double dbfsToPeak (double dbfs) { return std::pow (10.0, dbfs / 20.0); }

    double gaussian (juce::Random& random)
    {
        // Box-Muller; 1 - u keeps the logarithm's argument above zero.
        const double u = 1.0 - random.nextDouble();
        const double v = random.nextDouble();
        // sqrt(-2 ln u) cos(2 pi v) is a standard normal sample, with mean 0 and variance 1.
        return std::sqrt (-2.0 * std::log (u)) * std::cos (twoPi * v);
    }

    /** Steady hiss: white Gaussian noise, scaled to the given RMS level in dBFS. */
    void addHiss (float* out, int length, juce::Random& random, double dbfs)
    {
        std::vector<double> hiss ((size_t) length);
        double sumSquares = 0.0;

        for (auto& h : hiss)
        {
            h = gaussian (random);
            sumSquares += h * h;
        }

        // The drawn noise is first divided by its own measured RMS, so the level is exact for this
        // buffer and not only on average. It is then scaled to the peak value over sqrt(2), the
        // RMS of a sine with that peak. For -40 dBFS: 0.01 / 1.414, about 0.00707 RMS.
        const double scale = dbfsToPeak (dbfs) / std::sqrt (2.0) / std::sqrt (sumSquares / length);

        for (int i = 0; i < length; ++i)
            out[i] += static_cast<float> (hiss[(size_t) i] * scale);
    }

    /** Mains hum: 50 Hz and harmonics, the odd ones strongest, as a rectifier's buzz has them. */
    void addHum (float* out, int length, double rate)
    {
        struct Partial { int harmonic; double dbfs; double phase; };
        // The third harmonic, at -56 dBFS, is the loudest, then the fundamental at -60 and the
        // fifth at -62. The even second harmonic sits lowest, at -70.
        constexpr Partial partials[] = { { 1, -60.0, 0.0 }, { 2, -70.0, 0.7 }, { 3, -56.0, 1.9 },
                                         { 5, -62.0, 2.4 }, { 7, -68.0, 0.3 } };

        for (const auto& p : partials)
        {
            const double amplitude = dbfsToPeak (p.dbfs);
            // Phase step per sample: for the third harmonic at 48 kHz it is 2 pi * 150 / 48000,
            // about 0.0196 rad. There is no randomness here, so both channels get identical hum.
            const double step = twoPi * 50.0 * p.harmonic / rate;

            for (int i = 0; i < length; ++i)
                out[i] += static_cast<float> (amplitude * std::sin (step * i + p.phase));
        }
    }

    /** A voice-like signal: syllables (see voiceSyllable) with gaps as in running speech. */
    std::vector<double> makeVoice (int length, double rate, double startSeconds, juce::Random& random)
    {
        std::vector<double> voice ((size_t) length, 0.0);
        double t = startSeconds;
        // No syllable starts in the last 0.3 s, though one started earlier may run on to the end.
        const double end = length / rate - 0.3;

        while (t < end)
        {
            // Syllables last 0.16 to 0.30 s. Their pitch starts between 110 and 180 Hz and glides
            // to 85 to 115 % of that start.
            const double duration = 0.16 + 0.14 * random.nextDouble();
            const double f0Start = 110.0 + 70.0 * random.nextDouble();
            const double f0End = f0Start * (0.85 + 0.3 * random.nextDouble());
            const int first = static_cast<int> (t * rate);
            // The count is cut to what remains of the buffer, so a late syllable never writes past
            // its end.
            const int count = juce::jmin (static_cast<int> (duration * rate), length - first);
            const auto syllable = voiceSyllable (count, rate, f0Start, f0End);

            for (int i = 0; i < count; ++i)
                voice[(size_t) (first + i)] += syllable[(size_t) i];

            // After each syllable comes a gap of 0.05 to 0.17 s.
            t += duration + 0.05 + 0.12 * random.nextDouble();
        }

        return voice;
    }
} // namespace

Demo::Demo (juce::File dir, int block, bool shouldOverwrite)
    : directory (std::move (dir)), blockSize (block), overwrite (shouldOverwrite)
{
}

juce::AudioBuffer<float> Demo::synthesiseRecording()
{
    // 14 s at 48 kHz gives 672000 samples per channel.
    const int length = static_cast<int> (lengthSeconds * sampleRate);
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    // One generator serves both channels' hiss and then the voice timing, so the order of these
    // calls fixes the result. The two hiss channels differ because the generator has moved on
    // between them.
    juce::Random random (randomSeed);

    for (int ch = 0; ch < 2; ++ch)
    {
        addHiss (buffer.getWritePointer (ch), length, random, hissDbfs);
        addHum (buffer.getWritePointer (ch), length, sampleRate);
    }

    auto voice = makeVoice (length, sampleRate, signalStartSeconds, random);
    double voicePeak = 0.0;

    for (auto v : voice)
        voicePeak = std::max (voicePeak, std::abs (v));

    // Peaks at -10 dBFS, slightly left of centre.
    const double scale = dbfsToPeak (-10.0) / voicePeak;
    // The right channel gets 0.8 of the voice, about 1.9 dB below the left.
    const float channelGain[] = { 1.0f, 0.8f };

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.getWritePointer (ch)[i] += static_cast<float> (voice[(size_t) i] * scale) * channelGain[ch];

    return buffer;
}

Demo::Measurement Demo::measure (const juce::AudioBuffer<float>& noisy, const juce::AudioBuffer<float>& cleaned)
{
    // Converts seconds to sample indices at the demo's 48 kHz, e.g. 8.5 s gives 408000. The
    // renderer writes the cleaned file at the input's rate, so the same indices apply to both
    // buffers.
    auto at = [] (double secondsValue) { return static_cast<int> (secondsValue * sampleRate); };

    Measurement m;
    m.noiseBeforeDbfs = levels::rmsToDbfs (levels::rms (noisy, at (measureNoiseStart), at (measureNoiseEnd)));
    m.noiseAfterDbfs = levels::rmsToDbfs (levels::rms (cleaned, at (measureNoiseStart), at (measureNoiseEnd)));
    m.signalBeforeDbfs = levels::rmsToDbfs (levels::rms (noisy, at (measureSignalStart), at (measureSignalEnd)));
    m.signalAfterDbfs = levels::rmsToDbfs (levels::rms (cleaned, at (measureSignalStart), at (measureSignalEnd)));
    return m;
}

int Demo::run (Console& console)
{
    // Only an existing file is refused here. A missing directory is created below, after the
    // overwrite check.
    if (directory.existsAsFile())
    {
        console.error ("--demo needs a directory, but " + directory.getFullPathName() + " is a file");
        return 1;
    }

    const auto noisyFile = directory.getChildFile ("noisy.wav");
    const auto cleanedFile = directory.getChildFile ("cleaned.wav");
    const auto removedFile = directory.getChildFile ("removed.wav");

    // All three outputs are checked before any of them is written, so a refusal leaves the
    // directory as it was.
    if (! overwrite)
    {
        for (const auto& file : { noisyFile, cleanedFile, removedFile })
        {
            if (file.exists())
            {
                console.error (file.getFullPathName() + " already exists (use --force to overwrite it)");
                return 1;
            }
        }
    }

    if (! directory.isDirectory() && ! directory.createDirectory())
    {
        console.error ("cannot create the directory " + directory.getFullPathName());
        return 1;
    }

    const auto recording = synthesiseRecording();

    // noisy.wav is the renderer's input. The later measurement uses the in-memory recording, not
    // this file.
    if (const auto written = writeWavFile (noisyFile, recording, sampleRate, 32, overwrite); ! written.succeeded)
    {
        console.error (noisyFile.getFullPathName() + ": " + written.error);
        return 1;
    }

    // The learning section 0.5 to 8.5 s lies wholly before the voice at 9 s. No state file and no
    // --set are given, so FileRenderer switches noise reduction on once the profile is learned.
    RenderSettings settings;
    settings.learn = LearnSection { learnStartSeconds, learnEndSeconds };
    settings.blockSize = blockSize;
    settings.overwrite = overwrite;

    // Captures settings by reference and changes delta on each call. Each call builds a new
    // FileRenderer from the settings as they are at that moment, so each render learns the profile
    // from noisy.wav again.
    auto renderOne = [&] (const juce::File& output, bool delta)
    {
        settings.delta = delta;
        const auto result = FileRenderer (settings).render ({ noisyFile, output },
                                                           [&console, output] (double f) { console.progress (f, output.getFileName()); });
        console.clearProgress();

        for (const auto& warning : result.warnings)
            console.warning (warning);

        if (! result.succeeded)
            console.error (noisyFile.getFullPathName() + ": " + result.error);
        else
            console.result (result.summary());

        return result.succeeded;
    };

    // The delta render runs only when the cleaned render succeeded.
    if (! renderOne (cleanedFile, false) || ! renderOne (removedFile, true))
        return 1;

    // Only the cleaned render is measured; removed.wav is not read back.
    const auto cleaned = readAudioFile (cleanedFile);

    if (! cleaned.succeeded)
    {
        console.error (cleanedFile.getFullPathName() + ": " + cleaned.error);
        return 1;
    }

    const auto m = measure (recording, cleaned.samples);
    auto db = [] (double v) { return juce::String (v, 1); };

    console.result ("");
    console.result ("Demo files in " + directory.getFullPathName() + ":");
    console.result ("  noisy.wav    " + juce::String (lengthSeconds, 0) + " s, 48 kHz stereo: hiss and 50 Hz hum throughout,"
                    " a voice-like signal from " + juce::String (signalStartSeconds, 0) + " s");
    console.result ("  cleaned.wav  noise profile learned from " + juce::String (learnStartSeconds, 1) + "-"
                    + juce::String (learnEndSeconds, 1) + " s, noise reduction on");
    console.result ("  removed.wav  what the noise reduction took out (DELTA)");
    // reductionDb is the level before minus the level after, so a positive figure means the noise
    // floor went down.
    console.result ("Noise floor " + juce::String (measureNoiseStart, 1) + "-" + juce::String (measureNoiseEnd, 1) + " s: "
                    + db (m.noiseBeforeDbfs) + " dBFS before, " + db (m.noiseAfterDbfs) + " dBFS after: "
                    + db (m.reductionDb()) + " dB of noise reduction");
    console.result ("Voice " + juce::String (measureSignalStart, 1) + "-" + juce::String (measureSignalEnd, 1) + " s: "
                    + db (m.signalBeforeDbfs) + " dBFS before, " + db (m.signalAfterDbfs) + " dBFS after");
    return 0;
}

} // namespace kx3::render
