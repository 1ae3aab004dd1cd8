#include "RenderApp.h"

#include <juce_events/juce_events.h>

int main (int argc, char* argv[])
{
    // The parameter classes expect a message manager, even though nothing here runs its loop.
    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return kx3::render::runCommandLine (arguments);
}
