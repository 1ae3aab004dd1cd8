#pragma once

#include "editor/AnimationClock.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** A section's reduction amount as a rotary control, with the section's on/off switch as its
    title bar. It reads both parameters at every paint and writes them from its mouse handlers
    with host notification; it keeps no copy of either. Dragging up by 180 pixels sweeps the
    whole range. The editor's timer repaints it, which also drives the glowing interior. */
class ReductionKnob : public juce::Component
{
public:
    /** Variant 0 is the noise section's blue-cyan, 1 the resonance section's violet. */
    ReductionKnob (juce::AudioProcessorValueTreeState& tree, const juce::String& amountId,
                   const juce::String& switchId, const juce::String& titleText, int variantIndex);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Where everything sits for a knob of the given size. */
    struct Geometry
    {
        float cx, cy;
        float ringRadius, bodyRadius, innerRadius;
        juce::Rectangle<float> switchArea;
        int dotCount;
        float dotRadius;

        juce::Point<float> dotCentre (int index) const noexcept;
    };
    static Geometry geometryFor (float width, float height) noexcept;

    static constexpr float dragPixelsForFullRange = 180.0f;

    const juce::Rectangle<float>& getSwitchArea() const noexcept { return switchArea; }
    bool isDragging() const noexcept { return dragging; }

    kx3::AnimationClock clock = kx3::systemAnimationClock();

private:
    bool isOn() const;
    float amount() const;
    void paintActivity (juce::Graphics&, const Geometry&, float activity, double seconds) const;
    void paintTitleBar (juce::Graphics&, const Geometry&, bool on) const;

    [[maybe_unused]] juce::AudioProcessorValueTreeState& parameters;
    juce::RangedAudioParameter* amountParameter;   // either may be missing: then amount 0, switch off
    juce::RangedAudioParameter* enableParameter;
    juce::String title;
    int variant;
    float dragStartY = 0.0f;
    float dragStartValue = 0.0f;
    bool dragging = false;
    juce::Rectangle<float> switchArea;   // empty until the first paint lays it out

    JUCE_DECLARE_NON_COPYABLE (ReductionKnob)
};
