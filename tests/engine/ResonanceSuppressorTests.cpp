#include "engine/EngineTables.h"
#include "engine/ResonanceSuppressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using kx3::ResonanceSuppressor;

namespace
{
struct ResonanceFixture : ::testing::Test
{
    void SetUp() override { tables.prepare (48000.0); }

    /** One frame on a unit spectrum; returns the gain applied to each bin. */
    std::vector<float> frame (const std::vector<float>& magnitude, const float* profile = nullptr,
                              float amount = 1.0f, float transient = 0.0f)
    {
        std::vector<float> spectrum (2050, 0.0f);
        for (int k = 0; k < 1025; ++k)
            spectrum[(size_t) (2 * k)] = 1.0f;
        suppressor.process (settings (amount), spectrum.data(), transient, magnitude.data(), profile, tables);

        std::vector<float> gains (1025);
        for (int k = 0; k < 1025; ++k)
            gains[(size_t) k] = spectrum[(size_t) (2 * k)];
        return gains;
    }

    static ResonanceSuppressor::Settings settings (float amount)
    {
        ResonanceSuppressor::Settings s;
        s.amount = amount;
        s.lowHz = 200.0f;
        s.highHz = 8000.0f;
        return s;
    }

    /** A resonance at `bin`, 12 times its narrow median, inside a dip that makes its narrow
        neighbourhood a tenth of the wide one: prominence, shape and range weight all 1. */
    std::vector<float> resonanceAt (int bin) const
    {
        std::vector<float> m (1025, 1.0f);
        const int w = tables.neighbourWidth[(size_t) bin];
        for (int j = bin - w; j <= bin + w; ++j)
            m[(size_t) j] = 0.1f;
        m[(size_t) bin] = 12.0f * 0.1f;
        return m;
    }

    kx3::EngineTables tables;
    ResonanceSuppressor suppressor;
};

/** The upper median for even counts: the value at index count / 2 of the ascending order. */
float bruteMedian (const std::vector<float>& q, int i, int w)
{
    std::vector<float> set;
    for (int j = std::max (1, i - w); j <= std::min (1023, i + w); ++j)
        if (j < i - 1 || j > i + 1)
            set.push_back (q[(size_t) j]);
    if (set.empty())
        return q[(size_t) i];
    std::sort (set.begin(), set.end());
    return set[set.size() / 2];
}
} // namespace

TEST_F (ResonanceFixture, neighbourhoodMediansMatchABruteForceSort)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (0.0f, 100.0f);
    std::uniform_int_distribution<int> coarse (0, 4);

    for (int trial = 0; trial < 6; ++trial)
    {
        std::vector<float> q (1025);
        for (auto& v : q)
            v = trial % 2 == 0 ? dist (rng) : (float) coarse (rng);   // odd trials: many ties

        suppressor.computeNeighbourhoods (q.data(), tables.neighbourWidth.data());

        for (int i = 1; i <= 1023; ++i)
        {
            const int w = tables.neighbourWidth[(size_t) i];
            const float m1 = bruteMedian (q, i, w);
            const float m2 = bruteMedian (q, i, std::min (2 * w, 96));
            ASSERT_EQ (suppressor.resoFloor[(size_t) i], m1) << "trial " << trial << " bin " << i;
            ASSERT_FLOAT_EQ (suppressor.resoContrast[(size_t) i], (m2 - m1) / (m2 + 1e-10f)) << "trial " << trial << " bin " << i;
        }
        EXPECT_EQ (suppressor.resoContrast[0], 0.0f);
        EXPECT_EQ (suppressor.resoContrast[1024], 0.0f);
    }
}

TEST_F (ResonanceFixture, flatSpectrumIsLeftAlone)
{
    for (float v : frame (std::vector<float> (1025, 3.0f)))
        ASSERT_EQ (v, 1.0f);
}

TEST (ResonanceRange, weightRampsOverAThirdOfAnOctaveOutsideTheRange)
{
    struct Case { float hz, weight; };
    for (const auto& c : { Case { 100.0f, 0.0f }, Case { 158.8f, 0.0f }, Case { 179.4f, 0.5f }, Case { 200.0f, 1.0f },
                           Case { 1000.0f, 1.0f }, Case { 8000.0f, 1.0f }, Case { 9040.0f, 0.5f },
                           Case { 10080.0f, 0.0f }, Case { 15000.0f, 0.0f } })
        EXPECT_NEAR (ResonanceSuppressor::rangeWeight (c.hz, 200.0f, 8000.0f), c.weight, 1e-3f) << c.hz;

    // Edges crossed (high below low): no full-weight zone, only the ramps.
    EXPECT_LT (ResonanceSuppressor::rangeWeight (1000.0f, 1100.0f, 900.0f), 1.0f);
}

TEST_F (ResonanceFixture, strongResonanceIsPulledTowardsAGainOfOneTenth)
{
    const int bin = 100;   // 2.34 kHz
    const auto magnitude = resonanceAt (bin);
    const float attack = tables.coefficients.resoAttackCoef;

    // Target 1.2 / 12 = 0.1, reached through the attack smoother from 1.
    auto g = frame (magnitude);
    EXPECT_NEAR (g[(size_t) bin], (1.0f - attack) * 0.1f + attack, 1e-5f);

    for (int f = 0; f < 300; ++f)
        g = frame (magnitude);
    EXPECT_NEAR (g[(size_t) bin], 0.1f, 1e-4f);

    // Half the amount: the exponent halves, so the target is (12 / 1.2)^-0.5.
    for (int f = 0; f < 300; ++f)
        g = frame (magnitude, nullptr, 0.5f);
    EXPECT_NEAR (g[(size_t) bin], std::pow (10.0f, -0.5f), 1e-3f);

    // A transient lifts the applied gain towards 1 in proportion.
    g = frame (magnitude, nullptr, 0.5f, 1.0f);
    EXPECT_EQ (g[(size_t) bin], 1.0f);
}

TEST_F (ResonanceFixture, outsideTheRangeGainsOnlyRelaxTowardsOne)
{
    const int bin = 4;   // 94 Hz, below 0.794 x 200 Hz
    auto magnitude = resonanceAt (40);
    magnitude[(size_t) bin] = 50.0f;
    suppressor.resoGain.assign (1025, 0.5f);
    const float release = tables.coefficients.resoReleaseCoef;

    const auto g = frame (magnitude);
    EXPECT_NEAR (g[(size_t) bin], (1.0f - release) * 1.0f + release * 0.5f, 1e-6f);
}

TEST_F (ResonanceFixture, binsAtTheLearnedNoiseFloorRelease)
{
    const int bin = 100;
    const auto magnitude = resonanceAt (bin);
    std::vector<float> profile (1025, 0.0f);
    profile[(size_t) bin] = magnitude[(size_t) bin];   // 1.5 x profile exceeds the magnitude
    suppressor.resoGain.assign (1025, 0.4f);
    const float release = tables.coefficients.resoReleaseCoef;

    const auto g = frame (magnitude, profile.data());
    EXPECT_NEAR (g[(size_t) bin], release * 0.4f + (1.0f - release), 1e-6f);
}

TEST_F (ResonanceFixture, dcAndNyquistAreNeverTouched)
{
    auto magnitude = resonanceAt (100);
    magnitude[0] = 500.0f;
    magnitude[1024] = 500.0f;
    for (int f = 0; f < 50; ++f)
    {
        const auto g = frame (magnitude);
        ASSERT_EQ (g[0], 1.0f);
        ASSERT_EQ (g[1024], 1.0f);
    }
}

namespace
{
/** The range weight written out in double precision. */
double referenceWeight (double f, double low, double high)
{
    const double lowEdge = 0.794 * low, highEdge = 1.26 * high;
    if (f <= lowEdge || f >= highEdge) return 0.0;
    if (low <= f && f <= high) return 1.0;
    if (f < low) return (f - lowEdge) / (low - lowEdge);
    return 1.0 - (f - high) / (highEdge - high);
}
} // namespace

// A weight below 0 turns the suppressor into a booster, one above 1 over-suppresses: sweep
// densely, across the skirts and far outside them, for ranges wide, narrow and crossed.
TEST (ResonanceRange, weightFollowsTheSkirtsAndStaysWithinZeroAndOneEverywhere)
{
    struct Case { float low, high; };
    for (const auto& c : { Case { 200.0f, 8000.0f }, Case { 20.0f, 20000.0f }, Case { 1000.0f, 1200.0f },
                           Case { 5000.0f, 5000.0f }, Case { 1100.0f, 900.0f } })
    {
        for (float f = 0.0f; f <= 30000.0f; f += 0.5f)
        {
            const float w = ResonanceSuppressor::rangeWeight (f, c.low, c.high);
            ASSERT_TRUE (w >= 0.0f && w <= 1.0f) << w << " at " << f << " Hz, range " << c.low << " .. " << c.high;
            ASSERT_NEAR (w, referenceWeight (f, c.low, c.high), 1e-4) << f << " Hz, range " << c.low << " .. " << c.high;
        }
    }
}

// Peaks everywhere, and a lower edge swept so that bins fall at every point of its skirt: no
// bin may ever come out louder than it went in.
TEST_F (ResonanceFixture, gainNeverExceedsOneWhereverTheRangeLies)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> level (0.05f, 1.0f);
    std::vector<float> magnitude (1025);
    for (size_t k = 0; k < 1025; ++k)
        magnitude[k] = k % 3 == 0 ? 20.0f * level (rng) : level (rng);

    for (float low = 60.0f; low < 3000.0f; low *= 1.05f)
    {
        ResonanceSuppressor::Settings s;
        s.amount = 1.0f;
        s.lowHz = low;
        s.highHz = 4.0f * low;
        suppressor.reset();

        for (int f = 0; f < 3; ++f)
        {
            std::vector<float> spectrum (2050, 0.0f);
            for (int k = 0; k < 1025; ++k)
                spectrum[(size_t) (2 * k)] = 1.0f;
            suppressor.process (s, spectrum.data(), 0.0f, magnitude.data(), nullptr, tables);

            for (int k = 0; k < 1025; ++k)
            {
                ASSERT_LE (spectrum[(size_t) (2 * k)], 1.0f) << "bin " << k << ", low " << low << " Hz";
                ASSERT_LE (suppressor.resoGain[(size_t) k], 1.0f) << "bin " << k << ", low " << low << " Hz";
            }
        }
    }
}

// The target gain (B / 1.2)^-(H amount D C), floored at 0.1, in the middle of each of its ramps
// and on both sides of each threshold. The peak sits in a dip of level x inside a flat spectrum
// of 1: its narrow median is x, its wide median 1, so its contrast is 1 - x. Few bins see the
// dip, so the spectrum-wide median and 90th percentile of the contrast are 0, which makes the
// shape D = (contrast - 0.2) / 0.4.
TEST_F (ResonanceFixture, targetFollowsTheClosedFormInsideEveryRampAndOnBothSidesOfEveryThreshold)
{
    struct Case
    {
        const char* name;
        int bin;
        float dip, peak;          // dip level x and peak over its narrow median, B
        float low, high, amount;
        float profile;            // flat learned profile, 0: none
        float transient;
    };

    const Case cases[] = {
        { "B just below 1.2", 30, 0.1f, 1.19f, 200.0f, 8000.0f, 1.0f, 0.0f, 0.0f },
        { "B 1.21, just above 1.2", 30, 0.1f, 1.21f, 200.0f, 8000.0f, 1.0f, 0.0f, 0.0f },
        { "B 1.35, middle of the prominence ramp", 30, 0.1f, 1.35f, 200.0f, 8000.0f, 1.0f, 0.0f, 0.0f },
        { "B 1.6, past the prominence ramp", 30, 0.1f, 1.6f, 200.0f, 8000.0f, 1.0f, 0.0f, 0.0f },
        { "contrast 0.4, middle of the shape ramp", 30, 0.6f, 12.0f, 200.0f, 8000.0f, 1.0f, 0.0f, 0.0f },
        { "contrast 0.3", 30, 0.7f, 12.0f, 200.0f, 8000.0f, 1.0f, 0.0f, 0.0f },
        { "contrast 0.15, below the ramp", 30, 0.85f, 12.0f, 200.0f, 8000.0f, 1.0f, 0.0f, 0.0f },
        { "187.5 Hz, on the lower skirt", 8, 0.1f, 12.0f, 200.0f, 8000.0f, 1.0f, 0.0f, 0.0f },
        { "1125 Hz, on the upper skirt", 48, 0.1f, 12.0f, 200.0f, 1000.0f, 1.0f, 0.0f, 0.0f },
        { "amount 0.3", 30, 0.1f, 3.0f, 200.0f, 8000.0f, 0.3f, 0.0f, 0.0f },
        { "transient 0.4", 30, 0.1f, 12.0f, 200.0f, 8000.0f, 1.0f, 0.0f, 0.4f },
        { "peak just above 1.5 x profile", 30, 0.1f, 12.0f, 200.0f, 8000.0f, 1.0f, 0.78f, 0.0f },
        { "peak just below 1.5 x profile", 30, 0.1f, 12.0f, 200.0f, 8000.0f, 1.0f, 0.82f, 0.0f },
    };

    for (const auto& c : cases)
    {
        std::vector<float> magnitude (1025, 1.0f);
        const int w = tables.neighbourWidth[(size_t) c.bin];
        for (int j = c.bin - w; j <= c.bin + w; ++j)
            magnitude[(size_t) j] = c.dip;
        magnitude[(size_t) c.bin] = c.peak * c.dip;

        const std::vector<float> profile (1025, c.profile);
        const float* profileOrNone = c.profile > 0.0f ? profile.data() : nullptr;

        // The spectrum-wide order statistics of the contrast are 0 (l = 0.2, span = 0.4).
        suppressor.computeNeighbourhoods (magnitude.data(), tables.neighbourWidth.data());
        ASSERT_LT (std::count_if (suppressor.resoContrast.begin(), suppressor.resoContrast.end(),
                                  [] (float v) { return v != 0.0f; }), 100) << c.name;

        const double b = c.peak, contrast = 1.0 - c.dip;
        const double f = c.bin * 48000.0 / 2048.0;
        double target = 1.0;
        if (b > 1.2 && ! (1.5 * c.profile > (double) magnitude[(size_t) c.bin]))
        {
            const double prominence = std::clamp ((b - 1.2) / 0.3, 0.0, 1.0);
            const double shape = std::clamp ((contrast - 0.2) / 0.4, 0.0, 1.0);
            const double p = referenceWeight (f, c.low, c.high) * c.amount * shape * prominence;
            target = std::max (0.1, std::pow (b / 1.2, -p));
        }

        ResonanceSuppressor::Settings s;
        s.amount = c.amount;
        s.lowHz = c.low;
        s.highHz = c.high;
        suppressor.reset();

        std::vector<float> spectrum;
        for (int frameIndex = 0; frameIndex < 200; ++frameIndex)   // the smoother settles on the target
        {
            spectrum.assign (2050, 0.0f);
            for (int k = 0; k < 1025; ++k)
                spectrum[(size_t) (2 * k)] = 1.0f;
            suppressor.process (s, spectrum.data(), c.transient, magnitude.data(), profileOrNone, tables);
        }

        const double expected = (1.0 - c.transient) * target + c.transient;
        EXPECT_NEAR (spectrum[(size_t) (2 * c.bin)], expected, 1e-4) << c.name;
    }
}

namespace
{
/** The per-bin rule written out directly: medians by sorting, the spectrum-wide order statistics
    by partitioning, then one pass over the bins. */
struct ReferenceSuppressor
{
    std::vector<float> gain = std::vector<float> (1025, 1.0f);

    void process (const ResonanceSuppressor::Settings& s, float* spectrum, float transient, const float* magnitude,
                  const float* profile, const kx3::EngineTables& tables)
    {
        std::vector<float> q (magnitude, magnitude + 1025);
        if (profile != nullptr)
            for (int k = 0; k < 1025; ++k)
                q[(size_t) k] = magnitude[k] / (profile[k] + 1.0e-10f);

        std::vector<float> floor (1025, 0.0f), contrast (1025, 0.0f);
        for (int i = 1; i <= 1023; ++i)
        {
            const int w = tables.neighbourWidth[(size_t) i];
            const float m1 = bruteMedian (q, i, w);
            const float m2 = bruteMedian (q, i, std::min (2 * w, 96));
            floor[(size_t) i] = m1;
            contrast[(size_t) i] = (m2 - m1) / (m2 + 1.0e-10f);
        }

        auto scratch = contrast;
        std::nth_element (scratch.begin(), scratch.begin() + 512, scratch.end());
        const float median = scratch[512];
        std::nth_element (scratch.begin() + 513, scratch.begin() + 922, scratch.end());
        const float p90 = scratch[922];
        const float lower = std::max (0.2f, median);
        const float span = std::max (lower + 0.4f, p90) - lower;
        const float attack = tables.coefficients.resoAttackCoef, release = tables.coefficients.resoReleaseCoef;

        for (int j = 1; j <= 1023; ++j)
        {
            float& g = gain[(size_t) j];
            if (profile != nullptr && 1.5f * profile[j] > magnitude[j])
            {
                const float c = g > 1.0f ? attack : release;
                g = c * g + (1.0f - c);
            }
            else
            {
                const float peak = q[(size_t) j] / (floor[(size_t) j] + 1.0e-10f);
                const float shape = std::clamp ((contrast[(size_t) j] - lower) / span, 0.0f, 1.0f);
                float target = 1.0f;
                if (peak > 1.2f)
                {
                    const float prominence = std::clamp ((peak - 1.2f) / 0.29999995f, 0.0f, 1.0f);
                    const float weight = ResonanceSuppressor::rangeWeight (static_cast<float> (j) * tables.binHz(), s.lowHz, s.highHz);
                    target = std::max (0.1f, std::pow (peak / 1.2f, -(weight * s.amount * shape * prominence)));
                }
                const float c = g > target ? attack : release;
                g = (1.0f - c) * target + c * g;
            }
            const float applied = (1.0f - transient) * g + transient;
            spectrum[2 * j] *= applied;
            spectrum[2 * j + 1] *= applied;
        }
    }
};

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (a)) == 0;
}
} // namespace

// Frame after frame, the whole of process() against the rule written out directly, bit for bit:
// medians, order statistics, the per-bin target and the smoothing, with and without a profile,
// with resonances that are pulled down (so the power is taken), with a transient, and with
// infinite bins whose contrast is undefined.
TEST_F (ResonanceFixture, processMatchesTheRuleWrittenOutDirectlyBitForBit)
{
    struct Case { const char* name; bool withProfile; float amount, low, high, transient; bool infinities; int dipPeriod = 0; };
    const Case cases[] = {
        { "noise with resonances", false, 1.0f, 200.0f, 8000.0f, 0.0f, false },
        // Wide dips give most bins a large contrast, so the spectrum-wide median and 90th
        // percentile both decide the shape.
        { "dips everywhere", false, 1.0f, 20.0f, 20000.0f, 0.0f, false, 70 },
        { "dips with a profile", true, 0.8f, 20.0f, 20000.0f, 0.1f, false, 110 },
        { "half amount, narrow range", false, 0.5f, 500.0f, 2000.0f, 0.0f, false },
        { "with a profile", true, 0.7f, 200.0f, 8000.0f, 0.0f, false },
        { "with a transient", true, 1.0f, 100.0f, 16000.0f, 0.3f, false },
        { "infinite bins", false, 1.0f, 200.0f, 8000.0f, 0.0f, true },
    };

    for (const auto& c : cases)
    {
        std::mt19937 rng (21);
        std::uniform_real_distribution<float> level (0.05f, 1.0f);
        ResonanceSuppressor::Settings s;
        s.amount = c.amount;
        s.lowHz = c.low;
        s.highHz = c.high;

        ResonanceSuppressor fast;
        ReferenceSuppressor reference;
        std::vector<float> profile (1025);
        for (auto& p : profile)
            p = 0.5f * level (rng);

        for (int frameIndex = 0; frameIndex < 12; ++frameIndex)
        {
            std::vector<float> magnitude (1025);
            for (size_t k = 0; k < 1025; ++k)
                magnitude[k] = (k + (size_t) frameIndex) % 23 == 0 ? 30.0f * level (rng) : level (rng);
            if (c.dipPeriod > 0)
                for (size_t k = 0; k < 1025; ++k)
                    if ((k / (size_t) c.dipPeriod) % 2 == 0)
                        magnitude[k] *= 0.02f + 0.01f * static_cast<float> (frameIndex % 3);
            if (frameIndex % 4 == 3)   // a flat frame: every contrast 0
                std::fill (magnitude.begin(), magnitude.end(), 0.5f);
            if (c.infinities)
                std::fill (magnitude.begin() + 300, magnitude.begin() + 420, std::numeric_limits<float>::infinity());

            std::vector<float> spectrum (2050), expected;
            for (auto& v : spectrum)
                v = level (rng) - 0.5f;
            expected = spectrum;

            const float* p = c.withProfile ? profile.data() : nullptr;
            fast.process (s, spectrum.data(), c.transient, magnitude.data(), p, tables);
            reference.process (s, expected.data(), c.transient, magnitude.data(), p, tables);

            for (size_t k = 0; k < 2050; ++k)
                ASSERT_TRUE (sameBits (spectrum[k], expected[k]))
                    << c.name << ", frame " << frameIndex << ", float " << k << ": " << spectrum[k] << " against " << expected[k];
            for (size_t k = 0; k < 1025; ++k)
                ASSERT_TRUE (sameBits (fast.resoGain[k], reference.gain[k])) << c.name << ", frame " << frameIndex << ", bin " << k;
        }
    }
}

// Neighbourhood medians against sorting, for spectra with plateaus, single peaks, zeros and runs
// of equal values, and for neighbourhood widths other than the engine's, down to none at all.
TEST_F (ResonanceFixture, neighbourhoodMediansMatchABruteForceSortForEveryShapeAndWidth)
{
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> dist (0.0f, 10.0f);

    struct Shape { const char* name; float (*at) (int, std::mt19937&, std::uniform_real_distribution<float>&); };
    const Shape shapes[] = {
        { "plateaus", [] (int k, std::mt19937&, std::uniform_real_distribution<float>&) { return static_cast<float> ((k / 50) % 4); } },
        { "single peak", [] (int k, std::mt19937&, std::uniform_real_distribution<float>&) { return k == 500 ? 100.0f : 1.0f; } },
        { "zeros with spikes", [] (int k, std::mt19937& g, std::uniform_real_distribution<float>& d) { return k % 29 == 0 ? d (g) : 0.0f; } },
        { "peaks at the edges", [] (int k, std::mt19937& g, std::uniform_real_distribution<float>& d) { return k < 4 || k > 1020 ? 50.0f : d (g); } },
    };

    struct Widths { const char* name; int (*at) (int); };
    const Widths widthCases[] = {
        { "the engine's", nullptr },
        { "0", [] (int) { return 0; } },
        { "1", [] (int) { return 1; } },
        { "48", [] (int) { return 48; } },
        { "alternating 2 and 40", [] (int k) { return k % 2 == 0 ? 2 : 40; } },
    };

    for (const auto& shape : shapes)
    {
        std::vector<float> q (1025);
        for (int k = 0; k < 1025; ++k)
            q[(size_t) k] = shape.at (k, rng, dist);

        for (const auto& widths : widthCases)
        {
            std::vector<int> w = tables.neighbourWidth;
            if (widths.at != nullptr)
                for (int k = 0; k < 1025; ++k)
                    w[(size_t) k] = widths.at (k);

            suppressor.computeNeighbourhoods (q.data(), w.data());

            for (int i = 1; i <= 1023; ++i)
            {
                const float m1 = bruteMedian (q, i, w[(size_t) i]);
                const float m2 = bruteMedian (q, i, std::min (2 * w[(size_t) i], 96));
                ASSERT_EQ (suppressor.resoFloor[(size_t) i], m1) << shape.name << ", widths " << widths.name << ", bin " << i;
                ASSERT_TRUE (sameBits (suppressor.resoContrast[(size_t) i], (m2 - m1) / (m2 + 1e-10f)))
                    << shape.name << ", widths " << widths.name << ", bin " << i;
            }
        }
    }
}
