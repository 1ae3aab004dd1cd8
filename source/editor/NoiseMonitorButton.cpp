/*
 * Flips the DELTA state on each mouse press or accessible toggle, reports the new value through
 * onToggle and repaints. paint shows a cached layer keyed by the state, so each state is drawn
 * once. paintLayer draws the face and rim, adds an accent tint when on, then draws the headphones
 * icon and the label centred together using iconOrigin.
 */
#include "NoiseMonitorButton.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <cmath>

using namespace kx3;

NoiseMonitorButton::NoiseMonitorButton()
{
    setWantsKeyboardFocus (false);

    // The switch proxy reads and flips the same flag the mouse does, so the keyboard, screen
    // readers and clicks all agree.
    accessible.isOn = [this] { return active; };
    accessible.toggle = [this] { toggle(); };
    addAndMakeVisible (accessible);
}

void NoiseMonitorButton::resized()
{
    accessible.setBounds (getLocalBounds());
}

std::unique_ptr<juce::AccessibilityHandler> NoiseMonitorButton::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler (*this);
}

void NoiseMonitorButton::mouseDown (const juce::MouseEvent&)
{
    toggle();
}

void NoiseMonitorButton::toggle()
{
    active = ! active;

    // The handler receives the state after the flip.
    if (onToggle)
        onToggle (active);

    repaint();
}

juce::Point<float> NoiseMonitorButton::iconOrigin (float width, float height, float textWidth) noexcept
{
    // A 10-pixel icon and a 5-pixel gap before the label.
    return { (width - (textWidth + 15.0f)) / 2.0f, (height - 10.0f) / 2.0f };
}

void NoiseMonitorButton::paint (juce::Graphics& g)
{
    // The key 1 or 0 tells the cache which state's image to show.
    look.draw (g, *this, getLocalBounds(), active ? 1 : 0, [this] (juce::Graphics& layer) { paintLayer (layer); });
}

void NoiseMonitorButton::paintLayer (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.setColour (active ? palette::deltaFaceOn : palette::buttonFace);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.3f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 51));
    g.drawLine (4.0f, 1.5f, w - 4.0f, 1.5f, 1.0f);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 204));
    g.drawRoundedRectangle (0.0f, 0.0f, w, h, 5.3f, 1.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 38));
    g.drawLine (5.0f, 0.5f, w - 5.0f, 0.5f, 1.0f);

    juce::Colour textColour, iconColour;

    if (active)
    {
        // The on-state tint is inset 2 pixels inside the rim.
        g.setColour (palette::withAlphaByte (palette::accent, 31));
        g.fillRoundedRectangle (2.0f, 2.0f, juce::jmax (0.0f, w - 4.0f), juce::jmax (0.0f, h - 4.0f), 4.0f);
        textColour = iconColour = palette::accentBright;
    }
    else
    {
        textColour = palette::withAlphaByte (palette::accentDim, 0xd9);
        iconColour = palette::withAlphaByte (palette::accentDim, 0x47);
    }

    const juce::String label ("DELTA");
    const auto font = boldFont (12.0f);
    const auto tw = font.getStringWidthFloat (label);
    const auto origin = iconOrigin (w, h, tw);
    const auto ix = origin.x, iy = origin.y;

    // The icon is a 13-unit drawing shown 10 pixels wide.
    constexpr float unit = 1.0f / 13.0f;
    juce::Path band;
    // The headband runs from above the left ear cup, up through the icon's centre 5 pixels across,
    // and down to above the right cup.
    band.startNewSubPath (ix + 18.0f * unit, iy + 80.0f * unit);
    band.quadraticTo (ix + 18.0f * unit, iy + 15.0f * unit, ix + 5.0f, iy + 15.0f * unit);
    band.quadraticTo (ix + 112.0f * unit, iy + 15.0f * unit, ix + 112.0f * unit, iy + 80.0f * unit);

    g.setColour (iconColour);
    g.strokePath (band, juce::PathStrokeType (15.0f * unit, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    // The two ear cups hang from 5 pixels below the icon's top, one at each end of the band.
    g.fillRoundedRectangle (ix + 3.0f * unit, iy + 5.0f, 30.0f * unit, 38.0f * unit, 12.0f * unit);
    g.fillRoundedRectangle (ix + 97.0f * unit, iy + 5.0f, 30.0f * unit, 38.0f * unit, 12.0f * unit);

    g.setColour (textColour);
    g.setFont (font);
    // The label starts 15 pixels after the icon's origin and fills the full height. Its width is
    // rounded up so the box is never narrower than the text.
    drawLabel (g, label, (int) (ix + 15.0f), 0, (int) std::ceil (tw) + 1, (int) h, juce::Justification::centredLeft);
}
