// One learning pass for the whole track: both engines start and end on the same block, whatever
// each channel carries, so the channels stay in time with each other and a channel that heard
// nothing keeps what it had.

#include "processor/PluginProcessor.h"
#include "processor/ProcessorHarness.h"
#include "support/SavedProfile.h"
#include "support/TestSignals.h"
#include "support/TestSession.h"

#include <gtest/gtest.h>

#include <vector>

using kx3::Param;

namespace
{
using kx3::test::sampleRate;
using kx3::test::blockSize;
using kx3::test::latency;

struct LearningPass : ::testing::Test
{
    void prepare (int channels)
    {
        kx3::ProcessorSetup setup;
        setup.numChannels = channels;
        setup.sampleRate = sampleRate;
        setup.blockSize = blockSize;
        const auto result = kx3::setUpProcessor (processor, setup);
        ASSERT_TRUE (result.succeeded) << result.error;
    }

    void pressLearn()
    {
        auto* p = processor.parameters.getParameter ("isLearning");
        p->setValueNotifyingHost (1.0f);
    }

    /** Runs blocks of `left` (and `right`, when given) until both engines have stopped learning,
        noting the block at which each stopped. */
    void learn (const std::vector<float>& left, const std::vector<float>* right, int maxBlocks = 1000)
    {
        const int channels = right != nullptr ? 2 : 1;
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;

        for (int b = 0; b < maxBlocks; ++b)
        {
            const size_t at = (size_t) (b * blockSize) % (left.size() - blockSize);
            buffer.copyFrom (0, 0, left.data() + at, blockSize);
            if (right != nullptr)
                buffer.copyFrom (1, 0, right->data() + at, blockSize);

            processor.processBlock (buffer, midi);

            for (int e = 0; e < 2; ++e)
                if (endBlock[e] < 0 && b > 0 && ! processor.engines[e].isLearning())
                    endBlock[e] = b;

            if (endBlock[0] >= 0 && endBlock[1] >= 0)
                return;
        }
    }

    ClarivoxAudioProcessor processor;
    int endBlock[2] { -1, -1 };
};
} // namespace

TEST_F (LearningPass, aSilentChannelEndsWithTheOtherKeepsItsProfileAndStaysInTime)
{
    prepare (2);

    // The right engine holds a profile from an earlier session.
    const std::vector<float> earlier (1025, 0.03f);
    processor.engines[1].restoreProfile (*kx3::test::savedProfile (earlier, true, "NoiseProfileR"));

    const auto noise = kx3::test::whiteNoise (48000, 0.05f);
    const std::vector<float> silence (noise.size(), 0.0f);
    pressLearn();
    learn (noise, &silence);

    ASSERT_GT (endBlock[0], 0) << "the pass ended";
    EXPECT_EQ (endBlock[1], endBlock[0]) << "both channels' passes end on the same block";
    EXPECT_TRUE (processor.engines[0].isProfileReady());
    EXPECT_TRUE (processor.engines[1].isProfileReady());
    EXPECT_EQ (processor.engines[1].getNoiseProfile(), earlier);

    // An impulse on both channels comes out at the reported latency on both.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int peakAt[2] { -1, -1 };
    for (int b = 0; b < 12; ++b)
    {
        buffer.clear();
        if (b == 0)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, 100, 1.0f);
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                if (std::abs (buffer.getSample (ch, i)) > 0.5f)
                    peakAt[ch] = b * blockSize + i;
    }
    EXPECT_EQ (peakAt[0], 100 + latency);
    EXPECT_EQ (peakAt[1], 100 + latency);
}

TEST_F (LearningPass, aMonoTrackLeavesTheUnusedEngineAsItWas)
{
    prepare (1);
    const auto noise = kx3::test::whiteNoise (48000, 0.05f);
    pressLearn();
    learn (noise, nullptr);

    ASSERT_GT (endBlock[0], 0);
    EXPECT_EQ (endBlock[1], endBlock[0]);
    EXPECT_TRUE (processor.engines[0].isProfileReady());
    EXPECT_FALSE (processor.engines[1].isProfileReady());

    // Saved that way too: no pass is left running in the project.
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("NoiseProfileL")->getIntAttribute ("ready"), 1);
    EXPECT_EQ (xml->getChildByName ("NoiseProfileR")->getIntAttribute ("ready"), 0);
    EXPECT_FALSE (processor.engines[1].isLearning());
}

TEST_F (LearningPass, aChannelThatIsOnlyLoudSometimesStillCountsTheWholePassOnce)
{
    // Left and right take turns being loud: every block counts for the track, so the pass takes
    // eight seconds, not sixteen, and each channel learns only from its own loud stretches.
    prepare (2);
    const auto noise = kx3::test::whiteNoise (20 * 48000, 0.05f);
    std::vector<float> left = noise, right = noise;
    const size_t stretch = 48000;
    for (size_t i = 0; i < noise.size(); ++i)
        ((i / stretch) % 2 == 0 ? right : left)[i] = 0.0f;

    pressLearn();
    learn (left, &right, 2000);

    EXPECT_EQ (endBlock[0], 749);   // the 750th block
    EXPECT_EQ (endBlock[1], 749);
    EXPECT_TRUE (processor.engines[0].isProfileReady());
    EXPECT_TRUE (processor.engines[1].isProfileReady());
}
