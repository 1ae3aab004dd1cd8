#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kx3
{
/** While the host bypasses the plug-in, the input comes out delayed by exactly the reported
    latency, so bypassed and processed audio stay aligned. */
class BypassDelay
{
public:
    static constexpr int numChannels = 2;

    explicit BypassDelay (int delaySamples);

    /** Zero-fills both lines and rewinds. */
    void reset();

    /** Delays the first two channels in place; any further channel is silenced. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    std::vector<float> bypassDelay[numChannels];
    int bypassDelayPos = 0;

private:
    int length;
};

} // namespace kx3
