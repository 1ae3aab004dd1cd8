#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The DELTA button. For now a placeholder that holds its place in the layout and the editor's
    wiring; it draws nothing and does not toggle on clicks yet. */
class NoiseMonitorButton : public juce::Component
{
public:
    NoiseMonitorButton() = default;

    std::function<void (bool)> onToggle;
    bool active = false;

private:
    JUCE_DECLARE_NON_COPYABLE (NoiseMonitorButton)
};
