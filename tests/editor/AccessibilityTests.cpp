// The editor for a screen reader and the keyboard: every control named, typed, read and operated
// through JUCE's accessibility API and through key presses delivered to the window, with the
// editor on screen (Xvfb here). A screen reader reaches exactly what these tests reach: on
// Windows JUCE hands the same handlers to UI Automation.
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "support/ParameterWatch.h"
#include "support/PixelProbes.h"
#include "support/WindowMouse.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
using Editor = ClarivoxAudioProcessorEditor;
using Role = juce::AccessibilityRole;
using Action = juce::AccessibilityActionType;

// Gives a short word for each of the five roles the control table uses. Any other role prints its
// number, so an unexpected role shows up plainly in a failed comparison.
juce::String roleName (Role role)
{
    switch (role)
    {
        case Role::button:       return "button";
        case Role::toggleButton: return "toggle";
        case Role::radioButton:  return "radio";
        case Role::slider:       return "slider";
        case Role::group:        return "group";
        default:                 return "other (" + juce::String ((int) role) + ")";
    }
}

/** One element as a screen reader meets it, on one line. */
juce::String describe (const juce::AccessibilityHandler& h)
{
    // Builds one row in the form controlTable uses: role, quoted title, then the optional value,
    // check state, actions and focus note, always in that order.
    auto line = roleName (h.getRole()) + " \"" + h.getTitle() + "\"";

    // Only elements with a value interface get ` = "…"`. Read-only values, which the table shows
    // for every button and toggle, add " (read only)".
    if (auto* value = h.getValueInterface())
        line << " = \"" << value->getCurrentValueAsString() << "\"" << (value->isReadOnly() ? " (read only)" : "");

    const auto state = h.getCurrentState();

    // Only checkable elements carry [checked] or [unchecked]. That is why the sliders and groups
    // in the table have neither.
    if (state.isCheckable())
        line << (state.isChecked() ? " [checked]" : " [unchecked]");

    // Press is tested before toggle, so an element with both reads "+press +toggle", as the
    // toggles in the table do.
    for (const auto& [action, name] : { std::pair { Action::press, "press" }, std::pair { Action::toggle, "toggle" } })
        if (h.getActions().contains (action))
            line << " +" << name;

    // Groups are left out of the focus note. Any other element that cannot take focus gets "(not
    // focusable)". No table row has it, so every listed control must be focusable for the tree to
    // match.
    if (h.getRole() != Role::group && ! state.isFocusable())
        line << " (not focusable)";

    return line;
}

/** The whole tree below `h`, depth first, one indented line an element. */
void walk (const juce::AccessibilityHandler& h, int depth, juce::StringArray& lines)
{
    // Lists the children but not `h` itself, so the editor's own handler never appears. Each
    // child's line comes before its descendants, giving the pre-order, two-spaces-per-level layout
    // of controlTable.
    for (auto* child : h.getChildren())
    {
        lines.add (juce::String::repeatedString ("  ", depth) + describe (*child));
        walk (*child, depth + 1, lines);
    }
}

// Searches depth first in the same pre-order as walk and returns the first match. "Peak" appears
// under Band 1 and Band 4, so it finds Band 1's; the tests rely on this when they pair "Peak" with
// eq1Type.
juce::AccessibilityHandler* findTitled (juce::AccessibilityHandler& h, const juce::String& title)
{
    for (auto* child : h.getChildren())
    {
        if (child->getTitle() == title)
            return child;

        if (auto* found = findTitled (*child, title))
            return found;
    }

    // Also reached when no descendant has the title. `h` itself is never compared.
    return nullptr;
}

using kx3::test::ParameterWatch;

/** The editor in a window on the screen, its timer stopped, with a processor prepared at 48 kHz. */
class AccessibleEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The processor is prepared before the editor is built, so the editor starts against a
        // running 48 kHz, 512-sample setup.
        processor.prepareToPlay (48000.0, 512);
        open();
    }

    void open()
    {
        editor = std::make_unique<Editor> (processor);
        // With the timer stopped, nothing changes between a step and its check. Tests that need
        // the editor to catch up call timerCallback themselves.
        editor->stopTimer();
        // Spoken announcements are collected into `announcements` instead of reaching a screen
        // reader, so tests can compare them as text.
        editor->announcer = [this] (const juce::String& text) { announcements.add (text); };
        editor->setVisible (true);
        // Putting the editor on the desktop gives it a peer, which press() and keyboard focus both
        // need.
        editor->addToDesktop (0);
        ASSERT_NE (editor->getPeer(), nullptr) << "needs a display (the test script starts Xvfb)";
    }

    // Assumes the editor has an accessibility handler and dereferences it without a check.
    juce::AccessibilityHandler& root() { return *editor->getAccessibilityHandler(); }

    juce::AccessibilityHandler& element (const juce::String& title)
    {
        auto* h = findTitled (root(), title);

        // Throwing instead of returning null makes a missing title fail the test with its name,
        // rather than crash on a null handler.
        if (h == nullptr)
            throw std::runtime_error (("no element titled " + title).toStdString());

        return *h;
    }

    juce::RangedAudioParameter* parameter (const char* id) { return processor.parameters.getParameter (id); }
    // Turns the id into its position in the definitions and casts that to kx3::Param. This relies
    // on the enum following the definitions' order. An unknown id gives -1.
    float plain (const char* id) { return processor.getParameterValue ((kx3::Param) indexOf (id)); }

    // A linear search that compares each definition's id as a juce::String. Returns -1 when the id
    // is not defined.
    static int indexOf (const char* id)
    {
        const auto& definitions = kx3::getParameterDefinitions();

        for (size_t i = 0; i < definitions.size(); ++i)
            if (juce::String (definitions[i].id) == id)
                return (int) i;

        return -1;
    }

    /** A key as the window receives it; true when KX-3 used it. */
    bool press (int keyCode, juce::ModifierKeys mods = {})
    {
        // Sends the key through the peer, as the window system would deliver it, so focus
        // traversal and the host's keys behave as in real use. The result is whether any component
        // used it.
        return editor->getPeer()->handleKeyPress (juce::KeyPress (keyCode, mods, 0));
    }

    juce::String focusedTitle()
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        // Reports "(none)" both when nothing has focus and when focus lies outside the editor, for
        // example after the editor lets go on Ctrl+Tab.
        return focused != nullptr && editor->isParentOf (focused) ? focused->getTitle() : juce::String ("(none)");
    }

    void focus (const juce::String& title)
    {
        // Focus is taken through the accessibility handler, as a screen reader would take it. The
        // check then relies on the focused component's title matching the handler's title.
        element (title).grabFocus();
        ASSERT_EQ (focusedTitle(), title);
    }

    // The processor is declared before the editor, so the editor, which is built on it, is
    // destroyed first.
    ClarivoxAudioProcessor processor;
    std::unique_ptr<Editor> editor;
    juce::StringArray announcements;
};

/** The editor in a window that holds the display's keyboard focus, which JUCE needs before it
    moves the focus between the editor's controls. These cases run alone (see CMakeLists.txt):
    another test's window opening beside them would take the focus away. */
class KeyboardEditor : public AccessibleEditor
{
protected:
    void SetUp() override
    {
        AccessibleEditor::SetUp();
        auto* peer = editor->getPeer();

        // Asks for focus repeatedly, every 10 ms, for at most 200 tries (about two seconds), since
        // the window system may grant it late.
        for (int attempt = 0; attempt < 200 && ! peer->isFocused(); ++attempt)
        {
            peer->grabFocus();
            juce::Thread::sleep (10);
        }

        ASSERT_TRUE (peer->isFocused()) << "the test's window did not get the display's keyboard focus";
    }
};

// The exact expected output of walk from the editor's root, with every parameter at its default.
// Its order is also the Tab order checked below. Only bands 1 and 4 have a type radio pair.
const juce::StringArray controlTable {
    "button \"Learn noise profile\" = \"No noise profile\" (read only) +press",
    "toggle \"Delta: hear what is removed\" = \"off\" (read only) [unchecked] +press +toggle",
    "toggle \"Noise reduction\" = \"off\" (read only) [unchecked] +press +toggle",
    "slider \"Noise reduction amount\" = \"100%\"",
    "toggle \"Resonance reduction\" = \"off\" (read only) [unchecked] +press +toggle",
    "slider \"Resonance reduction amount\" = \"50%\"",
    "group \"Equaliser\"",
    "  group \"Band 1\"",
    "    toggle \"Band 1 on\" = \"off\" (read only) [unchecked] +press +toggle",
    "    radio \"High-pass\" [checked] +press",
    "    radio \"Peak\" [unchecked] +press",
    "    slider \"Band 1 frequency\" = \"100 Hz\"",
    "    slider \"Band 1 gain\" = \"+0.0 dB, not used by the high-pass\"",
    "    slider \"Band 1 Q\" = \"0.71\"",
    "  group \"Band 2\"",
    "    toggle \"Band 2 on\" = \"off\" (read only) [unchecked] +press +toggle",
    "    slider \"Band 2 frequency\" = \"1.00 kHz\"",
    "    slider \"Band 2 gain\" = \"+0.0 dB\"",
    "    slider \"Band 2 Q\" = \"1.00\"",
    "  group \"Band 3\"",
    "    toggle \"Band 3 on\" = \"off\" (read only) [unchecked] +press +toggle",
    "    slider \"Band 3 frequency\" = \"2.00 kHz\"",
    "    slider \"Band 3 gain\" = \"+0.0 dB\"",
    "    slider \"Band 3 Q\" = \"1.00\"",
    "  group \"Band 4\"",
    "    toggle \"Band 4 on\" = \"off\" (read only) [unchecked] +press +toggle",
    "    radio \"Low-pass\" [checked] +press",
    "    radio \"Peak\" [unchecked] +press",
    "    slider \"Band 4 frequency\" = \"8.00 kHz\"",
    "    slider \"Band 4 gain\" = \"+0.0 dB, not used by the low-pass\"",
    "    slider \"Band 4 Q\" = \"0.71\"",
};

/** The controls of the table, without the groups, in the table's order. */
juce::StringArray controlTitles()
{
    // Keeps the text between the first two quotes of each non-group row. For example `    slider
    // "Band 1 Q" = "0.71"` gives "Band 1 Q". The 31 rows minus 5 groups give 26 titles.
    juce::StringArray titles;

    for (const auto& row : controlTable)
        if (! row.trimStart().startsWith ("group"))
            titles.add (row.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false));

    return titles;
}
} // namespace

//==============================================================================
TEST_F (AccessibleEditor, EveryControlIsNamedTypedAndReadAndNothingDecorativeIsInTheWay)
{
    juce::StringArray tree;
    walk (root(), 0, tree);
    // Comparing the joined text makes a failure print both full listings, not just the first row
    // that differs.
    EXPECT_EQ (tree.joinIntoString ("\n"), controlTable.joinIntoString ("\n"));

    // Each control says what it is for, besides its name.
    for (const auto& title : controlTitles())
        EXPECT_TRUE (element (title).getHelp().isNotEmpty()) << title;
}

TEST_F (AccessibleEditor, WhatAControlReadsFollowsItsParameterAndTheLearningState)
{
    // Plain values are set and the handlers are read straight after, with no timer tick. This
    // shows that each element reads its parameter when it is queried.
    processor.setParameterValue (kx3::Param::nrEnabled, 1.0f);
    processor.setParameterValue (kx3::Param::clarivoxAmount, 0.75f);
    processor.setParameterValue (kx3::Param::eq1Type, 1.0f);
    processor.setParameterValue (kx3::Param::eq2Freq, 1200.0f);
    processor.setParameterValue (kx3::Param::eq2Gain, -3.5f);
    processor.setParameterValue (kx3::Param::eq2Q, 1.4f);

    EXPECT_EQ (describe (element ("Noise reduction")), "toggle \"Noise reduction\" = \"on\" (read only) [checked] +press +toggle");
    EXPECT_EQ (describe (element ("Noise reduction amount")), "slider \"Noise reduction amount\" = \"75%\"");
    // With band 1 switched to Peak (eq1Type 1), the gain text loses its ", not used by the
    // high-pass" suffix.
    EXPECT_EQ (element ("Band 1 gain").getValueInterface()->getCurrentValueAsString(), "+0.0 dB") << "a peak uses its gain";
    // Band 1's children are on, High-pass and Peak, in that order, so index 2 is the Peak radio.
    EXPECT_TRUE (element ("Band 1").getChildren()[2]->getCurrentState().isChecked()) << "Peak";
    EXPECT_EQ (element ("Band 2 frequency").getValueInterface()->getCurrentValueAsString(), "1.20 kHz");
    EXPECT_EQ (element ("Band 2 gain").getValueInterface()->getCurrentValueAsString(), "-3.5 dB");
    EXPECT_EQ (element ("Band 2 Q").getValueInterface()->getCurrentValueAsString(), "1.40");

    // The third row shows that learning wins over a ready profile, and that 0.004 rounds to "0 %".
    const struct { bool learning, ready; float progress; const char* text; } states[] {
        { false, false, 0.0f, "No noise profile" },
        { true, false, 0.4f, "Learning, 40 %" },
        { true, true, 0.004f, "Learning, 0 %" },
        { false, true, 1.0f, "Noise profile learned" },
    };

    for (const auto& s : states)
    {
        // The learn button's value is taken from the editor's buffer fields at the moment it is
        // read.
        editor->buffer.learning = s.learning;
        editor->buffer.profileReady = s.ready;
        editor->buffer.learnProgress = s.progress;
        EXPECT_EQ (element ("Learn noise profile").getValueInterface()->getCurrentValueAsString(), s.text);
    }
}

//==============================================================================
TEST_F (AccessibleEditor, TextSetThroughTheValueIsReadAsTheEditorWouldShowItInOneGesture)
{
    const struct
    {
        const char* control;
        const char* parameterId;
        const char* typed;
        const char* reads;   // afterwards
        float value;         // the parameter's plain value afterwards
        int gestures;
    } cases[] {
        { "Band 2 frequency", "eq2Freq", "250 Hz", "250 Hz", 250.0f, 1 },
        { "Band 2 frequency", "eq2Freq", "2.5k", "2.50 kHz", 2500.0f, 1 },
        { "Band 2 frequency", "eq2Freq", "1.2 kHz", "1.20 kHz", 1200.0f, 1 },
        { "Band 2 frequency", "eq2Freq", "90000", "20.00 kHz", 20000.0f, 1 },   // held to the range, as a drag is
        { "Band 2 gain", "eq2Gain", "-3", "-3.0 dB", -3.0f, 1 },
        { "Band 2 gain", "eq2Gain", "\xe2\x88\x92" "3.5 dB", "-3.5 dB", -3.5f, 1 },   // a typographic minus
        { "Band 2 gain", "eq2Gain", "+40", "+18.0 dB", 18.0f, 1 },
        { "Band 2 Q", "eq2Q", "1.4", "1.40", 1.4f, 1 },
        { "Noise reduction amount", "clarivoxAmount", "75", "75%", 0.75f, 1 },
        { "Noise reduction amount", "clarivoxAmount", "40 %", "40%", 0.4f, 1 },
        // Text that does not parse changes nothing and tells the host nothing.
        { "Band 2 frequency", "eq2Freq", "loud", "1.00 kHz", 1000.0f, 0 },
        { "Band 2 frequency", "eq2Freq", "5 dB", "1.00 kHz", 1000.0f, 0 },
        { "Band 2 gain", "eq2Gain", "", "+0.0 dB", 0.0f, 0 },
        { "Noise reduction amount", "clarivoxAmount", "75 Hz", "100%", 1.0f, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.control) + " <- \"" + juce::String::fromUTF8 (c.typed) + "\"");
        // Each case starts from the definition's default. That is why text that does not parse
        // reads back 1.00 kHz, +0.0 dB or 100%.
        processor.setParameterValue (c.parameterId, kx3::getParameterDefinitions()[(size_t) indexOf (c.parameterId)].defaultValue);

        // Counts gesture begins and ends on the parameter, so one typed value can be checked to be
        // exactly one gesture.
        ParameterWatch watch (parameter (c.parameterId));
        auto* value = element (c.control).getValueInterface();
        value->setValueAsString (juce::String::fromUTF8 (c.typed));

        EXPECT_EQ (value->getCurrentValueAsString(), c.reads);
        // The tolerance is relative above 1. For example 2500 Hz is allowed ±2.5, while 0.75 is
        // allowed ±0.001.
        EXPECT_NEAR (plain (c.parameterId), c.value, 1.0e-3f * std::max (1.0f, std::abs (c.value)));
        EXPECT_EQ (watch.begins, c.gestures);
        EXPECT_EQ (watch.ends, c.gestures);
    }
}

TEST_F (AccessibleEditor, ANumberSetThroughTheValueIsThePlainValueWithinTheRange)
{
    auto* value = element ("Band 3 gain").getValueInterface();
    // The value interface works in the parameter's plain units (dB here), not in a 0 to 1 range.
    const auto range = value->getRange();
    ASSERT_TRUE (range.isValid());
    EXPECT_EQ (range.getMinimumValue(), -18.0);
    EXPECT_EQ (range.getMaximumValue(), 18.0);

    ParameterWatch watch (parameter ("eq3Gain"));
    value->setValue (4.0);
    EXPECT_FLOAT_EQ (plain ("eq3Gain"), 4.0f);
    EXPECT_EQ (value->getCurrentValue(), 4.0);
    EXPECT_EQ (watch.begins, 1);
    EXPECT_EQ (watch.ends, 1);
}

//==============================================================================
TEST_F (KeyboardEditor, KeysStepSetAndPressAndTheHostKeepsTheKeysKX3DoesNotUse)
{
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto alt = juce::ModifierKeys::altModifier;
    const auto command = juce::ModifierKeys::commandModifier;
    using K = juce::KeyPress;

    // The frequency rows step in pitch: 1000·2^(1/12) = 1059.4631 for a semitone, and
    // 1000·2^(−1/48) = 985.6714 for a quarter of one with Shift.
    const struct
    {
        const char* control;
        const char* parameterId;
        float before;       // plain value before the key
        int key;
        int mods;
        bool used;
        float after;        // plain value after it
    } cases[] {
        { "Noise reduction amount", "clarivoxAmount", 0.5f, K::upKey, 0, true, 0.51f },
        { "Noise reduction amount", "clarivoxAmount", 0.5f, K::rightKey, 0, true, 0.51f },
        { "Noise reduction amount", "clarivoxAmount", 0.5f, K::downKey, 0, true, 0.49f },
        { "Noise reduction amount", "clarivoxAmount", 0.5f, K::upKey, shift, true, 0.501f },
        { "Noise reduction amount", "clarivoxAmount", 0.5f, K::pageUpKey, 0, true, 0.6f },
        { "Noise reduction amount", "clarivoxAmount", 0.5f, K::pageDownKey, 0, true, 0.4f },
        { "Noise reduction amount", "clarivoxAmount", 0.5f, K::homeKey, 0, true, 0.0f },
        { "Noise reduction amount", "clarivoxAmount", 0.5f, K::endKey, 0, true, 1.0f },
        { "Noise reduction amount", "clarivoxAmount", 0.5f, K::deleteKey, 0, true, 1.0f },      // its default
        { "Noise reduction amount", "clarivoxAmount", 0.95f, K::pageUpKey, 0, true, 1.0f },     // held at the end
        { "Band 2 frequency", "eq2Freq", 1000.0f, K::upKey, 0, true, 1059.4631f },             // a semitone
        { "Band 2 frequency", "eq2Freq", 1000.0f, K::downKey, shift, true, 985.6714f },        // a quarter of one
        { "Band 2 frequency", "eq2Freq", 1000.0f, K::pageUpKey, 0, true, 2000.0f },            // an octave
        { "Band 2 frequency", "eq2Freq", 1000.0f, K::backspaceKey, 0, true, 1000.0f },
        { "Band 2 frequency", "eq2Freq", 20.0f, K::pageDownKey, 0, true, 20.0f },
        { "Band 2 gain", "eq2Gain", 0.0f, K::upKey, 0, true, 0.5f },
        { "Band 2 gain", "eq2Gain", 0.0f, K::leftKey, shift, true, -0.1f },
        { "Band 2 gain", "eq2Gain", -6.0f, K::pageUpKey, 0, true, -3.0f },
        { "Band 2 gain", "eq2Gain", 6.0f, K::deleteKey, 0, true, 0.0f },
        { "Band 2 Q", "eq2Q", 1.0f, K::upKey, 0, true, 1.1f },
        { "Band 2 Q", "eq2Q", 1.0f, K::endKey, 0, true, 10.0f },
        // Keys that are the host's: nothing changes, and the window says it did not use them.
        { "Noise reduction amount", "clarivoxAmount", 0.5f, K::spaceKey, 0, false, 0.5f },
        { "Noise reduction amount", "clarivoxAmount", 0.5f, K::escapeKey, 0, false, 0.5f },
        { "Noise reduction amount", "clarivoxAmount", 0.5f, K::upKey, ctrl, false, 0.5f },
        { "Noise reduction amount", "clarivoxAmount", 0.5f, K::upKey, alt, false, 0.5f },
        { "Noise reduction amount", "clarivoxAmount", 0.5f, K::upKey, command, false, 0.5f },
        { "Noise reduction amount", "clarivoxAmount", 0.5f, 'z', ctrl, false, 0.5f },
        { "Noise reduction amount", "clarivoxAmount", 0.5f, K::returnKey, 0, false, 0.5f },
        { "Band 2 on", "eq2En", 0.0f, K::returnKey, 0, true, 1.0f },
        { "Band 2 on", "eq2En", 1.0f, K::returnKey, 0, true, 0.0f },
        { "Band 2 on", "eq2En", 0.0f, K::spaceKey, 0, false, 0.0f },
        { "Band 2 on", "eq2En", 0.0f, K::upKey, 0, false, 0.0f },
        { "Peak", "eq1Type", 0.0f, K::returnKey, 0, true, 1.0f },
        { "High-pass", "eq1Type", 1.0f, K::returnKey, 0, true, 0.0f },
        { "Noise reduction", "nrEnabled", 0.0f, K::returnKey, 0, true, 1.0f },
        { "Noise reduction", "nrEnabled", 0.0f, K::spaceKey, shift, false, 0.0f },
        { "Delta: hear what is removed", nullptr, 0.0f, K::returnKey, 0, true, 1.0f },
        { "Delta: hear what is removed", nullptr, 0.0f, K::returnKey, ctrl, false, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.control) + ": " + juce::KeyPress (c.key, c.mods, 0).getTextDescription());

        // The DELTA rows have no parameter, so they only start from DELTA off, set just below.
        if (c.parameterId != nullptr)
            processor.setParameterValue (c.parameterId, c.before);

        // Delta is cleared both in the processor and on the button, so every case starts from off
        // whatever the previous case left.
        processor.setDeltaListening (false);
        editor->deltaButton.active = false;
        focus (c.control);

        // The DELTA rows still need a parameter for the watch. Its counts are only checked in the
        // parameter branch below.
        auto* watched = c.parameterId != nullptr ? parameter (c.parameterId) : parameter ("outputGain");
        ParameterWatch watch (watched);

        EXPECT_EQ (press (c.key, juce::ModifierKeys (c.mods)), c.used);

        if (c.parameterId != nullptr)
        {
            // A relative tolerance of 2e-3. For example 1059.4631 Hz may be off by about 2.1 Hz,
            // while 0.51 may be off by 0.002.
            EXPECT_NEAR (plain (c.parameterId), c.after, 2.0e-3f * std::max (1.0f, std::abs (c.after)));

            // A value is one gesture a key, as a drag is; a switch changes as a click changes it.
            const auto isSlider = element (c.control).getRole() == Role::slider;
            // One gesture is expected when the key was used, except on the nrEnabled switch. For
            // example Return on "Noise reduction" expects 0, while Return on "Band 2 on" or "Peak"
            // expects 1.
            EXPECT_EQ (watch.begins, c.used && (isSlider || juce::String (c.parameterId) != "nrEnabled") ? 1 : 0);
            EXPECT_EQ (watch.begins, watch.ends);
        }
        else
        {
            EXPECT_EQ (processor.isDeltaListening(), c.after > 0.5f);
        }
    }
}

TEST_F (KeyboardEditor, ReturnOnLearnStartsAPassAsAClickDoes)
{
    focus ("Learn noise profile");
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    // Return both raises the isLearning parameter above half and sets the processor's
    // learnRequested flag.
    EXPECT_GT (parameter ("isLearning")->getValue(), 0.5f);
    EXPECT_TRUE (processor.learnRequested.load());
}

TEST_F (KeyboardEditor, TabVisitsTheControlsInTheTablesOrderBothWaysAndCtrlTabIsTheHosts)
{
    const auto titles = controlTitles();
    ASSERT_EQ (focusedTitle(), "(none)") << "a new editor takes no focus";

    juce::StringArray forwards, backwards;

    // From no focus, the first Tab lands on the first title. Twenty-six presses should visit all
    // 26 titles in table order.
    for (int i = 0; i < titles.size(); ++i)
    {
        EXPECT_TRUE (press (juce::KeyPress::tabKey));
        forwards.add (focusedTitle());
    }

    EXPECT_EQ (forwards.joinIntoString (" | "), titles.joinIntoString (" | "));

    EXPECT_TRUE (press (juce::KeyPress::tabKey));
    EXPECT_EQ (focusedTitle(), titles[0]) << "Tab after the last control comes round to the first";

    // Starting back on the first title, each Shift+Tab moves one control back and wraps to the
    // last. Inserting each title at the front reverses the visits, and after 26 presses it
    // rebuilds table order.
    for (int i = 0; i < titles.size(); ++i)
    {
        EXPECT_TRUE (press (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier));
        backwards.insert (0, focusedTitle());
    }

    EXPECT_EQ (backwards.joinIntoString (" | "), titles.joinIntoString (" | "));

    for (const auto mods : { juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier, juce::ModifierKeys::commandModifier })
    {
        focus ("Band 2 gain");
        // With Ctrl, Alt or Command, Tab is reported unused and focus leaves the editor, so the
        // host can take the key.
        EXPECT_FALSE (press (juce::KeyPress::tabKey, juce::ModifierKeys (mods)));
        EXPECT_EQ (focusedTitle(), "(none)") << "the editor lets go, and the host has the key";
    }
}

TEST_F (KeyboardEditor, FocusingABandsControlSelectsTheBandAsAClickOnItsNodeDoes)
{
    // A fresh editor has no band selected, which getSelectedBand reports as -1.
    ASSERT_EQ (editor->eqCurve.getSelectedBand(), -1);

    // Bands are numbered from 0 here, so "Low-pass", a band 4 control, selects 3.
    for (const auto& [title, band] : { std::pair { "Band 3 Q", 2 }, std::pair { "Band 1 on", 0 }, std::pair { "Low-pass", 3 },
                                       std::pair { "Band 2 frequency", 1 } })
    {
        focus (title);
        EXPECT_EQ (editor->eqCurve.getSelectedBand(), band) << title;
    }

    focus ("Noise reduction amount");
    // Band 2 (index 1) stays selected after focus moves to a control outside the equaliser.
    EXPECT_EQ (editor->eqCurve.getSelectedBand(), 1) << "leaving the equaliser keeps the band shown, as a click elsewhere on a control does";
}

//==============================================================================
/** What the parameters and the DELTA state are, to compare an action with a click. */
struct EditorState
{
    // The normalised values from getValue, in the processor's parameter order. Equality is exact,
    // so a restore must set each value back exactly.
    std::vector<float> parameters;
    bool delta, learnRequested;

    bool operator== (const EditorState& o) const { return parameters == o.parameters && delta == o.delta && learnRequested == o.learnRequested; }
};

class ActionsAndClicks : public AccessibleEditor
{
protected:
    EditorState state()
    {
        EditorState s { {}, processor.isDeltaListening(), processor.learnRequested.load() };

        for (auto* p : processor.getParameters())
            s.parameters.push_back (p->getValue());

        return s;
    }

    void click (juce::Component& target, juce::Point<float> at)
    {
        // The peer is set before every click, so the mouse always clicks through the editor's
        // current window.
        mouse.setPeer (editor->getPeer());
        // The point is given in the target's coordinates and turned into the editor's before it
        // reaches the window.
        mouse.click (editor->getLocalPoint (&target, at));
    }

    kx3::test::WindowMouse mouse;
};

TEST_F (ActionsAndClicks, AnActionAndTheMatchingClickLeaveTheSameStateAndTheClickLeavesTheFocusAlone)
{
    // With band 0 selected, the curve's panel shows band 1's switch and type buttons, which the
    // last three cases click.
    editor->eqCurve.selectBand (0);
    editor->createComponentSnapshot (editor->getLocalBounds());   // lays the panel and the knobs out

    // The band 1 panel's layout in eqCurve coordinates, for an editor of this width.
    // typeButtons[0] is High-pass and [1] is Peak.
    const auto panel = EQCurveComponent::panelLayoutFor (0, (float) editor->getWidth());
    const struct
    {
        const char* control;
        Action action;
        juce::Component* clicked;
        juce::Point<float> at;
    } cases[] {
        { "Learn noise profile", Action::press, &editor->learnButton, { 20.0f, 10.0f } },
        { "Delta: hear what is removed", Action::toggle, &editor->deltaButton, { 10.0f, 10.0f } },
        { "Delta: hear what is removed", Action::press, &editor->deltaButton, { 10.0f, 10.0f } },
        { "Noise reduction", Action::press, &editor->noiseKnob, editor->noiseKnob.getSwitchArea().getCentre() },
        { "Resonance reduction", Action::toggle, &editor->resonanceKnob, editor->resonanceKnob.getSwitchArea().getCentre() },
        { "Band 1 on", Action::press, &editor->eqCurve, panel.enableToggle.getCentre() },
        { "Peak", Action::press, &editor->eqCurve, panel.typeButtons[1].getCentre() },
        { "High-pass", Action::press, &editor->eqCurve, panel.typeButtons[0].getCentre() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.control);

        const auto before = state();
        // The action is invoked on the handler itself, with no key or mouse involved.
        element (c.control).getActions().invoke (c.action);
        const auto afterAction = state();
        EXPECT_FALSE (afterAction == before) << "the action did something";

        // Back to where it was, then the same through the mouse.
        for (size_t i = 0; i < before.parameters.size(); ++i)
            processor.getParameters()[(int) i]->setValueNotifyingHost (before.parameters[i]);
        processor.setDeltaListening (before.delta);
        editor->deltaButton.active = before.delta;
        processor.learnRequested = before.learnRequested;

        // The click is compared with the state the action left. Any difference, in a parameter,
        // DELTA or the learn request, fails.
        click (*c.clicked, c.at);
        EXPECT_TRUE (state() == afterAction) << "the click did the same";
        EXPECT_EQ (focusedTitle(), "(none)") << "a click takes no keyboard focus from the host";
    }
}

//==============================================================================
TEST_F (AccessibleEditor, TheEndOfALearningPassIsAnnouncedAndSoIsAPassCutShort)
{
    // 48000 samples of noise, one second at 48 kHz, which play reuses in a loop.
    const auto noise = kx3::test::whiteNoise (48000, 0.05f, 7);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    const auto play = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // Each block reads 512 samples from (b·512) mod 47488, so it never runs past the
            // buffer. For example block 93 starts at 128. Both channels get the same samples.
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, noise.data() + (size_t) ((b * 512) % (48000 - 512)), 512);

            processor.processBlock (block, midi);
            // The timer is stopped, so the editor is stepped once per block by hand. This is where
            // it notices the learning state and announces.
            editor->timerCallback();
        }
    };

    // A pass cut short by a saved state loaded while it runs.
    juce::MemoryBlock saved;
    // Saved before learning starts, so loading it later ends the running pass.
    processor.getStateInformation (saved);
    // Starts learning through the learn button's accessible press, the route a screen reader uses.
    editor->learnButton.accessible.onPress();
    // 50 blocks is 25600 samples, about 0.53 s, well inside a pass.
    play (50);
    ASSERT_TRUE (processor.engines[0].isLearning());
    EXPECT_TRUE (announcements.isEmpty()) << "nothing is said while a pass runs";

    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    // Two blocks, each followed by a timer step, are enough for the abandoned pass to be
    // announced.
    play (2);
    EXPECT_EQ (announcements.joinIntoString ("|"), Editor::learningAbandonedAnnouncement);

    // A whole pass: eight seconds of noise.
    announcements.clear();
    editor->learnButton.accessible.onPress();
    // 48000·9/512 truncates to 843 blocks, 431616 samples or about 9 s, a second more than a pass
    // needs.
    play (48000 * 9 / 512);
    // Only the first engine's learning state is checked.
    ASSERT_FALSE (processor.engines[0].isLearning());
    EXPECT_EQ (announcements.joinIntoString ("|"), Editor::profileLearnedAnnouncement);
}

//==============================================================================
TEST_F (KeyboardEditor, AFocusRingShowsOnlyWhileTheKeyboardIsInUseAndLeavesEveryOtherPixelAlone)
{
    // A fixed clock makes every snapshot draw the same animation frame, so pixels differ only
    // where focus changed.
    editor->setAnimationClock ([] { return (juce::uint32) 10000; });
    const auto snapshot = [this] { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); };
    // Counts the pixels that differ outside `except`. An empty rectangle excludes nothing and
    // counts every difference.
    const auto countDiffering = [] (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> except)
    {
        int n = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += ! except.contains (x, y) && a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

        return n;
    };

    // At the standard size and enlarged, the ring and its reach grow with the editor.
    for (const auto scale : { 1.0f, 1.5f, 2.0f })
    {
        SCOPED_TRACE (scale);
        editor->setEditorScale (scale);

        // Focus left by the previous scale is dropped, so `untouched` has no ring.
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
            focused->giveAwayKeyboardFocus();

        const auto untouched = snapshot();

        // Tab into the editor: LEARN has the focus and its ring.
        ASSERT_TRUE (press (juce::KeyPress::tabKey));
        ASSERT_EQ (focusedTitle(), "Learn noise profile");
        const auto ringed = snapshot();
        kx3::test::writeForLooking (ringed, "focus-ring-" + juce::String (juce::roundToInt (scale * 100.0f)));

        const auto learn = editor->getLocalArea (&editor->learnButton, editor->learnButton.getLocalBounds().toFloat());
        // The learn button's bounds grown by the ring's reach at this scale, then rounded out to
        // whole pixels. Every changed pixel must lie inside it.
        const auto ringArea = learn.expanded (kx3::ControlProxy::focusRingReach * scale).getSmallestIntegerContainer();

        EXPECT_EQ (countDiffering (untouched, ringed, ringArea), 0);
        // The ring must change more pixels than the button's perimeter, 2·(w + h), for it to
        // surround the button.
        EXPECT_GT (countDiffering (untouched, ringed, {}), 2 * (learn.getWidth() + learn.getHeight())) << "a ring all round";

        // On the ring, 2.5 points outside the button's left edge: the editor's gold.
        const auto probe = juce::Point<float> (learn.getX() - 2.5f * scale, learn.getCentreY()).toInt();
        const auto onRing = ringed.getPixelAt (probe.x, probe.y);
        EXPECT_GT (onRing.getRed(), 150) << onRing.toDisplayString (true);
        EXPECT_GT (onRing.getRed(), onRing.getBlue() + 60) << onRing.toDisplayString (true);

        // Focus moved by a screen reader shows no ring until a key is pressed.
        element ("Band 2 Q").grabFocus();
        // Focusing "Band 2 Q" also selects band 2, so the band is deselected again to keep the
        // curve drawn as in `untouched`.
        editor->eqCurve.selectBand (-1);
        EXPECT_TRUE (snapshot().getPixelAt (probe.x, probe.y) == untouched.getPixelAt (probe.x, probe.y));

        // Without the keyboard focus, the window is exactly as it was.
        juce::Component::getCurrentlyFocusedComponent()->giveAwayKeyboardFocus();
        EXPECT_EQ (countDiffering (untouched, snapshot(), {}), 0);
    }
}
