#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The strip across the top: the product title and subtitle over a dark fade. Clicks pass
    through it to the EQ layer beneath. */
class HeaderComponent : public juce::Component
{
public:
    void paint (juce::Graphics&) override;
    bool hitTest (int, int) override { return false; }
};
