#pragma once

#include "SimdLanes.h"
#include "VectorDispatch.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace kx3::portable
{
/** exp and log2 in single precision, evaluated in double precision and rounded once. The double
    result lies within a few parts in 10^16 of the true value, far inside the half unit of a
    float's last place, so the float is the correctly rounded one but where the true value falls
    within about 10^-8 of its last place of a halfway point between two floats: the same value
    a careful C library returns (glibc's are correctly rounded in all but such cases too).

    They stand in for a platform library that is slow (MinGW-w64's x87 code takes five to seven
    times glibc's time) without changing what the engine computes; PlatformMath.h chooses. The
    array functions take two values at a time in SSE2's double lanes, through the very operations
    the single-value functions do, four at a time in AVX's where the processor has AVX2. */

namespace detail
{
    inline double fromBits (std::uint64_t bits) noexcept
    {
        double d;
        std::memcpy (&d, &bits, sizeof d);
        return d;
    }

    inline std::uint64_t toBits (double d) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &d, sizeof bits);
        return bits;
    }

    // 2^r = e^(r ln 2) for |r| <= 1/2: Taylor to the 13th power; the first term left out is
    // below 2e-17.
    constexpr double exp2Series[] = { 1.0,
                                      0.693147180559945309417,      // ln 2
                                      0.240226506959100712334,      // ln^2 2 / 2!
                                      0.0555041086648215799531,     // ln^k 2 / k!
                                      0.00961812910762847716198,
                                      0.00133335581464284434234,
                                      1.54035303933816099544e-4,
                                      1.52527338040598402800e-5,
                                      1.32154867901443094884e-6,
                                      1.01780860092396997275e-7,
                                      7.05491162080112332988e-9,
                                      4.44553827187081149760e-10,
                                      2.56784359934882051420e-11,
                                      1.36914888539041288809e-12 };

    constexpr double log2OfE = 1.4426950408889634074;
    constexpr double sqrtTwo = 1.4142135623730951;
    constexpr double roundingShift = 6755399441055744.0;   // 1.5 * 2^52

    /** 2^t for t within [-1020, 1020]. */
    inline double exp2InRange (double t) noexcept
    {
        // Round t to the nearest integer n by adding 1.5 * 2^52: n lands in the low bits.
        const double shifted = t + roundingShift;
        const auto n = static_cast<std::int64_t> (toBits (shifted) & 0xfffffffffffffULL) - (std::int64_t) 0x8000000000000LL;
        const double r = t - (shifted - roundingShift);   // within [-1/2, 1/2]

        double p = exp2Series[13];
        for (int k = 12; k >= 0; --k)
            p = p * r + exp2Series[k];

        return p * fromBits (static_cast<std::uint64_t> (n + 1023) << 52);
    }

   #if KX3_HAS_VECTOR_DISPATCH
    /** The array functions below, four values at a time, for processors with AVX2. */
    void expAvx2 (const float* in, float* out, int n) noexcept;
    void log2Avx2 (const float* in, float* out, int n) noexcept;
   #endif
} // namespace detail

/** e^x, rounded to single precision. */
inline float exp (float x) noexcept
{
    if (x != x)
        return x;

    // Beyond these limits the float is infinite or zero whatever the digits; within them the
    // double neither overflows nor loses precision to underflow.
    const double t = static_cast<double> (x) * detail::log2OfE;
    const double clamped = t > 200.0 ? 200.0 : (t < -200.0 ? -200.0 : t);
    return static_cast<float> (detail::exp2InRange (clamped));
}

/** log2 x, rounded to single precision. */
inline float log2 (float x) noexcept
{
    if (! (x > 0.0f))
        return x == 0.0f ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();

    if (x == std::numeric_limits<float>::infinity())
        return x;

    // x = m 2^e with m within [sqrt 1/2, sqrt 2); a float's value, subnormal or not, is a
    // normal double.
    const auto bits = detail::toBits (static_cast<double> (x));
    auto e = static_cast<int> ((bits >> 52) & 0x7ff) - 1023;
    double m = detail::fromBits ((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);

    if (m > detail::sqrtTwo)
    {
        m *= 0.5;
        ++e;
    }

    // ln m = 2 atanh s with s = (m - 1) / (m + 1), |s| <= 0.1716: the odd series to s^23, the
    // first term left out below 1e-19 of the sum.
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double p = 1.0 / 23.0;
    for (int k = 21; k >= 1; k -= 2)
        p = p * s2 + 1.0 / k;

    const double lnM = 2.0 * s * p;
    return static_cast<float> (static_cast<double> (e) + lnM * detail::log2OfE);
}

/** out[i] = exp (in[i]) for n values, the same bits as the single-value function, two values at
    a time in SSE2's double lanes, four in AVX's (out may be in). */
inline void exp (const float* in, float* out, int n) noexcept
{
   #if KX3_HAS_VECTOR_DISPATCH
    if (vector::avx2InUse())
        return detail::expAvx2 (in, out, n);
   #endif

    int i = 0;
   #if KX3_SIMD_SSE2
    const auto half = [] (__m128 x) noexcept
    {
        const __m128d t = _mm_mul_pd (_mm_cvtps_pd (x), _mm_set1_pd (detail::log2OfE));
        const __m128d clamped = _mm_min_pd (_mm_max_pd (t, _mm_set1_pd (-200.0)), _mm_set1_pd (200.0));
        const __m128d shift = _mm_set1_pd (detail::roundingShift);
        const __m128d shifted = _mm_add_pd (clamped, shift);
        const __m128i k = _mm_sub_epi64 (_mm_and_si128 (_mm_castpd_si128 (shifted), _mm_set1_epi64x (0xfffffffffffffLL)),
                                         _mm_set1_epi64x (0x8000000000000LL));
        const __m128d r = _mm_sub_pd (clamped, _mm_sub_pd (shifted, shift));

        __m128d p = _mm_set1_pd (detail::exp2Series[13]);
        for (int j = 12; j >= 0; --j)
            p = _mm_add_pd (_mm_mul_pd (p, r), _mm_set1_pd (detail::exp2Series[j]));

        const __m128d scale = _mm_castsi128_pd (_mm_slli_epi64 (_mm_add_epi64 (k, _mm_set1_epi64x (1023)), 52));
        return _mm_cvtpd_ps (_mm_mul_pd (p, scale));
    };

    for (; i + 4 <= n; i += 4)
    {
        const __m128 x = _mm_loadu_ps (in + i);
        const __m128 y = _mm_movelh_ps (half (x), half (_mm_movehl_ps (x, x)));
        const __m128 nan = _mm_cmpunord_ps (x, x);   // NaN stays NaN
        _mm_storeu_ps (out + i, _mm_or_ps (_mm_and_ps (nan, x), _mm_andnot_ps (nan, y)));
    }
   #endif
    for (; i < n; ++i)
        out[i] = exp (in[i]);
}

/** out[i] = log2 (in[i]) for n values, the same bits as the single-value function, two values at
    a time in SSE2's double lanes, four in AVX's (out may be in). */
inline void log2 (const float* in, float* out, int n) noexcept
{
   #if KX3_HAS_VECTOR_DISPATCH
    if (vector::avx2InUse())
        return detail::log2Avx2 (in, out, n);
   #endif

    int i = 0;
   #if KX3_SIMD_SSE2
    const auto half = [] (__m128 x) noexcept
    {
        const __m128i bits = _mm_castpd_si128 (_mm_cvtps_pd (x));

        // The exponent field as a double, exactly: its bits under those of 2^52.
        const __m128d field = _mm_sub_pd (_mm_castsi128_pd (_mm_or_si128 (_mm_srli_epi64 (bits, 52), _mm_set1_epi64x (0x4330000000000000LL))),
                                          _mm_set1_pd (4503599627370496.0));
        __m128d e = _mm_sub_pd (field, _mm_set1_pd (1023.0));
        __m128d m = _mm_castsi128_pd (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi64x (0x000fffffffffffffLL)),
                                                    _mm_set1_epi64x (0x3ff0000000000000LL)));
        const __m128d above = _mm_cmpgt_pd (m, _mm_set1_pd (detail::sqrtTwo));
        m = _mm_or_pd (_mm_and_pd (above, _mm_mul_pd (m, _mm_set1_pd (0.5))), _mm_andnot_pd (above, m));
        e = _mm_add_pd (e, _mm_and_pd (above, _mm_set1_pd (1.0)));

        const __m128d one = _mm_set1_pd (1.0);
        const __m128d s = _mm_div_pd (_mm_sub_pd (m, one), _mm_add_pd (m, one));
        const __m128d s2 = _mm_mul_pd (s, s);
        __m128d p = _mm_set1_pd (1.0 / 23.0);
        for (int k = 21; k >= 1; k -= 2)
            p = _mm_add_pd (_mm_mul_pd (p, s2), _mm_set1_pd (1.0 / k));

        const __m128d lnM = _mm_mul_pd (_mm_mul_pd (_mm_set1_pd (2.0), s), p);
        return _mm_cvtpd_ps (_mm_add_pd (e, _mm_mul_pd (lnM, _mm_set1_pd (detail::log2OfE))));
    };

    for (; i + 4 <= n; i += 4)
    {
        const __m128 x = _mm_loadu_ps (in + i);
        const __m128 y = _mm_movelh_ps (half (x), half (_mm_movehl_ps (x, x)));

        // Zero, negative, infinite and NaN inputs, which the series does not cover, are rare:
        // the single-value function gives them their values.
        const __m128 special = _mm_or_ps (_mm_cmpnlt_ps (_mm_setzero_ps(), x),
                                          _mm_cmpeq_ps (x, _mm_set1_ps (std::numeric_limits<float>::infinity())));
        const int lanes = _mm_movemask_ps (special);
        float inputs[4];
        _mm_storeu_ps (inputs, x);
        _mm_storeu_ps (out + i, y);

        if (lanes != 0)
            for (int lane = 0; lane < 4; ++lane)
                if ((lanes >> lane) & 1)
                    out[i + lane] = log2 (inputs[lane]);
    }
   #endif
    for (; i < n; ++i)
        out[i] = log2 (in[i]);
}
} // namespace kx3::portable
