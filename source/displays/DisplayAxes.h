#pragma once

#include <algorithm>
#include <cmath>

namespace kx3::axes
{
/** The analyser's frequency axis: logarithmic, 20 Hz at the left edge and 20 kHz at the right.
    The spectrum, the EQ curve and the scale all place frequencies with it, so a bell's node sits
    over the spectrum's peak it shapes. */
constexpr float lowestFrequency = 20.0f;
constexpr float highestFrequency = 20000.0f;
constexpr float logFrequencySpan = 6.90776f;   // ln (20000 / 20)

inline float frequencyToX (float frequency, float width) noexcept
{
    return width * std::log (std::max (lowestFrequency, frequency) / lowestFrequency) / logFrequencySpan;
}

inline float xToFrequency (float x, float width) noexcept
{
    return lowestFrequency * std::exp (logFrequencySpan * x / width);
}

/** The EQ gain axis: ±18 dB over the full height, 0 dB half a pixel below the middle. */
constexpr float gainRangeDb = 18.0f;

inline float gainToY (float gainDb, float height) noexcept
{
    return height / 2.0f - (gainDb / gainRangeDb) * (height / 2.0f) + 0.5f;
}

inline float yToGain (float y, float height) noexcept
{
    return (height / 2.0f + 0.5f - y) * gainRangeDb / (height / 2.0f);
}

} // namespace kx3::axes
