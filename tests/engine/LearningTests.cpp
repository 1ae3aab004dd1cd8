#include "engine/LookupTables.h"
#include "engine/NoiseLearner.h"
#include "engine/SpectralEngine.h"
#include "support/SavedProfile.h"
#include "support/TestSignals.h"
#include "support/TestSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <vector>

using kx3::NoiseLearner;
using kx3::SpectralEngine;

namespace
{
using kx3::test::sampleRate;

struct LearningEngine : ::testing::Test
{
    void SetUp() override
    {
        kx3::buildLookupTables();
        engine.prepare (sampleRate);
    }

    /** Feeds `signal` in 512-sample blocks, cycling over it, until the pass ends (or maxBlocks). */
    int learnFrom (const std::vector<float>& signal, int maxBlocks = 2000)
    {
        engine.beginLearning();
        std::vector<float> block (512);
        size_t pos = 0;
        for (int b = 0; b < maxBlocks; ++b)
        {
            for (auto& x : block)
            {
                x = signal[pos];
                pos = (pos + 1) % signal.size();
            }
            engine.process (block.data(), 512, 0.0f);
            if (! engine.isLearning())
                return b + 1;
        }
        return -1;
    }

    SpectralEngine engine;
};

/** A spectrum whose bin k has power `power[k]` (real part only). */
std::vector<float> spectrumWithPower (const std::vector<float>& power)
{
    std::vector<float> s (2050, 0.0f);
    for (size_t k = 0; k < power.size(); ++k)
        s[2 * k] = std::sqrt (power[k]);
    return s;
}
} // namespace

TEST_F (LearningEngine, passCountsEightSecondsOfAudioAboveTheGate)
{
    const auto noise = kx3::test::whiteNoise (48000, 0.05f);
    const int blocks = learnFrom (noise);

    // 8 s = 384000 samples = exactly 750 blocks: the block that brings the count to zero ends it.
    EXPECT_EQ (blocks, 750);
    EXPECT_TRUE (engine.isProfileReady());
    EXPECT_EQ (engine.getLearnProgress(), 1.0f);
    EXPECT_EQ (engine.getLearnSamplesTotal(), 384000);
}

TEST_F (LearningEngine, quietBlocksDoNotCountButProgressIsReported)
{
    engine.beginLearning();
    std::vector<float> loud = kx3::test::whiteNoise (512, 0.1f), silent (512, 0.0f);

    for (int b = 0; b < 100; ++b)
    {
        auto copy = loud;
        engine.process (copy.data(), 512, 0.0f);
    }
    EXPECT_NEAR (engine.getLearnProgress(), 100.0f * 512.0f / 384000.0f, 1e-6f);

    // Digital silence, and a signal below a tenth of the (slowly falling) envelope, are gated out.
    const int remaining = engine.getLearnSamplesRemaining();
    std::vector<float> whisper (512, 0.0f);
    whisper[10] = 0.005f;
    for (int b = 0; b < 20; ++b)
    {
        auto a = silent, w = whisper;
        engine.process (a.data(), 512, 0.0f);
        engine.process (w.data(), 512, 0.0f);
    }
    EXPECT_EQ (engine.getLearnSamplesRemaining(), remaining);
    EXPECT_TRUE (engine.isLearning());
    EXPECT_FALSE (engine.isProfileReady());
}

// The level gate: a block counts when its peak exceeds a tenth of the block peak envelope and
// -80 dBFS. The envelope follows block peaks with a 10 ms attack and a 1 s release, once per
// block of n samples: e += (1 - exp (-n c)) (peak - e), where c = 1 - exp (-1 / (fs tau)).
TEST_F (LearningEngine, aBlockCountsWhenItsPeakIsAboveATenthOfTheEnvelopeAndMinus80dBFS)
{
    constexpr int n = 512;
    const double attack = 1.0 - std::exp (-1.0 / (sampleRate * 0.01));
    const double release = 1.0 - std::exp (-1.0 / sampleRate);

    const auto blockWithPeak = [] (float peak)
    {
        std::vector<float> block (n, 0.0f);
        block[100] = peak;
        return block;
    };

    struct Case
    {
        float envelopePeak;   // the level the envelope is first brought to
        float quietPeak;      // then one block at this peak
        bool counts;
    };

    const Case cases[] = {
        { 0.5f,    0.0510f,  true },    // gate about 0.0495: a tenth of the envelope
        { 0.5f,    0.0485f,  false },
        { 5.0e-4f, 1.02e-4f, true },    // a tenth would be 5e-5: the -80 dBFS floor holds
        { 5.0e-4f, 0.98e-4f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "envelope at " << c.envelopePeak << ", block peak " << c.quietPeak);
        engine.prepare (sampleRate);
        engine.beginLearning();

        // From zero, the first block's peak is approached at the attack rate.
        auto first = blockWithPeak (c.envelopePeak);
        engine.process (first.data(), n, 0.0f);
        // The coefficients are single precision: 1 - exp (-1 / fs) keeps only a few digits.
        const double attackStep = (1.0 - std::exp (-n * attack)) * c.envelopePeak;
        EXPECT_NEAR (engine.getEnvelope(), attackStep, 5e-3 * attackStep);

        for (int b = 0; b < 200; ++b)
        {
            auto block = blockWithPeak (c.envelopePeak);
            engine.process (block.data(), n, 0.0f);
        }
        ASSERT_NEAR (engine.getEnvelope(), c.envelopePeak, 1e-6 * c.envelopePeak);

        // A quieter block lowers the envelope at the release rate before the gate is taken.
        const int remaining = engine.getLearnSamplesRemaining();
        auto quiet = blockWithPeak (c.quietPeak);
        engine.process (quiet.data(), n, 0.0f);
        const double releaseStep = (1.0 - std::exp (-n * release)) * (c.quietPeak - c.envelopePeak);
        EXPECT_NEAR (engine.getEnvelope(), c.envelopePeak + releaseStep, 5e-3 * std::abs (releaseStep));
        EXPECT_EQ (engine.getLearnSamplesRemaining(), c.counts ? remaining - n : remaining);
    }

    // The gate itself, on both sides of the floor.
    EXPECT_EQ (NoiseLearner::gateFor (0.0f), 1.0e-4f);
    EXPECT_EQ (NoiseLearner::gateFor (0.9e-3f), 1.0e-4f);
    EXPECT_FLOAT_EQ (NoiseLearner::gateFor (2.0e-3f), 2.0e-4f);
    EXPECT_FLOAT_EQ (NoiseLearner::gateFor (0.5f), 0.05f);
}

TEST_F (LearningEngine, passThatEndsBeforeAnyFrameLeavesTheProfileAlone)
{
    engine.prepare (100.0);   // an 800-sample pass, ended by the first block of 1000
    engine.beginLearning();
    auto block = kx3::test::whiteNoise (1000, 0.2f);
    engine.process (block.data(), 1000, 0.0f);

    EXPECT_FALSE (engine.isLearning());
    EXPECT_FALSE (engine.isProfileReady());
    for (float v : engine.getNoiseProfile())
        ASSERT_EQ (v, 0.0f);
}

TEST_F (LearningEngine, beginLearningRestartsARunningPass)
{
    const auto noise = kx3::test::whiteNoise (48000, 0.05f);
    engine.beginLearning();
    for (int b = 0; b < 300; ++b)
    {
        std::vector<float> block (noise.begin() + (b % 90) * 512, noise.begin() + (b % 90) * 512 + 512);
        engine.process (block.data(), 512, 0.0f);
    }
    ASSERT_TRUE (engine.isLearning());

    EXPECT_EQ (learnFrom (noise), 750);   // a whole new pass, not the remainder of the old one
}

TEST_F (LearningEngine, learningOutputIsTheInputOneHopEarlierUnprocessed)
{
    const auto noise = kx3::test::whiteNoise (48000, 0.1f);
    learnFrom (noise);   // a ready profile
    engine.prepare (sampleRate);
    engine.beginLearning();

    auto io = noise;
    for (size_t pos = 0; pos < 40960; pos += 512)
        engine.process (io.data() + pos, 512, 1.0f);

    for (size_t i = 6000; i < 40960; ++i)
        ASSERT_NEAR (io[i], 0.99951f * noise[i - 2048], 4e-5f) << i;
}

/** Profile difference in dB per bin: the largest and the mean absolute value. */
struct ProfileDifference
{
    double largestDb = 0.0, meanDb = 0.0;
};

ProfileDifference compareProfiles (const std::vector<float>& a, const std::vector<float>& b)
{
    ProfileDifference d;
    for (size_t k = 0; k < a.size(); ++k)
    {
        const double db = std::abs (20.0 * std::log10 ((double) a[k] / (double) b[k]));
        d.largestDb = std::max (d.largestDb, db);
        d.meanDb += db / (double) a.size();
    }
    return d;
}

// Pressing LEARN before pressing play is the natural way to learn: the host keeps processing
// silence until the noise starts, and that silence must not enter the statistics.
TEST (LearningOverSilence, aSilentLeadInGivesTheSameProfileAsNone)
{
    kx3::buildLookupTables();
    const auto noise = kx3::test::pinkNoise (9 * 48000, 0.05f);
    std::vector<float> profiles[3];
    const double leadInSeconds[] = { 0.0, 3.0, 10.0 };

    for (int run = 0; run < 3; ++run)
    {
        SpectralEngine engine;
        engine.prepare (sampleRate);
        engine.beginLearning();

        std::vector<float> input ((size_t) (leadInSeconds[run] * sampleRate), 0.0f);
        input.insert (input.end(), noise.begin(), noise.end());

        for (size_t pos = 0; pos + 512 <= input.size() && engine.isLearning(); pos += 512)
            engine.process (input.data() + pos, 512, 0.0f);

        ASSERT_FALSE (engine.isLearning()) << leadInSeconds[run] << " s lead-in";
        ASSERT_TRUE (engine.isProfileReady());
        profiles[run] = engine.getNoiseProfile();
    }

    for (int run = 1; run < 3; ++run)
    {
        const auto d = compareProfiles (profiles[run], profiles[0]);
        EXPECT_LT (d.largestDb, 0.5) << leadInSeconds[run] << " s lead-in";
        EXPECT_LT (d.meanDb, 0.1) << leadInSeconds[run] << " s lead-in";
    }
}

TEST_F (LearningEngine, framesOverlappingAQuietBlockAddNothing)
{
    // Alternate three loud blocks with one silent one: no 2048-sample frame lies wholly in loud
    // blocks, so the pass counts its eight seconds but gathers no frame.
    engine.beginLearning();
    const auto noise = kx3::test::whiteNoise (512, 0.1f);

    for (int b = 0; b < 2000 && engine.isLearning(); ++b)
    {
        auto block = b % 4 == 3 ? std::vector<float> (512, 0.0f) : noise;
        engine.process (block.data(), 512, 0.0f);
        ASSERT_EQ (engine.getLearnFramesGathered(), 0) << "block " << b;
    }

    EXPECT_FALSE (engine.isLearning());
}

TEST_F (LearningEngine, aPassThatGathersNothingGivesBackThePreviousProfileAndReadiness)
{
    const auto noise = kx3::test::whiteNoise (48000, 0.05f);
    ASSERT_GT (learnFrom (noise), 0);
    const auto learned = engine.getNoiseProfile();

    struct Case { const char* name; std::function<void (SpectralEngine&)> end; };
    const Case cases[] = {
        { "counted to the end without a frame", [] (SpectralEngine& e) { e.advanceLearning (384000, true); } },
        { "abandoned", [] (SpectralEngine& e) { e.abandonLearning(); } },
        { "reset", [] (SpectralEngine& e) { e.reset(); } },
        { "prepared again", [] (SpectralEngine& e) { e.prepare (sampleRate); } },
    };

    for (const auto& c : cases)
    {
        engine.beginLearning();
        ASSERT_FALSE (engine.isProfileReady()) << c.name;
        c.end (engine);
        EXPECT_FALSE (engine.isLearning()) << c.name;
        EXPECT_TRUE (engine.isProfileReady()) << c.name;
        EXPECT_EQ (engine.getNoiseProfile(), learned) << c.name;
    }
}

TEST_F (LearningEngine, aProfileRestoredDuringAPassEndsItAndStays)
{
    const auto noise = kx3::test::whiteNoise (48000, 0.05f);
    engine.beginLearning();
    std::vector<float> block (512);
    for (int b = 0; b < 100; ++b)
    {
        std::copy (noise.begin() + b * 256, noise.begin() + b * 256 + 512, block.begin());
        engine.process (block.data(), 512, 0.0f);
    }
    ASSERT_TRUE (engine.isLearning());

    const std::vector<float> restored (1025, 0.125f);
    engine.restoreProfile (*kx3::test::savedProfile (restored));

    // Far more than the rest of the pass.
    for (int b = 0; b < 1000; ++b)
    {
        std::copy (noise.begin() + (b % 90) * 512, noise.begin() + (b % 90) * 512 + 512, block.begin());
        engine.process (block.data(), 512, 0.0f);
    }

    EXPECT_FALSE (engine.isLearning());
    EXPECT_TRUE (engine.isProfileReady());
    EXPECT_EQ (engine.getNoiseProfile(), restored);
}

TEST (NoiseLearner, quartileNeedsSixteenFramesOtherwiseTheMinimumIsUsed)
{
    kx3::EngineTables tables;
    tables.prepare (sampleRate);
    const float a = tables.coefficients.learnFastCoef;

    // Power alternating by a factor of 1e4 keeps every bin unstable (u = 0.5) and the noise scale
    // at its default of 2, so the profile is exactly 2 sqrt (q * 0.5) wherever it tops the floor.
    for (int frames : { 15, 16, 40 })
    {
        NoiseLearner learner;
        learner.begin (sampleRate);
        std::vector<double> smoothed;
        double s = 0.0;
        for (int f = 0; f < frames; ++f)
        {
            const float p = (f % 2 == 0) ? 10000.0f : 1.0f;
            learner.accumulate (spectrumWithPower (std::vector<float> (1025, p)).data(), tables.coefficients);
            s = (1.0 - a) * p + a * s;
            smoothed.push_back (s);
        }

        std::vector<float> profile (1025);
        learner.finalise (profile.data(), tables, 0.0f);
        EXPECT_EQ (learner.noiseScale, 2.0f);

        auto sorted = smoothed;
        std::sort (sorted.begin(), sorted.end());
        const double q = frames >= 16 ? sorted[(size_t) (frames / 4)] : sorted.front();
        EXPECT_NEAR (profile[200], 2.0 * std::sqrt (q * 0.5), 2.0 * std::sqrt (q * 0.5) * 1e-4) << frames << " frames";
    }
}

TEST (NoiseLearner, steadyNoiseSetsTheNoiseScaleFromMeanOverMinimum)
{
    kx3::EngineTables tables;
    tables.prepare (sampleRate);
    NoiseLearner learner;
    learner.begin (sampleRate);
    for (int f = 0; f < 400; ++f)
        learner.accumulate (spectrumWithPower (std::vector<float> (1025, 4.0f)).data(), tables.coefficients);

    std::vector<float> profile (1025);
    learner.finalise (profile.data(), tables, 0.0f);

    // Constant power: the minimum is the first smoothed value (1 - a) * 4, the slow mean ~4.
    const double mn = (1.0 - tables.coefficients.learnFastCoef) * 4.0;
    const double expected = std::clamp (std::sqrt (2.0 * 4.0 / mn), 1.5, 3.5);
    EXPECT_NEAR (learner.noiseScale, expected, 1e-3);
}

TEST (NoiseLearner, profileIsRaisedToTheLevelScaledHearingThresholdButNotCapped)
{
    kx3::EngineTables tables;
    tables.prepare (sampleRate);
    const float binHz = 48000.0f / 2048.0f;

    for (float envelope : { 0.0f, 0.25f, 2.0f })
    {
        NoiseLearner silent;
        silent.begin (sampleRate);
        for (int f = 0; f < 20; ++f)
            silent.accumulate (std::vector<float> (2050, 0.0f).data(), tables.coefficients);

        std::vector<float> profile (1025);
        silent.finalise (profile.data(), tables, envelope);
        const float level = std::clamp (envelope / 0.250001f, 0.125f, 4.0f);

        struct Case { float hz, weight; };
        for (const auto& c : { Case { 50.0f, 0.3f }, Case { 200.0f, 0.65f }, Case { 1000.0f, 1.0f },
                               Case { 10000.0f, 0.65f }, Case { 15000.0f, 0.3f } })
        {
            const int k = (int) std::lround (c.hz / binHz);
            const float f = (float) k * binHz;
            float w = c.weight;
            if (f >= 100.0f && f < 300.0f) w = 0.3f + 0.7f * (f - 100.0f) / 200.0f;
            if (f >= 8000.0f && f < 12000.0f) w = 1.0f - 0.7f * (f - 8000.0f) / 4000.0f;
            EXPECT_NEAR (profile[(size_t) k], w * tables.athCurve[(size_t) k] * level,
                         w * tables.athCurve[(size_t) k] * level * 1e-5f) << c.hz << " Hz, envelope " << envelope;
        }
    }

    // Loud noise keeps its own level, far above the threshold.
    NoiseLearner loud;
    loud.begin (sampleRate);
    for (int f = 0; f < 20; ++f)
        loud.accumulate (spectrumWithPower (std::vector<float> (1025, 1.0e4f)).data(), tables.coefficients);
    std::vector<float> profile (1025);
    loud.finalise (profile.data(), tables, 0.5f);
    EXPECT_GT (profile[43], 100.0f * tables.athCurve[43] * 2.0f);
}

TEST (NoiseLearner, historyStaysBoundedAndSpreadOverALongPass)
{
    kx3::EngineTables tables;
    tables.prepare (sampleRate);
    NoiseLearner learner;
    learner.begin (sampleRate);

    // A pass three times longer than the history: every value below the quartile of the whole
    // pass must still be represented, not just the first 1024 frames.
    for (int f = 0; f < 3 * kx3::LearningHistory::capacity; ++f)
    {
        const float p = f < kx3::LearningHistory::capacity ? 100.0f : 1.0f;
        learner.accumulate (spectrumWithPower (std::vector<float> (1025, p)).data(), tables.coefficients);
        ASSERT_LE (learner.getHistory().size(), kx3::LearningHistory::capacity);
    }

    std::vector<float> profile (1025);
    learner.finalise (profile.data(), tables, 0.0f);
    // Two thirds of the pass sat at power 1: the lower quartile is ~1, not ~100.
    const float u = 0.5f;   // the power jump makes every bin unstable
    EXPECT_LT (profile[300], 2.0f * std::sqrt (2.0f * u) * learner.noiseScale);
}

// The hearing-floor weight, 0.3 below 100 Hz, rising to 1 at 300 Hz, flat to 8 kHz, falling to
// 0.3 at 12 kHz: checked at every bin, so points just inside each ramp and next to each of its
// four corners are all covered, at two rates whose bins fall differently on the corners.
TEST (NoiseLearner, hearingFloorWeightFollowsItsRampsAtEveryBin)
{
    auto weight = [] (double f)
    {
        if (f < 100.0) return 0.3;
        if (f < 300.0) return 0.3 + 0.7 * (f - 100.0) / 200.0;
        if (f < 8000.0) return 1.0;
        if (f < 12000.0) return 1.0 - 0.7 * (f - 8000.0) / 4000.0;
        return 0.3;
    };

    for (double rate : { 48000.0, 44100.0 })
    {
        kx3::EngineTables tables;
        tables.prepare (rate);
        NoiseLearner silent;
        silent.begin (rate);
        for (int f = 0; f < 20; ++f)
            silent.accumulate (std::vector<float> (2050, 0.0f).data(), tables.coefficients);

        std::vector<float> profile (1025);
        const float envelope = 0.5f;   // level factor 0.5 / 0.250001
        silent.finalise (profile.data(), tables, envelope);

        for (size_t k = 0; k < 1025; ++k)
        {
            const double expected = weight ((double) k * rate / 2048.0) * tables.athCurve[k] * (0.5 / 0.250001);
            ASSERT_NEAR (profile[k], expected, expected * 1e-5) << "bin " << k << " at " << rate << " Hz";
        }
    }
}

// The sorted history insert position: after every equal value, as std::upper_bound defines it,
// for rows of every length up to a few words, with runs of equal values and values outside.
TEST (NoiseLearner, insertPositionIsAfterEveryValueNotAboveTheNewOne)
{
    for (int count = 0; count <= 40; ++count)
    {
        std::vector<float> row ((size_t) count);
        for (int i = 0; i < count; ++i)
            row[(size_t) i] = static_cast<float> (i / 3);   // runs of three equal values

        for (float value = -1.0f; value <= static_cast<float> (count / 3 + 1); value += 0.5f)
        {
            const auto expected = std::upper_bound (row.begin(), row.end(), value) - row.begin();
            ASSERT_EQ (kx3::LearningHistory::firstAbove (row.data(), count, value) - row.data(), expected)
                << count << " values, inserting " << value;
        }
    }
}

//==============================================================================
// How a pass's statistics become the profile. The statistics are set directly, so that each
// rule is seen on its own: with fewer than sixteen frames the quartile is each bin's minimum.

namespace
{
struct BinStatistics
{
    float minimum, mean, sd, maximum;
};

/** Starts a pass in which bins 100, 110, 120 ... hold these statistics and the other bins are
    empty (they end at the hearing threshold). */
void giveStatistics (NoiseLearner& learner, const std::vector<BinStatistics>& bins)
{
    learner.begin (sampleRate);

    for (size_t i = 0; i < bins.size(); ++i)
    {
        const auto k = 100 + 10 * i;
        learner.learnMin[k] = bins[i].minimum;
        learner.learnMean[k] = bins[i].mean;
        learner.learnVariance[k] = bins[i].sd * bins[i].sd;
        learner.learnMax[k] = bins[i].maximum;
    }
}
} // namespace

// Each bin's profile is 2 sqrt (q u), where u says how far the bin can be trusted to be steady
// noise: the lesser of 1 / (1 + 3 sd / mean) and 15 / (maximum / minimum), never below 0.5.
TEST (NoiseLearner, aBinIsWeightedByTheLesserOfItsSteadinessAndItsPeakRatio)
{
    kx3::EngineTables tables;
    tables.prepare (sampleRate);

    constexpr float q = 1.0e6f;   // far above the hearing threshold
    struct Case { const char* what; BinStatistics statistics; double u; };
    const Case cases[] = {
        { "steady, no peaks",                    { q, q, 0.0f, q },              1.0 },
        { "deviation a tenth of the mean",       { q, q, 0.1f * q, q },          1.0 / 1.3 },
        { "deviation a sixth of the mean",       { q, q, q / 6.0f, q },          1.0 / 1.5 },
        { "peaks 20 times the minimum",          { q, q, 0.0f, 20.0f * q },      0.75 },
        { "peaks 24 times the minimum",          { q, q, 0.0f, 24.0f * q },      0.625 },
        { "both: the lesser counts",             { q, q, 0.1f * q, 18.0f * q },  1.0 / 1.3 },
        { "deviation as large as the mean",      { q, q, q, q },                 0.5 },
        { "peaks 60 times the minimum",          { q, q, 0.0f, 60.0f * q },      0.5 },
    };

    std::vector<BinStatistics> bins;
    for (const auto& c : cases)
        bins.push_back (c.statistics);

    // Two of the bins are steady enough to count towards the noise scale: too few to change it.
    NoiseLearner learner;
    giveStatistics (learner, bins);
    std::vector<float> profile (1025);
    learner.finalise (profile.data(), tables, 0.25f);
    ASSERT_EQ (learner.noiseScale, 2.0f);

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const double expected = 2.0 * std::sqrt (q * cases[i].u);
        EXPECT_NEAR (profile[100 + 10 * i], expected, expected * 1e-5) << cases[i].what;
    }
}

// With at least eight bins whose weight is 0.8 or more, the noise scale is the square root of
// twice their mean ratio of mean to minimum, kept within 1.5 and 3.5; otherwise it stays 2. The
// profile is scaled by half of it.
TEST (NoiseLearner, theNoiseScaleComesFromTheBinsSteadyEnoughToTrust)
{
    kx3::EngineTables tables;
    tables.prepare (sampleRate);

    constexpr float q = 1.0e6f;
    const auto steady = [] (float ratio) { return BinStatistics { q, ratio * q, 0.0f, q }; };
    // Weight 1 / (1 + 3 sd / mean) just under and just over 0.8.
    const auto nearlySteady = [] (float ratio, float weight)
    {
        const float mean = ratio * q;
        return BinStatistics { q, mean, mean * (1.0f / weight - 1.0f) / 3.0f, q };
    };

    const auto repeated = [] (int n, BinStatistics b) { return std::vector<BinStatistics> ((size_t) n, b); };
    const auto joined = [] (std::vector<BinStatistics> a, const std::vector<BinStatistics>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };

    struct Case { const char* what; std::vector<BinStatistics> bins; double noiseScale; };
    const Case cases[] = {
        { "eight steady bins",                    repeated (8, steady (1.2f)),  std::sqrt (2.4) },
        { "seven are too few",                    repeated (7, steady (1.2f)),  2.0 },
        { "a weight under 0.8 does not count",
          joined (repeated (8, steady (1.2f)), repeated (8, nearlySteady (3.0f, 0.79f))), std::sqrt (2.4) },
        { "a weight over 0.8 does",
          joined (repeated (8, steady (1.2f)), repeated (8, nearlySteady (3.0f, 0.81f))), std::sqrt (4.2) },
        { "at least 1.5",                         repeated (8, steady (1.0f)),  1.5 },
        { "at most 3.5",                          repeated (8, steady (8.0f)),  3.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NoiseLearner learner;
        giveStatistics (learner, c.bins);
        std::vector<float> profile (1025);
        learner.finalise (profile.data(), tables, 0.25f);
        EXPECT_NEAR (learner.noiseScale, c.noiseScale, 1e-5);

        // The first bin: weight 1, so 2 sqrt (q) before the noise scale's share.
        const double expected = 2.0 * std::sqrt ((double) q) * c.noiseScale / 2.0;
        EXPECT_NEAR (profile[100], expected, expected * 1e-5);
    }
}
