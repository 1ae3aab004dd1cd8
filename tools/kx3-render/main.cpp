#include "Platform.h"
#include "RenderApp.h"

#include <juce_events/juce_events.h>

int main (int argc, char* argv[])
{
    // The parameter classes expect a message manager, even though nothing here runs its loop.
    const juce::ScopedJuceInitialiser_GUI juce;
    kx3::render::platform::prepareConsole();

    return kx3::render::runCommandLine (kx3::render::platform::commandLineArguments (argc, argv));
}
