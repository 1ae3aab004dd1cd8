/*
 * Checks the engine's precomputed tables and lookup helpers against values worked out
 * independently: the fast base-10 logarithm, the exponential-integral lookup, per-sample-rate
 * smoothing coefficients, and the per-bin tables built by EngineTables::prepare. Most tests build
 * a table set through preparedAt and then read its arrays directly. The lookup-table tests call
 * buildLookupTables first, since fastLog10 and lookupE1 read from the tables it fills. The last
 * test goes through a whole SpectralEngine to show that prepare and reset leave a restored noise
 * profile in place.
 */
#include "engine/EngineTables.h"
#include "engine/LookupTables.h"
#include "engine/SpectralEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kx3::EngineTables;

namespace
{
// Returns a fresh EngineTables by value after prepare, so each test starts from one sample rate
// with no state left over from another.
EngineTables preparedAt (double rate)
{
    EngineTables t;
    t.prepare (rate);
    return t;
}
} // namespace

TEST (LookupTables, fastLog10MatchesLogarithmAndHandlesZero)
{
    kx3::buildLookupTables();
    EXPECT_EQ (kx3::fastLog10 (1.0f), 0.0f);
    EXPECT_NEAR (kx3::fastLog10 (1024.0f), 3.0103f, 1e-6f);
    // Zero and negative inputs both give the same fixed floor rather than minus infinity or NaN.
    EXPECT_EQ (kx3::fastLog10 (0.0f), -38.5f);
    EXPECT_EQ (kx3::fastLog10 (-3.0f), -38.5f);

    // Spans twelve decades, so every octave offset as well as the mantissa table is exercised; the
    // absolute error stays under 2e-5.
    for (float x : { 1.0e-6f, 0.001f, 0.37f, 3.0f, 777.7f, 1.0e6f })
        EXPECT_NEAR (kx3::fastLog10 (x), std::log10 (x), 2.0e-5f) << x;
}

// Between table points the value is the straight line between log10 (1 + i/1024) and
// log10 (1 + (i+1)/1024), plus 0.30103 per octave; worked out here from those two logarithms.
TEST (LookupTables, fastLog10InterpolatesTheMantissaTableLinearly)
{
    kx3::buildLookupTables();

    for (int octave : { -10, 0, 3 })
        for (int i : { 0, 1, 511, 700, 1023 })
            for (float fraction : { 0.25f, 0.5f, 0.75f })
            {
                const float a = (float) i + fraction;
                // ldexp scales the mantissa 1 + a/1024 by 2^octave, so x sits a fraction of the
                // way between table points i and i + 1 in that octave.
                const float x = std::ldexp (1.0f + a / 1024.0f, octave);
                const float below = std::log10 (1.0f + (float) i * (1.0f / 1024.0f));
                const float above = std::log10 (1.0f + (float) (i + 1) * (1.0f / 1024.0f));
                // 0.30103 is log10 (2), added once per octave; at octave -10 this shifts the
                // expected value by -3.0103.
                const float expected = below + (above - below) * fraction + (float) octave * 0.30103f;
                EXPECT_FLOAT_EQ (kx3::fastLog10 (x), expected) << "octave " << octave << ", point " << a;
            }
}

TEST (LookupTables, e1MatchesPublishedValues)
{
    kx3::buildLookupTables();

    // Abramowitz & Stegun, table 5.1.
    struct Case { float x; double e1; double tolerance; };
    for (const auto& c : { Case { 1.0e-4f, 8.633223, 1e-4 },
                           Case { 0.5f, 0.5597736, 2e-4 },
                           Case { 1.0f, 0.2193839, 2e-4 },
                           Case { 2.0f, 0.0489005, 1e-4 },
                           Case { 5.0f, 0.0011483, 1e-5 },
                           Case { 10.0f, 4.157e-6, 1e-7 } })
    {
        EXPECT_NEAR (kx3::lookupE1 (c.x), c.e1, c.tolerance) << "E1(" << c.x << ")";
        // The exact routine is held to a relative error of 2e-6 plus 1e-7 absolute, far tighter
        // than the table lookup above.
        EXPECT_NEAR (kx3::exponentialIntegralE1 (c.x), c.e1, c.e1 * 2e-6 + 1e-7) << "exact E1(" << c.x << ")";
    }

    // Arguments at or below 1e-4 clamp to the table's first entry instead of extrapolating.
    EXPECT_EQ (kx3::lookupE1 (1.0e-5f), kx3::getE1Table()[0]);
    EXPECT_EQ (kx3::lookupE1 (1.0e-4f), kx3::getE1Table()[0]);
    // A large argument reads as zero.
    EXPECT_EQ (kx3::lookupE1 (50.0f), 0.0f);

    // The series (x <= 1) and the continued fraction (x > 1) meet without a step.
    EXPECT_NEAR (kx3::exponentialIntegralE1 (1.0f), kx3::exponentialIntegralE1 (std::nextafter (1.0f, 2.0f)), 1e-6f);
}

TEST (EngineTables, coefficientsFollowTheirTimeConstants)
{
    // The default-constructed coefficients are fixed values that do not depend on any sample rate.
    const auto defaults = kx3::EngineCoefficients {};
    EXPECT_EQ (defaults.ddAlpha, 0.98f);
    EXPECT_EQ (defaults.snrSlowCoef, 0.995f);
    EXPECT_EQ (defaults.envAttack, 0.0f);

    // Each hop coefficient is exp (-hop / tau) with a 512-sample hop: at 48 kHz hop = 10.67 ms, so
    // the 2 s SNR constant gives exp (-0.00533) = 0.99468.
    const auto c = kx3::EngineCoefficients::forSampleRate (48000.0);
    const double hop = 512.0 / 48000.0;
    EXPECT_NEAR (c.ddAlpha, std::exp (-hop / 0.575), 1e-6);
    EXPECT_NEAR (c.learnFastCoef, std::exp (-hop / 0.0326), 1e-6);
    EXPECT_NEAR (c.resoAttackCoef, std::exp (-hop / 0.0715), 1e-6);
    EXPECT_NEAR (c.resoReleaseCoef, std::exp (-hop / 0.139), 1e-6);
    EXPECT_NEAR (c.learnSlowCoef, std::exp (-hop / 0.2), 1e-6);
    EXPECT_NEAR (c.snrSlowCoef, std::exp (-hop / 2.0), 1e-6);
    // The envelope coefficients are per sample, not per hop: 480 samples is a 10 ms attack at 48
    // kHz, and 48000 samples is a 1 s release.
    EXPECT_NEAR (c.envAttack, 1.0 - std::exp (-1.0 / 480.0), 1e-6);
    EXPECT_NEAR (c.envRelease, 1.0 - std::exp (-1.0 / 48000.0), 1e-7);
}

TEST (EngineTables, neighbourWidthsGrowWithFrequencyBetweenThreeAnd48)
{
    const auto t = preparedAt (48000.0);
    struct Case { int bin, width; };
    // The width is 3 through bin 19, steps up from bin 20, reaches 48 at bin 240 and stays there
    // to the last bin, 1024.
    for (const auto& c : { Case { 0, 3 }, Case { 19, 3 }, Case { 20, 4 }, Case { 239, 47 }, Case { 240, 48 }, Case { 1024, 48 } })
        EXPECT_EQ (t.neighbourWidth[(size_t) c.bin], c.width) << "bin " << c.bin;
}

TEST (EngineTables, hearingThresholdAt48kHz)
{
    const auto t = preparedAt (48000.0);
    struct Case { int bin; float value; };
    for (const auto& c : { Case { 0, 235.1f }, Case { 43, 0.02384f }, Case { 128, 0.009594f },
                           Case { 512, 0.1871f }, Case { 683, 32.61f } })
        EXPECT_NEAR (t.athCurve[(size_t) c.bin], c.value, c.value * 1.0e-3f) << "bin " << c.bin;

    // At this bin the threshold is far too large for a useful absolute tolerance, so the ratio to
    // 1.6e6 is checked within 5%.
    EXPECT_NEAR (t.athCurve[853] / 1.6e6f, 1.0f, 0.05f);
}

TEST (EngineTables, everyTableStaysFiniteAtHighSampleRates)
{
    for (double rate : { 96000.0, 192000.0, 384000.0 })
    {
        const auto t = preparedAt (rate);
        // Every bin must be finite, while the last one reaches exactly the largest float at each
        // of these rates.
        for (size_t k = 0; k < t.athCurve.size(); ++k)
            ASSERT_TRUE (std::isfinite (t.athCurve[k])) << rate << " bin " << k;

        // Finite values are unchanged; only the overflow is held at the largest float.
        EXPECT_EQ (t.athCurve.back(), std::numeric_limits<float>::max()) << rate;
    }
}

TEST (EngineTables, barkBandsAt48kHz)
{
    const auto t = preparedAt (48000.0);
    // The 25 inclusive ranges are contiguous, each low bin one above the previous high bin,
    // starting at bin 1 so that DC is left out.
    const int expected[25][2] = { { 1, 4 }, { 5, 8 }, { 9, 12 }, { 13, 17 }, { 18, 21 },
                                  { 22, 26 }, { 27, 31 }, { 32, 37 }, { 38, 43 }, { 44, 50 },
                                  { 51, 58 }, { 59, 67 }, { 68, 77 }, { 78, 89 }, { 90, 104 },
                                  { 105, 122 }, { 123, 144 }, { 145, 171 }, { 172, 202 }, { 203, 238 },
                                  { 239, 281 }, { 282, 331 }, { 332, 397 }, { 398, 491 }, { 492, 658 } };
    for (int j = 0; j < 25; ++j)
    {
        EXPECT_EQ (t.barkLo[(size_t) j], expected[j][0]) << "band " << j;
        EXPECT_EQ (t.barkHi[(size_t) j], expected[j][1]) << "band " << j;
    }
}

TEST (EngineTables, barkBandsAt44100Hz)
{
    const auto t = preparedAt (44100.0);
    // At 44.1 kHz a bin spans 21.5 Hz instead of 23.4 Hz, so the upper bands land on higher bin
    // numbers than at 48 kHz.
    EXPECT_EQ (t.barkLo[0], 1);   EXPECT_EQ (t.barkHi[0], 4);
    EXPECT_EQ (t.barkLo[23], 433); EXPECT_EQ (t.barkHi[23], 535);
    EXPECT_EQ (t.barkLo[24], 536); EXPECT_EQ (t.barkHi[24], 716);
}

TEST (EngineTables, emptyBarkRangesAtLowRatesGetOneBinAboveThePreviousBand)
{
    // At 400 Hz the spectrum ends at 200 Hz, about 1.96 Bark: bands from 3 (2.88 Bark) up hold
    // no bin, so each gets the single bin after the previous band, running past bin 1024.
    const auto t = preparedAt (400.0);
    EXPECT_EQ (t.barkLo[0], 1);
    // The first three bands together end at bin 1024, the last real bin.
    EXPECT_EQ (t.barkHi[2], 1024);

    for (int j = 3; j < 25; ++j)
    {
        EXPECT_EQ (t.barkLo[(size_t) j], t.barkHi[(size_t) j - 1] + 1) << "band " << j;
        EXPECT_EQ (t.barkHi[(size_t) j], t.barkLo[(size_t) j]) << "band " << j;
    }
}

TEST (EngineTables, floorTiltRisesFrom3To8kHz)
{
    const auto t = preparedAt (48000.0);
    const float binHz = 48000.0f / 2048.0f;
    for (size_t k = 0; k < t.floorTilt.size(); ++k)
    {
        const float f = (float) k * binHz;
        if (f <= 3000.0f)
            ASSERT_EQ (t.floorTilt[k], 0.05f) << k;
        else if (f >= 8000.0f)
            ASSERT_NEAR (t.floorTilt[k], 0.35f, 1e-7f) << k;
    }

    float at5500[1025];
    // With 55 Hz per bin, bin 100 falls midway between 3 and 8 kHz, so the expected tilt is midway
    // between 0.05 and 0.35.
    EngineTables::computeFloorTilt (5500.0f / 100.0f, at5500);   // bin 100 lands on 5.5 kHz
    EXPECT_NEAR (at5500[100], 0.2f, 1e-6f);
}

TEST (EngineTables, protectedBinsCoverUpTo50Hz)
{
    struct Case { double rate; int bins; };
    // At 48 kHz a bin spans 23.4 Hz, so 50 Hz covers 2 whole bins; at 96 kHz (46.9 Hz) only 1, and
    // at 192 kHz (93.75 Hz) none.
    for (const auto& c : { Case { 44100.0, 2 }, Case { 48000.0, 2 }, Case { 96000.0, 1 }, Case { 192000.0, 0 } })
        EXPECT_EQ (preparedAt (c.rate).protectBins, c.bins) << c.rate;
}

TEST (EngineTables, rateBelowOneHertzCountsAsOne)
{
    EXPECT_EQ (preparedAt (0.0).sampleRate, 1.0);
    EXPECT_EQ (preparedAt (-5.0).sampleRate, 1.0);
}

TEST (EngineTables, prepareAndResetKeepTheLearnedProfile)
{
    kx3::SpectralEngine engine;
    engine.prepare (48000.0);
    auto xml = juce::XmlElement ("P");
    std::vector<float> values (1025, 0.25f);
    xml.setAttribute ("ready", 1);
    xml.setAttribute ("numBins", 1025);
    // 4100 bytes is 1025 floats of 4 bytes each, one value per bin.
    xml.setAttribute ("profile", juce::MemoryBlock (values.data(), 4100).toBase64Encoding());
    engine.restoreProfile (xml);
    engine.reset();

    ASSERT_TRUE (engine.isProfileReady());
    // A different sample rate followed by a reset still leaves both the ready flag and every
    // profile value unchanged.
    engine.prepare (44100.0);
    engine.reset();
    EXPECT_TRUE (engine.isProfileReady());
    EXPECT_EQ (engine.getNoiseProfile(), values);
}
