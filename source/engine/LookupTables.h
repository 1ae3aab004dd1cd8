#pragma once

#include <cstdint>
#include <cstring>

namespace kx3
{
/** The process-wide table behind lookupE1(). Filled once by buildLookupTables(); read-only
    afterwards, so every engine of every plug-in instance shares it. */
constexpr int lookupTableSize = 1025;

/** Fills the table; does the work only once per process and is safe to call from any thread. */
void buildLookupTables();

/** e1Table[i] = E1 (x_i) at 1025 log-spaced points x_i from 1e-4 to 50. */
const float* getE1Table() noexcept;

/** Log10 by exponent extraction plus a short series for the mantissa (within 2e-6 of log10);
    -38.5 for x <= 0 and NaN. Branch-free and inline, so loops over a spectrum vectorise. */
inline float fastLog10 (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const float exponent = static_cast<float> (static_cast<int> ((bits >> 23) & 0xffu) - 127);
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    float mantissa;   // in [1, 2)
    std::memcpy (&mantissa, &bits, sizeof (mantissa));

    // ln m = 2 atanh (s) with s = (m - 1) / (m + 1) in [0, 1/3): five odd terms leave < 1e-6.
    const float s = (mantissa - 1.0f) / (mantissa + 1.0f);
    const float s2 = s * s;
    const float lnMantissa = 2.0f * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f)))));
    const float log10 = lnMantissa * 0.43429448f + exponent * 0.30103f;
    return x > 0.0f ? log10 : -38.5f;
}

/** The exponential integral E1(v), interpolated on a log2 axis: E1(1e-4) below 1e-4, 0 from 50. */
float lookupE1 (float v) noexcept;

/** E1(x) computed directly in single precision; the series is used up to x = 1, a continued
    fraction above. This is what the table holds at its sample points. */
float exponentialIntegralE1 (float x) noexcept;

} // namespace kx3
