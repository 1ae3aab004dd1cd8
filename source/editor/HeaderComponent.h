#pragma once

#include "ui/LayerCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The strip across the top: the product title and subtitle over a dark fade. Clicks pass
    through it to the EQ layer beneath. */
class HeaderComponent : public juce::Component
{
public:
    void paint (juce::Graphics&) override;

private:
    void paintLayer (juce::Graphics&);
    kx3::LayerCache look;   // drawn once, redrawn only at another size or scale
    bool hitTest (int, int) override { return false; }
};
