// Output stays finite for any input. A finite but absurd sample overflows the arithmetic of the
// gain rule and the filters; whatever state a NaN or infinity reaches is cleared at once, so the
// damage ends with the block that caused it.

#include "processor/Equaliser.h"
#include "processor/PluginProcessor.h"
#include "support/SavedProfile.h"
#include "support/TestSignals.h"
#include "support/TestSession.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

using kx3::Param;

namespace
{
using kx3::test::sampleRate;
using kx3::test::blockSize;
using kx3::test::latency;

void setPlain (ClarivoxAudioProcessor& p, Param id, float value)
{
    p.setParameterValue (id, value);
}

/** Every stage that keeps state is on: both engines with a profile, noise reduction, resonance
    suppression, all four EQ bands, and the largest output gain. */
void turnOnEveryStageThatKeepsState (ClarivoxAudioProcessor& p)
{
    p.prepareToPlay (sampleRate, blockSize);

    const auto profile = kx3::test::savedProfile (std::vector<float> (1025, 1.0f));
    for (auto& engine : p.engines)
        engine.restoreProfile (*profile);

    for (auto id : { Param::nrEnabled, Param::resoEnabled, Param::eq1En, Param::eq2En, Param::eq3En, Param::eq4En })
        setPlain (p, id, 1.0f);
    setPlain (p, Param::eq2Gain, 12.0f);
    setPlain (p, Param::eq4Type, 1.0f);
    setPlain (p, Param::eq4Gain, 18.0f);
    setPlain (p, Param::outputGain, 24.0f);
}

struct Run
{
    std::vector<float> output[2];
    long nonFinite = 0;
};

/** Ordinary audio, with block `absurdBlock` replaced by `absurd` (sign alternating per sample). */
Run run (int numBlocks, int absurdBlock, float absurd)
{
    ClarivoxAudioProcessor p;
    turnOnEveryStageThatKeepsState (p);

    const auto left = kx3::test::pinkNoise (numBlocks * blockSize, 0.02f, 5);
    const auto right = kx3::test::sine (numBlocks * blockSize, sampleRate, 440.0, 0.1f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    Run r;

    for (int b = 0; b < numBlocks; ++b)
    {
        buffer.copyFrom (0, 0, left.data() + b * blockSize, blockSize);
        buffer.copyFrom (1, 0, right.data() + b * blockSize, blockSize);

        if (b == absurdBlock)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, i % 2 == 0 ? absurd : -absurd);

        p.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const float y = buffer.getSample (ch, i);
                r.nonFinite += std::isfinite (y) ? 0 : 1;
                r.output[ch].push_back (y);
            }
    }

    return r;
}

double rms (const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) v[i] * v[i];
    return std::sqrt (sum / (double) (to - from));
}

double rmsOfDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += ((double) a[i] - b[i]) * ((double) a[i] - b[i]);
    return std::sqrt (sum / (double) (to - from));
}
} // namespace

TEST (AbsurdInput, isTakenAsSilenceAndTheOutputIsNormalAgainWithinTwiceTheLatency)
{
    constexpr int numBlocks = 200, absurdBlock = 60;
    const auto reference = run (numBlocks, -1, 0.0f);
    const auto silentBlock = run (numBlocks, absurdBlock, 0.0f);
    ASSERT_EQ (reference.nonFinite, 0);

    for (float absurd : { 1.0e17f, 1.0e30f, std::numeric_limits<float>::max() })
    {
        SCOPED_TRACE (absurd);
        const auto r = run (numBlocks, absurdBlock, absurd);
        EXPECT_EQ (r.nonFinite, 0);

        // Samples beyond any audio level are a fault upstream, removed like NaN.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (r.output[ch], silentBlock.output[ch]) << "channel " << ch;

        // Normal again: from twice the latency after the absurd block, within 10% (-20 dB) of
        // a run that never saw it, in every window to the end.
        const size_t from = (size_t) (absurdBlock + 1) * blockSize + 2 * latency;
        for (int ch = 0; ch < 2; ++ch)
            for (size_t start = from; start + 2048 <= r.output[ch].size(); start += 2048)
            {
                const double level = rms (reference.output[ch], start, start + 2048);
                const double error = rmsOfDifference (r.output[ch], reference.output[ch], start, start + 2048);
                ASSERT_LT (error, 0.1 * level) << "channel " << ch << ", window at sample " << start
                                               << " (" << 20.0 * std::log10 (error / level) << " dB)";
            }
    }
}

// Behind the input check, each stage with a recursive state clears a state that has turned
// non-finite by itself, so a fault that gets in some other way still ends where it began.
TEST (AbsurdInput, anEqualiserChannelThatOverflowsStartsAfreshAtOnce)
{
    kx3::Equaliser broken, fresh;
    kx3::Equaliser::Settings settings;
    settings[0] = { true, 100.0f, 18.0f, 10.0f };
    settings[1] = { true, 1000.0f, 18.0f, 10.0f };
    settings[2] = { true, 3000.0f, 18.0f, 10.0f };
    settings[3] = { true, 9000.0f, 18.0f, 10.0f };
    broken.updateCoefficients (settings, sampleRate);
    fresh.updateCoefficients (settings, sampleRate);
    const std::array<bool, 4> allBands { true, true, true, true };

    // Four +18 dB bands take the largest float past the range within a few samples.
    juce::AudioBuffer<float> block (2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            block.setSample (ch, i, (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max());
    broken.process (block, allBands);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_TRUE (std::isfinite (block.getSample (ch, i))) << "channel " << ch << " sample " << i;

    // The next block comes out as from filters that never saw the overflow.
    const auto tone = kx3::test::sine (blockSize, sampleRate, 440.0, 0.1f);
    juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
    {
        a.copyFrom (ch, 0, tone.data(), blockSize);
        b.copyFrom (ch, 0, tone.data(), blockSize);
    }
    broken.process (a, allBands);
    fresh.process (b, allBands);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << " sample " << i;
}
