/*
 * Paints the top strip once into its layer cache and after that only shows the cached image.
 * paintLayer draws a dark vertical fade over the top 55 pixels, then the title and subtitle side
 * by side as one centred line, with a faint copy of the title behind it as a glow.
 */
#include "HeaderComponent.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

using namespace kx3;

void HeaderComponent::paint (juce::Graphics& g)
{
    look.draw (g, *this, getLocalBounds(), 0, [this] (juce::Graphics& layer) { paintLayer (layer); });
}

void HeaderComponent::paintLayer (juce::Graphics& g)
{
    const auto w = (float) getWidth();

    // Runs from headerShade at the top to fully transparent at 55 pixels, passing headerShadeMid
    // 55 % of the way down.
    juce::ColourGradient fade (palette::headerShade, 0.0f, 0.0f, juce::Colour (0x00000000), 0.0f, 55.0f, false);
    fade.addColour (0.55, palette::headerShadeMid);
    g.setGradientFill (fade);
    g.fillRect (0.0f, 0.0f, w, 55.0f);

    const auto titleFont = boldFont (26.0f);
    const auto subtitleFont = boldFont (14.0f);
    const juce::String title ("KX-3"), subtitle ("CLARIVOX");
    const auto tw = titleFont.getStringWidthFloat (title);
    const auto sw = subtitleFont.getStringWidthFloat (subtitle);

    // Title and subtitle are centred as one line; on a narrow strip they are clipped, not moved.
    const auto x0 = (w - (tw + 7.0f + sw)) / 2.0f;

    g.setFont (titleFont);
    g.setColour (palette::withAlphaByte (palette::titleGlow, 0x40));
    // The glow copy sits one pixel left of and one pixel below the title proper, in a box two
    // pixels wider than the title.
    drawLabel (g, title, (int) (x0 - 1.0f), 4, (int) tw + 2, 28, juce::Justification::left);

    g.setColour (palette::titleText);
    drawLabel (g, title, (int) x0, 3, (int) tw + 1, 28, juce::Justification::left);

    g.setFont (subtitleFont);
    g.setColour (palette::withAlphaByte (palette::subtitleText, 0xbf));
    // The subtitle starts 7 pixels after the title. For example, with w = 600, tw = 80 and sw =
    // 70, x0 = (600 - 157) / 2 = 221.5, so the title starts at 221 and the subtitle at 308.
    drawLabel (g, subtitle, (int) (x0 + tw + 7.0f), 10, (int) sw + 2, 18, juce::Justification::left);
}
