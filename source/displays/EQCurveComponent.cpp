/*
 * Draws an equaliser's response curve over the analyser, with a numbered node per band and, for
 * the selected band, a panel holding value rows, an on/off button and, where the band has a filter
 * type, two type buttons. Presses, drags, double clicks and wheel steps edit the band parameters
 * in the AudioProcessorValueTreeState as host gestures. Band state is never cached but read back
 * from the parameters (readBand) whenever it is needed. The panel's hit areas are recorded in
 * paintBandPanel, so mouseDown relies on a paint having happened with the same selection. When
 * EQNodeLayer has a parent, it paints the nodes and the panel above the curve and forwards the
 * presses it accepts, converted into the curve's coordinates.
 */
#include "EQCurveComponent.h"

#include "DisplayAxes.h"
#include "EqBandControls.h"
#include "ui/Fonts.h"
#include "ui/LayerCache.h"
#include "ui/ValueText.h"
#include "ui/Palette.h"

#include <cmath>

using namespace kx3;

namespace
{
// Indexes the band table without a range check, so every caller keeps band within 0 to numBands -
// 1.
const EqBandParameters& bandIds (int band) noexcept { return eqBandParameters[(size_t) band]; }

bool hasTypeButtons (int band) noexcept { return bandIds (band).hasType; }

juce::Colour accentAlpha (float alpha) { return palette::accent.withAlpha (alpha); }
juce::Colour accentByte (juce::uint8 alpha) { return palette::withAlphaByte (palette::accent, alpha); }

// The right and bottom edges are excluded, so rows that share an edge never both claim a point: y
// = 111 is in the gain row (111 to 134), not the frequency row (88 to 111).
bool inside (const juce::Rectangle<float>& r, juce::Point<float> p) noexcept
{
    return p.x >= r.getX() && p.y >= r.getY() && p.x < r.getRight() && p.y < r.getBottom();
}

// Clamps the normalised value to 0..1, maps it into the parameter's range and snaps it to a step;
// a missing parameter yields the caller's fallback, as readBand does with 1000 Hz, 0 dB and Q 1.
float plainValue (const juce::RangedAudioParameter* p, float fallback)
{
    if (p == nullptr)
        return fallback;

    const auto& range = p->getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p->getValue())));
}

/** A plain value limited to the parameter's range and on its step, as a normalised value. */
float normalisedFromPlain (const juce::RangedAudioParameter& p, float plain)
{
    const auto& range = p.getNormalisableRange();
    // Clamping comes first so that a pointer dragged past the axis, for example a gain from
    // yToGain beyond the parameter's end, lands on range.end before being turned into 0..1.
    return range.convertTo0to1 (range.snapToLegalValue (juce::jlimit (range.start, range.end, plain)));
}

/** One complete host gesture: a switch press or a wheel step. */
void setInOneGesture (juce::RangedAudioParameter* p, float normalised)
{
    // A band lacking this parameter sends nothing to the host.
    if (p == nullptr)
        return;

    p->beginChangeGesture();
    p->setValueNotifyingHost (normalised);
    p->endChangeGesture();
}
} // namespace

EQCurveComponent::EQCurveComponent (juce::AudioProcessorValueTreeState& tree) : parameters (tree)
{
    setWantsKeyboardFocus (false);
    // Each band's EqBandControls is built with a reference to this curve, so the controls are
    // created here once the parameter tree is bound.
    nodeLayer.createBandControls();
}

bool EQCurveComponent::hasFilterTypes (int band) noexcept
{
    // Checks the range before hasTypeButtons, which indexes the table unchecked.
    return juce::isPositiveAndBelow (band, numBands) && hasTypeButtons (band);
}

bool EQCurveComponent::isBandOn (int band) const
{
    return readBand (band).on;
}

bool EQCurveComponent::isBandPeak (int band) const
{
    return readBand (band).filter == EqFilter::peak;
}

void EQCurveComponent::toggleBand (int band)
{
    // Flips the switch from its current normalised value; the repaint still happens when the band
    // has no switch.
    if (auto* onSwitch = switchParameter (band))
        setInOneGesture (onSwitch, isSwitchOn (onSwitch->getValue()) ? 0.0f : 1.0f);

    repaint();
}

void EQCurveComponent::setBandType (int band, bool peak)
{
    // Only bands with a filter type take this; peak is the switch's on state, 1.0.
    if (hasFilterTypes (band))
        setInOneGesture (typeParameter (band), peak ? 1.0f : 0.0f);

    repaint();
}

//==============================================================================
juce::RangedAudioParameter* EQCurveComponent::find (Param id) const
{
    // JUCE's getParameter returns nullptr for an unknown ID, so each caller tests the result.
    return parameters.getParameter (parameterId (id));
}

juce::RangedAudioParameter* EQCurveComponent::switchParameter (int band) const
{
    return find (bandIds (band).enabled);
}

juce::RangedAudioParameter* EQCurveComponent::typeParameter (int band) const
{
    // A band without a filter type has no type parameter, so this returns nullptr for it.
    return bandIds (band).hasType ? find (bandIds (band).type) : nullptr;
}

juce::RangedAudioParameter* EQCurveComponent::rowParameter (int band, int row) const
{
    const auto& ids = bandIds (band);
    // Any row other than the frequency or gain row selects Q.
    return find (row == frequencyRow ? ids.frequency : row == gainRow ? ids.gain : ids.q);
}

EqBand EQCurveComponent::readBand (int band) const
{
    const auto& ids = bandIds (band);
    EqBand result;

    const auto* onSwitch = switchParameter (band);
    // A band whose switch is missing counts as off.
    result.on = onSwitch != nullptr && isSwitchOn (onSwitch->getValue());

    const auto* type = typeParameter (band);
    // A band without a type is always a peak. A typed band is a peak only while its switch is on,
    // which includes a missing type parameter counting as not peak; otherwise band 0 is a
    // high-pass and every other band a low-pass.
    const auto peak = ! ids.hasType || (type != nullptr && isSwitchOn (type->getValue()));
    result.filter = peak ? EqFilter::peak : band == 0 ? EqFilter::highPass : EqFilter::lowPass;

    result.frequency = plainValue (find (ids.frequency), 1000.0f);
    result.gainDb = plainValue (find (ids.gain), 0.0f);
    result.q = plainValue (find (ids.q), 1.0f);
    return result;
}

juce::Point<float> EQCurveComponent::nodePosition (int band) const
{
    const auto settings = readBand (band);
    // The node sits at the band's frequency and gain on the shared axes, also for high- and
    // low-pass bands.
    return { axes::frequencyToX (settings.frequency, (float) getWidth()), axes::gainToY (settings.gainDb, (float) getHeight()) };
}

int EQCurveComponent::hitTestNode (juce::Point<float> p) const
{
    // A band that is on wins over an off one whose node lies beneath it.
    for (const auto wantOn : { true, false })
        for (int b = 0; b < numBands; ++b)
            if (readBand (b).on == wantOn && nodePosition (b).getDistanceFrom (p) <= nodeHitRadius)
                return b;

    // Within each pass the lowest band number wins; -1 means no node lies within nodeHitRadius.
    return -1;
}

std::vector<juce::Point<float>> EQCurveComponent::responseCurve (float w, float h) const
{
    EqBands bands;

    for (int b = 0; b < numBands; ++b)
        bands[(size_t) b] = readBand (b);

    const EqResponse response (bands);
    std::vector<juce::Point<float>> points;

    // An empty result means no band is on, and paintResponse then draws no curve at all.
    if (! response.anyBandOn())
        return points;

    points.reserve ((size_t) responsePoints);

    for (int j = 0; j < responsePoints; ++j)
    {
        // Needs responsePoints of at least 2. u runs from 0 to 1 and the frequency is placed
        // logarithmically, as xToFrequency does, so x is simply u * w: u = 0.5 gives 20 * e^3.454
        // ≈ 632 Hz at mid width.
        const auto u = (float) j / (float) (responsePoints - 1);
        const auto frequency = axes::lowestFrequency * std::exp (axes::logFrequencySpan * u);
        points.push_back ({ u * w, axes::gainToY ((float) response.magnitudeDb (frequency), h) });
    }

    return points;
}

EQCurveComponent::PanelLayout EQCurveComponent::panelLayoutFor (int band, float w) noexcept
{
    constexpr float panelWidth = 162.0f;
    // For w = 800 the panel's left edges are 56, 223.3, 370.0 and 582, so the first and last
    // panels keep 56 px from the sides.
    const float xs[numBands] { 0.07f * w, 0.35f * (w - panelWidth), 0.58f * (w - panelWidth), (w - panelWidth) - 0.07f * w };
    const auto px = xs[juce::jlimit (0, numBands - 1, band)];

    PanelLayout layout;
    // The panel is 27 px taller with type buttons, which sit at y 163 below the three 23 px rows
    // that stack from 88 to 157.
    layout.panel = { px, 61.0f, panelWidth, hasTypeButtons (band) ? 130.0f : 103.0f };
    layout.frequencyRow = { px + 2.0f, 88.0f, 158.0f, 23.0f };
    layout.gainRow = { px + 2.0f, 111.0f, 158.0f, 23.0f };
    layout.qRow = { px + 2.0f, 134.0f, 158.0f, 23.0f };
    layout.enableToggle = { px + 139.0f, 64.0f, 17.0f, 17.0f };

    if (hasTypeButtons (band))
    {
        layout.typeButtons[0] = { px + 8.0f, 163.0f, 69.0f, 23.0f };
        layout.typeButtons[1] = { px + 81.0f, 163.0f, 69.0f, 23.0f };
    }

    return layout;
}

juce::String EQCurveComponent::frequencyText (float hz) { return valuetext::format (ValueKind::frequency, hz); }
juce::String EQCurveComponent::gainText (float dB)      { return valuetext::format (ValueKind::gain, dB); }
juce::String EQCurveComponent::qText (float q)          { return valuetext::format (ValueKind::q, q); }

void EQCurveComponent::selectBand (int band)
{
    // Any out-of-range band clears the selection.
    selectedBand = juce::isPositiveAndBelow (band, numBands) ? band : -1;
    repaint();
}

//==============================================================================
void EQCurveComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;

    // The open panel is tested first, so it hides any node lying beneath it. Its areas come from
    // the last paintBandPanel call.
    if (selectedBand >= 0 && inside (panelArea, p))
    {
        const auto b = selectedBand;

        if (inside (enableToggleArea, p))
        {
            toggleBand (b);
            return;
        }

        if (hasTypeButtons (b) && (inside (typeButtonAreas[0], p) || inside (typeButtonAreas[1], p)))
        {
            // Button 1 is PEAK and button 0 the high- or low-pass, so a press on button 0 sets
            // peak to false.
            setBandType (b, inside (typeButtonAreas[1], p));
            return;
        }

        for (const auto& [area, row] : { std::pair { &freqRowArea, frequencyRow }, std::pair { &gainRowArea, gainRow }, std::pair { &qRowArea, qRow } })
        {
            if (! inside (*area, p))
                continue;

            auto* parameter = rowParameter (b, row);

            if (parameter == nullptr)
                return;

            // Recording the start x and start value makes each drag step absolute from the press,
            // so no rounding accumulates; the gesture begun here ends in mouseUp.
            dragRow = row;
            dragStartX = p.x;
            rowDragging = true;
            dragBand = b;
            dragStartValue = parameter->getValue();
            parameter->beginChangeGesture();
            return;
        }

        // The rest of the panel is its background: the press is taken and changes nothing.
        dragRow = -1;
        return;
    }

    const auto k = hitTestNode (p);

    if (k < 0)
    {
        // A press on empty space clears the selection before the owner's callback runs.
        selectedBand = -1;

        if (onBackgroundClick)
            onBackgroundClick();

        repaint();
        return;
    }

    selectedBand = k;
    draggedNode = k;

    // Both gestures stay open for the whole node drag and are closed in mouseUp.
    for (const auto row : { frequencyRow, gainRow })
        if (auto* parameter = rowParameter (k, row))
            parameter->beginChangeGesture();

    repaint();
}

void EQCurveComponent::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = e.position;

    if (rowDragging && dragBand >= 0)
    {
        if (auto* parameter = rowParameter (dragBand, dragRow))
        {
            // Normalised steps, so the frequency row follows the parameter's skewed range.
            const auto pixelsForRange = dragRow == frequencyRow ? frequencyRowPixels : valueRowPixels;
            // Moving the pointer pixelsForRange pixels right sweeps the whole 0..1 range; half
            // that distance moves the value by 0.5 from where the press began.
            parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, dragStartValue + (p.x - dragStartX) / pixelsForRange));
        }

        repaint();
        return;
    }

    if (draggedNode >= 0)
    {
        const auto w = (float) getWidth(), h = (float) getHeight();
        // plain is indexed by row, taking frequencyRow and gainRow as its two indices.
        const float plain[2] { axes::xToFrequency (p.x, w), axes::yToGain (p.y, h) };

        // Both follow the pointer for every filter type, even where the gain is not heard.
        for (const auto row : { frequencyRow, gainRow })
            if (auto* parameter = rowParameter (draggedNode, row))
                parameter->setValueNotifyingHost (normalisedFromPlain (*parameter, plain[row]));

        repaint();
    }
}

void EQCurveComponent::mouseUp (const juce::MouseEvent&)
{
    if (rowDragging && dragBand >= 0)
    {
        // Closes the gesture that mouseDown began for this row.
        if (auto* parameter = rowParameter (dragBand, dragRow))
            parameter->endChangeGesture();

        rowDragging = false;
        dragRow = -1;
        dragBand = -1;
        repaint();
        return;
    }

    if (draggedNode >= 0)
    {
        for (const auto row : { frequencyRow, gainRow })
            if (auto* parameter = rowParameter (draggedNode, row))
                parameter->endChangeGesture();

        // A node release changes nothing that is drawn, so no repaint is asked for here.
        draggedNode = -1;
    }
}

void EQCurveComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Inside the panel both presses of the double click have already acted as single clicks;
    // the node that may lie beneath is not reached through it.
    if (selectedBand >= 0 && inside (panelArea, e.position))
        return;

    const auto k = hitTestNode (e.position);

    if (k < 0)
        return;

    // Toggles the band's on switch as one gesture and selects the band. The two single presses
    // have already selected the band and each opened and closed a node gesture.
    if (auto* onSwitch = switchParameter (k))
        setInOneGesture (onSwitch, isSwitchOn (onSwitch->getValue()) ? 0.0f : 1.0f);

    selectedBand = k;
    repaint();
}

void EQCurveComponent::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Without a selection the wheel belongs to no band; it is not passed on either.
    if (selectedBand < 0)
        return;

    // Adds wheelQStep per unit of wheel travel to the plain Q, then clamps and snaps it; each
    // wheel event is its own gesture.
    if (auto* q = rowParameter (selectedBand, qRow))
        setInOneGesture (q, normalisedFromPlain (*q, readBand (selectedBand).q + wheelQStep * wheel.deltaY));

    repaint();
}

//==============================================================================
EQCurveComponent::Settings EQCurveComponent::currentSettings() const
{
    // Holds five values per band in a fixed order: on, type, frequency, gain and Q. -1 marks a
    // missing parameter, which a normalised value in 0..1 never equals.
    Settings settings {};
    size_t i = 0;

    for (int b = 0; b < numBands; ++b)
        for (const auto id : { bandIds (b).enabled, bandIds (b).type, bandIds (b).frequency, bandIds (b).gain, bandIds (b).q })
        {
            const auto* p = find (id);
            settings[i++] = p != nullptr ? p->getValue() : -1.0f;
        }

    return settings;
}

juce::uint64 EQCurveComponent::getLookVersion() const
{
    // FNV-1a over the settings' bits and the size.
    juce::uint64 hash = 14695981039346656037ull;
    const auto mix = [&hash] (juce::uint32 bits) { hash = (hash ^ bits) * 1099511628211ull; };

    // Any change to a setting, or to the width or height, gives a different hash, so callers can
    // tell whether the look changed.
    for (const auto value : currentSettings())
        mix ((juce::uint32) kx3::keyOf (value));

    mix ((juce::uint32) getWidth());
    mix ((juce::uint32) getHeight());
    return hash;
}

bool EQCurveComponent::hasChangedSincePaint() const
{
    // Always true before the first paint.
    return ! painted || currentSettings() != paintedSettings;
}

void EQCurveComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Recorded before paintResponse, which compares these settings against the curve it built
    // last.
    paintedSettings = currentSettings();
    painted = true;

    paintGainGrid (g, w, h);
    paintResponse (g, w, h);

    // With the layer attached, the layer draws the nodes and panel above, so they are not drawn
    // twice.
    if (nodeLayer.getParentComponent() == nullptr)
        paintNodesAndPanel (g);
}

void EQCurveComponent::paintNodesAndPanel (juce::Graphics& g)
{
    for (int b = 0; b < numBands; ++b)
        paintNode (g, b);

    if (selectedBand >= 0)
        paintBandPanel (g, selectedBand);
}

bool EQCurveComponent::takesPressAt (juce::Point<float> p) const
{
    if (selectedBand >= 0 && inside (panelArea, p))
        return true;

    for (int b = 0; b < numBands; ++b)
        if (nodePosition (b).getDistanceFrom (p) <= nodeRadius)
            return true;

    return false;
}

//==============================================================================
EQNodeLayer::EQNodeLayer (EQCurveComponent& curveToServe) : curve (curveToServe)
{
    setWantsKeyboardFocus (false);
    kx3::makeControlGroup (*this, "Equaliser");
}

EQNodeLayer::~EQNodeLayer() = default;

void EQNodeLayer::createBandControls()
{
    for (int b = 0; b < (int) bands.size(); ++b)
    {
        bands[(size_t) b] = std::make_unique<EqBandControls> (curve, b);
        // Focus order follows band order, starting at 1.
        bands[(size_t) b]->setExplicitFocusOrder (b + 1);
        addAndMakeVisible (*bands[(size_t) b]);
    }

    // Lays out the new controls straight away, since they were added after any earlier resize.
    resized();
}

EqBandControls* EQNodeLayer::getBandControls (int band) const noexcept
{
    return juce::isPositiveAndBelow (band, (int) bands.size()) ? bands[(size_t) band].get() : nullptr;
}

std::unique_ptr<juce::AccessibilityHandler> EQNodeLayer::createAccessibilityHandler()
{
    return kx3::groupHandler (*this);
}

void EQNodeLayer::resized()
{
    for (auto& band : bands)
        if (band != nullptr)
            band->layOut ((float) getWidth());
}

bool EQNodeLayer::hitTest (int x, int y)
{
    // Converts the point into the curve's coordinates; a false result lets the press reach
    // whatever lies beneath the layer.
    return curve.takesPressAt (curve.getLocalPoint (this, juce::Point<int> (x, y)).toFloat());
}

void EQNodeLayer::paint (juce::Graphics& g)
{
    curve.paintNodesAndPanel (g);
}

// The curve edits the bands; this layer only passes on what it took.
void EQNodeLayer::mouseDown (const juce::MouseEvent& e) { curve.mouseDown (e.getEventRelativeTo (&curve)); }
void EQNodeLayer::mouseDrag (const juce::MouseEvent& e) { curve.mouseDrag (e.getEventRelativeTo (&curve)); }
void EQNodeLayer::mouseUp (const juce::MouseEvent& e) { curve.mouseUp (e.getEventRelativeTo (&curve)); }
void EQNodeLayer::mouseDoubleClick (const juce::MouseEvent& e) { curve.mouseDoubleClick (e.getEventRelativeTo (&curve)); }

void EQNodeLayer::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    curve.mouseWheelMove (e.getEventRelativeTo (&curve), wheel);
}

void EQCurveComponent::paintGainGrid (juce::Graphics& g, float w, float h) const
{
    // The 0 dB line belongs to the scale beneath.
    static const std::pair<float, const char*> gains[] { { -12.0f, "-12" }, { -6.0f, "-6" }, { 6.0f, " 6" }, { 12.0f, " 12" } };

    g.setColour (palette::scaleText.withAlpha (0.22f));

    for (const auto& [gain, text] : gains)
        g.drawHorizontalLine (juce::roundToInt (axes::gainToY (gain, h)), 0.0f, w);

    g.setFont (regularFont (12.5f));
    g.setColour (accentAlpha (0.55f));

    for (const auto& [gain, text] : gains)
        drawLabel (g, text, 2, juce::roundToInt (axes::gainToY (gain, h)) - 8, 26, 16, juce::Justification::left);
}

void EQCurveComponent::paintResponse (juce::Graphics& g, float w, float h)
{
    // Rebuilt only when a band or the size changed since the last paint.
    if (paintedSettings != responseSettings || responseSize != juce::Point<float> (w, h))
    {
        responseLine.clear();
        responseArea.clear();
        const auto points = responseCurve (w, h);

        if (! points.empty())
        {
            responseLine.startNewSubPath (points.front());

            for (size_t j = 1; j < points.size(); ++j)
                responseLine.lineTo (points[j]);

            // The area between the curve and the 0 dB line.
            const auto zeroY = axes::gainToY (0.0f, h);
            responseArea = responseLine;
            responseArea.lineTo (w, zeroY);
            responseArea.lineTo (0.0f, zeroY);
            responseArea.closeSubPath();
        }

        responseSettings = paintedSettings;
        responseSize = { w, h };
        // Zero never equals a real scale factor, so the outline is rebuilt below.
        responseOutlineScale = 0.0f;
    }

    if (responseLine.isEmpty())
        return;

    g.setColour (accentAlpha (0.06f));
    g.fillPath (responseArea);
    // The outline Graphics::strokePath would make, kept until the curve or the scale changes.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (responseOutlineScale != scale || responseOutlineFor != responseSettings)
    {
        // The physical pixel scale is passed as createStrokedPath's accuracy factor, so the
        // outline is rebuilt when moving to a display with another scale.
        juce::PathStrokeType (1.5f, juce::PathStrokeType::beveled, juce::PathStrokeType::butt).createStrokedPath (responseOutline, responseLine, {}, scale);
        responseOutlineScale = scale;
        responseOutlineFor = responseSettings;
    }

    g.setColour (palette::accent);
    g.fillPath (responseOutline);
}

void EQCurveComponent::paintNode (juce::Graphics& g, int b)
{
    const auto centre = nodePosition (b);

    // Outside what is being repainted it would change nothing.
    if (! g.clipRegionIntersects (juce::Rectangle<float> (2.0f * nodeHitRadius, 2.0f * nodeHitRadius).withCentre (centre).getSmallestIntegerContainer()))
        return;

    const auto disc = juce::Rectangle<float> (2.0f * nodeRadius, 2.0f * nodeRadius).withCentre (centre);
    const auto on = readBand (b).on;
    const auto selected = on && b == selectedBand;   // a switched-off band shows no halo, selected or not

    if (selected)
    {
        g.setColour (accentAlpha (0.15f));
        g.fillEllipse (juce::Rectangle<float> (2.0f * nodeHitRadius, 2.0f * nodeHitRadius).withCentre (centre));
    }

    g.setColour (palette::analyserBackdrop);
    g.fillEllipse (disc);

    juce::Colour outline;

    if (on)
    {
        g.setColour (accentByte (64));
        g.fillEllipse (disc);
        outline = selected ? palette::titleGlow.withAlpha (0.95f) : palette::accent;
        g.setColour (outline);
        g.drawEllipse (disc, 2.0f);
    }
    else
    {
        g.setColour (accentAlpha (0.18f));
        g.fillEllipse (disc);
        g.setColour (accentAlpha (0.45f));
        g.drawEllipse (disc, 1.5f);
        outline = accentByte (153);
    }

    // Centred on the glyphs' own bounds, not the font's line box, so the digit sits mid-disc.
    auto& number = nodeNumbers[b];

    // Each band's digit is laid out once and kept for every later paint.
    if (number.getNumGlyphs() == 0)
        number.addLineOfText (boldFont (13.0f), juce::String (b + 1), 0.0f, 0.0f);

    const auto bounds = number.getBoundingBox (0, -1, true);
    g.setColour (outline);
    number.draw (g, juce::AffineTransform::translation (centre.x - bounds.getWidth() / 2.0f,
                                                        centre.y - (bounds.getY() + bounds.getHeight() / 2.0f)));
}

//==============================================================================
void EQCurveComponent::paintBandPanel (juce::Graphics& g, int b)
{
    const auto layout = panelLayoutFor (b, (float) getWidth());
    // These areas are what mouseDown tests, so they always describe the panel that was last
    // painted.
    panelArea = layout.panel;
    freqRowArea = layout.frequencyRow;
    gainRowArea = layout.gainRow;
    qRowArea = layout.qRow;
    enableToggleArea = layout.enableToggle;
    typeButtonAreas[0] = layout.typeButtons[0];
    typeButtonAreas[1] = layout.typeButtons[1];

    const auto px = panelArea.getX();
    const auto settings = readBand (b);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xd1121a2a), px, 61.0f, juce::Colour (0xc70a101e),
                                             px + 162.0f, 61.0f + panelArea.getHeight(), false));
    g.fillRoundedRectangle (panelArea, 8.0f);

    g.setFont (boldFont (12.5f));
    g.setColour (accentByte (191));
    drawLabel (g, "BAND " + juce::String (b + 1), juce::roundToInt (px + 10.0f), 65, 80, 16, juce::Justification::left);

    // The on/off button with its power symbol, open at the top where the stem passes.
    const auto& toggle = enableToggleArea;
    const auto cx = toggle.getX() + 8.5f, cy = 72.5f;
    g.setColour (palette::analyserBackdrop);
    g.fillEllipse (toggle);
    g.setColour (juce::Colour (settings.on ? 0x40d0aa75u : 0x2ed0aa75u));
    g.fillEllipse (toggle);
    g.setColour (juce::Colour (settings.on ? 0xffd0aa75u : 0x73d0aa75u));
    g.drawEllipse (toggle, settings.on ? 2.0f : 1.5f);

    // The ring's radius is 55 % of the button's 8.5 px half-width. Its arc runs from 0.45 rad to
    // 2π − 0.45 rad, leaving a gap at the top through which the stem passes.
    const auto r = 8.5f * 0.55f;
    juce::Path stem, ring;
    stem.startNewSubPath (cx, cy - r - 1.5f);
    stem.lineTo (cx, cy - r / 4.0f);
    ring.addCentredArc (cx, cy, r, r, 0.0f, 0.45f, juce::MathConstants<float>::twoPi - 0.45f, true);
    const juce::PathStrokeType iconStroke (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (juce::Colour (settings.on ? 0xffd0aa75u : 0x99d0aa75u));
    g.strokePath (stem, iconStroke);
    g.strokePath (ring, iconStroke);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 26));
    g.drawLine (px + 8.0f, 84.0f, px + 154.0f, 84.0f, 1.0f);

    // Only the row being dragged in this band is highlighted.
    const auto active = [this, b] (int row) { return rowDragging && dragRow == row && dragBand == b; };
    paintValueRow (g, freqRowArea, "FREQ", frequencyText (settings.frequency), active (frequencyRow));
    paintValueRow (g, gainRowArea, "GAIN", gainText (settings.gainDb), active (gainRow));
    paintValueRow (g, qRowArea, "Q", qText (settings.q), active (qRow));

    if (! hasTypeButtons (b))
        return;

    g.setColour (juce::Colour (0x1ad0aa75));
    g.drawLine (px + 8.0f, 160.0f, px + 154.0f, 160.0f, 1.0f);

    const auto peak = settings.filter == EqFilter::peak;
    paintTypeButton (g, typeButtonAreas[0], b == 0 ? "HPF" : "LPF", ! peak);
    paintTypeButton (g, typeButtonAreas[1], "PEAK", peak);
}

void EQCurveComponent::paintValueRow (juce::Graphics& g, juce::Rectangle<float> r, const char* label,
                                      const juce::String& value, bool active) const
{
    if (active)
    {
        g.setColour (juce::Colour (0x14d0aa75));
        g.fillRoundedRectangle (r, 3.0f);
    }

    const auto x0 = juce::roundToInt (r.getX() + 8.0f), y0 = juce::roundToInt (r.getY() + 4.0f);

    g.setFont (boldFont (11.0f));
    g.setColour (juce::Colour (0x73d0aa75));
    // The label takes the left 38 px of the row; the value is right-aligned in the width left
    // after 50 px, clear of the 20 px "< >" hint at the right edge.
    drawLabel (g, label, x0, y0, 38, 10, juce::Justification::left);

    g.setFont (boldFont (16.0f));
    g.setColour (juce::Colour (0xebf0d296));
    drawLabel (g, value, x0 + 38, y0 - 3, juce::roundToInt (r.getWidth()) - 50, 18, juce::Justification::right);

    g.setFont (regularFont (8.5f));
    g.setColour (juce::Colour (0x4cd0aa75));
    drawLabel (g, "< >", juce::roundToInt (r.getRight()) - 20, y0, 16, 10, juce::Justification::centred);
}

void EQCurveComponent::paintTypeButton (juce::Graphics& g, juce::Rectangle<float> r, const char* text, bool selected) const
{
    g.setColour (selected ? juce::Colour (0x40d0aa75) : juce::Colours::black.withAlpha ((juce::uint8) 89));
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (accentByte (selected ? 153 : 71));
    g.drawRoundedRectangle (r, 3.0f, 1.0f);
    g.setFont (boldFont (10.0f));
    g.setColour (juce::Colour (selected ? 0xf2f0d296u : 0x85d0aa75u));
    // Rounding the area to whole pixels keeps the centred text on whole-pixel positions.
    drawLabel (g, text, r.toNearestInt().toFloat(), juce::Justification::centred);
}
