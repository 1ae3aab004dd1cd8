/*
 * Generates repeatable test signals from a fixed seed or a closed formula, and measures them:
 * white and pink noise, a harmonic hum and a sine each fill a new vector of the requested length,
 * while dbfs and rmsOf turn a level or a buffer back into numbers a test can compare.
 */
#pragma once

#include <cmath>
#include <random>
#include <vector>

namespace kx3::test
{
/** Deterministic test signals. Levels are peak (sines) or RMS (noise) in linear full-scale units. */
inline std::vector<float> whiteNoise (int numSamples, float rms, unsigned seed = 1)
{
    // The same seed yields the same samples on every run; the RMS is only statistically near
    // `rms`, since nothing rescales it.
    std::mt19937 rng (seed);
    std::normal_distribution<float> dist (0.0f, rms);
    std::vector<float> v ((size_t) numSamples);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

/** Pink noise (Voss-McCartney style, 16 rows), scaled to the given RMS. */
inline std::vector<float> pinkNoise (int numSamples, float rms, unsigned seed = 2)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    constexpr int rows = 16;
    float row[rows] {};
    float sum = 0.0f;
    std::vector<float> v ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const unsigned n = (unsigned) i + 1;
        // Row r is redrawn when i + 1 has r trailing zero bits, every 2^(r+1) samples: i = 0
        // updates row 0, i = 1 row 1, i = 3 row 2.
        const int r = __builtin_ctz (n) % rows;
        sum -= row[r];
        row[r] = dist (rng);
        sum += row[r];
        v[(size_t) i] = sum + dist (rng);
    }

    double energy = 0.0;
    for (auto x : v)
        energy += (double) x * x;

    // Rescaled so the RMS equals `rms` up to float rounding; an empty request leaves nothing to
    // scale.
    const float scale = rms / (float) std::sqrt (energy / numSamples);
    for (auto& x : v)
        x *= scale;

    return v;
}

/** Mains hum: 50 Hz with decaying odd and even harmonics, scaled to the given RMS. */
inline std::vector<float> hum (int numSamples, double sampleRate, float rms)
{
    std::vector<float> v ((size_t) numSamples);
    double energy = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        double x = 0.0;
        for (int h = 1; h <= 8; ++h)
            x += std::sin (2.0 * M_PI * 50.0 * h * i / sampleRate) / h;
        v[(size_t) i] = (float) x;
        energy += x * x;
    }

    const float scale = rms / (float) std::sqrt (energy / numSamples);
    for (auto& x : v)
        x *= scale;

    return v;
}

inline std::vector<float> sine (int numSamples, double sampleRate, double hz, float amplitude)
{
    std::vector<float> v ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        v[(size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * hz * i / sampleRate);
    return v;
}

// Clamped at 1e-12, so zero or a negative value gives -240 dB instead of an infinity or NaN.
inline float dbfs (float linear) { return 20.0f * std::log10 (std::max (linear, 1.0e-12f)); }

inline float rmsOf (const float* x, int n)
{
    double e = 0.0;
    for (int i = 0; i < n; ++i)
        e += (double) x[i] * x[i];
    // Accumulated in double; n of 0 or less gives 0.
    return n > 0 ? (float) std::sqrt (e / n) : 0.0f;
}
} // namespace kx3::test
