#include "engine/AnalysisSnapshot.h"
#include "engine/LookupTables.h"
#include "engine/SpectrumKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float quietNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float largest = std::numeric_limits<float>::max();
constexpr float smallestNormal = std::numeric_limits<float>::min();
constexpr float smallestDenormal = std::numeric_limits<float>::denorm_min();

uint32_t bitsOf (float x)
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

/** Values from every part of the float range: random mantissas at exponents from the denormals
    to the largest, both signs, plus the special values. Counts that are no multiple of a vector
    width and longer than one internal block exercise every loop's remainder. */
std::vector<float> valuesAcrossTheRange (size_t count)
{
    std::mt19937 generator (11);
    std::uniform_real_distribution<float> mantissa (1.0f, 2.0f);
    std::uniform_int_distribution<int> exponent (-149, 127);
    std::vector<float> values { 0.0f, -0.0f, 1.0f, 1024.0f, 1.0e-6f, smallestDenormal, smallestNormal,
                                largest, -largest, inf, -inf, quietNaN, 3.0e-5f, 0.0324f, 511.99f };

    while (values.size() < count)
    {
        const float v = std::ldexp (mantissa (generator), exponent (generator));
        values.push_back (values.size() % 3 == 0 ? -v : v);
    }

    return values;
}
} // namespace

// The magnitude has to be the value std::hypot gives for floats, bit for bit: it is compared
// against thresholds and fed back into the gain memory, so any difference would be heard.
TEST (SpectrumKernels, magnitudesAreHypotBitForBitAcrossTheFloatRange)
{
    const auto parts = valuesAcrossTheRange (2 * 1027);   // odd bin count: a vector remainder
    std::vector<float> magnitudes (parts.size() / 2);
    kx3::computeMagnitudes (parts.data(), magnitudes.data(), (int) magnitudes.size());

    for (size_t k = 0; k < magnitudes.size(); ++k)
    {
        const float re = parts[2 * k], im = parts[2 * k + 1];

        // A bin holding NaN or infinity is a fault whose frame is dropped; std::hypot calls
        // (inf, NaN) infinite, the sum of squares NaN, and either is enough.
        if (! std::isfinite (re) || ! std::isfinite (im))
            EXPECT_FALSE (std::isfinite (magnitudes[k])) << "bin " << k << ": " << re << ", " << im;
        else
            EXPECT_EQ (bitsOf (magnitudes[k]), bitsOf (std::hypot (re, im))) << "bin " << k << ": " << re << ", " << im;
    }
}

TEST (SpectrumKernels, aNonFiniteValueIsFoundWhereverItIs)
{
    constexpr int count = 2050;
    std::vector<float> spectrum (count, largest);   // the largest finite value is no fault
    EXPECT_FALSE (kx3::spectrumContainsNonFinite (spectrum.data(), count));

    for (float bad : { inf, -inf, quietNaN })
        for (int position : { 0, 1, 7, 1024, count - 2, count - 1 })
        {
            auto damaged = spectrum;
            damaged[(size_t) position] = bad;
            EXPECT_TRUE (kx3::spectrumContainsNonFinite (damaged.data(), count)) << bad << " at " << position;
            EXPECT_FALSE (kx3::spectrumContainsNonFinite (damaged.data(), position)) << "before " << position;
        }
}

// A whole spectrum's logarithms at once are the one-value function's (pinned by the table tests),
// in place or not, for any count.
TEST (SpectrumKernels, logarithmsOfManyValuesAreEachTheOneValueResult)
{
    kx3::buildLookupTables();
    const auto values = valuesAcrossTheRange (1031);

    for (int count : { 1, 3, 255, 256, 257, 1025, 1031 })
    {
        std::vector<float> result ((size_t) count), inPlace (values.begin(), values.begin() + count);
        kx3::fastLog10 (values.data(), result.data(), count);
        kx3::fastLog10 (inPlace.data(), inPlace.data(), count);

        for (int k = 0; k < count; ++k)
        {
            const uint32_t expected = bitsOf (kx3::fastLog10 (values[(size_t) k]));
            ASSERT_EQ (bitsOf (result[(size_t) k]), expected) << "count " << count << ", value " << values[(size_t) k];
            ASSERT_EQ (bitsOf (inPlace[(size_t) k]), expected) << "in place, count " << count << ", value " << values[(size_t) k];
        }
    }
}

// The display level of each magnitude: 1 + 20 log10 (max (1e-6, x / 1024)) / 90, clamped to 0..1,
// with the table logarithm.
TEST (SpectrumKernels, levelsOfAWholeSpectrumFollowTheLevelScale)
{
    kx3::buildLookupTables();
    auto magnitudes = valuesAcrossTheRange (1025);
    for (auto& m : magnitudes)
        m = std::abs (m);

    std::vector<float> levels (magnitudes.size());
    kx3::AnalysisSnapshot::levelsOf (magnitudes.data(), levels.data(), (int) levels.size());

    for (size_t k = 0; k < magnitudes.size(); ++k)
    {
        const float x = magnitudes[k];
        const float scaled = std::isnan (x) ? 1.0e-6f : std::max (1.0e-6f, x / 1024.0f);
        const float expected = std::clamp (1.0f + 20.0f * kx3::fastLog10 (scaled) / 90.0f, 0.0f, 1.0f);
        ASSERT_EQ (bitsOf (levels[k]), bitsOf (expected)) << "magnitude " << x;
    }
}
