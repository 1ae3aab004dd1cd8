#include "AnalyzerScaleComponent.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <cmath>

using namespace kx3;

const AnalyzerScaleComponent::Label AnalyzerScaleComponent::frequencyLabels[8] {
    { 50.0f, "50" }, { 100.0f, "100" }, { 200.0f, "200" }, { 500.0f, "500" },
    { 1000.0f, "1k" }, { 2000.0f, "2k" }, { 5000.0f, "5k" }, { 10000.0f, "10k" }
};

// The positive gains keep a leading space so that their digits line up with the negative ones.
const AnalyzerScaleComponent::Label AnalyzerScaleComponent::gainLabels[4] {
    { 12.0f, " 12" }, { 6.0f, " 6" }, { -6.0f, "-6" }, { -12.0f, "-12" }
};

void AnalyzerScaleComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto hi = juce::roundToInt (h);

    g.setFont (regularFont (12.5f));

    for (const auto& label : frequencyLabels)
    {
        // 20 Hz at the left edge, 20 kHz at the right (6.90776 = ln 1000).
        const auto x = std::log (juce::jmax (20.0f, label.value) / 20.0f) / 6.90776f * w;
        const auto xi = juce::roundToInt (x);
        g.setColour (palette::withAlphaByte (palette::scaleText, 0xd1));
        g.drawText (label.text, xi - 19, hi - 18, 38, 17, juce::Justification::centred, false);
    }

    const auto y0 = h / 2.0f + 0.5f;
    g.setColour (palette::withAlphaByte (palette::scaleText, 0x2e));
    g.fillRect (0.0f, y0 - 1.5f, w, 3.0f);
    g.setColour (palette::withAlphaByte (palette::scaleText, 0x73));
    g.fillRect (0.0f, y0 - 0.5f, w, 1.0f);

    g.setFont (regularFont (12.5f));

    for (const auto& label : gainLabels)
    {
        // ±18 dB span the full height, as on the EQ curve.
        const auto y = h / 2.0f - label.value / 18.0f * h / 2.0f + 0.5f;
        g.setColour (palette::withAlphaByte (palette::scaleText, 0x8c));
        drawLabel (g, label.text, 2, juce::roundToInt (y) - 8, 26, 16, juce::Justification::left);
    }
}
