#include "engine/EngineTables.h"
#include "engine/MaskingThreshold.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{
struct MaskingAt48k : ::testing::Test
{
    void SetUp() override { tables.prepare (48000.0); }

    std::vector<float> threshold (const std::vector<float>& magnitude)
    {
        std::vector<float> out (1025, -1.0f);
        kx3::computeMaskingThreshold (magnitude.data(), tables.barkLo.data(), tables.barkHi.data(), out.data());
        return out;
    }

    kx3::EngineTables tables;
};
} // namespace

TEST_F (MaskingAt48k, singleMaskerSpreadsTenDbPerBarkUpwardsAnd27Downwards)
{
    // One bin of band 10 (bins 51..58) carries all the energy.
    std::vector<float> magnitude (1025, 0.0f);
    magnitude[54] = 300.0f;
    const auto t = threshold (magnitude);
    const double energy = 300.0 * 300.0;

    EXPECT_NEAR (t[54], std::sqrt (energy), 1e-3);
    EXPECT_NEAR (t[60], std::sqrt (energy * std::pow (10.0, -0.96)), 1e-3);    // band 11: -9.6 dB in energy
    EXPECT_NEAR (t[45], std::sqrt (energy * std::pow (10.0, -2.592)), 1e-4);   // band 9: -25.92 dB in energy
    EXPECT_NEAR (t[70], std::sqrt (energy * std::pow (10.0, -1.92)), 1e-3);    // band 12: two bands up

    // Every bin of a band shares its value.
    for (int k = 59; k <= 67; ++k)
        EXPECT_EQ (t[(size_t) k], t[60]);
}

TEST_F (MaskingAt48k, silenceGivesTheFloorInsideBandsAndZeroOutside)
{
    const auto t = threshold (std::vector<float> (1025, 0.0f));

    EXPECT_EQ (t[0], 0.0f);
    for (int k = 1; k <= 658; ++k)
        ASSERT_NEAR (t[(size_t) k], 1.0e-10f, 1e-16f) << k;
    for (int k = 659; k < 1025; ++k)
        ASSERT_EQ (t[(size_t) k], 0.0f) << k;
}

TEST_F (MaskingAt48k, binsAboveTheTopBandStayZeroWhateverTheSignal)
{
    const auto t = threshold (std::vector<float> (1025, 50.0f));
    EXPECT_EQ (t[0], 0.0f);
    for (int k = 659; k < 1025; ++k)
        ASSERT_EQ (t[(size_t) k], 0.0f) << k;
}

TEST (MaskingThreshold, bandsBeyondTheSpectrumAtLowRatesAreIgnored)
{
    kx3::EngineTables tables;
    tables.prepare (400.0);   // bands 3..24 name bins past 1024
    std::vector<float> magnitude (1025, 1.0f), out (1025, -1.0f);
    kx3::computeMaskingThreshold (magnitude.data(), tables.barkLo.data(), tables.barkHi.data(), out.data());

    for (float v : out)
        ASSERT_TRUE (std::isfinite (v) && v >= 0.0f);
}

namespace
{
/** The threshold from a plain sum over the band table, in double precision. */
std::vector<double> referenceThreshold (const std::vector<float>& magnitude, const int* lo, const int* hi)
{
    double energy[25], spread[25];
    for (int j = 0; j < 25; ++j)
    {
        energy[j] = 0.0;
        for (int k = lo[j]; k <= hi[j] && k <= 1024; ++k)
            energy[j] += (double) magnitude[(size_t) k] * magnitude[(size_t) k];
    }

    for (int i = 0; i < 25; ++i)
    {
        spread[i] = 0.0;
        for (int j = 0; j < 25; ++j)
        {
            const double bark = (i - j) * 0.96;
            const double db = bark >= 0.0 ? -10.0 * bark : 27.0 * bark;   // masker below or above band i
            spread[i] += energy[j] * std::pow (10.0, 0.1 * db);
        }
    }

    std::vector<double> out (1025, 0.0);
    for (int i = 0; i < 25; ++i)
        for (int k = lo[i]; k <= hi[i] && k <= 1024; ++k)
            out[(size_t) k] = std::sqrt (spread[i] + 1e-20);
    return out;
}
} // namespace

// Every bin of every band counts, the first and the last alike: a random spectrum puts a
// different level in each, and a band of one bin has nothing else to fall back on.
TEST (MaskingThreshold, equalsAPlainSumOverTheBandTable)
{
    // Hand-made bands: one-bin bands at both ends of the table, an empty one (hi below lo) and a
    // last band running past the spectrum.
    std::array<int, 25> handLo {}, handHi {};
    for (int j = 0; j < 25; ++j)
    {
        handLo[(size_t) j] = j < 4 ? 1 + j : 5 + (j - 4) * 40;
        handHi[(size_t) j] = j < 4 ? 1 + j : handLo[(size_t) j] + 39;
    }
    handHi[10] = handLo[10] - 1;   // empty
    handLo[23] = handHi[22] + 1;
    handHi[23] = handLo[23];       // one bin
    handLo[24] = handLo[23] + 1;
    handHi[24] = 1100;             // beyond bin 1024

    struct Case { const char* name; std::array<int, 25> lo, hi; };
    std::vector<Case> cases { { "hand-made bands", handLo, handHi } };
    for (double rate : { 48000.0, 192000.0 })   // at 192 kHz the lowest bands hold one bin each
    {
        kx3::EngineTables tables;
        tables.prepare (rate);
        cases.push_back ({ rate > 100000.0 ? "192 kHz bands" : "48 kHz bands", tables.barkLo, tables.barkHi });
    }

    std::mt19937 rng (11);
    std::uniform_real_distribution<float> level (0.0f, 10.0f);

    for (const auto& c : cases)
    {
        std::vector<float> magnitude (1025);
        for (auto& m : magnitude)
            m = level (rng);

        std::vector<float> out (1025, -1.0f);
        kx3::computeMaskingThreshold (magnitude.data(), c.lo.data(), c.hi.data(), out.data());
        const auto expected = referenceThreshold (magnitude, c.lo.data(), c.hi.data());

        for (size_t k = 0; k < 1025; ++k)
            ASSERT_NEAR (out[k], expected[k], expected[k] * 2e-6) << c.name << ", bin " << k;
    }
}
