#include "engine/EngineTables.h"
#include "engine/MaskingThreshold.h"

#include <gtest/gtest.h>

#include <cmath>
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
