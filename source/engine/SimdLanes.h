#pragma once

#include <algorithm>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define KX3_SIMD_SSE2 1
#else
 #define KX3_SIMD_SSE2 0
#endif

namespace kx3::simd
{
// Lane types, so that a per-bin rule is written once: FourBins holds four bins in an SSE2
// register, OneBin one bin, for the bin left over (1025 = 4 x 256 + 1) and wherever SSE2 is
// missing. Every operation is the single-precision one a plain per-bin loop does, and every choice
// is a select with the operand order of the std::min, std::max or ?: it replaces, so NaNs and
// signed zeros come out alike too: a rule gives the same bits whichever lane type computes it.

struct OneBin
{
    static constexpr int width = 1;

    struct Mask
    {
        bool on;
    };

    OneBin (float value) noexcept : x (value) {}

    static OneBin load (const float* p) noexcept { return *p; }
    static OneBin binIndex (int k) noexcept { return static_cast<float> (k); }
    void store (float* p) const noexcept { *p = x; }

    float x;
};

inline OneBin operator+ (OneBin a, OneBin b) noexcept { return a.x + b.x; }
inline OneBin operator- (OneBin a, OneBin b) noexcept { return a.x - b.x; }
inline OneBin operator* (OneBin a, OneBin b) noexcept { return a.x * b.x; }
inline OneBin operator/ (OneBin a, OneBin b) noexcept { return a.x / b.x; }
inline OneBin::Mask operator< (OneBin a, OneBin b) noexcept { return { a.x < b.x }; }
inline OneBin::Mask operator> (OneBin a, OneBin b) noexcept { return { a.x > b.x }; }
inline OneBin::Mask operator<= (OneBin a, OneBin b) noexcept { return { a.x <= b.x }; }
inline OneBin::Mask operator>= (OneBin a, OneBin b) noexcept { return { a.x >= b.x }; }
inline OneBin::Mask operator== (OneBin a, OneBin b) noexcept { return { a.x == b.x }; }
inline OneBin::Mask operator& (OneBin::Mask a, OneBin::Mask b) noexcept { return { a.on && b.on }; }
inline OneBin::Mask operator| (OneBin::Mask a, OneBin::Mask b) noexcept { return { a.on || b.on }; }
inline OneBin::Mask operator! (OneBin::Mask a) noexcept { return { ! a.on }; }
inline int laneBits (OneBin::Mask m) noexcept { return m.on ? 1 : 0; }
inline OneBin select (OneBin::Mask m, OneBin a, OneBin b) noexcept { return m.on ? a : b; }
inline OneBin maxOf (OneBin a, OneBin b) noexcept { return std::max (a.x, b.x); }
inline OneBin minOf (OneBin a, OneBin b) noexcept { return std::min (a.x, b.x); }

/** Scales the interleaved (re, im) pairs of the lane's bins. */
inline void scalePairs (float* pairs, OneBin gain) noexcept
{
    pairs[0] *= gain.x;
    pairs[1] *= gain.x;
}

#if KX3_SIMD_SSE2
struct FourBins
{
    static constexpr int width = 4;

    struct Mask
    {
        __m128 bits;
    };

    FourBins (__m128 value) noexcept : x (value) {}
    FourBins (float value) noexcept : x (_mm_set1_ps (value)) {}

    static FourBins load (const float* p) noexcept { return _mm_loadu_ps (p); }
    static FourBins binIndex (int k) noexcept { return _mm_add_ps (_mm_set1_ps (static_cast<float> (k)), _mm_setr_ps (0.0f, 1.0f, 2.0f, 3.0f)); }
    void store (float* p) const noexcept { _mm_storeu_ps (p, x); }

    __m128 x;
};

inline FourBins operator+ (FourBins a, FourBins b) noexcept { return _mm_add_ps (a.x, b.x); }
inline FourBins operator- (FourBins a, FourBins b) noexcept { return _mm_sub_ps (a.x, b.x); }
inline FourBins operator* (FourBins a, FourBins b) noexcept { return _mm_mul_ps (a.x, b.x); }
inline FourBins operator/ (FourBins a, FourBins b) noexcept { return _mm_div_ps (a.x, b.x); }
inline FourBins::Mask operator< (FourBins a, FourBins b) noexcept { return { _mm_cmplt_ps (a.x, b.x) }; }
inline FourBins::Mask operator> (FourBins a, FourBins b) noexcept { return { _mm_cmpgt_ps (a.x, b.x) }; }
inline FourBins::Mask operator<= (FourBins a, FourBins b) noexcept { return { _mm_cmple_ps (a.x, b.x) }; }
inline FourBins::Mask operator>= (FourBins a, FourBins b) noexcept { return { _mm_cmpge_ps (a.x, b.x) }; }
inline FourBins::Mask operator== (FourBins a, FourBins b) noexcept { return { _mm_cmpeq_ps (a.x, b.x) }; }
inline FourBins::Mask operator& (FourBins::Mask a, FourBins::Mask b) noexcept { return { _mm_and_ps (a.bits, b.bits) }; }
inline FourBins::Mask operator| (FourBins::Mask a, FourBins::Mask b) noexcept { return { _mm_or_ps (a.bits, b.bits) }; }
inline FourBins::Mask operator! (FourBins::Mask a) noexcept { return { _mm_xor_ps (a.bits, _mm_castsi128_ps (_mm_set1_epi32 (-1))) }; }
inline int laneBits (FourBins::Mask m) noexcept { return _mm_movemask_ps (m.bits); }

inline FourBins select (FourBins::Mask m, FourBins a, FourBins b) noexcept
{
    return _mm_or_ps (_mm_and_ps (m.bits, a.x), _mm_andnot_ps (m.bits, b.x));
}

// std::max (a, b) is a < b ? b : a, and maxps (b, a) is b > a ? b : a, the same choice for
// every input, NaN and signed zero included; likewise std::min and minps.
inline FourBins maxOf (FourBins a, FourBins b) noexcept { return _mm_max_ps (b.x, a.x); }
inline FourBins minOf (FourBins a, FourBins b) noexcept { return _mm_min_ps (b.x, a.x); }

inline void scalePairs (float* pairs, FourBins gain) noexcept
{
    _mm_storeu_ps (pairs, _mm_mul_ps (_mm_loadu_ps (pairs), _mm_unpacklo_ps (gain.x, gain.x)));
    _mm_storeu_ps (pairs + 4, _mm_mul_ps (_mm_loadu_ps (pairs + 4), _mm_unpackhi_ps (gain.x, gain.x)));
}
#endif

/** std::clamp (x, 0, 1), which is std::min (std::max (x, 0), 1). */
template <typename V>
V clampToUnit (V x) noexcept
{
    return minOf (maxOf (x, V (0.0f)), V (1.0f));
}

} // namespace kx3::simd
