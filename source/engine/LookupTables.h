#pragma once

#include <cmath>

namespace kx3
{
/** Process-wide tables behind fastLog10() and lookupE1(). Filled once by buildLookupTables();
    read-only afterwards, so every engine of every plug-in instance shares them. */
constexpr int lookupTableSize = 1025;

/** The range lookupE1() tabulates: E1 (e1TableLowest) below it, 0 from e1TableEnd on. */
constexpr float e1TableLowest = 1.0e-4f;
constexpr float e1TableEnd = 50.0f;

/** Fills both tables; does the work only once per process and is safe to call from any thread. */
void buildLookupTables();

/** e1Table[i] = E1 (x_i) at 1025 log-spaced points x_i from 1e-4 to 50. */
const float* getE1Table() noexcept;

/** Log10 by exponent extraction plus a linearly interpolated mantissa table; -38.5 for x <= 0. */
float fastLog10 (float x) noexcept;

/** fastLog10 of `count` values at once (result may be x itself), each exactly what the one-value
    call gives; the display levels of a whole spectrum go through it every frame. */
void fastLog10 (const float* x, float* result, int count) noexcept;

/** The exponential integral E1(v), interpolated on a log2 axis: E1(1e-4) below 1e-4, 0 from 50. */
inline float lookupE1 (float v) noexcept;

/** E1(x) computed directly in single precision; the series is used up to x = 1, a continued
    fraction above. This is what the table holds at its sample points. */
float exponentialIntegralE1 (float x) noexcept;

//==============================================================================
// lookupE1 is inline: the gain rule runs it for most bins of every frame, and a call per bin
// cost about as much as the interpolation.
namespace lookupTableDetail
{
    extern float e1Table[lookupTableSize];

    constexpr float log2Of1eMinus4 = -13.287712f;
    constexpr float log2RangeTo50 = 18.931568f;  // log2 (50) - log2 (1e-4)
} // namespace lookupTableDetail

/** lookupE1 (v) for v inside the table, over 1e-4 and under 50, from std::log2 (v): for callers
    that take the logarithms of many values in one loop before interpolating. */
inline float lookupE1FromLog2 (float log2OfV) noexcept
{
    using namespace lookupTableDetail;

    const float t = (log2OfV - log2Of1eMinus4) / log2RangeTo50 * 1024.0f;
    int i = static_cast<int> (t);
    i = i < 0 ? 0 : (i > 1023 ? 1023 : i);

    return e1Table[i] + (e1Table[i + 1] - e1Table[i]) * (t - static_cast<float> (i));
}

inline float lookupE1 (float v) noexcept
{
    if (! (v > e1TableLowest))   // also catches NaN
        return lookupTableDetail::e1Table[0];

    if (v >= e1TableEnd)
        return 0.0f;

    return lookupE1FromLog2 (std::log2 (v));
}

} // namespace kx3
