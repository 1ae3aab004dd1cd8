/*
 * Checks the editor's LEARN button, DELTA button and reduction knobs by calling their mouse
 * handlers directly and reading pixels from their painted images. Each animated component gets a
 * clock lambda that returns a counter owned by the fixture, so a test moves time by adding
 * milliseconds to that counter and painting again. The LEARN fixture feeds state through a
 * DisplayBuffer that each button points at. The knob fixture drives the processor's own parameters
 * and counts host notifications with ParameterWatch. Several knob tests paint once before
 * pressing, because a knob that has not yet painted treats a press in its title bar as the start
 * of a drag.
 */
#include "displays/ReductionKnob.h"
#include "ui/Fonts.h"
#include "editor/LearnButtonComponent.h"
#include "editor/NoiseMonitorButton.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "support/ParameterWatch.h"
#include "support/PixelProbes.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

// The LEARN and DELTA buttons and the reduction knobs, driven with mouse events made here and
// painted into images whose pixels are probed. Animation time comes from a clock the tests step.
namespace
{
using Editor = ClarivoxAudioProcessorEditor;

// Builds a single-click event at the point `at`, given in c's own coordinates, with c as both
// event and originating component. It uses the main mouse source and default times, so handlers
// called with it act as if a real press had happened there.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time(), at, juce::Time(), 1, false);
}

// One modifier set per mouse button. The action tests loop over these to show that the button used
// makes no difference.
const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys right { juce::ModifierKeys::rightButtonModifier };
const juce::ModifierKeys middle { juce::ModifierKeys::middleButtonModifier };

/** The component painted over the bottom panel's dark plate, as it is seen in the window. */
juce::Image paintOf (juce::Component& c) { return kx3::test::paintOver (juce::Colour (0xff101726), c); }

using kx3::test::near;

// Exact per-pixel comparison over `area`, stopping at the first pixel that differs. An empty area
// compares equal.
bool samePixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

using kx3::test::ParameterWatch;
} // namespace

//==============================================================================
TEST (LearnAndDeltaActions, AnyButtonOnLearnSwitchesLearningOnAndTheNextBlockStartsAPass)
{
    // Each button gets a fresh processor and editor, so a learn request left over from the
    // previous iteration cannot make the check pass.
    for (const auto& mods : { left, right, middle })
    {
        ClarivoxAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        Editor editor (processor);
        // With the editor's timer stopped, only the events this test sends act on the controls.
        editor.stopTimer();

        editor.learnButton.mouseDown (mouseAt (editor.learnButton, { 10.0f, 10.0f }, mods));
        EXPECT_GT (processor.parameters.getParameter ("isLearning")->getValue(), 0.5f);
        EXPECT_TRUE (processor.learnRequested.load());
        // Pressing only raises the request flag; the engines are still idle until the audio side
        // consumes it.
        EXPECT_FALSE (processor.engines[0].isLearning()) << "the pass starts in the audio thread";

        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        juce::MidiBuffer midi;
        // A single block of silence is enough for processBlock to pick up the request and start
        // learning on both engines.
        processor.processBlock (block, midi);

        EXPECT_TRUE (processor.engines[0].isLearning());
        EXPECT_TRUE (processor.engines[1].isLearning());
    }
}

TEST (LearnAndDeltaActions, EachPressOnDeltaTogglesBothEngines)
{
    ClarivoxAudioProcessor processor;
    Editor editor (processor);
    editor.stopTimer();
    auto& delta = editor.deltaButton;

    // The expected states alternate on, off, on, off even though the button changes. Each press
    // flips DELTA whichever button makes it.
    const struct { juce::ModifierKeys mods; bool on; } presses[] { { left, true }, { left, false }, { right, true }, { middle, false } };

    for (const auto& press : presses)
    {
        delta.mouseDown (mouseAt (delta, { 5.0f, 5.0f }, press.mods));
        EXPECT_EQ (delta.active, press.on);
        EXPECT_EQ (processor.engines[0].isDeltaMode(), press.on);
        EXPECT_EQ (processor.engines[1].isDeltaMode(), press.on);
    }
}

//==============================================================================
TEST (DeltaButtonLook, OnIsTheWarmFaceWithBrightLabelOffTheDarkFaceWithDimLabel)
{
    NoiseMonitorButton button;
    button.setSize (63, 23);

    // The icon and label are centred as one group.
    const auto origin = NoiseMonitorButton::iconOrigin (63.0f, 23.0f, 30.0f);
    EXPECT_FLOAT_EQ (origin.x, 9.0f);
    EXPECT_FLOAT_EQ (origin.y, 6.5f);

    const auto off = paintOf (button);
    // A left press at the origin turns the button on. The same object is painted before and after,
    // so the only difference between the two images is the state.
    button.mouseDown (mouseAt (button, {}, left));
    const auto on = paintOf (button);

    // Left of the icon, below the highlight lines: the face alone.
    EXPECT_TRUE (near (off.getPixelAt (3, 12), juce::Colour (0xff0e1622), 2));
    // When on, the face is a dark warm base with a translucent gold layer over it. When off, it is
    // the plain dark face.
    EXPECT_TRUE (near (on.getPixelAt (3, 12), juce::Colour (0xff1c1000).overlaidWith (juce::Colour (0x1fd0aa75)), 2));

    // The label's strokes: bright gold when on, a dimmer gold when off.
    const auto brightest = [] (const juce::Image& image)
    {
        // A default Colour has red 0, so the first pixel with any red replaces it. The scan box, x
        // 20 to 59 and y 4 to 18, is meant to cover only the label.
        juce::Colour best;

        for (int y = 4; y < 19; ++y)
            for (int x = 20; x < 60; ++x)
                if (image.getPixelAt (x, y).getRed() > best.getRed())
                    best = image.getPixelAt (x, y);

        return best;
    };

    EXPECT_TRUE (near (brightest (on), juce::Colour (0xfff0ca95), 8));
    // The off label is the same gold at alpha 0xd9 over the off face, so its brightest pixel is
    // dimmer than the on colour.
    EXPECT_TRUE (near (brightest (off), juce::Colour (0xff0e1622).overlaidWith (juce::Colour (0xd9c89b5a)), 8));
}

//==============================================================================
namespace
{
class LearnButtonLook : public ::testing::Test
{
protected:
    // Both buttons get the same size and the same clock, so any pixel difference between them
    // comes from their own history alone.
    void SetUp() override
    {
        for (auto* b : { &button, &reference })
        {
            b->setSize (84, 36);
            // The lambda reads `now` each time it is called. Adding to `now` between paints
            // therefore advances the animation.
            b->clock = [this] { return now; };
        }
    }

    juce::Image show (bool learning, bool ready, float progress, LearnButtonComponent& which)
    {
        // The DisplayBuffer is chosen by the button's address, so changing one button's input
        // never touches the other's.
        auto& d = &which == &button ? display : referenceDisplay;
        d.learning = learning;
        d.profileReady = ready;
        d.learnProgress = progress;
        // The button reads the buffer while it paints. Each call is therefore also one step of its
        // state: flash, finished and completedBlend change only through these paints.
        return paintOf (which);
    }

    juce::Image show (bool learning, bool ready, float progress) { return show (learning, ready, progress, button); }

    DisplayBuffer display, referenceDisplay;
    LearnButtonComponent button { &display };
    LearnButtonComponent reference { &referenceDisplay };   // a button that never saw a pass end
    juce::uint32 now = 100000;
};
} // namespace

TEST_F (LearnButtonLook, TheProgressFillHasItsStopsAtSeventyPercentOfTheProgressAndAtTheProgress)
{
    // At zero progress no fill is drawn, so comparing against `plain` isolates the fill alone.
    const auto plain = show (true, false, 0.0f);
    const auto half = show (true, false, 0.5f);

    // Row 2 lies above the letters and the faint streaks; columns 29 and 41 have centres at
    // 0.35 and 0.494 of the width.
    const auto expect = [&] (int x, juce::Colour colour, int tolerance)
    {
        EXPECT_TRUE (near (half.getPixelAt (x, 2), plain.getPixelAt (x, 2).overlaidWith (colour), tolerance)) << "x " << x;
    };

    // Column 29's centre is 29.5/84 ≈ 0.35, which is 70% of progress 0.5: the first stop, at alpha
    // 0.8. Column 41's centre is 41.5/84 ≈ 0.494, just short of the progress: the second stop, at
    // alpha √0.5 ≈ 0.707. Column 83 lies beyond the fill, and overlaying a transparent colour
    // leaves it unchanged.
    expect (29, juce::Colour ((juce::uint8) 40, 100, 245, 0.8f), 4);
    expect (41, juce::Colour ((juce::uint8) 50, 120, 255, std::sqrt (0.5f)), 4);
    expect (83, juce::Colour (0x00000000), 3);
}

TEST_F (LearnButtonLook, NoProgressDrawsNoFillAndAnyProgressIsAtLeastOnePercent)
{
    const auto idle = show (false, false, 0.0f);
    const auto learningAtZero = show (true, false, 0.0f);

    // Only the letters move: above and below them the face is the idle one.
    EXPECT_TRUE (samePixels (idle, learningAtZero, { 0, 0, 84, 5 }));
    EXPECT_TRUE (samePixels (idle, learningAtZero, { 0, 31, 84, 5 }));

    const auto tiny = show (true, false, 0.004f);
    const auto onePercent = show (true, false, 0.01f);
    // A progress of 0.4% draws exactly what 1% draws, yet it still differs from zero: any non-zero
    // progress is raised to 1%.
    EXPECT_TRUE (samePixels (tiny, onePercent, { 0, 0, 84, 36 }));
    EXPECT_FALSE (samePixels (tiny, learningAtZero, { 0, 0, 84, 36 }));
}

TEST_F (LearnButtonLook, APassThatLeavesNoProfileEndsWithoutFlashOrCompletedLook)
{
    show (true, false, 0.4f);
    now += 33;
    // Learning turns off while profileReady is still false, which is a pass ending with no
    // profile.
    const auto after = show (false, false, 0.4f);

    EXPECT_EQ (button.flash, 0.0f);
    EXPECT_FALSE (button.finished);
    EXPECT_EQ (button.completedBlend, 0.0f);
    // The reference is painted at zero progress, so a match also shows that a leftover progress
    // value draws nothing once idle.
    EXPECT_TRUE (samePixels (after, show (false, false, 0.0f, reference), { 0, 0, 84, 36 }));
}

TEST_F (LearnButtonLook, ACompletedPassFlashesFor350MillisecondsAndTurnsCompletedOver600)
{
    // The last learning frame is at 99%. The next paint, 33 ms later, sees the pass end with a
    // profile, and its time becomes `end`.
    show (true, false, 0.99f);
    now += 33;
    const auto end = now;

    // Flash follows (1 − t/350)², so at 175 ms it is 0.5² = 0.25 and from 350 ms it is 0. The
    // blend is t/600, capped at 1 from 600 ms on.
    const struct { juce::uint32 after; float flash, blend; } steps[] {
        { 0, 1.0f, 0.0f },
        { 175, 0.25f, 175.0f / 600.0f },
        { 325, (1.0f - 325.0f / 350.0f) * (1.0f - 325.0f / 350.0f), 325.0f / 600.0f },
        { 350, 0.0f, 350.0f / 600.0f },
        { 599, 0.0f, 599.0f / 600.0f },
        { 600, 0.0f, 1.0f },
        { 2000, 0.0f, 1.0f },
    };

    for (const auto& step : steps)
    {
        now = end + step.after;
        const auto image = show (false, true, 0.99f);
        EXPECT_NEAR (button.flash, step.flash, 1.0e-5f) << step.after << " ms";
        EXPECT_NEAR (button.completedBlend, step.blend, 1.0e-5f) << step.after << " ms";

        // Flashing, the middle is nearly white-cyan; once the blend is complete the button looks
        // as one that found the profile already there.
        const auto centre = image.getPixelAt (40, 33);

        // Only the first frame, at full flash, is checked for the near-white centre.
        if (step.after == 0)
            EXPECT_GT (centre.getRed(), 170) << centre.toDisplayString (false);

        // The reference shows a ready profile without ever seeing a pass end. The two images are
        // identical only once the blend reaches 1, from 600 ms.
        const auto settled = samePixels (image, show (false, true, 0.99f, reference), { 0, 0, 84, 36 });
        EXPECT_EQ (settled, step.after >= 600) << step.after << " ms";
    }

    // A new pass starts from the learning colours again.
    now += 33;
    // The first learning frame after completion clears finished and completedBlend, even though
    // profileReady is still true.
    show (true, true, 0.2f);
    EXPECT_FALSE (button.finished);
    EXPECT_EQ (button.completedBlend, 0.0f);
}

TEST_F (LearnButtonLook, IdleLettersAreStillAndLearningLettersRippleWithTheClock)
{
    const auto idle = show (false, false, 0.0f);
    now += 250;
    // While idle, 250 ms pass without a single pixel changing.
    EXPECT_TRUE (samePixels (idle, show (false, false, 0.0f), { 0, 0, 84, 36 }));

    const auto learning = show (true, false, 0.0f);
    now += 250;
    // While learning, the same 250 ms give a different image, even at zero progress.
    EXPECT_FALSE (samePixels (learning, show (true, false, 0.0f), { 0, 0, 84, 36 }));
}

//==============================================================================
namespace
{
// Parameter ids, title text and colour variant for one knob. Variant 0 lights its dots blue and
// variant 1 lights them red, as the hue test further down measures.
struct KnobSetup
{
    const char* amountId;
    const char* switchId;
    const char* title;
    int variant;
};

const KnobSetup noise { "clarivoxAmount", "nrEnabled", "NOISE", 0 };
const KnobSetup resonance { "resoAmount", "resoEnabled", "RESONANCE", 1 };

class KnobTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so `processor` exists before `knob` is handed its
    // parameters. Keep `processor` declared above `knob`.
    explicit KnobTest (const KnobSetup& s = noise)
        : setup (s), knob (processor.parameters, s.amountId, s.switchId, s.title, s.variant)
    {
        knob.setSize (84, 105);
        knob.clock = [this] { return now; };
    }

    juce::RangedAudioParameter& amount() { return *processor.parameters.getParameter (setup.amountId); }
    juce::RangedAudioParameter& enabled() { return *processor.parameters.getParameter (setup.switchId); }

    // Both values are normalised and go through the host-notifying path. The switch is set first,
    // then the amount.
    void set (float on, float value)
    {
        enabled().setValueNotifyingHost (on);
        amount().setValueNotifyingHost (value);
    }

    void press (juce::Point<float> at, juce::ModifierKeys mods = left) { knob.mouseDown (mouseAt (knob, at, mods)); }
    void dragTo (juce::Point<float> at) { knob.mouseDrag (mouseAt (knob, at, left)); }
    // A release carries no button modifiers, as JUCE reports for mouse-up.
    void release (juce::Point<float> at) { knob.mouseUp (mouseAt (knob, at, {})); }

    KnobSetup setup;
    ClarivoxAudioProcessor processor;
    ReductionKnob knob;
    juce::uint32 now = 50000;
};

struct LitCase
{
    const KnobSetup* setup;
    bool on;
    float amount;
    int lit;                 // dots lit from the lower left
    const char* readout;
};

class KnobLook : public KnobTest, public ::testing::WithParamInterface<LitCase>
{
protected:
    KnobLook() : KnobTest (*GetParam().setup) {}
};
} // namespace

TEST (KnobGeometry, FollowsTheKnobsSizeAndKeepsTheDotCountWithinItsLimits)
{
    // The ring radius is 0.42 × width with a ceiling of 34: 60 gives 25.2 and 20 gives 8.4, while
    // 84 would give 35.28 and is held at 34. The bar sits at x 7.5 with width w − 15 and y h −
    // 25.5, and is 17 tall. The dot count falls with the ring but never below 16.
    const struct { float w, h, cx, cy, ring; juce::Rectangle<float> bar; int dots; float dot; } cases[] {
        { 84.0f, 105.0f, 42.0f, 41.75f, 34.0f, { 7.5f, 79.5f, 69.0f, 17.0f }, 23, 1.224f },
        { 200.0f, 150.0f, 100.0f, 64.25f, 34.0f, { 7.5f, 124.5f, 185.0f, 17.0f }, 23, 1.224f },   // wide: the ring stays
        { 60.0f, 105.0f, 30.0f, 41.75f, 25.2f, { 7.5f, 79.5f, 45.0f, 17.0f }, 17, 1.0f },
        { 20.0f, 105.0f, 10.0f, 41.75f, 8.4f, { 7.5f, 79.5f, 5.0f, 17.0f }, 16, 1.0f },           // never below 16 dots
    };

    for (const auto& c : cases)
    {
        const auto g = ReductionKnob::geometryFor (c.w, c.h);
        EXPECT_FLOAT_EQ (g.cx, c.cx) << c.w;
        EXPECT_FLOAT_EQ (g.cy, c.cy) << c.w;
        EXPECT_FLOAT_EQ (g.ringRadius, c.ring) << c.w;
        EXPECT_FLOAT_EQ (g.bodyRadius, c.ring - 2.0f) << c.w;
        EXPECT_FLOAT_EQ (g.innerRadius, c.ring - 3.0f) << c.w;
        EXPECT_EQ (g.switchArea, c.bar) << c.w;
        EXPECT_EQ (g.dotCount, c.dots) << c.w;
        EXPECT_NEAR (g.dotRadius, c.dot, 1.0e-6f) << c.w;

        // The ring runs from the lower left over the top to the lower right.
        EXPECT_NEAR (g.dotCentre (0).x, c.cx - c.ring * std::sqrt (0.5f), 1.0e-4f);
        EXPECT_NEAR (g.dotCentre (0).y, c.cy + c.ring * std::sqrt (0.5f), 1.0e-4f);
        EXPECT_NEAR (g.dotCentre (g.dotCount - 1).x, c.cx + c.ring * std::sqrt (0.5f), 1.0e-4f);
    }
}

TEST_P (KnobLook, LightsTheDotsUpToTheAmountAndShowsItInTheCentre)
{
    const auto& c = GetParam();
    set (c.on ? 1.0f : 0.0f, c.amount);
    const auto image = paintOf (knob);
    const auto g = ReductionKnob::geometryFor (84.0f, 105.0f);

    for (int i = 0; i < g.dotCount; ++i)
    {
        const auto at = g.dotCentre (i);
        const auto pixel = image.getPixelAt ((int) at.x, (int) at.y);
        // Lit dots are told apart by hue: for noise, blue exceeding red; for resonance, red
        // exceeding green. Either must exceed 80.
        const auto hue = c.setup->variant == 0 ? pixel.getBlue() - pixel.getRed() : pixel.getRed() - pixel.getGreen();
        // The table fixes the lit count. On at 0% lights 1 dot, 50% lights 12 of 23, 100% lights
        // all 23, and off lights none at any amount.
        EXPECT_EQ (hue > 80, i < c.lit) << "dot " << i << ": " << pixel.toDisplayString (false);

        // Unlit: faint white, twice as faint while off, over the plate.
        const auto faintest = juce::Colour (0xff101726);
        // An unlit dot is white at alpha 31 over the plate when on and alpha 15 when off. It must
        // lie between that colour and the bare plate plus 4.
        const auto unlit = faintest.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) (c.on ? 31 : 15)));

        if (i >= c.lit)
        {
            EXPECT_LE (pixel.getGreen(), unlit.getGreen() + 2) << "dot " << i;
            EXPECT_GE (pixel.getGreen(), faintest.getGreen() + 4) << "dot " << i;
        }
    }

    // The readout: white strokes as wide as the text, centred on the knob.
    int leftInk = INT_MAX, rightInk = INT_MIN, count = 0, brightest = 0;

    // The box around the centre holds only the readout. The ink threshold drops from 150 to 40
    // when off because the text is much dimmer then.
    for (int y = 34; y < 50; ++y)
        for (int x = 21; x < 63; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            brightest = std::max (brightest, (int) p.getRed());

            if (p.getRed() > (c.on ? 150 : 40))
            {
                leftInk = std::min (leftInk, x);
                rightInk = std::max (rightInk, x);
                ++count;
            }
        }

    ASSERT_GT (count, 10);
    // The ink span must match the text width in the 12-point bold font to within 2.5 px.
    const auto width = kx3::boldFont (12.0f).getStringWidthFloat (c.readout);
    EXPECT_NEAR (rightInk - leftInk + 1, width, 2.5) << c.readout;
    // The midpoint of the ink span, (left + right + 1) / 2, must sit within 1.5 px of 42, half the
    // knob's width.
    EXPECT_NEAR ((leftInk + rightInk + 1) / 2.0, 42.0, 1.5) << c.readout;
    EXPECT_EQ (brightest > 200, c.on) << "white at alpha 245 when on, 64 when off";
}

INSTANTIATE_TEST_SUITE_P (Table, KnobLook, ::testing::Values (
    LitCase { &noise, true, 0.0f, 1, "0%" },
    LitCase { &noise, true, 1.0f, 23, "100%" },
    LitCase { &noise, true, 0.5f, 12, "50%" },
    LitCase { &noise, false, 1.0f, 0, "100%" },
    LitCase { &resonance, true, 0.7f, 16, "70%" },
    LitCase { &resonance, false, 0.3f, 0, "30%" }),
    [] (const ::testing::TestParamInfo<LitCase>& info)
    {
        const auto& c = info.param;
        // Builds names such as "noiseOn50Percent" from the title, the switch state and the rounded
        // amount.
        return juce::String (c.setup->title).toLowerCase().toStdString() + (c.on ? "On" : "Off")
               + std::to_string (juce::roundToInt (c.amount * 100.0f)) + "Percent";
    });

TEST_F (KnobTest, TheTitleBarShowsTheSwitchAndOnlyAnEnabledSectionAnimates)
{
    // The point (12, 90) lies inside the bar (7.5, 79.5, 69, 17) and clear of the title letters.
    const auto barFace = [] (const juce::Image& image) { return image.getPixelAt (12, 90); };

    set (0.0f, 0.8f);
    const auto off = paintOf (knob);
    now += 700;
    // While the section is off, 700 ms pass without a single pixel of the knob changing.
    EXPECT_TRUE (samePixels (off, paintOf (knob), knob.getLocalBounds())) << "nothing moves while off";
    EXPECT_TRUE (near (barFace (off), juce::Colour (0xff0e1622), 1));

    set (1.0f, 0.8f);
    const auto on = paintOf (knob);
    EXPECT_TRUE (near (barFace (on), juce::Colour (0xff1c1000).overlaidWith (juce::Colour (0x1fd0aa75)), 2));
    now += 700;
    // Only the interior, 11 to 72 on both axes, is compared, since that is where the glow moves.
    EXPECT_FALSE (samePixels (on, paintOf (knob), { 11, 11, 62, 62 })) << "the interior glows and drifts with the clock";

    // The title: bright gold on, dim gold off.
    const auto brightestInBar = [] (const juce::Image& image)
    {
        juce::Colour best;

        for (int y = 82; y < 95; ++y)
            for (int x = 10; x < 74; ++x)
                if (image.getPixelAt (x, y).getRed() > best.getRed())
                    best = image.getPixelAt (x, y);

        return best;
    };

    EXPECT_TRUE (near (brightestInBar (on), juce::Colour (0xfff0ca95), 8));
    // Off, the title is the same gold as DELTA's but at the lower alpha 0x73.
    EXPECT_TRUE (near (brightestInBar (off), juce::Colour (0xff0e1622).overlaidWith (juce::Colour (0x73c89b5a)), 8));
}

TEST_F (KnobTest, ARightClickChangesNothingAndStartsNoDrag)
{
    set (0.0f, 0.4f);
    // Painting first makes the title bar act as a switch, not as a place to start a drag.
    paintOf (knob);
    ParameterWatch amountWatch (&amount()), switchWatch (&enabled());

    // One press lands in the ring and one in the title bar. Neither may react to the right button.
    for (const auto at : { juce::Point<float> (42.0f, 40.0f), juce::Point<float> (42.0f, 88.0f) })
    {
        press (at, right);
        dragTo (at.translated (0.0f, -60.0f));
        release (at);
    }

    EXPECT_FALSE (knob.isDragging());
    // A sum of zero means neither parameter sent a single notification or gesture.
    EXPECT_EQ (amountWatch.changes + amountWatch.begins + switchWatch.changes + switchWatch.begins, 0);
    EXPECT_FLOAT_EQ (amount().getValue(), 0.4f);
    EXPECT_LT (enabled().getValue(), 0.5f);
}

TEST_F (KnobTest, ALeftClickInTheTitleBarTogglesTheSwitchWithoutADrag)
{
    set (0.0f, 0.4f);
    paintOf (knob);
    ParameterWatch amountWatch (&amount()), switchWatch (&enabled());

    for (const bool expectedOn : { true, false, true })
    {
        // The upward drag after a bar press must not move the amount, because the press started no
        // drag.
        press ({ 40.0f, 88.0f });
        EXPECT_FALSE (knob.isDragging());
        dragTo ({ 40.0f, 20.0f });
        release ({ 40.0f, 20.0f });
        EXPECT_EQ (enabled().getValue() > 0.5f, expectedOn);
    }

    // Its edges: the bar is (7.5, 79.5, 69, 17), right and bottom edges outside.
    for (const auto& [at, inBar] : { std::pair { juce::Point<float> (7.5f, 79.5f), true },
                                     std::pair { juce::Point<float> (76.4f, 96.4f), true },
                                     std::pair { juce::Point<float> (76.5f, 88.0f), false },
                                     std::pair { juce::Point<float> (40.0f, 96.5f), false } })
    {
        const auto before = enabled().getValue();
        press (at);
        // A press outside the bar falls to the knob and starts a drag.
        EXPECT_EQ (knob.isDragging(), ! inBar) << at.toString();
        release (at);

        if (inBar)
            EXPECT_NE (enabled().getValue(), before) << at.toString();
    }

    // Toggling the switch sends a change without opening a gesture.
    EXPECT_EQ (switchWatch.begins, 0) << "a switch takes no gesture";
    EXPECT_EQ (amountWatch.changes, 0);
    EXPECT_FLOAT_EQ (amount().getValue(), 0.4f);
}

TEST_F (KnobTest, BeforeItsFirstPaintAPressAnywhereStartsADrag)
{
    // Nothing has been painted yet, so the press in the bar area starts a drag and the switch
    // stays on.
    set (1.0f, 0.4f);
    press ({ 40.0f, 88.0f });
    EXPECT_TRUE (knob.isDragging());
    EXPECT_GT (enabled().getValue(), 0.5f);
    release ({ 40.0f, 88.0f });
}

TEST_F (KnobTest, APressOnADisabledSectionEnablesItAndDragsFromTheCurrentAmount)
{
    set (0.0f, 0.3f);
    paintOf (knob);

    // On a disabled section, a press in the ring turns the section on and starts a drag, but
    // leaves the amount where it was.
    press ({ 42.0f, 40.0f });
    EXPECT_GT (enabled().getValue(), 0.5f);
    EXPECT_TRUE (knob.isDragging());
    EXPECT_FLOAT_EQ (amount().getValue(), 0.3f);

    dragTo ({ 42.0f, 22.0f });
    // 18 px up from y 40 at 180 px per full range gives 0.1, so 0.3 becomes 0.4.
    EXPECT_NEAR (amount().getValue(), 0.4f, 1.0e-6f);
    release ({ 42.0f, 22.0f });
}

TEST_F (KnobTest, DraggingUp180PixelsSweepsTheRangeInOneGesture)
{
    // The value is the start plus the total upward distance since the press, divided by 180, then
    // clamped. In the last case, y 85 is 45 px below 40, so 0.5 − 0.25 = 0.25, even though the
    // earlier position had clamped the value at 1.
    const struct { float start; std::vector<float> ys; float expected; } drags[] {
        { 0.2f, { 30.0f, -10.0f, -50.0f }, 0.7f },       // 90 pixels up from y 40
        { 0.2f, { 60.0f, 100.0f, 200.0f }, 0.0f },       // down past the bottom
        { 0.9f, { 0.0f, -100.0f, -300.0f }, 1.0f },      // up past the top
        { 0.5f, { -300.0f, 85.0f }, 0.25f },             // over the top and back: only the last position counts
    };

    set (1.0f, 0.5f);
    paintOf (knob);

    for (const auto& d : drags)
    {
        amount().setValueNotifyingHost (d.start);
        // The watch is created after the start value is set, so that setup write is not counted.
        ParameterWatch watch (&amount());

        press ({ 42.0f, 40.0f });

        for (const auto y : d.ys)
            dragTo ({ 70.0f, y });   // sideways movement plays no part

        EXPECT_NEAR (amount().getValue(), d.expected, 1.0e-6f) << "from " << d.start;
        // Each press opens exactly one gesture, and only the release closes it.
        EXPECT_EQ (watch.begins, 1);
        EXPECT_EQ (watch.ends, 0) << "the gesture lasts until the button is released";
        release ({ 70.0f, d.ys.back() });
        EXPECT_EQ (watch.begins, 1);
        EXPECT_EQ (watch.ends, 1);
        EXPECT_FALSE (knob.isDragging());
    }

    // A drag event without a press changes nothing.
    const auto before = amount().getValue();
    // After the release no drag is in progress, so a stray drag event leaves the value alone.
    dragTo ({ 42.0f, -100.0f });
    EXPECT_EQ (amount().getValue(), before);
}

TEST (KnobLayout, ANarrowKnobDrawsItsSmallerRingWithTheSameRules)
{
    ClarivoxAudioProcessor processor;
    // At full amount with the section on, every one of the 17 dots must be lit.
    processor.parameters.getParameter ("nrEnabled")->setValueNotifyingHost (1.0f);
    processor.parameters.getParameter ("clarivoxAmount")->setValueNotifyingHost (1.0f);
    ReductionKnob knob (processor.parameters, "clarivoxAmount", "nrEnabled", "NOISE", 0);
    knob.setSize (60, 105);
    const auto image = paintOf (knob);
    const auto g = ReductionKnob::geometryFor (60.0f, 105.0f);
    ASSERT_EQ (g.dotCount, 17);

    for (int i = 0; i < g.dotCount; ++i)
    {
        const auto at = g.dotCentre (i);
        const auto pixel = image.getPixelAt ((int) at.x, (int) at.y);
        EXPECT_GT (pixel.getBlue() - pixel.getRed(), 80) << "dot " << i;
    }

    // After painting, the knob's own switch area matches the geometry calculated for its size.
    EXPECT_EQ (knob.getSwitchArea(), g.switchArea);
}

TEST (KnobTitles, ReadInFullNarrowedWithinTheirBarRatherThanCut)
{
    // An ellipsis ends a cut title in three dots low on the line; a whole title's last letter
    // reaches as far right in its upper half as at its foot. "RESONANCE" is wider than its bar
    // in the plain font.
    ClarivoxAudioProcessor processor;
    // In the 13-point bold font, "RESONANCE" is more than 1 px wider than the 69 px bar, so this
    // test only passes if the title is narrowed.
    ASSERT_GT (kx3::boldFont (13.0f).getStringWidthFloat ("RESONANCE"), 69.0f + 1.0f);

    for (const auto* setup : { &noise, &resonance })
    {
        ReductionKnob knob (processor.parameters, setup->amountId, setup->switchId, setup->title, setup->variant);
        knob.setSize (84, 105);
        processor.parameters.getParameter (setup->switchId)->setValueNotifyingHost (1.0f);
        const auto image = paintOf (knob);

        // The last column with the bright title colour, over all of the line and over its
        // upper half.
        const auto rightmostInk = [&image] (int top, int bottom)
        {
            // Scans from column 83 leftwards and returns the first column with a bright-title
            // pixel anywhere in the rows [top, bottom). Returns −1 if there is none.
            for (int x = 83; x >= 0; --x)
                for (int y = top; y < bottom; ++y)
                    if (image.getPixelAt (x, y).getRed() >= 0x90)
                        return x;

            return -1;
        };

        const auto whole = rightmostInk (80, 97);
        const auto upperHalf = rightmostInk (81, 88);
        // Column 76 is the last one wholly inside the bar, whose right edge is at 76.5.
        EXPECT_LE (whole, 76) << setup->title << " stays inside its bar";
        // An ellipsis puts its dots low on the line, so the upper half would end further left than
        // the whole line does.
        EXPECT_GE (upperHalf, whole - 1) << setup->title << " ends in a letter, not in dots";
    }
}
