#pragma once

#include "EqResponse.h"
#include "processor/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

class EQCurveComponent;
class EqBandControls;

/** The band nodes and the open inspector panel, drawn over every other part of the editor so
    that no control can hide a band. It takes a press only within a node's disc or inside the
    open panel and hands it to the curve, so everywhere else the controls beneath keep theirs. */
class EQNodeLayer : public juce::Component
{
public:
    explicit EQNodeLayer (EQCurveComponent& curveToServe);
    ~EQNodeLayer() override;

    /** For the keyboard and screen readers this layer is the "Equaliser": a group of the four
        bands' controls, laid over their inspector panels. Made once the curve is complete. */
    void createBandControls();
    EqBandControls* getBandControls (int band) const noexcept;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void resized() override;

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    EQCurveComponent& curve;
    std::array<std::unique_ptr<EqBandControls>, 4> bands;

    JUCE_DECLARE_NON_COPYABLE (EQNodeLayer)
};

/** The EQ layer over the analyser: the gain grid, the combined response of the bands that are on,
    one numbered node per band and, for the selected band, its inspector panel. It edits the band
    parameters directly with host gestures: dragging a node sets frequency and gain, the wheel
    sets the selected band's Q, a double click switches a band, and the panel switches the band,
    chooses the outer bands' filter type and fine-sets its values by horizontal drags on their
    rows. Everything drawn is read from the parameters at paint time.

    Bands are numbered 0 to 3 here; the user sees 1 to 4. */
class EQCurveComponent : public juce::Component
{
public:
    explicit EQCurveComponent (juce::AudioProcessorValueTreeState& tree);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    /** Called when a press hits neither the inspector panel nor a node. */
    std::function<void()> onBackgroundClick;

    static constexpr int numBands = 4;
    static constexpr int responsePoints = 201;
    static constexpr float nodeRadius = 8.0f;
    static constexpr float nodeHitRadius = 21.0f;   // also the selected node's halo
    static constexpr float frequencyRowPixels = 300.0f;   // horizontal drag for the full range
    static constexpr float valueRowPixels = 200.0f;       // the same for the gain and Q rows
    static constexpr float wheelQStep = 0.5f;             // per unit of the wheel's deltaY

    enum Row { frequencyRow = 0, gainRow = 1, qRow = 2 };

    /** The band's current settings, read from its parameters. */
    kx3::EqBand readBand (int band) const;

    /** The centre of a band's node: its frequency across, its gain down, for any filter type. */
    juce::Point<float> nodePosition (int band) const;

    /** The band whose node lies within the hit radius, bands that are on first; -1 for none. */
    int hitTestNode (juce::Point<float> position) const;

    /** The response curve's points for the bands that are on; empty when none is. */
    std::vector<juce::Point<float>> responseCurve (float width, float height) const;

    /** Where the inspector panel of a band and its controls lie at a component width. */
    struct PanelLayout
    {
        juce::Rectangle<float> panel, frequencyRow, gainRow, qRow, enableToggle;
        juce::Rectangle<float> typeButtons[2];   // empty for the middle bands, which have none
    };
    static PanelLayout panelLayoutFor (int band, float width) noexcept;

    /** Bands 1 and 4 (0 and 3 here) choose between a pass filter and a peak. */
    static bool hasFilterTypes (int band) noexcept;

    /** What the panel's buttons show and do, for the mouse and the keyboard alike: each change
        is one complete host gesture. */
    bool isBandOn (int band) const;
    bool isBandPeak (int band) const;
    void toggleBand (int band);
    void setBandType (int band, bool peak);

    /** The frequency, gain or Q parameter of a band (rows 0, 1, 2). */
    juce::RangedAudioParameter* getRowParameter (int band, int row) const { return rowParameter (band, row); }

    /** The value texts of the panel's rows. */
    static juce::String frequencyText (float hz);
    static juce::String gainText (float dB);
    static juce::String qText (float q);

    int getSelectedBand() const noexcept { return selectedBand; }
    int getDraggedNode() const noexcept { return draggedNode; }
    bool isDraggingRow() const noexcept { return rowDragging; }

    /** Shows a band's panel as a click on its node would, without touching its parameters
        (-1 hides it). */
    void selectBand (int band);

    /** The panel as last painted; empty before the first paint with a band selected. */
    const juce::Rectangle<float>& getPanelArea() const noexcept { return panelArea; }

    /** True where a press belongs to the nodes or the panel even over another control: inside
        the open panel, or within a node's disc. */
    bool takesPressAt (juce::Point<float> position) const;

    /** Draws the nodes and the open panel; the curve's own paint leaves them out once
        `nodeLayer` has been placed in a window above the other controls. */
    void paintNodesAndPanel (juce::Graphics&);

    EQNodeLayer nodeLayer { *this };

    /** True when a band parameter differs from what the last paint showed, e.g. after the host
        changed it. */
    bool hasChangedSincePaint() const;

    /** Changes whenever what this layer itself draws (grid and response) does. */
    juce::uint64 getLookVersion() const;

private:
    juce::RangedAudioParameter* find (kx3::Param id) const;
    juce::RangedAudioParameter* switchParameter (int band) const;
    juce::RangedAudioParameter* typeParameter (int band) const;   // bands 0 and 3 only
    juce::RangedAudioParameter* rowParameter (int band, int row) const;

    void paintGainGrid (juce::Graphics&, float w, float h) const;
    void paintResponse (juce::Graphics&, float w, float h);
    void paintNode (juce::Graphics&, int band);
    void paintBandPanel (juce::Graphics&, int band);
    void paintValueRow (juce::Graphics&, juce::Rectangle<float> area, const char* label, const juce::String& value, bool active) const;
    void paintTypeButton (juce::Graphics&, juce::Rectangle<float> area, const char* text, bool selected) const;

    /** Every band parameter's normalised value, in a fixed order. */
    using Settings = std::array<float, numBands * 5>;
    Settings currentSettings() const;

    juce::AudioProcessorValueTreeState& parameters;

    // What the last paint showed, and the curve and node numbers kept from paint to paint.
    Settings paintedSettings {};
    bool painted = false;
    juce::Path responseLine, responseArea, responseOutline;
    float responseOutlineScale = 0.0f;
    Settings responseOutlineFor {};
    Settings responseSettings {};
    juce::Point<float> responseSize { -1.0f, -1.0f };
    juce::GlyphArrangement nodeNumbers[numBands];

    int selectedBand = -1;
    int draggedNode = -1;

    // Written by each panel paint, read by the next press.
    juce::Rectangle<float> panelArea, freqRowArea, gainRowArea, qRowArea, enableToggleArea;
    juce::Rectangle<float> typeButtonAreas[2];

    bool rowDragging = false;
    int dragRow = -1;
    int dragBand = -1;
    float dragStartX = 0.0f;
    float dragStartValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (EQCurveComponent)
};
