#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The analyser's labels over the whole window: frequencies along the bottom, the 0 dB line
    across the middle and the EQ gains at the left edge, on the axes the spectrum and the EQ
    curve draw with. */
class AnalyzerScaleComponent : public juce::Component
{
public:
    void paint (juce::Graphics&) override;

    struct Label
    {
        float value;
        const char* text;
    };

    static const Label frequencyLabels[8];
    static const Label gainLabels[4];
};
