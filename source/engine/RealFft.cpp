// The only file that knows which library computes the transforms.

#include "RealFft.h"

#include <fftw3.h>

#include <mutex>
#include <new>

namespace kx3
{
using namespace spectral;

namespace
{
    /** FFTW's planner and plan destruction share global state and are not thread-safe; every
        plan in the process is made and destroyed under this lock. Execution needs none. */
    std::mutex& plannerMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    /** FFTW_ESTIMATE chooses the algorithm from the size alone. Timed planning (FFTW_MEASURE)
        may choose differently from run to run, which changes the rounding and so makes two
        renders of the same file differ; at this size it is no faster. */
    constexpr unsigned planningFlags = FFTW_ESTIMATE;
}

struct RealFft::Plans
{
    ~Plans()
    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        if (forward != nullptr)
            fftwf_destroy_plan (forward);
        if (inverse != nullptr)
            fftwf_destroy_plan (inverse);
    }

    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

RealFft::RealFft() : plans (std::make_unique<Plans>())
{
    // Planned on buffers with the alignment every caller's buffers have, so that the new-array
    // execute functions may use the same SIMD code on them.
    AlignedFloats samples ((size_t) frameSize, 0.0f), spectrum ((size_t) spectrumFloats, 0.0f);
    auto* bins = reinterpret_cast<fftwf_complex*> (spectrum.data());

    const std::lock_guard<std::mutex> lock (plannerMutex());
    plans->forward = fftwf_plan_dft_r2c_1d (frameSize, samples.data(), bins, planningFlags);
    plans->inverse = fftwf_plan_dft_c2r_1d (frameSize, bins, samples.data(), planningFlags);

    if (plans->forward == nullptr || plans->inverse == nullptr)
        throw std::bad_alloc();
}

RealFft::~RealFft() = default;

void RealFft::forward (const float* samples, float* spectrum) const noexcept
{
    // FFTW takes a non-const input array but leaves an out-of-place r2c input untouched.
    fftwf_execute_dft_r2c (plans->forward, const_cast<float*> (samples), reinterpret_cast<fftwf_complex*> (spectrum));
}

void RealFft::inverse (float* spectrum, float* samples) const noexcept
{
    fftwf_execute_dft_c2r (plans->inverse, reinterpret_cast<fftwf_complex*> (spectrum), samples);
}

} // namespace kx3
