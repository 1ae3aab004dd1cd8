#include "NoiseSuppressor.h"

#include "NonFinite.h"

#include "LookupTables.h"

#include <algorithm>
#include <cmath>

namespace kx3
{
using namespace spectral;

NoiseSuppressor::NoiseSuppressor()
    : snrSlow (numBins, 10.0f), prevGain (numBins, 1.0f), prevMag (numBins, 0.0f)
{
}

void NoiseSuppressor::reset() noexcept
{
    std::fill (snrSlow.begin(), snrSlow.end(), 10.0f);
    std::fill (prevGain.begin(), prevGain.end(), 1.0f);
    std::fill (prevMag.begin(), prevMag.end(), 0.0f);
}

bool NoiseSuppressor::hasNonFiniteState() const noexcept
{
    return containsNonFinite (snrSlow.data(), (int) snrSlow.size()) || containsNonFinite (prevGain.data(), (int) prevGain.size()) || containsNonFinite (prevMag.data(), (int) prevMag.size());
}

void NoiseSuppressor::process (const Frame& frame, const float* profile, const EngineTables& tables) noexcept
{
    const float alpha = tables.coefficients.ddAlpha;
    const float beta = tables.coefficients.snrSlowCoef;
    const float levelGate = 0.01f * frame.envelope;
    const float transientMix = std::min (0.25f, frame.transient);

    for (int k = 0; k < numBins; ++k)
    {
        const auto bin = static_cast<size_t> (k);
        const float magnitude = frame.magnitude[k];
        const float noise = profile[k];

        const float noisePower = noise * noise + 1.0e-12f;
        const float posteriorSnr = magnitude * magnitude / noisePower;
        const float slowSnr = (1.0f - beta) * posteriorSnr + beta * snrSlow[bin];
        snrSlow[bin] = slowSnr;

        const float previousClean = prevGain[bin] * prevMag[bin];
        const float decisionDirected = alpha * (previousClean * previousClean) / noisePower;

        float prioriSnr = std::max (posteriorSnr - 1.0f, 0.0f);
        if (! (posteriorSnr > 5.0f * (decisionDirected + 1.0f)))
            prioriSnr = (1.0f - alpha) * prioriSnr + decisionDirected;

        const float nu = prioriSnr / (prioriSnr + 1.0f);
        const float v = nu * posteriorSnr;
        // E1 is 0 from v = 50 on and the clamped log10 is 0 up to 1 and 1 from 10 on: the library
        // is called only where its result is not already known exactly.
        const float e1 = lookupE1 (v);
        const float lsaGain = e1 > 0.0f ? nu * std::exp (0.5f * e1) : nu;

        const float snrWeight = slowSnr <= 1.0f ? 0.0f
                              : slowSnr >= 10.0f ? 1.0f
                              : std::clamp (std::log10 (slowSnr), 0.0f, 1.0f);
        const float gainFloor = (tables.floorTilt[bin] - 0.05f) * snrWeight + 0.05f;

        float g = gainFloor > lsaGain ? gainFloor : std::min (1.0f, lsaGain);

        if (k <= tables.protectBins)
            g = 1.0f;

        g = g * (1.0f - transientMix) + transientMix;

        float applied;

        if (! frame.delta)
        {
            if (levelGate > noise)
            {
                const float r = std::clamp ((tables.athCurve[bin] / (noise + 1.0e-10f) - 2.0f) * 0.25f, 0.0f, 1.0f);
                g = g + (1.0f - g) * r;
            }

            if (slowSnr >= 3.0f && levelGate > noise)
            {
                const float r = std::clamp ((frame.maskThreshold[k] / (noise + 1.0e-10f) - 4.0f) * 0.1f, 0.0f, 1.0f);
                g = g + (1.0f - g) * r;
            }

            applied = 1.0f - (1.0f - g) * frame.amount;
        }
        else
        {
            applied = frame.nrActive ? 1.0f - (1.0f - g) * frame.amount : 1.0f;
        }

        frame.spectrum[2 * k] *= applied;
        frame.spectrum[2 * k + 1] *= applied;

        prevGain[bin] = g;
        prevMag[bin] = magnitude;
    }
}

} // namespace kx3
