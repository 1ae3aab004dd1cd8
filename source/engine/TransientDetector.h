#pragma once

#include <vector>

namespace kx3
{
/** Spectral flux of the newest frame against the previous one, mapped to 0..1: a rise of a
    quarter of the spectrum's total reads 0, a rise of 40 % or more reads 1. */
class TransientDetector
{
public:
    TransientDetector();

    void reset() noexcept;

    /** True when a NaN or infinity has got into the memory kept from frame to frame. */
    bool hasNonFiniteState() const noexcept;

    /** Measures the frame and remembers it as the previous frame of the next call. */
    float measure (const float* magnitude) noexcept;

    std::vector<float> prevMagnitude;
};

} // namespace kx3
