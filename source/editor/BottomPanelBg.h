#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The translucent plate behind the LEARN and DELTA buttons and the two knobs, with the
    "REDUCTION" caption over the knobs and a faint halo behind each. */
class BottomPanelBg : public juce::Component
{
public:
    void paint (juce::Graphics&) override;
};
