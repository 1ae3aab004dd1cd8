#include "BottomPanelBg.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

using namespace kx3;

void BottomPanelBg::paint (juce::Graphics& g)
{
    look.draw (g, *this, getLocalBounds(), 0, [this] (juce::Graphics& layer) { paintLayer (layer); });
}

void BottomPanelBg::paintLayer (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setGradientFill (juce::ColourGradient (palette::panelTop, 0.0f, 0.0f, palette::panelBottom, w, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 10.5f);

    // The knob group: two 84-pixel knobs 11 pixels apart (a 200-pixel span of 105-pixel cells)
    // to the right of the 97-pixel button column, with equal gaps around both.
    const auto e = (w - 97.0f - 200.0f) / 3.0f;
    const auto gy = (h - 105.0f) / 2.0f;
    const auto gx = 2.0f * e + 97.0f;

    g.setFont (boldFont (13.5f));
    g.setColour (palette::withAlphaByte (palette::subtitleText, 0xbf));
    drawLabel (g, "REDUCTION", juce::roundToInt (gx), juce::roundToInt (gy), 200, 105, juce::Justification::centredTop);

    for (int k = 0; k < 2; ++k)
    {
        const auto cx = gx + 52.5f + 95.0f * (float) k;
        const auto cy = gy + 48.5f;
        g.setGradientFill (juce::ColourGradient (palette::knobHalo, cx, cy, juce::Colour (0x00000000), cx, cy + 53.0f, true));
        g.fillEllipse (cx - 53.0f, cy - 53.0f, 105.0f, 105.0f);
    }
}
