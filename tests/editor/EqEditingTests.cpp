/*
 * Tests the mouse editing of the EQ curve component. It covers node drags, the selected band's
 * panel rows, toggle and type buttons, the wheel and double clicks, and the panel's placement and
 * value texts. GestureLog listens to every parameter whose ID starts with "eq" and counts changes,
 * gesture begins and gesture ends by ID, so a test can require that an action touched only the
 * expected parameters, each within one gesture. EqEditing drives a lone 945 × 462 component with
 * events made by mouseAt. It paints after selecting, because painting lays out the panel that rows
 * and buttons are hit-tested against. NodesInTheWindow puts the whole editor on the desktop, so
 * that whatever lies above a node gets its share of the presses.
 */
#include "displays/DisplayAxes.h"
#include "displays/EQCurveComponent.h"
#include "support/PixelProbes.h"
#include "ui/Palette.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include "support/WindowMouse.h"

#include <gtest/gtest.h>

#include <map>

// Editing the EQ bands with the mouse: node drags, the panel's rows, toggles and type buttons,
// the wheel and double clicks, each checked for the values it writes and the host gestures
// around them. Events are made here and handed to the component, except where the order JUCE
// delivers a double click in matters.
namespace
{
// The editor's design size, which the component is given and the axis helpers take.
constexpr int width = 945, height = 462;

// The event has the left button down. Its position is in the component's own coordinates, and it
// names the component as both event and original component. The time is left at zero, so double
// clicks are set only through the clicks count.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, int clicks = 1)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time(), at,
                             juce::Time(), clicks, false);
}

/** What every band parameter hears: value changes and gestures, by parameter ID. */
class GestureLog : private juce::AudioProcessorParameter::Listener
{
public:
    // Watches only RangedAudioParameters whose ID starts with "eq". Each one is kept in watched so
    // that the destructor can detach from it.
    explicit GestureLog (juce::AudioProcessorValueTreeState& tree)
    {
        for (auto* p : tree.processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID().startsWith ("eq"))
            {
                ranged->addListener (this);
                watched.push_back (ranged);
            }
    }

    // A log must be destroyed before the processor's parameters. In these tests each log is a
    // local made after the processor, so it goes first.
    ~GestureLog() override
    {
        for (auto* p : watched)
            p->removeListener (this);
    }

    struct Counts { int changes = 0, begins = 0, ends = 0; };

    // Uses find, not the map's own operator[], so that reading an ID never touched returns zeros
    // and adds no entry.
    Counts operator[] (const juce::String& id) const
    {
        const auto found = counts.find (id);
        return found != counts.end() ? found->second : Counts {};
    }

    /** True when exactly `ids` were touched, each within one gesture, and nothing else. */
    ::testing::AssertionResult onlyGestures (std::initializer_list<const char*> ids) const
    {
        for (const auto& [id, c] : counts)
        {
            const auto& touched = id;   // a lambda may not capture a structured binding in C++17
            const bool expected = std::find_if (ids.begin(), ids.end(), [&] (const char* e) { return touched == e; }) != ids.end();

            if (! expected && (c.changes + c.begins + c.ends) > 0)
                return ::testing::AssertionFailure() << id << " was touched";

            if (expected && (c.begins != 1 || c.ends != 1))
                return ::testing::AssertionFailure() << id << ": " << c.begins << " begins, " << c.ends << " ends";
        }

        for (const auto* id : ids)
            if (counts.find (id) == counts.end())
                return ::testing::AssertionFailure() << id << " had no gesture";

        return ::testing::AssertionSuccess();
    }

    // True only when no watched parameter heard any change or gesture, since entries are made only
    // by events.
    bool nothing() const { return counts.empty(); }

private:
    // The listener is given a parameter index, which idOf maps back to an ID before counting.
    void parameterValueChanged (int index, float) override { ++counts[idOf (index)].changes; }
    void parameterGestureChanged (int index, bool starting) override { ++(starting ? counts[idOf (index)].begins : counts[idOf (index)].ends); }

    // Finds the ID by a linear search of the watched parameters. An index that matches none is
    // counted under the empty ID.
    juce::String idOf (int index) const
    {
        for (auto* p : watched)
            if (p->getParameterIndex() == index)
                return p->getParameterID();

        return {};
    }

    std::vector<juce::RangedAudioParameter*> watched;
    std::map<juce::String, Counts> counts;
};

class EqEditing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        eq.setSize (width, height);
        // Counts the clicks the component reports as landing on empty space.
        eq.onBackgroundClick = [this] { ++backgroundClicks; };
    }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.parameters.getParameter (id); }
    // Turns the stored normalised value back into a plain value through the parameter's own range.
    float plain (const char* id) { auto& p = parameter (id); return p.convertFrom0to1 (p.getValue()); }
    void set (const char* id, float value) { processor.setParameterValue (id, value); }

    // These helpers call the component's handlers directly, so no window hit test takes part.
    void press (juce::Point<float> at) { eq.mouseDown (mouseAt (eq, at)); }
    void dragTo (juce::Point<float> at) { eq.mouseDrag (mouseAt (eq, at)); }
    void release (juce::Point<float> at) { eq.mouseUp (mouseAt (eq, at)); }
    void click (juce::Point<float> at) { press (at); release (at); }

    // The position is fixed at (10, 10). In these tests the wheel acts on the selected band, not
    // on whatever lies under the pointer.
    void wheel (float deltaY)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        eq.mouseWheelMove (mouseAt (eq, { 10.0f, 10.0f }), details);
    }

    /** Selects a band by clicking its node and paints, which lays out the panel. */
    void selectByClick (int band)
    {
        // Clicks the centre that nodePosition reports for the band.
        click (eq.nodePosition (band));
        ASSERT_EQ (eq.getSelectedBand(), band);
        paint();
    }

    void paint()
    {
        juce::Image image (juce::Image::RGB, width, height, true);
        juce::Graphics g (image);
        eq.paintEntireComponent (g, true);
    }

    ClarivoxAudioProcessor processor;
    // Declared after processor, so the parameter tree exists when the component is built from it.
    EQCurveComponent eq { processor.parameters };
    int backgroundClicks = 0;
};
} // namespace

TEST_F (EqEditing, ANodeDraggedFarOutsideStopsAtTheRangesEnds)
{
    // The first two targets lie thousands of pixels outside, so the values must stop at 20 kHz and
    // +18 dB, or 20 Hz and −18 dB. The third lies inside and lands on 1 kHz and +6 dB.
    const struct { juce::Point<float> to; float frequency, gain; } drags[] {
        { { 5000.0f, -5000.0f }, 20000.0f, 18.0f },
        { { -5000.0f, 5000.0f }, 20.0f, -18.0f },
        { { 535.175f, 154.5f }, 1000.0f, 6.0f },   // back inside: x of 1 kHz, y of +6 dB
    };

    for (const auto& d : drags)
    {
        // Each drag starts at 1 kHz and 0 dB. The log is made after these writes, so they are not
        // counted.
        set ("eq2Freq", 1000.0f);
        set ("eq2Gain", 0.0f);
        GestureLog log (processor.parameters);
        const auto start = eq.nodePosition (1);

        press (start);
        EXPECT_EQ (eq.getDraggedNode(), 1);
        // A move to an inside point first, so that the clamping is seen on a drag already under
        // way.
        dragTo ({ 700.0f, 100.0f });
        dragTo (d.to);
        release (d.to);

        EXPECT_NEAR (plain ("eq2Freq"), d.frequency, 0.11f) << d.to.toString();
        EXPECT_NEAR (plain ("eq2Gain"), d.gain, 0.051f) << d.to.toString();
        // Frequency and gain must each be exactly one gesture, however many moves the drag has.
        EXPECT_TRUE (log.onlyGestures ({ "eq2Freq", "eq2Gain" }));
        EXPECT_EQ (eq.getDraggedNode(), -1);
        EXPECT_EQ (eq.getSelectedBand(), 1);
    }

    EXPECT_EQ (backgroundClicks, 0);
}

// Worked from the table: gain 0 dB sits at 0.5, and +100 px of 200 gives 1.0. 20 kHz sits at 1.0,
// and −75 px of 300 gives 0.75. Q 0.1 sits at 0, and 50 px of 200 gives 0.25.
TEST_F (EqEditing, RowDragsMoveTheNormalisedValueByThePixelsAcross)
{
    // 300 pixels sweep the frequency row, 200 the gain and Q rows; only x counts.
    const struct { const char* id; float startPlain; float dx; float expected; } drags[] {
        { "eq2Freq", 20.0f, 300.0f, 1.0f },
        { "eq2Freq", 20.0f, 150.0f, 0.5f },
        { "eq2Freq", 20000.0f, -75.0f, 0.75f },
        { "eq2Gain", 0.0f, 100.0f, 1.0f },     // +18 dB
        { "eq2Gain", 0.0f, -100.0f, 0.0f },    // -18 dB
        { "eq2Gain", 0.0f, -400.0f, 0.0f },    // limited
        { "eq2Q", 0.1f, 50.0f, 0.25f },
    };

    selectByClick (1);
    // panelLayoutFor is static and depends only on the band and the width. It must match the area
    // the painted component laid out.
    const auto panel = EQCurveComponent::panelLayoutFor (1, (float) width);
    ASSERT_EQ (eq.getPanelArea(), panel.panel);

    for (const auto& d : drags)
    {
        set (d.id, d.startPlain);
        const auto id = juce::String (d.id);
        // Picks the row from the ID's ending, so the press lands on that row's centre.
        const auto row = id.endsWith ("Freq") ? panel.frequencyRow : id.endsWith ("Gain") ? panel.gainRow : panel.qRow;
        const auto start = row.getCentre();
        GestureLog log (processor.parameters);

        press (start);
        EXPECT_TRUE (eq.isDraggingRow());
        // The two moves differ by +40 and −90 in y, so a result that depends on y would show.
        dragTo (start.translated (d.dx / 2.0f, 40.0f));
        dragTo (start.translated (d.dx, -90.0f));
        // Read before the release, so the value must already be written while dragging.
        EXPECT_NEAR (parameter (d.id).getValue(), d.expected, 1.0e-3f) << d.id << " by " << d.dx;   // within the parameter's step
        release (start.translated (d.dx, -90.0f));

        EXPECT_FALSE (eq.isDraggingRow());
        EXPECT_TRUE (log.onlyGestures ({ d.id }));
        EXPECT_EQ (eq.getSelectedBand(), 1);
    }

    // The release is sent at the origin, far from the row. The value reached by the drag must
    // stand.
    set ("eq2Gain", 0.0f);
    press (panel.gainRow.getCentre());
    dragTo (panel.gainRow.getCentre().translated (100.0f, 0.0f));
    release ({});
    EXPECT_NEAR (plain ("eq2Gain"), 18.0f, 1.0e-4f);
    EXPECT_EQ (backgroundClicks, 0);
}

TEST_F (EqEditing, TheWheelStepsTheSelectedBandsQByHalfAUnitWithinItsRange)
{
    set ("eq3Q", 1.0f);
    {
        GestureLog log (processor.parameters);
        // Nothing is selected yet, so the wheel writes nothing.
        wheel (1.0f);
        EXPECT_TRUE (log.nothing()) << "no band selected";
    }

    selectByClick (2);

    // Starting from 1.0: +1 gives 1.5 and −0.5 gives 1.25. ±100 stops at the range ends, 10 and
    // 0.1.
    const struct { float deltaY, q; } steps[] { { 1.0f, 1.5f }, { -0.5f, 1.25f }, { 100.0f, 10.0f }, { -100.0f, 0.1f } };

    for (const auto& s : steps)
    {
        GestureLog log (processor.parameters);
        wheel (s.deltaY);
        EXPECT_NEAR (plain ("eq3Q"), s.q, 0.006f) << "deltaY " << s.deltaY;
        EXPECT_TRUE (log.onlyGestures ({ "eq3Q" }));
    }
}

TEST_F (EqEditing, TheToggleAndTypeButtonsAreEachOneGesture)
{
    // Band 1 has type buttons, so it is the one selected.
    selectByClick (0);
    const auto panel = EQCurveComponent::panelLayoutFor (0, (float) width);

    // The enable toggle flips its value on each press. A type button sets its type, so pressing
    // PEAK twice leaves PEAK, and each press is still one gesture.
    const struct { juce::Rectangle<float> target; const char* id; bool on; } presses[] {
        { panel.enableToggle, "eq1En", true },
        { panel.enableToggle, "eq1En", false },
        { panel.typeButtons[1], "eq1Type", true },    // PEAK
        { panel.typeButtons[1], "eq1Type", true },
        { panel.typeButtons[0], "eq1Type", false },   // HPF
    };

    for (const auto& p : presses)
    {
        GestureLog log (processor.parameters);
        click (p.target.getCentre());
        // Painted after each click so that the panel's layout is current for the next one.
        paint();
        EXPECT_EQ (parameter (p.id).getValue() >= 0.5f, p.on) << p.id;
        EXPECT_TRUE (log.onlyGestures ({ p.id }));
        EXPECT_EQ (eq.getSelectedBand(), 0);
    }

    // The middle bands' panels end at y 164 and have no type buttons: where band 1's would be is
    // empty space.
    selectByClick (2);
    EXPECT_EQ (eq.getPanelArea().getBottom(), 164.0f);
    GestureLog log (processor.parameters);
    click (EQCurveComponent::panelLayoutFor (2, (float) width).panel.getTopLeft().translated (40.0f, 110.0f));
    EXPECT_TRUE (log.nothing());
    EXPECT_EQ (eq.getSelectedBand(), -1);
    EXPECT_EQ (backgroundClicks, 1);
}

TEST_F (EqEditing, APressOnThePanelsBackgroundChangesNothingEvenOverANode)
{
    selectByClick (0);

    // Band 3's node moved under band 1's panel, right of the title.
    const auto panel = eq.getPanelArea();
    const juce::Point<float> spot { panel.getX() + 100.0f, 72.0f };
    set ("eq3Freq", kx3::axes::xToFrequency (spot.x, (float) width));
    set ("eq3Gain", kx3::axes::yToGain (spot.y, (float) height));
    ASSERT_EQ (eq.hitTestNode (spot), 2);

    GestureLog log (processor.parameters);
    // The panel takes the press before the node beneath it does. Nothing is written, the selection
    // stays, no drag or row drag starts, and no background click is reported.
    press (spot);
    dragTo (spot.translated (80.0f, 80.0f));
    release (spot.translated (80.0f, 80.0f));

    EXPECT_TRUE (log.nothing());
    EXPECT_EQ (eq.getSelectedBand(), 0);
    EXPECT_EQ (eq.getDraggedNode(), -1);
    EXPECT_FALSE (eq.isDraggingRow());
    EXPECT_EQ (backgroundClicks, 0);
}

TEST_F (EqEditing, AClickOnEmptySpaceClearsTheSelectionAndReportsItOnce)
{
    selectByClick (3);
    GestureLog log (processor.parameters);
    // The click on empty space deselects band 4 and is reported once, with no parameter touched.
    click ({ 400.0f, 300.0f });
    EXPECT_EQ (eq.getSelectedBand(), -1);
    EXPECT_EQ (backgroundClicks, 1);
    EXPECT_TRUE (log.nothing());

    // With nothing selected the old panel's place is empty space too.
    click (EQCurveComponent::panelLayoutFor (3, (float) width).qRow.getCentre());
    EXPECT_EQ (backgroundClicks, 2);
    EXPECT_TRUE (log.nothing());
}

TEST_F (EqEditing, NodesOfBandsThatAreOnWinOverOverlappingOnesThatAreOff)
{
    set ("eq2Freq", 1000.0f);
    // With both bands off, the midpoint between the two nodes goes to index 1. Once band 3 is on,
    // the same point goes to index 2.
    set ("eq3Freq", 1050.0f);   // 6.7 pixels to the right
    const auto between = (eq.nodePosition (1) + eq.nodePosition (2)) / 2.0f;

    EXPECT_EQ (eq.hitTestNode (between), 1);
    set ("eq3En", 1.0f);
    EXPECT_EQ (eq.hitTestNode (between), 2);

    // 21 pixels is still on the node, 21.5 is not.
    set ("eq3En", 0.0f);
    const auto node = eq.nodePosition (0);
    EXPECT_EQ (eq.hitTestNode (node.translated (0.0f, -21.0f)), 0);
    EXPECT_EQ (eq.hitTestNode (node.translated (0.0f, -21.5f)), -1);
}

TEST_F (EqEditing, ADoubleClickOnABandThatIsOffSwitchesItOnAndSelectsIt)
{
    // Through the window, as JUCE delivers it: press, release, press, release, double click.
    ClarivoxAudioProcessorEditor editor (processor);
    editor.setVisible (true);
    editor.addToDesktop (0);
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr) << "needs a display (the test script starts Xvfb)";

    auto& curve = editor.eqCurve;
    const auto node = curve.nodePosition (2);
    // Band 3 starts off, which the test relies on.
    ASSERT_LT (parameter ("eq3En").getValue(), 0.5f);

    GestureLog log (processor.parameters);
    juce::int64 time = 100000;

    // Two press and release pairs 120 ms apart, each held 40 ms, so JUCE counts the second press
    // as a double click.
    for (int i = 0; i < 2; ++i)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, node, juce::ModifierKeys::leftButtonModifier,
                                juce::MouseInputSource::defaultPressure, 0.0f, time);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, node, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, 0.0f, time + 40);
        time += 120;
    }

    EXPECT_GE (parameter ("eq3En").getValue(), 0.5f);
    EXPECT_EQ (curve.getSelectedBand(), 2);
    EXPECT_EQ (log["eq3En"].begins, 1);
    EXPECT_EQ (log["eq3En"].ends, 1);
    // The single clicks may open and close gestures on the frequency, but they must move nothing,
    // and every begin must have its end.
    EXPECT_EQ (log["eq3Freq"].changes + log["eq3Gain"].changes, 0) << "the clicks did not move the node";
    EXPECT_EQ (log["eq3Freq"].begins, log["eq3Freq"].ends);
    EXPECT_FALSE (editor.panelDimmed) << "a node is not empty space";

    // A second double click switches it off again and keeps it selected.
    curve.mouseDoubleClick (mouseAt (curve, node, 2));
    EXPECT_LT (parameter ("eq3En").getValue(), 0.5f);
    EXPECT_EQ (curve.getSelectedBand(), 2);

    // On empty space a double click does nothing of its own.
    GestureLog quiet (processor.parameters);
    // On empty space the double-click handler writes nothing and keeps the selection, because no
    // mouseDown is sent to clear it.
    curve.mouseDoubleClick (mouseAt (curve, { 400.0f, 300.0f }, 2));
    EXPECT_TRUE (quiet.nothing());
    EXPECT_EQ (curve.getSelectedBand(), 2);

    editor.removeFromDesktop();
}

//==============================================================================
TEST (EqPanel, SitsAtItsBandsPlaceBelowTheHeader)
{
    // At width 945, each band's panel sits at its own x. All are 162 wide from y 61. The outer
    // bands have type buttons and are 130 high; the middle two are 103 high.
    const struct { int band; float x, height; bool typeButtons; } panels[] {
        { 0, 66.15f, 130.0f, true }, { 1, 274.05f, 103.0f, false }, { 2, 454.14f, 103.0f, false }, { 3, 716.85f, 130.0f, true },
    };

    for (const auto& p : panels)
    {
        const auto layout = EQCurveComponent::panelLayoutFor (p.band, 945.0f);
        EXPECT_NEAR (layout.panel.getX(), p.x, 1.0e-3f) << "band " << p.band;
        // Moving the panel to x 0 leaves only its y, width and height to compare.
        EXPECT_EQ (layout.panel.withX (0.0f), juce::Rectangle<float> (0.0f, 61.0f, 162.0f, p.height));
        // The three rows are 158 by 23, inset 2 from the panel's left edge, at y 88, 111 and 134.
        // The 17 px toggle sits at x + 139, y 64.
        EXPECT_EQ (layout.frequencyRow, juce::Rectangle<float> (layout.panel.getX() + 2.0f, 88.0f, 158.0f, 23.0f));
        EXPECT_EQ (layout.gainRow, juce::Rectangle<float> (layout.panel.getX() + 2.0f, 111.0f, 158.0f, 23.0f));
        EXPECT_EQ (layout.qRow, juce::Rectangle<float> (layout.panel.getX() + 2.0f, 134.0f, 158.0f, 23.0f));
        EXPECT_EQ (layout.enableToggle, juce::Rectangle<float> (layout.panel.getX() + 139.0f, 64.0f, 17.0f, 17.0f));
        // The middle bands get an empty rectangle for their type buttons.
        EXPECT_EQ (layout.typeButtons[0].isEmpty(), ! p.typeButtons);

        if (p.typeButtons)
        {
            EXPECT_EQ (layout.typeButtons[0], juce::Rectangle<float> (layout.panel.getX() + 8.0f, 163.0f, 69.0f, 23.0f));
            EXPECT_EQ (layout.typeButtons[1], juce::Rectangle<float> (layout.panel.getX() + 81.0f, 163.0f, 69.0f, 23.0f));
        }
    }
}

TEST (EqPanel, ValueTextsAsTheRowsShowThem)
{
    // Below 1 kHz, frequencies show as whole hertz with the fraction cut off, so 999.99 shows as
    // 999 Hz. From 1 kHz up they show in kHz with two decimals. Gains are signed with one decimal,
    // +0.0 included. Q shows two decimals.
    const struct { juce::String actual, expected; } texts[] {
        { EQCurveComponent::frequencyText (999.99f), "999 Hz" },
        { EQCurveComponent::frequencyText (1000.0f), "1.00 kHz" },
        { EQCurveComponent::frequencyText (100.0f), "100 Hz" },
        { EQCurveComponent::frequencyText (20000.0f), "20.00 kHz" },
        { EQCurveComponent::gainText (0.0f), "+0.0 dB" },
        { EQCurveComponent::gainText (-6.5f), "-6.5 dB" },
        { EQCurveComponent::gainText (18.0f), "+18.0 dB" },
        { EQCurveComponent::qText (0.707f), "0.71" },
        { EQCurveComponent::qText (10.0f), "10.00" },
    };

    for (const auto& t : texts)
        EXPECT_EQ (t.actual, t.expected);
}

TEST (EqPanel, ValuesReadBackFromTheParametersShowAsSet)
{
    // What the parameters hold after a host sets round values reads back as those values.
    ClarivoxAudioProcessor processor;
    EQCurveComponent eq (processor.parameters);
    const auto set = [&] (const char* id, float value) { processor.setParameterValue (id, value); };

    // Plain values go through the normalised storage of each parameter and are read back with
    // readBand, whose index is zero-based.
    set ("eq2Freq", 1000.0f);
    set ("eq2Gain", 0.0f);
    set ("eq2Q", 0.71f);
    set ("eq3Gain", -6.5f);

    EXPECT_EQ (EQCurveComponent::frequencyText (eq.readBand (1).frequency), "1.00 kHz");
    EXPECT_EQ (EQCurveComponent::gainText (eq.readBand (1).gainDb), "+0.0 dB");
    EXPECT_EQ (EQCurveComponent::qText (eq.readBand (1).q), "0.71");
    EXPECT_EQ (EQCurveComponent::gainText (eq.readBand (2).gainDb), "-6.5 dB");
}

//==============================================================================
// The nodes in the whole window, with events delivered through the window's peer as the window
// system delivers them, so that what lies on top of a node decides who gets the press.
namespace
{
// peer is set here but declared in neither this class nor testing::Test, so it belongs to
// WindowMouse. WindowMouse also provides drag, click and doubleClick, which this fixture uses
// through the peer.
class NodesInTheWindow : public ::testing::Test, protected kx3::test::WindowMouse
{
protected:
    void SetUp() override
    {
        editor.setVisible (true);
        editor.addToDesktop (0);
        // Every test in this fixture needs the peer, so SetUp fails at once without a display.
        peer = editor.getPeer();
        ASSERT_NE (peer, nullptr) << "needs a display (the test script starts Xvfb)";
    }

    void TearDown() override { editor.removeFromDesktop(); }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.parameters.getParameter (id); }
    float plain (const char* id) { auto& p = parameter (id); return p.convertFrom0to1 (p.getValue()); }
    void set (const char* id, float value) { processor.setParameterValue (id, value); }

    ClarivoxAudioProcessor processor;
    // Built after processor, from it. curve refers into it for the fixture's whole life.
    ClarivoxAudioProcessorEditor editor { processor };
    EQCurveComponent& curve = editor.eqCurve;
};
} // namespace

TEST_F (NodesInTheWindow, ANodeLeftUnderAControlOrAtTheEdgeIsDrawnAndCanBeGrabbedAgain)
{
    // Where band 3's node is dragged to; then it is deselected, pressed where it now lies and
    // dragged on. +18 dB lies under the header's title.
    const struct { const char* where; juce::Point<float> to; } places[] {
        { "the LEARN button",         { 377.0f, 360.0f } },
        { "the DELTA button",         { 378.0f, 403.0f } },
        { "the NOISE knob",           { 475.0f, 376.0f } },
        { "the RESONANCE knob",       { 570.0f, 376.0f } },
        { "the NOISE switch",         { 475.0f, 422.0f } },
        { "the RESONANCE switch",     { 566.0f, 421.0f } },
        { "its own panel",            { 540.0f, 122.0f } },
        { "+18 dB under the title",   { 470.0f, -60.0f } },
        { "20 Hz",                    { -60.0f, 300.0f } },
        { "20 kHz",                   { 1010.0f, 300.0f } },
    };

    set ("eq3En", 1.0f);
    // The controls' parameters, which a press meant for the node must leave unchanged.
    const char* controls[] { "clarivoxAmount", "nrEnabled", "resoAmount", "resoEnabled", "isLearning" };

    for (const auto& place : places)
    {
        // Each place starts from the same node position, 2 kHz at 0 dB.
        set ("eq3Freq", 2000.0f);
        set ("eq3Gain", 0.0f);
        drag (curve.nodePosition (2), place.to);
        click ({ 200.0f, 150.0f });   // empty analyser: deselects
        ASSERT_EQ (curve.getSelectedBand(), -1) << place.where;

        // In sight: its gold ring shows over whatever lies there.
        const auto node = curve.nodePosition (2);
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        int ringPixels = 0;

        // Counts the pixels within half a pixel of the node's radius that are within 40 of the
        // accent colour. At least 12 must show the ring over whatever lies there.
        for (int y = (int) node.y - 10; y <= (int) node.y + 10; ++y)
            for (int x = (int) node.x - 10; x <= (int) node.x + 10; ++x)
                if (image.getBounds().contains (x, y)
                    && std::abs (juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).getDistanceFrom (node) - EQCurveComponent::nodeRadius) < 0.5f
                    && kx3::test::near (image.getPixelAt (x, y), kx3::palette::accent, 40))
                    ++ringPixels;

        EXPECT_GE (ringPixels, 12) << "band 3's ring over " << place.where;

        std::map<juce::String, float> before;

        for (const auto* id : controls)
            before[id] = parameter (id).getValue();

        // Pressed where it can be seen, within its disc and inside the window.
        const juce::Point<float> grip { juce::jlimit (3.0f, 941.0f, node.x), juce::jlimit (3.0f, 458.0f, node.y) };
        // The target is 60 px away from the nearer side edge, and 90 px down near the top or 60 px
        // up elsewhere, so the drag stays inside the window.
        const juce::Point<float> target { grip.x + (grip.x < 100.0f ? 60.0f : -60.0f), grip.y + (grip.y < 100.0f ? 90.0f : -60.0f) };
        ASSERT_LE (grip.getDistanceFrom (node), EQCurveComponent::nodeRadius) << place.where;
        drag (grip, target);

        EXPECT_EQ (curve.getSelectedBand(), 2) << place.where;
        // The node must follow the drag to the target's frequency and gain. This shows the press
        // reached the node and not the control above it.
        EXPECT_NEAR (plain ("eq3Freq"), kx3::axes::xToFrequency (target.x, (float) width), 0.1f) << place.where;
        EXPECT_NEAR (plain ("eq3Gain"), kx3::axes::yToGain (target.y, (float) height), 0.051f) << place.where;

        for (const auto* id : controls)
            EXPECT_EQ (parameter (id).getValue(), before[id]) << id << ", node over " << place.where;

        EXPECT_FALSE (editor.deltaButton.active) << place.where;
        EXPECT_FALSE (processor.learnRequested.load()) << place.where;
    }
}

TEST_F (NodesInTheWindow, ADoubleClickOnThePanelIsTwoOfItsClicksAndSwitchesNoBand)
{
    // Band 4's panel. Each row's centre, and a point on its title, get a double click with band
    // 1's node moved underneath.
    const auto layout = EQCurveComponent::panelLayoutFor (3, (float) width);
    const struct { const char* row; juce::Point<float> at; } spots[] {
        { "FREQ", layout.frequencyRow.getCentre() },
        { "GAIN", layout.gainRow.getCentre() },
        { "Q", layout.qRow.getCentre() },
        { "title", { layout.panel.getX() + 60.0f, 72.0f } },
    };

    const char* switches[] { "eq1En", "eq2En", "eq3En", "eq4En", "eq1Type", "eq4Type" };
    set ("eq1En", 1.0f);
    // Band 1 is on and band 4 is selected by a click on its node, so band 4's panel is the one
    // shown.
    click (curve.nodePosition (3));
    ASSERT_EQ (curve.getSelectedBand(), 3);

    for (const auto& spot : spots)
    {
        // Band 1's node lies beneath the row.
        set ("eq1Freq", kx3::axes::xToFrequency (spot.at.x, (float) width));
        set ("eq1Gain", kx3::axes::yToGain (spot.at.y, (float) height));
        // A snapshot paints the editor, which lays out the panel that the double click will hit.
        editor.createComponentSnapshot (editor.getLocalBounds());   // lays the panel out
        // Band 1's node must really lie under the spot, or the check below would prove nothing.
        ASSERT_LE (curve.nodePosition (0).getDistanceFrom (spot.at), EQCurveComponent::nodeRadius) << spot.row;

        std::map<juce::String, float> before;

        for (const auto* id : switches)
            before[id] = parameter (id).getValue();

        // Both presses of the double click must go to the panel, so no band's on or type switch
        // changes.
        doubleClick (spot.at);

        for (const auto* id : switches)
            EXPECT_EQ (parameter (id).getValue(), before[id]) << id << " after a double click on the " << spot.row << " row";

        // The selection stays on band 4, and no row drag is left running after the release.
        EXPECT_EQ (curve.getSelectedBand(), 3) << spot.row;
        EXPECT_FALSE (curve.isDraggingRow());
    }
}
