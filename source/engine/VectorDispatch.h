#pragma once

#include <atomic>

/** The few loops that run over whole spectra every hop are built twice: for the baseline x86-64
    instruction set and for AVX2, and each call takes the version the processor runs. AVX2 alone
    brings no fused multiply-add, so both versions compute every value identically; the wider
    one only does it in fewer instructions.

    A loop is written once, as a KX3_VECTOR_KERNEL function, and called through
    KX3_VECTOR_DISPATCH (kernel, arguments...). The kernel is inlined into both callers: the
    plain one and a lambda compiled for AVX2. The choice is made by the caller, not by the
    loader (GCC's target_clones needs ifunc, which Windows' executable format lacks), so both
    platforms build the same way.

    The sanitizer builds define KX3_NO_VECTOR_DISPATCH and build the baseline only; other
    processors and compilers do too. */

#if defined(__x86_64__) && defined(__GNUC__) && ! defined(KX3_NO_VECTOR_DISPATCH)
 #define KX3_HAS_VECTOR_DISPATCH 1
#else
 #define KX3_HAS_VECTOR_DISPATCH 0
#endif

namespace kx3::vector
{
/** Whether this processor runs AVX2 code (and this build has AVX2 versions to run). */
bool processorHasAvx2() noexcept;

/** The kernels' AVX2 versions run on processors that have it, unless a test asked for the
    baseline: the switch lets one test compare both versions on the same processor. It is read
    with each call, so it must not change while an engine is processing. */
void allowAvx2 (bool allowed) noexcept;

namespace detail
{
    extern std::atomic<bool> avx2InUse;
}

inline bool avx2InUse() noexcept
{
    return detail::avx2InUse.load (std::memory_order_relaxed);
}
} // namespace kx3::vector

#if KX3_HAS_VECTOR_DISPATCH
 // always_inline, so the kernel becomes part of each caller and is compiled for its target.
 #define KX3_VECTOR_KERNEL inline __attribute__ ((always_inline))
 #define KX3_VECTOR_DISPATCH(kernel, ...)                                                        \
     (::kx3::vector::avx2InUse()                                                                 \
          ? [&]() __attribute__ ((target ("avx2"))) { return kernel (__VA_ARGS__); }()           \
          : kernel (__VA_ARGS__))
#else
 #define KX3_VECTOR_KERNEL inline
 #define KX3_VECTOR_DISPATCH(kernel, ...) kernel (__VA_ARGS__)
#endif
