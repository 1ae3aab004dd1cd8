#pragma once

#include "SpectralConstants.h"

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace kx3
{
/** Allocates on 64-byte boundaries, which satisfies every SIMD width the transform may pick. */
template <typename T>
struct SimdAlignedAllocator
{
    using value_type = T;
    static constexpr std::align_val_t alignment { 64 };

    SimdAlignedAllocator() noexcept = default;
    template <typename U>
    SimdAlignedAllocator (const SimdAlignedAllocator<U>&) noexcept {}

    T* allocate (std::size_t n) { return static_cast<T*> (::operator new (n * sizeof (T), alignment)); }
    void deallocate (T* p, std::size_t) noexcept { ::operator delete (p, alignment); }

    template <typename U>
    bool operator== (const SimdAlignedAllocator<U>&) const noexcept { return true; }
    template <typename U>
    bool operator!= (const SimdAlignedAllocator<U>&) const noexcept { return false; }
};

/** Floats on 64-byte boundaries: what RealFft reads and writes. */
using AlignedFloats = std::vector<float, SimdAlignedAllocator<float>>;

/** The engine's 2048-point real transforms, in the layout the rest of the engine reads:

    - forward() turns `frameSize` samples into bins 0 .. numBins - 1 as interleaved (re, im)
      pairs, `spectrumFloats` floats, unnormalised (a full-scale sine at a bin centre has the
      magnitude frameSize / 2);
    - inverse() turns such a spectrum back into `frameSize` samples, unnormalised: forward then
      inverse gives frameSize times the input. The caller applies inverseScale, a power of two
      and so exact wherever it is applied, together with whatever it multiplies by anyway (the
      engine's synthesis window). Only the real parts of bins 0 and numBins - 1 count; the
      spectrum serves as scratch space and is left undefined.

    Both buffers must be 64-byte aligned (AlignedFloats is) and distinct. Construction plans the
    transforms and may allocate and lock, so it belongs outside the audio thread; forward() and
    inverse() neither allocate nor lock and may run on several threads at once, each object on
    its own buffers. Planning is deterministic, so equal inputs give bit-identical outputs in
    every object and every run on the same machine. */
class RealFft
{
public:
    RealFft();
    ~RealFft();

    void forward (const float* samples, float* spectrum) const noexcept;
    void inverse (float* spectrum, float* samples) const noexcept;

    /** What turns inverse()'s output into the original samples. */
    static constexpr float inverseScale = 1.0f / static_cast<float> (spectral::frameSize);

private:
    struct Plans;
    std::unique_ptr<Plans> plans;

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;
};

} // namespace kx3
