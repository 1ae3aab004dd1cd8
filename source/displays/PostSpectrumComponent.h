#pragma once

#include "editor/DisplayBuffer.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The analyser's spectrum display. For now a placeholder over the whole window that draws
    nothing; the editor already keeps its sample rate current. */
class PostSpectrumComponent : public juce::Component
{
public:
    explicit PostSpectrumComponent (DisplayBuffer* displayToDraw) : display (displayToDraw) {}

    float sampleRate = 44100.0f;

private:
    [[maybe_unused]] DisplayBuffer* display;   // not owned: the editor's

    JUCE_DECLARE_NON_COPYABLE (PostSpectrumComponent)
};
