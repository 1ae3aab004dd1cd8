#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kx3
{
/** Inter Bold from the plug-in's own data, `size` being the nominal size: height 1.05 × size. */
juce::Font boldFont (float size);

/** Inter Regular, sized as boldFont. */
juce::Font regularFont (float size);

/** The narrowest the editor's labels are drawn, as a share of their glyphs' width. */
constexpr float narrowestLabelScale = 0.95f;

/** A one-line label in the graphics' current font and colour, as `drawText` with an ellipsis
    draws it, except that a label too long for its box is first narrowed (to no less than
    `narrowestLabelScale`) to fit, and only what still does not fit then is cut. */
void drawLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification);
void drawLabel (juce::Graphics& g, const juce::String& text, int x, int y, int width, int height, juce::Justification justification);

/** The embedded typefaces themselves (created on first use and kept for the process). */
juce::Typeface::Ptr boldTypeface();
juce::Typeface::Ptr regularTypeface();

} // namespace kx3
