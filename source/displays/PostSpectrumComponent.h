#pragma once

#include "editor/DisplayBuffer.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The analyser's backdrop and its two spectrum curves on the logarithmic frequency axis: the
    input in cyan and, on top, the output in amber (only the output while DELTA is on). It draws
    the editor's smoothed spectra as they are at each paint and keeps nothing between paints but
    the storage of its paths. Takes no mouse input. */
class PostSpectrumComponent : public juce::Component
{
public:
    explicit PostSpectrumComponent (DisplayBuffer* displayToDraw);

    void paint (juce::Graphics&) override;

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
    /** Rebuilds a curve and the area under it; false when there is nothing to draw. */
    bool buildCurve (const float* spectrum, juce::Path& line, juce::Path& fill, float w, float h) const;
    void paintEdgeFades (juce::Graphics&, float w, float h) const;
    void paintScanLines (juce::Graphics&, float w, float h) const;
    void paintGrid (juce::Graphics&, float w) const;

    DisplayBuffer* display;   // not owned: the editor's

    // Members only so that their storage is kept from paint to paint.
    juce::Path inputFill, inputLine, outputFill, outputLine;

    JUCE_DECLARE_NON_COPYABLE (PostSpectrumComponent)
};
