#pragma once

#include "engine/SpectralEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace kx3
{
/** The saved state: every parameter and both channels' noise profiles in one XML document, in
    JUCE's binary XML wrapper. Restoring checks, versions and logs every problem; a block that is
    refused changes nothing. */
namespace state
{
    constexpr int currentStateVersion = 1;

    void save (juce::AudioProcessorValueTreeState& parameters,
               const SpectralEngine& left, const SpectralEngine& right,
               juce::MemoryBlock& destination);

    /** Restores a saved block. `afterParametersRestored` runs once the parameters have been
        replaced (the processor cancels any learn request there). */
    void restore (const void* data, int sizeInBytes,
                  juce::AudioProcessorValueTreeState& parameters,
                  SpectralEngine& left, SpectralEngine& right,
                  const std::function<void()>& afterParametersRestored);
}

} // namespace kx3
