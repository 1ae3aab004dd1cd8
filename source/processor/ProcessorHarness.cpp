#include "ProcessorHarness.h"

#include "PluginProcessor.h"

#include <limits>

namespace kx3
{
namespace
{
    juce::AudioProcessor::BusesLayout layoutFor (const juce::AudioChannelSet& channels)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channels);
        layout.outputBuses.add (channels);
        return layout;
    }

    bool setLayout (ClarivoxAudioProcessor& processor, int numChannels, SetupResult& result)
    {
        const auto channels = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

        if (processor.setBusesLayout (layoutFor (channels)))
            return true;

        result.error = "the processor refused a " + channels.getDescription() + " layout";
        return false;
    }

    /** A refusal of any part fails the whole: a render from half a project is not the project. */
    bool restoreStateFile (ClarivoxAudioProcessor& processor, const juce::File& stateFile, SetupResult& result)
    {
        juce::MemoryBlock data;

        if (! stateFile.existsAsFile() || ! stateFile.loadFileAsData (data))
        {
            result.error = "cannot read the state file " + stateFile.getFullPathName();
            return false;
        }

        if (data.getSize() > (size_t) std::numeric_limits<int>::max())
        {
            result.error = "the state file " + stateFile.getFullPathName() + " is far too large to be a saved state";
            return false;
        }

        const auto restored = processor.restoreState (data.getData(), static_cast<int> (data.getSize()));

        for (const auto& message : restored.getMessages())
        {
            if (message.kind == RestoreResult::Kind::refusal)
            {
                result.error = "the state file " + stateFile.getFullPathName() + " was refused: " + message.text;
                return false;
            }

            result.warnings.add ("state file " + stateFile.getFileName() + ": " + message.text);
        }

        return true;
    }

    bool setParameters (ClarivoxAudioProcessor& processor, const std::vector<ParameterSetting>& settings, SetupResult& result)
    {
        for (const auto& setting : settings)
        {
            if (! processor.setParameterValue (setting.id, setting.value))
            {
                result.error = "no parameter has the ID " + setting.id;
                return false;
            }
        }

        return true;
    }

    void prepare (ClarivoxAudioProcessor& processor, const ProcessorSetup& setup)
    {
        // As a host does: the rate the processor reports is what its editor places the spectra by.
        processor.setRateAndBufferSizeDetails (setup.sampleRate, setup.blockSize);
        processor.prepareToPlay (setup.sampleRate, setup.blockSize);
    }
} // namespace

SetupResult setUpProcessor (ClarivoxAudioProcessor& processor, const ProcessorSetup& setup)
{
    SetupResult result;

    if (! setLayout (processor, setup.numChannels, result))
        return result;

    processor.setNonRealtime (setup.offline);

    if (setup.stateFile != juce::File() && ! restoreStateFile (processor, setup.stateFile, result))
        return result;

    if (! setParameters (processor, setup.parameters, result))
        return result;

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

    if (result.succeeded)
        opened.processor = std::move (processor);
    else
        opened.error = std::move (result.error);

    return opened;
}

} // namespace kx3
