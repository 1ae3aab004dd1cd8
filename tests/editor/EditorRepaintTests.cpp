/*
 * Checks that each refresh tick asks the window to repaint only the controls whose look changed,
 * and nothing when nothing did. The fixture stops the editor's timer, gives it a clock that
 * returns `now`, and settles it by ticking and painting what the recorder caught. The one test
 * runs its cases in order, each starting from the state the previous left: apply a change, clear
 * the recorder, tick once, and compare the dirty area with the expected component bounds.
 */
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "support/RepaintRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// What a refresh tick asks the window to repaint: nothing when nothing would look different,
// and no more than the controls whose look changed.
namespace
{
using Editor = ClarivoxAudioProcessorEditor;

class EditorRepaints : public ::testing::Test
{
protected:
    EditorRepaints()
    {
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        editor.stopTimer();   // ticks are called by the tests
        // Time moves only when a case adds to `now`, so a tick with an unchanged clock has no
        // animation to advance.
        editor.setAnimationClock ([this] { return now; });
        settle();
    }

    // Takes the normalised value and notifies as a host edit would, so the editor learns of it
    // through its own listeners.
    void set (const char* id, float normalised) { processor.parameters.getParameter (id)->setValueNotifyingHost (normalised); }

    /** Ticks until the curves hold still, painting what each tick asks for. */
    void settle()
    {
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

        for (int tick = 0; tick < 3; ++tick)
        {
            editor.timerCallback();
            recorder.paintInto (image);
        }
    }

    ClarivoxAudioProcessor processor;
    Editor editor { processor };
    kx3::test::RepaintRecorder recorder { editor };
    juce::uint32 now = 20000;
};

// Compares the areas covered, not the rectangles: a list split or ordered differently still
// matches, and two empty lists match.
bool sameArea (const juce::RectangleList<int>& a, const juce::RectangleList<int>& b)
{
    for (const auto& r : a)
        if (! b.containsRectangle (r))
            return false;

    for (const auto& r : b)
        if (! a.containsRectangle (r))
            return false;

    return true;
}

juce::RectangleList<int> areas (std::initializer_list<juce::Component*> components)
{
    juce::RectangleList<int> list;

    for (auto* c : components)
        list.add (c->getBounds());

    return list;
}
} // namespace

TEST_F (EditorRepaints, ATickRepaintsOnlyWhatChangedAndNothingWhenNothingDid)
{
    struct Case
    {
        const char* change;
        std::function<void()> make;
        std::function<juce::RectangleList<int>()> expected;
    };

    // Order matters here: the resonance switch case turns that section on, which the two cases
    // after it rely on.
    const Case cases[] {
        { "nothing", [] {}, [] { return juce::RectangleList<int>(); } },
        { "the clock, with both sections off", [this] { now += 33; }, [] { return juce::RectangleList<int>(); } },
        { "the learning flag", [this] { processor.engines[0].beginLearning(); }, [this] { return areas ({ &editor.learnButton }); } },
        { "the noise amount, its section off", [this] { set ("clarivoxAmount", 0.3f); }, [this] { return areas ({ &editor.noiseKnob }); } },
        { "the resonance switch", [this] { set ("resoEnabled", 1.0f); }, [this] { return areas ({ &editor.resonanceKnob }); } },
        { "nothing, with a section on", [] {}, [] { return juce::RectangleList<int>(); } },
        { "the clock, with the resonance section on", [this] { now += 33; }, [this] { return areas ({ &editor.learnButton, &editor.resonanceKnob }); } },
        { "an EQ band, from the host", [this] { set ("eq2Gain", 0.8f); }, [this] { return areas ({ &editor }); } },
        { "the published spectrum", [this] {
              auto& analysis = processor.engines[0].getAnalysis();
              std::vector<float> input (DisplayBuffer::numBins), output (DisplayBuffer::numBins);
              // Starting from the levels already shown means only the input spectrum changes in
              // what is published next.
              ASSERT_TRUE (analysis.tryCopy (input.data(), output.data()));
              std::fill (input.begin(), input.end(), 0.5f);
              analysis.publishLevels (input.data(), output.data());
          }, [this] { return areas ({ &editor }); } },
    };

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    for (const auto& c : cases)
    {
        c.make();
        // Cleared after the change, so the dirty area holds only what the tick itself asks for.
        recorder.clear();
        editor.timerCallback();
        EXPECT_TRUE (sameArea (recorder.dirty(), c.expected())) << "after a change of " << c.change << ", repainted "
                                                                << recorder.dirty().getBounds().toString();
        // Painting what was asked keeps the shown image in step, so the next case's tick starts
        // from what is on screen.
        recorder.paintInto (image);
    }
}
