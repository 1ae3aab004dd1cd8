#include "engine/EngineTables.h"
#include "engine/LookupTables.h"
#include "engine/NoiseSuppressor.h"
#include "engine/TransientDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using kx3::NoiseSuppressor;

namespace
{
/** One frame of the gain rule on a spectrum whose bins are all real, with unit complex values
    so that the applied gain can be read straight back. */
struct GainRuleFixture : ::testing::Test
{
    void SetUp() override
    {
        kx3::buildLookupTables();
        tables.prepare (48000.0);
    }

    std::vector<float> run (float amount, bool delta = false, bool nrActive = true, float transient = 0.0f)
    {
        std::vector<float> spectrum (2050, 0.0f);
        for (int k = 0; k < 1025; ++k)
            spectrum[(size_t) (2 * k)] = 1.0f;

        NoiseSuppressor::Frame frame;
        frame.spectrum = spectrum.data();
        frame.magnitude = magnitude.data();
        frame.maskThreshold = mask.data();
        frame.envelope = envelope;
        frame.transient = transient;
        frame.amount = amount;
        frame.delta = delta;
        frame.nrActive = nrActive;
        rule.process (frame, profile.data(), tables);

        std::vector<float> gains (1025);
        for (int k = 0; k < 1025; ++k)
            gains[(size_t) k] = spectrum[(size_t) (2 * k)];
        return gains;
    }

    kx3::EngineTables tables;
    NoiseSuppressor rule;
    std::vector<float> magnitude = std::vector<float> (1025, 0.0f);
    std::vector<float> profile = std::vector<float> (1025, 1.0f);
    std::vector<float> mask = std::vector<float> (1025, 0.0f);
    float envelope = 0.0f;
};

int binAt (float hz) { return (int) std::lround (hz / (48000.0f / 2048.0f)); }

/** The log-spectral-amplitude gain, from the exponential integral of the standard library. */
double lsaGain (double xi, double gamma)
{
    const double nu = xi / (1.0 + xi);
    const double v = nu * gamma;
    return nu * std::exp (0.5 * -std::expint (-v));
}
} // namespace

TEST_F (GainRuleFixture, silentBinsFallToTheGainFloor)
{
    const auto g = run (1.0f);
    const double slowSnr = 0.995 * 10.0;   // first frame after reset: S = beta * 10 (gamma = 0)
    const double c = std::log10 (slowSnr);

    EXPECT_NEAR (g[(size_t) binAt (1000.0f)], 0.05f, 1e-6f);      // up to 3 kHz the floor is 0.05 (-26 dB)
    EXPECT_NEAR (g[(size_t) binAt (12000.0f)], 0.3 * c + 0.05, 1e-3);  // above 8 kHz it rises with the SNR
    EXPECT_NEAR (g[(size_t) binAt (5500.0f)], 0.15 * c + 0.05, 2e-3);
}

TEST_F (GainRuleFixture, binsUpTo50HzAreNeverAttenuated)
{
    const auto g = run (1.0f);
    EXPECT_EQ (g[0], 1.0f);
    EXPECT_EQ (g[1], 1.0f);
    EXPECT_EQ (g[2], 1.0f);
    EXPECT_LT (g[3], 0.1f);
}

TEST_F (GainRuleFixture, amountMixesLinearlyBetweenNoEffectAndTheRule)
{
    const auto half = run (0.5f);
    EXPECT_NEAR (half[(size_t) binAt (1000.0f)], 0.525f, 1e-6f);   // 1 - (1 - 0.05) * 0.5
}

TEST_F (GainRuleFixture, transientGuardLiftsAtMostAQuarterTowardsOne)
{
    const auto g = run (1.0f, false, true, 1.0f);
    EXPECT_NEAR (g[(size_t) binAt (1000.0f)], 0.05f * 0.75f + 0.25f, 1e-6f);
}

TEST_F (GainRuleFixture, followsTheLogSpectralAmplitudeRuleAboveTheFloor)
{
    // First frame: no decision-directed memory (prevMag 0), so D = 0.
    struct Case { float gamma; };
    for (auto gammaValue : { 2.0f, 4.0f, 30.0f, 200.0f })
    {
        NoiseSuppressor fresh;
        rule = fresh;
        const int k = binAt (1000.0f);
        magnitude[(size_t) k] = std::sqrt (gammaValue);   // profile 1: gamma = M^2
        const auto g = run (1.0f);

        const double alpha = tables.coefficients.ddAlpha;
        double xi = std::max (gammaValue - 1.0, 0.0);
        if (! (gammaValue > 5.0))
            xi = (1.0 - alpha) * xi;   // blended with D = 0

        const double expected = std::max (0.05, std::min (1.0, lsaGain (xi, gammaValue)));
        EXPECT_NEAR (g[(size_t) k], expected, 2e-3) << "gamma " << gammaValue;
    }
}

TEST_F (GainRuleFixture, noiseUnderTheHearingThresholdOrMaskedIsLeftAlone)
{
    envelope = 2.0f;   // level gate 0.02: above every noise level below
    const int quiet = binAt (1000.0f), masked = binAt (2000.0f), plain = binAt (1500.0f);

    // Far below the threshold of hearing (athCurve / N >= 6): fully relaxed.
    profile[(size_t) quiet] = tables.athCurve[(size_t) quiet] / 10.0f;
    // Above it, but under a masking threshold 14 times the noise, with a long-term SNR >= 3.
    // Noise at 0.01 lies above half the threshold of hearing at 1.5 and 2 kHz (~0.016, ~0.012).
    profile[(size_t) masked] = 0.01f;
    mask[(size_t) masked] = 14.0f * 0.01f;
    profile[(size_t) plain] = 0.01f;
    rule.snrSlow.assign (1025, 10.0f);

    const auto g = run (1.0f);
    EXPECT_EQ (g[(size_t) quiet], 1.0f);
    EXPECT_EQ (g[(size_t) masked], 1.0f);
    EXPECT_LT (g[(size_t) plain], 0.1f);

    // DELTA hears the unrelaxed rule: what would be removed without the relaxations.
    NoiseSuppressor fresh;
    rule = fresh;
    rule.snrSlow.assign (1025, 10.0f);
    const auto d = run (1.0f, true);
    EXPECT_LT (d[(size_t) quiet], 0.1f);
    EXPECT_LT (d[(size_t) masked], 0.1f);
}

TEST_F (GainRuleFixture, deltaWithAmountZeroPassesEveryBin)
{
    const auto g = run (0.0f, true, false);
    for (float v : g)
        ASSERT_EQ (v, 1.0f);

    // ... while the rule's memory still advances.
    EXPECT_NE (rule.snrSlow[100], 10.0f);
}

TEST_F (GainRuleFixture, gainsStayWithinZeroAndOne)
{
    for (int k = 0; k < 1025; ++k)
        magnitude[(size_t) k] = (float) ((k * 7919) % 1000) * 0.01f;
    for (int frameIndex = 0; frameIndex < 20; ++frameIndex)
        for (float v : run (1.0f))
            ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << v;
}

TEST (TransientDetector, fluxOfRisingMagnitudes)
{
    kx3::TransientDetector detector;
    std::vector<float> ones (1025, 1.0f), silence (1025, 0.0f), risen (1025, 1.4f);

    EXPECT_EQ (detector.measure (silence.data()), 0.0f);   // silent first frame
    EXPECT_EQ (detector.measure (ones.data()), 1.0f);      // first sound after silence
    EXPECT_EQ (detector.measure (ones.data()), 0.0f);      // unchanged frame

    // Rise 0.4 of 1.4 total: (0.2857 - 0.25) / 0.15.
    EXPECT_NEAR (detector.measure (risen.data()), (0.4 / 1.4 - 0.25) / 0.15, 1e-4);   // summed in single precision

    // Bin 0 takes no part.
    std::vector<float> dcOnly = risen;
    dcOnly[0] = 1000.0f;
    EXPECT_EQ (detector.measure (dcOnly.data()), 0.0f);
}
