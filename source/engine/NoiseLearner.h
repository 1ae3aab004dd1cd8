#pragma once

#include "EngineTables.h"
#include "LearningHistory.h"

#include <atomic>
#include <cstddef>
#include <vector>

namespace kx3
{
/** One learning pass: counts eight seconds of audio above a level gate, accumulates per-bin
    statistics of the smoothed power from every frame, and condenses them into a noise profile.
    The smoothed powers are also kept, sorted and bounded, in a LearningHistory, from which the
    profile takes each bin's lower quartile.

    Only frames made entirely of blocks that count towards the pass (louder than the gate) enter
    the statistics: audio before the noise starts, a silent channel or a pause adds nothing. */
class NoiseLearner
{
public:
    /** A pass ends when this much audio has counted towards it. */
    static constexpr double passSeconds = 8.0;

    /** A block counts when its peak exceeds this fraction of the recent peak level (the
        envelope) and this fixed floor, -80 dBFS: below it a block is taken for silence. */
    static constexpr float gateFractionOfEnvelope = 0.1f;
    static constexpr float gateFloor = 1.0e-4f;

    /** Largest real or imaginary part a frame may hold to be learned from: its power and squared
        deviation from the mean then stay finite in single precision. Audio at full scale stays
        below 1024; anything near this limit is a broken signal, not noise. */
    static constexpr float largestLearnableComponent = 1.0e9f;

    NoiseLearner();

    /** Sizes the history's storage once; message thread (the engine's prepare). */
    void reserve();

    /** Clears the statistics and starts counting `sampleRate` x 8 samples. Allocates only if
        reserve() was never called. */
    void begin (double sampleRate);

    /** Adds one frame's interleaved spectrum to the statistics. A frame too large to be learned
        from is left out; returns whether the frame was taken. */
    bool accumulate (const float* spectrum, const EngineCoefficients& coefficients) noexcept;

    /** The level a block's peak must exceed to count towards the pass. */
    static float gateFor (float envelope) noexcept;

    /** The per-block countdown: a block that counts brings the pass nearer its end. Returns true
        when this block ends the pass; learning is then off. */
    bool countDown (int numSamples, bool blockCounts) noexcept;

    /** Builds the profile from the statistics; the caller marks it ready. */
    void finalise (float* profile, const EngineTables& tables, float envelope) noexcept;

    /** Forgets the frames of the pass that just ended (the history storage is kept). */
    void clearHistory() noexcept;

    const LearningHistory& getHistory() const noexcept { return history; }

    std::atomic<bool> learning { false };
    std::atomic<int> learnRemaining { 0 };
    std::atomic<int> learnTotal { 0 };
    std::atomic<float> learnProgress { 0.0f };

    int learnFrames = 0;
    std::vector<float> learnSmoothed, learnMin, learnMax, learnMean, learnVariance;
    float noiseScale = 2.0f;

    /** Resets the statistics and counters as reset() of the engine does (learning off). */
    void resetStatistics() noexcept;

private:
    LearningHistory history;
};

} // namespace kx3
