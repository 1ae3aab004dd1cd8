#include "Fonts.h"

#include "KX3Fonts.h"

namespace kx3
{
// The typefaces come from the plug-in binary, never from the system, so every host machine draws
// the same letters whatever fonts it has installed.
juce::Typeface::Ptr boldTypeface()
{
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (KX3Fonts::InterBold_otf, (size_t) KX3Fonts::InterBold_otfSize);
    return typeface;
}

juce::Typeface::Ptr regularTypeface()
{
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (KX3Fonts::InterRegular_otf, (size_t) KX3Fonts::InterRegular_otfSize);
    return typeface;
}

juce::Font boldFont (float size)
{
    return juce::Font (boldTypeface()).withHeight (1.05f * size);
}

juce::Font regularFont (float size)
{
    return juce::Font (regularTypeface()).withHeight (1.05f * size);
}

} // namespace kx3
