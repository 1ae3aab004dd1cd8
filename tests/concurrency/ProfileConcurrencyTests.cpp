#include "processor/PluginProcessor.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Saving and restoring on the message thread while the audio thread processes, learns and
// finishes passes: under ThreadSanitizer any unsynchronised access to a profile is reported, and
// the checks below catch a profile that was read or written half-way.

namespace
{
/** A saved NoiseProfile element whose every bin holds `value`. */
std::unique_ptr<juce::XmlElement> uniformProfile (const char* tag, float value)
{
    std::vector<float> bins (1025, value);
    auto xml = std::make_unique<juce::XmlElement> (tag);
    xml->setAttribute ("ready", 1);
    xml->setAttribute ("numBins", 1025);
    xml->setAttribute ("sampleRate", 48000.0);
    xml->setAttribute ("profile", juce::MemoryBlock (bins.data(), bins.size() * sizeof (float)).toBase64Encoding());
    return xml;
}

bool isUniform (const float* bins)
{
    for (int k = 1; k < 1025; ++k)
        if (bins[k] != bins[0])
            return false;
    return true;
}
} // namespace

TEST (ProfileConcurrency, saveAndRestoreNeverSeeOrLeaveATornProfile)
{
    ClarivoxAudioProcessor processor;
    processor.prepareToPlay (8000.0, 256);   // a low rate keeps learning passes short (8 s = 64000 samples)
    auto* nr = processor.parameters.getParameter ("nrEnabled");
    nr->setValueNotifyingHost (1.0f);

    std::atomic<bool> stop { false };
    std::atomic<int> tornOnAudio { 0 }, blocks { 0 };

    std::thread audio ([&]
    {
        const auto noise = kx3::test::whiteNoise (8000, 0.05f);
        std::vector<float> l (256), r (256);
        juce::MidiBuffer midi;
        size_t pos = 0;

        while (! stop)
        {
            for (size_t i = 0; i < 256; ++i, pos = (pos + 1) % noise.size())
                l[i] = r[i] = noise[pos];

            float* ptrs[] = { l.data(), r.data() };
            juce::AudioBuffer<float> buffer (ptrs, 2, 256);
            processor.processBlock (buffer, midi);

            // Restores hand over uniform profiles; a learned one is only checked to be finite.
            const auto& engine = processor.engines[0];
            if (! engine.isLearning() && engine.isProfileReady())
                for (float v : engine.getNoiseProfile())
                    if (! std::isfinite (v))
                        ++tornOnAudio;

            if (++blocks % 400 == 0)
                processor.learnRequested = true;   // a pass now and then, finishing on this thread
        }
    });

    int tornSaves = 0;
    for (int round = 0; round < 400; ++round)
    {
        juce::XmlElement state ("Parameters");
        state.setAttribute ("stateVersion", 1);
        state.addChildElement (uniformProfile ("NoiseProfileL", round % 2 == 0 ? 0.01f : 0.02f).release());
        state.addChildElement (uniformProfile ("NoiseProfileR", round % 2 == 0 ? 0.03f : 0.04f).release());
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (state, block);
        processor.setStateInformation (block.getData(), (int) block.getSize());

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);

        for (const char* tag : { "NoiseProfileL", "NoiseProfileR" })
        {
            juce::MemoryBlock bins;
            ASSERT_TRUE (bins.fromBase64Encoding (xml->getChildByName (tag)->getStringAttribute ("profile")));
            ASSERT_EQ (bins.getSize(), 4100u);
            const auto* values = static_cast<const float*> (bins.getData());

            // Either one of the restored (uniform) profiles or a learned one; a learned profile
            // never holds these exact values, so finding one of them in a mixed profile is a tear.
            if (! isUniform (values))
                for (int k = 0; k < 1025; ++k)
                    if (values[k] == 0.01f || values[k] == 0.02f || values[k] == 0.03f || values[k] == 0.04f)
                    {
                        ++tornSaves;
                        break;
                    }
        }
    }

    stop = true;
    audio.join();

    EXPECT_EQ (tornSaves, 0);
    EXPECT_EQ (tornOnAudio.load(), 0);
    EXPECT_GT (blocks.load(), 100);
}

TEST (ProfileConcurrency, aRestoreIsTakenByTheAudioThreadWhole)
{
    ClarivoxAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 };
    std::thread audio ([&]
    {
        std::vector<float> l (512), r (512);
        juce::MidiBuffer midi;
        while (! stop)
        {
            float* ptrs[] = { l.data(), r.data() };
            juce::AudioBuffer<float> buffer (ptrs, 2, 512);
            processor.processBlock (buffer, midi);
            if (! isUniform (processor.engines[0].getNoiseProfile().data()))
                ++torn;
        }
    });

    for (int round = 0; round < 2000; ++round)
        processor.engines[0].restoreProfile (*uniformProfile ("NoiseProfileL", (float) (round % 7 + 1)));

    stop = true;
    audio.join();
    EXPECT_EQ (torn.load(), 0);
}
