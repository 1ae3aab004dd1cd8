#pragma once

#include <juce_core/juce_core.h>

namespace kx3::render
{
/** A time for a message: "3.25 s". */
inline juce::String secondsText (double value, int decimals = 2)
{
    return juce::String (value, decimals) + " s";
}
} // namespace kx3::render
