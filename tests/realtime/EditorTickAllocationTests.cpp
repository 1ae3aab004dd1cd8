// The editor's refresh tick runs 30 times a second for as long as the window is open. Once the
// display has settled, a tick that finds nothing changed must leave the heap alone: its copies,
// overlay, smoothing and change checks all reuse what earlier ticks sized.

#include "AudioThreadMonitor.h"

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "support/RepaintRecorder.h"

#include <gtest/gtest.h>

TEST (EditorTick, aSettledTickThatFindsNothingChangedAllocatesNothing)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    ClarivoxAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);   // as a host does, so that the curves are drawn
    processor.prepareToPlay (sampleRate, blockSize);

    // Three bands on, so that the overlay has work to do.
    for (const auto* id : { "eq1En", "eq2En", "eq3En" })
        processor.parameters.getParameter (id)->setValueNotifyingHost (1.0f);

    juce::AudioBuffer<float> silence (2, blockSize);
    juce::MidiBuffer midi;
    silence.clear();

    for (int b = 0; b < 16; ++b)
        processor.processBlock (silence, midi);

    ClarivoxAudioProcessorEditor editor (processor);
    editor.stopTimer();
    editor.setAnimationClock ([] { return (juce::uint32) 30000; });
    kx3::test::RepaintRecorder recorder (editor);
    juce::Image frame (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    for (int tick = 0; tick < 60; ++tick)
    {
        editor.timerCallback();
        recorder.paintInto (frame);
    }

    const auto before = kx3::rt::counts();
    {
        const kx3::rt::MonitoredScope scope;

        for (int tick = 0; tick < 30; ++tick)
            editor.timerCallback();
    }
    const auto during = kx3::rt::counts() - before;

    EXPECT_TRUE (recorder.dirty().isEmpty()) << "nothing changed, so nothing is repainted";
    EXPECT_EQ (during.allocations, 0);
    EXPECT_EQ (during.releases, 0);
}
