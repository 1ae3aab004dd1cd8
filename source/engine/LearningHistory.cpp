#include "LearningHistory.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

namespace kx3
{
namespace
{
    inline void prefetch (const float* address) noexcept
    {
       #if defined (__GNUC__)
        __builtin_prefetch (address);
       #else
        (void) address;
       #endif
    }

    /** Moves `count` values up by `shift` places (shift > 0; the two ranges may overlap), from
        the top down, eight at a time, each eight read in full before any is written: whatever the
        shift, a write only lands above every value still to be read. The stretches a merge moves
        are short (a long run holds up to 1024 values, split by up to 32 new ones), where a call
        to the C library's memmove costs more than the copy, two to three times as much with some
        C libraries. */
    inline void moveUp (float* values, int count, int shift) noexcept
    {
        constexpr int chunk = 8;
        int i = count;

        for (; i >= chunk; i -= chunk)
        {
            float held[chunk];

            for (int j = 0; j < chunk; ++j)
                held[j] = values[i - chunk + j];

            for (int j = 0; j < chunk; ++j)
                values[i - chunk + shift + j] = held[j];
        }

        for (; i > 0; --i)
            values[i - 1 + shift] = values[i - 1];
    }

    /** For each of `numValues` values, the index of the first of `count` ascending values that is
        greater (std::upper_bound). The steps are branch-free, because where a new value lands is
        unpredictable, and the searches run side by side, one step for all of them at a time, so
        that they overlap instead of each waiting on its own loads. */
    inline void findInsertPositions (const float* sorted, int count, const float* values, int numValues,
                                     int* positions) noexcept
    {
        std::fill (positions, positions + numValues, 0);

        for (int n = count; n > 1;)
        {
            const int half = n / 2;
            for (int j = 0; j < numValues; ++j)
                positions[j] += sorted[positions[j] + half] <= values[j] ? half : 0;
            n -= half;
        }

        if (count > 0)
            for (int j = 0; j < numValues; ++j)
                positions[j] += sorted[positions[j]] <= values[j] ? 1 : 0;
    }

    inline float rankOfTwoRuns (const float* a, int countA, const float* b, int countB, int index) noexcept
    {
        // Of the index + 1 smallest values, `taken` come from b and the rest from a. b's next value
        // belongs with them while it is below the last value of a it would push out, which holds
        // for every count below `taken` and for none above: counting the counts for which it holds
        // finds `taken` with loads and comparisons that do not wait on one another.
        const int fewest = std::max (0, index + 1 - countA);
        const int most = std::min (countB, index + 1);
        int taken = fewest;

        for (int j = fewest; j < most; ++j)
            taken += b[j] < a[index - j] ? 1 : 0;

        // a[-1] and b[-1] are -inf: a run that gives nothing gives nothing to the maximum.
        return std::max (a[index - taken], b[taken - 1]);
    }
} // namespace

void LearningHistory::reserve()
{
    if (! longRuns.empty())
        return;

    longRuns.resize ((size_t) numBins * longStride, 0.0f);
    recentRuns.resize ((size_t) recentTurns * binsPerTurn * recentStride, 0.0f);
    halvingScratch.resize ((size_t) capacity);

    // The value below each run: what a rank reads when it takes nothing from a run, and what the
    // insert into a short run reads as the neighbour of its first slot.
    for (int k = 0; k < numBins; ++k)
    {
        longRun (k)[-1] = -std::numeric_limits<float>::infinity();
        recentRun (k)[-1] = -std::numeric_limits<float>::infinity();
    }
}

void LearningHistory::clear() noexcept
{
    count = 0;
    stride = 1;
    recordsSinceMerged = 0;
    std::fill (std::begin (recentCount), std::end (recentCount), 0);
}

void LearningHistory::offer (const float* smoothed, int frameIndex) noexcept
{
    if (longRuns.empty() || frameIndex % stride != 0)
        return;

    if (count == capacity)
    {
        halve();

        if (frameIndex % stride != 0)
            return;
    }

    record (smoothed);
}

void LearningHistory::halve() noexcept
{
    // Keep every second value of each sorted row and record half as often from now on, so the
    // rows stay an even sample of the whole pass.
    for (int k = 0; k < numBins; ++k)
        halveBin (k, recentCount[k % recentTurns]);

    std::fill (std::begin (recentCount), std::end (recentCount), 0);
    recordsSinceMerged = 0;
    count = capacity / 2;
    stride *= 2;
}

void LearningHistory::record (const float* smoothed) noexcept
{
    // One turn of bins merges per recorded frame. The first turns come round after fewer values
    // than the others, which spreads the merges evenly from the start.
    const int turn = (recentTurns - ++recordsSinceMerged % recentTurns) % recentTurns;

    // The long runs about to be merged are rarely still in cache: ask for them now, so that they
    // arrive while the short runs take their values.
    const int longCount = count - recentCount[turn];
    for (int k = turn; k < numBins; k += recentTurns)
        for (int i = 0; i < longCount; i += 16)
            prefetch (longRun (k) + i);

    recordRecent (smoothed);
    ++count;

    for (int k = turn; k < numBins; k += recentTurns)
        mergeRecent (k, recentCount[turn]);

    recentCount[turn] = 0;
}

void LearningHistory::recordRecent (const float* smoothedOfBin) noexcept
{
    // Each short run takes its new value branch-free, four slots at a time: since the run is
    // ascending, slot i becomes min (its own value, max (its lower neighbour, the new value)),
    // which keeps the values not above the new one, puts the new one in the first slot above them
    // and moves the rest up by one. The free slots hold +inf (written when a run starts, and kept
    // by the rule), and the -inf below the run is the missing neighbour of the first slot. The
    // bins of one turn hold the same number of values, so the loops run the same length bin after
    // bin.
    constexpr float infinity = std::numeric_limits<float>::infinity();
    float* run = recentRuns.data() + recentPad;

    for (int turn = 0; turn < recentTurns; ++turn, run += (size_t) binsPerTurn * recentStride)
    {
        const int held = recentCount[turn];
        const float* smoothed = smoothedOfBin + turn;
        const int bins = (numBins - turn + recentTurns - 1) / recentTurns;
        recentCount[turn] = held + 1;

        if (held == 0)
        {
            float* first = run;

            for (int b = 0; b < bins; ++b, smoothed += recentTurns, first += recentStride)
            {
                std::fill (first + 1, first + recentCapacity, infinity);
                first[0] = *smoothed;
            }

            continue;
        }

        float* top = run + 4 * (held / 4);

        for (int b = 0; b < bins; ++b, smoothed += recentTurns, top += recentStride)
        {
            const float value = *smoothed;

            for (float* slot = top; slot >= top - 4 * (held / 4); slot -= 4)
            {
                float own[4], below[4];

                for (int i = 0; i < 4; ++i)
                {
                    own[i] = slot[i];
                    below[i] = slot[i - 1];
                }

                for (int i = 0; i < 4; ++i)
                {
                    const float atLeast = value > below[i] ? value : below[i];
                    slot[i] = atLeast < own[i] ? atLeast : own[i];
                }
            }
        }
    }
}

void LearningHistory::mergeRecent (int bin, int recentValues) noexcept
{
    float* h = longRun (bin);
    const float* recent = recentRun (bin);
    const int longCount = count - recentValues;

    int position[recentCapacity];
    findInsertPositions (h, longCount, recent, recentValues, position);

    // In place from the top: each stretch of the long run moves up by the number of recent values
    // that land above it.
    int end = longCount;

    for (int j = recentValues - 1; j >= 0; --j)
    {
        const int from = position[j];
        moveUp (h + from, end - from, j + 1);
        h[from + j] = recent[j];
        end = from;
    }
}

void LearningHistory::halveBin (int bin, int recentValues) noexcept
{
    // The two runs are merged into the scratch row, stretch by stretch, and every second value of
    // that is kept: one long loop, which the compiler vectorises, instead of a loop per stretch.
    float* h = longRun (bin);
    const float* recent = recentRun (bin);
    const int longCount = capacity - recentValues;

    int position[recentCapacity];
    findInsertPositions (h, longCount, recent, recentValues, position);

    float* merged = halvingScratch.data();
    int start = 0;

    for (int j = 0; j < recentValues; ++j)
    {
        const int end = position[j];
        std::memcpy (merged + start + j, h + start, (size_t) (end - start) * sizeof (float));
        merged[end + j] = recent[j];
        start = end;
    }

    std::memcpy (merged + start + recentValues, h + start, (size_t) (longCount - start) * sizeof (float));

    for (int i = 0; i < capacity / 2; ++i)
        h[i] = merged[2 * i];
}

float LearningHistory::at (int bin, int index) const noexcept
{
    const int recentValues = recentCount[bin % recentTurns];
    return rankOfTwoRuns (longRun (bin), count - recentValues, recentRun (bin), recentValues, index);
}

void LearningHistory::rankInto (int index, float* destination) const noexcept
{
    // Turn by turn: the bins of a turn have runs of the same lengths, so their searches take the
    // same steps.
    for (int turn = 0; turn < recentTurns; ++turn)
    {
        const int recentValues = recentCount[turn];
        const int longCount = count - recentValues;
        const float* recent = recentRun (turn);

        for (int k = turn; k < numBins; k += recentTurns, recent += recentStride)
            destination[k] = rankOfTwoRuns (longRun (k), longCount, recent, recentValues, index);
    }
}

float LearningHistory::rankInTwoRuns (const float* a, int countA, const float* b, int countB, int index) noexcept
{
    return rankOfTwoRuns (a, countA, b, countB, index);
}

float* LearningHistory::firstAbove (float* sorted, int count, float value) noexcept
{
    int position;
    findInsertPositions (sorted, count, &value, 1, &position);
    return sorted + position;
}

} // namespace kx3
