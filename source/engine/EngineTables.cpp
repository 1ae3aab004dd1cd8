/*
 * Works out, once per prepare, the smoothing coefficients and per-bin tables that depend on the
 * sample rate. The per-frame engine code then only reads them.
 */
#include "EngineTables.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kx3
{
using namespace spectral;

EngineCoefficients EngineCoefficients::forSampleRate (double sampleRate)
{
    const float fs = static_cast<float> (sampleRate);
    const float hopSeconds = static_cast<float> (hopSize) / fs;

    EngineCoefficients c;
    // Each hop coefficient is exp(-hop/tau) with tau in seconds. The snrSlowCoef line below
    // multiplies by 0.5, which is the same as dividing by a tau of 2 s.
    c.ddAlpha = std::exp (-hopSeconds / 0.575f);
    c.learnFastCoef = std::exp (-hopSeconds / 0.0326f);
    c.resoAttackCoef = std::exp (-hopSeconds / 0.0715f);
    c.resoReleaseCoef = std::exp (-hopSeconds / 0.139f);
    c.learnSlowCoef = std::exp (-hopSeconds / 0.2f);
    c.snrSlowCoef = std::exp (-hopSeconds * 0.5f);
    // These are per-sample one-pole steps, 1 - exp(-1/(fs*tau)), with tau of 10 ms for attack and
    // 1 s for release.
    c.envAttack = 1.0f - std::exp (-(1.0f / fs) / 0.01f);
    c.envRelease = 1.0f - std::exp (-1.0f / fs);
    return c;
}

EngineTables::EngineTables()
    : neighbourWidth (numBins, 3),
      athCurve (numBins, 0.0f),
      floorTilt (numBins, 0.05f)
{
}

void EngineTables::prepare (double newSampleRate)
{
    // Flooring the rate at 1 Hz keeps hopSeconds and binHz finite.
    sampleRate = std::max (1.0, newSampleRate);
    coefficients = EngineCoefficients::forSampleRate (sampleRate);

    const float hz = binHz();
    computeNeighbourWidths (neighbourWidth.data());
    computeAthCurve (hz, athCurve.data());
    computeBarkBands (hz, barkLo.data(), barkHi.data());
    computeFloorTilt (hz, floorTilt.data());
    protectBins = computeProtectBins (hz);
}

void EngineTables::computeNeighbourWidths (int* widths)
{
    for (int k = 0; k < numBins; ++k)
        widths[k] = std::clamp (static_cast<int> (static_cast<float> (k) * 0.2f), 3, 48);
}

void EngineTables::computeAthCurve (float binHz, float* curve)
{
    // Terhardt's threshold in dB SPL, with 96 dB at full scale and x1024 for the transform's
    // magnitude scale. Above ~30 kHz the single-precision power overflows; those bins are held
    // at the largest finite float so that nothing derived from the table becomes infinite.
    constexpr float largestFinite = std::numeric_limits<float>::max();

    for (int k = 0; k < numBins; ++k)
    {
        // Frequency is in kHz, floored at 20 Hz so that pow(f, -0.8) stays finite at bin 0.
        const float f = std::max (20.0f, static_cast<float> (k) * binHz) * 0.001f;
        const float d = f - 3.3f;
        const float dB = -6.5f * std::exp (-0.6f * d * d) + 3.64f * std::pow (f, -0.8f)
                           + 0.001f * std::pow (f, 4.0f);
        const float value = std::pow (10.0f, (dB - 96.0f) / 20.0f) * fullScaleMagnitude;
        curve[k] = std::min (value, largestFinite);
    }
}

float EngineTables::barkOf (float hz)
{
    const float r = hz / 7500.0f;
    return 13.0f * std::atan (0.00076f * hz) + 3.5f * std::atan (r * r);
}

void EngineTables::computeBarkBands (float binHz, int* lo, int* hi)
{
    for (int j = 0; j < numBarkBands; ++j)
    {
        // Each band spans 24/25 Bark. Bin 0 is left out of every band.
        const float bandStart = 24.0f * static_cast<float> (j) / 25.0f;
        const float bandEnd = 24.0f * static_cast<float> (j + 1) / 25.0f;
        int first = -1, last = -1;

        for (int k = 1; k < numBins; ++k)
        {
            const float z = barkOf (std::max (0.0f, static_cast<float> (k) * binHz));

            if (z >= bandStart && z < bandEnd)
            {
                if (first < 0)
                    first = k;

                last = k;
            }
        }

        // A band that no bin falls in gets the single bin after the previous band's last bin, or
        // bin 1 for the first band, so lo and hi are never -1.
        if (first < 0)
            first = last = (j > 0 ? hi[j - 1] + 1 : 1);

        lo[j] = first;
        hi[j] = last;
    }
}

void EngineTables::computeFloorTilt (float binHz, float* tilt)
{
    for (int k = 0; k < numBins; ++k)
    {
        // The tilt is 0.05 up to 3 kHz and rises linearly to 0.35 at 8 kHz. At 5.5 kHz, t = 0.5
        // gives 0.2.
        const float t = std::clamp ((static_cast<float> (k) * binHz - 3000.0f) / 5000.0f, 0.0f, 1.0f);
        tilt[k] = 0.05f + 0.29999998f * t;  // 0.35f - 0.05f, rounded in single precision
    }
}

int EngineTables::computeProtectBins (float binHz)
{
    // The result is truncated, so a bin width of 10 Hz gives 5 and a width of 11 Hz gives 4.
    return static_cast<int> (50.0f / binHz);
}

} // namespace kx3
