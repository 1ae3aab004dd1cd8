/*
 * Tests the plugin editor against a real processor. It covers the refresh tick that copies the
 * channel-0 engine's published spectra into the editor's display buffer, adds the EQ and
 * output-gain overlay and smooths the levels, and it covers the learning, DELTA and switch states
 * the editor mirrors. It also covers the window's layout, z-order, hit testing, dimming, fonts and
 * painted background. Most tests stop the editor's timer and call timerCallback by hand, so each
 * refresh is one step that can be checked. Tests that send events through a window peer need a
 * display.
 */
#include "ui/Fonts.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
using Editor = ClarivoxAudioProcessorEditor;

// ASSERT_TRUE inside a helper only returns from the helper, so a rejected id fails the test but
// the test body still runs on. The id is printed with the failure.
void setParameter (ClarivoxAudioProcessor& processor, const char* id, float plainValue)
{
    ASSERT_TRUE (processor.setParameterValue (id, plainValue)) << id;
}

/** Shows the same level in every bin of each spectrum, as if the channel-0 engine had published it. */
void publishFlat (ClarivoxAudioProcessor& processor, float input, float output)
{
    // Both vectors hold DisplayBuffer::numBins copies of the level, because publishLevels is
    // handed only the raw pointers.
    const std::vector<float> inputLevels (DisplayBuffer::numBins, input), outputLevels (DisplayBuffer::numBins, output);
    processor.engines[0].getAnalysis().publishLevels (inputLevels.data(), outputLevels.data());
}

/** A processor whose channel-0 engine publishes flat spectra, and an editor reading it. The
    rate is set as a host sets it before preparing; no audio runs. */
class EditorRefresh : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Sets only the rate, with no prepareToPlay. That is enough for the editor to map bins to
        // frequencies for the overlay. Without it the sample rate stays 0 and no curve is added,
        // as BeforeTheHostSetsARate shows.
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        editor = std::make_unique<Editor> (processor);
        // The constructor starts a 33 ms timer (see OpensAt945By462). Stopping it keeps the
        // message thread from adding refreshes between the ones a test makes.
        editor->stopTimer();   // ticks are called by the tests, one at a time
    }

    void publish (float input, float output)
    {
        publishFlat (processor, input, output);
    }

    ClarivoxAudioProcessor processor;
    std::unique_ptr<Editor> editor;
};

// One row of the overlay table. It holds the plain parameter values to set, whether the DELTA
// button is active, the flat output level published to every bin, and the rise expected per bin.
struct OverlayCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
    bool delta;
    float published;
    std::vector<std::pair<int, float>> expectedRise;   // bin, rise of rawOutput in display units
};

// Fixture for the parameterised overlay table, with the same processor and editor setup as
// EditorRefresh.
class EqOverlay : public EditorRefresh, public ::testing::WithParamInterface<OverlayCase> {};

} // namespace

TEST_P (EqOverlay, AddsTheEqualiserAndOutputGainToTheOutputSpectrum)
{
    const auto& c = GetParam();

    for (const auto& [id, value] : c.settings)
        setParameter (processor, id, value);

    if (c.delta)
        editor->deltaButton.active = true;

    // Input is always 0.5, so only the output level and the settings change between rows.
    publish (0.5f, c.published);
    editor->timerCallback();

    // Bin k lies at k × 48000 / 2048 Hz (see bin1k below). Bin 43 is about 1008 Hz, so the +18 dB
    // bell at 1 kHz gives it almost the full 0.2. The +9 dB rows give 0.1 in every bin.
    for (const auto& [bin, rise] : c.expectedRise)
        EXPECT_NEAR (editor->buffer.rawOutput[bin] - c.published, rise, 2.0e-4f) << c.name << ", bin " << bin;

    // Bin 0 stays at the published level in every row, whatever the settings.
    EXPECT_FLOAT_EQ (editor->buffer.rawOutput[0], c.published) << c.name << ": bin 0 is never changed";
    EXPECT_EQ (editor->buffer.deltaActive, c.delta);
}

INSTANTIATE_TEST_SUITE_P (Table, EqOverlay, ::testing::Values (
    OverlayCase { "all off", {}, false, 0.5f, { { 1, 0.0f }, { 43, 0.0f }, { 1024, 0.0f } } },
    OverlayCase { "+9 dB output", { { "outputGain", 9.0f } }, false, 0.5f, { { 1, 0.1f }, { 512, 0.1f }, { 1024, 0.1f } } },
    OverlayCase { "+9 dB output, limited at 1", { { "outputGain", 9.0f } }, false, 0.95f, { { 1, 0.05f }, { 1024, 0.05f } } },
    OverlayCase { "1 kHz bell +18 dB Q 1",
                  { { "eq2En", 1.0f }, { "eq2Freq", 1000.0f }, { "eq2Gain", 18.0f }, { "eq2Q", 1.0f } }, false, 0.5f,
                  { { 42, 0.1996f }, { 43, 0.1999f }, { 44, 0.1986f } } },
    OverlayCase { "200 Hz high-pass, limited at 0",
                  { { "eq1En", 1.0f }, { "eq1Type", 0.0f }, { "eq1Freq", 200.0f } }, false, 0.2f,
                  { { 1, -0.2f }, { 2, -0.2f }, { 1000, 0.0f } } },
    OverlayCase { "DELTA on: no overlay",
                  { { "outputGain", 9.0f }, { "eq2En", 1.0f }, { "eq2Gain", 18.0f }, { "eq1En", 1.0f } }, true, 0.5f,
                  { { 1, 0.0f }, { 43, 0.0f }, { 1024, 0.0f } } }));

// Band 4 with type 0 acts as a low-pass here, while band 1 with type 0 is a high-pass in the
// overlay table. The same type value gives the pass filter that suits each end of the band row.
TEST_F (EditorRefresh, LowBinsFallUnderALowPassAndHighBinsUnderAHighPassAtEachEnd)
{
    // Bin 4 is 4 × 23.4 ≈ 94 Hz, well below 2 kHz. Bin 400 is about 9.4 kHz.
    setParameter (processor, "eq4En", 1.0f);
    setParameter (processor, "eq4Type", 0.0f);
    setParameter (processor, "eq4Freq", 2000.0f);
    publish (0.5f, 0.5f);
    editor->timerCallback();

    EXPECT_NEAR (editor->buffer.rawOutput[4], 0.5f, 1.0e-3f);    // 94 Hz passes
    EXPECT_LT (editor->buffer.rawOutput[400], 0.2f);              // 9.4 kHz is cut by about 37 dB
}

// Uses a processor whose rate was never set, with a +9 dB output gain and band 2 on. Every bin of
// rawOutput must stay exactly at the published 0.5, and the smoothed display must hold no NaN or
// infinity.
TEST_F (EditorRefresh, BeforeTheHostSetsARateNoCurveIsOverlaidAndEverythingStaysFinite)
{
    ClarivoxAudioProcessor unprepared;
    Editor fresh (unprepared);
    fresh.stopTimer();
    setParameter (unprepared, "outputGain", 9.0f);
    setParameter (unprepared, "eq2En", 1.0f);
    publishFlat (unprepared, 0.0f, 0.5f);

    fresh.timerCallback();

    EXPECT_EQ (fresh.spectrum.sampleRate, 0.0f);

    for (int k = 0; k < DisplayBuffer::numBins; ++k)
    {
        ASSERT_EQ (fresh.buffer.rawOutput[k], 0.5f) << "bin " << k;
        ASSERT_TRUE (std::isfinite (fresh.buffer.outputDisplay[k])) << "bin " << k;
    }
}

// The displayed level is the square root of a smoothed power. Rising from 0 to a level of 1, one
// tick moves the power 45 % of the way, to 0.45. Falling from 1 to 0, one tick moves it 8 %, to
// 0.92.
TEST_F (EditorRefresh, LevelsRiseFastFallSlowAndTheOutputNeverShowsAboveTheInput)
{
    publish (1.0f, 1.0f);
    editor->timerCallback();
    EXPECT_EQ (editor->spectrum.sampleRate, 48000.0f);
    EXPECT_NEAR (editor->buffer.inputDisplay[100], 0.671f, 5.0e-4f);   // sqrt 0.45
    EXPECT_NEAR (editor->buffer.outputDisplay[100], 0.671f, 5.0e-4f);

    // Sixty more ticks at a level of 1 let both powers settle near 1 before the fall is measured.
    for (int tick = 0; tick < 60; ++tick)
        editor->timerCallback();

    publish (0.0f, 0.0f);
    editor->timerCallback();
    EXPECT_NEAR (editor->buffer.inputDisplay[100], 0.959f, 5.0e-4f);   // sqrt 0.92
    EXPECT_NEAR (editor->buffer.outputDisplay[100], 0.959f, 5.0e-4f);

    // Output above input, settled: shown at the input's level, which keeps its own.
    publish (0.3f, 0.8f);

    for (int tick = 0; tick < 100; ++tick)
        editor->timerCallback();

    // The input has settled at 0.3, and the output display is capped at the input's display.
    // outputPower still holds 0.8² = 0.64, so the cap applies only to what is shown.
    EXPECT_NEAR (editor->buffer.inputDisplay[100], 0.3f, 1.0e-3f);
    EXPECT_FLOAT_EQ (editor->buffer.outputDisplay[100], editor->buffer.inputDisplay[100]);
    EXPECT_NEAR (std::sqrt (editor->buffer.outputPower[100]), 0.8f, 1.0e-3f);
}

// Output gain +9 dB adds 0.1 to rawOutput. The first spectra give 0.25 in and 0.5 + 0.1 = 0.6 out.
// The later ones give 0.75 in and 0.125 + 0.1 = 0.225 out.
TEST_F (EditorRefresh, ABusyLockKeepsTheLastSpectraAndTheNextFreeTickTakesTheNewOnes)
{
    setParameter (processor, "outputGain", 9.0f);
    publish (0.25f, 0.5f);
    editor->timerCallback();
    ASSERT_FLOAT_EQ (editor->buffer.rawInput[10], 0.25f);

    // Published before the lock is taken, so these levels are waiting when the busy ticks run.
    publish (0.75f, 0.125f);

    // The audio thread holds the lock (it is recursive, so it must be another thread).
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    // Plays the audio thread. It holds the analysis lock for as long as the main thread keeps
    // release false.
    std::thread audio ([&]
    {
        // Inside the lock it signals held, then blocks on the condition variable until release is
        // set.
        processor.engines[0].getAnalysis().holdLockWhile ([&]
        {
            std::unique_lock<std::mutex> l (m);
            held = true;
            cv.notify_all();
            cv.wait (l, [&] { return release; });
        });
    });

    {
        // The busy ticks must not start until the other thread really holds the lock.
        std::unique_lock<std::mutex> l (m);
        cv.wait (l, [&] { return held; });
    }

    for (int tick = 0; tick < 3; ++tick)
    {
        editor->timerCallback();
        EXPECT_FLOAT_EQ (editor->buffer.rawInput[10], 0.25f);
        EXPECT_NEAR (editor->buffer.rawOutput[10], 0.6f, 1.0e-6f) << "the overlay is added once, not per busy tick";
    }

    {
        // release is written under m so that the waiting predicate cannot miss it. notify_all
        // follows once the lock is dropped.
        std::lock_guard<std::mutex> l (m);
        release = true;
    }
    cv.notify_all();
    // Joined before the next tick, so the lock is certainly free for it.
    audio.join();

    editor->timerCallback();
    EXPECT_FLOAT_EQ (editor->buffer.rawInput[10], 0.75f);
    EXPECT_NEAR (editor->buffer.rawOutput[10], 0.225f, 1.0e-6f);
}

// Learning runs from the LEARN action through the audio blocks to the end of the pass. The editor
// mirrors learning, profileReady and learnProgress. When learning ends it writes the isLearning
// parameter off exactly once.
TEST (EditorLearning, TheEndOfAPassWritesIsLearningOffOnceAndMirrorsTheFlags)
{
    ClarivoxAudioProcessor processor;
    // Prepared so that processBlock can run the engines.
    processor.prepareToPlay (48000.0, 512);
    Editor editor (processor);
    editor.stopTimer();

    // Counts only the writes of isLearning below one half, that is, its off writes.
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float value) override { if (value < 0.5f) ++offWrites; }
        void parameterGestureChanged (int, bool) override {}
        int offWrites = 0;
    } counter;

    editor.learnButton.onClick();   // the LEARN action
    EXPECT_TRUE (processor.learnRequested.load());

    const auto noise = kx3::test::whiteNoise (512, 0.1f);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    const auto play = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, noise.data(), 512);
        processor.processBlock (block, midi);
    };

    // The first block lets the engine take up the request. The tick after it must show learning
    // with no profile yet.
    play();
    editor.timerCallback();
    ASSERT_TRUE (editor.buffer.learning);
    EXPECT_FALSE (editor.buffer.profileReady);

    // Runs blocks until the engine stops learning, up to 2000. At block 400 the progress is
    // checked to lie strictly between the ends.
    for (int b = 0; b < 2000 && processor.engines[0].isLearning(); ++b)
    {
        play();

        if (b == 400)
        {
            editor.timerCallback();
            EXPECT_GT (editor.buffer.learnProgress, 0.2f);
            EXPECT_LT (editor.buffer.learnProgress, 0.8f);
        }
    }

    ASSERT_FALSE (processor.engines[0].isLearning());

    // The listener is attached only after the pass ends, so the only write it can count is the
    // editor's own.
    auto* isLearning = processor.parameters.getParameter ("isLearning");
    isLearning->addListener (&counter);

    // Three ticks give one off write. The editor writes on the change from learning to not
    // learning, not on each tick.
    for (int tick = 0; tick < 3; ++tick)
        editor.timerCallback();

    isLearning->removeListener (&counter);
    EXPECT_EQ (counter.offWrites, 1);
    EXPECT_FALSE (editor.buffer.learning);
    EXPECT_TRUE (editor.buffer.profileReady);
    EXPECT_FLOAT_EQ (editor.buffer.learnProgress, processor.engines[0].getLearnProgress());
}

//==============================================================================
TEST (EditorWindow, OpensAt945By462WithEveryChildInPlaceAndOrder)
{
    ClarivoxAudioProcessor processor;
    // Created as a host does, through createEditorIfNeeded, and then cast to the concrete editor.
    std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<Editor*> (window.get());
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (editor->getWidth(), 945);
    EXPECT_EQ (editor->getHeight(), 462);
    EXPECT_TRUE (editor->isResizable());   // by the host, to twice the size (DisplayScaleTests)
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 33);

    // Listed in z-order, from back to front. nodeLayer is reached through eqCurve but is the
    // editor's own last child, so it lies above the controls.
    const struct { juce::Component* child; juce::Rectangle<int> bounds; } layout[] {
        { &editor->spectrum,      { 0, 0, 945, 462 } },
        { &editor->scale,         { 0, 0, 945, 462 } },
        { &editor->eqCurve,       { 0, 0, 945, 462 } },
        { &editor->bottomPanel,   { 314, 317, 317, 122 } },
        { &editor->header,        { 0, 0, 945, 55 } },
        { &editor->learnButton,   { 335, 342, 84, 36 } },
        { &editor->deltaButton,   { 346, 391, 63, 23 } },
        { &editor->noiseKnob,     { 433, 334, 84, 105 } },
        { &editor->resonanceKnob, { 528, 334, 84, 105 } },
        { &editor->eqCurve.nodeLayer, { 0, 0, 945, 462 } },
    };

    ASSERT_EQ (editor->getNumChildComponents(), 10);
    // The editor must be visible, because getComponentAt finds only visible components.
    editor->setVisible (true);   // as the host shows it; hit tests only find visible components

    for (int i = 0; i < 10; ++i)
    {
        // Checks each child's index, bounds and visibility against the table.
        EXPECT_EQ (editor->getChildComponent (i), layout[i].child) << "z-order position " << i;
        EXPECT_EQ (layout[i].child->getBounds(), layout[i].bounds) << "z-order position " << i;
        EXPECT_TRUE (layout[i].child->isVisible());
    }

    // At another size every child keeps these bounds; the editor shows them through its scale.
    editor->setSize (1001, 500);

    for (const auto& l : layout)
        EXPECT_EQ (l.child->getBounds(), l.bounds) << "at 1001 x 500";

    // Back to the design size before the hit tests, whose points are in design pixels.
    editor->setSize (945, 462);

    // Where a click lands: the header, the scale, the spectrum and the empty panel let it
    // through to the EQ layer; the controls take their own.
    const struct { juce::Point<int> at; juce::Component* expected; } clicks[] {
        { { 472, 20 },  &editor->eqCurve },       // on the header
        { { 472, 231 }, &editor->eqCurve },       // on the zero line
        { { 320, 430 }, &editor->eqCurve },       // empty panel corner
        { { 425, 330 }, &editor->eqCurve },       // panel between the LEARN button and the knobs
        { { 377, 360 }, &editor->learnButton },
        { { 377, 402 }, &editor->deltaButton },
        { { 475, 386 }, &editor->noiseKnob },
        { { 570, 386 }, &editor->resonanceKnob },
    };

    // getComponentAt returns the front-most component that accepts the point, so the pass-through
    // of the header and panel shows up as eqCurve.
    for (const auto& c : clicks)
        EXPECT_EQ (editor->getComponentAt (c.at), c.expected) << c.at.toString();
}

// Presses are sent through the window peer, so JUCE's own hit tests decide what each press
// reaches. A press on empty space toggles the dimming. A press on any control undims, and a second
// press on a control leaves it undimmed. Dimmed means an alpha of 0.5 on the panel and its four
// controls.
TEST (EditorWindow, ClicksOnEmptySpaceToggleTheDimmingAndAPressOnAControlRestoresIt)
{
    ClarivoxAudioProcessor processor;
    Editor editor (processor);
    editor.setVisible (true);
    // addToDesktop creates the peer that handleMouseEvent needs.
    editor.addToDesktop (0);
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr) << "needs a display (the test script starts Xvfb)";

    juce::int64 time = 1000;
    const auto press = [&] (juce::Point<int> at)
    {
        // Far apart in time, so that no two presses make a double click.
        time += 5000;
        // A left-button press and then a release 50 ms later at the same point make one click.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), juce::ModifierKeys::leftButtonModifier,
                                juce::MouseInputSource::defaultPressure, 0.0f, time);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, 0.0f, time + 50);
    };

    // The components whose alpha follows the dimming.
    juce::Component* group[] { &editor.bottomPanel, &editor.learnButton, &editor.deltaButton, &editor.noiseKnob, &editor.resonanceKnob };
    const auto groupAlpha = [&] (float alpha)
    {
        for (auto* c : group)
            if (std::abs (c->getAlpha() - alpha) > 1.0f / 255.0f)   // kept as a byte
                return false;
        return true;
    };

    ASSERT_TRUE (groupAlpha (1.0f));

    // Worked sequence: analyser dims, header undims, panel corner dims, then two presses on the
    // noise knob both leave it undimmed, since a control sets the state rather than toggling it.
    const struct { const char* what; juce::Point<int> at; bool dimmedAfter; } steps[] {
        { "empty analyser",       { 200, 150 }, true },
        { "header",               { 472, 20 },  false },
        { "empty panel corner",   { 320, 430 }, true },
        { "noise knob",           { 475, 386 }, false },
        { "noise knob again",     { 475, 386 }, false },
        { "analyser",             { 800, 300 }, true },
        { "LEARN",                { 377, 360 }, false },
        { "empty panel",          { 425, 330 }, true },
        { "DELTA",                { 377, 402 }, false },
        { "analyser",             { 100, 100 }, true },
        { "resonance knob",       { 570, 386 }, false },
    };

    for (const auto& step : steps)
    {
        press (step.at);
        EXPECT_EQ (editor.panelDimmed, step.dimmedAfter) << "after a press on the " << step.what;
        EXPECT_TRUE (groupAlpha (step.dimmedAfter ? 0.5f : 1.0f)) << "after a press on the " << step.what;
    }

    editor.removeFromDesktop();
}

// DELTA mode lives in the engines, not in the editor. Toggling the button sets both engines, and
// an editor opened later reads the button's state back from them. Dimming and the display buffers
// are not carried over.
TEST (EditorWindow, DeltaReachesBothEnginesAndANewEditorStartsCleanButShowsWhatIsHeard)
{
    ClarivoxAudioProcessor processor;

    {
        Editor editor (processor);
        EXPECT_FALSE (editor.deltaButton.active);
        editor.deltaButton.onToggle (true);
        EXPECT_TRUE (processor.engines[0].isDeltaMode());
        EXPECT_TRUE (processor.engines[1].isDeltaMode());
        // Dims the panel before the editor is destroyed, to show that a new editor does not take
        // the dimming over.
        editor.setPanelDimmed (true);
        editor.deltaButton.onToggle (false);
        EXPECT_FALSE (processor.engines[0].isDeltaMode());
        EXPECT_FALSE (processor.engines[1].isDeltaMode());
        // Left on when the editor goes away, so the engines still play the removed signal.
        editor.deltaButton.onToggle (true);
    }

    // The engines still play the removed signal: the reopened button says so, and its next
    // press turns it off in both.
    Editor fresh (processor);
    EXPECT_FALSE (fresh.panelDimmed);
    EXPECT_EQ (fresh.bottomPanel.getAlpha(), 1.0f);
    EXPECT_TRUE (fresh.deltaButton.active);
    EXPECT_FALSE (fresh.wasLearning);

    // A new editor has shown nothing yet, so the three buffers must sum to exactly 0 in every bin.
    for (int k = 0; k < DisplayBuffer::numBins; ++k)
        ASSERT_EQ (fresh.buffer.inputDisplay[k] + fresh.buffer.rawOutput[k] + fresh.buffer.outputPower[k], 0.0f);

    // A left-button mouseDown sent straight to the button flips it from active to off, and both
    // engines follow.
    fresh.deltaButton.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys::leftButtonModifier,
                                                   1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &fresh.deltaButton, &fresh.deltaButton,
                                                   juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_FALSE (fresh.deltaButton.active);
    EXPECT_FALSE (processor.engines[0].isDeltaMode());
    EXPECT_FALSE (processor.engines[1].isDeltaMode());
}

//==============================================================================
TEST (EditorLook, FontsComeFromTheEmbeddedInterFiles)
{
    // Each factory must return the embedded Inter face of its style. The font it builds must use
    // that same typeface object. A request for 14 gives a font whose height is 14.7.
    const struct { juce::Typeface::Ptr typeface; juce::Font font; const char* style; } fonts[] {
        { kx3::boldTypeface(),    kx3::boldFont (14.0f),    "Bold" },
        { kx3::regularTypeface(), kx3::regularFont (14.0f), "Regular" },
    };

    for (const auto& f : fonts)
    {
        ASSERT_NE (f.typeface, nullptr) << f.style;
        EXPECT_EQ (f.typeface->getName(), "Inter") << f.style;
        EXPECT_EQ (f.typeface->getStyle(), f.style);
        EXPECT_FLOAT_EQ (f.font.getHeight(), 14.7f) << f.style;
        EXPECT_EQ (f.font.getTypefacePtr(), f.typeface) << f.style;
    }

    // The same typeface object every time, and bold really is wider than regular.
    EXPECT_EQ (kx3::boldTypeface(), kx3::boldTypeface());
    // Bold must measure wider than regular for the same text and size.
    EXPECT_GT (kx3::boldFont (26.0f).getStringWidthFloat ("CLARIVOX"), kx3::regularFont (26.0f).getStringWidthFloat ("CLARIVOX"));
}

TEST (EditorLook, HeaderTitleStaysCentredAsOneLineAtAnyWidth)
{
    // Snapshots a lone header at three widths and finds the columns of the title's ink.
    for (const int width : { 945, 300, 120 })
    {
        HeaderComponent header;
        header.setSize (width, 55);
        const auto image = header.createComponentSnapshot (header.getLocalBounds());

        // left and right start past each other, so the ASSERT below fails when no ink is found.
        int left = width, right = -1, inkAtEdges = 0;

        // A pixel counts as title ink when its alpha and its red channel both pass the fixed
        // thresholds.
        for (int y = 0; y < 55; ++y)
            for (int x = 0; x < width; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0xc8 && image.getPixelAt (x, y).getRed() > 0x90)
                {
                    left = std::min (left, x);
                    right = std::max (right, x);
                    inkAtEdges += (x == 0 || x == width - 1) ? 1 : 0;
                }

        ASSERT_GE (right, left) << "width " << width;

        // At 300 pixels or wider, the ink's midpoint must lie within 3 pixels of the centre
        // column. At 120 the ink must touch an edge column, which shows that the line is clipped
        // rather than wrapped or moved.
        if (width >= 300)
            EXPECT_NEAR ((left + right) / 2.0, (width - 1) / 2.0, 3.0) << "width " << width;
        else
            EXPECT_GT (inkAtEdges, 0) << "too narrow: the line is clipped at both sides, not moved";
    }
}

TEST (EditorLook, BackgroundIsTheGradientGlowAndHatchOfThePalette)
{
    ClarivoxAudioProcessor processor;
    Editor editor (processor);
    // The look-and-feel background colour equals the gradient's bottom-right end below.
    EXPECT_EQ (editor.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0xff0c1018));

    // The editor's own layer, without the children painted over it.
    juce::Image image (juce::Image::RGB, 945, 462, true);
    {
        // The graphics context is scoped so that it is done with the image before the pixels are
        // read.
        juce::Graphics g (image);
        editor.paint (g);
    }

    // The hatch only brightens, so the darkest pixel of a small square is the layer beneath it.
    const auto expect = [&] (int x, int y, juce::Colour expected, int tolerance)
    {
        auto actual = image.getPixelAt (x, y);

        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (image.getBounds().contains (x + dx, y + dy) && image.getPixelAt (x + dx, y + dy).getBrightness() < actual.getBrightness())
                    actual = image.getPixelAt (x + dx, y + dy);

        // The largest difference over the three channels is checked against the tolerance.
        const auto d = std::max ({ std::abs (actual.getRed() - expected.getRed()),
                                   std::abs (actual.getGreen() - expected.getGreen()),
                                   std::abs (actual.getBlue() - expected.getBlue()) });
        EXPECT_LE (d, tolerance) << "at " << x << ", " << y << ": " << actual.toDisplayString (false)
                                 << " against " << expected.toDisplayString (false);
    };

    // The linear gradient's ends: backgroundTop in the top-left corner, windowBackground in
    // the bottom-right (far outside the glow; the hatch adds at most a step).
    expect (0, 0, juce::Colour (0xff1e2430), 2);
    expect (944, 461, juce::Colour (0xff0c1018), 2);

    // The middle stop lies at 0.42 of the diagonal, here outside the glow's reach (x 270).
    const auto t = 0.42;
    // On a linear gradient from (0,0) to (W,H), a point lies at fraction t where (xW + yH) / (W² +
    // H²) = t, so y = (t(W² + H²) − xW) / H. Here (0.42 × 1106469 − 255150) / 462 ≈ 453.6, which
    // rounds to y 454.
    const int x = 270, y = (int) std::round ((t * (945.0 * 945.0 + 462.0 * 462.0) - x * 945.0) / 462.0);
    ASSERT_GE (y, 0);
    expect (x, y, juce::Colour (0xff141a24), 2);

    // The glow: at its centre (0.45 w, 0.35 h) the amber 0x33784108 lies over the gradient.
    const auto cx = juce::roundToInt (0.45 * 945), cy = juce::roundToInt (0.35 * 462);
    // Rebuilds the same three-stop gradient with no glow or hatch, as the reference for the glow
    // and the hatch checks.
    juce::Image plain (juce::Image::RGB, 945, 462, true);
    {
        juce::Graphics g (plain);
        juce::ColourGradient base (juce::Colour (0xff1e2430), 0, 0, juce::Colour (0xff0c1018), 945, 462, false);
        base.addColour (0.42, juce::Colour (0xff141a24));
        g.setGradientFill (base);
        g.fillAll();
    }
    // The expected colour is the reference pixel with the glow colour overlaid, within 3 steps.
    expect (cx, cy, plain.getPixelAt (cx, cy).overlaidWith (juce::Colour (0x33784108)), 3);

    // The hatch: faint lines 22 pixels apart; along a row the brightness ripples with them.
    int brighter = 0;

    // Counts the pixels on row 440, from x 700 to 899, that are brighter than the reference. The
    // count must be above 5 and below 100 of the 200, which rules out both no hatch and an even
    // brightening.
    for (int px = 700; px < 900; ++px)
        if (image.getPixelAt (px, 440).getBrightness() > plain.getPixelAt (px, 440).getBrightness() + 0.001f)
            ++brighter;

    EXPECT_GT (brighter, 5);
    EXPECT_LT (brighter, 100);
}

//==============================================================================
// A host may send any value between 0 and 1 to a switch, 0.5 included (a normalised value from
// automation). JUCE's switch parameters count it as on, and so does the audio, which reads the
// value they hand on (1); every display must agree.
TEST (SwitchAtOneHalf, IsOnForTheAudioAndForEveryDisplayAlike)
{
    using kx3::Param;
    ClarivoxAudioProcessor processor;
    // The rate is set and the processor prepared, so the overlay has a sample rate and the engines
    // are ready.
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    const Param switches[] { Param::nrEnabled, Param::resoEnabled, Param::eq1En, Param::eq1Type, Param::eq2En,
                             Param::eq3En, Param::eq4En, Param::eq4Type };

    // Sends the normalised value 0.5 through the host path to all eight switches.
    for (const auto p : switches)
        processor.parameters.getParameter (kx3::parameterId (p))->setValueNotifyingHost (0.5f);

    // Only band 2 boosts: the one band the overlay may show.
    for (const auto p : { Param::eq1En, Param::eq3En, Param::eq4En })
        processor.setParameterValue (p, 0.0f);

    processor.setParameterValue (Param::eq2Gain, 12.0f);

    Editor editor (processor);
    editor.stopTimer();

    // Each switch left at one half must read as 1.0 through getParameterValue and as on through
    // isSwitchOn.
    for (const auto p : { Param::nrEnabled, Param::resoEnabled, Param::eq1Type, Param::eq2En, Param::eq4Type })
    {
        EXPECT_EQ (processor.getParameterValue (p), 1.0f) << kx3::parameterId (p) << ": what the audio thread reads";
        EXPECT_TRUE (processor.isSwitchOn (p)) << kx3::parameterId (p);
    }

    // The knobs' switches and the EQ layer.
    EXPECT_TRUE (editor.noiseKnob.switchControl.isOn());
    EXPECT_TRUE (editor.resonanceKnob.switchControl.isOn());
    // The eqCurve methods take zero-based band indices, so 1 is band 2, and 0 and 3 are bands 1
    // and 4.
    EXPECT_TRUE (editor.eqCurve.isBandOn (1));
    EXPECT_TRUE (editor.eqCurve.isBandPeak (0)) << "band 1's type at one half is the peak";
    EXPECT_TRUE (editor.eqCurve.isBandPeak (3)) << "band 4's type at one half is the peak";
    EXPECT_FALSE (editor.eqCurve.responseCurve (945.0f, 462.0f).empty()) << "band 2 is drawn";

    // The output spectrum gets band 2's boost.
    std::vector<float> level (DisplayBuffer::numBins, 0.5f);
    processor.engines[0].getAnalysis().publishLevels (level.data(), level.data());
    editor.timerCallback();
    // round(1000 × 2048 / 48000) = round(42.67) = 43.
    const auto bin1k = juce::roundToInt (1000.0 * 2048.0 / 48000.0);
    // Band 2's 12 dB boost must lift the flat 0.5 in that bin above 0.6.
    EXPECT_GT (editor.buffer.rawOutput[bin1k], 0.6f);

    // A press on a switch at one half turns it off, as it would one that is on.
    editor.noiseKnob.toggleSwitch();
    editor.eqCurve.toggleBand (1);
    EXPECT_FALSE (processor.isSwitchOn (Param::nrEnabled));
    EXPECT_FALSE (processor.isSwitchOn (Param::eq2En));
}
