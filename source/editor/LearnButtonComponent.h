#pragma once

#include "ui/AccessibleControls.h"
#include "ui/AnimationClock.h"
#include "ui/DisplayBuffer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The LEARN button: starts a learning pass on any press and shows the channel-0 engine's pass
    as the display buffer mirrors it (idle, learning with its progress, learned). It keeps no
    timer of its own: the editor's tick repaints it while it animates or when the learning state
    changed, and each paint reads the clock. */
class LearnButtonComponent : public kx3::AnimatedControl
{
public:
    explicit LearnButtonComponent (DisplayBuffer* displayToDraw);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    /** The painting is not what a screen reader reads: `accessible` is. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** What the button's look says of the learning state, in words. */
    static juce::String stateText (const DisplayBuffer&);

    /** While idle without a profile, and once the completed look has settled, the button only
        changes with the display buffer's learning state. */
    bool needsRepaint() const override;

    std::function<void()> onClick;

    /** The button for the keyboard and screen readers: pressing it is a click. */
    kx3::ButtonProxy accessible { "Learn noise profile",
                                  "Learns the noise from what plays next: play a stretch of the noise alone." };

    kx3::AnimationClock clock = kx3::systemAnimationClock();

    /** One light streak crossing the progress fill. */
    struct Streak
    {
        float yOffset;   // pixels from the vertical centre
        float speed;     // crossings per second
        float phase;     // cycles
    };

    static constexpr Streak streaks[8] {
        { -14.8f, 0.07f, 0.0f },   { -11.1f, 0.09f, 0.125f }, { -7.4f, 0.11f, 0.25f }, { -3.7f, 0.07f, 0.375f },
        { 0.0f, 0.09f, 0.5f },     { 3.7f, 0.11f, 0.625f },   { 7.4f, 0.07f, 0.75f },  { 11.1f, 0.09f, 0.875f },
    };

    /** The progress fill's stops for a pass at `progress` (above 0), where the bright part ends. */
    struct ProgressStops
    {
        double middle, bright;
    };
    static ProgressStops progressStops (float progress) noexcept;

    // Animation state, advanced by paint and readable by tests.
    bool wasLearning = false;
    float flash = 0.0f;                // completion flash, 0..1
    juce::uint32 flashStartMs = 0;
    juce::uint32 doneStartMs = 0;
    bool finished = false;             // a pass completed and its completed look is fading in
    float completedBlend = 0.0f;       // how far the look has turned to the completed colours, at the last paint

private:
    DisplayBuffer* display;   // not owned: the editor's

    // The learning state the last paint showed.
    bool paintedLearning = false, paintedReady = false, painted = false;
    float paintedProgress = 0.0f;
    juce::uint32 paintedMs = 0;
    juce::Path streakShape;   // kept, so that its storage is reused

    JUCE_DECLARE_NON_COPYABLE (LearnButtonComponent)
};
