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

/** A switch parameter is on from this value up; hosts may send any value between 0 and 1. */
constexpr float switchThreshold = 0.5f;

/** Whether a switch at this value (normalised or plain: both run from 0 to 1) is on: the one rule
    for every layer. It is JUCE's own for its switch parameters, which count 0.5 as on and hand
    the audio thread 1 for it, so nothing is drawn off while the audio has it on. */
constexpr bool isSwitchOn (float value) noexcept { return value >= switchThreshold; }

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

/** Which parameters make up each of the equaliser's four bands. Only the outer bands can change
    shape: band 1 is a high-pass and band 4 a low-pass unless their type switch makes them peaks;
    bands 2 and 3 are always peaks and have no type parameter. */
struct EqBandParameters
{
    Param enabled, frequency, gain, q;
    bool hasType;
    Param type;   // read only where hasType is true
};

constexpr int numEqBands = 4;

constexpr std::array<EqBandParameters, numEqBands> eqBandParameters {{
    { Param::eq1En, Param::eq1Freq, Param::eq1Gain, Param::eq1Q, true,  Param::eq1Type },
    { Param::eq2En, Param::eq2Freq, Param::eq2Gain, Param::eq2Q, false, Param::eq2En },
    { Param::eq3En, Param::eq3Freq, Param::eq3Gain, Param::eq3Q, false, Param::eq3En },
    { Param::eq4En, Param::eq4Freq, Param::eq4Gain, Param::eq4Q, true,  Param::eq4Type },
}};

/** The range of a parameter, from the table. */
inline juce::Range<float> rangeOf (Param p) noexcept
{
    const auto& definition = getParameterDefinitions()[(size_t) p];
    return { definition.minimum, definition.maximum };
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace kx3
