#include "BypassDelay.h"

#include <algorithm>

namespace kx3
{
BypassDelay::BypassDelay (int delaySamples) : length (delaySamples)
{
    reset();
}

void BypassDelay::reset()
{
    for (auto& line : bypassDelay)
        line.assign ((size_t) length, 0.0f);

    bypassDelayPos = 0;
}

void BypassDelay::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int delayed = std::min (buffer.getNumChannels(), numChannels);

    for (int ch = 0; ch < delayed; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        auto* line = bypassDelay[ch].data();
        int p = bypassDelayPos;

        for (int i = 0; i < numSamples; ++i)
        {
            std::swap (samples[i], line[p]);
            p = (p + 1) % length;
        }
    }

    bypassDelayPos = (bypassDelayPos + numSamples) % length;

    for (int ch = delayed; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);
}

} // namespace kx3
