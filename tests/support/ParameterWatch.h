#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kx3::test
{
/** Counts what a parameter hears from a control: value changes and the host gestures around
    them. */
struct ParameterWatch : juce::AudioProcessorParameter::Listener
{
    explicit ParameterWatch (juce::AudioProcessorParameter* p) : parameter (p) { parameter->addListener (this); }
    ~ParameterWatch() override { parameter->removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter* parameter;
    int changes = 0, begins = 0, ends = 0;
};
} // namespace kx3::test
