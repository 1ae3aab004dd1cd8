#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** The EQ layer over the analyser. For now a placeholder that draws nothing and has no band
    nodes, so every press on it lands on empty space and is reported as a background click. */
class EQCurveComponent : public juce::Component
{
public:
    explicit EQCurveComponent (juce::AudioProcessorValueTreeState& tree) : parameters (tree) {}

    void mouseDown (const juce::MouseEvent&) override
    {
        if (onBackgroundClick)
            onBackgroundClick();
    }

    std::function<void()> onBackgroundClick;

private:
    [[maybe_unused]] juce::AudioProcessorValueTreeState& parameters;

    JUCE_DECLARE_NON_COPYABLE (EQCurveComponent)
};
