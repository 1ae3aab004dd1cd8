#include "PostSpectrumComponent.h"

#include "DisplayAxes.h"
#include "ui/Palette.h"

#include <cmath>

namespace
{
constexpr int fftSize = 2048;
constexpr int lastBin = DisplayBuffer::numBins - 1;
using kx3::palette::transparentBlack;
const juce::PathStrokeType inputStroke { 1.5f, juce::PathStrokeType::beveled, juce::PathStrokeType::butt };
const juce::PathStrokeType outputStroke { 2.0f, juce::PathStrokeType::beveled, juce::PathStrokeType::butt };
} // namespace

const float PostSpectrumComponent::fineGridFrequencies[20] {
    20.0f, 30.0f, 40.0f, 60.0f, 70.0f, 80.0f, 90.0f, 300.0f, 400.0f, 600.0f,
    700.0f, 800.0f, 900.0f, 3000.0f, 4000.0f, 6000.0f, 7000.0f, 8000.0f, 9000.0f, 20000.0f
};

// The frequencies the scale labels along the bottom.
const float PostSpectrumComponent::labelledGridFrequencies[8] {
    50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f
};

PostSpectrumComponent::PostSpectrumComponent (DisplayBuffer* displayToDraw) : display (displayToDraw)
{
    // Its backdrop covers every pixel, so nothing beneath it needs painting.
    setOpaque (true);
}

float PostSpectrumComponent::binPosition (float x, float width, float rate) noexcept
{
    const auto frequency = kx3::axes::xToFrequency (x + 0.5f, width);
    return frequency / (rate / (float) fftSize);
}

float PostSpectrumComponent::levelAt (const float* spectrum, float position) noexcept
{
    // Limited before the cast, so no position, however far out, makes an out-of-range integer.
    auto i = 0;

    if (position >= (float) (lastBin - 1))
        i = lastBin - 1;
    else if (position > 0.0f)
        i = (int) position;

    // The fraction is left free, so positions past the last bin extrapolate.
    return spectrum[i] + (spectrum[i + 1] - spectrum[i]) * (position - (float) i);
}

bool PostSpectrumComponent::updateCurves()
{
    movedAtLastTick = refreshCurves();
    return movedAtLastTick;
}

bool PostSpectrumComponent::refreshCurves()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // Without a rate no bin has a frequency; a display narrower than a pixel has no segment.
    const auto drawable = sampleRate > 0.0f && std::isfinite (sampleRate) && w >= 1.0f;
    auto changed = drawable != curvesDrawable || display->deltaActive != builtForDelta;
    curvesDrawable = drawable;
    builtForDelta = display->deltaActive;

    if (! drawable)
    {
        curvesVersion += changed ? 1 : 0;
        return changed;
    }

    if (positionsFor != juce::Point<float> (w, sampleRate))
    {
        columnPositions.clear();

        for (int x = 0; (float) x <= w; ++x)
            columnPositions.push_back (binPosition ((float) x, w, sampleRate));

        positionsFor = { w, sampleRate };
    }

    changed = updateCurve (display->inputDisplay, input, w, h) || changed;
    changed = updateCurve (display->outputDisplay, output, w, h) || changed;

    if (changed)
        ++curvesVersion;

    return changed;
}

bool PostSpectrumComponent::updateCurve (const float* spectrum, Curve& curve, float w, float h)
{
    scratch.resize (columnPositions.size());

    for (size_t x = 0; x < columnPositions.size(); ++x)
        scratch[x] = levelToY (levelAt (spectrum, columnPositions[x]), h);

    if (scratch == curve.ys && ! curve.line.isEmpty())
        return false;

    curve.ys.swap (scratch);
    curve.outlineScale = 0.0f;
    curve.line.clear();
    curve.fill.clear();

    // The fill takes the line's points as they are made rather than as a copy afterwards, so
    // that neither path needs new storage once it has grown to the width.
    for (size_t x = 0; x < curve.ys.size(); ++x)
    {
        if (x == 0)
        {
            curve.line.startNewSubPath (0.0f, curve.ys[x]);
            curve.fill.startNewSubPath (0.0f, curve.ys[x]);
        }
        else
        {
            curve.line.lineTo ((float) x, curve.ys[x]);
            curve.fill.lineTo ((float) x, curve.ys[x]);
        }
    }

    curve.fill.lineTo (w, h + 2.0f);
    curve.fill.lineTo (0.0f, h + 2.0f);
    curve.fill.closeSubPath();
    return true;
}

void PostSpectrumComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // Curves that move are drawn straight onto the backdrop; once they hold still, the whole
    // picture is kept, so that a repaint for a control above costs a copy.
    const auto moved = refreshCurves();   // the buffer may have changed since the tick

    if (moved || movedAtLastTick)
    {
        paintCurves (g, w, h);
        return;
    }

    whole.draw (g, *this, getLocalBounds(), curvesVersion, [this, w, h] (juce::Graphics& layer) { paintCurves (layer, w, h); });
}

void PostSpectrumComponent::paintCurves (juce::Graphics& g, float w, float h)
{
    backdrop.draw (g, *this, getLocalBounds(), 0, [this, w, h] (juce::Graphics& layer) { paintBackdrop (layer, w, h); });

    if (! curvesDrawable)
        return;

    // While DELTA plays what is removed, the input curve would only hide it.
    if (! display->deltaActive)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x7300b4dc), 0.0f, 0.0f, juce::Colour (0x2e003c78), 0.0f, h, false));
        g.fillPath (input.fill);
        g.setColour (juce::Colour (inputLineColour));
        strokeCurve (g, input, inputStroke);
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x73ffa028), 0.0f, 0.0f, juce::Colour (0x1fb45000), 0.0f, h, false));
    g.fillPath (output.fill);
    g.setColour (juce::Colour (outputLineColour));
    strokeCurve (g, output, outputStroke);
}

void PostSpectrumComponent::strokeCurve (juce::Graphics& g, Curve& curve, const juce::PathStrokeType& stroke)
{
    // The outline Graphics::strokePath would make, kept until the line or the scale changes.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (curve.outlineScale != scale)
    {
        stroke.createStrokedPath (curve.outline, curve.line, {}, scale);
        curve.outlineScale = scale;
    }

    g.fillPath (curve.outline);
}

void PostSpectrumComponent::paintBackdrop (juce::Graphics& g, float w, float h) const
{
    g.fillAll (kx3::palette::analyserBackdrop);
    paintEdgeFades (g, w, h);
    paintScanLines (g, w, h);
    paintGrid (g, w);
}

void PostSpectrumComponent::paintEdgeFades (juce::Graphics& g, float w, float h) const
{
    const auto fade = [&g] (juce::uint8 alpha, juce::Point<float> edge, juce::Point<float> inside, juce::Rectangle<float> area)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (alpha), edge, transparentBlack, inside, false));
        g.fillRect (area);
    };

    fade (230, { 0.0f, 0.0f }, { 0.0f, 50.0f }, { 0.0f, 0.0f, w, 50.0f });
    fade (230, { 0.0f, h }, { 0.0f, h - 50.0f }, { 0.0f, h - 50.0f, w, 50.0f });
    fade (178, { 0.0f, 0.0f }, { 50.0f, 0.0f }, { 0.0f, 0.0f, 50.0f, h });
    fade (178, { w, 0.0f }, { w - 50.0f, 0.0f }, { w - 50.0f, 0.0f, 50.0f, h });
}

void PostSpectrumComponent::paintScanLines (juce::Graphics& g, float w, float h) const
{
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 10));

    for (int y = 1; (float) y < h; y += 2)
        g.fillRect (0.0f, (float) y, w, 1.0f);
}

void PostSpectrumComponent::paintGrid (juce::Graphics& g, float w) const
{
    const auto lineHeight = getHeight() - gridBottomMargin;

    if (lineHeight <= 0)
        return;

    g.setColour (juce::Colour (gridColour));
    const auto lineAt = [&] (float frequency) { g.fillRect (juce::roundToInt (kx3::axes::frequencyToX (frequency, w)), 0, 1, lineHeight); };

    for (const auto frequency : fineGridFrequencies)
        lineAt (frequency);

    for (const auto frequency : labelledGridFrequencies)
        lineAt (frequency);
}
