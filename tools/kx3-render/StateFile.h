#pragma once

#include <juce_core/juce_core.h>

class ClarivoxAudioProcessor;

namespace kx3::render
{
/** Restores a saved state file (--state) into the processor, as a host restores a project.

    Returns an empty string when every part of the state was taken; its notes (an old state
    without a version, say) are added to `warnings`. Otherwise returns one line saying why the
    file could not be read or which part of it the processor refused. */
juce::String restoreStateFile (ClarivoxAudioProcessor& processor, const juce::File& stateFile,
                               juce::StringArray& warnings);

} // namespace kx3::render
