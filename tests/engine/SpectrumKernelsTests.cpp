#include "engine/AnalysisSnapshot.h"
#include "engine/LookupTables.h"
#include "engine/SpectralEngine.h"
#include "engine/SpectrumKernels.h"

#include "support/InstructionSets.h"
#include "support/TestSession.h"
#include "support/TestSignals.h"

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

class SpectrumKernels : public kx3::test::EachInstructionSet
{
};
} // namespace

KX3_FOR_EACH_INSTRUCTION_SET (SpectrumKernels);

// The magnitude has to be the value std::hypot gives for floats, bit for bit: it is compared
// against thresholds and fed back into the gain memory, so any difference would be heard.
TEST_P (SpectrumKernels, magnitudesAreHypotBitForBitAcrossTheFloatRange)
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

TEST_P (SpectrumKernels, aNonFiniteValueIsFoundWhereverItIs)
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
TEST_P (SpectrumKernels, logarithmsOfManyValuesAreEachTheOneValueResult)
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
TEST_P (SpectrumKernels, levelsOfAWholeSpectrumFollowTheLevelScale)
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

namespace
{
/** What an engine hears and shows for a noisy tone after learning the noise, with noise and
    resonance suppression on, rendered with the given kernels. */
struct Rendering
{
    std::vector<float> samples, inputLevels, outputLevels;
};

Rendering renderNoisyTone (bool avx2)
{
    kx3::vector::allowAvx2 (avx2);

    kx3::SpectralEngine engine;
    engine.prepare (kx3::test::sampleRate);
    engine.setResonance ({ true, 0.7f, 200.0f, 8000.0f });

    const auto noise = kx3::test::pinkNoise (48000 * 10, 0.02f);
    std::vector<float> block (512);
    engine.beginLearning();

    for (size_t pos = 0; engine.isLearning(); pos = (pos + block.size()) % (noise.size() - block.size()))
    {
        std::copy (noise.begin() + (long) pos, noise.begin() + (long) (pos + block.size()), block.begin());
        engine.process (block.data(), (int) block.size(), 0.0f);
    }

    Rendering result;
    result.samples = kx3::test::sine (512 * 190, kx3::test::sampleRate, 1000.0, 0.3f);
    const auto more = kx3::test::whiteNoise ((int) result.samples.size(), 0.02f, 9);

    for (size_t i = 0; i < result.samples.size(); ++i)
        result.samples[i] += more[i] + (i % 9600 < 480 ? 0.5f : 0.0f);   // clicks wake the transient guard

    for (size_t pos = 0; pos < result.samples.size(); pos += block.size())
        engine.process (result.samples.data() + pos, (int) block.size(), 1.0f);

    result.inputLevels.resize (kx3::spectral::numBins);
    result.outputLevels.resize (kx3::spectral::numBins);
    engine.getAnalysis().tryCopy (result.inputLevels.data(), result.outputLevels.data());

    kx3::vector::allowAvx2 (true);
    return result;
}
} // namespace

// The two versions of every kernel compute each value in the same operations in the same order,
// so the whole engine must sound and show the same, bit for bit, whichever the processor runs.
TEST (VectorDispatch, theEngineHearsAndShowsTheSameWithEitherInstructionSet)
{
    if (! kx3::vector::processorHasAvx2())
        GTEST_SKIP() << "this build or processor has no AVX2 version to compare with";

    const auto baseline = renderNoisyTone (false);
    const auto avx2 = renderNoisyTone (true);

    ASSERT_EQ (baseline.samples.size(), avx2.samples.size());

    for (size_t i = 0; i < baseline.samples.size(); ++i)
        ASSERT_EQ (bitsOf (baseline.samples[i]), bitsOf (avx2.samples[i])) << "sample " << i;

    for (size_t k = 0; k < baseline.inputLevels.size(); ++k)
    {
        ASSERT_EQ (bitsOf (baseline.inputLevels[k]), bitsOf (avx2.inputLevels[k])) << "input level, bin " << k;
        ASSERT_EQ (bitsOf (baseline.outputLevels[k]), bitsOf (avx2.outputLevels[k])) << "output level, bin " << k;
    }
}
