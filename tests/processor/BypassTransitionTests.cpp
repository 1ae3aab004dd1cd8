// A/B with the host's bypass: no output sample is ever older than the reported latency. Once a
// switch has faded, bypassed output is exactly the input 2560 samples late, and processed output
// is exactly what an uninterrupted run gives; each switch is a short blend of the two.

#include "processor/PluginProcessor.h"
#include "support/SavedProfile.h"
#include "support/TestSignals.h"
#include "support/TestSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using kx3::Param;

namespace
{
using kx3::test::sampleRate;
using kx3::test::latency;
constexpr int fadeLength = 480;   // 10 ms at 48 kHz
constexpr int maxFadeLength = 960;   // 20 ms: the longest a switch may take

using Signal = std::vector<std::vector<float>>;

/** A processor whose output differs clearly from its input: a noise profile in both engines,
    noise reduction and resonance suppression on, two EQ bands and an output gain. */
void makeOutputDifferFromInput (ClarivoxAudioProcessor& p)
{
    p.prepareToPlay (sampleRate, 512);

    const auto profile = kx3::test::savedProfile (std::vector<float> (1025, 2.0f));
    for (auto& engine : p.engines)
        engine.restoreProfile (*profile);

    auto set = [&p] (Param id, float value) { p.setParameterValue (id, value); };

    set (Param::nrEnabled, 1.0f);
    set (Param::resoEnabled, 1.0f);
    set (Param::eq2En, 1.0f);
    set (Param::eq2Gain, 9.0f);
    set (Param::eq4En, 1.0f);
    set (Param::outputGain, -4.0f);
}

Signal testSignal (size_t length)
{
    Signal s { kx3::test::whiteNoise ((int) length, 0.05f, 11), kx3::test::pinkNoise ((int) length, 0.05f, 12) };
    const auto tone = kx3::test::sine ((int) length, sampleRate, 997.0, 0.3f);
    for (auto& ch : s)
        for (size_t i = 0; i < length; ++i)
            ch[i] += tone[i];
    return s;
}

/** Runs `input` through `p` in blocks of `blockSize`; `bypassedAt (sample)` says whether the
    block starting at that sample is bypassed. */
template <typename BypassRule>
Signal run (ClarivoxAudioProcessor& p, Signal io, int blockSize, BypassRule bypassedAt)
{
    juce::MidiBuffer midi;
    const size_t length = io[0].size();

    for (size_t pos = 0; pos < length; pos += (size_t) blockSize)
    {
        const int n = (int) std::min<size_t> ((size_t) blockSize, length - pos);
        float* channels[] = { io[0].data() + pos, io[1].data() + pos };
        juce::AudioBuffer<float> buffer (channels, 2, n);

        if (bypassedAt (pos))
            p.processBlockBypassed (buffer, midi);
        else
            p.processBlock (buffer, midi);
    }

    return io;
}

float delayedInput (const Signal& in, size_t ch, size_t i)
{
    return i >= (size_t) latency ? in[ch][i - (size_t) latency] : 0.0f;
}

class BypassTransition : public ::testing::TestWithParam<int> {};
} // namespace

TEST_P (BypassTransition, switchesBetweenTheTwoTimeAlignedSignalsWithinTwentyMilliseconds)
{
    const int blockSize = GetParam();
    const size_t length = 6 * 48000;
    const auto input = testSignal (length);

    // Bypassed from 2 s to 4 s (block starts rounded to the block grid).
    const size_t enter = ((2 * 48000) / (size_t) blockSize) * (size_t) blockSize;
    const size_t leave = ((4 * 48000) / (size_t) blockSize) * (size_t) blockSize;
    auto bypassed = [=] (size_t pos) { return pos >= enter && pos < leave; };

    ClarivoxAudioProcessor switched, uninterrupted;
    makeOutputDifferFromInput (switched);
    makeOutputDifferFromInput (uninterrupted);
    const auto out = run (switched, input, blockSize, bypassed);
    const auto processed = run (uninterrupted, input, blockSize, [] (size_t) { return false; });

    for (size_t ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE ("channel " + std::to_string (ch));

        // Before the bypass: the processing itself.
        for (size_t i = 0; i < enter; ++i)
            ASSERT_EQ (out[ch][i], processed[ch][i]) << "sample " << i;

        // From the first bypassed sample: a blend that moves steadily from the processed signal
        // to the input delayed by the latency, then that input exactly.
        float previousWeight = 0.0f;
        size_t fadedAt = 0;
        for (size_t i = enter; i < leave; ++i)
        {
            const float dry = delayedInput (input, ch, i), wet = processed[ch][i];

            if (out[ch][i] == dry && fadedAt == 0 && i - enter >= (size_t) fadeLength - 1)
                fadedAt = i;

            if (fadedAt != 0)
            {
                ASSERT_EQ (out[ch][i], dry) << "sample " << i << ", after the fade";
                continue;
            }

            ASSERT_LT (i - enter, (size_t) maxFadeLength) << "the fade into bypass is too long";

            const float lo = std::min (dry, wet), hi = std::max (dry, wet);
            ASSERT_GE (out[ch][i], lo - 1e-6f) << "sample " << i;
            ASSERT_LE (out[ch][i], hi + 1e-6f) << "sample " << i;

            if (std::abs (dry - wet) > 0.05f)
            {
                const float weight = (out[ch][i] - wet) / (dry - wet);
                ASSERT_GE (weight, previousWeight - 1e-3f) << "sample " << i << ": the blend goes back";
                ASSERT_LE (weight - previousWeight, 0.05f) << "sample " << i << ": the blend jumps";
                previousWeight = weight;
            }
        }
        EXPECT_NE (fadedAt, 0u);

        // From the first processed sample after the bypass: a blend back, then exactly what the
        // uninterrupted run gives (the engines never stopped listening).
        for (size_t i = leave + (size_t) maxFadeLength; i < length; ++i)
            ASSERT_EQ (out[ch][i], processed[ch][i]) << "sample " << i << ", after leaving bypass";

        for (size_t i = leave; i < leave + (size_t) maxFadeLength; ++i)
        {
            const float dry = delayedInput (input, ch, i), wet = processed[ch][i];
            ASSERT_GE (out[ch][i], std::min (dry, wet) - 1e-6f) << "sample " << i;
            ASSERT_LE (out[ch][i], std::max (dry, wet) + 1e-6f) << "sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, BypassTransition, ::testing::Values (64, 441, 512, 4096, 10000),
                          [] (const auto& info) { return "block" + std::to_string (info.param); });

TEST (BypassTransitions, shortBypassesNeverPlayAnythingOlderThanTheLatency)
{
    // Bypass toggled every few blocks, as a user hammering the host's button: once faded, every
    // bypassed sample is the delayed input, however recent the last switch.
    ClarivoxAudioProcessor p;
    makeOutputDifferFromInput (p);
    const auto input = testSignal (4 * 48000);
    const int blockSize = 256;
    auto bypassed = [] (size_t pos) { return (pos / 256 / 5) % 2 == 1; };
    const auto out = run (p, input, blockSize, bypassed);

    size_t checked = 0;
    for (size_t pos = 0; pos < input[0].size(); pos += (size_t) blockSize)
    {
        const size_t stretchStart = (pos / 1280) * 1280;
        if (! bypassed (pos) || pos - stretchStart < (size_t) fadeLength)
            continue;

        for (size_t i = std::max (pos, stretchStart + (size_t) fadeLength); i < pos + (size_t) blockSize; ++i)
            for (size_t ch = 0; ch < 2; ++ch, ++checked)
                ASSERT_EQ (out[ch][i], delayedInput (input, ch, i)) << "sample " << i;
    }
    EXPECT_GT (checked, 10000u);
}

TEST (BypassTransitions, learningGoesOnWhileBypassed)
{
    ClarivoxAudioProcessor p;
    p.prepareToPlay (sampleRate, 512);
    p.parameters.getParameter ("isLearning")->setValueNotifyingHost (1.0f);

    const auto noise = kx3::test::whiteNoise (48000, 0.05f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    int blocks = 0;

    for (; blocks < 1000 && (blocks < 2 || p.engines[0].isLearning()); ++blocks)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, noise.data() + (blocks % 90) * 512, 512);
        p.processBlockBypassed (buffer, midi);
    }

    EXPECT_EQ (blocks, 750);   // eight seconds, as if processed
    EXPECT_TRUE (p.engines[0].isProfileReady());
    EXPECT_TRUE (p.engines[1].isProfileReady());

    p.processBlockBypassed (buffer, midi);
    EXPECT_EQ (p.getParameterValue (Param::isLearning), 0.0f);
}

// Each switch of the host's bypass blends the two signals over exactly 10 ms at the session's
// rate, along a smooth step w(p) = p^2 (3 - 2p): flat at both ends, so that neither the start nor
// the end of the blend is a kink in the waveform. A linear ramp would step by 1/L at once.
TEST (BypassTransitions, eachSwitchIsATenMillisecondSmoothStepAtAnyRate)
{
    struct Case { double rate; int fadeSamples; };

    for (const auto& c : { Case { 44100.0, 441 }, Case { 48000.0, 480 }, Case { 96000.0, 960 } })
    {
        SCOPED_TRACE (::testing::Message() << c.rate << " Hz");
        constexpr int blockSize = 512;
        const size_t length = (size_t) (2.0 * c.rate);
        const size_t enter = ((size_t) c.rate / blockSize) * blockSize;
        const size_t leave = enter + 8 * blockSize;
        const auto input = testSignal (length);

        auto configured = [&c] (ClarivoxAudioProcessor& p)
        {
            makeOutputDifferFromInput (p);
            p.prepareToPlay (c.rate, blockSize);
        };

        ClarivoxAudioProcessor switched, uninterrupted;
        configured (switched);
        configured (uninterrupted);
        const auto out = run (switched, input, blockSize, [=] (size_t pos) { return pos >= enter && pos < leave; });
        const auto processed = run (uninterrupted, input, blockSize, [] (size_t) { return false; });

        for (const auto& [start, towardsDry] : { std::pair { enter, true }, std::pair { leave, false } })
        {
            SCOPED_TRACE (towardsDry ? "into bypass" : "out of bypass");
            int compared = 0;

            for (size_t ch = 0; ch < 2; ++ch)
            {
                for (int j = 0; j < c.fadeSamples + 16; ++j)
                {
                    const size_t i = start + (size_t) j;
                    const float dry = delayedInput (input, ch, i), wet = processed[ch][i];
                    const float reached = towardsDry ? dry : wet;

                    if (j >= c.fadeSamples - 1)
                    {
                        ASSERT_EQ (out[ch][i], reached) << "sample " << j << " of the switch: the blend is over";
                        continue;
                    }

                    if (std::abs (dry - wet) < 0.05f)
                        continue;

                    const double p = (double) (j + 1) / c.fadeSamples;
                    const double towards = p * p * (3.0 - 2.0 * p);
                    const double expectedDryWeight = towardsDry ? towards : 1.0 - towards;
                    ASSERT_NEAR ((out[ch][i] - wet) / (dry - wet), expectedDryWeight, 1e-4) << "sample " << j << " of the switch";
                    ++compared;
                }
            }

            EXPECT_GT (compared, c.fadeSamples / 2);
        }
    }
}
