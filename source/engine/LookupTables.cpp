#include "LookupTables.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace kx3
{
namespace
{
    float log10Table[lookupTableSize];
    float e1Table[lookupTableSize];
    std::once_flag buildOnce;

    constexpr float log2Of1eMinus4 = -13.287712f;
    constexpr float log2RangeTo50 = 18.931568f;  // log2 (50) - log2 (1e-4)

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

        for (int i = 0; i < lookupTableSize; ++i)
        {
            const float exponent = static_cast<float> (i) * (1.0f / 1024.0f) * log2RangeTo50 + log2Of1eMinus4;
            e1Table[i] = exponentialIntegralE1 (std::exp2 (exponent));
        }
    });
}

const float* getE1Table() noexcept { return e1Table; }

float fastLog10 (float x) noexcept
{
    if (! (x > 0.0f))
        return -38.5f;

    uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const int exponent = static_cast<int> ((bits >> 23) & 0xffu) - 127;
    bits = (bits & 0x007fffffu) | 0x3f800000u;

    float mantissa;
    std::memcpy (&mantissa, &bits, sizeof (mantissa));

    const float a = (mantissa - 1.0f) * 1024.0f;
    int i = static_cast<int> (a);
    i = i < 0 ? 0 : (i > 1023 ? 1023 : i);

    return log10Table[i] + (log10Table[i + 1] - log10Table[i]) * (a - static_cast<float> (i))
             + static_cast<float> (exponent) * 0.30103f;
}

float lookupE1 (float v) noexcept
{
    if (! (v > 1.0e-4f))   // also catches NaN
        return e1Table[0];

    if (v >= 50.0f)
        return 0.0f;

    const float t = (std::log2 (v) - log2Of1eMinus4) / log2RangeTo50 * 1024.0f;
    int i = static_cast<int> (t);
    i = i < 0 ? 0 : (i > 1023 ? 1023 : i);

    return e1Table[i] + (e1Table[i + 1] - e1Table[i]) * (t - static_cast<float> (i));
}

} // namespace kx3
