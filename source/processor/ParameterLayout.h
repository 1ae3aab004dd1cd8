#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace kx3
{
/** The plug-in's 26 automatable parameters, in the order hosts list them. */
enum class Param
{
    clarivoxAmount, outputGain, isLearning, nrEnabled,
    eq1En, eq1Type, eq1Freq, eq1Gain, eq1Q,
    eq2En, eq2Freq, eq2Gain, eq2Q,
    eq3En, eq3Freq, eq3Gain, eq3Q,
    eq4En, eq4Type, eq4Freq, eq4Gain, eq4Q,
    resoEnabled, resoAmount, resoLowFreq, resoHighFreq
};

constexpr int numParameters = 26;

/** A switch parameter (and a switch's default in the table) is on above this value for the audio
    code; hosts may send any value between 0 and 1. The displays count exactly this value as on. */
constexpr float switchThreshold = 0.5f;

struct ParameterDefinition
{
    const char* id;
    const char* name;
    bool isSwitch;
    float minimum, maximum, step, skew;
    float defaultValue;
};

/** The parameter table: IDs, display names, ranges, steps, skews and defaults. */
const std::array<ParameterDefinition, numParameters>& getParameterDefinitions() noexcept;

inline const char* parameterId (Param p) noexcept { return getParameterDefinitions()[(size_t) p].id; }

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace kx3
