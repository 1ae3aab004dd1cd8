#pragma once

#include "DisplayBuffer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The LEARN button. For now a placeholder that holds its place in the layout and the editor's
    wiring; it draws nothing and takes no clicks of its own yet. */
class LearnButtonComponent : public juce::Component
{
public:
    explicit LearnButtonComponent (DisplayBuffer* displayToDraw) : display (displayToDraw) {}

    std::function<void()> onClick;

private:
    [[maybe_unused]] DisplayBuffer* display;   // not owned: the editor's

    JUCE_DECLARE_NON_COPYABLE (LearnButtonComponent)
};
