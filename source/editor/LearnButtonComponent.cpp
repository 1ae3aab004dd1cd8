/*
 * Draws the LEARN button from the display buffer's learning state and the injected clock, and
 * sends mouse presses and accessible presses alike to onClick. Each paint draws the button and
 * also advances its animation state: the completion flash and the fade into the completed colours.
 * paint then records what it showed, which needsRepaint compares with the buffer and the clock so
 * the editor's tick repaints only when the look would change. Layers go face and shading, then the
 * progress fill with its streaks, then the flash, the learned gloss, the corner brackets and the
 * letters.
 */
#include "LearnButtonComponent.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <cmath>

using namespace kx3;

namespace
{
constexpr float cornerSize = 5.3f;
constexpr float flashMs = 350.0f;
constexpr float completedFadeMs = 600.0f;

using kx3::palette::transparentBlack;
const juce::Colour transparentWhite { 0x00ffffff };

/** A colour from computed components: each truncated and kept within a byte. */
juce::Colour rgb (float r, float g, float b, float alpha)
{
    // Truncation comes before clamping, so 255.9 becomes 255 and -3.2 becomes 0.
    const auto byte = [] (float v) { return (juce::uint8) juce::jlimit (0, 255, (int) v); };
    return juce::Colour (byte (r), byte (g), byte (b), juce::jlimit (0.0f, 1.0f, alpha));
}

float millisecondsBetween (juce::uint32 start, juce::uint32 now)
{
    // Unsigned subtraction keeps the gap right across a wrap: from start 0xffffff00 to now 0x100
    // gives 512 ms.
    return (float) (juce::uint32) (now - start);   // the counter wraps after 49 days
}
} // namespace

LearnButtonComponent::LearnButtonComponent (DisplayBuffer* displayToDraw) : display (displayToDraw)
{
    setWantsKeyboardFocus (false);

    // A screen reader's press does exactly what a mouse press does.
    accessible.onPress = [this]
    {
        if (onClick)
            onClick();
    };
    // Without a display buffer the proxy reports no state text.
    accessible.stateText = [this] { return display != nullptr ? stateText (*display) : juce::String(); };
    addAndMakeVisible (accessible);
}

void LearnButtonComponent::resized()
{
    accessible.setBounds (getLocalBounds());
}

std::unique_ptr<juce::AccessibilityHandler> LearnButtonComponent::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler (*this);
}

juce::String LearnButtonComponent::stateText (const DisplayBuffer& state)
{
    // Progress is clamped, then rounded to a percentage, so 0.456 reads as "Learning, 46 %".
    if (state.learning)
        return "Learning, " + juce::String (juce::roundToInt (juce::jlimit (0.0f, 1.0f, state.learnProgress) * 100.0f)) + " %";

    return state.profileReady ? "Noise profile learned" : "No noise profile";
}

void LearnButtonComponent::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

LearnButtonComponent::ProgressStops LearnButtonComponent::progressStops (float progress) noexcept
{
    // Both stops stay within 0.01..0.99, so they never land on the gradient's end points. Progress
    // 0.5 gives 0.35 and 0.5, and progress 1 gives 0.7 and 0.99.
    const auto k = juce::jlimit (0.01f, 1.0f, progress);
    return { juce::jmin (juce::jmax (0.7 * k, 0.01), 0.99), juce::jmin (juce::jmax ((double) k, 0.01), 0.99) };
}

bool LearnButtonComponent::needsRepaint() const
{
    const auto learning = display->learning;
    const auto ready = display->profileReady;
    // A non-finite progress counts as 0, as in paint. Otherwise a NaN would never equal
    // paintedProgress and would force a repaint on every tick.
    const auto progress = std::isfinite (display->learnProgress) ? display->learnProgress : 0.0f;

    if (! painted || learning != paintedLearning || ready != paintedReady || progress != paintedProgress)
        return true;

    // The letters ripple while learning, the streaks cross the learned fill, and the flash and
    // the completed look fade in, all with the clock.
    const auto animated = learning || ready || flash > 0.0f || (finished && completedBlend < 1.0f);
    // A look that is still animating needs a paint only once the clock has moved past the last
    // paint.
    return animated && clock() != paintedMs;
}

void LearnButtonComponent::paint (juce::Graphics& g)
{
    const auto learning = display->learning;
    const auto ready = display->profileReady;
    auto progress = std::isfinite (display->learnProgress) ? display->learnProgress : 0.0f;
    const auto now = clock();

    // This records what this paint shows, for needsRepaint to compare against.
    painted = true;
    paintedMs = now;
    paintedLearning = learning;
    paintedReady = ready;
    paintedProgress = progress;

    // Only a pass that leaves a usable profile earns the flash and the completed look.
    if (wasLearning && ! learning && ready)
    {
        // wasLearning changes only in paint, so the flash begins at the first paint after the pass
        // ended and times from that paint's clock reading.
        flashStartMs = now;
        flash = 1.0f;
        doneStartMs = now;
        finished = true;
    }

    wasLearning = learning;

    // A new pass cancels any completed look that is still fading in.
    if (learning)
        finished = false;

    if (flash > 0.0f)
    {
        // The flash falls off as the square of the time left. At 175 ms x is 0.5 and the flash is
        // 0.25; from 350 ms on it is 0.
        const auto x = juce::jlimit (0.0f, 1.0f, 1.0f - millisecondsBetween (flashStartMs, now) / flashMs);
        flash = x * x;
    }

    const auto learned = ready && ! learning;

    // A reopened editor shows an existing profile fully, without fading it in.
    float m = 0.0f;

    // Here m is the fade into the completed colours, for example 0.5 at 300 ms after completion. A
    // component that never saw a pass end jumps straight to 1 when a profile exists.
    if (finished && doneStartMs != 0)
        m = juce::jlimit (0.0f, 1.0f, millisecondsBetween (doneStartMs, now) / completedFadeMs);
    else if (learned)
        m = 1.0f;

    completedBlend = m;

    const auto show = learning || ready;

    // A learned profile fills the whole width, whatever progress was last published.
    if (learned)
        progress = 1.0f;

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto cx = w / 2.0f, cy = h / 2.0f;
    const auto fillButton = [&] { g.fillRoundedRectangle (0.0f, 0.0f, w, h, cornerSize); };

    g.setColour (palette::buttonFace);
    fillButton();

    // A dark shade runs down from the top edge to the middle, and a second one rises from the
    // bottom to 60 % of the height.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 166), cx, 0.0f, transparentBlack, cx, cy, false));
    fillButton();

    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 115), cx, h, transparentBlack, cx, 0.6f * h, false));
    fillButton();

    g.setColour (palette::withAlphaByte (palette::buttonFace, 0xb2));
    // The inner face is inset 4.2 pixels. jmax keeps its size from going negative on a button
    // smaller than 8.4 pixels.
    g.fillRoundedRectangle (4.2f, 4.2f, juce::jmax (0.0f, w - 8.4f), juce::jmax (0.0f, h - 8.4f), 3.2f);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 204));
    g.drawRoundedRectangle (0.0f, 0.0f, w, h, cornerSize, 1.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 38));
    // Two faint highlight lines run along the top edge.
    g.drawLine (5.0f, 0.5f, w - 5.0f, 0.5f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 31));
    g.drawLine (6.0f, 1.5f, w - 6.0f, 1.5f, 1.0f);

    if (show && progress > 0.0f)
    {
        const auto t = (double) now * 0.001;   // double: the counter outgrows a float's precision
        const auto k = juce::jlimit (0.01f, 1.0f, progress);
        // Brightness follows the square root of the progress, so a quarter-finished pass already
        // shows s = 0.5.
        const auto s = std::sqrt (k);
        const auto blend = learning ? 0.0f : m;   // a new pass is drawn in the learning colours
        // The fill's strength reaches full at 10 % progress; 5 % gives 0.5.
        const auto strength = juce::jlimit (0.0f, 1.0f, 10.0f * k);
        const auto stops = progressStops (progress);

        // The fill starts at the left edge and reaches its brightest colour at the bright stop,
        // then fades to transparent at the right edge. blend moves all three colours from the
        // learning blues toward green, so at blend 1 the start colour is (20, 140, 220).
        juce::ColourGradient fill (rgb (30.0f - 10.0f * blend, 80.0f + 60.0f * blend, 220.0f, strength * 0.65f), 0.0f, cy,
                                   transparentBlack, w, cy, false);
        fill.addColour (stops.middle, rgb (40.0f - 10.0f * blend, 100.0f + 70.0f * blend, 245.0f, strength * 0.8f));
        fill.addColour (stops.bright, rgb (50.0f - 10.0f * blend, 120.0f + 80.0f * blend, 255.0f, s));
        g.setGradientFill (fill);
        fillButton();

        for (int i = 0; i < 8; ++i)
        {
            const auto& streak = streaks[i];
            // u is where the streak is across the width, as a fraction. Speed 0.09 and phase 0.5
            // at t = 10 s give 1.4, so u is 0.4.
            const auto u = (float) std::fmod (t * streak.speed + streak.phase, 1.0);
            // Streaks fade with their distance from the centre line. An offset of 14.8 keeps only
            // 7.5 % of the 0.2 × s alpha.
            const auto a = (1.0f - std::abs (streak.yOffset) * 0.0625f) * 0.2f * s;

            if (a <= 0.0f)
                continue;

            const auto x = u * w, y = cy + streak.yOffset;
            // Even streaks are 6 pixels tall and odd ones 10.
            const auto e = (i % 2 == 0) ? 3.0f : 5.0f;
            g.setGradientFill (juce::ColourGradient (rgb (48.0f, 140.0f + 40.0f * blend, 255.0f, 0.5f * a), x, y,
                                                     transparentBlack, x + 0.3f * w, y, false));
            streakShape.clear();
            // Each ellipse is 0.3 of the width wide and centred on x, and its gradient fades out
            // toward its right end.
            streakShape.addEllipse (x - 0.15f * w, y - e, 0.3f * w, 2.0f * e);
            g.fillPath (streakShape);
        }

        if (learned)
        {
            // The learned fill is darkened under the gloss drawn further down.
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 107));
            fillButton();
        }
    }

    // A flash below 0.005 is skipped as no longer visible.
    if (flash > 0.005f)
    {
        juce::ColourGradient burst (rgb (160.0f, 230.0f, 255.0f, 0.45f * flash), 0.0f, cy,
                                    rgb (220.0f, 250.0f, 255.0f, 0.9f * flash), cx, cy, false);
        burst.addColour (1.0, rgb (160.0f, 230.0f, 255.0f, 0.45f * flash));
        g.setGradientFill (burst);
        fillButton();
    }

    if (learned)
    {
        // The learned look adds a white gloss falling from the top edge and a weaker one rising
        // from the bottom.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 102), cx, 2.0f,
                                                 transparentWhite, cx, juce::jmin (22.0f, 0.4f * h), false));
        fillButton();
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 38), cx, h - 2.0f,
                                                 transparentWhite, cx, juce::jmax (h - 17.0f, 0.6f * h), false));
        fillButton();
    }

    // Accent brackets 9.5 pixels long mark the top-left and bottom-right corners.
    g.setColour (palette::withAlphaByte (palette::accent, 0x80));
    g.drawLine (4.2f, 4.2f, 13.7f, 4.2f, 1.0f);
    g.drawLine (4.2f, 4.2f, 4.2f, 13.7f, 1.0f);
    g.drawLine (w - 13.7f, h - 4.2f, w - 4.2f, h - 4.2f, 1.0f);
    g.drawLine (w - 4.2f, h - 13.7f, w - 4.2f, h - 4.2f, 1.0f);

    // Letter by letter, so that each can ride its own point of the wave while learning.
    static constexpr const char* letters[] { "L", "E", "A", "R", "N" };
    constexpr float spacing = 4.2f;
    const auto font = boldFont (14.0f);
    g.setFont (font);

    // The total starts with the four gaps between the five letters.
    float widths[5], total = 4.0f * spacing;

    for (int j = 0; j < 5; ++j)
        total += (widths[j] = font.getStringWidthFloat (letters[j]));

    auto x = cx - total / 2.0f;

    for (int j = 0; j < 5; ++j)
    {
        int y;

        if (learning)
        {
            // Each letter lags the one before it by 0.8 rad, and the wave advances 0.003 rad per
            // ms, about one cycle every 2.1 s. Letters move by up to 2.5 pixels either way, with
            // alpha between 0.4 and 1.0.
            const auto sj = (float) std::sin (0.8 * j + 0.003 * (double) now);
            y = juce::roundToInt (cy - 8.4f + 2.5f * sj);
            g.setColour (palette::titleGlow.withAlpha ((sj * 0.5f + 0.5f) * 0.6f + 0.4f));
        }
        else
        {
            // Outside a pass the letters sit still in the accent colour.
            y = juce::roundToInt (cy - 8.4f);
            g.setColour (palette::withAlphaByte (palette::accent, 0xd9));
        }

        drawLabel (g, letters[j], juce::roundToInt (x), y, juce::roundToInt (widths[j]) + 1, 17, juce::Justification::left);
        x += widths[j] + spacing;
    }
}
