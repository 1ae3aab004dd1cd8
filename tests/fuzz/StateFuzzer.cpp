// libFuzzer target: any byte block a host may hand back as the plug-in's saved state. Restoring
// it, saving, restoring the save again and processing a few blocks with what was restored must
// never crash, hang or touch memory it does not own; the sanitizers judge that.

#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
/** Restore problems are logged by design; keeping them off the console keeps the run fast. */
class SilentLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

struct Harness
{
    Harness()
    {
        juce::Logger::setCurrentLogger (&logger);
        processor.prepareToPlay (48000.0, blockSize);
        processor.getStateInformation (baseline);

        // A fixed block with something in it, so the engines run their frames.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                input.setSample (ch, i, 0.25f * std::sin (0.05f * (float) (i + 7 * ch)));
    }

    static constexpr int blockSize = 2048;

    juce::ScopedJuceInitialiser_GUI juce;   // the parameter tree's timer needs a message manager
    SilentLogger logger;
    ClarivoxAudioProcessor processor;
    juce::AudioBuffer<float> input { 2, blockSize }, buffer { 2, blockSize };
    juce::MidiBuffer midi;
    juce::MemoryBlock baseline;   // the fresh processor's state
};

Harness& harness()
{
    // One processor for the whole run, as a host keeps one instance across many restores. It is
    // never destroyed: the run ends with exit(), and JUCE's singletons must outlive it.
    static Harness* h = new Harness();
    return *h;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& h = harness();
    auto& p = h.processor;

    // Each input starts from the same fresh state, so that a crashing input reproduces on its own.
    p.setStateInformation (h.baseline.getData(), (int) h.baseline.getSize());
    p.releaseResources();

    p.setStateInformation (data, (int) size);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    p.setStateInformation (saved.getData(), (int) saved.getSize());

    // A frame is analysed once 2048 samples have arrived, so one such block reaches the suppressors.
    h.buffer.makeCopyOf (h.input, true);
    p.processBlock (h.buffer, h.midi);
    return 0;
}
