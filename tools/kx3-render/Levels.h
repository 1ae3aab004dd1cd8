#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kx3::render
{
/** Level measurements shared by the summaries, the demo and the tests.

    Levels are in dBFS relative to a full-scale sine: a sine of peak 1.0 (RMS 1/sqrt 2) reads
    0 dBFS, so an RMS value r reads 20 log10 (r sqrt 2). */
namespace levels
{
    /** RMS over all channels of samples [start, end). */
    double rms (const juce::AudioBuffer<float>& buffer, int start, int end);

    /** The largest absolute sample of one channel over [start, end). */
    float peak (const juce::AudioBuffer<float>& buffer, int channel, int start, int end);

    /** RMS value to dBFS (full-scale sine = 0 dBFS); silence gives -inf. */
    double rmsToDbfs (double rmsValue);

    /** The RMS level, in dBFS, of noise whose per-bin magnitudes are `profile`, over the band
        from `profileBandLowHz` to `profileBandHighHz` (or the Nyquist frequency if lower).

        The profile holds magnitudes of the 2048-point transform of Hann-windowed frames (a
        full-scale sine at a bin centre reads about 512). By Parseval's relation a stationary
        signal of variance s^2 gives E|X_k|^2 summed over all 2048 bins = 2048 s^2 sum(w^2), and
        sum(w^2) = 767.625 for this window; the 1025 stored bins are half of a conjugate-symmetric
        spectrum, so s^2 = 2 sum_k profile_k^2 / (2048 x 767.625). A full-scale sine put through
        this formula (its bin of 511.75 and two neighbours of 255.9) gives s^2 = 0.5, i.e. 0 dBFS.

        The band leaves out the top of the spectrum because the learner raises every bin to a
        weighted threshold of hearing, which climbs steeply above about 14 kHz: there the profile
        says where hearing ends, not how loud the noise was. */
    double profileLevelDbfs (const float* profile, int numBins, double sampleRate);

    constexpr double profileBandLowHz = 20.0;
    constexpr double profileBandHighHz = 12000.0;
} // namespace levels

} // namespace kx3::render
