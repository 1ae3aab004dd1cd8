#include "engine/SpectralEngine.h"
#include "engine/LookupTables.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using kx3::SpectralEngine;

namespace
{
constexpr float identityGain = 0.99951f;

/** Runs `input` through the engine in blocks following `pattern` (cycled). */
std::vector<float> runThrough (SpectralEngine& engine, std::vector<float> input, std::vector<int> pattern, float amount = 0.0f)
{
    size_t pos = 0, p = 0;
    while (pos < input.size())
    {
        const int n = (int) std::min<size_t> ((size_t) pattern[p], input.size() - pos);
        engine.process (input.data() + pos, n, amount);
        pos += (size_t) n;
        if (p + 1 < pattern.size())
            ++p;
    }
    return input;
}

int peakIndex (const std::vector<float>& x)
{
    int best = 0;
    for (int i = 1; i < (int) x.size(); ++i)
        if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) best]))
            best = i;
    return best;
}

struct EngineFixture : ::testing::Test
{
    void SetUp() override
    {
        kx3::buildLookupTables();
        engine.prepare (48000.0);
    }

    SpectralEngine engine;
};
} // namespace

struct BlockPattern
{
    const char* name;
    std::vector<int> sizes;   // the last size repeats
};

class IdentityImpulse : public EngineFixture, public ::testing::WithParamInterface<BlockPattern> {};

TEST_P (IdentityImpulse, comesOutAfterExactlyTheReportedLatencyWithTheFramingGain)
{
    std::vector<float> input (20000, 0.0f);
    const int impulseAt = 3001;
    input[impulseAt] = 1.0f;

    const auto output = runThrough (engine, input, GetParam().sizes);

    EXPECT_EQ (peakIndex (output), impulseAt + SpectralEngine::latencySamples);
    EXPECT_NEAR (output[(size_t) (impulseAt + SpectralEngine::latencySamples)], identityGain, 0.00003f);

    // Nothing but the delayed impulse: the overlap-add of Hann frames leaves no echo elsewhere.
    for (size_t i = 0; i < output.size(); ++i)
        if ((int) i != impulseAt + SpectralEngine::latencySamples)
            ASSERT_NEAR (output[i], 0.0f, 1.0e-5f) << "at sample " << i;
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, IdentityImpulse, ::testing::Values (
    BlockPattern { "1", { 1 } },
    BlockPattern { "64", { 64 } },
    BlockPattern { "441", { 441 } },
    BlockPattern { "512", { 512 } },
    BlockPattern { "1000then24", { 1000, 24 } },
    BlockPattern { "4096", { 4096 } },
    BlockPattern { "mixed", { 7, 1024, 3, 4096, 300, 2048, 1 } }),
    [] (const auto& info) { return std::string ("block") + info.param.name; });

TEST_F (EngineFixture, steadySignalPassesWithTheFramingGainAtAnyPoint)
{
    const auto input = kx3::test::whiteNoise (30000, 0.1f);
    const auto output = runThrough (engine, input, { 333 });

    for (size_t i = 6000; i < output.size(); ++i)
        ASSERT_NEAR (output[i], identityGain * input[i - SpectralEngine::latencySamples], 3.5e-5f) << i;
}

TEST_F (EngineFixture, outputIsSilenceNotDryInputBeforeTheFirstFrame)
{
    // The first frame completes with input sample 2047; everything before is exact silence
    // (never the unprocessed input, which would play twice once the frames arrive).
    auto input = kx3::test::whiteNoise (2048, 0.5f);
    const auto output = runThrough (engine, input, { 2047, 1 });

    for (float x : output)
        ASSERT_EQ (x, 0.0f);
}

TEST_F (EngineFixture, emptyBlockChangesNothing)
{
    auto input = kx3::test::whiteNoise (5000, 0.1f);
    SpectralEngine reference;
    reference.prepare (48000.0);

    std::vector<float> a = input, b = input;
    size_t pos = 0;
    while (pos < a.size())
    {
        const int n = (int) std::min<size_t> (500, a.size() - pos);
        engine.process (a.data() + pos, n, 0.0f);
        engine.process (a.data() + pos, 0, 0.0f);
        reference.process (b.data() + pos, n, 0.0f);
        pos += (size_t) n;
    }

    EXPECT_EQ (a, b);
    EXPECT_EQ (engine.getEnvelope(), reference.getEnvelope());
}

TEST_F (EngineFixture, deltaWithNothingActiveIsSilentOnceOldFramesHaveFadedOut)
{
    engine.setDeltaMode (true);
    const auto output = runThrough (engine, kx3::test::whiteNoise (24000, 0.3f), { 512 });

    // Frames made before DELTA mode (none here: the first frame is made in DELTA mode).
    for (float x : output)
        ASSERT_EQ (x, 0.0f);
}

TEST_F (EngineFixture, deltaSwitchReprimesTheHoldSoThatFrameIsHeardTwice)
{
    // Frame f covers input samples 512f .. 512f + 2047 and completes in the 512-sample block
    // f + 3. DELTA is on for frames 28 and 29 (nothing active, so they are silent); switching it
    // off at frame 30 re-primes the hold: frame 30 is resynthesised at its own hop (512 samples
    // early) and again at the next one, and frame 29's slot is never heard.
    const int s = 512 * 30 + 1023;   // an impulse at the centre of frame 30
    std::vector<float> io (30000, 0.0f);
    io[(size_t) s] = 1.0f;

    for (int block = 0; block * 512 < (int) io.size(); ++block)
    {
        if (block == 28 + 3) engine.setDeltaMode (true);
        if (block == 30 + 3) engine.setDeltaMode (false);
        engine.process (io.data() + block * 512, std::min (512, (int) io.size() - block * 512), 0.0f);
    }

    auto w = [] (int i) { return 0.5 - 0.5 * std::cos (2.0 * M_PI * i / 2047.0); };
    const double early = (2.0 / 3.0) * w (1023) * w (1023);                        // frame 30 at hop 30
    const double normal = (2.0 / 3.0) * (w (1023) * w (1023) + w (511) * w (511)); // frames 30 and 31

    EXPECT_NEAR (io[(size_t) (s + 2048)], early, 1.0e-4);
    EXPECT_NEAR (io[(size_t) (s + SpectralEngine::latencySamples)], normal, 1.0e-4);

    for (size_t i = 0; i < io.size(); ++i)
        if ((int) i != s + 2048 && (int) i != s + SpectralEngine::latencySamples)
            ASSERT_NEAR (io[i], 0.0f, 1.0e-5f) << "at sample " << i;
}

// What DELTA plays is what the processing removed, so the processed output and the DELTA output
// of the same input add up to the dry signal, with noise reduction and resonance suppression at
// work. The flat profile lies far above 0.01 x the envelope, so no relaxation runs and DELTA's
// unrelaxed rule is the rule the processed output hears.
TEST (Delta, processedPlusRemovedIsTheDrySignalWithProcessingActive)
{
    kx3::buildLookupTables();
    const std::vector<float> flat (1025, 2.0f);
    juce::XmlElement element ("NoiseProfileL");
    element.setAttribute ("ready", 1);
    element.setAttribute ("numBins", 1025);
    element.setAttribute ("profile", juce::MemoryBlock (flat.data(), flat.size() * sizeof (float)).toBase64Encoding());

    struct Case { const char* name; bool profile; bool resonance; };
    for (const auto& c : { Case { "noise reduction", true, false }, Case { "resonance", false, true },
                           Case { "both", true, true } })
    {
        SpectralEngine processed, removed;
        for (auto* e : { &processed, &removed })
        {
            e->prepare (48000.0);
            if (c.profile)
                e->restoreProfile (element);
            e->setResonance ({ c.resonance, 1.0f });
        }
        removed.setDeltaMode (true);

        const auto input = kx3::test::whiteNoise (48000, 0.1f);
        const auto cleaned = runThrough (processed, input, { 512 }, 0.8f);
        const auto difference = runThrough (removed, input, { 512 }, 0.8f);

        double removedEnergy = 0.0, dryEnergy = 0.0;
        for (size_t i = 6000; i < input.size(); ++i)
        {
            const float dry = identityGain * input[i - SpectralEngine::latencySamples];
            ASSERT_NEAR (cleaned[i] + difference[i], dry, 5e-5f) << c.name << ", sample " << i;
            removedEnergy += (double) difference[i] * difference[i];
            dryEnergy += (double) dry * dry;
        }
        EXPECT_GT (removedEnergy, 1e-5 * dryEnergy) << c.name << ": the processing must remove something";
    }
}

// The level follower takes the block's largest absolute sample wherever it lies (also in the
// samples left over after whole groups of eight) and passes over a NaN: each case must leave the
// same envelope as a block of that length holding only the peak value.
TEST (LevelFollower, blockPeakIsFoundAtAnyPositionAndPassesOverNaN)
{
    kx3::buildLookupTables();
    constexpr float peak = 0.6f;

    for (int length : { 1, 7, 8, 9, 37, 512 })
    {
        SpectralEngine reference;
        reference.prepare (48000.0);
        std::vector<float> flat ((size_t) length, peak);
        reference.process (flat.data(), length, 0.0f);

        for (int position : { 0, length / 2, length - 1 })
            for (bool withNaN : { false, true })
            {
                std::vector<float> block ((size_t) length, 0.1f);
                block[(size_t) position] = -peak;
                if (withNaN && length > 1)
                    block[(size_t) ((position + 1) % length)] = std::numeric_limits<float>::quiet_NaN();

                SpectralEngine engine;
                engine.prepare (48000.0);
                engine.process (block.data(), length, 0.0f);
                EXPECT_EQ (engine.getEnvelope(), reference.getEnvelope())
                    << "length " << length << ", peak at " << position << (withNaN ? ", with a NaN" : "");
            }
    }
}
