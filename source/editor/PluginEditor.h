#pragma once

#include "AnalyzerScaleComponent.h"
#include "BottomPanelBg.h"
#include "ui/AccessibleControls.h"
#include "ui/DisplayBuffer.h"
#include "HeaderComponent.h"
#include "LearnButtonComponent.h"
#include "ui/LookAndFeel_KX3.h"
#include "NoiseMonitorButton.h"
#include "displays/EQCurveComponent.h"
#include "displays/PostSpectrumComponent.h"
#include "displays/ReductionKnob.h"
#include "processor/EditorScale.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class ClarivoxAudioProcessor;

/** The plug-in window: a fixed 945 × 462 surface with the analyser layers, the header and the
    bottom control panel, refreshed from the channel-0 engine 30 times a second. The children and
    the display state are public so that tests can drive and inspect them. */
class ClarivoxAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::Timer
{
public:
    explicit ClarivoxAudioProcessorEditor (ClarivoxAudioProcessor&);
    ~ClarivoxAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void childrenChanged() override;
    void timerCallback() override;
    bool keyPressed (const juce::KeyPress&) override;

    /** Half opacity for the bottom panel and its controls, so the spectrum beneath shows. */
    void setPanelDimmed (bool dim);

    /** The clock the LEARN button and both knobs animate from. */
    void setAnimationClock (const kx3::AnimationClock& clock);

    static constexpr int editorWidth = 945;
    static constexpr int editorHeight = 462;
    static constexpr int refreshIntervalMs = 33;

    /** Shows the editor `newScale` times its standard size (kx3::editorScale, clamped): the window
        takes the size sizeAtScale gives. The children keep the bounds they have at the standard
        size and are drawn, and take the mouse, through a transform of that scale, so that they
        draw sharp at the larger size and every position they see is the same at any size. */
    void setEditorScale (float newScale);
    float getEditorScale() const noexcept { return editorScale; }

    /** What the children are shown through: paintOverChildren draws in their coordinates under it. */
    juce::AffineTransform getChildTransform() const noexcept;

    /** The window's size at a scale: roundToInt (945 scale) × roundToInt (462 scale). */
    static juce::Point<int> sizeAtScale (float editorScaleFactor) noexcept;

    /** The scale shown in a window of any size (a host's resize handle may give any): the largest
        at which the standard layout fits inside it, clamped to kx3::editorScale's range. */
    static float scaleForSize (int width, int height) noexcept;

    /** Restores the panel group's opacity on any press inside it, before the control reacts. */
    class PanelClickListener : public juce::MouseListener
    {
    public:
        std::function<void()> onMouseDown;

        void mouseDown (const juce::MouseEvent&) override
        {
            if (onMouseDown)
                onMouseDown();
        }
    };

    /** What the editor says aloud through a screen reader: the end of a learning pass. */
    kx3::Announcer announcer = kx3::systemAnnouncer();

    static constexpr const char* profileLearnedAnnouncement = "Noise profile learned";
    static constexpr const char* learningAbandonedAnnouncement = "Learning abandoned: the noise profile is unchanged";

    /** Every control the keyboard reaches, in the order Tab visits them. */
    std::vector<juce::Component*> keyboardControls();

    /** The control with the keyboard focus, if it is one of the editor's. */
    kx3::ControlProxy* focusedControl() const;

    ClarivoxAudioProcessor& processorRef;
    LookAndFeel_KX3 lookAndFeel;
    DisplayBuffer buffer;
    PostSpectrumComponent spectrum;
    AnalyzerScaleComponent scale;
    EQCurveComponent eqCurve;
    LearnButtonComponent learnButton;
    ReductionKnob noiseKnob;
    ReductionKnob resonanceKnob;
    NoiseMonitorButton deltaButton;
    BottomPanelBg bottomPanel;
    HeaderComponent header;
    bool wasLearning = false;
    bool panelDimmed = false;
    PanelClickListener panelClickListener;

private:
    // The spectra last taken from the processor: silence until the first copy succeeds.
    std::array<float, DisplayBuffer::numBins> inputCopy {}, outputCopy {};

    /** What the EQ overlay was last worked out for. */
    struct OverlaySettings
    {
        float sampleRate = 0.0f;
        float outputGainDb = 0.0f;
        kx3::EqBands bands {};

        bool operator== (const OverlaySettings&) const noexcept;
    };

    float editorScale = kx3::editorScale::standard;
    juce::ComponentBoundsConstrainer sizeConstrainer;   // the host's handle: standard to largest, at the standard aspect
    void showChildrenAtScale();

    OverlaySettings overlaySettings;
    std::optional<std::array<double, DisplayBuffer::numBins>> overlayTotals;   // dB per bin

    /** What the window shows beneath a control, drawn in the control's coordinates. */
    void paintBeneath (juce::Graphics&, const juce::Component& control);
    juce::uint64 beneathKnobsVersion() const;

    void announceEndOfPass();

    void copyPublishedSpectra();
    void addEqualiserResponse (float sampleRate);
    void smoothSpectra();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClarivoxAudioProcessorEditor)
};
