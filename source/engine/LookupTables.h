#pragma once

namespace kx3
{
/** Process-wide tables behind fastLog10() and lookupE1(). Filled once by buildLookupTables();
    read-only afterwards, so every engine of every plug-in instance shares them. */
constexpr int lookupTableSize = 1025;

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
float lookupE1 (float v) noexcept;

/** E1(x) computed directly in single precision; the series is used up to x = 1, a continued
    fraction above. This is what the table holds at its sample points. */
float exponentialIntegralE1 (float x) noexcept;

} // namespace kx3
