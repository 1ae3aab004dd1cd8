#pragma once

#include "ui/DisplayBuffer.h"
#include "ui/LayerCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The analyser's backdrop and its two spectrum curves on the logarithmic frequency axis: the
    input in cyan and, on top, the output in amber (only the output while DELTA is on), from the
    editor's smoothed spectra. The backdrop (fades, scan lines, grid) is drawn once into an image;
    the curves are rebuilt only when a point of them moves, and while they hold still the whole
    picture is copied from an image. Opaque; takes no mouse input. */
class PostSpectrumComponent : public juce::Component
{
public:
    explicit PostSpectrumComponent (DisplayBuffer* displayToDraw);

    void paint (juce::Graphics&) override;

    /** Brings the curves up to date with the display buffer, the rate, DELTA and the size; true
        when what they draw has changed since they were last built. The editor's tick calls it;
        curves that moved at the last tick are drawn afresh, still ones are copied. */
    bool updateCurves();

    /** Changes whenever the picture does. */
    juce::uint64 getLookVersion() const noexcept { return curvesVersion; }

    /** The processor's rate, written by the editor on every refresh. While it is not a usable
        rate (0 before the host prepares the processor) the curves are left out. */
    float sampleRate = 44100.0f;

    /** The fractional FFT bin the curve samples for pixel column x of a display `width` wide:
        the frequency at the middle of the column over the bin spacing. */
    static float binPosition (float x, float width, float sampleRate) noexcept;

    /** A spectrum's level at a fractional bin, between the two neighbouring bins; past the last
        bin it continues along the line through the last two. */
    static float levelAt (const float* spectrum, float position) noexcept;

    /** Where a level (0..1) is drawn: 0 on the bottom edge, 1 at 8 % of the height from the top. */
    static float levelToY (float level, float height) noexcept { return height - 0.92f * height * level; }

    static constexpr juce::uint32 gridColour = 0x38d4b481;
    static constexpr juce::uint32 inputLineColour = 0xbf38e8ff;
    static constexpr juce::uint32 outputLineColour = 0xd9ffb43c;

    /** The grid stops this far above the bottom edge, clear of the frequency labels. */
    static constexpr int gridBottomMargin = 17;

    static const float fineGridFrequencies[20];
    static const float labelledGridFrequencies[8];

private:
    /** One spectrum's curve: the heights of its columns and the paths made of them. */
    struct Curve
    {
        std::vector<float> ys;
        juce::Path line, fill;
        juce::Path outline;          // the line's stroke, made for outlineScale
        float outlineScale = 0.0f;   // 0 until made for the line as it is
    };

    bool refreshCurves();
    void strokeCurve (juce::Graphics&, Curve&, const juce::PathStrokeType&);

    /** Works out a curve's column heights; rebuilds its paths and returns true if they moved. */
    bool updateCurve (const float* spectrum, Curve& curve, float w, float h);
    void paintBackdrop (juce::Graphics&, float w, float h) const;
    void paintEdgeFades (juce::Graphics&, float w, float h) const;
    void paintScanLines (juce::Graphics&, float w, float h) const;
    void paintGrid (juce::Graphics&, float w) const;

    DisplayBuffer* display;   // not owned: the editor's

    void paintCurves (juce::Graphics&, float w, float h);

    kx3::LayerCache backdrop { true };      // covers every pixel
    kx3::LayerCache whole { true };         // backdrop and curves, once they hold still
    juce::uint64 curvesVersion = 0;         // counts the changes updateCurves reports
    bool movedAtLastTick = true;
    Curve input, output;
    std::vector<float> columnPositions, scratch;   // the bin each column samples, for positionsFor
    juce::Point<float> positionsFor { -1.0f, -1.0f };   // width and rate
    bool curvesDrawable = false;
    bool builtForDelta = false;

    JUCE_DECLARE_NON_COPYABLE (PostSpectrumComponent)
};
