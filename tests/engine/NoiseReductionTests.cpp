/*
 * End-to-end tests of SpectralEngine's noise reduction. Each test builds the lookup tables,
 * prepares an engine and teaches it a noise profile by streaming looped noise in 512-sample blocks
 * until it stops learning. It then processes fresh signal in blocks and measures the result.
 * Output lags input by latencySamples, so every before/after comparison reads the input that many
 * samples earlier and skips the first 2 * 48000 samples. Profiles are also carried through
 * createProfileXml and restoreProfile, and must survive a later prepare unchanged.
 */
#include "engine/LookupTables.h"
#include "engine/SpectralEngine.h"
#include "support/ReferenceFft.h"
#include "support/TestSignals.h"
#include "support/TestSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

using kx3::SpectralEngine;
namespace sig = kx3::test;

namespace
{
using kx3::test::sampleRate;
constexpr int latency = SpectralEngine::latencySamples;

void processInBlocks (SpectralEngine& engine, std::vector<float>& io, float amount, int blockSize = 512)
{
    // The last block takes whatever is left, so io need not be a multiple of blockSize; the engine
    // processes io in place.
    for (size_t pos = 0; pos < io.size(); pos += (size_t) blockSize)
        engine.process (io.data() + pos, (int) std::min<size_t> ((size_t) blockSize, io.size() - pos), amount);
}

/** Learns from `noise`, looping over it, the way the plug-in does: one pass, 512-sample blocks. */
void learn (SpectralEngine& engine, const std::vector<float>& noise)
{
    engine.beginLearning();
    std::vector<float> block (512);
    // The engine alone decides when learning ends; this loop only feeds blocks until isLearning()
    // turns false, repeating a noise buffer shorter than the learning span.
    for (size_t pos = 0; engine.isLearning();)
    {
        for (auto& x : block)
        {
            x = noise[pos];
            pos = (pos + 1) % noise.size();
        }
        // The block is refilled on every pass, so whatever process writes back into it is
        // discarded.
        engine.process (block.data(), 512, 0.0f);
    }
}

/** Amplitude of the component at `hz`, from a Hann-windowed projection over [start, end). */
double toneAmplitude (const std::vector<float>& x, size_t start, size_t end, double hz)
{
    double re = 0.0, im = 0.0, wsum = 0.0;
    for (size_t i = start; i < end; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) (i - start) / (double) (end - start));
        // The phase uses the absolute index i, so the result does not depend on where start falls.
        re += w * x[i] * std::cos (2.0 * M_PI * hz * (double) i / sampleRate);
        im += w * x[i] * std::sin (2.0 * M_PI * hz * (double) i / sampleRate);
        wsum += w;
    }
    // The factor 2 recovers a real sine's amplitude from one of its two complex halves, and
    // dividing by the window sum undoes the window's gain: a 0.1 sine exactly at hz returns about
    // 0.1.
    return 2.0 * std::sqrt (re * re + im * im) / wsum;
}

/** Power of `x` over [start, start + length) above `lowHz`, from averaged Hann-windowed spectra
    (8192-point, direct DFT of the needed bins is too slow, so a reference radix-2 FFT is used). */
double powerAbove (const std::vector<float>& x, size_t start, size_t length, double lowHz)
{
    constexpr int size = 1 << 13;
    std::vector<std::complex<double>> buffer ((size_t) size);
    double total = 0.0;
    int segments = 0;
    // At a 48 kHz rate, 100 Hz gives 100 * 8192 / 48000 = 17.07, so bins 18 up to 4096 are summed.
    const int firstBin = (int) std::ceil (lowHz * size / sampleRate);

    // Segments overlap by half. A span shorter than 8192 samples yields no segment, and the max
    // (1, segments) divisor then returns 0 instead of dividing by zero.
    for (size_t pos = start; pos + size <= start + length; pos += size / 2, ++segments)
    {
        for (int i = 0; i < size; ++i)
            buffer[(size_t) i] = (double) (x[pos + (size_t) i] * (float) (0.5 - 0.5 * std::cos (2.0 * M_PI * i / size)));
        kx3::test::referenceFft (buffer);
        for (int k = firstBin; k <= size / 2; ++k)
            total += std::norm (buffer[(size_t) k]);
    }
    return total / std::max (1, segments);
}

struct NoiseCase
{
    const char* name;
    std::function<std::vector<float> (int, float, unsigned)> make;
    float dbfs;
};

std::string caseName (const ::testing::TestParamInfo<NoiseCase>& info)
{
    // Gives names such as whiteAt60dBFS. The level is negated because a parameter name may not
    // contain a minus sign.
    return std::string (info.param.name) + "At" + std::to_string ((int) -info.param.dbfs) + "dBFS";
}
} // namespace

class LearnedNoise : public ::testing::TestWithParam<NoiseCase> {};

TEST_P (LearnedNoise, isReducedByAtLeast12DecibelsAtFullAmount)
{
    kx3::buildLookupTables();
    const auto& c = GetParam();
    // -40 dBFS gives an RMS of 0.01.
    const float rms = std::pow (10.0f, c.dbfs / 20.0f);

    SpectralEngine engine;
    engine.prepare (sampleRate);
    // The profile is learned from seed 11 and measured on seed 12, so the reduction is not judged
    // on the very samples it learned.
    learn (engine, c.make (10 * 48000, rms, 11));
    ASSERT_TRUE (engine.isProfileReady());

    // Fresh noise of the same kind (another seed), after a prepare as a host would do.
    engine.prepare (sampleRate);
    const auto input = c.make (8 * 48000, rms, 12);
    auto output = input;
    processInBlocks (engine, output, 1.0f);

    // Measured above 100 Hz: the bins up to 50 Hz are deliberately never attenuated, and a
    // frame's window spreads them over the next two bins.
    const size_t from = 2 * 48000, length = input.size() - from;
    // The input slice starts latency samples before the output slice, so both cover the same audio
    // despite the engine's delay.
    const double before = powerAbove (input, from - latency, length, 100.0);
    const double after = powerAbove (output, from, length, 100.0);
    const double reductionDb = 10.0 * std::log10 (before / after);

    EXPECT_GE (reductionDb, 12.0) << c.name << " at " << c.dbfs << " dBFS";
    // Never below the gain floor of -26 dB.
    EXPECT_LE (reductionDb, 26.5) << c.name << " at " << c.dbfs << " dBFS";
}

static std::vector<float> humNoise (int n, float rms, unsigned seed)
{
    // Mains hum with a little hiss, as a real line picks it up.
    auto h = sig::hum (n, sampleRate, rms);
    const auto hiss = sig::whiteNoise (n, rms * 0.05f, seed);
    // Hiss at 5 % of the hum's RMS, about 26 dB below it.
    for (size_t i = 0; i < h.size(); ++i)
        h[i] += hiss[i];
    return h;
}

// Three noise kinds at three levels each, nine instances in all.
INSTANTIATE_TEST_SUITE_P (NoiseKinds, LearnedNoise, ::testing::Values (
    NoiseCase { "white", sig::whiteNoise, -60.0f },
    NoiseCase { "white", sig::whiteNoise, -40.0f },
    NoiseCase { "white", sig::whiteNoise, -20.0f },
    NoiseCase { "pink", sig::pinkNoise, -60.0f },
    NoiseCase { "pink", sig::pinkNoise, -40.0f },
    NoiseCase { "pink", sig::pinkNoise, -20.0f },
    NoiseCase { "hum", humNoise, -60.0f },
    NoiseCase { "hum", humNoise, -40.0f },
    NoiseCase { "hum", humNoise, -20.0f }), caseName);

TEST (NoiseReduction, toneUnderLearnedNoiseKeepsItsLevelWhileTheFloorDrops)
{
    kx3::buildLookupTables();
    SpectralEngine engine;
    engine.prepare (sampleRate);
    const float noiseRms = 0.01f;   // -40 dBFS
    learn (engine, sig::whiteNoise (8 * 48000, noiseRms, 21));

    const int n = 6 * 48000;
    const auto noise = sig::whiteNoise (n, noiseRms, 22);
    const auto tone = sig::sine (n, sampleRate, 1000.0, 0.1f);   // -20 dBFS peak, 1 kHz
    std::vector<float> input (noise.size()), noiseOnlyOut = noise;
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = noise[i] + tone[i];

    auto output = input;
    processInBlocks (engine, output, 1.0f);

    // A second engine with the same profile processes the noise alone, so the floor after
    // reduction is measured without the tone in it.
    SpectralEngine noiseOnly;
    noiseOnly.prepare (sampleRate);
    noiseOnly.restoreProfile (*engine.createProfileXml ("P"));
    noiseOnly.reset();
    processInBlocks (noiseOnly, noiseOnlyOut, 1.0f);

    const size_t from = 2 * 48000, to = (size_t) n;
    const double toneIn = toneAmplitude (input, from - latency, to - latency, 1000.0);
    const double toneOut = toneAmplitude (output, from, to, 1000.0);
    // The tone must come through within 0.5 dB of its input level.
    EXPECT_NEAR (20.0 * std::log10 (toneOut / toneIn), 0.0, 0.5);

    // The noise floor drops by at least 12 dB and by no more than the -26 dB gain floor allows.
    const float floorBefore = sig::rmsOf (noise.data() + from - latency, (int) (to - from));
    const float floorAfter = sig::rmsOf (noiseOnlyOut.data() + from, (int) (to - from));
    const float drop = sig::dbfs (floorBefore) - sig::dbfs (floorAfter);
    EXPECT_GE (drop, 12.0f);
    EXPECT_LE (drop, 26.5f);
}

TEST (NoiseReduction, restoredProfileIsUsedExactlyAsStored)
{
    kx3::buildLookupTables();
    SpectralEngine learned, restored;
    learned.prepare (sampleRate);
    restored.prepare (sampleRate);
    learn (learned, sig::pinkNoise (9 * 48000, 0.01f, 31));

    restored.restoreProfile (*learned.createProfileXml ("NoiseProfileL"));
    // Both engines are prepared again after the restore, so the equality below also requires
    // prepare to keep a learned or restored profile.
    learned.prepare (sampleRate);
    restored.prepare (sampleRate);
    EXPECT_EQ (restored.getNoiseProfile(), learned.getNoiseProfile());

    auto a = sig::pinkNoise (3 * 48000, 0.01f, 32), b = a;
    processInBlocks (learned, a, 0.8f);
    processInBlocks (restored, b, 0.8f);
    // The same profile and the same input must give bit-identical output, which exact vector
    // equality checks.
    EXPECT_EQ (a, b);
}

TEST (NoiseReduction, loudNoiseAtHighRatesKeepsEverythingFinite)
{
    kx3::buildLookupTables();
    for (double highRate : { 96000.0, 192000.0 })
    {
        SpectralEngine engine;
        engine.prepare (highRate);
        auto loud = sig::whiteNoise ((int) highRate * 9, 0.5f, 41);
        engine.beginLearning();
        // Blocks advance 512 samples and wrap modulo size - 512, so every 512-sample copy stays
        // inside loud however long learning takes.
        for (size_t pos = 0; engine.isLearning(); pos = (pos + 512) % (loud.size() - 512))
        {
            std::vector<float> block (loud.begin() + (long) pos, loud.begin() + (long) pos + 512);
            engine.process (block.data(), 512, 0.0f);
        }

        for (float v : engine.getNoiseProfile())
            ASSERT_TRUE (std::isfinite (v)) << highRate;

        const auto xml = engine.createProfileXml ("NoiseProfileL");
        juce::MemoryBlock bytes;
        // The profile attribute decodes to raw float bins. The 1025 values read from it must be
        // finite as well, not just the in-memory profile.
        ASSERT_TRUE (bytes.fromBase64Encoding (xml->getStringAttribute ("profile")));
        const auto* saved = static_cast<const float*> (bytes.getData());
        for (int k = 0; k < 1025; ++k)
            ASSERT_TRUE (std::isfinite (saved[k])) << highRate << " bin " << k;

        engine.setResonance ({ true, 1.0f });
        auto out = sig::whiteNoise ((int) highRate, 0.5f, 42);
        processInBlocks (engine, out, 1.0f);
        // Loud noise at a high rate with full amount must give no NaN or infinity in any output
        // sample.
        for (float x : out)
            ASSERT_TRUE (std::isfinite (x)) << highRate;
    }
}
