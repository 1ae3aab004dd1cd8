/*
 * Resamples audio with a tabulated windowed-sinc kernel and loads a room-tone recording once for
 * every input. `RoomTone::load` reads the whole file or a section of it, capped at a maximum
 * length. `forInput` hands each input a copy matched to its rate and channel count. Conversions
 * are cached per rate behind a mutex, so inputs at the same rate share one resampled buffer,
 * whichever thread asks first.
 */
#include "RoomTone.h"

#include "AudioFiles.h"
#include "SecondsText.h"

#include <algorithm>
#include <cmath>

namespace kx3::render
{
namespace
{
    constexpr int zeroCrossings = 32;
    constexpr int tableSteps = 512;   // kernel values per input sample (at the lower rate's spacing)
    constexpr double cutoffFraction = 0.95;

    /** The filter kernel, windowed sinc, tabulated over [0, zeroCrossings] in units of the lower
        rate's sample spacing; read with linear interpolation. */
    std::vector<float> makeKernel()
    {
        // Example: 32 × 512 + 2 = 16386 entries. The loop stops at i = 16384 (x = 32), so the last
        // two entries stay 0, and the interpolation's `index + 1` read never runs off the table.
        const int size = zeroCrossings * tableSteps + 2;
        std::vector<float> table ((size_t) size, 0.0f);
        const double pi = juce::MathConstants<double>::pi;

        for (int i = 0; i < size; ++i)
        {
            const double x = (double) i / tableSteps;

            if (x >= zeroCrossings)
                break;

            // A cutoff of 0.95 puts the sinc's first zero at x = 1 / 0.95 instead of 1, narrowing
            // the passband to 0.95 of the lower Nyquist frequency.
            const double a = pi * cutoffFraction * x;
            const double sinc = x == 0.0 ? 1.0 : std::sin (a) / a;
            // This maps x in [0, 32] onto the right half of a Blackman window: at w = 0.5 it gives
            // 0.42 + 0.5 + 0.08 = 1, and at w = 1 it gives 0.42 − 0.5 + 0.08 = 0.
            const double w = (x / zeroCrossings + 1.0) * 0.5;   // 0.5 at the centre, 1 at the end
            const double blackman = 0.42 - 0.5 * std::cos (2.0 * pi * w) + 0.08 * std::cos (4.0 * pi * w);
            // Scaling by the cutoff fraction keeps the DC gain near 1, since sinc(0.95 x) sums to
            // about 1 / 0.95 over the integers.
            table[(size_t) i] = (float) (cutoffFraction * sinc * blackman);
        }

        return table;
    }
} // namespace

juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& input, double fromRate, double toRate)
{
    if (fromRate == toRate)
        return input;

    // The static is built on first use and then shared by all calls and threads.
    static const std::vector<float> kernel = makeKernel();

    // Example, 48000 → 44100: ratio = scale = 0.91875 and reach ≈ 34.8 input samples each side.
    // Going up, scale is 1 and reach is 32.
    const double ratio = toRate / fromRate;
    const double scale = std::min (1.0, ratio);            // the kernel's spacing in input samples is 1 / scale
    const double reach = zeroCrossings / scale;           // input samples each side
    const int inLength = input.getNumSamples();
    // Example: 48000 samples at 48 kHz become floor(44100.0) = 44100 samples at 44.1 kHz.
    const int outLength = (int) std::floor ((double) inLength * ratio);
    juce::AudioBuffer<float> output (input.getNumChannels(), std::max (0, outLength));
    output.clear();

    for (int j = 0; j < outLength; ++j)
    {
        const double t = j / ratio;
        // Near the buffer edges, the taps are clipped to existing samples, so fewer of them
        // contribute.
        const int first = std::max (0, (int) std::ceil (t - reach));
        const int last = std::min (inLength - 1, (int) std::floor (t + reach));

        for (int ch = 0; ch < input.getNumChannels(); ++ch)
        {
            const float* in = input.getReadPointer (ch);
            double sum = 0.0;

            for (int i = first; i <= last; ++i)
            {
                // The distance from `t` in kernel units (input samples × scale), times 512 table
                // entries per unit.
                const double position = std::abs (t - i) * scale * tableSteps;
                const auto index = (size_t) position;

                // A distance that rounds to the table's end has no next entry to interpolate with
                // and is skipped.
                if (index + 1 >= kernel.size())
                    continue;

                const double fraction = position - (double) index;
                const double k = kernel[index] + fraction * (kernel[index + 1] - kernel[index]);
                sum += k * in[i];
            }

            // Going down, the kernel is stretched over 1 / scale more input samples, and
            // multiplying by scale brings the gain back to 1.
            output.setSample (ch, j, (float) (sum * scale));
        }
    }

    return output;
}

RoomTone RoomTone::load (const RoomToneSource& source, double maxSeconds)
{
    RoomTone tone;
    tone.source = source;
    const auto name = "the room tone " + source.file.getFullPathName();

    auto opened = openAudioFile (source.file);

    if (opened.reader == nullptr)
    {
        tone.error = name + ": " + opened.error;
        return tone;
    }

    auto& reader = *opened.reader;
    tone.rate = reader.sampleRate;
    const int channels = (int) reader.numChannels;

    if (channels < 1 || channels > 2)
    {
        tone.error = name + " has " + juce::String (channels) + " channels; only mono and stereo recordings are supported";
        return tone;
    }

    // The negated test also rejects a NaN rate.
    if (! (tone.rate > 0.0))
    {
        tone.error = name + " has no valid sample rate";
        return tone;
    }

    const auto length = reader.lengthInSamples;
    juce::int64 start = 0, end = length;

    if (source.section.has_value())
    {
        start = (juce::int64) std::llround (source.section->startSeconds * tone.rate);
        end = (juce::int64) std::llround (source.section->endSeconds * tone.rate);

        // Only the section's end is checked against the file's length.
        if (end > length)
        {
            tone.error = "the section " + juce::String (source.section->startSeconds) + "-" + juce::String (source.section->endSeconds)
                         + " s of " + name + " ends after its end (" + secondsText ((double) length / tone.rate) + ")";
            return tone;
        }
    }

    // Example: a 10 s section at 48 kHz with `maxSeconds` 4 reads min(480000, 192000) = 192000
    // samples.
    const auto wanted = std::min (end - start, (juce::int64) std::ceil (maxSeconds * tone.rate));
    tone.samples.setSize (channels, (int) wanted);

    if (readsOnlyForwards (reader))
    {
        // Decoded from its start and the lead skipped, as seeking is not sample-exact there.
        juce::AudioBuffer<float> skip (channels, 8192);

        // The discarded lead is decoded in blocks of at most 8192 samples, so `skip` never needs
        // more room.
        for (juce::int64 at = 0; at < start;)
        {
            const int take = (int) std::min<juce::int64> (8192, start - at);
            reader.read (&skip, 0, take, at, true, true);
            at += take;
        }
    }

    if (! reader.read (&tone.samples, 0, (int) wanted, start, true, true))
    {
        tone.error = "read error in " + name;
        return tone;
    }

    return tone;
}

const juce::AudioBuffer<float>& RoomTone::atRate (double sampleRate) const
{
    if (sampleRate == rate)
        return samples;

    // The lock covers both the lookup and the conversion, so each rate is resampled once while
    // other callers wait.
    const std::lock_guard<std::mutex> guard (resampled->lock);
    // `operator[]` inserts an empty buffer for a new rate, and zero samples marks it as not yet
    // converted. Map nodes never move, so the returned reference stays valid after the lock is
    // released.
    auto& converted = resampled->byRate[sampleRate];

    if (converted.getNumSamples() == 0)
        converted = resample (samples, rate, sampleRate);

    return converted;
}

juce::AudioBuffer<float> RoomTone::forInput (double sampleRate, int numChannels, juce::String& note) const
{
    note.clear();
    const auto& recording = atRate (sampleRate);
    juce::AudioBuffer<float> matched (numChannels, recording.getNumSamples());

    // A channel beyond the recording's last one repeats that last one, so a mono recording fills
    // both channels of a stereo input.
    for (int ch = 0; ch < numChannels; ++ch)
        matched.copyFrom (ch, 0, recording, std::min (ch, recording.getNumChannels() - 1), 0, recording.getNumSamples());

    if (recording.getNumChannels() > numChannels)
        note = "its first channel";

    // For example, a stereo 44.1 kHz recording for a mono 48 kHz input gives the note "its first
    // channel, resampled from 44100 Hz".
    if (sampleRate != rate)
        note << (note.isEmpty() ? "" : ", ") << "resampled from " << juce::String (rate, 0) << " Hz";

    return matched;
}

} // namespace kx3::render
