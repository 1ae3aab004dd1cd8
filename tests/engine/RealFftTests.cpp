#include "engine/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using kx3::AlignedFloats;
using kx3::RealFft;
using namespace kx3::spectral;

namespace
{
constexpr double twoPi = 6.283185307179586;

AlignedFloats randomFrame (unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    AlignedFloats frame ((size_t) frameSize);
    for (auto& x : frame)
        x = uniform (generator);
    return frame;
}

/** bin k of sum x[n] e^(-i 2 pi k n / N), in double precision. */
std::pair<double, double> directDft (const AlignedFloats& x, int k)
{
    double re = 0.0, im = 0.0;
    for (int n = 0; n < frameSize; ++n)
    {
        const double phase = twoPi * (double) ((long long) k * n % frameSize) / frameSize;
        re += x[(size_t) n] * std::cos (phase);
        im -= x[(size_t) n] * std::sin (phase);
    }
    return { re, im };
}

struct FftFixture : ::testing::Test
{
    RealFft fft;
    AlignedFloats spectrum = AlignedFloats ((size_t) spectrumFloats, 0.0f);
    AlignedFloats samples = AlignedFloats ((size_t) frameSize, 0.0f);
};
} // namespace

TEST_F (FftFixture, forwardMatchesADirectDftInEveryBinAsInterleavedPairs)
{
    const auto frame = randomFrame (11);
    fft.forward (frame.data(), spectrum.data());

    // Rounding grows with the frame's energy: sqrt (N) * 0.58 ~ 26 for this noise.
    for (int k = 0; k < numBins; ++k)
    {
        const auto [re, im] = directDft (frame, k);
        ASSERT_NEAR (spectrum[(size_t) (2 * k)], re, 1.0e-4) << "bin " << k;
        ASSERT_NEAR (spectrum[(size_t) (2 * k + 1)], im, 1.0e-4) << "bin " << k;
    }
}

struct ToneCase
{
    const char* name;
    int bin;
    float expectedMagnitude;
};

class FftTone : public FftFixture, public ::testing::WithParamInterface<ToneCase> {};

// A full-scale cosine at a bin centre puts N/2 into that bin; DC and Nyquist, being their own
// mirror images, carry N.
TEST_P (FftTone, aBinCentreCosineLandsInItsBinAlone)
{
    const int bin = GetParam().bin;
    AlignedFloats frame ((size_t) frameSize);
    for (int n = 0; n < frameSize; ++n)
        frame[(size_t) n] = (float) std::cos (twoPi * (double) ((long long) bin * n % frameSize) / frameSize);

    fft.forward (frame.data(), spectrum.data());

    for (int k = 0; k < numBins; ++k)
    {
        const float magnitude = std::hypot (spectrum[(size_t) (2 * k)], spectrum[(size_t) (2 * k + 1)]);
        const float expected = k == bin ? GetParam().expectedMagnitude : 0.0f;
        ASSERT_NEAR (magnitude, expected, 2.0e-3f) << "bin " << k;
    }
}

INSTANTIATE_TEST_SUITE_P (Bins, FftTone,
    ::testing::Values (ToneCase { "dc", 0, 2048.0f },
                       ToneCase { "first", 1, 1024.0f },
                       ToneCase { "middle", 341, 1024.0f },
                       ToneCase { "lastBelowNyquist", 1023, 1024.0f },
                       ToneCase { "nyquist", 1024, 2048.0f }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (FftFixture, inverseOfOneBinIsItsCosineAndSineTimesTwo)
{
    // Bin k (0 < k < N/2) holding a + ib stands for itself and its mirror image, so the
    // unnormalised inverse is 2 (a cos - b sin) of 2 pi k n / N.
    constexpr int bin = 77;
    constexpr float a = 0.75f, b = -0.5f;
    spectrum[2 * bin] = a;
    spectrum[2 * bin + 1] = b;

    fft.inverse (spectrum.data(), samples.data());

    for (int n = 0; n < frameSize; ++n)
    {
        const double phase = twoPi * (double) (bin * n % frameSize) / frameSize;
        ASSERT_NEAR (samples[(size_t) n], 2.0 * (a * std::cos (phase) - b * std::sin (phase)), 1.0e-5) << "sample " << n;
    }
}

TEST_F (FftFixture, inverseReadsOnlyTheRealPartsOfDcAndNyquist)
{
    const auto frame = randomFrame (12);
    fft.forward (frame.data(), spectrum.data());
    auto disturbed = spectrum;
    disturbed[1] = 123.0f;                         // imaginary part of DC
    disturbed[(size_t) spectrumFloats - 1] = -45.0f;   // imaginary part of Nyquist

    AlignedFloats fromDisturbed ((size_t) frameSize);
    fft.inverse (spectrum.data(), samples.data());
    fft.inverse (disturbed.data(), fromDisturbed.data());

    for (int n = 0; n < frameSize; ++n)
        ASSERT_NEAR (fromDisturbed[(size_t) n], samples[(size_t) n], 1.0e-4f) << "sample " << n;
}

TEST_F (FftFixture, inverseScaledByInverseScaleGivesBackTheFrame)
{
    const auto frame = randomFrame (13);
    fft.forward (frame.data(), spectrum.data());
    fft.inverse (spectrum.data(), samples.data());

    for (int n = 0; n < frameSize; ++n)
        ASSERT_NEAR (samples[(size_t) n] * RealFft::inverseScale, frame[(size_t) n], 2.0e-6f) << "sample " << n;
}

TEST_F (FftFixture, separateObjectsGiveBitIdenticalResults)
{
    // Renders are repeatable only if every engine's transform rounds the same way.
    const auto frame = randomFrame (14);
    RealFft other;
    AlignedFloats otherSpectrum ((size_t) spectrumFloats);

    fft.forward (frame.data(), spectrum.data());
    other.forward (frame.data(), otherSpectrum.data());
    ASSERT_EQ (spectrum, otherSpectrum);

    AlignedFloats otherSamples ((size_t) frameSize);
    fft.inverse (spectrum.data(), samples.data());
    other.inverse (otherSpectrum.data(), otherSamples.data());
    EXPECT_EQ (samples, otherSamples);
}
