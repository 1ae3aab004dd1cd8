#pragma once

#include "ui/LayerCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The translucent plate behind the LEARN and DELTA buttons and the two knobs, with the
    "REDUCTION" caption over the knobs and a faint halo behind each. */
class BottomPanelBg : public juce::Component
{
public:
    void paint (juce::Graphics&) override;

private:
    void paintLayer (juce::Graphics&);
    kx3::LayerCache look;   // drawn once, redrawn only at another size or scale
};
