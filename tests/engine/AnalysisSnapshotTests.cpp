#include "engine/AnalysisSnapshot.h"
#include "engine/LookupTables.h"
#include "engine/SpectralEngine.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using kx3::AnalysisSnapshot;
using kx3::SpectralEngine;

namespace
{
struct PublishingEngine : ::testing::Test
{
    void SetUp() override
    {
        kx3::buildLookupTables();
        engine.prepare (48000.0);
    }

    void feed (std::vector<float> signal)
    {
        for (size_t pos = 0; pos + 512 <= signal.size(); pos += 512)
            engine.process (signal.data() + pos, 512, 0.0f);
    }

    SpectralEngine engine;
};

/** White noise of RMS 0.2 through the 2048-point Hann window has a mean bin power of
    0.04 x sum(w^2) = 0.04 x 767.6 = 30.7, i.e. -45.3 dB against 1024^2. Each bin's power is
    exponentially distributed, and the mean of its decibels lies 10 x gamma / ln 10 = 2.51 dB below
    that: -47.8 dB, a display level of 1 - 47.8 / 90. */
constexpr float noiseLevel = 0.4684f;

struct Spectra
{
    std::vector<float> input, output;
};

/** Both published spectra, copied as the editor copies them (the lock is free in these tests). */
Spectra published (const SpectralEngine& engine)
{
    Spectra spectra { std::vector<float> (kx3::spectral::numBins), std::vector<float> (kx3::spectral::numBins) };
    EXPECT_TRUE (engine.getAnalysis().tryCopy (spectra.input.data(), spectra.output.data()));
    return spectra;
}

/** The mean display level over bins 1 .. 1023 (DC and Nyquist are real-valued and spread more). */
float meanLevel (const std::vector<float>& spectrum)
{
    double sum = 0.0;
    for (size_t k = 1; k < 1024; ++k)
        sum += spectrum[k];
    return (float) (sum / 1023.0);
}
} // namespace

TEST (AnalysisLevel, ninetyDecibelsBelowMagnitude1024)
{
    kx3::buildLookupTables();
    EXPECT_EQ (AnalysisSnapshot::levelOf (1024.0f), 1.0f);
    EXPECT_EQ (AnalysisSnapshot::levelOf (5000.0f), 1.0f);
    EXPECT_NEAR (AnalysisSnapshot::levelOf (512.0f), 1.0f - 6.0206f / 90.0f, 1e-4f);   // -6 dB: 0.933
    EXPECT_NEAR (AnalysisSnapshot::levelOf (1024.0f * 0.001f), 1.0f - 60.0f / 90.0f, 1e-4f);
    EXPECT_EQ (AnalysisSnapshot::levelOf (1024.0f * 1.0e-5f), 0.0f);
    EXPECT_EQ (AnalysisSnapshot::levelOf (0.0f), 0.0f);
}

TEST_F (PublishingEngine, silenceShowsAsZero)
{
    // Noise first, so that zeros can only come from publishing the silence that follows.
    feed (kx3::test::whiteNoise (8192, 0.2f));
    ASSERT_NEAR (meanLevel (published (engine).input), noiseLevel, 0.015f);
    ASSERT_NEAR (meanLevel (published (engine).output), noiseLevel, 0.015f);

    feed (std::vector<float> (8192, 0.0f));
    for (int k = 0; k < 1025; ++k)
    {
        ASSERT_EQ (published (engine).input[(size_t) k], 0.0f);
        ASSERT_EQ (published (engine).output[(size_t) k], 0.0f);
    }
}

TEST_F (PublishingEngine, fullScaleSineAtABinCentreShowsAtMinusSixDecibels)
{
    feed (kx3::test::sine (16384, 48000.0, 100 * 48000.0 / 2048.0, 1.0f));
    EXPECT_NEAR (published (engine).input[100], 0.933f, 0.002f);
    EXPECT_NEAR (published (engine).output[100], 0.933f, 0.002f);
}

TEST_F (PublishingEngine, deltaWithNothingActivePublishesAnAllZeroOutput)
{
    feed (kx3::test::whiteNoise (8192, 0.2f, 3));
    ASSERT_NEAR (meanLevel (published (engine).output), noiseLevel, 0.015f);   // heard before DELTA

    engine.setDeltaMode (true);
    feed (kx3::test::whiteNoise (16384, 0.2f));
    for (int k = 0; k < 1025; ++k)
        ASSERT_EQ (published (engine).output[(size_t) k], 0.0f);
    EXPECT_GT (published (engine).input[50], 0.3f);
}

TEST_F (PublishingEngine, duringLearningOutputEqualsInput)
{
    engine.beginLearning();
    feed (kx3::test::whiteNoise (16384, 0.2f));
    ASSERT_TRUE (engine.isLearning());
    EXPECT_NEAR (meanLevel (published (engine).input), noiseLevel, 0.015f);
    EXPECT_EQ (published (engine).input, published (engine).output);
}

TEST_F (PublishingEngine, outsideLearningInputDescribesTheResynthesisedFrame)
{
    // A sine that appears from one hop to the next: the published input spectrum lags the
    // newest frame by one hop, exactly like the frame being heard.
    feed (std::vector<float> (8192, 0.0f));
    feed (kx3::test::sine (512, 48000.0, 3000.0, 0.5f));
    EXPECT_EQ (published (engine).input[128], 0.0f);
    EXPECT_EQ (published (engine).output[128], 0.0f);

    // One hop later the frame ending in the sine is the one heard, and both spectra show it: the
    // sine (bin 128) fills the last quarter of the window, so |X| = 0.5 / 2 x sum(w) over that
    // quarter = 0.25 x (2048 / 8 - 2048 / (4 pi)) = 23.2, -32.9 dB, a level of 0.634.
    feed (std::vector<float> (512, 0.0f));
    EXPECT_NEAR (published (engine).input[128], 0.634f, 0.003f);
    EXPECT_NEAR (published (engine).output[128], 0.634f, 0.003f);
}

TEST_F (PublishingEngine, aHeldLockSkipsPublishingWithoutTouchingTheAudio)
{
    SpectralEngine reference;
    reference.prepare (48000.0);
    const auto input = kx3::test::whiteNoise (16384, 0.2f);

    std::atomic<bool> locked { false }, release { false };
    std::thread editor ([&]
    {
        engine.getAnalysis().holdLockWhile ([&]
        {
            locked = true;
            while (! release)
                std::this_thread::yield();
        });
    });
    while (! locked)
        std::this_thread::yield();

    auto a = input, b = input;
    for (size_t pos = 0; pos < a.size(); pos += 512)
    {
        engine.process (a.data() + pos, 512, 0.0f);
        reference.process (b.data() + pos, 512, 0.0f);
    }
    release = true;
    editor.join();

    EXPECT_EQ (a, b);
    for (int k = 0; k < 1025; ++k)
        ASSERT_EQ (published (engine).input[(size_t) k], 0.0f);   // nothing was published

    float in[1025], out[1025];
    EXPECT_TRUE (engine.getAnalysis().tryCopy (in, out));

    // With the lock free again, publishing resumes (the input spectrum one hop behind).
    feed (kx3::test::whiteNoise (1024, 0.2f, 4));
    EXPECT_NEAR (meanLevel (published (engine).input), noiseLevel, 0.015f);
    EXPECT_NEAR (meanLevel (published (engine).output), noiseLevel, 0.015f);
}
