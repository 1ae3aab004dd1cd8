#pragma once

#include "SpectralConstants.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kx3
{
/** The two display spectra an engine publishes every frame (0..1 over 90 dB below magnitude
    1024), guarded by a lock of their own. Both the audio thread and the editor only ever try the lock:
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

    /** Editor side: copies both spectra (spectral::numBins levels each) if the lock is free;
        false (nothing copied) otherwise. */
    bool tryCopy (float* input, float* output) const noexcept;

    /** Replaces both spectra with these levels (spectral::numBins each), waiting for the lock.
        The editor's tests and benchmark show chosen levels through it, which no signal yields
        exactly; the audio thread never calls it. */
    void publishLevels (const float* inputLevels, const float* outputLevels);

    /** Runs `whileHeld` with the lock taken, as a reader that takes its time would: the only way
        to show that the audio thread and the editor skip a frame or a tick rather than wait. */
    template <typename Function>
    void holdLockWhile (Function&& whileHeld) const
    {
        const juce::ScopedLock lock (analysisLock);
        whileHeld();
    }

private:
    juce::CriticalSection analysisLock;
    std::vector<float> inputSpectrum, outputSpectrum, inputSpectrumPending;
};

} // namespace kx3
