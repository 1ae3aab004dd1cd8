#pragma once

#include "processor/ParameterLayout.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kx3::render
{
/** What a parameter means to someone setting it with --set: what it does, in what unit, which
    control of the editor moves it, and for a switch what each position does. */
struct ParameterHelp
{
    kx3::Param param;
    const char* unit;      // "Hz", "dB", "fraction", or "switch"
    const char* control;   // the editor's control, or where it is set when the editor has none
    const char* meaning;
    const char* whenOff = nullptr;   // switches only
    const char* whenOn = nullptr;
};

/** One entry per parameter, in the parameter table's order. */
const std::vector<ParameterHelp>& parameterHelp();

/** The names a switch's two positions have where the editor names them otherwise than off and
    on: the filter type buttons of bands 1 and 4. */
struct SwitchPositionNames
{
    kx3::Param param;
    juce::StringArray whenOff, whenOn;   // the first of each is the one --help prints
};

/** The names of the positions of `id`, or nullptr for a switch that is only off and on. */
const SwitchPositionNames* positionNamesOf (const juce::String& id);

/** The --help section that lists the parameters. */
juce::String parameterHelpText();

} // namespace kx3::render
