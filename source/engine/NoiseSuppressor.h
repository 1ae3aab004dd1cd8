#pragma once

#include "EngineTables.h"

#include <vector>

namespace kx3
{
/** The per-bin noise suppression rule: a log-spectral-amplitude gain with a decision-directed
    a-priori SNR, a frequency- and SNR-dependent floor, protected low bins, a transient guard and
    relaxation where the noise lies under the threshold of hearing or the signal's own masking
    threshold; then the user's amount. Holds the rule's memory from frame to frame. */
class NoiseSuppressor
{
public:
    NoiseSuppressor();

    /** snrSlow 10, prevGain 1, prevMag 0. */
    void reset() noexcept;

    /** True when a NaN or infinity has got into the memory kept from frame to frame. */
    bool hasNonFiniteState() const noexcept;

    struct Frame
    {
        float* spectrum = nullptr;              // interleaved bins 0..1024, scaled in place
        const float* magnitude = nullptr;
        const float* maskThreshold = nullptr;
        float envelope = 0.0f;                  // block peak envelope, linear
        float transient = 0.0f;
        float amount = 0.0f;
        bool delta = false;                     // DELTA: the unrelaxed rule, nothing relaxed away
        bool nrActive = false;                  // profile ready and amount above 1e-6
    };

    void process (const Frame& frame, const float* profile, const EngineTables& tables) noexcept;

    std::vector<float> snrSlow, prevGain, prevMag;
};

} // namespace kx3
