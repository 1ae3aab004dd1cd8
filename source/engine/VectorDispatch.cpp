#include "VectorDispatch.h"

namespace kx3::vector
{
bool processorHasAvx2() noexcept
{
#if KX3_HAS_VECTOR_DISPATCH
    // libgcc fills in what the processor has from a constructor of its own, which may not have
    // run yet when this is first asked during a library's static initialisation.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
#else
    return false;
#endif
}

namespace detail
{
    // Decided when the library loads, so the audio thread only ever reads it.
    std::atomic<bool> avx2InUse { processorHasAvx2() };
}

void allowAvx2 (bool allowed) noexcept
{
    detail::avx2InUse.store (allowed && processorHasAvx2(), std::memory_order_relaxed);
}
} // namespace kx3::vector
