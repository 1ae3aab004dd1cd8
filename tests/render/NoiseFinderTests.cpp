#include "AudioFiles.h"
#include "FileRenderer.h"
#include "NoiseFinder.h"
#include "ReadBack.h"
#include "RoomTone.h"
#include "SyntheticRecordings.h"
#include "support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <vector>

using namespace kx3::render;
using kx3::test::SyntheticRecording;

namespace
{
    constexpr double rate = SyntheticRecording::rate;

    /** A section was found, within [noiseOnly.first, noiseOnly.second] and of an allowed length. */
    void expectFoundInside (const NoiseSearch& search, std::pair<double, double> noiseOnly)
    {
        ASSERT_TRUE (search.found()) << search.refusal;
        const double start = (double) search.startSample / rate, end = (double) search.endSample / rate;
        EXPECT_GE (start, noiseOnly.first) << start << "-" << end;
        EXPECT_LE (end, noiseOnly.second) << start << "-" << end;
        EXPECT_GE (end - start, NoiseFinder::minimumSeconds);
        EXPECT_LE (end - start, NoiseFinder::maximumSeconds);
    }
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
    expectFoundInside (search, noiseOnly);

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

//==============================================================================
// Every noise of the corpus at each SNR: the section lies inside the noise-only stretch, and what
// is learned from it cleans that stretch within 1 dB of what the stretch itself teaches. Brown
// noise wanders by 10 dB and more in its lowest bins, fan rumble swells at the blade rate, hum
// holds steady tones and hiss sits above the voice band.
struct NoiseUnderSpeech
{
    SyntheticRecording::Noise noise;
    double snrDb;
    double seconds, pauseStart, pauseEnd;

    friend void PrintTo (const NoiseUnderSpeech& c, std::ostream* os)
    {
        *os << SyntheticRecording::nameOf (c.noise) << " at " << c.snrDb << " dB SNR, alone in " << c.pauseStart << "-" << c.pauseEnd << " s";
    }
};

class FindsEveryNoiseOfTheCorpus : public kx3::test::ScratchDirectoryTest,
                                   public ::testing::WithParamInterface<NoiseUnderSpeech>
{
protected:
    FindsEveryNoiseOfTheCorpus() : ScratchDirectoryTest ("kx3-finder-test") {}

    /** The level of channel 1 above 100 Hz over [from, to) s: brown noise and fan rumble keep
        most of their power in the bins below 50 Hz that the noise reduction leaves alone, where
        every profile removes the same nothing. */
    static double levelAbove100Hz (const juce::AudioBuffer<float>& buffer, double from, double to)
    {
        juce::IIRFilter highPass;
        highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 100.0));
        const int first = (int) (from * rate), last = std::min (buffer.getNumSamples(), (int) (to * rate));
        double power = 0.0;

        for (int i = 0; i < last; ++i)
        {
            const double y = highPass.processSingleSampleRaw (buffer.getSample (0, i));

            if (i >= first)
                power += y * y;
        }

        return 10.0 * std::log10 (power / std::max (1, last - first) + 1.0e-30);
    }

    RenderResult renderWith (RenderSettings settings, const juce::File& in, const juce::String& out)
    {
        const auto result = FileRenderer (std::move (settings)).render ({ in, file (out) });
        EXPECT_TRUE (result.succeeded) << result.error;
        return result;
    }
};

TEST_P (FindsEveryNoiseOfTheCorpus, InsideTheNoiseOnlyStretchAndLearnsAsWellAsIt)
{
    const auto& c = GetParam();
    juce::AudioBuffer<float> recording (1, (int) (c.seconds * rate));
    const auto noiseOnly = SyntheticRecording::makeOver (recording, c.noise, c.snrDb, c.pauseStart, c.pauseEnd, 31);
    expectFoundInside (NoiseFinder::find (recording, rate), noiseOnly);

    if (HasFatalFailure())
        return;

    const auto in = file ("noisy.wav");
    ASSERT_TRUE (writeWavFile (in, recording, rate, 32, true).succeeded);
    RenderSettings automatic, told;
    automatic.learnAuto = true;
    told.learn = LearnSection { c.pauseStart, c.pauseEnd };
    renderWith (automatic, in, "auto.wav");
    renderWith (told, in, "told.wav");

    const double before = levelAbove100Hz (recording, c.pauseStart + 0.1, c.pauseEnd - 0.1);
    const double afterAuto = levelAbove100Hz (test::readBack (file ("auto.wav")), c.pauseStart + 0.1, c.pauseEnd - 0.1);
    const double afterTold = levelAbove100Hz (test::readBack (file ("told.wav")), c.pauseStart + 0.1, c.pauseEnd - 0.1);
    EXPECT_NEAR (before - afterAuto, before - afterTold, 1.0);
    EXPECT_GT (before - afterTold, 6.0);   // something was learned and removed at all
}

std::vector<NoiseUnderSpeech> everyNoiseAndSnr()
{
    using Noise = SyntheticRecording::Noise;
    std::vector<NoiseUnderSpeech> cases;

    for (auto noise : { Noise::white, Noise::pink, Noise::brown, Noise::hum50, Noise::hum60, Noise::fan, Noise::hiss })
        for (double snr : { 0.0, 10.0, 20.0 })
            cases.push_back ({ noise, snr, 12.0, 5.5, 8.5 });

    // Ten seconds of brown noise alone before the speech starts.
    for (double snr : { 0.0, 10.0 })
        cases.push_back ({ Noise::brown, snr, 20.0, 0.0, 10.0 });

    return cases;
}

INSTANTIATE_TEST_SUITE_P (Table, FindsEveryNoiseOfTheCorpus, ::testing::ValuesIn (everyNoiseAndSnr()),
    [] (const auto& testInfo)
    {
        const auto& c = testInfo.param;
        return std::string (SyntheticRecording::nameOf (c.noise)) + "At" + std::to_string ((int) c.snrDb) + "dB"
               + (c.pauseStart == 0.0 ? "AloneForTheFirst10s" : "");
    });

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
// Each number the README gives for the choice, with a case on each side of it, on frames made by
// hand. Where the rule counts whole frames (lengths, guards), the sample rate is chosen so that a
// frame boundary falls exactly on the number or one sample beside it.
namespace
{
    using Frame = NoiseFinder::Frame;
    using Frames = std::vector<Frame>;

    constexpr int numBands = 12;
    constexpr float floorDb = -60.0f, voiceDb = -50.0f;
    constexpr juce::int64 hop = NoiseFinder::hopSamples;

    juce::int64 samplesOf (int frames) { return (frames - 1) * hop + NoiseFinder::frameSamples; }

    Frame frame (float bandDb = floorDb, float voiceBandDb = voiceDb, float peak = 0.01f)
    {
        Frame f;
        f.levelDbfs = bandDb;
        f.voiceBandDb = voiceBandDb;
        f.peak = peak;
        std::fill (f.bandsDb.begin(), f.bandsDb.begin() + numBands, bandDb);
        return f;
    }

    /** Neither quiet (more than 3 dB above the floor) nor loud (less than 6 dB above it). */
    Frame between() { return frame (floorDb + 4.5f); }

    /** Half the bands `swing` dB up and half down, the other way round on the next frame: every
        band moves by exactly `swing` dB (standard deviation), the mean of the bands not at all. */
    Frames swinging (int count, float levelDb, float swing)
    {
        Frames frames ((size_t) count, frame (levelDb));

        for (int f = 0; f < count; ++f)
            for (int b = 0; b < numBands; ++b)
                frames[(size_t) f].bandsDb[(size_t) b] += ((f + b) % 2 == 0 ? swing : -swing);

        return frames;
    }

    Frames operator+ (Frames a, const Frames& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    Frames times (int count, const Frame& f) { return Frames ((size_t) count, f); }

    /** 200 steady frames, `low` of them (one in ten) with the voice band 8 dB lower. */
    Frames withVoiceDips (int low)
    {
        auto frames = times (200, frame());

        for (int i = 0; i < low; ++i)
            frames[(size_t) (5 + 10 * i)].voiceBandDb = voiceDb - 8.0f;

        return frames;
    }

    Frames withOneFrameAt (float bandDb, float voiceBandDb)
    {
        auto frames = times (80, frame());
        frames[40] = frame (bandDb, voiceBandDb);
        return frames;
    }
} // namespace

struct Threshold
{
    const char* name;
    std::function<Frames()> make;
    double sampleRate;
    juce::int64 startSample = -1, endSample = -1;   // the expected section; -1: no section qualifies

    friend void PrintTo (const Threshold& c, std::ostream* os) { *os << c.name << " at " << c.sampleRate << " Hz"; }
};

class EachThresholdOfTheChoice : public ::testing::TestWithParam<Threshold> {};

TEST_P (EachThresholdOfTheChoice, HoldsOnBothSidesOfItsNumber)
{
    const auto& c = GetParam();
    const auto frames = c.make();
    const auto search = NoiseFinder::choose (frames, numBands, c.sampleRate, samplesOf ((int) frames.size()));

    if (c.startSample < 0)
    {
        EXPECT_FALSE (search.found()) << "chose samples " << search.startSample << "-" << search.endSample;
        return;
    }

    ASSERT_TRUE (search.found()) << search.refusal;
    EXPECT_EQ (search.startSample, c.startSample);
    EXPECT_EQ (search.endSample, c.endSample);
}

INSTANTIATE_TEST_SUITE_P (Table, EachThresholdOfTheChoice, ::testing::Values (
    // At least 1 s: 46 frames are 48128 samples.
    Threshold { "ARunOfExactly1sQualifies", [] { return times (20, between()) + times (46, frame()) + times (20, between()); },
                48128.0, 20 * hop, 20 * hop + 48128 },
    Threshold { "ARunOneSampleShortOf1sDoesNot", [] { return times (20, between()) + times (45, frame()) + times (20, between()); },
                samplesOf (45) + 1.0 },

    // At most 8 s: 375 frames are 385024 samples.
    Threshold { "TheSectionIsCutToExactly8s", [] { return times (500, frame()); }, 385024.0 / 8, 0, 385024 },
    Threshold { "AFrameThatWouldEndOneSampleAfter8sIsLeftOut", [] { return times (500, frame()); },
                (samplesOf (376) - 1) / 8.0, 0, 385024 },

    // The floor is the 10th percentile: of 200 frames, the 20th lowest (index 19).
    Threshold { "NineteenLowFramesLeaveTheFloorAtTheRest", [] { return withVoiceDips (19); }, 48000.0, 0, samplesOf (200) },
    Threshold { "TwentyLowFramesSetTheFloorSoTheRestIsLoud", [] { return withVoiceDips (20); }, 48000.0 },

    // Digital silence: a peak at -80 dBFS or below does not count.
    Threshold { "APeakJustAboveMinus80dBFSIsNoise",
                [] { return times (100, frame (floorDb, voiceDb, std::nextafter (NoiseFinder::silenceFloor, 1.0f))); },
                48000.0, 0, samplesOf (100) },
    Threshold { "APeakOfMinus80dBFSIsSilence", [] { return times (100, frame (floorDb, voiceDb, NoiseFinder::silenceFloor)); }, 48000.0 },

    // Quiet: at most 3 dB above the floor, in the bands' level and in the voice band.
    Threshold { "BandsAt3dBAboveTheFloorAreQuiet", [] { return times (30, frame()) + times (100, frame (floorDb + 3.0f)); },
                48000.0, 0, samplesOf (130) },
    Threshold { "BandsAt3Point01dBAreNot", [] { return times (30, frame()) + times (100, frame (floorDb + 3.01f)); }, 48000.0 },
    Threshold { "VoiceAt3dBAboveItsFloorIsQuiet", [] { return times (30, frame()) + times (100, frame (floorDb, voiceDb + 3.0f)); },
                48000.0, 0, samplesOf (130) },
    Threshold { "VoiceAt3Point01dBIsNot", [] { return times (30, frame()) + times (100, frame (floorDb, voiceDb + 3.01f)); }, 48000.0 },

    // Quiet by the median of a frame and its four neighbours: a burst of two frames above the
    // quiet margin (but not loud) leaves a run whole, one of three splits it in two too short.
    Threshold { "TwoFramesAboveTheQuietMarginDoNotSplitARun", [] { return times (40, frame()) + times (2, between()) + times (40, frame()); },
                48000.0, 0, samplesOf (82) },
    Threshold { "ThreeFramesDo", [] { return times (40, frame()) + times (3, between()) + times (40, frame()); }, 48000.0 },

    // Loud: more than 6 dB above the floor; one loud frame splits 80 frames into two too short.
    Threshold { "BandsAt6dBAboveTheFloorAreNotLoud", [] { return withOneFrameAt (floorDb + 6.0f, voiceDb); }, 48000.0, 0, samplesOf (80) },
    Threshold { "BandsAt6Point01dBAreLoud", [] { return withOneFrameAt (floorDb + 6.01f, voiceDb); }, 48000.0 },
    Threshold { "VoiceAt6dBAboveItsFloorIsNotLoud", [] { return withOneFrameAt (floorDb, voiceDb + 6.0f); }, 48000.0, 0, samplesOf (80) },
    Threshold { "VoiceAt6Point01dBIsLoud", [] { return withOneFrameAt (floorDb, voiceDb + 6.01f); }, 48000.0 },

    // 0.25 s after a loud frame (frame 10, ending at sample 10 hop + 2048 = 24 hop - 12288).
    Threshold { "AFrameStarting0Point25sAfterALoudOneIsUsed",
                [] { return times (10, frame()) + times (1, frame (floorDb + 10.0f)) + times (100, frame()); },
                4.0 * 12288, 24 * hop, samplesOf (111) },
    Threshold { "AFrameStartingOneSampleSoonerIsNot",
                [] { return times (10, frame()) + times (1, frame (floorDb + 10.0f)) + times (100, frame()); },
                4.0 * 12289, 25 * hop, samplesOf (111) },

    // 0.1 s before a loud frame (frame 60, starting at sample 60 hop).
    Threshold { "AFrameEnding0Point1sBeforeALoudOneIsUsed",
                [] { return times (60, frame()) + times (1, frame (floorDb + 10.0f)) + times (5, frame()); },
                10.0 * 3072, 0, 60 * hop - 3072 },
    Threshold { "AFrameEndingOneSampleLaterIsNot",
                [] { return times (60, frame()) + times (1, frame (floorDb + 10.0f)) + times (5, frame()); },
                10.0 * 3073, 0, 59 * hop - 3072 },

    // A spread of at most 3.5 dB.
    Threshold { "BandsMovingBy3Point49dBAreNoise", [] { return swinging (100, floorDb, 3.49f); }, 48000.0, 0, samplesOf (100) },
    Threshold { "BandsMovingBy3Point51dBAreNot", [] { return swinging (100, floorDb, 3.51f); }, 48000.0 },

    // level + spread / 2 - 2 log2 (seconds): twice as long is worth 2 dB of level, and 1 dB of
    // level is worth 2 dB of spread.
    Threshold { "TwiceAsLongWinsWhenLessThan2dBHigher",
                [] { return times (49, frame()) + times (10, between()) + times (99, frame (floorDb + 1.99f)); },
                48000.0, 59 * hop, 59 * hop + samplesOf (99) },
    Threshold { "TwiceAsLongLosesWhenMoreThan2dBHigher",
                [] { return times (49, frame()) + times (10, between()) + times (99, frame (floorDb + 2.01f)); },
                48000.0, 0, samplesOf (49) },
    Threshold { "OneDBLowerWinsWhenItMovesByLessThan2dBMore",
                [] { return times (60, frame()) + times (10, frame (floorDb + 4.0f)) + swinging (60, floorDb - 1.0f, 1.98f); },
                48000.0, 70 * hop, 70 * hop + samplesOf (60) },
    Threshold { "OneDBLowerLosesWhenItMovesByMoreThan2dBMore",
                [] { return times (60, frame()) + times (10, frame (floorDb + 4.0f)) + swinging (60, floorDb - 1.0f, 2.02f); },
                48000.0, 0, samplesOf (60) }),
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
