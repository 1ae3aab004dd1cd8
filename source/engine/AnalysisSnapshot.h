#pragma once

#include "SpectralConstants.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kx3
{
/** The two display spectra an engine publishes every frame (0..1 over 90 dB below magnitude
    1024), guarded by `analysisLock`. Both the audio thread and the editor only ever try the lock:
    whoever finds it taken skips that frame or tick rather than wait. */
class AnalysisSnapshot
{
public:
    AnalysisSnapshot();

    /** The levels span this many dB below full scale (spectral::fullScaleMagnitude): 0..1 is
        -90..0 dB. */
    static constexpr float displayRangeDb = 90.0f;

    /** Display level of a magnitude: 1 at 1024 (0 dB) and above, 0 at 90 dB below and less. */
    static float levelOf (float magnitude) noexcept;

    /** levelOf for `count` magnitudes at once (levels may be magnitudes itself). */
    static void levelsOf (const float* magnitudes, float* levels, int count) noexcept;

    /** Audio thread, first step: the newest frame's input spectrum. Outside learning the published
        input spectrum lags by one frame, as the resynthesised frame does. */
    void publishInput (const float* magnitude, bool learning) noexcept;

    /** Audio thread, second step: the spectrum about to be resynthesised (interleaved). */
    void publishOutput (const float* spectrum) noexcept;

    /** Editor side: copies both spectra if the lock is free; false (nothing copied) otherwise. */
    bool tryCopy (float* input, float* output) const noexcept;

    juce::CriticalSection analysisLock;
    std::vector<float> inputSpectrum, outputSpectrum, inputSpectrumPending;
};

} // namespace kx3
