#pragma once

#include "EngineTables.h"

#include <atomic>
#include <cstddef>
#include <vector>

namespace kx3
{
/** One learning pass: counts eight seconds of audio above a level gate, accumulates per-bin
    statistics of the smoothed power from every frame, and condenses them into a noise profile.

    The history of smoothed powers per bin (for the lower quartile) is kept sorted as it grows and
    is bounded: it holds at most `historyCapacity` values per bin. When it is full, every second
    value is dropped and from then on only every second frame is recorded (then every fourth, and
    so on), so the history stays an even sample of the whole pass. Its storage is reserved once, by reserve() on
    the message thread, and kept, so no pass allocates on the audio thread.

    Each bin's history is held as two sorted runs: a long one, and a short one of at most
    `recentCapacity` recent values that lives in a small block of its own. A new value only enters
    the short run; a bin's short run is merged into its long run when full. Bins are merged in
    turns, a few dozen per frame, so that no frame pays for all of them. The history as a whole
    (what historyAt() reads, what the quartile and the halving see) is the union of the two runs.

    Only frames made entirely of blocks that count towards the pass (louder than the gate) enter
    the statistics: audio before the noise starts, a silent channel or a pause adds nothing. */
class NoiseLearner
{
public:
    static constexpr int historyCapacity = 1024;

    /** Longest run of recent values per bin, and so the number of turns in which the bins merge
        them into their long runs. A multiple of four. */
    static constexpr int recentCapacity = 32;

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

    /** Sizes the history storage once; message thread (the engine's prepare). */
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

    int historySize() const noexcept { return historyCount; }

    /** The value of rank `index` (0 = smallest, below historySize()) among the values held for `bin`. */
    float historyAt (int bin, int index) const noexcept;

    std::atomic<bool> learning { false };
    std::atomic<int> learnRemaining { 0 };
    std::atomic<int> learnTotal { 0 };
    std::atomic<float> learnProgress { 0.0f };

    int learnFrames = 0;
    std::vector<float> learnSmoothed, learnMin, learnMax, learnMean, learnVariance;
    float noiseScale = 2.0f;

    /** Resets the statistics and counters as reset() of the engine does (learning off). */
    void resetStatistics() noexcept;

    /** The first of `count` ascending values that is greater than `value` (end if none). */
    static float* firstAbove (float* sorted, int count, float value) noexcept;

    /** The value of rank `index` in the union of two ascending runs (index < countA + countB). Each
        run must be preceded by a -inf (a[-1], b[-1]), as the learner's runs are. */
    static float rankInTwoRuns (const float* a, int countA, const float* b, int countB, int index) noexcept;

private:
    static constexpr int recentTurns = recentCapacity;   // bins k, k + turns, ... merge in the same frame
    static constexpr int binsPerTurn = (spectral::numBins + recentTurns - 1) / recentTurns;
    static constexpr int recentPad = 4;                  // before each short run; its last float is -inf
    static constexpr int recentStride = recentPad + recentCapacity;

    void recordHistory() noexcept;
    void recordRecent() noexcept;
    void mergeRecent (int bin, int recentValues) noexcept;
    void halveHistory (int bin, int recentValues) noexcept;

    // Each long run follows a cache line of its own, whose last float is -inf (the value below
    // the run). Without that line the runs would lie whole pages apart, and the same place of
    // every run, and of every bin of a turn, would fall into the same few cache sets.
    static constexpr int historyPad = 16;
    static constexpr int historyStrideFloats = historyPad + historyCapacity;

    static std::size_t historyOffset (int bin) noexcept { return (std::size_t) bin * historyStrideFloats + historyPad; }
    float* historyOf (int bin) noexcept { return learnHistory.data() + historyOffset (bin); }
    const float* historyOf (int bin) const noexcept { return learnHistory.data() + historyOffset (bin); }

    static std::size_t recentOffset (int bin) noexcept
    {
        const int slot = (bin % recentTurns) * binsPerTurn + bin / recentTurns;
        return (std::size_t) slot * recentStride + recentPad;
    }

    float* recentOf (int bin) noexcept { return learnRecent.data() + recentOffset (bin); }
    const float* recentOf (int bin) const noexcept { return learnRecent.data() + recentOffset (bin); }

    std::vector<float> learnHistory;   // numBins long runs of up to historyCapacity values, each sorted
    std::vector<float> learnRecent;    // numBins short runs, grouped by turn, each sorted
    std::vector<float> halvingScratch; // one row, both runs merged, while it is halved
    int recentCount[recentTurns] {};   // values in the short runs of the bins of each turn
    int recordsSinceMerged = 0;        // values recorded since every short run was last empty
    int historyCount = 0;              // values per bin currently held, both runs together
    int historyStride = 1;             // one value kept per this many frames
};

} // namespace kx3
