#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class ClarivoxAudioProcessor;

namespace kx3
{
/** One parameter and the plain (unnormalised) value it is set to. */
struct ParameterSetting
{
    juce::String id;
    float value = 0.0f;
};

/** How a processor is brought up before its first block, the way a host brings up a plug-in for
    a project: the channel layout, the project's saved state, then any values on top, then the
    rate and block size. */
struct ProcessorSetup
{
    int numChannels = 2;                        // 1 or 2: mono or stereo, in and out alike
    double sampleRate = 48000.0;
    int blockSize = 512;
    juce::File stateFile;                       // restored when given (not File())
    std::vector<ParameterSetting> parameters;   // applied after the state, in order
    bool offline = false;                       // rendering faster than real time, as an export does
};

/** What setUpProcessor made of a setup. */
struct SetupResult
{
    bool succeeded = false;
    juce::String error;            // one line saying why, when it did not succeed
    juce::StringArray warnings;    // what the restored state noted without refusing anything
};

/** Brings `processor` up as `setup` describes: bus layout, state, parameters, prepareToPlay. It
    stops at the first step that fails, leaving the processor unprepared. */
SetupResult setUpProcessor (ClarivoxAudioProcessor& processor, const ProcessorSetup& setup);

/** A processor of its own, brought up by setUpProcessor, or why there is none. */
struct OpenedProcessor
{
    std::unique_ptr<ClarivoxAudioProcessor> processor;   // null when it could not be brought up
    juce::String error;                                   // why, when it could not
    juce::StringArray warnings;

    OpenedProcessor();
    OpenedProcessor (OpenedProcessor&&) noexcept;
    ~OpenedProcessor();
};

OpenedProcessor openProcessor (const ProcessorSetup& setup);

} // namespace kx3
