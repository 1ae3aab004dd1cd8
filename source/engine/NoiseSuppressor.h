#pragma once

#include "EngineTables.h"
#include "LookupTables.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace kx3
{
/** The per-bin noise suppression rule: a log-spectral-amplitude gain with a decision-directed
    a-priori SNR, a frequency- and SNR-dependent floor, protected low bins, a transient guard and
    relaxation where the noise lies under the threshold of hearing or the signal's own masking
    threshold; then the user's amount. Holds the rule's memory from frame to frame. */
class NoiseSuppressor
{
public:
    NoiseSuppressor();

    /** snrSlow 10, prevGain 1, prevMag 0. */
    void reset() noexcept;

    /** True when a NaN or infinity has got into the memory kept from frame to frame. */
    bool hasNonFiniteState() const noexcept;

    struct Frame
    {
        float* spectrum = nullptr;              // interleaved bins 0..1024, scaled in place
        const float* magnitude = nullptr;
        const float* maskThreshold = nullptr;
        float envelope = 0.0f;                  // block peak envelope, linear
        float transient = 0.0f;
        float amount = 0.0f;
        bool delta = false;                     // DELTA: the unrelaxed rule, nothing relaxed away
        bool nrActive = false;                  // profile ready and amount above 1e-6
    };

    void process (const Frame& frame, const float* profile, const EngineTables& tables) noexcept;

    std::vector<float> snrSlow, prevGain, prevMag;

    /** For v over 1e-4 and under 50: a bound, never below it and within 1 % of it, on the factor
        exp (E1 (v) / 2) by which the rule's LSA gain exceeds nu, as computed with lookupE1 and
        std::exp. Where nu times this lies under the gain floor, the rule computes neither. */
    float lsaFactorBound (float v) const noexcept
    {
        return lsaFactorBounds[static_cast<size_t> (boundSpan (v))];
    }

private:
    static uint32_t floatBits (float x) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    /** The bound is tabulated per span of v sharing the exponent and the top six mantissa bits,
        counted from the span that holds 1e-4. */
    static constexpr int boundSpanShift = 17;

    static int boundSpan (float v) noexcept
    {
        return static_cast<int> (floatBits (v) >> boundSpanShift) - static_cast<int> (floatBits (e1TableLowest) >> boundSpanShift);
    }

    std::vector<float> lsaFactorBounds;

    // Per-frame working space, sized once here so that process() allocates nothing.
    std::vector<float> nuWork, vWork, lsaWork, floorWork, e1Work;
    std::vector<int> e1Bins, log10Bins;
};

} // namespace kx3
