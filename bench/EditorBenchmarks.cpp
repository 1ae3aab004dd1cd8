// Cost of one editor frame: the refresh timer's tick (copying, overlaying and smoothing the
// spectra) and a repaint of the whole window into an image, as the editor does 30 times a second
// on the message thread. The budget is 30 frames per second on one core, 33 ms a frame; a frame
// should take a small part of that.
//
// Run:  cmake --build build --target kx3_editor_bench && build/bench/kx3_editor_bench
// The editor is drawn in software, off screen, so no display is needed.

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** A processor that has played a second of noise and a hum, with three EQ bands on and one of
    them selected, so that every layer has something to draw. */
struct BusyEditor
{
    BusyEditor()
    {
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        for (const auto& [id, value] : { std::pair { "nrEnabled", 1.0f }, { "eq1En", 1.0f }, { "eq1Freq", 80.0f },
                                         { "eq2En", 1.0f }, { "eq2Gain", 4.5f }, { "eq3En", 1.0f }, { "eq3Freq", 3500.0f },
                                         { "eq3Gain", -6.0f }, { "eq3Q", 2.5f } })
            if (auto* p = processor.parameters.getParameter (id))
                p->setValueNotifyingHost (p->convertTo0to1 (value));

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

std::unique_ptr<BusyEditor> fixture;

juce::Image frameImage()
{
    return juce::Image (juce::Image::ARGB, ClarivoxAudioProcessorEditor::editorWidth,
                        ClarivoxAudioProcessorEditor::editorHeight, true, juce::SoftwareImageType());
}

void reportFrameRate (benchmark::State& state)
{
    // Frames one core could draw per second at this cost.
    state.counters["frames_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}

void tickAndFullRepaint (benchmark::State& state)
{
    auto image = frameImage();

    for (auto _ : state)
    {
        fixture->editor->timerCallback();
        fixture->repaintInto (image);
        benchmark::DoNotOptimize (image.getPixelAt (472, 231));
    }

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
    auto image = frameImage();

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
    fixture = std::make_unique<BusyEditor>();

    benchmark::RegisterBenchmark ("editor/tick_and_full_repaint", tickAndFullRepaint)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("editor/tick", tickOnly)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("editor/spectrum_repaint", layerRepaint, std::ref<juce::Component> (fixture->editor->spectrum))
        ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("editor/eq_curve_repaint", layerRepaint, std::ref<juce::Component> (fixture->editor->eqCurve))
        ->Unit (benchmark::kMicrosecond);

    benchmark::RunSpecifiedBenchmarks();

    fixture.reset();
    benchmark::Shutdown();
    return 0;
}
