#include "PluginEditor.h"

#include "displays/EqResponse.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
constexpr int numBins = DisplayBuffer::numBins;

// The published spectra map this range onto 0..1.
constexpr double displayRangeDb = kx3::AnalysisSnapshot::displayRangeDb;

// Rising levels move 45 % of the way per tick, falling ones 8 %: peaks show at once, the floor
// settles without flicker.
constexpr float riseCoefficient = 0.55f;
constexpr float fallCoefficient = 0.92f;

float sanitised (float level) noexcept
{
    return std::isfinite (level) ? level : 0.0f;
}
} // namespace

ClarivoxAudioProcessorEditor::ClarivoxAudioProcessorEditor (ClarivoxAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      spectrum (&buffer),
      eqCurve (p.parameters),
      learnButton (&buffer),
      noiseKnob (p.parameters, kx3::parameterId (kx3::Param::clarivoxAmount), kx3::parameterId (kx3::Param::nrEnabled), "NOISE", 0),
      resonanceKnob (p.parameters, kx3::parameterId (kx3::Param::resoAmount), kx3::parameterId (kx3::Param::resoEnabled), "RESONANCE", 1)
{
    spectrum.setInterceptsMouseClicks (false, false);
    scale.setInterceptsMouseClicks (false, false);
    bottomPanel.setInterceptsMouseClicks (false, false);

    // What only decorates is nothing to a screen reader; the controls are read through their
    // stand-ins (kx3::ControlProxy), in the order the keyboard visits them.
    for (auto* decoration : std::initializer_list<juce::Component*> { &spectrum, &scale, &eqCurve, &bottomPanel, &header })
        decoration->setAccessible (false);

    setTitle ("KX-3");
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    noiseKnob.setSectionName ("Noise reduction");
    resonanceKnob.setSectionName ("Resonance reduction");

    int order = 0;

    for (auto* control : std::initializer_list<juce::Component*> { &learnButton, &deltaButton, &noiseKnob, &resonanceKnob, &eqCurve.nodeLayer })
        control->setExplicitFocusOrder (++order);

    // A click works a control but leaves the keyboard focus where it was, with the host: JUCE
    // would otherwise hand it to the first control that takes it.
    for (auto* c : std::initializer_list<juce::Component*> { this, &spectrum, &scale, &eqCurve, &eqCurve.nodeLayer, &bottomPanel, &header,
                                                             &learnButton, &deltaButton, &noiseKnob, &resonanceKnob })
        c->setMouseClickGrabsKeyboardFocus (false);

    // The header declines every point in its hit test, so clicks on it reach the EQ layer.
    header.setInterceptsMouseClicks (true, false);

    setLookAndFeel (&lookAndFeel);

    // The host's resize handle (or the Standalone's window) shows it from its standard size to
    // the largest, at the standard aspect ratio; it opens at the size the project last had.
    const auto largest = sizeAtScale (kx3::editorScale::largest);
    sizeConstrainer.setSizeLimits (editorWidth, editorHeight, largest.x, largest.y);
    sizeConstrainer.setFixedAspectRatio ((double) editorWidth / (double) editorHeight);
    setConstrainer (&sizeConstrainer);
    setResizable (true, false);
    setEditorScale (p.getEditorScale());

    // Later children lie on top. The band nodes come last, so that a node dragged under the
    // header or a control stays in sight and can be taken again.
    for (auto* child : std::initializer_list<juce::Component*> { &spectrum, &scale, &eqCurve, &bottomPanel, &header,
                                                                 &learnButton, &deltaButton, &noiseKnob, &resonanceKnob,
                                                                 &eqCurve.nodeLayer })
        addAndMakeVisible (child);

    learnButton.onClick = [this]
    {
        if (auto* parameter = processorRef.parameters.getParameter (kx3::parameterId (kx3::Param::isLearning)))
            parameter->setValueNotifyingHost (1.0f);

        processorRef.learnRequested.exchange (true);
    };

    // The engines keep DELTA while no editor exists; a new button shows what is being heard, so
    // its next press always changes it.
    deltaButton.active = processorRef.isDeltaListening();
    deltaButton.onToggle = [this] (bool on) { processorRef.setDeltaListening (on); };

    eqCurve.onBackgroundClick = [this] { setPanelDimmed (! panelDimmed); };
    panelClickListener.onMouseDown = [this] { setPanelDimmed (false); };

    // The panel background takes no clicks, so its listener never fires: a press on the empty
    // plate falls through to the EQ layer and toggles the dimming like any empty spot.
    bottomPanel.addMouseListener (&panelClickListener, false);

    for (auto* control : std::initializer_list<juce::Component*> { &learnButton, &deltaButton, &noiseKnob, &resonanceKnob })
        control->addMouseListener (&panelClickListener, true);

    // The knobs repaint while their glow moves; what lies beneath them is kept with their bodies.
    for (auto* knob : { &noiseKnob, &resonanceKnob })
        knob->setBeneath ([this, knob] (juce::Graphics& g) { paintBeneath (g, *knob); }, [this] { return beneathKnobsVersion(); });

    startTimer (refreshIntervalMs);
}

void ClarivoxAudioProcessorEditor::paintBeneath (juce::Graphics& g, const juce::Component& control)
{
    // The children below it, each as the window draws it; the editor's own background lies
    // hidden under the opaque spectrum, as it does in the window.
    const auto area = control.getBounds();

    for (auto* child : getChildren())
    {
        if (child == &control)
            break;

        if (! child->isVisible() || ! child->getBounds().intersects (area))
            continue;

        const juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (child->getPosition() - area.getPosition());

        if (g.reduceClipRegion (child->getLocalBounds()))
            child->paintEntireComponent (g, false);
    }
}

juce::uint64 ClarivoxAudioProcessorEditor::beneathKnobsVersion() const
{
    // The layers that reach under the knobs: the spectrum, the scale (fixed), the EQ curve and
    // the panel's plate at its opacity.
    auto version = spectrum.getLookVersion();
    version = version * 1099511628211ull ^ eqCurve.getLookVersion();
    version = version * 1099511628211ull ^ kx3::keyOf (bottomPanel.getAlpha());
    return version;
}

ClarivoxAudioProcessorEditor::~ClarivoxAudioProcessorEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void ClarivoxAudioProcessorEditor::setPanelDimmed (bool dim)
{
    panelDimmed = dim;
    const auto alpha = dim ? 0.5f : 1.0f;

    for (auto* c : std::initializer_list<juce::Component*> { &bottomPanel, &learnButton, &deltaButton, &noiseKnob, &resonanceKnob })
        c->setAlpha (alpha);
}

void ClarivoxAudioProcessorEditor::setAnimationClock (const kx3::AnimationClock& clock)
{
    learnButton.clock = clock;
    noiseKnob.clock = clock;
    resonanceKnob.clock = clock;
}

void ClarivoxAudioProcessorEditor::setEditorScale (float newScale)
{
    editorScale = kx3::editorScale::clamped (newScale);
    const auto size = sizeAtScale (editorScale);

    // A window already of that size is not resized, but another scale may give the same size.
    if (getWidth() == size.x && getHeight() == size.y)
        resized();
    else
        setSize (size.x, size.y);
}

juce::AffineTransform ClarivoxAudioProcessorEditor::getChildTransform() const noexcept
{
    return juce::AffineTransform::scale (editorScale);
}

juce::Point<int> ClarivoxAudioProcessorEditor::sizeAtScale (float editorScaleFactor) noexcept
{
    return { juce::roundToInt ((float) editorWidth * editorScaleFactor), juce::roundToInt ((float) editorHeight * editorScaleFactor) };
}

float ClarivoxAudioProcessorEditor::scaleForSize (int width, int height) noexcept
{
    return kx3::editorScale::clamped (juce::jmin ((float) width / (float) editorWidth, (float) height / (float) editorHeight));
}

void ClarivoxAudioProcessorEditor::showChildrenAtScale()
{
    // At the standard size the transform is the identity, which JUCE keeps as no transform.
    for (auto* child : getChildren())
        child->setTransform (getChildTransform());
}

void ClarivoxAudioProcessorEditor::childrenChanged()
{
    showChildrenAtScale();
}

void ClarivoxAudioProcessorEditor::paint (juce::Graphics& g)
{
    using namespace kx3;

    // Only a host that ignores the aspect ratio makes the window larger than the layout shown in
    // it: the rest shows the window's colour.
    if (const auto size = sizeAtScale (editorScale); getWidth() > size.x || getHeight() > size.y)
        g.fillAll (palette::windowBackground);

    // Drawn at the standard size under the children's scale. Where the opaque spectrum lies it is
    // never seen: JUCE leaves what opaque children cover out of the clip by itself, but only for
    // children without a transform.
    if (editorScale != 1.0f)
    {
        g.addTransform (getChildTransform());

        if (spectrum.isVisible() && spectrum.isOpaque())
        {
            g.excludeClipRegion (spectrum.getBounds());

            if (g.isClipEmpty())
                return;
        }
    }

    const auto w = (float) editorWidth;
    const auto h = (float) editorHeight;

    juce::ColourGradient base (palette::backgroundTop, 0.0f, 0.0f, palette::windowBackground, w, h, false);
    base.addColour (0.42, palette::backgroundMid);
    g.setGradientFill (base);
    g.fillRect (0.0f, 0.0f, w, h);

    const auto cx = 0.45f * w, cy = 0.35f * h;
    g.setGradientFill (juce::ColourGradient (palette::ambientGlow, cx, cy, juce::Colour (0x00000000), cx, cy + 0.62f * h, true));
    g.fillRect (0.0f, 0.0f, w, h);

    // Faint diagonal hatch, 22 pixels apart; each line overruns the window at both ends.
    const auto theta = -0.9075712f;
    const auto d = std::sqrt (w * w + h * h);
    const auto n = 2 + (int) (d / 22.0f);
    const auto dx = d * std::cos (theta), dy = d * std::sin (theta);
    g.setColour (palette::hatchLine);

    for (int i = -n; i < n; ++i)
    {
        const auto px = w / 2.0f - 22.0f * (float) i * std::sin (theta);
        const auto py = h / 2.0f + 22.0f * (float) i * std::cos (theta);
        g.drawLine (px - dx, py - dy, px + dx, py + dy, 1.0f);
    }
}

void ClarivoxAudioProcessorEditor::resized()
{
    // A size that the scale gives keeps the scale; any other (the host's handle) shows the
    // largest scale that fits.
    if (juce::Point<int> (getWidth(), getHeight()) != sizeAtScale (editorScale))
        editorScale = scaleForSize (getWidth(), getHeight());

    processorRef.setEditorScale (editorScale);
    showChildrenAtScale();

    // The children's bounds are those of the standard size at every scale.
    const auto w = editorWidth;
    const auto h = editorHeight;
    const auto px = (w - 317) / 2;
    const auto lx = (2 * px + 43) / 2;

    spectrum.setBounds (0, 0, w, h);
    scale.setBounds (0, 0, w, h);
    eqCurve.setBounds (0, 0, w, h);
    eqCurve.nodeLayer.setBounds (0, 0, w, h);
    header.setBounds (0, 0, w, 55);
    bottomPanel.setBounds (px, h - 145, 317, 122);
    learnButton.setBounds (lx, h - 120, 84, 36);
    deltaButton.setBounds (lx + 11, h - 71, 63, 23);
    noiseKnob.setBounds (px + 119, h - 128, 84, 105);
    resonanceKnob.setBounds (px + 214, h - 128, 84, 105);
}

void ClarivoxAudioProcessorEditor::timerCallback()
{
    const auto fs = (float) processorRef.getSampleRate();
    spectrum.sampleRate = fs;

    copyPublishedSpectra();

    if (! deltaButton.active)
        addEqualiserResponse (fs);

    const auto learning = processorRef.getLearningStatus();
    buffer.learning = learning.learning;
    buffer.profileReady = learning.profileReady;
    buffer.learnProgress = sanitised (learning.progress);
    buffer.deltaActive = deltaButton.active;

    smoothSpectra();

    if (wasLearning && ! buffer.learning)
    {
        if (auto* parameter = processorRef.parameters.getParameter (kx3::parameterId (kx3::Param::isLearning)))
            parameter->setValueNotifyingHost (0.0f);

        announceEndOfPass();
    }

    wasLearning = buffer.learning;

    // Only what would look different is repainted: the spectrum when a point of its curves
    // moved, the EQ layer when a band setting changed, the LEARN button and the knobs while they
    // animate or when what they show changed.
    const auto curvesMoved = spectrum.updateCurves();

    if (curvesMoved)
        spectrum.repaint();

    noiseKnob.setBeneathSettled (! curvesMoved);
    resonanceKnob.setBeneathSettled (! curvesMoved);

    if (eqCurve.hasChangedSincePaint())
        eqCurve.repaint();

    for (auto* c : std::initializer_list<kx3::AnimatedControl*> { &learnButton, &noiseKnob, &resonanceKnob })
        if (c->needsRepaint())
            c->repaint();
}

void ClarivoxAudioProcessorEditor::copyPublishedSpectra()
{
    // Never wait for the audio thread: while it holds the spectra the copies keep the last ones
    // taken, and the display is rebuilt from them below.
    processorRef.tryCopyDisplaySpectra (inputCopy.data(), outputCopy.data());

    // The raw output is refilled from the copy on every tick, busy or not, so the EQ overlay is
    // added once to what the engine published rather than again on top of the last tick's.
    for (size_t k = 0; k < (size_t) numBins; ++k)
    {
        buffer.rawInput[k] = sanitised (inputCopy[k]);
        buffer.rawOutput[k] = sanitised (outputCopy[k]);
    }
}

void ClarivoxAudioProcessorEditor::addEqualiserResponse (float sampleRate)
{
    // Before the host prepares the processor there is no rate to place the bands at.
    if (! (sampleRate > 0.0f) || ! std::isfinite (sampleRate))
        return;

    auto& tree = processorRef.parameters;
    const auto read = [&tree] (kx3::Param p, float fallback)
    {
        const auto* value = tree.getRawParameterValue (kx3::parameterId (p));
        return value != nullptr ? value->load() : fallback;
    };

    // Kept inside the parameter's range, whatever the raw value holds.
    const auto readInRange = [&read] (kx3::Param p)
    {
        const auto& definition = kx3::getParameterDefinitions()[(size_t) p];
        return juce::jlimit (definition.minimum, definition.maximum, read (p, definition.defaultValue));
    };

    const auto& bands = kx3::eqBandParameters;

    OverlaySettings settings;
    settings.sampleRate = sampleRate;
    settings.outputGainDb = read (kx3::Param::outputGain, 0.0f);

    for (size_t b = 0; b < bands.size(); ++b)
    {
        auto& band = settings.bands[b];
        band.on = kx3::isSwitchOn (read (bands[b].enabled, 0.0f));

        if (! band.on)
            continue;

        band.frequency = readInRange (bands[b].frequency);
        band.q = readInRange (bands[b].q);
        band.gainDb = readInRange (bands[b].gain);

        // The outer bands' type switch off: band 1 a high-pass, band 4 a low-pass.
        if (bands[b].hasType && ! kx3::isSwitchOn (read (bands[b].type, 0.0f)))
            band.filter = b == 0 ? kx3::EqFilter::highPass : kx3::EqFilter::lowPass;
    }

    // The response is worked out again only when a setting changes; most ticks only add it.
    if (! overlayTotals.has_value() || ! (settings == overlaySettings))
    {
        kx3::EqBiquad active[4];
        int numActive = 0;

        for (const auto& band : settings.bands)
            if (band.on)
                active[numActive++] = kx3::EqBiquad::design (band, sampleRate);

        auto& totals = overlayTotals.emplace();
        totals[0] = 0.0;

        for (int k = 1; k < numBins; ++k)
        {
            const auto omega = juce::MathConstants<double>::twoPi * (double) k / (double) kx3::spectral::frameSize;
            auto total = (double) settings.outputGainDb;

            for (int b = 0; b < numActive; ++b)
                total += active[b].magnitudeDbAt (omega);

            totals[(size_t) k] = total;
        }

        overlaySettings = settings;
    }

    // Bin 0 stays as published.
    for (int k = 1; k < numBins; ++k)
    {
        const auto level = (double) buffer.rawOutput[k] + (*overlayTotals)[(size_t) k] / displayRangeDb;
        buffer.rawOutput[k] = std::isfinite (level) ? (float) juce::jlimit (0.0, 1.0, level) : 0.0f;
    }
}

bool ClarivoxAudioProcessorEditor::OverlaySettings::operator== (const OverlaySettings& other) const noexcept
{
    const auto sameBand = [] (const kx3::EqBand& a, const kx3::EqBand& b)
    {
        return a.on == b.on && a.filter == b.filter && a.frequency == b.frequency && a.gainDb == b.gainDb && a.q == b.q;
    };

    return sampleRate == other.sampleRate && outputGainDb == other.outputGainDb
        && std::equal (bands.begin(), bands.end(), other.bands.begin(), sameBand);
}

void ClarivoxAudioProcessorEditor::smoothSpectra()
{
    // Smoothing squared levels and showing their root keeps decays even on the dB display.
    for (int k = 0; k < numBins; ++k)
    {
        const auto p = buffer.rawInput[k] * buffer.rawInput[k];
        auto c = p > buffer.inputPower[k] ? riseCoefficient : fallCoefficient;
        buffer.inputPower[k] = (1.0f - c) * p + c * buffer.inputPower[k];
        buffer.inputDisplay[k] = std::sqrt (buffer.inputPower[k]);

        const auto q = buffer.rawOutput[k] * buffer.rawOutput[k];
        c = q > buffer.outputPower[k] ? riseCoefficient : fallCoefficient;
        buffer.outputPower[k] = (1.0f - c) * q + c * buffer.outputPower[k];

        // What leaves the plug-in is never drawn above what came in.
        buffer.outputDisplay[k] = std::min (buffer.inputDisplay[k], std::sqrt (buffer.outputPower[k]));
    }
}

//==============================================================================
namespace
{
/** The ring around a control that has the keyboard focus, in the editor's own gold. */
constexpr float focusRingGap = 2.5f;
constexpr float focusRingThickness = 1.5f;
const juce::Colour focusRingColour { 0xffd0aa75 };   // the palette's accent

/** How many of the editor's pixels a point of the control takes: 1 at its normal size. */
float scaleOf (const juce::Component& editor, juce::Component& control)
{
    return editor.getLocalArea (&control, juce::Rectangle<float> (0.0f, 0.0f, 1.0f, 1.0f)).getWidth();
}

juce::Rectangle<float> focusRingArea (const juce::Component& editor, juce::Component& control)
{
    return editor.getLocalArea (&control, control.getLocalBounds().toFloat()).expanded (focusRingGap * scaleOf (editor, control));
}
} // namespace

std::vector<juce::Component*> ClarivoxAudioProcessorEditor::keyboardControls()
{
    if (auto traverser = createKeyboardFocusTraverser())
        return traverser->getAllComponents (this);

    return {};
}

kx3::ControlProxy* ClarivoxAudioProcessorEditor::focusedControl() const
{
    auto* focused = getCurrentlyFocusedComponent();
    return focused != nullptr && isParentOf (focused) ? dynamic_cast<kx3::ControlProxy*> (focused) : nullptr;
}

void ClarivoxAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    // Nothing is drawn unless the keyboard is in use: a mouse press never moves the focus, so a
    // user who never touches the keyboard sees the window as it always was.
    auto* control = focusedControl();

    if (control == nullptr || ! control->showsFocusRing())
        return;

    const auto area = focusRingArea (*this, *control);
    const auto thickness = focusRingThickness * scaleOf (*this, *control);
    g.setColour (focusRingColour);

    if (control->outline == kx3::ControlProxy::Outline::circle)
        g.drawEllipse (area, thickness);
    else
        g.drawRoundedRectangle (area, 2.0f * thickness + 1.0f, thickness);
}

bool ClarivoxAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::tabKey)
        return false;

    auto* focused = focusedControl();

    // JUCE moves the focus on any Tab that nothing used, whatever modifier is held; a Tab with
    // Ctrl, Alt or the Windows key is the host's, so the editor lets go of the focus instead.
    if (kx3::isHostShortcut (key))
    {
        if (focused != nullptr)
            focused->giveAwayKeyboardFocus();

        return false;
    }

    // Into the controls from outside them: the first, or with Shift the last.
    if (focused == nullptr)
    {
        const auto controls = keyboardControls();

        if (controls.empty())
            return false;

        auto* control = key.getModifiers().isShiftDown() ? controls.back() : controls.front();
        control->grabKeyboardFocus();

        if (auto* proxy = dynamic_cast<kx3::ControlProxy*> (control))
            proxy->keyboardUsed();

        return true;
    }

    return false;
}

void ClarivoxAudioProcessorEditor::announceEndOfPass()
{
    if (announcer == nullptr)
        return;

    // A pass that ran its course leaves its progress at the end; one cut short (a state loaded
    // while it ran) leaves the profile as it was.
    const auto completed = buffer.profileReady && buffer.learnProgress >= 1.0f;
    announcer (completed ? profileLearnedAnnouncement : learningAbandonedAnnouncement);
}
