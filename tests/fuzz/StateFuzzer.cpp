// libFuzzer target: any byte block a host may hand back as the plug-in's saved state. Restoring
// it, saving, restoring the save again and processing a few blocks with what was restored must
// never crash, hang or touch memory it does not own (the sanitizers judge that); every parameter
// must hold a finite value of its range that its own save brings back, and ordinary audio must
// still come out as finite samples whatever the state held (the target aborts).

#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
/** Nearly every fuzz input is a damaged state, and each one logs why it was refused; keeping
    those lines off the console keeps the run fast. */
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

        // Fixed audio with something in it: tones and a little deterministic noise, so that the
        // engines run their frames and the suppressors have a spectrum to work on.
        juce::Random random (3);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numBlocks * blockSize; ++i)
                input.setSample (ch, i, 0.25f * std::sin (0.05f * (float) (i + 7 * ch))
                                          + 0.1f * std::sin (0.6f * (float) i)
                                          + 0.02f * (random.nextFloat() - 0.5f));
    }

    // Three blocks: the frames analysed in the first come out after the 2560-sample latency, so
    // whatever the engines made of the state is heard before the input ends.
    static constexpr int blockSize = 2048, numBlocks = 3;

    juce::ScopedJuceInitialiser_GUI juce;   // the parameter tree's timer needs a message manager
    SilentLogger logger;
    ClarivoxAudioProcessor processor;
    juce::AudioBuffer<float> input { 2, numBlocks * blockSize }, buffer { 2, blockSize };
    juce::MidiBuffer midi;
    juce::MemoryBlock baseline;   // the fresh processor's state
};

/** Every parameter's plain value; aborts on one that is not a finite value of its range. */
std::vector<float> liveValues (ClarivoxAudioProcessor& p)
{
    std::vector<float> values;

    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        const auto& range = ranged->getNormalisableRange();
        const float value = ranged->convertFrom0to1 (ranged->getValue());

        if (! std::isfinite (value) || value < range.start || value > range.end)
        {
            std::fprintf (stderr, "kx3_fuzz_state: %s restored as %g, outside %g to %g\n",
                          ranged->paramID.toRawUTF8(), (double) value, (double) range.start, (double) range.end);
            std::abort();
        }

        values.push_back (value);
    }

    return values;
}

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

    // Each input starts from the same fresh state, so that a crashing input reproduces on its own:
    // preparing again also restarts the amount smoothers and filters that the last input's
    // audio left somewhere.
    p.setStateInformation (h.baseline.getData(), (int) h.baseline.getSize());
    p.releaseResources();
    p.prepareToPlay (48000.0, Harness::blockSize);

    p.setStateInformation (data, (int) size);
    const auto restored = liveValues (p);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    p.setStateInformation (saved.getData(), (int) saved.getSize());

    // The save wrote exactly what was live: loading it changes nothing.
    if (liveValues (p) != restored)
    {
        std::fprintf (stderr, "kx3_fuzz_state: a parameter changed when its own save was loaded back\n");
        std::abort();
    }

    for (int block = 0; block < Harness::numBlocks; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            h.buffer.copyFrom (ch, 0, h.input, ch, block * Harness::blockSize, Harness::blockSize);

        p.processBlock (h.buffer, h.midi);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < Harness::blockSize; ++i)
            {
                if (! std::isfinite (h.buffer.getSample (ch, i)))
                {
                    std::fprintf (stderr, "kx3_fuzz_state: non-finite output %g at channel %d, sample %d "
                                          "after restoring this state\n",
                                  (double) h.buffer.getSample (ch, i), ch, block * Harness::blockSize + i);
                    std::abort();
                }
            }
        }
    }
    return 0;
}
