#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace kx3::editorScale
{
/** How large the editor is shown, as a multiple of its standard 945 × 462 size: the standard
    size up to twice it, for users who need larger controls and text. */
constexpr float standard = 1.0f;
constexpr float largest = 2.0f;

/** `scale` brought into standard … largest; anything that is not a number shows the standard size. */
inline float clamped (float scale) noexcept
{
    return std::isfinite (scale) ? juce::jlimit (standard, largest, scale) : standard;
}
} // namespace kx3::editorScale
