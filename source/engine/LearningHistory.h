#pragma once

#include "SpectralConstants.h"

#include <cstddef>
#include <vector>

namespace kx3
{
/** The smoothed powers of a learning pass, per bin, kept sorted as they arrive so that any rank
    (the lower quartile) can be read at the end of the pass without sorting.

    It holds at most `capacity` values per bin. When it is full, every second value is dropped and
    from then on only every second frame is recorded (then every fourth, and so on), so the history
    stays an even sample of the whole pass. Its storage is reserved once, by reserve() on the
    message thread, and kept, so recording never allocates on the audio thread.

    Each bin's values are held as two sorted runs: a long one, and a short one of at most
    `recentCapacity` recent values in a small block of its own. A new value only enters the short
    run, which costs a few vector steps; a bin's short run is merged into its long run when full.
    Bins merge in turns, a few dozen per frame, so that no frame pays for all of them. The history
    as a whole (what at() and rankInto() read, what the halving sees) is the union of the two. */
class LearningHistory
{
public:
    static constexpr int capacity = 1024;

    /** Longest run of recent values per bin, and so the number of turns in which the bins merge
        them into their long runs. A multiple of four. */
    static constexpr int recentCapacity = 32;

    /** Sizes the storage once; message thread. Later calls do nothing. */
    void reserve();

    /** Forgets every value (the storage is kept). */
    void clear() noexcept;

    /** Offers frame `frameIndex` of the pass (0, 1, 2 ...): one smoothed power per bin. It is
        recorded when the current stride takes it; without reserve() nothing is. */
    void offer (const float* smoothed, int frameIndex) noexcept;

    /** Values held per bin. */
    int size() const noexcept { return count; }

    /** The value of rank `index` (0 = smallest, below size()) among those held for `bin`. */
    float at (int bin, int index) const noexcept;

    /** The value of rank `index` of every bin, into `destination` (one per bin). */
    void rankInto (int index, float* destination) const noexcept;

    /** The first of `count` ascending values that is greater than `value` (end if none). */
    static float* firstAbove (float* sorted, int count, float value) noexcept;

    /** The value of rank `index` in the union of two ascending runs (index < countA + countB). Each
        run must be preceded by a -inf (a[-1], b[-1]), as the history's runs are. */
    static float rankInTwoRuns (const float* a, int countA, const float* b, int countB, int index) noexcept;

private:
    static constexpr int numBins = spectral::numBins;
    static constexpr int recentTurns = recentCapacity;   // bins k, k + turns, ... merge in the same frame
    static constexpr int binsPerTurn = (numBins + recentTurns - 1) / recentTurns;
    static constexpr int recentPad = 4;                  // before each short run; its last float is -inf
    static constexpr int recentStride = recentPad + recentCapacity;

    void record (const float* smoothed) noexcept;
    void recordRecent (const float* smoothed) noexcept;
    void halve() noexcept;
    void mergeRecent (int bin, int recentValues) noexcept;
    void halveBin (int bin, int recentValues) noexcept;

    // Each long run follows a cache line of its own, whose last float is -inf (the value below
    // the run). Without that line the runs would lie whole pages apart, and the same place of
    // every run, and of every bin of a turn, would fall into the same few cache sets.
    static constexpr int longPad = 16;
    static constexpr int longStride = longPad + capacity;

    static std::size_t longOffset (int bin) noexcept { return (std::size_t) bin * longStride + longPad; }
    float* longRun (int bin) noexcept { return longRuns.data() + longOffset (bin); }
    const float* longRun (int bin) const noexcept { return longRuns.data() + longOffset (bin); }

    static std::size_t recentOffset (int bin) noexcept
    {
        const int slot = (bin % recentTurns) * binsPerTurn + bin / recentTurns;
        return (std::size_t) slot * recentStride + recentPad;
    }

    float* recentRun (int bin) noexcept { return recentRuns.data() + recentOffset (bin); }
    const float* recentRun (int bin) const noexcept { return recentRuns.data() + recentOffset (bin); }

    std::vector<float> longRuns;       // numBins long runs of up to capacity values, each sorted
    std::vector<float> recentRuns;     // numBins short runs, grouped by turn, each sorted
    std::vector<float> halvingScratch; // one row, both runs merged, while it is halved
    int recentCount[recentTurns] {};   // values in the short runs of the bins of each turn
    int recordsSinceMerged = 0;        // values recorded since every short run was last empty
    int count = 0;                     // values per bin currently held, both runs together
    int stride = 1;                    // one value kept per this many frames
};

} // namespace kx3
