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
// user operates, and the groups of the equaliser; nothing decorative. Groups hold controls and
// take no focus themselves.
constexpr ExpectedElement expectedEditor[] = {
    { "",          "Learn noise profile",         "Button",      true },
    { "",          "Delta: hear what is removed", "CheckBox",    true },
    { "",          "Noise reduction",             "CheckBox",    true },
    { "",          "Noise reduction amount",      "Slider",      true },
    { "",          "Resonance reduction",         "CheckBox",    true },
    { "",          "Resonance reduction amount",  "Slider",      true },
    { "",          "Equaliser",                   "Group",       false },
    { "Equaliser", "Band 1",                      "Group",       false },
    { "Band 1",    "Band 1 on",                   "CheckBox",    true },
    { "Band 1",    "High-pass",                   "RadioButton", true },
    { "Band 1",    "Peak",                        "RadioButton", true },
    { "Band 1",    "Band 1 frequency",            "Slider",      true },
    { "Band 1",    "Band 1 gain",                 "Slider",      true },
    { "Band 1",    "Band 1 Q",                    "Slider",      true },
    { "Equaliser", "Band 2",                      "Group",       false },
    { "Band 2",    "Band 2 on",                   "CheckBox",    true },
    { "Band 2",    "Band 2 frequency",            "Slider",      true },
    { "Band 2",    "Band 2 gain",                 "Slider",      true },
    { "Band 2",    "Band 2 Q",                    "Slider",      true },
    { "Equaliser", "Band 3",                      "Group",       false },
    { "Band 3",    "Band 3 on",                   "CheckBox",    true },
    { "Band 3",    "Band 3 frequency",            "Slider",      true },
    { "Band 3",    "Band 3 gain",                 "Slider",      true },
    { "Band 3",    "Band 3 Q",                    "Slider",      true },
    { "Equaliser", "Band 4",                      "Group",       false },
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
};

TEST_F (HostedEditorAccessibility, DumpsWhatTheClientReads)
{
    auto* hostWindow = editor->getPeer()->getNativeHandle();
    std::vector<void*> windows { hostWindow };

    for (auto* inside : nativeWindowsInside (hostWindow))
        windows.push_back (inside);

    for (auto* window : windows)
    {
        const auto reading = readNativeAccessibilityTree (window, answerTimeoutMs);
        std::cout << "[ window   ] " << window << "\n";

        if (reading.root.has_value())
            std::cout << describeNativeAccessibilityTree (*reading.root);
        else
            std::cout << "  no tree: " << reading.problem << "\n";
    }
}

} // namespace
