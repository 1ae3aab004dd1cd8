#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kx3
{
/** The input of the first two channels delayed by the reported latency, kept up to date by every
    block, processed or bypassed. So the moment the host bypasses the plug-in, the dry signal is
    there in time with the processed one, never silence or a stale stretch from an earlier bypass. */
class BypassDelay
{
public:
    static constexpr int numChannels = 2;

    /** The longest block write() takes; the processor hands longer host blocks over in pieces. */
    static constexpr int maxBlockSize = 8192;

    explicit BypassDelay (int delaySamples);

    /** Zero-fills both lines and rewinds. */
    void reset();

    /** Records the block's input (up to maxBlockSize samples); call before the block is overwritten. */
    void write (const juce::AudioBuffer<float>& buffer) noexcept;

    /** Sample i of the last written block's channel, delayed by the latency. */
    float delayed (int channel, int i) const noexcept
    {
        int p = blockStart + i - delaySamples;
        if (p < 0)
            p += capacity;
        else if (p >= capacity)
            p -= capacity;
        return lines[(size_t) channel][(size_t) p];
    }

    /** Copies the last written block's delayed input of one channel into `destination`. */
    void read (int channel, float* destination, int numSamples) const noexcept;

    int getDelay() const noexcept { return delaySamples; }

private:
    const int delaySamples;
    const int capacity;
    std::vector<float> lines[numChannels];
    int writePosition = 0;
    int blockStart = 0;
};

/** Switches between the processed and the delayed dry signal without a click: each change of the
    host's bypass blends the two time-aligned signals over `fadeSeconds`. */
class BypassCrossfade
{
public:
    static constexpr double fadeSeconds = 0.01;

    void prepare (double sampleRate) noexcept;

    /** Replaces the processed block in place by what the listener hears: the processed signal,
        the delayed dry one (channels beyond the second are silent while bypassed), or a blend
        moving towards the one selected by `bypassed`. */
    void process (juce::AudioBuffer<float>& processed, const BypassDelay& dry, bool bypassed) noexcept;

    /** 0: processed, 1: bypassed, between: fading. */
    float getPosition() const noexcept { return position; }

private:
    float position = 0.0f;
    float step = 1.0f;
};

} // namespace kx3
