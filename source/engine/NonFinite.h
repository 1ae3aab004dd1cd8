#pragma once

#include <cstdint>
#include <cstring>

namespace kx3
{
/** Checks for NaN and infinity by their bit pattern (an exponent of all ones). Integer work, so
    the compiler vectorises the scan, and it stays correct under any floating-point mode. */
inline bool isNonFinite (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return (bits & 0x7f800000u) == 0x7f800000u;
}

inline bool containsNonFinite (const float* data, int count) noexcept
{
    // An all-ones exponent plus one carries into the top bit, which no other exponent reaches;
    // OR-ing those sums is a reduction the compiler vectorises with plain SSE2.
    std::uint32_t carries = 0;

    for (int i = 0; i < count; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, data + i, sizeof (bits));
        carries |= (bits & 0x7f800000u) + 0x00800000u;
    }

    return (carries & 0x80000000u) != 0;
}

/** Replaces every NaN and infinity by zero; returns whether there was any. */
inline bool replaceNonFinite (float* data, int count) noexcept
{
    if (! containsNonFinite (data, count))
        return false;

    for (int i = 0; i < count; ++i)
        if (isNonFinite (data[i]))
            data[i] = 0.0f;

    return true;
}

/** The largest sample magnitude the processing takes. A frame's power summed over a band of
    bins stays within single precision below this; anything larger (some 300 dB above full scale)
    is no audio signal but a fault upstream, and is treated like NaN. */
constexpr float largestUsableSample = 1.0e15f;

/** False for NaN, infinity and anything beyond largestUsableSample. */
inline bool isUsableSample (float x) noexcept
{
    return x <= largestUsableSample && x >= -largestUsableSample;
}

/** Replaces NaN, infinity and samples beyond largestUsableSample by zero. */
inline void replaceUnusableSamples (float* data, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        if (! isUsableSample (data[i]))
            data[i] = 0.0f;
}

} // namespace kx3
