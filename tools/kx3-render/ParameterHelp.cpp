/*
 * Builds the --help text for the parameters by joining two tables. One table, built here, holds
 * each parameter's unit, its control in the editor, what it means and, for switches, what each
 * position does. The other is the parameter definitions, which give the id, range, default and
 * whether the parameter is a switch. parameterHelpText walks the help table, looks up each entry's
 * definition by its Param, and prints a heading line followed by the meaning, word-wrapped below
 * it. Switch positions take their names from positionNamesOf when the editor names them, and are
 * "on" and "off" otherwise.
 */
#include "ParameterHelp.h"

namespace kx3::render
{
namespace
{
    using kx3::Param;

    // Ids are padded to 16 characters, so with the two leading spaces every wrapped description
    // starts at column 18; no wrapped line runs past 96 characters unless a single word is longer
    // than that.
    constexpr int helpIdColumn = 16;
    constexpr int helpTextWidth = 96;

    juce::String plainNumber (float value)
    {
        // The number is formatted with three decimals, then its trailing zeros and point are
        // removed: 20 prints as "20", 0.5 as "0.5", 0.707 as "0.707". Anything smaller than 0.0005
        // prints as "0".
        return juce::String (value, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }

    /** `text` broken into lines of at most `width` characters: the first after `indent`
        spaces, the others after `hangingIndent`. */
    juce::String wrapped (const juce::String& text, int indent, int hangingIndent, int width)
    {
        juce::String result, line;
        int margin = indent;

        for (const auto& word : juce::StringArray::fromTokens (text, " ", {}))
        {
            // The line is flushed before the word that would push it past `width`. A word is never
            // split, and an empty line always takes its first word, so a word longer than `width`
            // stands alone on an overlong line. Example: with indent 18 and width 96, a
            // 70-character line can take a 7-character word (18 + 70 + 1 + 7 = 96) but not an
            // 8-character one.
            if (line.isNotEmpty() && margin + line.length() + 1 + word.length() > width)
            {
                result << juce::String::repeatedString (" ", margin) << line << "\n";
                line.clear();
                // Only the first line uses `indent`; every following line uses the hanging indent.
                margin = hangingIndent;
            }

            // The space goes between words only, so no line starts or ends with one.
            line << (line.isEmpty() ? "" : " ") << word;
        }

        // An empty or all-space `text` yields an empty string rather than a blank line.
        if (line.isNotEmpty())
            result << juce::String::repeatedString (" ", margin) << line << "\n";

        return result;
    }

    juce::String positionName (const ParameterHelp& help, bool on)
    {
        // Where the editor names the positions, the first name in each list is the one shown, for
        // example "highpass" rather than "hpf" for eq1Type.
        if (const auto* names = positionNamesOf (kx3::parameterId (help.param)))
            return (on ? names->whenOn : names->whenOff)[0];

        return on ? "on" : "off";
    }
} // namespace

const std::vector<ParameterHelp>& parameterHelp()
{
    // The table is built once, on first call, and kept for the rest of the run. parameterHelpText
    // looks up each entry's definition by `param`, so the entries need not match the definition
    // table's order for lookup to work.
    static const std::vector<ParameterHelp> help {
        { Param::clarivoxAmount, "fraction", "the NOISE knob",
          "how much of the learned noise is removed: 1 all that the suppression rule takes, 0 none" },
        { Param::outputGain, "dB", "no control in the editor (the host's parameter list)",
          "gain after all the processing" },
        { Param::isLearning, "switch", "the LEARN button",
          "a learning pass in progress; --set refuses on: learn with --learn, --learn auto or --learn-from",
          "no pass running", "a pass is learning the noise from what plays" },
        { Param::nrEnabled, "switch", "the NOISE knob's on/off switch",
          "noise reduction; switched on by itself when a profile is learned or loaded, unless given with --set",
          "nothing is removed (the processing keeps its latency)", "the learned noise is removed by clarivoxAmount" },
        { Param::eq1En, "switch", "BAND 1's power button (or a double click on its node)",
          "equaliser band 1", "the band does nothing", "the band filters, as eq1Type says" },
        { Param::eq1Type, "switch", "BAND 1's HPF and PEAK buttons",
          "the shape of band 1",
          "cuts below eq1Freq, 12 dB per octave; eq1Q shapes the corner (0.707: no bump) and eq1Gain is ignored",
          "a bell of eq1Gain at eq1Freq, eq1Q wide" },
        { Param::eq1Freq, "Hz", "BAND 1's node, left and right (or its FREQ row)",
          "band 1's frequency: the high-pass's corner or the peak's centre" },
        { Param::eq1Gain, "dB", "BAND 1's node, up and down (or its GAIN row)",
          "band 1's boost or cut as a peak; a high-pass ignores it" },
        { Param::eq1Q, "Q", "the mouse wheel over the selected band (or BAND 1's Q row)",
          "band 1's width: higher is narrower (a peak) or a sharper, more resonant corner (the high-pass)" },
        { Param::eq2En, "switch", "BAND 2's power button (or a double click on its node)", "equaliser band 2, always a peak",
          "the band does nothing", "a bell of eq2Gain at eq2Freq" },
        { Param::eq2Freq, "Hz", "BAND 2's node, left and right (or its FREQ row)", "band 2's centre frequency" },
        { Param::eq2Gain, "dB", "BAND 2's node, up and down (or its GAIN row)", "band 2's boost or cut" },
        { Param::eq2Q, "Q", "the mouse wheel over the selected band (or BAND 2's Q row)", "band 2's width: higher is narrower" },
        { Param::eq3En, "switch", "BAND 3's power button (or a double click on its node)", "equaliser band 3, always a peak",
          "the band does nothing", "a bell of eq3Gain at eq3Freq" },
        { Param::eq3Freq, "Hz", "BAND 3's node, left and right (or its FREQ row)", "band 3's centre frequency" },
        { Param::eq3Gain, "dB", "BAND 3's node, up and down (or its GAIN row)", "band 3's boost or cut" },
        { Param::eq3Q, "Q", "the mouse wheel over the selected band (or BAND 3's Q row)", "band 3's width: higher is narrower" },
        { Param::eq4En, "switch", "BAND 4's power button (or a double click on its node)",
          "equaliser band 4", "the band does nothing", "the band filters, as eq4Type says" },
        { Param::eq4Type, "switch", "BAND 4's LPF and PEAK buttons",
          "the shape of band 4",
          "cuts above eq4Freq, 12 dB per octave; eq4Q shapes the corner (0.707: no bump) and eq4Gain is ignored",
          "a bell of eq4Gain at eq4Freq, eq4Q wide" },
        { Param::eq4Freq, "Hz", "BAND 4's node, left and right (or its FREQ row)",
          "band 4's frequency: the low-pass's corner or the peak's centre" },
        { Param::eq4Gain, "dB", "BAND 4's node, up and down (or its GAIN row)",
          "band 4's boost or cut as a peak; a low-pass ignores it" },
        { Param::eq4Q, "Q", "the mouse wheel over the selected band (or BAND 4's Q row)",
          "band 4's width: higher is narrower (a peak) or a sharper, more resonant corner (the low-pass)" },
        { Param::resoEnabled, "switch", "the RESONANCE knob's on/off switch",
          "resonance suppression", "resonances are left as they are",
          "narrow peaks that stand out of their neighbourhood between resoLowFreq and resoHighFreq are lowered by resoAmount" },
        { Param::resoAmount, "fraction", "the RESONANCE knob", "how far resonances are lowered: 0 not at all, 1 fully" },
        { Param::resoLowFreq, "Hz", "no control in the editor (the host's parameter list)",
          "the lowest frequency at which resonances are looked for" },
        { Param::resoHighFreq, "Hz", "no control in the editor (the host's parameter list)",
          "the highest frequency at which resonances are looked for (nothing keeps it above resoLowFreq)" },
    };

    // This check compares counts only, and only in debug builds. It catches a parameter added to
    // the layout without help, but not a duplicated or misspelled Param.
    jassert ((int) help.size() == kx3::numParameters);
    return help;
}

const SwitchPositionNames* positionNamesOf (const juce::String& id)
{
    // Only these two switches have their own position names; every other id falls through to
    // nullptr.
    static const std::vector<SwitchPositionNames> names {
        { Param::eq1Type, { "highpass", "hpf" }, { "peak" } },
        { Param::eq4Type, { "lowpass", "lpf" }, { "peak" } },
    };

    // The lookup compares the string id, not the Param, so the names typed after --set can be
    // checked with the same function.
    for (const auto& entry : names)
        if (id == kx3::parameterId (entry.param))
            return &entry;

    return nullptr;
}

juce::String parameterHelpText()
{
    juce::String text = "Parameters (--set ID=VALUE): the unit and range, the default, the editor's control, and what it does.\n"
                        "Switches take on or off (1, 0, true, false), or the names the editor gives their positions:\n";
    const auto& definitions = kx3::getParameterDefinitions();

    for (const auto& help : parameterHelp())
    {
        const auto& definition = definitions[(size_t) help.param];
        // Example of a switch heading: "  eq1Type" padded to 18 characters, then "highpass or
        // peak, default" followed by whichever position its default value is on.
        juce::String head = "  " + juce::String (definition.id).paddedRight (' ', helpIdColumn);

        // A switch shows its two positions and the one its default value is on. A numeric
        // parameter shows minimum to maximum, its unit and its default.
        if (definition.isSwitch)
            head << positionName (help, false) << " or " << positionName (help, true) << ", default "
                 << positionName (help, kx3::isSwitchOn (definition.defaultValue));
        else
            head << plainNumber (definition.minimum) << " to " << plainNumber (definition.maximum)
                 << (juce::String (help.unit) == "fraction" || juce::String (help.unit) == "Q" ? "" : " " + juce::String (help.unit))
                 << ", default " << plainNumber (definition.defaultValue);

        text << head << "; " << help.control << "\n";
        constexpr int textColumn = 2 + helpIdColumn;
        // The meaning starts on its own line at the description column, so it does not depend on
        // how long the heading line is.
        text << wrapped (help.meaning, textColumn, textColumn, helpTextWidth);

        // Positions are listed only for switches whose help describes them. Each is indented two
        // more columns than the meaning, and its wrapped lines two more again, so off comes before
        // on.
        if (definition.isSwitch && help.whenOff != nullptr)
            for (const bool on : { false, true })
                text << wrapped (positionName (help, on) + ": " + (on ? help.whenOn : help.whenOff),
                                 textColumn + 2, textColumn + 4, helpTextWidth);
    }

    return text;
}

} // namespace kx3::render
