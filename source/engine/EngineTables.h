#pragma once

#include "SpectralConstants.h"

#include <array>
#include <vector>

namespace kx3
{
/** Smoothing coefficients for the hop rate and the sample rate. The defaults are what an engine
    holds before its first prepare(). */
struct EngineCoefficients
{
    float ddAlpha = 0.98f;          // decision-directed weight, 0.575 s
    float learnFastCoef = 0.7f;     // learning power smoother, 32.6 ms
    float resoAttackCoef = 0.85f;   // resonance gain going down, 71.5 ms
    float resoReleaseCoef = 0.92f;  // resonance gain going up, 139 ms
    float learnSlowCoef = 0.95f;    // learning mean and variance, 0.2 s
    float snrSlowCoef = 0.995f;     // long-term posterior SNR, 2 s
    float envAttack = 0.0f;         // per-sample envelope attack, 10 ms
    float envRelease = 0.0f;        // per-sample envelope release, 1 s

    static EngineCoefficients forSampleRate (double sampleRate);
};

/** Everything an engine derives from its sample rate, computed once per prepare() so that the
    per-frame code only reads tables. */
struct EngineTables
{
    EngineTables();

    /** Recomputes every coefficient and table for the given rate (below 1 Hz counts as 1 Hz). */
    void prepare (double newSampleRate);

    float binHz() const noexcept { return static_cast<float> (sampleRate) / static_cast<float> (spectral::frameSize); }

    double sampleRate = 44100.0;
    EngineCoefficients coefficients;

    std::vector<int> neighbourWidth;   // resonance neighbourhood half-width per bin, 3 .. 48
    std::vector<float> athCurve;       // threshold of hearing per bin, in spectrum magnitude units
    std::array<int, spectral::numBarkBands> barkLo {};
    std::array<int, spectral::numBarkBands> barkHi {};
    std::vector<float> floorTilt;      // upper limit of the gain floor per bin, 0.05 .. 0.35
    int protectBins = 0;               // bins up to 50 Hz are never attenuated by the gain rule

    // The individual tables, exposed so that they can be checked one by one.
    static void computeNeighbourWidths (int* widths);
    static void computeAthCurve (float binHz, float* curve);
    static void computeBarkBands (float binHz, int* lo, int* hi);
    static void computeFloorTilt (float binHz, float* tilt);
    static int computeProtectBins (float binHz);
    static float barkOf (float hz);
};

} // namespace kx3
