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
    std::uint32_t found = 0;

    for (int i = 0; i < count; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, data + i, sizeof (bits));
        found |= (std::uint32_t) ((bits & 0x7f800000u) == 0x7f800000u);
    }

    return found != 0;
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

} // namespace kx3
