#pragma once

#include "PortableMath.h"

#include <cmath>

// The C library's single-precision exp and log2 over arrays, where the engine calls them for
// many bins a hop; the one place that asks which platform this is. glibc's are fast, and the
// Linux build keeps them. MinGW-w64's take five to seven times as long (x87 code, a value at a
// time), so the Windows build uses the portable ones, which round the same way as a careful
// library: the two builds' outputs differ by float rounding in a few bins in a million.

namespace kx3::platform
{
#if defined (_WIN32)
inline void expOf (const float* in, float* out, int n) noexcept    { portable::exp (in, out, n); }
inline void log2Of (const float* in, float* out, int n) noexcept   { portable::log2 (in, out, n); }
#else
inline void expOf (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = std::exp (in[i]);
}

inline void log2Of (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = std::log2 (in[i]);
}
#endif
} // namespace kx3::platform
