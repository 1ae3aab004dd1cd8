/*
 * Brings a processor up outside a host. It sets the bus layout and realtime mode, may restore a
 * state file, applies parameter overrides, then prepares the processor. Each step returns a
 * Failure. The first failure skips the later steps and the prepare call. openProcessor makes a
 * fresh processor and hands it out only when setup succeeded, always passing on the warnings.
 */
#include "ProcessorHarness.h"

#include "PluginProcessor.h"

#include <limits>
#include <optional>

namespace kx3
{
namespace
{
    // One input and one output bus with the same set, the only shape isBusesLayoutSupported
    // accepts.
    juce::AudioProcessor::BusesLayout layoutFor (const juce::AudioChannelSet& channels)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channels);
        layout.outputBuses.add (channels);
        return layout;
    }

    /** Each step returns why it failed, or nothing when it did what it was asked. */
    using Failure = std::optional<juce::String>;

    Failure setLayout (ClarivoxAudioProcessor& processor, int numChannels)
    {
        // Any count other than 1 asks for stereo, so 2 and 6 both give stereo.
        const auto channels = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

        if (processor.setBusesLayout (layoutFor (channels)))
            return {};

        return "the processor refused a " + channels.getDescription() + " layout";
    }

    /** A refusal of any part fails the whole: a render from half a project is not the project. */
    Failure restoreStateFile (ClarivoxAudioProcessor& processor, const juce::File& stateFile, juce::StringArray& warnings)
    {
        juce::MemoryBlock data;

        // A missing file and an unreadable one give the same message.
        if (! stateFile.existsAsFile() || ! stateFile.loadFileAsData (data))
            return "cannot read the state file " + stateFile.getFullPathName();

        // restoreState takes an int size, so a larger block could not be passed without
        // overflowing the cast.
        if (data.getSize() > (size_t) std::numeric_limits<int>::max())
            return "the state file " + stateFile.getFullPathName() + " is far too large to be a saved state";

        const auto restored = processor.restoreState (data.getData(), static_cast<int> (data.getSize()));

        for (const auto& message : restored.getMessages())
        {
            // The first refusal fails the step. Messages seen before it stay in warnings, and
            // every other kind becomes a warning prefixed with the file name.
            if (message.kind == RestoreResult::Kind::refusal)
                return "the state file " + stateFile.getFullPathName() + " was refused: " + message.text;

            warnings.add ("state file " + stateFile.getFileName() + ": " + message.text);
        }

        return {};
    }

    Failure setParameters (ClarivoxAudioProcessor& processor, const std::vector<ParameterSetting>& settings)
    {
        // Stops at the first unknown ID, and settings applied before it stay set. Values are plain
        // and notify the host and listeners as automation would.
        for (const auto& setting : settings)
            if (! processor.setParameterValue (setting.id, setting.value))
                return "no parameter has the ID " + setting.id;

        return {};
    }

    void prepare (ClarivoxAudioProcessor& processor, const ProcessorSetup& setup)
    {
        // As a host does: the rate the processor reports is what its editor places the spectra by.
        processor.setRateAndBufferSizeDetails (setup.sampleRate, setup.blockSize);
        // Runs last, so the EQ coefficients and smoother start values come from the restored and
        // overridden parameters.
        processor.prepareToPlay (setup.sampleRate, setup.blockSize);
    }
} // namespace

SetupResult setUpProcessor (ClarivoxAudioProcessor& processor, const ProcessorSetup& setup)
{
    SetupResult result;

    auto failure = setLayout (processor, setup.numChannels);

    if (! failure)
    {
        processor.setNonRealtime (setup.offline);

        // An empty File means no state to restore.
        if (setup.stateFile != juce::File())
            failure = restoreStateFile (processor, setup.stateFile, result.warnings);
    }

    // Runs after the restore, so explicit values override those from the state file.
    if (! failure)
        failure = setParameters (processor, setup.parameters);

    if (failure)
    {
        result.error = *failure;
        return result;
    }

    prepare (processor, setup);
    result.succeeded = true;
    return result;
}

OpenedProcessor::OpenedProcessor() = default;
OpenedProcessor::OpenedProcessor (OpenedProcessor&&) noexcept = default;
OpenedProcessor::~OpenedProcessor() = default;

OpenedProcessor openProcessor (const ProcessorSetup& setup)
{
    OpenedProcessor opened;
    auto processor = std::make_unique<ClarivoxAudioProcessor>();
    auto result = setUpProcessor (*processor, setup);
    opened.warnings = std::move (result.warnings);

    // On failure the unique_ptr destroys the processor at return, and opened.processor stays
    // empty.
    if (result.succeeded)
        opened.processor = std::move (processor);
    else
        opened.error = std::move (result.error);

    return opened;
}

} // namespace kx3
