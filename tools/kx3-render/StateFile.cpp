/*
 * Reads a saved state file whole and passes it to the processor's restoreState, turning a refusal
 * into one error line and every other message into a warning.
 */
#include "StateFile.h"

#include "processor/PluginProcessor.h"

#include <limits>

namespace kx3::render
{
juce::String restoreStateFile (ClarivoxAudioProcessor& processor, const juce::File& stateFile,
                               juce::StringArray& warnings)
{
    juce::MemoryBlock data;

    if (! stateFile.existsAsFile() || ! stateFile.loadFileAsData (data))
        return "cannot read the state file " + stateFile.getFullPathName();

    // restoreState takes an int length, so a larger file would wrap in the cast below.
    if (data.getSize() > (size_t) std::numeric_limits<int>::max())
        return "the state file " + stateFile.getFullPathName() + " is far too large to be a saved state";

    const auto result = processor.restoreState (data.getData(), static_cast<int> (data.getSize()));

    for (const auto& message : result.getMessages())
    {
        // A refusal returns at once, but warnings added for earlier messages stay in `warnings`.
        if (message.kind == RestoreResult::Kind::refusal)
            return "the state file " + stateFile.getFullPathName() + " was refused: " + message.text;

        warnings.add ("state file " + stateFile.getFileName() + ": " + message.text);
    }

    return {};
}

} // namespace kx3::render
