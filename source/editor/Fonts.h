#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kx3
{
/** Inter Bold from the plug-in's own data, `size` being the nominal size: height 1.05 × size. */
juce::Font boldFont (float size);

/** Inter Regular, sized as boldFont. */
juce::Font regularFont (float size);

/** The embedded typefaces themselves (created on first use and kept for the process). */
juce::Typeface::Ptr boldTypeface();
juce::Typeface::Ptr regularTypeface();

} // namespace kx3
