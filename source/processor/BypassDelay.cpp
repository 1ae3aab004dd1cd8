/*
 * Keeps a ring of recent input for the first two channels and fades between the processed block
 * and that input read back one delay earlier. write() must run for each block before read(),
 * delayed() or the crossfade, because every read is placed relative to the start of the block just
 * written.
 */
#include "BypassDelay.h"

#include <algorithm>
#include <cmath>

namespace kx3
{
BypassDelay::BypassDelay (int delay)
    : delaySamples (delay), capacity (delay + maxBlockSize)
{
    reset();
}

void BypassDelay::reset()
{
    for (auto& line : lines)
        line.assign ((size_t) capacity, 0.0f);

    writePosition = 0;
    blockStart = 0;
}

void BypassDelay::write (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();
    jassert (numSamples <= maxBlockSize);

    blockStart = writePosition;
    // A block that runs past the ring's end is split, and the rest wraps to the start; input
    // channels beyond the second are not recorded.
    const int first = std::min (numSamples, capacity - writePosition);

    for (int ch = 0; ch < std::min (buffer.getNumChannels(), numChannels); ++ch)
    {
        const float* input = buffer.getReadPointer (ch);
        float* line = lines[ch].data();
        std::copy (input, input + first, line + writePosition);
        std::copy (input + first, input + numSamples, line);
    }

    writePosition = (writePosition + numSamples) % capacity;
}

void BypassDelay::read (int channel, float* destination, int numSamples) const noexcept
{
    // Example: blockStart 100, delay 2560, capacity 10752 gives start 8292, so the read wraps
    // after 2460 samples.
    int start = blockStart - delaySamples;
    if (start < 0)
        start += capacity;

    const float* line = lines[channel].data();
    const int first = std::min (numSamples, capacity - start);
    std::copy (line + start, line + start + first, destination);
    std::copy (line, line + (numSamples - first), destination + first);
}

//==============================================================================
void BypassCrossfade::prepare (double sampleRate) noexcept
{
    // At 48 kHz the fade lasts 480 samples, so each sample moves the position by 1/480.
    const int length = std::max (1, (int) std::lround (sampleRate * fadeSeconds));
    step = 1.0f / (float) length;
    position = 0.0f;
}

void BypassCrossfade::process (juce::AudioBuffer<float>& processed, const BypassDelay& dry, bool bypassed) noexcept
{
    const int numSamples = processed.getNumSamples();
    const int numChannels = processed.getNumChannels();
    const int dryChannels = std::min (numChannels, BypassDelay::numChannels);
    const float target = bypassed ? 1.0f : 0.0f;

    // Clamping below lands the position exactly on 0 or 1, so a finished fade takes this branch
    // and leaves the processed block untouched or fills it with the dry signal.
    if (position == target)
    {
        if (bypassed)
        {
            for (int ch = 0; ch < dryChannels; ++ch)
                dry.read (ch, processed.getWritePointer (ch), numSamples);

            for (int ch = dryChannels; ch < numChannels; ++ch)
                processed.clear (ch, 0, numSamples);
        }

        return;
    }

    const float signedStep = bypassed ? step : -step;
    float end = position;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* out = processed.getWritePointer (ch);
        float p = position;

        for (int i = 0; i < numSamples; ++i)
        {
            // Each channel starts from the same position, so all channels follow one curve, and a
            // change of direction mid-fade continues from where it stood.
            p = std::clamp (p + signedStep, 0.0f, 1.0f);
            const float weight = p * p * (3.0f - 2.0f * p);   // smooth at both ends
            const float d = ch < dryChannels ? dry.delayed (ch, i) : 0.0f;
            out[i] = (1.0f - weight) * out[i] + weight * d;
        }

        end = p;
    }

    // With no channels, the position still advances as if the block's samples had been faded.
    position = numChannels > 0 ? end : std::clamp (position + signedStep * (float) numSamples, 0.0f, 1.0f);
}

} // namespace kx3
