// The editor as a screen reader is given it, read through the operating system's own
// accessibility client (UI Automation on Windows) from inside a host: the host test loads the
// built VST3, opens its editor in a window, and a client thread of this process walks the tree
// of the window the plug-in opened, while the message thread answers. Built where the platform
// has such a client (cmake/Platform.cmake); under Wine this checks every name and control type,
// and keyboard focusability as far as Wine answers it.

#include "HostedBundle.h"
#include "NativeAccessibility.h"
#include "TestDisplay.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Generous: under Wine on a busy machine an answer through COM can take a second; a client that
// gets none for this long is stuck, and the test says at which question.
constexpr int answerTimeoutMs = 30000;

/** One element below the editor, with the group that holds it ("" for the editor itself). */
struct ExpectedElement
{
    const char* group;
    const char* name;
    const char* controlType;   // UI Automation's: a toggle button is a CheckBox
    bool keyboardFocusable;
};

// The editor's elements in the order a screen reader walks them, depth first: every control a
// user operates, and the groups of the equaliser; nothing decorative. Every one says it can take
// the keyboard focus: JUCE 7.0.5 says so of every element whose handler does not say otherwise,
// the groups included, which Tab passes over.
constexpr ExpectedElement expectedEditor[] = {
    { "",          "Learn noise profile",         "Button",      true },
    { "",          "Delta: hear what is removed", "CheckBox",    true },
    { "",          "Noise reduction",             "CheckBox",    true },
    { "",          "Noise reduction amount",      "Slider",      true },
    { "",          "Resonance reduction",         "CheckBox",    true },
    { "",          "Resonance reduction amount",  "Slider",      true },
    { "",          "Equaliser",                   "Group",       true },
    { "Equaliser", "Band 1",                      "Group",       true },
    { "Band 1",    "Band 1 on",                   "CheckBox",    true },
    { "Band 1",    "High-pass",                   "RadioButton", true },
    { "Band 1",    "Peak",                        "RadioButton", true },
    { "Band 1",    "Band 1 frequency",            "Slider",      true },
    { "Band 1",    "Band 1 gain",                 "Slider",      true },
    { "Band 1",    "Band 1 Q",                    "Slider",      true },
    { "Equaliser", "Band 2",                      "Group",       true },
    { "Band 2",    "Band 2 on",                   "CheckBox",    true },
    { "Band 2",    "Band 2 frequency",            "Slider",      true },
    { "Band 2",    "Band 2 gain",                 "Slider",      true },
    { "Band 2",    "Band 2 Q",                    "Slider",      true },
    { "Equaliser", "Band 3",                      "Group",       true },
    { "Band 3",    "Band 3 on",                   "CheckBox",    true },
    { "Band 3",    "Band 3 frequency",            "Slider",      true },
    { "Band 3",    "Band 3 gain",                 "Slider",      true },
    { "Band 3",    "Band 3 Q",                    "Slider",      true },
    { "Equaliser", "Band 4",                      "Group",       true },
    { "Band 4",    "Band 4 on",                   "CheckBox",    true },
    { "Band 4",    "Low-pass",                    "RadioButton", true },
    { "Band 4",    "Peak",                        "RadioButton", true },
    { "Band 4",    "Band 4 frequency",            "Slider",      true },
    { "Band 4",    "Band 4 gain",                 "Slider",      true },
    { "Band 4",    "Band 4 Q",                    "Slider",      true },
};

/** An element as read, with the name of the element that holds it. */
struct ReadElement
{
    std::string group;
    const NativeAccessibleElement* element;
};

void flatten (const NativeAccessibleElement& parent, const std::string& group, std::vector<ReadElement>& into)
{
    for (const auto& child : parent.children)
    {
        into.push_back ({ group, &child });
        flatten (child, child.name, into);
    }
}

//==============================================================================
class HostedEditorAccessibility : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "needs a display to open the editor's window";

        formats.addFormat (new juce::VST3PluginFormat());
        juce::OwnedArray<juce::PluginDescription> found;
        juce::VST3PluginFormat().findAllTypesForFile (found, hostedBundlePath());
        ASSERT_EQ (found.size(), 1) << "plug-in classes in " << hostedBundlePath();

        juce::String error;
        plugin = formats.createPluginInstance (*found[0], 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;

        editor.reset (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        // Shown as a host shows it: a top-level window into which the plug-in opens its own.
        editor->setTopLeftPosition (0, 0);
        editor->setVisible (true);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        ASSERT_NE (editor->getPeer(), nullptr);

        for (int attempt = 0; attempt < 100 && nativeWindowsInside (editor->getPeer()->getNativeHandle()).empty(); ++attempt)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    void TearDown() override
    {
        if (editor != nullptr)
            editor->removeFromDesktop();

        editor.reset();
        plugin.reset();
    }

    juce::AudioPluginFormatManager formats;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    /** The tree of the window the plug-in opened inside the host's, as the client reads it. */
    NativeAccessibilityReading readPluginWindow()
    {
        const auto inside = nativeWindowsInside (editor->getPeer()->getNativeHandle());

        if (inside.empty())
            return { std::nullopt, "the plug-in opened no window inside the host's" };

        return readNativeAccessibilityTree (inside.back(), answerTimeoutMs);
    }
};

TEST_F (HostedEditorAccessibility, NamesEveryControlAndItsKindAsTheTableSays)
{
    const auto reading = readPluginWindow();
    ASSERT_TRUE (reading.root.has_value()) << reading.problem;
    const auto tree = describeNativeAccessibilityTree (*reading.root);
    std::cout << "[ tree     ] as the client read it:\n" << tree << std::flush;

    // The plug-in's window holds the wrapper's view of the editor, which holds the editor.
    ASSERT_EQ (reading.root->children.size(), 1u) << tree;
    const auto& editorElement = reading.root->children.front();

    std::vector<ReadElement> read;
    flatten (editorElement, "", read);
    EXPECT_EQ (read.size(), std::size (expectedEditor)) << tree;

    for (size_t i = 0; i < std::min (read.size(), std::size (expectedEditor)); ++i)
    {
        const auto& expected = expectedEditor[i];
        const auto& actual = *read[i].element;
        SCOPED_TRACE ("element " + std::to_string (i + 1) + ", \"" + expected.name + "\"");

        EXPECT_EQ (actual.name, expected.name);
        EXPECT_EQ (actual.controlType, expected.controlType);
        EXPECT_EQ (read[i].group, expected.group);
        ASSERT_TRUE (actual.keyboardFocusable.has_value()) << "no answer to IsKeyboardFocusable";
        EXPECT_EQ (*actual.keyboardFocusable, expected.keyboardFocusable);
    }
}

} // namespace
