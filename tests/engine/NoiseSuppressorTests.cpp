#include "engine/EngineTables.h"
#include "engine/LookupTables.h"
#include "engine/NoiseSuppressor.h"
#include "engine/TransientDetector.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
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

// The memory kept for the next frame is reported when a NaN or infinity is in it, in any bin,
// and not when only the sum of finite values overflows.
TEST (TransientDetector, reportsANonFiniteMemoryWhereverItIs)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float quietNaN = std::numeric_limits<float>::quiet_NaN();
    const struct { const char* name; int bin; float value; float others; bool nonFinite; } cases[] = {
        { "ordinary frame",          5,    1.0f,     1.0f,    false },
        { "NaN in bin 0 (unsummed)", 0,    quietNaN, 1.0f,    true },
        { "NaN in the last bin",     1024, quietNaN, 1.0f,    true },
        { "infinity in bin 5",       5,    inf,      1.0f,    true },
        { "sum overflows",           5,    3.0e38f,  3.0e38f, false },
    };

    for (const auto& c : cases)
    {
        kx3::TransientDetector detector;
        std::vector<float> magnitude (1025, c.others);
        magnitude[(size_t) c.bin] = c.value;
        detector.measure (magnitude.data());
        EXPECT_EQ (detector.hasNonFiniteState(), c.nonFinite) << c.name;

        detector.reset();
        EXPECT_FALSE (detector.hasNonFiniteState()) << c.name << ", after reset";
    }
}

namespace
{
/** What one frame feeds one bin of the rule. Levels are relative to the noise magnitude N: the
    threshold of hearing, the masking threshold and the level gate (0.01 x envelope) are given as
    multiples of N, so that each case sits at a chosen point of a ramp or side of a threshold. */
struct BinFrame
{
    double gamma = 0.0;          // posterior SNR, M^2 / N^2
    double athOverNoise = 0.0;   // 0: N = 1 (far above the threshold of hearing)
    double maskOverNoise = 0.0;
    double gateOverNoise = 0.0;  // 0: envelope 0, so neither relaxation runs
    float transient = 0.0f;
    float amount = 1.0f;
};

/** The gain rule for one bin, frame after frame, in double precision. */
struct ReferenceBin
{
    double alpha, beta, ath, tilt;
    double snrSlow = 10.0, prevGain = 1.0, prevMag = 0.0;

    double step (double m, double n, double envelope, double mask, double transient, double amount)
    {
        const double lambda = n * n + 1e-12;
        const double gamma = m * m / lambda;
        snrSlow = (1.0 - beta) * gamma + beta * snrSlow;

        const double d = alpha * (prevGain * prevMag) * (prevGain * prevMag) / lambda;
        double xi = std::max (gamma - 1.0, 0.0);
        if (! (gamma > 5.0 * (d + 1.0)))   // a sudden rise ignores the previous frame
            xi = (1.0 - alpha) * xi + d;

        const double g0 = xi > 0.0 ? lsaGain (xi, gamma) : 0.0;
        const double c = std::clamp (std::log10 (std::max (snrSlow, 1.0)), 0.0, 1.0);
        const double floor = (tilt - 0.05) * c + 0.05;
        double g = floor > g0 ? floor : std::min (1.0, g0);

        const double mix = std::min (0.25, transient);
        g = g * (1.0 - mix) + mix;

        const double gate = 0.01 * envelope;
        if (gate > n)
            g += (1.0 - g) * std::clamp ((ath / (n + 1e-10) - 2.0) * 0.25, 0.0, 1.0);
        if (snrSlow >= 3.0 && gate > n)
            g += (1.0 - g) * std::clamp ((mask / (n + 1e-10) - 4.0) * 0.1, 0.0, 1.0);

        prevGain = g;
        prevMag = m;
        return 1.0 - (1.0 - g) * amount;
    }
};
} // namespace

// Every constant and comparison of the rule shows at one of these points: the middle of each
// ramp (hearing and masking relaxation, gain floor, transient guard) and both sides of each
// threshold (level gate, long-term SNR of 3, the sudden-rise test with and without memory).
TEST_F (GainRuleFixture, followsTheClosedFormInsideEveryRampAndOnBothSidesOfEveryThreshold)
{
    const double beta = tables.coefficients.snrSlowCoef;

    struct Case
    {
        const char* name;
        float hz;
        double slowSnr;                 // after the first frame when its gamma is 0
        std::vector<BinFrame> frames;
    };

    // Relaxation by the threshold of hearing: none at ath/N = 2, full at 6.
    auto hearing = [] (double ratio) { BinFrame f; f.athOverNoise = ratio; f.gateOverNoise = 2.0; return f; };
    // Relaxation by masking, with the noise at the threshold of hearing (no hearing relaxation).
    auto masked = [] (double ratio) { BinFrame f; f.athOverNoise = 1.0; f.maskOverNoise = ratio; f.gateOverNoise = 2.0; return f; };
    auto gate = [] (double ratio) { BinFrame f; f.athOverNoise = 4.0; f.gateOverNoise = ratio; return f; };
    auto snr = [] (double gamma) { BinFrame f; f.gamma = gamma; return f; };
    auto with = [] (BinFrame f, auto change) { change (f); return f; };

    const double memory = 30.0;   // a first frame whose clean estimate feeds D = alpha * 0.967^2 * 30 ~ 27.5

    const Case cases[] = {
        { "hearing ratio 1.5", 1000.0f, beta * 10.0, { hearing (1.5) } },
        { "hearing ratio 3", 1000.0f, beta * 10.0, { hearing (3.0) } },
        { "hearing ratio 4", 1000.0f, beta * 10.0, { hearing (4.0) } },
        { "hearing ratio 5", 1000.0f, beta * 10.0, { hearing (5.0) } },
        { "hearing ratio 6.5", 1000.0f, beta * 10.0, { hearing (6.5) } },
        { "gate just above the noise", 1000.0f, beta * 10.0, { gate (1.02) } },
        { "gate just below the noise", 1000.0f, beta * 10.0, { gate (0.98) } },
        { "masking ratio 3", 1500.0f, beta * 10.0, { masked (3.0) } },
        { "masking ratio 6", 1500.0f, beta * 10.0, { masked (6.0) } },
        { "masking ratio 9", 1500.0f, beta * 10.0, { masked (9.0) } },
        { "masking ratio 12", 1500.0f, beta * 10.0, { masked (12.0) } },
        { "masking ratio 16", 1500.0f, beta * 10.0, { masked (16.0) } },
        { "masking with long-term SNR 2.98", 1500.0f, 2.98, { masked (9.0) } },
        { "masking with long-term SNR 3.02", 1500.0f, 3.02, { masked (9.0) } },
        { "hearing then masking", 1000.0f, beta * 10.0, { with (hearing (4.0), [] (BinFrame& f) { f.maskOverNoise = 9.0; }) } },
        { "floor at long-term SNR 0.5", 12000.0f, 0.5, { BinFrame {} } },
        { "floor at long-term SNR 3.16", 12000.0f, std::sqrt (10.0), { BinFrame {} } },
        { "floor at long-term SNR 100", 12000.0f, 100.0, { BinFrame {} } },
        { "transient 0.1", 1000.0f, beta * 10.0, { with (BinFrame {}, [] (BinFrame& f) { f.transient = 0.1f; }) } },
        { "transient 0.3", 1000.0f, beta * 10.0, { with (BinFrame {}, [] (BinFrame& f) { f.transient = 0.3f; }) } },
        { "gamma 4.5 blends", 1000.0f, beta * 10.0, { snr (4.5) } },
        { "gamma 5.5 does not", 1000.0f, beta * 10.0, { snr (5.5) } },
        { "memory, gamma 20", 1000.0f, beta * 10.0, { snr (memory), snr (20.0) } },
        { "memory, gamma 100 under 5 (D + 1)", 1000.0f, beta * 10.0, { snr (memory), snr (100.0) } },
        { "memory, gamma 400 above 5 (D + 1)", 1000.0f, beta * 10.0, { snr (memory), snr (400.0) } },
        { "memory keeps the gain before the amount", 1000.0f, beta * 10.0,
          { with (snr (2.0), [] (BinFrame& f) { f.amount = 0.5f; }), snr (2.0) } },
        { "memory keeps the relaxed gain", 1000.0f, beta * 10.0,
          { with (snr (2.0), [] (BinFrame& f) { f.maskOverNoise = 9.0; f.gateOverNoise = 200.0; }),
            with (snr (2.0), [] (BinFrame& f) { f.gateOverNoise = 200.0; }) } },
    };

    for (const auto& c : cases)
    {
        rule.reset();
        const int k = binAt (c.hz);
        const auto bin = (size_t) k;
        rule.snrSlow[bin] = (float) (c.slowSnr / beta);   // gamma 0 in the first frame leaves beta * this

        ReferenceBin reference { tables.coefficients.ddAlpha, beta, tables.athCurve[bin], tables.floorTilt[bin] };
        reference.snrSlow = rule.snrSlow[bin];

        for (size_t f = 0; f < c.frames.size(); ++f)
        {
            const auto& in = c.frames[f];
            const float n = in.athOverNoise > 0.0 ? (float) (tables.athCurve[bin] / in.athOverNoise) : 1.0f;
            profile[bin] = n;
            magnitude[bin] = (float) std::sqrt (in.gamma) * n;
            mask[bin] = (float) in.maskOverNoise * n;
            envelope = (float) (in.gateOverNoise * n / 0.01);

            const double expected = reference.step (magnitude[bin], n, envelope, mask[bin], in.transient, in.amount);
            const auto g = run (in.amount, false, true, in.transient);
            EXPECT_NEAR (g[bin], expected, 2e-3) << c.name << ", frame " << f;
        }
    }
}

namespace
{
/** The rule's a-priori SNR estimate for one bin, as the rule states it. */
struct BinEstimate
{
    float noisePower, posteriorSnr, decisionDirected, nu, v;

    BinEstimate (float magnitude, float noise, float prevGain, float prevMag, float alpha)
    {
        noisePower = noise * noise + 1.0e-12f;
        posteriorSnr = magnitude * magnitude / noisePower;

        const float previousClean = prevGain * prevMag;
        decisionDirected = alpha * (previousClean * previousClean) / noisePower;

        float prioriSnr = std::max (posteriorSnr - 1.0f, 0.0f);
        if (! (posteriorSnr > 5.0f * (decisionDirected + 1.0f)))
            prioriSnr = (1.0f - alpha) * prioriSnr + decisionDirected;

        nu = prioriSnr / (prioriSnr + 1.0f);
        v = nu * posteriorSnr;
    }
};

/** The rule as one loop over the bins, one bin at a time, in single precision with every
    operation in the order the rule states it. process() must give exactly these gains and this
    memory, bit for bit, however it organises the work. */
struct PlainRule
{
    std::vector<float> snrSlow = std::vector<float> (1025, 10.0f);
    std::vector<float> prevGain = std::vector<float> (1025, 1.0f);
    std::vector<float> prevMag = std::vector<float> (1025, 0.0f);

    void process (const NoiseSuppressor::Frame& frame, const float* profile, const kx3::EngineTables& tables)
    {
        const float alpha = tables.coefficients.ddAlpha;
        const float beta = tables.coefficients.snrSlowCoef;
        const float levelGate = 0.01f * frame.envelope;
        const float transientMix = std::min (0.25f, frame.transient);

        for (size_t k = 0; k < 1025; ++k)
        {
            const float magnitude = frame.magnitude[k];
            const float noise = profile[k];
            const BinEstimate estimate (magnitude, noise, prevGain[k], prevMag[k], alpha);

            const float slowSnr = (1.0f - beta) * estimate.posteriorSnr + beta * snrSlow[k];
            snrSlow[k] = slowSnr;

            const float e1 = kx3::lookupE1 (estimate.v);
            const float lsaGain = e1 > 0.0f ? estimate.nu * std::exp (0.5f * e1) : estimate.nu;

            float snrWeight = 0.0f;
            if (slowSnr >= 10.0f)
                snrWeight = 1.0f;
            else if (slowSnr > 1.0f)
                snrWeight = std::clamp (std::log10 (slowSnr), 0.0f, 1.0f);

            const float gainFloor = (tables.floorTilt[k] - 0.05f) * snrWeight + 0.05f;
            float g = gainFloor > lsaGain ? gainFloor : std::min (1.0f, lsaGain);

            if ((int) k <= tables.protectBins)
                g = 1.0f;

            g = g * (1.0f - transientMix) + transientMix;

            float applied = 1.0f;

            if (! frame.delta)
            {
                if (levelGate > noise)
                    g = g + (1.0f - g) * std::clamp ((tables.athCurve[k] / (noise + 1.0e-10f) - 2.0f) * 0.25f, 0.0f, 1.0f);

                if (slowSnr >= 3.0f && levelGate > noise)
                    g = g + (1.0f - g) * std::clamp ((frame.maskThreshold[k] / (noise + 1.0e-10f) - 4.0f) * 0.1f, 0.0f, 1.0f);

                applied = 1.0f - (1.0f - g) * frame.amount;
            }
            else if (frame.nrActive)
            {
                applied = 1.0f - (1.0f - g) * frame.amount;
            }

            frame.spectrum[2 * k] *= applied;
            frame.spectrum[2 * k + 1] *= applied;

            prevGain[k] = g;
            prevMag[k] = magnitude;
        }
    }
};

/** The smallest float x in [0, 1e6] with f (x) >= target, for f rising with x, by bisection on
    the bit patterns of the floats (which order non-negative floats). */
template <typename F>
float firstReaching (float target, F&& f)
{
    auto at = [] (uint32_t bits) { float x; std::memcpy (&x, &bits, sizeof (x)); return x; };
    uint32_t lo = 0, hi = 0x49742400u;   // 0 and 1e6

    while (hi - lo > 1)
    {
        const uint32_t mid = lo + (hi - lo) / 2;
        (f (at (mid)) >= target ? hi : lo) = mid;
    }

    return at (hi);
}

float stepFloats (float x, int steps)
{
    for (; steps < 0; ++steps)
        x = std::nextafter (x, 0.0f);
    for (; steps > 0; --steps)
        x = std::nextafter (x, 1.0e30f);
    return x;
}

/** Frames of random magnitudes around the noise, and from bin 300 on, nine bins for each
    threshold of the rule: the first float at which the rule's quantity reaches it, and the four
    floats on either side. Thresholds that depend on the rule's memory (the sudden-rise test, the
    long-term SNR, v = nu * gamma) are reached by setting that memory first, in the rule and in its
    plain copy alike. */
struct FrameMaker
{
    explicit FrameMaker (unsigned seed) : random (seed) {}

    float uniform (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (random); }

    /** Most bins far above the threshold of hearing, bins 40 .. 199 around it. */
    void makeProfile (const kx3::EngineTables& tables, std::vector<float>& profile)
    {
        for (size_t k = 0; k < profile.size(); ++k)
            profile[k] = (k >= 40 && k < 200) ? tables.athCurve[k] * uniform (0.1f, 1.0f) : uniform (1.0e-3f, 0.05f);
    }

    void makeFrame (std::vector<float>& magnitude, std::vector<float>& mask, const std::vector<float>& profile,
                    NoiseSuppressor& rule, PlainRule& plain, float alpha, float beta)
    {
        std::normal_distribution<float> gaussian;

        for (size_t k = 0; k < magnitude.size(); ++k)
        {
            // Rayleigh noise; a quarter of the bins carry a tone 1 to 1000 times the noise power.
            const float re = gaussian (random), im = gaussian (random);
            float m = profile[k] * std::sqrt (0.5f * (re * re + im * im));
            if (uniform (0.0f, 1.0f) < 0.25f)
                m += profile[k] * std::sqrt (uniform (1.0f, 1000.0f));
            magnitude[k] = m;
            mask[k] = profile[k] * uniform (0.0f, 20.0f);
        }

        auto setMemory = [&] (size_t bin, float slow, float gain, float mag)
        {
            rule.snrSlow[bin] = plain.snrSlow[bin] = slow;
            rule.prevGain[bin] = plain.prevGain[bin] = gain;
            rule.prevMag[bin] = plain.prevMag[bin] = mag;
        };

        size_t k = 300;
        auto nineBins = [&] (auto&& placeBin)
        {
            for (int offset = -4; offset <= 4; ++offset, ++k)
                placeBin (k, offset);
        };

        // Gamma at 5 (D + 1), with memory giving D ~ 4 alpha.
        nineBins ([&] (size_t bin, int offset)
        {
            const float n = profile[bin], prevGain = 0.5f, prevMag = 4.0f * n;
            setMemory (bin, 2.0f, prevGain, prevMag);
            const float rise = 5.0f * (BinEstimate (0.0f, n, prevGain, prevMag, alpha).decisionDirected + 1.0f);
            const float m = firstReaching (rise, [&] (float x) { return BinEstimate (x, n, prevGain, prevMag, alpha).posteriorSnr; });
            magnitude[bin] = stepFloats (m, offset);
        });

        // A long-term SNR of 1, 3 and 10 after this frame: a silent bin keeps beta times its memory.
        for (float slow : { 1.0f, 3.0f, 10.0f })
            nineBins ([&] (size_t bin, int offset)
            {
                setMemory (bin, stepFloats (firstReaching (slow, [&] (float memory) { return beta * memory; }), offset), 1.0f, 0.0f);
                magnitude[bin] = 0.0f;
            });

        // v at 1e-4 (memory giving D ~ 1e-4, gamma ~ 1) and at 50 (no memory, gamma ~ 51).
        for (const auto& [target, prevMagOverNoise] : { std::pair { 1.0e-4f, 0.0101f }, std::pair { 50.0f, 0.0f } })
            nineBins ([&, target = target, ratio = prevMagOverNoise] (size_t bin, int offset)
            {
                const float n = profile[bin], prevMag = ratio * n;
                setMemory (bin, 2.0f, 1.0f, prevMag);
                const float m = firstReaching (target, [&] (float x) { return BinEstimate (x, n, 1.0f, prevMag, alpha).v; });
                magnitude[bin] = stepFloats (m, offset);
            });
    }

    std::mt19937 random;
};
} // namespace

TEST_F (GainRuleFixture, givesThePlainPerBinRuleBitForBit)
{
    struct Settings
    {
        const char* name;
        double sampleRate;
        float gate;                // the level gate, 0.01 x envelope; -1: between the noise levels of bins 40 .. 199
        float transient, amount;
        bool delta, nrActive;
    };

    const Settings settingsTable[] = {
        { "gate closed", 48000.0, 0.0f, 0.0f, 1.0f, false, true },
        { "gate above all noise", 48000.0, 1.0e4f, 0.0f, 1.0f, false, true },
        { "gate within the noise", 48000.0, -1.0f, 0.0f, 0.8f, false, true },
        { "transient 0.25", 48000.0, 1.0e4f, 0.25f, 1.0f, false, true },
        { "transient 1", 48000.0, 0.0f, 1.0f, 0.5f, false, true },
        { "delta", 48000.0, 1.0e4f, 0.1f, 1.0f, true, true },
        { "delta, rule inactive", 48000.0, 1.0e4f, 0.0f, 0.0f, true, false },
        { "44.1 kHz", 44100.0, 1.0e4f, 0.0f, 1.0f, false, true },
        { "96 kHz, one protected bin", 96000.0, -1.0f, 0.0f, 1.0f, false, true },
        { "192 kHz, no protected bin", 192000.0, 0.0f, 0.0f, 0.7f, false, true },
    };

    FrameMaker maker (20240611u);
    PlainRule plain;

    for (const auto& settings : settingsTable)
    {
        tables.prepare (settings.sampleRate);
        maker.makeProfile (tables, profile);
        const float gate = settings.gate >= 0.0f ? settings.gate : profile[120];

        // Several frames per setting: the memory carried from frame to frame is compared as well.
        for (int frameIndex = 0; frameIndex < 6; ++frameIndex)
        {
            maker.makeFrame (magnitude, mask, profile, rule, plain, tables.coefficients.ddAlpha, tables.coefficients.snrSlowCoef);

            std::vector<float> spectrum (2050), expected (2050);
            for (size_t i = 0; i < spectrum.size(); ++i)
                spectrum[i] = expected[i] = maker.uniform (-1.0f, 1.0f);

            NoiseSuppressor::Frame frame;
            frame.magnitude = magnitude.data();
            frame.maskThreshold = mask.data();
            frame.envelope = gate / 0.01f;
            frame.transient = settings.transient;
            frame.amount = settings.amount;
            frame.delta = settings.delta;
            frame.nrActive = settings.nrActive;

            frame.spectrum = spectrum.data();
            rule.process (frame, profile.data(), tables);
            frame.spectrum = expected.data();
            plain.process (frame, profile.data(), tables);

            ASSERT_EQ (spectrum, expected) << settings.name << ", frame " << frameIndex;
            ASSERT_EQ (rule.snrSlow, plain.snrSlow) << settings.name << ", frame " << frameIndex;
            ASSERT_EQ (rule.prevGain, plain.prevGain) << settings.name << ", frame " << frameIndex;
            ASSERT_EQ (rule.prevMag, plain.prevMag) << settings.name << ", frame " << frameIndex;
        }
    }
}

// The rule skips E1 and exp in a bin when nu times this bound lies under the gain floor, so the
// bound must never fall below exp (E1 / 2) as the rule computes it, for any v it is used for.
TEST (LsaFactorBound, liesOnOrAboveTheFactorAndWithinOnePercentOfIt)
{
    kx3::buildLookupTables();
    const NoiseSuppressor rule;

    auto bitsOf = [] (float x) { uint32_t b; std::memcpy (&b, &x, sizeof (b)); return b; };
    auto floatOf = [] (uint32_t b) { float x; std::memcpy (&x, &b, sizeof (x)); return x; };

    // Every 61st float from just over 1e-4 to just under 50 (some 2.6 million), and both ends.
    const uint32_t first = bitsOf (1.0e-4f) + 1, last = bitsOf (50.0f) - 1;
    constexpr uint32_t stride = 61;

    for (uint32_t bits = first;; bits = std::min (bits + stride, last))
    {
        const float v = floatOf (bits);
        const float e1 = kx3::lookupE1 (v);
        const float factor = e1 > 0.0f ? std::exp (0.5f * e1) : 1.0f;
        const float bound = rule.lsaFactorBound (v);

        ASSERT_GE (bound, factor) << "v " << v;
        ASSERT_LE (bound, factor * 1.01f) << "v " << v;

        if (bits == last)
            break;
    }
}
