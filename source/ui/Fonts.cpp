#include "Fonts.h"

#include "KX3Fonts.h"

#include <vector>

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

namespace
{
    /** Making a font from a typeface costs far more than copying one, and the editor asks for
        the same few sizes at every paint: each is made once and copied from then on. */
    juce::Font fontOfSize (const juce::Typeface::Ptr& typeface, float size)
    {
        struct Made
        {
            const juce::Typeface* typeface;
            float size;
            juce::Font font;
        };

        static juce::SpinLock lock;
        static std::vector<Made> made;
        const juce::SpinLock::ScopedLockType hold (lock);

        for (const auto& m : made)
            if (m.typeface == typeface.get() && m.size == size)
                return m.font;

        made.push_back ({ typeface.get(), size, juce::Font (typeface).withHeight (1.05f * size) });
        return made.back().font;
    }
} // namespace

juce::Font boldFont (float size)
{
    return fontOfSize (boldTypeface(), size);
}

juce::Font regularFont (float size)
{
    return fontOfSize (regularTypeface(), size);
}

void drawLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification)
{
    const auto font = g.getCurrentFont();
    const auto width = font.getStringWidthFloat (text);

    // drawText cuts a line only once it runs more than a pixel past its box; a label that fits
    // is drawn exactly as before.
    if (width <= area.getWidth() + 1.0f || width <= 0.0f)
    {
        g.drawText (text, area, justification, true);
        return;
    }

    const auto narrowing = juce::jmax (narrowestLabelScale, area.getWidth() / width);
    g.setFont (font.withHorizontalScale (font.getHorizontalScale() * narrowing));
    g.drawText (text, area, justification, true);
    g.setFont (font);
}

void drawLabel (juce::Graphics& g, const juce::String& text, int x, int y, int width, int height, juce::Justification justification)
{
    drawLabel (g, text, juce::Rectangle<int> (x, y, width, height).toFloat(), justification);
}

} // namespace kx3
