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

    /** `editorScale` is kept as an attribute of the root element, which versions that do not
        know it ignore. */
    void save (juce::AudioProcessorValueTreeState& parameters,
               const SpectralEngine& left, const SpectralEngine& right,
               float editorScale, juce::MemoryBlock& destination);

    /** What the processor does around a restore that passed every check. */
    struct RestoreSteps
    {
        std::function<void()> beforeRestoring;           // nothing has been restored yet
        std::function<void()> afterParametersRestored;   // the parameters hold the saved values
        std::function<void (float)> restoreEditorScale;   // the editor's saved size
    };

    /** Restores a saved block.

        Every parameter value is checked first: a value that is not a number (NaN, empty, text)
        loads as the parameter's default, one out of range as the nearest value in range. The
        learn switch always loads off, so a state saved during a pass never starts one. A parameter
        the document lacks keeps the value it has. After the restore the stored tree holds every
        parameter's live value, so the next save writes what is live.

        A block that fails a check on the whole (not XML, another root, a newer version) is
        refused and changes nothing. A noise profile that fails its checks is refused on its own
        and leaves that channel's profile as it was; the rest is still restored. The result lists
        every refusal and note in the words the plug-in logs them.

        The editor's size loads as a parameter's value does: a document without it (saved before
        the editor could be resized) or with one that is not a number shows the standard size,
        one out of range the nearest size in range. */
    RestoreResult restore (const void* data, int sizeInBytes,
                          juce::AudioProcessorValueTreeState& parameters,
                          SpectralEngine& left, SpectralEngine& right,
                          const RestoreSteps& steps);

    /** The value a saved parameter text loads as, for a parameter with this range and default. */
    float loadedParameterValue (const juce::String& text, const juce::NormalisableRange<float>& range,
                                float defaultValue) noexcept;
}

} // namespace kx3
