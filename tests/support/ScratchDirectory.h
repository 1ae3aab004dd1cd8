#pragma once

#include <juce_core/juce_core.h>

namespace kx3::test
{
/** A path in the temporary folder that no other test process will pick: ctest runs cases of one
    executable in parallel processes, and two that took the same free name (the name is free until
    one of them creates it) would share, and then delete, one directory. */
inline juce::File uniqueTemporaryDirectory (const juce::String& prefix)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + "-" + juce::Uuid().toDashedString());
}
} // namespace kx3::test
