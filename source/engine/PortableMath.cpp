/*
 * Computes single-precision exp and log2 over arrays, four floats per step widened to doubles in
 * one AVX register. Each function evaluates a polynomial series in double precision and narrows
 * the results back to float. Leftover elements, and log2's special inputs, go through the
 * single-value functions.
 */
#include "PortableMath.h"

#if KX3_HAS_VECTOR_DISPATCH
 #include <immintrin.h>

namespace kx3::portable::detail
{
// The array functions four values at a time in AVX's double lanes: the operations of the SSE2
// versions, in the same order (AVX2 brings no fused multiply-add), so every value keeps its bits.

__attribute__ ((target ("avx2"))) void expAvx2 (const float* in, float* out, int n) noexcept
{
    // The vector loop handles groups of four; the tail loop takes the last zero to three values.
    int i = 0;

    for (; i + 4 <= n; i += 4)
    {
        const __m128 x = _mm_loadu_ps (in + i);
        // exp(x) is 2^t with t = x * log2OfE, split into an integer power of two and a remainder.
        const __m256d t = _mm256_mul_pd (_mm256_cvtps_pd (x), _mm256_set1_pd (log2OfE));
        // The clamp keeps k + 1023 inside the double exponent range. x = 200 gives t near 288.5,
        // clamped to 200, and the narrowing to float then yields +infinity; x = -200 gives 0.
        const __m256d clamped = _mm256_min_pd (_mm256_max_pd (t, _mm256_set1_pd (-200.0)), _mm256_set1_pd (200.0));
        const __m256d shift = _mm256_set1_pd (roundingShift);
        const __m256d shifted = _mm256_add_pd (clamped, shift);
        // The integer k is read from the low mantissa bits of shifted; r below is what remains of
        // t once that rounded value is taken off.
        const __m256i k = _mm256_sub_epi64 (_mm256_and_si256 (_mm256_castpd_si256 (shifted), _mm256_set1_epi64x (0xfffffffffffffLL)),
                                            _mm256_set1_epi64x (0x8000000000000LL));
        const __m256d r = _mm256_sub_pd (clamped, _mm256_sub_pd (shifted, shift));

        __m256d p = _mm256_set1_pd (exp2Series[13]);
        for (int j = 12; j >= 0; --j)
            p = _mm256_add_pd (_mm256_mul_pd (p, r), _mm256_set1_pd (exp2Series[j]));

        // 2^k is built directly as a double: k plus the bias is shifted into the exponent field.
        const __m256d scale = _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_add_epi64 (k, _mm256_set1_epi64x (1023)), 52));
        const __m128 y = _mm256_cvtpd_ps (_mm256_mul_pd (p, scale));
        // The max and min above turn a NaN t into -200, so without this blend a NaN input would
        // come out as a finite number.
        const __m128 nan = _mm_cmpunord_ps (x, x);   // NaN stays NaN
        _mm_storeu_ps (out + i, _mm_or_ps (_mm_and_ps (nan, x), _mm_andnot_ps (nan, y)));
    }

    for (; i < n; ++i)
        out[i] = exp (in[i]);
}

__attribute__ ((target ("avx2"))) void log2Avx2 (const float* in, float* out, int n) noexcept
{
    int i = 0;

    for (; i + 4 <= n; i += 4)
    {
        const __m128 x = _mm_loadu_ps (in + i);
        // Widening to double is exact and turns float subnormals into normal doubles, so the
        // exponent split below needs no special case for them.
        const __m256i bits = _mm256_castpd_si256 (_mm256_cvtps_pd (x));

        // The exponent field as a double, exactly: its bits under those of 2^52.
        const __m256d field = _mm256_sub_pd (_mm256_castsi256_pd (_mm256_or_si256 (_mm256_srli_epi64 (bits, 52),
                                                                                   _mm256_set1_epi64x (0x4330000000000000LL))),
                                             _mm256_set1_pd (4503599627370496.0));
        __m256d e = _mm256_sub_pd (field, _mm256_set1_pd (1023.0));
        __m256d m = _mm256_castsi256_pd (_mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi64x (0x000fffffffffffffLL)),
                                                          _mm256_set1_epi64x (0x3ff0000000000000LL)));
        // Halving any mantissa above sqrtTwo, and adding one to e, keeps m near 1, so s = (m - 1)
        // / (m + 1) stays small and the series converges fast. Example: x = 3 gives m = 1.5 and
        // then 0.75 with e = 2.
        const __m256d above = _mm256_cmp_pd (m, _mm256_set1_pd (sqrtTwo), _CMP_GT_OS);
        m = _mm256_or_pd (_mm256_and_pd (above, _mm256_mul_pd (m, _mm256_set1_pd (0.5))), _mm256_andnot_pd (above, m));
        e = _mm256_add_pd (e, _mm256_and_pd (above, _mm256_set1_pd (1.0)));

        const __m256d one = _mm256_set1_pd (1.0);
        const __m256d s = _mm256_div_pd (_mm256_sub_pd (m, one), _mm256_add_pd (m, one));
        const __m256d s2 = _mm256_mul_pd (s, s);
        __m256d p = _mm256_set1_pd (1.0 / 23.0);
        // Horner form of the odd series in s up to s^23/23; 2 s p is ln m. For x = 8, m = 1 and s
        // = 0, so the result is exactly e = 3.
        for (int k = 21; k >= 1; k -= 2)
            p = _mm256_add_pd (_mm256_mul_pd (p, s2), _mm256_set1_pd (1.0 / k));

        const __m256d lnM = _mm256_mul_pd (_mm256_mul_pd (_mm256_set1_pd (2.0), s), p);
        _mm_storeu_ps (out + i, _mm256_cvtpd_ps (_mm256_add_pd (e, _mm256_mul_pd (lnM, _mm256_set1_pd (log2OfE)))));

        // Zero, negative, infinite and NaN inputs, which the series does not cover, are rare:
        // the single-value function gives them their values.
        const __m128 special = _mm_or_ps (_mm_cmpnlt_ps (_mm_setzero_ps(), x),
                                          _mm_cmpeq_ps (x, _mm_set1_ps (std::numeric_limits<float>::infinity())));
        // Every lane is stored first so the common path stays branch-free; only the flagged lanes
        // are overwritten.
        const int lanes = _mm_movemask_ps (special);

        if (lanes != 0)
        {
            float inputs[4];
            _mm_storeu_ps (inputs, x);

            for (int lane = 0; lane < 4; ++lane)
                if ((lanes >> lane) & 1)
                    out[i + lane] = log2 (inputs[lane]);
        }
    }

    // The remaining values go through the single-value log2.
    for (; i < n; ++i)
        out[i] = log2 (in[i]);
}
} // namespace kx3::portable::detail
#endif
