#pragma once

#include "ui/AccessibleControls.h"
#include "ui/AnimationClock.h"
#include "ui/LayerCache.h"
#include "RadialGradientFill.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <tuple>

/** A section's reduction amount as a rotary control, with the section's on/off switch as its
    title bar. It reads both parameters at every paint and writes them from its mouse handlers
    with host notification; it keeps no copy of either. Dragging up by 180 pixels sweeps the
    whole range. The editor's timer repaints it only while the glowing interior moves or when
    what it shows has changed. */
class ReductionKnob : public kx3::AnimatedControl
{
public:
    /** Variant 0 is the noise section's blue-cyan, 1 the resonance section's violet. */
    ReductionKnob (juce::AudioProcessorValueTreeState& tree, const juce::String& amountId,
                   const juce::String& switchId, const juce::String& titleText, int variantIndex);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The painting is not what a screen reader reads: the two controls below are. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Names the section for the keyboard and screen readers: "Noise reduction" titles the
        switch, and the knob is its "amount". */
    void setSectionName (const juce::String& name);

    /** What a press on the title bar does: the section's switch flips. */
    void toggleSwitch();

    /** The section's switch and its amount, for the keyboard and screen readers. The amount
        changes as a drag does: a section that is off is switched on. */
    kx3::SwitchProxy switchControl { {}, "Switches the section on or off." };
    kx3::ParameterSliderProxy amountControl { {}, "How much is removed.", kx3::ValueKind::percent };

    /** The interior glows while the section is on; otherwise it changes only with the amount
        and the switch. */
    bool needsRepaint() const override;

    /** Lets the knob keep what lies beneath it in the window, with its own body over it, as one
        opaque picture: `painter` draws what the window shows beneath the knob (in the knob's
        coordinates), and `version` changes whenever that does. While the knob is drawn at full
        opacity the window then leaves that area to it; while dimmed it is drawn as before. */
    void setBeneath (std::function<void (juce::Graphics&)> painter, std::function<juce::uint64()> version);

    void alphaChanged() override;

    /** Whether what lies beneath has held still since the last tick. While it keeps changing the
        knob leaves it to the window, which draws it in one pass with everything around. */
    void setBeneathSettled (bool settled);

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
    void switchOnIfOff();
    float amount() const;
    void paintBody (juce::Graphics&, const Geometry&) const;
    void paintActivity (juce::Graphics&, const Geometry&, float activity, double seconds, juce::Image* into) const;
    void paintComposed (juce::Graphics&, const Geometry&, juce::uint64 beneathVersion, bool on, float value,
                        float activity, double seconds);

    void fillKeptCircle (juce::Graphics&, float x, float y, float radius) const;

    /** Fills a circle with a radial gradient: straight into `into` when it is given (the knob's
        own picture, in its coordinates), else through `g`. */
    void fillGlow (juce::Graphics& g, juce::Image* into, const juce::ColourGradient&, float x, float y, float radius) const;

    /** How far from its centre a radial gradient of this radius leaves any colour, as the
        renderer draws it at this pixel scale. */
    float inkRadius (const juce::ColourGradient&, float radius, float scale) const;
    /** The inner shade, straight into `into` when given (see fillGlow). */
    void paintShade (juce::Graphics&, const Geometry&, juce::Image* into);
    void paintFace (juce::Graphics&, const Geometry&, bool on, float value);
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

    mutable std::array<juce::PixelARGB, 512> gradientTable;
    mutable juce::Path circle;

    std::function<void (juce::Graphics&)> paintBeneath;
    std::function<juce::uint64()> beneathVersion;
    kx3::LayerCache beneathAndBody { true };

    // While the knob covers what lies beneath at a pixel scale of 1 it composes itself here and
    // fills its glow straight into the pixels (see paintComposed); `base` keeps what lies
    // beneath with the body, for `baseVersion`.
    juce::Image frame, base;
    juce::uint64 baseVersion = 0;
    bool baseValid = false;
    mutable kx3::RadialGradientFill radialFill;
    juce::uint64 lastBeneathVersion = 0;
    bool beneathSettled = true;

    juce::Path shadeRing;   // the inner shade's ring, for shadeFor and shadeRadius
    juce::Point<float> shadeFor { -1.0f, -1.0f };
    float shadeRadius = -1.0f;

    // The value dots as last laid out, kept from paint to paint.
    struct DotPaths { juce::Path halos[2], lit, unlit; } dotPaths;
    std::tuple<float, float, float, bool, float> dotsFor { -1.0f, -1.0f, -1.0f, false, -1.0f };
    // What the last paint showed.
    bool painted = false, paintedOn = false;
    float paintedAmount = 0.0f;
    juce::uint32 paintedMs = 0;

    JUCE_DECLARE_NON_COPYABLE (ReductionKnob)
};
