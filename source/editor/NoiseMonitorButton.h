#pragma once

#include "ui/AccessibleControls.h"
#include "ui/LayerCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The DELTA button: every press toggles between hearing the cleaned signal and hearing what
    the processing removes. The engines hold the state that is heard; the button only shows it
    and reports each toggle. */
class NoiseMonitorButton : public juce::Component
{
public:
    NoiseMonitorButton();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    /** The painting is not what a screen reader reads: `accessible` is. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** What a press does: toggles, reports the new state and shows it. */
    void toggle();

    std::function<void (bool)> onToggle;
    bool active = false;

    /** The switch for the keyboard and screen readers: pressing it is a click. */
    kx3::SwitchProxy accessible { "Delta: hear what is removed",
                                  "Plays what the processing takes away instead of the cleaned signal." };

    /** Where the headphones icon and the label start, centred together for a label `textWidth` wide. */
    static juce::Point<float> iconOrigin (float width, float height, float textWidth) noexcept;

private:
    void paintLayer (juce::Graphics&);
    kx3::LayerCache look;   // one image per state, redrawn when the state changes

    JUCE_DECLARE_NON_COPYABLE (NoiseMonitorButton)
};
