// Cost of one editor frame: the refresh timer's tick (copying, overlaying and smoothing the
// spectra) and a repaint of the whole window into an image, as the editor does 30 times a second
// on the message thread. The budget is 30 frames per second on one core, 33 ms a frame; a frame
// should take a small part of that.
//
// "tick_and_full_repaint" repaints spectra that have settled; "curves moving" publishes other
// spectra at every tick, as while audio plays, so the curves are drawn afresh each time.
//
// The idle cases are a second of an open editor with nothing playing: 30 ticks, each followed by
// a repaint of just what the tick asked to repaint, as a window does. "idle" has both sections
// off and nothing animating; "idle, both sections on" animates the knobs' glow. Targets: a tick
// and full repaint 3 ms at most; a second of "idle" 0.6 ms (2 % of a core), of "idle, both
// sections on" 15 ms (5 %).
//
// "at 200 %" is the same editor made twice as large by the host's resize handle: four times the
// pixels, drawn through the children's scale. "on a 200 % display" is the standard editor on a
// display that scales every window, as Windows does, for comparison: at both, the knobs' glow takes
// most of an idle second (its fast fill works at one pixel per point only); at 200 % the layers
// beneath the opaque knobs are drawn as well, since JUCE leaves what an opaque child covers out
// of its siblings only when they have no transform.
//
// Run:  cmake --build build --target kx3_editor_bench && build/bench/kx3_editor_bench
// The editor is drawn in software, off screen, so no display is needed.

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "support/RepaintRecorder.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** A processor that has played a second of noise and a hum, with three EQ bands on and one of
    them selected, so that every layer has something to draw. */
struct BusyEditor
{
    explicit BusyEditor (float scale)
    {
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        for (const auto& [id, value] : { std::pair { "nrEnabled", 1.0f }, { "eq1En", 1.0f }, { "eq1Freq", 80.0f },
                                         { "eq2En", 1.0f }, { "eq2Gain", 4.5f }, { "eq3En", 1.0f }, { "eq3Freq", 3500.0f },
                                         { "eq3Gain", -6.0f }, { "eq3Q", 2.5f } })
            processor.setParameterValue (id, value);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (11);

        for (int b = 0; b < (int) (sampleRate / blockSize); ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto t = (double) (b * blockSize + i) / sampleRate;
                    block.setSample (ch, i, 0.05f * (2.0f * random.nextFloat() - 1.0f)
                                                + 0.2f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * t));
                }

            processor.processBlock (block, midi);
        }

        editor = std::make_unique<ClarivoxAudioProcessorEditor> (processor);
        editor->stopTimer();   // the benchmark calls the tick itself
        editor->setAnimationClock ([] { return (juce::uint32) 10000; });
        editor->eqCurve.selectBand (1);
        editor->setEditorScale (scale);

        for (int tick = 0; tick < 30; ++tick)
            editor->timerCallback();
    }

    void repaintInto (juce::Image& image)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }

    ClarivoxAudioProcessor processor;
    std::unique_ptr<ClarivoxAudioProcessorEditor> editor;
};

std::unique_ptr<BusyEditor> fixture, fixtureAt200;

/** How the window is shown: made larger by the host (the editor's own scale), or on a display
    that scales every window. */
struct Showing
{
    float editorScale = 1.0f, displayScale = 1.0f;
};

/** A prepared processor that has played only silence, with the editor's clock moving 33 ms a
    tick as the real one does. */
struct QuietEditor
{
    QuietEditor (bool sectionsOn, Showing shown) : showing (shown)
    {
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        for (const auto* id : { "nrEnabled", "resoEnabled" })
            if (auto* p = processor.parameters.getParameter (id))
                p->setValueNotifyingHost (sectionsOn ? 1.0f : 0.0f);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        block.clear();

        for (int b = 0; b < (int) (sampleRate / blockSize); ++b)
            processor.processBlock (block, midi);

        editor = std::make_unique<ClarivoxAudioProcessorEditor> (processor);
        editor->stopTimer();
        editor->setAnimationClock ([this] { return now; });
        editor->setEditorScale (showing.editorScale);
        image = juce::Image (juce::Image::ARGB, juce::roundToInt ((float) editor->getWidth() * showing.displayScale),
                             juce::roundToInt ((float) editor->getHeight() * showing.displayScale), true, juce::SoftwareImageType());
        recorder = std::make_unique<kx3::test::RepaintRecorder> (*editor);

        for (int tick = 0; tick < 60; ++tick)
            tickAndRepaintWhatItAsks();
    }

    void tickAndRepaintWhatItAsks()
    {
        now += ClarivoxAudioProcessorEditor::refreshIntervalMs;
        editor->timerCallback();
        recorder->paintInto (image, showing.displayScale);
    }

    Showing showing;
    ClarivoxAudioProcessor processor;
    std::unique_ptr<ClarivoxAudioProcessorEditor> editor;
    std::unique_ptr<kx3::test::RepaintRecorder> recorder;
    juce::Image image;
    juce::uint32 now = 10000;
};

/** One second of an open editor: 30 ticks and what they repaint. */
void idleSecond (benchmark::State& state, bool sectionsOn, Showing showing)
{
    QuietEditor quiet (sectionsOn, showing);

    for (auto _ : state)
    {
        for (int tick = 0; tick < 30; ++tick)
            quiet.tickAndRepaintWhatItAsks();

        benchmark::DoNotOptimize (quiet.image.getPixelAt (472, 231));
    }
}

juce::Image frameImage (const juce::Component& editor)
{
    return juce::Image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
}

void reportFrameRate (benchmark::State& state)
{
    // Frames one core could draw per second at this cost.
    state.counters["frames_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}

void tickAndFullRepaint (benchmark::State& state, BusyEditor* busy)
{
    auto image = frameImage (*busy->editor);

    for (auto _ : state)
    {
        busy->editor->timerCallback();
        busy->repaintInto (image);
        benchmark::DoNotOptimize (image.getPixelAt (472, 231));
    }

    reportFrameRate (state);
}

/** The same while audio plays: every tick finds other spectra published, so the curves move
    and the spectrum is drawn afresh. */
void tickAndFullRepaintWithMovingCurves (benchmark::State& state)
{
    auto image = frameImage (*fixture->editor);
    auto& analysis = fixture->processor.engines[0].getAnalysis();
    const auto louder = [] (std::vector<float> levels) { for (auto& v : levels) v = std::min (1.0f, v + 0.05f); return levels; };
    std::vector<float> input (kx3::spectral::numBins), output (kx3::spectral::numBins);
    analysis.tryCopy (input.data(), output.data());
    const std::vector<float> inputs[2] { input, louder (input) };
    const std::vector<float> outputs[2] { output, louder (output) };
    size_t turn = 0;

    for (auto _ : state)
    {
        turn ^= 1;
        analysis.publishLevels (inputs[turn].data(), outputs[turn].data());
        fixture->editor->timerCallback();
        fixture->repaintInto (image);
        benchmark::DoNotOptimize (image.getPixelAt (472, 231));
    }

    analysis.publishLevels (inputs[0].data(), outputs[0].data());
    reportFrameRate (state);
}

void tickOnly (benchmark::State& state)
{
    for (auto _ : state)
    {
        fixture->editor->timerCallback();
        benchmark::DoNotOptimize (fixture->editor->buffer.outputDisplay[100]);
    }
}

/** One layer of the editor repainted on its own, into a frame-sized image. */
void layerRepaint (benchmark::State& state, juce::Component& layer)
{
    auto image = frameImage (*fixture->editor);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        layer.paintEntireComponent (g, true);
    }
}
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    const juce::ScopedJuceInitialiser_GUI juce;   // components and parameters need the message manager
    fixture = std::make_unique<BusyEditor> (1.0f);
    fixtureAt200 = std::make_unique<BusyEditor> (2.0f);

    benchmark::RegisterBenchmark ("editor/tick_and_full_repaint", tickAndFullRepaint, fixture.get())->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("editor/tick_and_full_repaint, curves moving", tickAndFullRepaintWithMovingCurves)
        ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("editor/tick", tickOnly)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("editor/idle", idleSecond, false, Showing {})->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("editor/idle, both sections on", idleSecond, true, Showing {})->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("editor/tick_and_full_repaint at 200 %", tickAndFullRepaint, fixtureAt200.get())
        ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("editor/idle at 200 %", idleSecond, false, Showing { 2.0f, 1.0f })->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("editor/idle, both sections on, at 200 %", idleSecond, true, Showing { 2.0f, 1.0f })
        ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("editor/idle, both sections on, on a 200 % display", idleSecond, true, Showing { 1.0f, 2.0f })
        ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("editor/spectrum_repaint", layerRepaint, std::ref<juce::Component> (fixture->editor->spectrum))
        ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("editor/eq_curve_repaint", layerRepaint, std::ref<juce::Component> (fixture->editor->eqCurve))
        ->Unit (benchmark::kMicrosecond);

    benchmark::RunSpecifiedBenchmarks();

    fixtureAt200.reset();
    fixture.reset();
    benchmark::Shutdown();
    return 0;
}
