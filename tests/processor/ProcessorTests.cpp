/*
 * Tests ClarivoxAudioProcessor as a host would drive it. ProcessorFixture prepares it through
 * kx3::setUpProcessor, and run() cuts per-channel vectors into blocks that follow a size pattern,
 * passing them in place through processBlock or processBlockBypassed. Most checks compare outputs
 * exactly or within tight bounds, either against a second processor fed related input or against
 * values worked out from the reported latency, ramp lengths and gain formulas. Several tests
 * depend on call order: parameters set before or after prepare, learn requests picked up by the
 * next block, and switch changes taking effect at block boundaries.
 */
#include "processor/PluginProcessor.h"
#include "processor/ProcessorHarness.h"
#include "support/TestSignals.h"
#include "support/TestSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
using kx3::test::latency;
// Height an impulse reaches after passing through the processor with default settings; the impulse
// tests allow 3e-5 around it.
constexpr float framingGain = 0.99951f;

struct ProcessorFixture : ::testing::Test
{
    // The defaults give stereo at 48 kHz with 512-sample blocks, the setup that most tests rely
    // on.
    void prepare (double rate = 48000.0, int channels = 2, int blockSize = 512)
    {
        kx3::ProcessorSetup setup;
        setup.numChannels = channels;
        setup.sampleRate = rate;
        setup.blockSize = blockSize;
        const auto result = kx3::setUpProcessor (processor, setup);
        ASSERT_TRUE (result.succeeded) << result.error;
    }

    void setParameter (const char* id, float plainValue)
    {
        // Fails the test if setParameterValue returns false, for instance for an ID no parameter
        // has; the ID is printed to say which.
        ASSERT_TRUE (processor.setParameterValue (id, plainValue)) << id;
    }

    /** Processes `input` (one vector per channel) in blocks following `pattern` (last size repeats). */
    std::vector<std::vector<float>> run (std::vector<std::vector<float>> io, std::vector<int> pattern, bool bypassed = false)
    {
        const int channels = (int) io.size();
        // The first channel's length is used for every channel, so all vectors must be at least
        // that long.
        const size_t length = io[0].size();
        juce::MidiBuffer midi;
        size_t pos = 0, p = 0;

        while (pos < length)
        {
            // The pattern index stops at its last entry, so that size repeats, and the final block
            // is clipped to what remains. Example: {1000, 24} over 40000 samples gives one
            // 1000-sample block, then 1625 blocks of 24.
            const int n = (int) std::min<size_t> ((size_t) pattern[p], length - pos);
            std::vector<float*> pointers;
            for (auto& ch : io)
                pointers.push_back (ch.data() + pos);
            // The buffer refers to io's own storage rather than copying it, so processing writes
            // straight back into io.
            juce::AudioBuffer<float> buffer (pointers.data(), channels, n);
            if (bypassed)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);
            pos += (size_t) n;
            if (p + 1 < pattern.size())
                ++p;
        }
        // io was taken by value, so the caller's vectors stay untouched and the processed copy is
        // returned.
        return io;
    }

    ClarivoxAudioProcessor processor;
};

/** Index of the first sample where two signals differ (NaN differs from everything), or -1. */
long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    // Running to the longer length means a length mismatch counts as a difference at the shorter
    // length. Example: equal first three samples, with sizes 3 and 5, gives 3. Writing ! (a == b)
    // makes NaN differ even from NaN.
    for (size_t i = 0; i < std::max (a.size(), b.size()); ++i)
        if (i >= a.size() || i >= b.size() || ! (a[i] == b[i]))
            return (long) i;
    return -1;
}

std::vector<float> impulse (size_t length, size_t at, float height = 1.0f)
{
    std::vector<float> v (length, 0.0f);
    // `at` must be below `length`; nothing checks it.
    v[at] = height;
    return v;
}
} // namespace

//==============================================================================
TEST_F (ProcessorFixture, identityAndHostFacingSettings)
{
    EXPECT_EQ (processor.getName(), "KX-3");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());

    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    // Before any setup the main input bus already has two channels.
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);

    // One program, named so that hosts' validators accept it; selecting or renaming changes nothing.
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    processor.changeProgramName (0, "Other");
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
}

TEST_F (ProcessorFixture, parameterTableInHostOrder)
{
    // lo, hi, step and skew are compared with the NormalisableRange fields start, end, interval
    // and skew. For floats, def is a plain value. For switches, def is the normalised default,
    // which is 0 for every switch here.
    struct Row { const char* id; const char* name; bool isSwitch; float lo, hi, step, skew, def; };
    const Row table[] = {
        { "clarivoxAmount", "Noise Amount", false, 0, 1, 0.01f, 1, 1.0f },
        { "outputGain", "Output Gain", false, -24, 24, 0.1f, 1, 0.0f },
        { "isLearning", "Learn", true, 0, 1, 1, 1, 0 },
        { "nrEnabled", "Noise Enabled", true, 0, 1, 1, 1, 0 },
        { "eq1En", "EQ Band1 Enable", true, 0, 1, 1, 1, 0 },
        { "eq1Type", "EQ Band1 Type", true, 0, 1, 1, 1, 0 },
        { "eq1Freq", "EQ Band1 Freq", false, 20, 20000, 0.1f, 0.3f, 100 },
        { "eq1Gain", "EQ Band1 Gain", false, -18, 18, 0.1f, 1, 0 },
        { "eq1Q", "EQ Band1 Q", false, 0.1f, 10, 0.01f, 0.35f, 0.707f },
        { "eq2En", "EQ Band2 Enable", true, 0, 1, 1, 1, 0 },
        { "eq2Freq", "EQ Band2 Freq", false, 20, 20000, 0.1f, 0.3f, 1000 },
        { "eq2Gain", "EQ Band2 Gain", false, -18, 18, 0.1f, 1, 0 },
        { "eq2Q", "EQ Band2 Q", false, 0.1f, 10, 0.01f, 0.35f, 1.0f },
        { "eq3En", "EQ Band3 Enable", true, 0, 1, 1, 1, 0 },
        { "eq3Freq", "EQ Band3 Freq", false, 20, 20000, 0.1f, 0.3f, 2000 },
        { "eq3Gain", "EQ Band3 Gain", false, -18, 18, 0.1f, 1, 0 },
        { "eq3Q", "EQ Band3 Q", false, 0.1f, 10, 0.01f, 0.35f, 1.0f },
        { "eq4En", "EQ Band4 Enable", true, 0, 1, 1, 1, 0 },
        { "eq4Type", "EQ Band4 Type", true, 0, 1, 1, 1, 0 },
        { "eq4Freq", "EQ Band4 Freq", false, 20, 20000, 0.1f, 0.3f, 8000 },
        { "eq4Gain", "EQ Band4 Gain", false, -18, 18, 0.1f, 1, 0 },
        { "eq4Q", "EQ Band4 Q", false, 0.1f, 10, 0.01f, 0.35f, 0.707f },
        { "resoEnabled", "Resonance Enabled", true, 0, 1, 1, 1, 0 },
        { "resoAmount", "Resonance Amount", false, 0, 1, 0.01f, 1, 0.5f },
        { "resoLowFreq", "Resonance Low Freq", false, 20, 20000, 1, 0.3f, 200 },
        { "resoHighFreq", "Resonance High Freq", false, 20, 20000, 1, 0.3f, 8000 },
    };

    const auto& params = processor.getParameters();
    // The count is asserted first, so the loop below cannot index past the end of either the table
    // or the parameter list.
    ASSERT_EQ (params.size(), 26);

    for (int i = 0; i < 26; ++i)
    {
        const auto& row = table[i];
        // Every parameter must carry an ID, or the remaining checks on it cannot run.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), row.id) << i;
        EXPECT_EQ (withId->getName (100), row.name) << row.id;
        EXPECT_EQ (withId->getVersionHint(), 1) << row.id;
        EXPECT_TRUE (withId->isAutomatable()) << row.id;
        EXPECT_FALSE (withId->isMetaParameter()) << row.id;
        EXPECT_EQ (withId->getLabel(), "") << row.id;

        if (row.isSwitch)
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (params[i]), nullptr) << row.id;
            EXPECT_EQ (params[i]->getDefaultValue(), row.def) << row.id;
            continue;
        }

        auto* f = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (f, nullptr) << row.id;
        EXPECT_EQ (f->range.start, row.lo) << row.id;
        EXPECT_EQ (f->range.end, row.hi) << row.id;
        EXPECT_EQ (f->range.interval, row.step) << row.id;
        EXPECT_EQ (f->range.skew, row.skew) << row.id;
        EXPECT_FALSE (f->range.symmetricSkew) << row.id;
        // Declared with the float 0.707 (not 1/sqrt 2); the live value snaps to the 0.01 step.
        EXPECT_EQ (params[i]->getDefaultValue(), f->range.convertTo0to1 (f->range.snapToLegalValue (row.def))) << row.id;
        // get() returns the plain value, so this also checks that the live value starts at the
        // snapped default.
        EXPECT_EQ (f->get(), f->range.snapToLegalValue (row.def)) << row.id;
    }

    // Decimals follow the step.
    auto* gain = processor.parameters.getParameter ("outputGain");
    EXPECT_EQ (gain->getCurrentValueAsText(), "0.0");
    EXPECT_EQ (processor.parameters.getParameter ("clarivoxAmount")->getCurrentValueAsText(), "1.00");
    EXPECT_EQ (processor.parameters.getParameter ("resoLowFreq")->getCurrentValueAsText(), "200");
}

TEST_F (ProcessorFixture, acceptsMonoAndStereoWithMatchingInputOnly)
{
    using CS = juce::AudioChannelSet;
    struct Case { CS in, out; bool accepted; };
    const Case cases[] = {
        { CS::mono(), CS::mono(), true },
        { CS::stereo(), CS::stereo(), true },
        { CS::stereo(), CS::mono(), false },
        { CS::mono(), CS::stereo(), false },
        { CS::create5point1(), CS::create5point1(), false },
        { CS::quadraphonic(), CS::quadraphonic(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // Only matching mono or matching stereo pairs are accepted; a channel-count change between
        // input and output, or any layout wider than stereo, is refused.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F (ProcessorFixture, reportsTheLatencyFromTheFirstPrepareOn)
{
    // Zero until the first prepare. After that, every rate reports the same constant, so the
    // latency does not scale with the sample rate, at least at these four rates.
    EXPECT_EQ (processor.getLatencySamples(), 0);
    for (double rate : { 44100.0, 96000.0, 22050.0, 48000.0 })
    {
        processor.prepareToPlay (rate, 512);
        EXPECT_EQ (processor.getLatencySamples(), latency) << rate;
    }
}

//==============================================================================
struct BlockPattern
{
    const char* name;
    std::vector<int> sizes;
};

class ProcessedImpulse : public ProcessorFixture, public ::testing::WithParamInterface<BlockPattern> {};

TEST_P (ProcessedImpulse, comesOutAtTheReportedLatencyWithTheFramingGain)
{
    prepare();
    const size_t at = 5000, length = 40000;
    // The second channel's impulse is 7 samples later, so a swapped channel or a delay shared
    // between channels would move a peak away from its expected position.
    const auto out = run ({ impulse (length, at), impulse (length, at + 7) }, GetParam().sizes);

    for (int ch = 0; ch < 2; ++ch)
    {
        // Example: channel 1 expects its peak at 5000 + 7 + latency.
        const size_t expectedAt = at + (size_t) ch * 7 + latency;
        EXPECT_NEAR (out[(size_t) ch][expectedAt], framingGain, 0.00003f) << "channel " << ch;
        // Every other sample must stay within 1e-5 of zero, which rules out any pre-echo or
        // ringing around the peak.
        for (size_t i = 0; i < length; ++i)
            if (i != expectedAt)
                ASSERT_NEAR (out[(size_t) ch][i], 0.0f, 1.0e-5f) << "channel " << ch << " sample " << i;
    }
}

class BypassedImpulse : public ProcessorFixture, public ::testing::WithParamInterface<BlockPattern> {};

TEST_P (BypassedImpulse, comesOutUnchangedAtTheReportedLatency)
{
    prepare();
    const size_t at = 100, length = 20000;
    // Different heights and signs on each channel, with exact vector equality below, require
    // bypass to be a pure delay by the latency, with no gain and no smoothing.
    const auto out = run ({ impulse (length, at, 0.5f), impulse (length, at + 3, -0.25f) }, GetParam().sizes, true);

    auto expected0 = impulse (length, at + latency, 0.5f), expected1 = impulse (length, at + 3 + latency, -0.25f);
    EXPECT_EQ (out[0], expected0);
    EXPECT_EQ (out[1], expected1);
}

// prepare() announces 512-sample blocks, yet 4096, 16384 and parts of the irregular pattern are
// longer. Sizes 1, 17 and 441 do not divide the processor's framing, so output timing must not
// depend on how the host slices its blocks.
static const auto blockPatterns = ::testing::Values (
    BlockPattern { "1", { 1 } }, BlockPattern { "64", { 64 } }, BlockPattern { "441", { 441 } },
    BlockPattern { "512", { 512 } }, BlockPattern { "1000then24", { 1000, 24 } },
    BlockPattern { "4096", { 4096 } }, BlockPattern { "16384", { 16384 } },
    BlockPattern { "irregular", { 3000, 17, 9000, 1, 4097, 256 } });

// Gives names such as "block1000then24"; every pattern name uses only letters and digits, which
// gtest requires.
static std::string patternName (const ::testing::TestParamInfo<BlockPattern>& info)
{
    return std::string ("block") + info.param.name;
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, ProcessedImpulse, blockPatterns, patternName);
INSTANTIATE_TEST_SUITE_P (BlockSizes, BypassedImpulse, blockPatterns, patternName);

TEST_F (ProcessorFixture, bypassSilencesChannelsBeyondTheSecondOnceTheSwitchHasFaded)
{
    prepare();
    // A third channel goes beyond the stereo layout that prepare() set up.
    juce::AudioBuffer<float> buffer (3, 512);
    juce::MidiBuffer midi;

    // The switch fades over 10 ms (480 samples at 48 kHz); the second block is past it.
    for (int block = 0; block < 2; ++block)
    {
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.5f);

        processor.processBlockBypassed (buffer, midi);
    }

    for (int i = 0; i < 512; ++i)
    {
        // Channel 0 reads zero across the whole second block, which requires the bypass delay to
        // reach past both 512-sample blocks into the silence before the first input.
        EXPECT_EQ (buffer.getSample (0, i), 0.0f);   // the input from before the start was silence
        EXPECT_EQ (buffer.getSample (2, i), 0.0f);
    }
}

//==============================================================================
TEST_F (ProcessorFixture, nonFiniteSamplesEnterTheEnginesAsZeros)
{
    // Each channel has its bad samples in other places, so a channel left unscrubbed shows on its own.
    prepare();
    std::vector<std::vector<float>> dirty { kx3::test::whiteNoise (20000, 0.1f), kx3::test::whiteNoise (20000, 0.1f, 9) };
    auto clean = dirty;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (size_t ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < 60; ++i)
        {
            // Positions run up to 59 * 311 + 157 = 18506, inside the 20000 samples. Channel 1 is
            // offset by 157, and (i + ch) % 3 rotates NaN, +inf and -inf differently on each
            // channel.
            const auto at = (size_t) (i * 311) + ch * 157;
            dirty[ch][at] = bad[((size_t) i + ch) % 3];
            clean[ch][at] = 0.0f;
        }
    }

    const auto outDirty = run (dirty, { 512 });
    // The reference is fed the same noise with exact zeros where the bad samples were.
    // Bit-identical outputs then show that each non-finite sample is replaced by exactly 0 before
    // it reaches anything with memory.
    ClarivoxAudioProcessor reference;
    reference.prepareToPlay (48000.0, 512);
    auto outClean = clean;
    // 20000 = 39 * 512 + 32, so the last block here is 32 samples, just as run() slices it with
    // pattern {512}.
    for (size_t pos = 0; pos < outClean[0].size(); pos += 512)
    {
        const auto n = std::min<size_t> (512, outClean[0].size() - pos);
        float* ptrs[] = { outClean[0].data() + pos, outClean[1].data() + pos };
        juce::AudioBuffer<float> buffer (ptrs, 2, (int) n);
        juce::MidiBuffer midi;
        reference.processBlock (buffer, midi);
    }

    for (size_t ch = 0; ch < 2; ++ch)
        EXPECT_EQ (firstDifference (outDirty[ch], outClean[ch]), -1) << "channel " << ch;
}

TEST_F (ProcessorFixture, amountSmoothersStepOncePerBlock)
{
    // Set to 0 before prepare, so the smoother starts at 0, and then to 1 after it, so the ramp
    // runs upward from there.
    setParameter ("resoAmount", 0.0f);
    prepare (48000.0);
    setParameter ("resoAmount", 1.0f);

    // 960-sample ramp at 48 kHz, read at the end of each 256-sample block.
    const float expected[] = { 4.0f / 15.0f, 8.0f / 15.0f, 4.0f / 5.0f, 1.0f, 1.0f };
    for (float value : expected)
    {
        run ({ std::vector<float> (256), std::vector<float> (256) }, { 256 });
        EXPECT_NEAR (processor.engines[0].getResonance().amount, value, 1e-6f);
        // Both engines must receive the same smoothed value in every block.
        EXPECT_EQ (processor.engines[1].getResonance().amount, processor.engines[0].getResonance().amount);
    }

    // An empty block does not move them.
    setParameter ("resoAmount", 0.0f);
    // With length 0, run() never enters its loop, so this call processes nothing. The direct
    // processBlock on a 2 x 0 buffer below is what exercises the empty block.
    run ({ std::vector<float> (0), std::vector<float> (0) }, { 0 });
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi);
    // The target is now 0, but the amount stays at 1 because a zero-length block must not step the
    // smoother.
    EXPECT_EQ (processor.engines[0].getResonance().amount, 1.0f);
}

TEST_F (ProcessorFixture, resonanceSettingsReachBothEnginesAsTheyAre)
{
    // Prepared for mono, yet both engines must receive the resonance settings.
    prepare (48000.0, 1);
    setParameter ("resoEnabled", 1.0f);
    setParameter ("resoLowFreq", 5000.0f);
    setParameter ("resoHighFreq", 300.0f);   // crossed edges are passed on unchanged
    run ({ std::vector<float> (512) }, { 512 });

    for (auto& engine : processor.engines)
    {
        EXPECT_TRUE (engine.getResonance().enabled);
        EXPECT_EQ (engine.getResonance().lowHz, 5000.0f);
        EXPECT_EQ (engine.getResonance().highHz, 300.0f);
    }
}

TEST_F (ProcessorFixture, outputGainAppliesFromTheFirstSampleOfTheBlock)
{
    prepare();
    const auto input = kx3::test::whiteNoise (8192, 0.05f);
    // The fixture's processor, still at 0 dB, gives the reference output.
    const auto unity = run ({ input, input }, { 512 });

    for (float db : { -24.0f, 24.0f, 6.5f })
    {
        ClarivoxAudioProcessor gained;
        gained.prepareToPlay (48000.0, 512);
        // The gain is set after prepare but before the first block. Sample-for-sample scaling from
        // sample 0 means it takes effect at once, with no ramp from 0 dB.
        gained.setParameterValue (kx3::Param::outputGain, db);

        auto l = input, r = input;
        // 8192 = 16 * 512, so fixed 512-sample blocks cover the input exactly.
        for (size_t pos = 0; pos < l.size(); pos += 512)
        {
            float* ptrs[] = { l.data() + pos, r.data() + pos };
            juce::AudioBuffer<float> buffer (ptrs, 2, 512);
            juce::MidiBuffer midi;
            gained.processBlock (buffer, midi);
        }

        // dB to linear as 10^(dB/20): -24 dB gives about 0.063, +24 dB about 15.85, and 6.5 dB
        // about 2.11.
        const float factor = std::pow (10.0f, db * 0.05f);
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_NEAR (l[i], unity[0][i] * factor, 1e-6f + std::abs (unity[0][i] * factor) * 1e-5f) << db << " dB, sample " << i;
    }
}

// The gain belongs to the whole output: each channel, carrying its own signal, is scaled alike.
TEST_F (ProcessorFixture, outputGainScalesEveryChannel)
{
    prepare();
    const std::vector<std::vector<float>> input { kx3::test::whiteNoise (8192, 0.05f, 1), kx3::test::whiteNoise (8192, 0.05f, 2) };
    const auto unity = run (input, { 512 });

    ClarivoxAudioProcessor gained;
    gained.prepareToPlay (48000.0, 512);
    gained.setParameterValue (kx3::Param::outputGain, -12.0f);

    auto io = input;
    for (size_t pos = 0; pos < io[0].size(); pos += 512)
    {
        float* ptrs[] = { io[0].data() + pos, io[1].data() + pos };
        juce::AudioBuffer<float> buffer (ptrs, 2, 512);
        juce::MidiBuffer midi;
        gained.processBlock (buffer, midi);
    }

    // 10^(-0.6) is about 0.251.
    const float factor = std::pow (10.0f, -12.0f * 0.05f);
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < io[ch].size(); ++i)
            ASSERT_NEAR (io[ch][i], unity[ch][i] * factor, 1e-6f + std::abs (unity[ch][i] * factor) * 1e-5f) << "channel " << ch << ", sample " << i;
}

TEST_F (ProcessorFixture, monoRunsOnlyTheFirstEngine)
{
    prepare (48000.0, 1);
    run ({ kx3::test::whiteNoise (16384, 0.2f) }, { 512 });

    const auto publishedInput = [this] (int channel)
    {
        std::vector<float> input (kx3::spectral::numBins), output (kx3::spectral::numBins);
        // Copies the engine's published input and output spectra; the test fails if none has been
        // published.
        EXPECT_TRUE (processor.engines[channel].getAnalysis().tryCopy (input.data(), output.data()));
        return input;
    };

    EXPECT_GT (publishedInput (0)[100], 0.0f);
    // The second engine's published input must be all zeros, so nothing reached it while the track
    // was mono.
    for (float v : publishedInput (1))
        ASSERT_EQ (v, 0.0f);
}

TEST_F (ProcessorFixture, learnRequestStartsBothEnginesAndTheSwitchFallsBackWhenDone)
{
    prepare();
    setParameter ("isLearning", 1.0f);
    // Turning the switch on only raises a request flag, which the next processed block takes up.
    EXPECT_TRUE (processor.learnRequested.load());

    const auto noise = kx3::test::whiteNoise (48000, 0.05f);
    auto block = [&] (size_t index) {
        // index % 90 wraps, because 90 * 512 = 46080 fits inside the 48000 noise samples, so every
        // slice stays in range.
        std::vector<float> b (noise.begin() + (long) ((index % 90) * 512), noise.begin() + (long) ((index % 90) * 512 + 512));
        run ({ b, b }, { 512 });
    };

    block (0);
    // The first block consumed the request and started both engines.
    EXPECT_FALSE (processor.learnRequested.load());
    EXPECT_TRUE (processor.engines[0].isLearning());
    EXPECT_TRUE (processor.engines[1].isLearning());

    // Switching the parameter off does not cancel the pass.
    setParameter ("isLearning", 0.0f);
    block (1);
    EXPECT_TRUE (processor.engines[0].isLearning());
    setParameter ("isLearning", 1.0f);   // a new request restarts it
    processor.learnRequested = false;    // ... but here only the running pass is followed

    size_t b = 2;
    while (processor.engines[0].isLearning())
        block (b++);
    // The loop leaves with b = 750, meaning blocks 0 to 749 were fed: 750 * 512 = 384000 samples,
    // which is 8 s at 48 kHz.
    EXPECT_EQ (b, 750u);   // 8 s of 512-sample blocks, the first two included
    // The pass has ended, but the switch still reads on; it only falls back during the next block.
    EXPECT_GT (processor.parameters.getRawParameterValue ("isLearning")->load(), 0.5f);

    block (b++);   // the next block notices the end and switches the parameter off
    EXPECT_EQ (processor.parameters.getRawParameterValue ("isLearning")->load(), 0.0f);
    EXPECT_TRUE (processor.engines[0].isProfileReady());
    EXPECT_TRUE (processor.engines[1].isProfileReady());
}

TEST_F (ProcessorFixture, prepareDuringAPassAbandonsItAndTheSwitchFallsBack)
{
    prepare();
    setParameter ("isLearning", 1.0f);
    run ({ kx3::test::whiteNoise (2048, 0.1f), kx3::test::whiteNoise (2048, 0.1f) }, { 512 });
    ASSERT_TRUE (processor.engines[0].isLearning());

    // A prepare at another rate in the middle of a pass drops the pass without producing a
    // profile.
    processor.prepareToPlay (44100.0, 512);
    EXPECT_FALSE (processor.engines[0].isLearning());
    run ({ std::vector<float> (512), std::vector<float> (512) }, { 512 });
    // The switch falls back on the first block after that prepare.
    EXPECT_EQ (processor.parameters.getRawParameterValue ("isLearning")->load(), 0.0f);
    EXPECT_FALSE (processor.engines[0].isProfileReady());
}

TEST_F (ProcessorFixture, noiseAmountFollowsWhileNoiseReductionIsOffAndResumesWithoutARamp)
{
    // Three processors learn the same profile. `moved` has noise reduction off while its amount
    // moves from the default 1.0 to 0.6 and then 0.3; `settled` has it off with the amount at 0.3
    // all along. Switched off, both engines receive amount 0, so their states stay identical; from
    // the block that switches both on, each must hand its engines 0.3, so the two outputs must
    // agree sample for sample from then on. A smoother that stood still while switched off would
    // ramp from an old value over the first blocks, and those frames come out a latency later.
    // `processor` has noise reduction on at 0.3 throughout: once the frames from before the
    // switch have left, `moved` sounds like it.
    ClarivoxAudioProcessor moved, settled;
    auto set = [] (ClarivoxAudioProcessor& p, const char* id, float v) { p.setParameterValue (id, v); };
    set (settled, "clarivoxAmount", 0.3f);
    // Prepared directly, with the learn request flag raised by hand rather than through the
    // parameter, so all three start their passes on the same first block.
    for (auto* p : { &processor, &moved, &settled })
    {
        p->prepareToPlay (48000.0, 512);
        p->learnRequested = true;
    }
    const auto noise = kx3::test::whiteNoise (48000 * 9, 0.02f);
    auto feed = [&] (ClarivoxAudioProcessor& p, size_t from, size_t count) {
        std::vector<float> l (noise.begin() + (long) from, noise.begin() + (long) (from + count)), r = l;
        float* ptrs[] = { l.data(), r.data() };
        juce::AudioBuffer<float> buffer (ptrs, 2, (int) count);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        return l;
    };
    auto feedAll = [&] (size_t pos) {
        std::vector<std::vector<float>> out;
        for (auto* p : { &processor, &moved, &settled })
            out.push_back (feed (*p, pos, 512));
        return out;
    };
    // pos + 512 <= 388096 gives 758 blocks, enough for the 750-block pass plus margin. The noise
    // is read again from position 0 in the loops below.
    for (size_t pos = 0; pos + 512 <= 48000 * 8 + 4096; pos += 512)
        feedAll (pos);
    for (auto* p : { &processor, &moved, &settled })
        ASSERT_TRUE (p->engines[0].isProfileReady());

    set (processor, "nrEnabled", 1.0f);
    set (processor, "clarivoxAmount", 0.3f);
    set (moved, "clarivoxAmount", 0.6f);
    // 20 blocks with noise reduction still off on `moved` and `settled`: 0.6 for the first ten
    // blocks and 0.3 for the last ten.
    for (size_t pos = 0; pos < 20 * 512; pos += 512)
    {
        if (pos == 10 * 512)
            set (moved, "clarivoxAmount", 0.3f);
        feedAll (pos);
    }
    set (moved, "nrEnabled", 1.0f);
    set (settled, "nrEnabled", 1.0f);

    std::vector<float> a, b, c;
    for (size_t pos = 0; pos < 40 * 512; pos += 512)
    {
        auto out = feedAll (pos);
        b.insert (b.end(), out[1].begin(), out[1].end());
        c.insert (c.end(), out[2].begin(), out[2].end());
        // `a` keeps only blocks 20 to 39, once the frames from before the switch have passed
        // through. It lines up with `b` from offset 20 * 512, and the loose tolerance covers the
        // two processors' different switch histories.
        if (pos >= 20 * 512)
            a.insert (a.end(), out[0].begin(), out[0].end());
    }
    EXPECT_EQ (firstDifference (b, c), -1) << "samples after the switch";
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR (a[i], b[20 * 512 + i], 2e-3f) << i;
}

TEST_F (ProcessorFixture, deltaWithNothingActiveIsSilent)
{
    prepare();
    // Delta mode on both engines while every processing switch keeps its default of off.
    for (auto& engine : processor.engines)
        engine.setDeltaMode (true);
    // The 441-sample blocks do not line up with the 512 given to prepare, so silence must hold
    // whatever the block boundaries.
    const auto out = run ({ kx3::test::whiteNoise (20000, 0.3f), kx3::test::whiteNoise (20000, 0.3f, 5) }, { 441 });
    for (const auto& ch : out)
        for (float x : ch)
            ASSERT_EQ (x, 0.0f);
}
