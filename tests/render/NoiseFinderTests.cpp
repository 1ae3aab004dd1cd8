#include "NoiseFinder.h"
#include "RoomTone.h"
#include "SyntheticRecordings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace kx3::render;
using kx3::test::SyntheticRecording;

namespace
{
    constexpr double rate = SyntheticRecording::rate;
}

//==============================================================================
struct NoiseOnlyStretch
{
    const char* name;
    int channels;
    double seconds;
    double pauseStart, pauseEnd;   // where the recording holds noise alone
    double noiseDbfs;
};

class FindsTheNoiseOnlyStretch : public ::testing::TestWithParam<NoiseOnlyStretch> {};

TEST_P (FindsTheNoiseOnlyStretch, AndChoosesASectionInsideIt)
{
    const auto& c = GetParam();
    std::pair<double, double> noiseOnly;
    const auto recording = SyntheticRecording::make (c.channels, c.seconds, c.pauseStart, c.pauseEnd, c.noiseDbfs, 1, &noiseOnly);
    const auto search = NoiseFinder::find (recording, rate);

    ASSERT_TRUE (search.found()) << search.refusal;
    const double start = search.startSample / rate, end = search.endSample / rate;
    EXPECT_GE (start, noiseOnly.first) << start << "-" << end;
    EXPECT_LE (end, noiseOnly.second) << start << "-" << end;
    EXPECT_GE (end - start, NoiseFinder::minimumSeconds);
    EXPECT_LE (end - start, NoiseFinder::maximumSeconds);

    // The stretch's own level: uniform noise at noiseDbfs, measured over whole frames.
    EXPECT_NEAR (search.levelDbfs, c.noiseDbfs, 0.5);
}

INSTANTIATE_TEST_SUITE_P (Table, FindsTheNoiseOnlyStretch, ::testing::Values (
    NoiseOnlyStretch { "AtTheStart",            1, 12.0,  0.0,  2.5, -50.0 },
    NoiseOnlyStretch { "InTheMiddleInStereo",   2, 14.0,  6.0,  8.0, -45.0 },
    NoiseOnlyStretch { "AtTheEnd",              1, 12.0, 10.2, 12.0, -60.0 },
    NoiseOnlyStretch { "LongerThanAPass",       1, 20.0,  3.0, 15.0, -40.0 },
    NoiseOnlyStretch { "NoiseAsLoudAsTheSpeech", 1, 14.0,  6.0,  8.5, -20.0 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (NoiseFinder, OfTwoPausesTakesTheLongerAndKeepsClearOfTheSpeech)
{
    // Noise alone in 2.0-3.4 s and 7.0-11.0 s; the longer wins, and its ends keep a distance
    // from the syllables around it.
    juce::AudioBuffer<float> recording (1, (int) (14.0 * rate));
    recording.clear();
    SyntheticRecording::addWhiteNoise (recording, -50.0, 1);
    const auto before = SyntheticRecording::addSpeech (recording, 0.0, 7.0, 2.0, 3.4, -12.0, 5);
    const auto after = SyntheticRecording::addSpeech (recording, 11.0, 14.0, 20.0, 20.0, -12.0, 6);
    const double lastSyllableEnd = before.back().second, nextSyllableStart = after.front().first;

    const auto search = NoiseFinder::find (recording, rate);
    ASSERT_TRUE (search.found()) << search.refusal;

    // A syllable's fade begins and ends below the noise plus 6 dB, so the guards count from a
    // little inside it: 50 ms is left for that.
    EXPECT_GE (search.startSample / rate, lastSyllableEnd + NoiseFinder::guardAfterSeconds - 0.05);
    EXPECT_LE (search.endSample / rate, nextSyllableStart - NoiseFinder::guardBeforeSeconds + 0.05);
    EXPECT_GT (search.endSample / rate - search.startSample / rate, 3.0);
}

//==============================================================================
struct NoStretch
{
    const char* name;
    std::function<juce::AudioBuffer<float>()> make;
    const char* expectedRefusal;
};

class RefusesWithoutANoiseOnlyStretch : public ::testing::TestWithParam<NoStretch> {};

TEST_P (RefusesWithoutANoiseOnlyStretch, AndSaysWhy)
{
    const auto search = NoiseFinder::find (GetParam().make(), rate);

    EXPECT_FALSE (search.found()) << "chose " << search.startSample / rate << "-" << search.endSample / rate << " s";
    EXPECT_TRUE (search.refusal.contains (GetParam().expectedRefusal)) << search.refusal;
}

INSTANTIATE_TEST_SUITE_P (Table, RefusesWithoutANoiseOnlyStretch, ::testing::Values (
    NoStretch { "ContinuousSpeech", [] { return SyntheticRecording::make (2, 12.0, 0.0, 0.0); },
                "no stretch of at least 1.00 s is quiet and steady enough to be noise alone" },
    NoStretch { "APauseOfHalfASecond", [] { return SyntheticRecording::make (1, 12.0, 5.0, 5.5); },
                "no stretch of at least 1.00 s is quiet and steady enough to be noise alone" },
    NoStretch { "ShorterThanASecond", [] {
                    juce::AudioBuffer<float> b (1, (int) (0.9 * rate));
                    b.clear();
                    SyntheticRecording::addWhiteNoise (b, -40.0, 2);
                    return b; },
                "shorter than the 1.00 s" },
    NoStretch { "DigitalSilence", [] { juce::AudioBuffer<float> b (2, (int) (5 * rate)); b.clear(); return b; },
                "silent" },
    NoStretch { "QuietButNeverSteady", [] {
                    // A new chord every 0.25 s at a constant level: quiet throughout, never steady.
                    juce::AudioBuffer<float> b (1, (int) (10 * rate));
                    juce::Random random (4);
                    const double twoPi = juce::MathConstants<double>::twoPi;
                    double hz[3] {};

                    for (int i = 0; i < b.getNumSamples(); ++i)
                    {
                        if (i % (int) (0.25 * rate) == 0)
                            for (auto& h : hz)
                                h = 200.0 * std::pow (2.0, 4.0 * random.nextDouble());

                        double x = 0.0;
                        for (auto h : hz)
                            x += std::sin (twoPi * h * i / rate);
                        b.setSample (0, i, (float) (0.01 * x));
                    }
                    return b; },
                "is quiet and steady enough to be noise alone" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
struct ResampledSine
{
    const char* name;
    double fromRate, toRate, hz;
    double expectedAmplitude;   // 1 in the band, 0 above the lower rate's Nyquist frequency
};

class Resampler : public ::testing::TestWithParam<ResampledSine> {};

TEST_P (Resampler, KeepsATonesFrequencyLevelAndTimingAndDropsWhatNoLongerFits)
{
    const auto& c = GetParam();
    const int length = (int) c.fromRate;   // one second
    juce::AudioBuffer<float> sine (1, length);
    const double twoPi = juce::MathConstants<double>::twoPi;

    for (int i = 0; i < length; ++i)
        sine.setSample (0, i, (float) std::sin (twoPi * c.hz * i / c.fromRate));

    const auto out = resample (sine, c.fromRate, c.toRate);
    ASSERT_EQ (out.getNumSamples(), (int) std::floor (length * c.toRate / c.fromRate));

    // Away from the ends, where the filter runs out of input, output sample j is the sine at
    // time j / toRate, times the expected amplitude.
    double worst = 0.0;
    const int margin = (int) (0.05 * c.toRate);

    for (int j = margin; j < out.getNumSamples() - margin; ++j)
        worst = std::max (worst, std::abs (out.getSample (0, j) - c.expectedAmplitude * std::sin (twoPi * c.hz * j / c.toRate)));

    EXPECT_LT (worst, 2.0e-3);
}

INSTANTIATE_TEST_SUITE_P (Table, Resampler, ::testing::Values (
    ResampledSine { "Up44100To48000",          44100.0, 48000.0,  1000.0, 1.0 },
    ResampledSine { "Down48000To44100",        48000.0, 44100.0, 15000.0, 1.0 },
    ResampledSine { "Down96000To22050",        96000.0, 22050.0,  3000.0, 1.0 },
    ResampledSine { "AboveTheNewBandIsGone",   48000.0, 22050.0, 15000.0, 0.0 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
