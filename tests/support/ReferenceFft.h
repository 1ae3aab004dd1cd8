#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace kx3::test
{
/** A plain radix-2 FFT in double precision, written out in the textbook way: a reference for
    measuring the engine's output that shares no code with the engine's own transforms. The size
    must be a power of two. */
inline void referenceFft (std::vector<std::complex<double>>& x)
{
    const auto n = x.size();

    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;

        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;

        j ^= bit;

        if (i < j)
            std::swap (x[i], x[j]);
    }

    for (size_t length = 2; length <= n; length <<= 1)
    {
        const auto angle = -2.0 * M_PI / (double) length;
        const std::complex<double> step (std::cos (angle), std::sin (angle));

        for (size_t start = 0; start < n; start += length)
        {
            std::complex<double> w (1.0, 0.0);

            for (size_t k = 0; k < length / 2; ++k, w *= step)
            {
                const auto even = x[start + k], odd = w * x[start + k + length / 2];
                x[start + k] = even + odd;
                x[start + k + length / 2] = even - odd;
            }
        }
    }
}
} // namespace kx3::test
