/*
 * Draws a section's reduction knob and turns mouse presses and drags into host-notified writes of
 * its amount and switch parameters. Layout comes from the component's size through geometryFor.
 * paint records what it showed, for needsRepaint. It then picks one of three routes: compose into
 * a software image when opaque at pixel scale 1, go through the LayerCache when opaque at other
 * scales, or draw only the body when translucent. After that come the glow, the shade and the
 * face. The title bar's hit area is stored during paint, so mouseDown tests against the last
 * painted layout.
 */
#include "ReductionKnob.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "processor/ParameterLayout.h"

#include <cmath>
#include <cstring>

using namespace kx3;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
using kx3::palette::transparentBlack;

/** The colours that tell the two sections apart. */
struct Scheme
{
    juce::uint32 innerDisc;
    // core[k] goes with coreStops[k] and coreAlpha[k]; paintActivity multiplies each alpha by the
    // activity level.
    juce::uint32 core[5];
    float coreAlpha[5];
    // hue1 and hue2 colour the wisps (hue1 also the motes), hue3 the centre bloom, and dot the lit
    // dots and their halos.
    juce::uint32 hue1, hue2, hue3, dot;
};

// Indexed by `variant`, which the constructor clamps to 0 or 1, so the index stays in range.
const Scheme schemes[2] {
    { 0xff000008,
      { 0xff000514, 0xff010e34, 0xff08349e, 0xff1258d7, 0xff05236c }, { 0.45f, 0.16f, 0.42f, 0.45f, 0.3f },
      0xff50b4ff, 0xff1e64dc, 0xffa0e6ff, 0xff00d4ff },
    { 0xff040008,
      { 0xff0a0019, 0xff190546, 0xff370882, 0xff6e14c8, 0xff500fa0 }, { 0.33f, 0.12f, 0.3f, 0.33f, 0.22f },
      0xffb428ff, 0xff780fc8, 0xffd28cff, 0xffc850ff },
};

// The gradient's constructor already places stops 0 and 4, so only entries 1 to 3 are added with
// addColour.
constexpr double coreStops[5] { 0.0, 0.38, 0.66, 0.84, 1.0 };

// The alpha is clamped to 0..1, so callers can pass products of factors without checking them.
juce::Colour alpha (juce::uint32 argb, float a)
{
    return juce::Colour (argb).withAlpha (juce::jlimit (0.0f, 1.0f, a));
}

juce::Colour alphaByte (juce::uint32 argb, juce::uint8 a)
{
    return palette::withAlphaByte (juce::Colour (argb), a);
}

void fillCircle (juce::Graphics& g, float x, float y, float r)
{
    g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
}

// The second point lies straight below the centre at `radius`, so the radial gradient's radius is
// exactly `radius`.
juce::ColourGradient radial (juce::Colour inner, float x, float y, juce::Colour outer, float radius)
{
    return juce::ColourGradient (inner, x, y, outer, x, y + radius, true);
}
} // namespace

// getParameter gives null for an unknown ID; every reader and writer below checks for that, so a
// missing parameter reads as amount 0 and switch off.
ReductionKnob::ReductionKnob (juce::AudioProcessorValueTreeState& tree, const juce::String& amountId,
                              const juce::String& switchId, const juce::String& titleText, int variantIndex)
    : parameters (tree),
      amountParameter (tree.getParameter (amountId)),
      enableParameter (tree.getParameter (switchId)),
      title (titleText),
      variant (juce::jlimit (0, 1, variantIndex))
{
    // Keyboard focus goes to the two proxies added below rather than to the painting.
    setWantsKeyboardFocus (false);

    // The proxies call back into the knob, so a keyboard toggle takes the same path as a press on
    // the title bar.
    switchControl.isOn = [this] { return isOn(); };
    switchControl.toggle = [this] { toggleSwitch(); };
    amountControl.setParameter (amountParameter);
    // Like a mouse drag, a keyboard change of the amount first switches an off section on.
    amountControl.beforeChange = [this] { switchOnIfOff(); };
    amountControl.outline = kx3::ControlProxy::Outline::circle;

    // The switch sits below the knob but is read first: a section is switched on before its
    // amount is set.
    switchControl.setExplicitFocusOrder (1);
    amountControl.setExplicitFocusOrder (2);
    addAndMakeVisible (switchControl);
    addAndMakeVisible (amountControl);
}

void ReductionKnob::setSectionName (const juce::String& name)
{
    switchControl.setTitle (name);
    amountControl.setTitle (name + " amount");
}

void ReductionKnob::resized()
{
    const auto geometry = geometryFor ((float) getWidth(), (float) getHeight());
    const auto r = geometry.ringRadius;

    // The switch proxy covers the title bar and the amount proxy covers the ring's bounding
    // square, each rounded out to whole pixels.
    switchControl.setBounds (geometry.switchArea.getSmallestIntegerContainer());
    amountControl.setBounds (juce::Rectangle<float> (geometry.cx - r, geometry.cy - r, 2.0f * r, 2.0f * r).getSmallestIntegerContainer());
}

std::unique_ptr<juce::AccessibilityHandler> ReductionKnob::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler (*this);
}

void ReductionKnob::toggleSwitch()
{
    // A switch has no in-between for a host to record, so it takes no gesture.
    if (enableParameter != nullptr)
        enableParameter->setValueNotifyingHost (isOn() ? 0.0f : 1.0f);

    // isOn is read before the write, so the value always flips; the repaint shows the new state
    // without waiting for the timer.
    repaint();
}

void ReductionKnob::switchOnIfOff()
{
    // Reaching for the amount of a switched-off section means the user wants to hear it.
    if (enableParameter != nullptr && ! isOn())
        enableParameter->setValueNotifyingHost (1.0f);
}

bool ReductionKnob::isOn() const
{
    return enableParameter != nullptr && kx3::isSwitchOn (enableParameter->getValue());
}

float ReductionKnob::amount() const
{
    return amountParameter != nullptr ? amountParameter->getValue() : 0.0f;
}

ReductionKnob::Geometry ReductionKnob::geometryFor (float w, float h) noexcept
{
    Geometry geometry;
    // Worked example for a 80 × 120 knob: layoutHeight 90.5, centre (40, 49.25), ring 33.6 (0.42 ×
    // 80, under the cap of 34), body 31.6, inner 30.6, switch bar {7.5, 94.5, 65, 17}, 23 dots of
    // radius about 1.21.
    const auto layoutHeight = h - 19.0f - 10.5f;
    geometry.cx = w / 2.0f;
    geometry.cy = layoutHeight / 2.0f + 4.0f;
    geometry.ringRadius = juce::jmin (0.42f * w, 34.0f);
    geometry.bodyRadius = geometry.ringRadius - 2.0f;
    geometry.innerRadius = geometry.ringRadius - 3.0f;
    geometry.switchArea = { 7.5f, layoutHeight + 4.0f, w - 15.0f, 17.0f };
    geometry.dotCount = juce::jlimit (16, 36, juce::roundToInt (0.68f * geometry.ringRadius));
    geometry.dotRadius = juce::jlimit (1.0f, 1.25f, 0.036f * geometry.ringRadius);
    return geometry;
}

juce::Point<float> ReductionKnob::Geometry::dotCentre (int index) const noexcept
{
    // From the lower left, over the top, to the lower right.
    const auto u = (float) index / (float) (dotCount - 1);
    // With y growing downwards, 0.75π is lower left and 1.5π is straight up; the sweep ends at
    // 2.25π, lower right, covering 270 degrees.
    const auto angle = 0.75f * pi + u * 1.5f * pi;
    return { cx + ringRadius * std::cos (angle), cy + ringRadius * std::sin (angle) };
}

//==============================================================================
void ReductionKnob::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;

    const auto p = e.position;

    // Half-open test against the bar laid out by the last paint; before the first paint the area
    // is empty, so every press starts a drag.
    if (p.x >= switchArea.getX() && p.y >= switchArea.getY() && p.x < switchArea.getRight() && p.y < switchArea.getBottom())
    {
        toggleSwitch();
        return;
    }

    // The start position and value are captured so that the drag is relative; the switch goes on
    // before the gesture begins.
    dragging = true;
    dragStartY = p.y;
    dragStartValue = amount();
    switchOnIfOff();

    // This begin is paired with the endChangeGesture in mouseUp, which runs only while `dragging`
    // is set and the parameter exists.
    if (amountParameter != nullptr)
        amountParameter->beginChangeGesture();
}

void ReductionKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || amountParameter == nullptr)
        return;

    // Worked example: starting at 0.5 and moving 45 pixels up gives 45 / 180 + 0.5 = 0.75; the
    // result is clamped to 0..1.
    const auto value = juce::jlimit (0.0f, 1.0f, (dragStartY - e.position.y) / dragPixelsForFullRange + dragStartValue);
    amountParameter->setValueNotifyingHost (value);
    repaint();
}

void ReductionKnob::mouseUp (const juce::MouseEvent&)
{
    if (dragging && amountParameter != nullptr)
        amountParameter->endChangeGesture();

    // Cleared even when there is no parameter, so a later drag event without a press does nothing.
    dragging = false;
}

//==============================================================================
void ReductionKnob::setBeneath (std::function<void (juce::Graphics&)> painter, std::function<juce::uint64()> version)
{
    paintBeneath = std::move (painter);
    beneathVersion = std::move (version);
    // Both callbacks decide whether the knob may be opaque, so the opacity is worked out again.
    alphaChanged();
}

void ReductionKnob::alphaChanged()
{
    // Only at full opacity does the knob cover what lies beneath it.
    setOpaque (paintBeneath != nullptr && beneathVersion != nullptr && beneathSettled && getAlpha() == 1.0f);
}

void ReductionKnob::setBeneathSettled (bool settled)
{
    // Opacity is recomputed only when the flag actually changes.
    if (settled != beneathSettled)
    {
        beneathSettled = settled;
        alphaChanged();
    }
}

bool ReductionKnob::needsRepaint() const
{
    // Compared with what paint recorded; the amount is compared exactly, so any change at all
    // triggers a repaint.
    if (! painted || paintedOn != isOn() || paintedAmount != amount())
        return true;

    // Only an enabled section's interior moves, and only as the clock moves.
    return paintedOn && clock() != paintedMs;
}

void ReductionKnob::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto geo = geometryFor (w, h);
    // Kept for mouseDown's hit test.
    switchArea = geo.switchArea;

    const auto on = isOn();
    const auto v = amount();
    // Off gives 0, which skips the glow. On, the level runs from 0.33 at amount 0 to 1 at amount
    // 1; for example, 0.5 gives 0.665.
    const auto activity = on ? 0.33f + 0.67f * v : 0.0f;
    const auto now = clock();
    const auto seconds = (double) now * 0.001;   // double: the counter outgrows a float's precision

    // Recorded before drawing, so needsRepaint compares against this paint.
    painted = true;
    paintedMs = now;
    paintedOn = on;
    paintedAmount = v;

    // frame and base are sized in logical pixels and shown at (0, 0), so composing applies only
    // when one logical pixel is one physical pixel.
    if (isOpaque() && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
    {
        paintComposed (g, geo, beneathVersion(), on, v, activity, seconds);
        return;
    }

    if (isOpaque())
    {
        // While what lies beneath keeps changing (curves moving with the audio) it is drawn
        // straight in; once it holds still from one paint to the next it is kept.
        const auto version = beneathVersion();

        // A changed version is drawn straight in, and the cache is used only once the same version
        // comes twice in a row.
        if (version != lastBeneathVersion)
        {
            lastBeneathVersion = version;
            paintBeneath (g);
            paintBody (g, geo);
        }
        else
        {
            beneathAndBody.draw (g, *this, getLocalBounds(), version, [&] (juce::Graphics& layer)
            {
                paintBeneath (layer);
                paintBody (layer, geo);
            });
        }
    }
    else
    {
        // Translucent: the window paints what lies beneath, so only the body is drawn here.
        paintBody (g, geo);
    }

    // When on, activity is at least 0.33, so in practice this threshold skips the glow only for a
    // switched-off section.
    if (activity > 0.005f)
        paintActivity (g, geo, activity, seconds, nullptr);

    paintShade (g, geo, nullptr);
    paintFace (g, geo, on, v);
}

void ReductionKnob::paintComposed (juce::Graphics& g, const Geometry& geo, juce::uint64 version, bool on, float v,
                                   float activity, double seconds)
{
    // The glow's gradients take most of a repaint; drawn into the knob's own pixels they can be
    // filled two pixels at a time (RadialGradientFill), with the pixels the renderer would give.
    // The finished picture is opaque, so showing it copies it exactly.
    const auto w = getWidth(), h = getHeight();

    // Reallocated only when the size changes; either branch below overwrites every pixel anyway.
    if (frame.getWidth() != w || frame.getHeight() != h)
        frame = juce::Image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());

    const auto drawBeneathAndBody = [&] (juce::Image& image)
    {
        // The images are reused between paints, so they are cleared to transparent before being
        // drawn over.
        image.clear (image.getBounds());
        juce::Graphics layer (image);
        paintBeneath (layer);
        paintBody (layer, geo);
    };

    if (version != lastBeneathVersion)
    {
        // Changed since the last paint: drawn straight in, kept only once it holds still.
        lastBeneathVersion = version;
        drawBeneathAndBody (frame);
    }
    else
    {
        // base is redrawn when it was never drawn, when the version differs from the one it holds,
        // or when the size changed.
        if (! baseValid || baseVersion != version || base.getBounds() != frame.getBounds())
        {
            if (base.getBounds() != frame.getBounds())
                base = juce::Image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());

            drawBeneathAndBody (base);
            baseVersion = version;
            baseValid = true;
        }

        const juce::Image::BitmapData from (base, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (frame, juce::Image::BitmapData::writeOnly);
        jassert (from.lineStride == to.lineStride);
        // Both images are software ARGB images of the same size, so copying stride × height bytes
        // copies every row.
        std::memcpy (to.data, from.data, (size_t) from.lineStride * (size_t) h);
    }

    // With &frame given, the glow's fills go into frame's pixels; `g` supplies only the pixel
    // scale.
    if (activity > 0.005f)
        paintActivity (g, geo, activity, seconds, &frame);

    paintShade (g, geo, &frame);

    // The rest lies in whole pixels of the window, as its text and dots are placed there.
    g.drawImageAt (frame, 0, 0);
    paintFace (g, geo, on, v);
}

void ReductionKnob::paintBody (juce::Graphics& g, const Geometry& geo) const
{
    const auto& scheme = schemes[variant];
    const auto cx = geo.cx, cy = geo.cy, B = geo.bodyRadius, G = geo.innerRadius;

    // The highlight sits up and to the left of the centre, so the gradient's radius is the
    // distance to (cx, cy + B), about 1.47 B. For B = 31.6 that is about 46.4, so the last stop
    // lies outside the body.
    juce::ColourGradient bodyFill (alpha (0xff2a3340, 0.35f), cx - 0.28f * B, cy - 0.44f * B, alpha (0xff040810, 0.35f), cx, cy + B, true);
    bodyFill.addColour (0.28, alpha (0xff181e2a, 0.35f));
    bodyFill.addColour (0.58, alpha (0xff0d1318, 0.35f));
    bodyFill.addColour (0.8, alpha (0xff080c12, 0.35f));
    g.setGradientFill (bodyFill);
    fillCircle (g, cx, cy, B);

    g.setColour (alpha (0xff000000, 0.8f));
    g.drawEllipse (cx - B, cy - B, 2.0f * B, 2.0f * B, 1.0f);

    g.setColour (palette::accent.withAlpha (0.07f));
    // A faint accent ring inset 5.3 pixels, still 1 pixel thick.
    g.drawEllipse (cx - B + 5.3f, cy - B + 5.3f, 2.0f * B - 10.6f, 2.0f * B - 10.6f, 1.0f);

    g.setColour (alpha (scheme.innerDisc, 0.15f));
    fillCircle (g, cx, cy, G);
}

void ReductionKnob::paintShade (juce::Graphics& g, const Geometry& geo, juce::Image* into)
{
    const auto cx = geo.cx, cy = geo.cy, G = geo.innerRadius;

    // Transparent out to 0.7 of the inner radius, then darkening to black at alpha 140 at the rim.
    juce::ColourGradient shade (transparentBlack, cx, cy, juce::Colours::black.withAlpha ((juce::uint8) 140), cx, cy + G, true);
    shade.addColour (0.7, transparentBlack);

    // The direct fill below ignores the Graphics' fill, so it is set only for the renderer's path.
    if (into == nullptr)
        g.setGradientFill (shade);

    // The shade is clear out to 0.7 of the radius; only the ring beyond, with two pixels to
    // spare, changes anything.
    if (shadeFor != juce::Point<float> (cx, cy) || shadeRadius != G)
    {
        shadeRing.clear();
        // Even-odd filling turns the inner ellipse into a hole. For G = 30.6 the hole's radius is
        // 0.7 × 30.6 − 2 = 19.42.
        shadeRing.setUsingNonZeroWinding (false);
        shadeRing.addEllipse (cx - G, cy - G, 2.0f * G, 2.0f * G);
        const auto hole = juce::jmax (0.0f, 0.7f * G - 2.0f);
        shadeRing.addEllipse (cx - hole, cy - hole, 2.0f * hole, 2.0f * hole);
        shadeFor = { cx, cy };
        shadeRadius = G;
    }

    if (into != nullptr)
        radialFill.fill (*into, shadeRing, shade);
    else
        g.fillPath (shadeRing);
}

void ReductionKnob::paintFace (juce::Graphics& g, const Geometry& geo, bool on, float v)
{
    const auto& scheme = schemes[variant];
    const auto cx = geo.cx, cy = geo.cy;

    const auto readout = kx3::valuetext::format (kx3::ValueKind::percent, v);
    // Rounded to whole pixels; the 42 × 15 box is centred on (cx, cy + 0.5).
    const auto x0 = juce::roundToInt (cx - 21.0f), y0 = juce::roundToInt (cy - 7.0f);
    g.setFont (boldFont (12.0f));

    if (on)
    {
        g.setColour (juce::Colour (0x5938e8ff));
        // Two copies offset diagonally by one pixel in translucent cyan, under the white text,
        // give the readout a glow.
        drawLabel (g, readout, x0 - 1, y0 - 1, 42, 15, juce::Justification::centred);
        drawLabel (g, readout, x0 + 1, y0 + 1, 42, 15, juce::Justification::centred);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 245));
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 64));
    }

    drawLabel (g, readout, x0, y0, 42, 15, juce::Justification::centred);

    // Dots that share no pixel are filled as one path: the lit halos in two sets of every other
    // dot (neighbouring halos nearly touch), then the lit dots, then the unlit ones.
    if (dotsFor != std::make_tuple (geo.cx, geo.cy, geo.ringRadius, on, v))
    {
        for (auto* path : { &dotPaths.halos[0], &dotPaths.halos[1], &dotPaths.lit, &dotPaths.unlit })
            path->clear();

        for (int i = 0; i < geo.dotCount; ++i)
        {
            const auto u = (float) i / (float) (geo.dotCount - 1);
            const auto centre = geo.dotCentre (i);
            const auto d = geo.dotRadius;
            const auto around = [centre] (float r) { return juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre); };

            // A dot is lit when its position is at or below the amount. Amount 0 still lights dot
            // 0; with 23 dots and amount 0.5, dots 0 to 11 are lit.
            if (on && u <= v)
            {
                // Halos are 2.5 times the dot's radius, and i % 2 puts neighbouring halos in
                // different paths.
                dotPaths.halos[i % 2].addEllipse (around (2.5f * d));
                dotPaths.lit.addEllipse (around (d));
            }
            else
            {
                dotPaths.unlit.addEllipse (around (d));
            }
        }

        dotsFor = std::make_tuple (geo.cx, geo.cy, geo.ringRadius, on, v);
    }

    // Halos at alpha 76, lit dots at 148, and unlit dots in white at 12 % when on or 6 % when off.
    g.setColour (alphaByte (scheme.dot, 76));
    g.fillPath (dotPaths.halos[0]);
    g.fillPath (dotPaths.halos[1]);
    g.setColour (alphaByte (scheme.dot, 148));
    g.fillPath (dotPaths.lit);
    g.setColour (juce::Colours::white.withAlpha (on ? 0.12f : 0.06f));
    g.fillPath (dotPaths.unlit);

    paintTitleBar (g, geo, on);
}

void ReductionKnob::fillKeptCircle (juce::Graphics& g, float x, float y, float r) const
{
    // As Graphics::fillEllipse does it, in a path whose storage is kept from fill to fill.
    circle.clear();
    circle.addEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
    g.fillPath (circle);
}

float ReductionKnob::inkRadius (const juce::ColourGradient& gradient, float radius, float scale) const
{
    // The renderer looks the colours up in a table of this many steps over the radius.
    const auto numEntries = juce::jlimit (1, juce::jmax (1, (gradient.getNumColours() - 1) << 8), 3 * (int) (radius * scale));

    // gradientTable holds 512 entries; a gradient that needs more keeps its full radius.
    if (numEntries > (int) gradientTable.size())
        return radius;

    gradient.createLookupTable (gradientTable.data(), numEntries);
    auto last = numEntries - 1;

    // Walks back past the fully transparent entries at the end. If every entry is transparent,
    // `last` ends at −1.
    while (last >= 0 && gradientTable[(size_t) last].getNativeARGB() == 0)
        --last;

    // A pixel takes the step nearest its distance; past half a step beyond the last coloured
    // one, and a pixel's width more, nothing is left to draw.
    return ((float) last + 0.5f) * radius / (float) numEntries + 1.5f;
}

void ReductionKnob::fillGlow (juce::Graphics& g, juce::Image* into, const juce::ColourGradient& gradient, float x, float y, float r) const
{
    if (into != nullptr)
    {
        // The circle path is handed to RadialGradientFill, which fills it into the image the way
        // the renderer would.
        circle.clear();
        circle.addEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
        radialFill.fill (*into, circle, gradient);
    }
    else
    {
        g.setGradientFill (gradient);
        fillKeptCircle (g, x, y, r);
    }
}

void ReductionKnob::paintActivity (juce::Graphics& g, const Geometry& geo, float a, double t, juce::Image* into) const
{
    const auto& scheme = schemes[variant];
    const auto cx = geo.cx, cy = geo.cy, G = geo.innerRadius;

    juce::ColourGradient core (alpha (scheme.core[0], scheme.coreAlpha[0] * a), cx, cy,
                               alpha (scheme.core[4], scheme.coreAlpha[4] * a), cx, cy + G, true);

    for (int k = 1; k < 4; ++k)
        core.addColour (coreStops[k], alpha (scheme.core[k], scheme.coreAlpha[k] * a));

    fillGlow (g, into, core, cx, cy, G);

    const auto spread = 0.12f * a;

    for (int i = 0; i < 7; ++i)
    {
        // Each wisp's phase advances 0.07 per second, so one cycle takes about 14.3 seconds; the
        // seven wisps are spread 1/7 of a cycle apart.
        const auto p = (float) std::fmod (0.07 * t + i / 7.0, 1.0);
        // The envelope rises over the first 0.15 of the phase, holds from there to 0.5, then falls
        // linearly to 0, peaking at 0.32 × activity. At phase 0.75 it is 0.16 × activity.
        const auto e = (p > 0.5f ? 1.0f - 2.0f * (p - 0.5f) : 1.0f) * (p < 0.15f ? p / 0.15f : 1.0f) * a * 0.32f;

        if (e < 0.005f)
            continue;

        const auto theta0 = 2.0 * juce::MathConstants<double>::pi * i / 7.0;
        // The seven base angles are evenly spaced; odd wisps drift in the opposite direction, with
        // a sine wobble of up to 0.18 radians.
        const auto theta = (float) (theta0 + 0.045 * t * ((i % 2) != 0 ? -1.0 : 1.0) + 0.18 * std::sin (1.7 * theta0 + 0.22 * t));
        // Wisps move inwards as their phase grows: from 0.75 G at phase 0 to 0.2 G at phase 1 with
        // full activity.
        const auto d = (0.75f - 0.55f * p * a) * G;
        const auto x = cx + d * std::cos (theta), y = cy + d * std::sin (theta);
        const auto size = (0.8f + 0.3f * p + spread) * G;
        const auto stretch = (float) (1.2 + 0.15 * std::sin (theta0 + 0.15 * t));

        juce::ColourGradient wisp (alpha (scheme.hue1, e), x, y, transparentBlack, x, y + size, true);
        wisp.addColour (0.42, alpha (scheme.hue2, 0.35f * e));

        // The gradient is round and fades out within its radius, so of the stretched ellipse
        // only the circle where its colours are not yet fully transparent changes any pixel.
        const auto reach = juce::jmin (juce::jmin (size, stretch * size), inkRadius (wisp, size, g.getInternalContext().getPhysicalPixelScaleFactor()));
        fillGlow (g, into, wisp, x, y, reach);
    }

    for (int j = 0; j < 4; ++j)
    {
        // The motes' cycle takes 20 seconds; the four motes are spaced a quarter of a cycle apart,
        // with an extra eighth of a cycle offset.
        const auto p = (float) std::fmod (0.05 * t + 0.25 * j + 0.125, 1.0);
        // sin(πp) rises from 0 and falls back to 0 over each cycle, peaking at 0.2 × activity
        // halfway through.
        const auto e = std::sin (pi * p) * a * 0.2f;

        if (e < 0.005f)
            continue;

        const auto phi = (float) (2.0 * juce::MathConstants<double>::pi * 0.25 * j + 0.03 * t);
        // Each mote drifts from 0.3 G out from the centre to 0.15 G as its phase nears 1.
        const auto d = (1.0f - 0.5f * p) * 0.3f * G;
        const auto x = cx + d * std::cos (phi), y = cy + d * std::sin (phi);
        const auto r = 0.35f * G;
        const auto mote = radial (alpha (scheme.hue1, e), x, y, transparentBlack, r);
        fillGlow (g, into, mote, x, y, juce::jmin (r, inkRadius (mote, r, g.getInternalContext().getPhysicalPixelScaleFactor())));
    }

    // The bloom's radius grows from 0.55 G to 0.8 G with activity.
    const auto bloom = (0.55f + 0.25f * a) * G;
    juce::ColourGradient centre (alpha (scheme.hue3, 0.09f * a), cx, cy, transparentBlack, cx, cy + bloom, true);
    centre.addColour (0.5, alpha (scheme.hue3, 0.04f * a));
    fillGlow (g, into, centre, cx, cy, bloom);
}

void ReductionKnob::paintTitleBar (juce::Graphics& g, const Geometry& geo, bool on) const
{
    const auto w = (float) getWidth();
    const auto& s = geo.switchArea;
    constexpr float corner = 5.1f;   // 0.3 of the bar's height

    g.setColour (on ? palette::deltaFaceOn : palette::buttonFace);
    g.fillRoundedRectangle (s, corner);

    // The highlight lines are drawn only when the bar leaves room for them between the insets.
    if (w - 10.5f > 10.5f)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 18));
        g.drawHorizontalLine ((int) s.getY(), 10.5f, w - 10.5f);
    }

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 204));
    g.drawRoundedRectangle (s, corner, 1.0f);

    if (w - 9.5f > 9.5f)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 38));
        g.drawHorizontalLine ((int) (s.getY() + 1.0f), 9.5f, w - 9.5f);
    }

    if (on)
    {
        g.setColour (palette::withAlphaByte (palette::accent, 31));
        // The lit overlay sits 2 pixels inside the 17-pixel bar at the top and bottom, and 9.5
        // pixels in from each side.
        g.fillRoundedRectangle (9.5f, s.getY() + 2.0f, juce::jmax (w - 19.0f, 0.0f), 13.0f, 4.0f);
    }

    g.setFont (boldFont (13.0f));
    g.setColour (on ? palette::accentBright : palette::withAlphaByte (palette::accentDim, 115));
    drawLabel (g, title, s, juce::Justification::centred);
}
