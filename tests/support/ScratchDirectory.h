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

/** The names in `dir`, hidden ones too, sorted and joined by spaces: what a test compares to see
    that nothing, not even a temporary file, was left behind or removed. */
inline juce::String listing (const juce::File& dir)
{
    juce::StringArray names;

    for (const auto& entry : dir.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
        names.add (entry.getFileName());

    for (const auto& entry : dir.findChildFiles (juce::File::findFiles, false, ".*"))
        names.add (entry.getFileName());

    names.sort (false);
    return names.joinIntoString (" ");
}
} // namespace kx3::test
