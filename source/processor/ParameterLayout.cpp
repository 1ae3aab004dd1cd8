/*
 * Keeps the table of all 26 parameters in one static array, built on the first call, and turns
 * each row into a JUCE parameter for the value-tree state. The table is the single source for IDs,
 * names, ranges, steps, skews and defaults: parameterId and rangeOf in the header read it too,
 * indexing rows by (size_t) Param. Its row order must therefore match the Param enum, and it is
 * also the order hosts list the parameters in.
 */
#include "ParameterLayout.h"

namespace kx3
{
const std::array<ParameterDefinition, numParameters>& getParameterDefinitions() noexcept
{
    // Fields per row: id, name, isSwitch, minimum, maximum, step, skew, default. A skew of 0.3
    // gives the low end more of the normalised range: for 20 to 20000 Hz, normalised 0.5 maps to
    // 20 + 19980 × 0.5^(1/0.3), about 2002 Hz. Switch rows keep 0 to 1 with step 1, and every
    // switch defaults to 0, which is off.
    static const std::array<ParameterDefinition, numParameters> definitions {{
        { "clarivoxAmount", "Noise Amount",        false,   0.0f,     1.0f, 0.01f, 1.0f,    1.0f },
        { "outputGain",     "Output Gain",         false, -24.0f,    24.0f, 0.1f,  1.0f,    0.0f },
        { "isLearning",     "Learn",               true,    0.0f,     1.0f, 1.0f,  1.0f,    0.0f },
        { "nrEnabled",      "Noise Enabled",       true,    0.0f,     1.0f, 1.0f,  1.0f,    0.0f },
        { "eq1En",          "EQ Band1 Enable",     true,    0.0f,     1.0f, 1.0f,  1.0f,    0.0f },
        { "eq1Type",        "EQ Band1 Type",       true,    0.0f,     1.0f, 1.0f,  1.0f,    0.0f },
        { "eq1Freq",        "EQ Band1 Freq",       false,  20.0f, 20000.0f, 0.1f,  0.3f,  100.0f },
        { "eq1Gain",        "EQ Band1 Gain",       false, -18.0f,    18.0f, 0.1f,  1.0f,    0.0f },
        { "eq1Q",           "EQ Band1 Q",          false,   0.1f,    10.0f, 0.01f, 0.35f,   0.707f },
        { "eq2En",          "EQ Band2 Enable",     true,    0.0f,     1.0f, 1.0f,  1.0f,    0.0f },
        { "eq2Freq",        "EQ Band2 Freq",       false,  20.0f, 20000.0f, 0.1f,  0.3f, 1000.0f },
        { "eq2Gain",        "EQ Band2 Gain",       false, -18.0f,    18.0f, 0.1f,  1.0f,    0.0f },
        { "eq2Q",           "EQ Band2 Q",          false,   0.1f,    10.0f, 0.01f, 0.35f,   1.0f },
        { "eq3En",          "EQ Band3 Enable",     true,    0.0f,     1.0f, 1.0f,  1.0f,    0.0f },
        { "eq3Freq",        "EQ Band3 Freq",       false,  20.0f, 20000.0f, 0.1f,  0.3f, 2000.0f },
        { "eq3Gain",        "EQ Band3 Gain",       false, -18.0f,    18.0f, 0.1f,  1.0f,    0.0f },
        { "eq3Q",           "EQ Band3 Q",          false,   0.1f,    10.0f, 0.01f, 0.35f,   1.0f },
        { "eq4En",          "EQ Band4 Enable",     true,    0.0f,     1.0f, 1.0f,  1.0f,    0.0f },
        { "eq4Type",        "EQ Band4 Type",       true,    0.0f,     1.0f, 1.0f,  1.0f,    0.0f },
        { "eq4Freq",        "EQ Band4 Freq",       false,  20.0f, 20000.0f, 0.1f,  0.3f, 8000.0f },
        { "eq4Gain",        "EQ Band4 Gain",       false, -18.0f,    18.0f, 0.1f,  1.0f,    0.0f },
        { "eq4Q",           "EQ Band4 Q",          false,   0.1f,    10.0f, 0.01f, 0.35f,   0.707f },
        { "resoEnabled",    "Resonance Enabled",   true,    0.0f,     1.0f, 1.0f,  1.0f,    0.0f },
        { "resoAmount",     "Resonance Amount",    false,   0.0f,     1.0f, 0.01f, 1.0f,    0.5f },
        { "resoLowFreq",    "Resonance Low Freq",  false,  20.0f, 20000.0f, 1.0f,  0.3f,  200.0f },
        { "resoHighFreq",   "Resonance High Freq", false,  20.0f, 20000.0f, 1.0f,  0.3f, 8000.0f },
    }};

    // A reference to the function-local static, which lives until the program ends.
    return definitions;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& definition : getParameterDefinitions())
    {
        // Version hint 1 for every parameter.
        const juce::ParameterID id { definition.id, 1 };

        // Switches become bool parameters, on by default only when the default reaches
        // switchThreshold. The other rows become float parameters whose step is the range's
        // interval and whose skew shapes the range.
        if (definition.isSwitch)
            layout.add (std::make_unique<juce::AudioParameterBool> (id, definition.name, isSwitchOn (definition.defaultValue)));
        else
            layout.add (std::make_unique<juce::AudioParameterFloat> (
                id, definition.name,
                juce::NormalisableRange<float> (definition.minimum, definition.maximum, definition.step, definition.skew),
                definition.defaultValue));
    }

    // The layout is built once, for the value-tree state's constructor.
    return layout;
}

} // namespace kx3
