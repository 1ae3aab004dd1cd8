#include "NoiseSuppressor.h"

#include "NonFinite.h"

#include "LookupTables.h"
#include "PlatformMath.h"
#include "SimdLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kx3
{
using namespace spectral;

namespace
{
    using namespace simd;

    /** The gain floor at a slow SNR of 1 and below, wherever the frequency tilt lies. */
    constexpr float untiltedGainFloor = 0.05f;

    /** From this slow SNR on, the floor is the whole tilted value (its log10 weight is 1). */
    constexpr float slowSnrForFullTilt = 10.0f;

    /** Appends the bins whose lanes are set to a list, without a branch. */
    inline void appendBins (int* list, int& count, int bin, OneBin::Mask m) noexcept
    {
        list[count] = bin;
        count += m.on ? 1 : 0;
    }

#if KX3_SIMD_SSE2
    /** Four bins at once: the set lanes' bins, in order, go out in one store of four (so the list
        needs three spare places), and the count moves once per group rather than once per lane. */
    inline void appendBins (int* list, int& count, int firstBin, FourBins::Mask m) noexcept
    {
        alignas (16) static constexpr int setLanes[16][4] = {
            { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 1, 0, 0, 0 }, { 0, 1, 0, 0 },
            { 2, 0, 0, 0 }, { 0, 2, 0, 0 }, { 1, 2, 0, 0 }, { 0, 1, 2, 0 },
            { 3, 0, 0, 0 }, { 0, 3, 0, 0 }, { 1, 3, 0, 0 }, { 0, 1, 3, 0 },
            { 2, 3, 0, 0 }, { 0, 2, 3, 0 }, { 1, 2, 3, 0 }, { 0, 1, 2, 3 }
        };
        static constexpr int numSet[16] = { 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4 };

        const int bits = laneBits (m);
        const __m128i lanes = _mm_load_si128 (reinterpret_cast<const __m128i*> (setLanes[bits]));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (list + count), _mm_add_epi32 (lanes, _mm_set1_epi32 (firstBin)));
        count += numSet[bits];
    }
#endif

    struct RuleFrame
    {
        const float* magnitude;
        const float* noise;
        const float* maskThreshold;
        const float* floorTilt;
        const float* athCurve;
        float* spectrum;
        float* snrSlow;
        float* prevGain;
        float* prevMag;
        float* nu;
        float* v;
        float* lsaGain;
        float* gainFloor;
        float* e1Work;                  // one value per listed bin, in list order
        int* e1Bins;
        int* log10Bins;

        float alpha, oneMinusAlpha, beta, oneMinusBeta;
        float lsaGainPerNuBelowTable;   // nu * this is the gain wherever v is at or below the E1 table
        float lastProtectedBin;
        float transientMix, oneMinusTransientMix;
        float levelGate, amount;
        bool delta, nrActive;
    };

    /** Everything up to the LSA gain and the gain floor, and those two wherever they follow
        without E1 or a logarithm; the bins that need either are listed for the scalar passes. */
    template <typename V>
    void estimate (const RuleFrame& f, int k, int& numE1Bins, int& numLog10Bins) noexcept
    {
        const V magnitude = V::load (f.magnitude + k);
        const V noise = V::load (f.noise + k);

        const V noisePower = noise * noise + 1.0e-12f;
        const V posteriorSnr = magnitude * magnitude / noisePower;
        const V slowSnr = f.oneMinusBeta * posteriorSnr + f.beta * V::load (f.snrSlow + k);
        slowSnr.store (f.snrSlow + k);

        const V previousClean = V::load (f.prevGain + k) * V::load (f.prevMag + k);
        const V decisionDirected = f.alpha * (previousClean * previousClean) / noisePower;

        const V maximumLikelihood = maxOf (posteriorSnr - 1.0f, V (0.0f));
        const V prioriSnr = select (posteriorSnr > 5.0f * (decisionDirected + 1.0f),
                                    maximumLikelihood,
                                    f.oneMinusAlpha * maximumLikelihood + decisionDirected);

        const V nu = prioriSnr / (prioriSnr + 1.0f);
        const V v = nu * posteriorSnr;
        nu.store (f.nu + k);
        v.store (f.v + k);

        // lookupE1 gives E1(1e-4) at and below 1e-4 (NaN included) and 0 from 50 on. Between,
        // the bin is listed and keeps nu for now, which is no more than its LSA gain (E1 > 0 there).
        const auto belowTable = ! (v > e1TableLowest);
        const auto pastTable = v >= e1TableEnd;
        const V lsaGainOrLess = select (belowTable, nu * f.lsaGainPerNuBelowTable, nu);
        lsaGainOrLess.store (f.lsaGain + k);
        appendBins (f.e1Bins, numE1Bins, k, ! (belowTable | pastTable));

        // The SNR weight is 0 up to 1 and 1 from 10 on; where the tilt is 0.05 the floor is 0.05
        // whatever the weight, as long as that is a number. And the floor does not matter where
        // even its value at weight 1 lies under the LSA gain: any value up to that one will do.
        const V tilt = V::load (f.floorTilt + k);
        const V weight = select (slowSnr >= slowSnrForFullTilt, V (1.0f), V (0.0f));
        const V highestFloor = (tilt - untiltedGainFloor) * 1.0f + untiltedGainFloor;   // the floor at weight 1, as computed below
        const auto floorKnown = (slowSnr <= 1.0f) | (slowSnr >= slowSnrForFullTilt)
                              | ((tilt == untiltedGainFloor) & (slowSnr < slowSnrForFullTilt))
                              | (lsaGainOrLess > highestFloor);
        ((tilt - untiltedGainFloor) * weight + untiltedGainFloor).store (f.gainFloor + k);
        appendBins (f.log10Bins, numLog10Bins, k, ! floorKnown);
    }

    /** From the two candidate gains to the applied gain and the memory for the next frame. */
    template <typename V>
    void apply (const RuleFrame& f, int k) noexcept
    {
        const V lsaGain = V::load (f.lsaGain + k);
        const V gainFloor = V::load (f.gainFloor + k);

        V g = select (gainFloor > lsaGain, gainFloor, minOf (V (1.0f), lsaGain));
        g = select (V::binIndex (k) <= f.lastProtectedBin, V (1.0f), g);
        g = g * f.oneMinusTransientMix + f.transientMix;

        V applied = 1.0f;

        if (! f.delta)
        {
            const V noise = V::load (f.noise + k);
            const auto gateOpen = V (f.levelGate) > noise;

            // Both relaxations are skipped together where no bin of the group is above the gate.
            if (laneBits (gateOpen) != 0)
            {
                const V hearing = clampToUnit ((V::load (f.athCurve + k) / (noise + 1.0e-10f) - 2.0f) * 0.25f);
                g = select (gateOpen, g + (1.0f - g) * hearing, g);

                const auto maskOpen = (V::load (f.snrSlow + k) >= 3.0f) & gateOpen;

                if (laneBits (maskOpen) != 0)
                {
                    const V masking = clampToUnit ((V::load (f.maskThreshold + k) / (noise + 1.0e-10f) - 4.0f) * 0.1f);
                    g = select (maskOpen, g + (1.0f - g) * masking, g);
                }
            }

            applied = 1.0f - (1.0f - g) * f.amount;
        }
        else if (f.nrActive)
        {
            applied = 1.0f - (1.0f - g) * f.amount;
        }

        scalePairs (f.spectrum + 2 * k, applied);

        g.store (f.prevGain + k);
        V::load (f.magnitude + k).store (f.prevMag + k);
    }
} // namespace

NoiseSuppressor::NoiseSuppressor()
    : snrSlow (numBins, 10.0f), prevGain (numBins, 1.0f), prevMag (numBins, 0.0f),
      nuWork (numBins), vWork (numBins), lsaWork (numBins), floorWork (numBins), e1Work (numBins),
      e1Bins (numBins + 3), log10Bins (numBins + 3)
{
    buildLookupTables();

    // Over each span of v the bound is the factor at the span's start, where it is largest (E1
    // falls as v rises), with room for the last-place wobble of the library's log2 and exp.
    lsaFactorBounds.resize (static_cast<size_t> (boundSpan (e1TableEnd) + 1));

    const auto firstSpanBits = floatBits (e1TableLowest) >> boundSpanShift;

    for (size_t span = 0; span < lsaFactorBounds.size(); ++span)
    {
        const auto startBits = static_cast<uint32_t> (firstSpanBits + span) << boundSpanShift;
        float start;
        std::memcpy (&start, &startBits, sizeof (start));

        const float e1 = lookupE1 (start);
        lsaFactorBounds[span] = (e1 > 0.0f ? std::exp (0.5f * e1) : 1.0f) * 1.0001f;
    }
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
    RuleFrame f;
    f.magnitude = frame.magnitude;
    f.noise = profile;
    f.maskThreshold = frame.maskThreshold;
    f.floorTilt = tables.floorTilt.data();
    f.athCurve = tables.athCurve.data();
    f.spectrum = frame.spectrum;
    f.snrSlow = snrSlow.data();
    f.prevGain = prevGain.data();
    f.prevMag = prevMag.data();
    f.nu = nuWork.data();
    f.v = vWork.data();
    f.lsaGain = lsaWork.data();
    f.gainFloor = floorWork.data();
    f.e1Work = e1Work.data();
    f.e1Bins = e1Bins.data();
    f.log10Bins = log10Bins.data();

    f.alpha = tables.coefficients.ddAlpha;
    f.oneMinusAlpha = 1.0f - f.alpha;
    f.beta = tables.coefficients.snrSlowCoef;
    f.oneMinusBeta = 1.0f - f.beta;

    const float e1BelowTable = lookupE1 (0.0f);
    f.lsaGainPerNuBelowTable = e1BelowTable > 0.0f ? std::exp (0.5f * e1BelowTable) : 1.0f;

    f.lastProtectedBin = static_cast<float> (tables.protectBins);
    f.transientMix = std::min (0.25f, frame.transient);
    f.oneMinusTransientMix = 1.0f - f.transientMix;
    f.levelGate = 0.01f * frame.envelope;
    f.amount = frame.amount;
    f.delta = frame.delta;
    f.nrActive = frame.nrActive;

    int numE1Bins = 0, numLog10Bins = 0;
    int k = 0;
#if KX3_SIMD_SSE2
    for (; k + FourBins::width <= numBins; k += FourBins::width)
        estimate<FourBins> (f, k, numE1Bins, numLog10Bins);
#endif
    for (; k < numBins; k += OneBin::width)
        estimate<OneBin> (f, k, numE1Bins, numLog10Bins);

    // The library's exp and log10 cannot be done four at a time, so they run here, in tight loops
    // over only the bins that need them. E1 is 0 from v = 50 on and the clamped log10 is 0 up to 1
    // and 1 from 10 on: the library is called only where its result is not already known exactly.
    for (int i = 0; i < numLog10Bins; ++i)
    {
        const auto bin = static_cast<size_t> (f.log10Bins[i]);
        const float snrWeight = std::clamp (std::log10 (f.snrSlow[bin]), 0.0f, 1.0f);
        f.gainFloor[bin] = (f.floorTilt[bin] - untiltedGainFloor) * snrWeight + untiltedGainFloor;
    }

    // Nor where the floor is sure to win: nu times the bound on exp (E1 / 2) already lies under it.
    // Those bins keep nu as their LSA gain, no more than nu times the bound, so the floor still wins.
    int numExact = 0;

    for (int i = 0; i < numE1Bins; ++i)
    {
        const int bin = f.e1Bins[i];
        f.e1Bins[numExact] = bin;
        numExact += f.gainFloor[bin] > f.nu[bin] * lsaFactorBound (f.v[bin]) ? 0 : 1;
    }

    // One loop per library function, each bin independent of the one before: the processor overlaps
    // consecutive calls instead of waiting on log2, table and exp in turn for every bin.
    float* const e1 = f.e1Work;

    for (int i = 0; i < numExact; ++i)
        e1[i] = f.v[f.e1Bins[i]];

    platform::log2Of (e1, e1, numExact);

    for (int i = 0; i < numExact; ++i)
        e1[i] = 0.5f * lookupE1FromLog2 (e1[i]);

    platform::expOf (e1, e1, numExact);

    // E1 is never below 0, so exp (E1 / 2) is never below 1, and where it is 1, nu times it is
    // nu: only a factor above 1 changes the gain, as only an E1 above 0 did.
    for (int i = 0; i < numExact; ++i)
    {
        const auto bin = static_cast<size_t> (f.e1Bins[i]);
        f.lsaGain[bin] = e1[i] > 1.0f ? f.nu[bin] * e1[i] : f.nu[bin];
    }

    k = 0;
#if KX3_SIMD_SSE2
    for (; k + FourBins::width <= numBins; k += FourBins::width)
        apply<FourBins> (f, k);
#endif
    for (; k < numBins; k += OneBin::width)
        apply<OneBin> (f, k);
}

} // namespace kx3
