#pragma once

#include <juce_core/juce_core.h>

namespace kx3::render
{
/** The whole command: parses the arguments (without the program name), then prints the help,
    runs the demo or renders the inputs, with -j parallel jobs. Returns the exit status:
    0 success, 1 when any file failed, 2 for a bad command line. */
int runCommandLine (const juce::StringArray& arguments);

} // namespace kx3::render
