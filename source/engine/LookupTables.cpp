#include "LookupTables.h"

#include "VectorDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace kx3
{
float lookupTableDetail::e1Table[lookupTableSize];

namespace
{
    using lookupTableDetail::e1Table;
    using lookupTableDetail::log2Of1eMinus4;
    using lookupTableDetail::log2RangeTo50;

    float log10Table[lookupTableSize];
    float log10Slope[lookupTableSize - 1];   // log10Table[i + 1] - log10Table[i]
    std::once_flag buildOnce;

    double e1ContinuedFraction (double x)
    {
        // Modified Lentz evaluation of E1(x) = e^-x / (x + 1 - 1 / (x + 3 - 4 / (x + 5 - ...))).
        constexpr double tiny = 1.0e-300;
        double b = x + 1.0;
        double c = 1.0 / tiny;
        double d = 1.0 / b;
        double h = d;

        for (int i = 1; i < 200; ++i)
        {
            const double an = -static_cast<double> (i) * i;
            b += 2.0;
            d = 1.0 / (an * d + b);
            c = b + an / c;
            const double delta = c * d;
            h *= delta;

            if (std::abs (delta - 1.0) < 1.0e-15)
                break;
        }

        return h * std::exp (-x);
    }
} // namespace

float exponentialIntegralE1 (float x) noexcept
{
    if (x <= 1.0f)
    {
        float e1 = -0.5772157f - std::log (x);
        float term = 1.0f;

        for (int m = 1; m <= 12; ++m)
        {
            term = term * (-x) / static_cast<float> (m);
            e1 -= term / static_cast<float> (m);
        }

        return e1;
    }

    return static_cast<float> (e1ContinuedFraction (static_cast<double> (x)));
}

void buildLookupTables()
{
    std::call_once (buildOnce, []
    {
        for (int i = 0; i < lookupTableSize; ++i)
            log10Table[i] = std::log10 (1.0f + static_cast<float> (i) * (1.0f / 1024.0f));

        for (int i = 0; i + 1 < lookupTableSize; ++i)
            log10Slope[i] = log10Table[i + 1] - log10Table[i];

        for (int i = 0; i < lookupTableSize; ++i)
        {
            const float exponent = static_cast<float> (i) * (1.0f / 1024.0f) * log2RangeTo50 + log2Of1eMinus4;
            e1Table[i] = exponentialIntegralE1 (std::exp2 (exponent));
        }
    });
}

const float* getE1Table() noexcept { return e1Table; }

namespace
{
    /** Where x falls on the mantissa table: its entry, the fraction of the way to the next one,
        and the octave's share of the logarithm. */
    struct Log10Position
    {
        int index;
        float fraction, octaves;
    };

    inline Log10Position log10PositionOf (float x) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        const int exponent = static_cast<int> ((bits >> 23) & 0xffu) - 127;
        bits = (bits & 0x007fffffu) | 0x3f800000u;

        float mantissa;
        std::memcpy (&mantissa, &bits, sizeof (mantissa));

        const float a = (mantissa - 1.0f) * 1024.0f;
        int i = static_cast<int> (a);
        i = i < 0 ? 0 : (i > 1023 ? 1023 : i);

        return { i, a - static_cast<float> (i), static_cast<float> (exponent) * 0.30103f };
    }

    /** The logarithm at a position; for x > 0 only (the callers choose -38.5 otherwise). */
    inline float log10At (const Log10Position& p) noexcept
    {
        return log10Table[p.index] + log10Slope[p.index] * p.fraction + p.octaves;
    }
} // namespace

float fastLog10 (float x) noexcept
{
    return x > 0.0f ? log10At (log10PositionOf (x)) : -38.5f;
}

namespace
{
    KX3_VECTOR_KERNEL void log10Of (const float* x, float* result, int count) noexcept
    {
        // The positions and the final choice in loops that vectorise; only the table reads, which
        // have no vector form on the baseline instruction set, are done one value at a time.
        constexpr int blockSize = 256;
        int index[blockSize];
        float fraction[blockSize], octaves[blockSize], logarithm[blockSize];

        for (int start = 0; start < count; start += blockSize)
        {
            const int n = std::min (blockSize, count - start);
            const float* in = x + start;

            for (int k = 0; k < n; ++k)
            {
                const auto p = log10PositionOf (in[k]);
                index[k] = p.index;
                fraction[k] = p.fraction;
                octaves[k] = p.octaves;
            }

            for (int k = 0; k < n; ++k)
                logarithm[k] = log10At ({ index[k], fraction[k], octaves[k] });

            for (int k = 0; k < n; ++k)
                result[start + k] = in[k] > 0.0f ? logarithm[k] : -38.5f;
        }
    }
} // namespace

void fastLog10 (const float* x, float* result, int count) noexcept
{
    KX3_VECTOR_DISPATCH (log10Of, x, result, count);
}

} // namespace kx3
