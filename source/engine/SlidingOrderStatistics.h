#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace kx3
{
namespace detail
{
    /** For each byte, the positions of its set bits, lowest first. */
    constexpr std::array<std::array<uint8_t, 8>, 256> makeByteSelectTable() noexcept
    {
        std::array<std::array<uint8_t, 8>, 256> table {};
        for (int byte = 0; byte < 256; ++byte)
        {
            int found = 0;
            for (int bit = 0; bit < 8; ++bit)
                if ((byte >> bit) & 1)
                    table[(size_t) byte][(size_t) found++] = static_cast<uint8_t> (bit);
        }
        return table;
    }

    inline constexpr auto selectInByte = makeByteSelectTable();

    /** A float's bit pattern turned so that unsigned order is float order (negatives reversed,
        positives above them). */
    inline uint32_t orderedKey (float value) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return (bits & 0x80000000u) != 0 ? ~bits : (bits | 0x80000000u);
    }

    inline float valueOfKey (uint32_t key) noexcept
    {
        const uint32_t bits = (key & 0x80000000u) != 0 ? (key & 0x7fffffffu) : ~key;
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }
} // namespace detail

/** The ascending order of one array's values over an index range, found once by a radix sort of
    their bit patterns: every index gets a distinct rank, equal values adjacent ranks (in index
    order, as the sort is stable). */
class ValueRanking
{
public:
    static constexpr int maxValues = 1025;

    /** Ranks values[first .. last] (inclusive, at most maxValues entries). */
    void build (const float* values, int first, int last) noexcept
    {
        const int n = last - first + 1;
        offset = first;

        // Key and index travel together so that a pass moves one word per value, and all four
        // digit counts come from a single read of the keys.
        uint32_t counts[4][256] = {};
        uint64_t* item = items.data();

        for (int i = 0; i < n; ++i)
        {
            const uint32_t key = detail::orderedKey (values[first + i]);
            item[i] = (uint64_t { key } << indexBits) | static_cast<uint64_t> (i);
            ++counts[0][key & 0xffu];
            ++counts[1][(key >> 8) & 0xffu];
            ++counts[2][(key >> 16) & 0xffu];
            ++counts[3][key >> 24];
        }

        uint64_t* itemOut = scratchItems.data();
        item = sortByDigit<0> (item, itemOut, n, counts[0]);
        item = sortByDigit<1> (item, item == items.data() ? scratchItems.data() : items.data(), n, counts[1]);
        item = sortByDigit<2> (item, item == items.data() ? scratchItems.data() : items.data(), n, counts[2]);
        item = sortByDigit<3> (item, item == items.data() ? scratchItems.data() : items.data(), n, counts[3]);

        for (int r = 0; r < n; ++r)
        {
            const auto index = static_cast<size_t> (item[r] & indexMask);
            rankOfIndex[index] = static_cast<uint16_t> (r);
            wordOfIndex[index] = static_cast<uint8_t> (r >> 6);
            // What a window needs to flip this value in or out, worked out once for every window.
            bitOfIndex[index] = uint64_t { 1 } << (r & 63);
            byteCountStepOfIndex[index] = uint64_t { 1 } << (r & 56);
            valueOfRank[(size_t) r] = values[(size_t) first + index];
        }
    }

    int rankOf (int index) const noexcept       { return rankOfIndex[(size_t) (index - offset)]; }
    float valueAt (int rank) const noexcept     { return valueOfRank[(size_t) rank]; }

private:
    static constexpr int indexBits = 16;
    static constexpr uint64_t indexMask = (uint64_t { 1 } << indexBits) - 1;

    /** One stable counting-sort pass on byte `digit` of the keys; returns where the items ended up. */
    template <int digit>
    static uint64_t* sortByDigit (uint64_t* item, uint64_t* itemOut, int n, uint32_t* start) noexcept
    {
        constexpr int shift = indexBits + 8 * digit;

        // A digit that every key shares leaves the order as it is.
        if (n == 0 || start[(item[0] >> shift) & 0xffu] == static_cast<uint32_t> (n))
            return item;

        uint32_t total = 0;
        for (int d = 0; d < 256; ++d)
            total += std::exchange (start[d], total);

        for (int i = 0; i < n; ++i)
            itemOut[start[(item[i] >> shift) & 0xffu]++] = item[i];

        return itemOut;
    }

    int offset = 0;
    std::array<uint64_t, maxValues> items {}, scratchItems {};
    std::array<uint16_t, maxValues> rankOfIndex {};
    std::array<uint8_t, maxValues> wordOfIndex {};
    std::array<uint64_t, maxValues> bitOfIndex {}, byteCountStepOfIndex {};   // see SlidingOrderStatistics
    std::array<float, maxValues> valueOfRank {};

    friend class SlidingOrderStatistics;
};

/** Values at given positions of the ascending order of an array, found by histograms of the
    values' bit patterns that narrow the range holding each position until one bit pattern is
    left. Unlike partitioning, none of its branches depend on how the values compare, so it does
    not stall on mispredicted branches. */
class OrderStatistics
{
public:
    static constexpr int maxValues = 1025;
    static constexpr int maxPositions = 2;

    /** For each t < numPositions (at most maxPositions), results[t] = the value at positions[t]
        (0 <= positions[t] < n) of the ascending order of values[0 .. n - 1] (n <= maxValues).
        Returns false, leaving results alone, when a NaN makes the order undefined. Of equal
        values, -0 and +0 count as different, -0 first. */
    bool find (const float* values, int n, const int* positions, float* results, int numPositions) noexcept
    {
        uint32_t lowest = 0xffffffffu, highest = 0;

        for (int i = 0; i < n; ++i)
        {
            const uint32_t key = detail::orderedKey (values[i]);
            keys[(size_t) i] = key;
            lowest = std::min (lowest, key);
            highest = std::max (highest, key);
        }

        // NaNs sit beyond the infinities.
        if (lowest < detail::orderedKey (-std::numeric_limits<float>::infinity())
            || highest > detail::orderedKey (std::numeric_limits<float>::infinity()))
            return false;

        // The first narrowing is shared by all positions; each then goes on with its own copy.
        const Range range { lowest, highest };
        const int shift = range.bucketShift();
        std::array<int, numBuckets> counts {};

        for (int i = 0; i < n; ++i)
            ++counts[(size_t) range.bucketOf (keys[(size_t) i], shift)];

        int k[maxPositions], bucket[maxPositions], kept[maxPositions] = {};
        for (int t = 0; t < numPositions; ++t)
        {
            k[t] = positions[t];
            bucket[t] = locate (counts, k[t]);
        }

        // One pass copies out the buckets of both positions.
        if (numPositions == 2)
        {
            uint32_t* const first = narrowed[0].data();
            uint32_t* const second = narrowed[1].data();
            for (int i = 0; i < n; ++i)
            {
                const uint32_t key = keys[(size_t) i];
                const int b = range.bucketOf (key, shift);
                first[kept[0]] = key;   // written always, kept only when it belongs: no branch on the data
                second[kept[1]] = key;
                kept[0] += b == bucket[0] ? 1 : 0;
                kept[1] += b == bucket[1] ? 1 : 0;
            }
        }
        else
        {
            for (int t = 0; t < numPositions; ++t)
                kept[t] = keepBucket (keys.data(), narrowed[(size_t) t].data(), n, range, shift, bucket[t]);
        }

        for (int t = 0; t < numPositions; ++t)
            results[t] = detail::valueOfKey (select (narrowed[(size_t) t].data(), kept[t], k[t], range.narrowedTo (bucket[t], shift)));

        return true;
    }

private:
    static constexpr int bucketBits = 8;
    static constexpr int numBuckets = 1 << bucketBits;

    /** Keys lo .. hi inclusive. */
    struct Range
    {
        uint32_t lo, hi;

        /** The shift that spreads the range over at most numBuckets buckets. */
        int bucketShift() const noexcept
        {
            const uint32_t span = hi - lo;
            const int bits = span == 0 ? 0 : 32 - __builtin_clz (span);
            return std::max (0, bits - bucketBits);
        }

        static int bucketOf (uint32_t key, uint32_t low, int shift) noexcept { return static_cast<int> ((key - low) >> shift); }
        int bucketOf (uint32_t key, int shift) const noexcept { return bucketOf (key, lo, shift); }

        Range narrowedTo (int bucket, int shift) const noexcept
        {
            const uint64_t low = uint64_t { lo } + (static_cast<uint64_t> (bucket) << shift);
            const uint64_t high = std::min (uint64_t { hi }, low + (uint64_t { 1 } << shift) - 1);
            return { static_cast<uint32_t> (low), static_cast<uint32_t> (high) };
        }
    };

    /** The bucket holding position k; k becomes the position inside it. */
    static int locate (const std::array<int, numBuckets>& counts, int& k) noexcept
    {
        int bucket = 0;
        while (k >= counts[(size_t) bucket])
            k -= counts[(size_t) bucket++];
        return bucket;
    }

    /** Copies the keys of one bucket, in order, from `from` to `to` (which may be `from`). */
    static int keepBucket (const uint32_t* from, uint32_t* to, int n, Range range, int shift, int bucket) noexcept
    {
        int m = 0;
        for (int i = 0; i < n; ++i)
        {
            const uint32_t key = from[i];
            to[m] = key;   // written always, kept only when it belongs: no branch on the data
            m += Range::bucketOf (key, range.lo, shift) == bucket ? 1 : 0;
        }
        return m;
    }

    /** The key at position k of keys[0 .. n - 1], all of which lie in `range`. */
    static uint32_t select (uint32_t* keys, int n, int k, Range range) noexcept
    {
        for (;;)
        {
            if (range.lo == range.hi)
                return range.lo;

            if (n <= smallEnoughToPartition)
            {
                std::nth_element (keys, keys + k, keys + n);
                return keys[k];
            }

            const int shift = range.bucketShift();
            std::array<int, numBuckets> counts {};
            for (int i = 0; i < n; ++i)
                ++counts[(size_t) range.bucketOf (keys[i], shift)];

            const int bucket = locate (counts, k);
            n = keepBucket (keys, keys, n, range, shift, bucket);
            range = range.narrowedTo (bucket, shift);
        }
    }

    static constexpr int smallEnoughToPartition = 24;

    std::array<uint32_t, maxValues> keys {};
    std::array<std::array<uint32_t, maxValues>, maxPositions> narrowed {};
};

/** The values of an index window [first, last] of a ranked array, optionally with a hole
    [holeFirst, holeLast] cut out of it, held as a set of ranks (one bit each) with a count of set
    bits for every byte. Sliding the window costs a bit flip and a count update per index that
    enters or leaves; an order statistic costs a look at the word the previous one was found in
    (order statistics of overlapping windows lie close together) and a branch-free search of the
    byte counts of that word. */
class SlidingOrderStatistics
{
public:
    /** Starts over with an empty window over the ranked values. */
    void begin (const ValueRanking& newRanking) noexcept
    {
        ranking = &newRanking;
        words.fill (0);
        byteCounts.fill (0);
        state = {};
    }

    /** Moves the window to [newFirst, newLast] (both inclusive, newFirst <= newLast + 1). */
    void moveTo (int newFirst, int newLast) noexcept
    {
        moveTo (newFirst, newLast, newLast + 1, newLast + 1);
    }

    /** Moves the window to [newFirst, newLast] (newFirst <= newLast + 1) without the indices of
        [holeFirst, holeLast] (holeFirst <= holeLast; the hole may reach past either end). */
    void moveTo (int newFirst, int newLast, int holeFirst, int holeLast) noexcept
    {
        const int offset = ranking->offset;
        state = move (state, newFirst - offset, newLast - offset, holeFirst - offset, holeLast - offset);
    }

    /** The value at position `k` (0 <= k < size()) of the ascending order of the window. */
    float valueAtOrder (int k) noexcept
    {
        return select (state, k);
    }

    /** The value at `rank` of the ascending order of the window without the given indices (each
        inside the window, at most three). */
    float rankExcluding (int rank, const int* excludedIndices, int numExcluded) noexcept
    {
        for (int i = 0; i < numExcluded; ++i)
            state.below += flip (excludedIndices[i] - ranking->offset, -1, state.cursor);

        state.count -= numExcluded;
        const float value = select (state, rank);
        state.count += numExcluded;

        for (int i = 0; i < numExcluded; ++i)
            state.below += flip (excludedIndices[i] - ranking->offset, +1, state.cursor);

        return value;
    }

    int size() const noexcept { return state.count; }

    /** For each centre i = from .. to in turn, the median (the upper middle for an even count)
        of the window [max (lo, i - halfWidth (i)), min (hi, i + halfWidth (i))] less i - 1, i and
        i + 1, passed on as emit (i, median); the value at i itself when nothing is left. All of
        lo .. hi must be ranked. Leaves the window where the last centre had it. */
    template <typename HalfWidth, typename Emit>
    void centredMedians (int from, int to, int lo, int hi, HalfWidth halfWidth, Emit emit) noexcept
    {
        const int offset = ranking->offset;
        State s = state;
        int previousWidth = -1;   // no window yet: the first step is never a slide
        bool edgesBehind = false;  // slides leave the pieces' edges to be worked out when needed

        for (int i = from; i <= to; ++i)
        {
            const int w = halfWidth (i);
            const int centre = i - offset;

            // From one centre to the next, a window clear of lo and hi whose width does not
            // change moves each of its four edges by one, so it needs four flips and nothing else.
            if (w == previousWidth && w >= 2 && i - w - 1 >= lo && i + w <= hi)
            {
                s.below += flip (centre - w - 1, -1, s.cursor);
                s.below += flip (centre - 2, +1, s.cursor);
                s.below += flip (centre + 1, -1, s.cursor);
                s.below += flip (centre + w, +1, s.cursor);
                edgesBehind = true;
            }
            else if (w >= 2 && previousWidth >= 2 && i - w >= lo && i + w <= hi
                     && i - 1 - previousWidth >= lo && i - 1 + previousWidth <= hi)
            {
                // Clear of both ends but wider or narrower than before: the hole still moves by
                // one, the outer edges by one plus the change of width.
                s.below += flip (centre - 2, +1, s.cursor);
                s.below += flip (centre + 1, -1, s.cursor);

                int start = centre - 1 - previousWidth, end = centre + previousWidth;
                for (; start < centre - w; ++start)    s.below += flip (start, -1, s.cursor);
                for (; start > centre - w; --start)    s.below += flip (start - 1, +1, s.cursor);
                for (; end < centre + w + 1; ++end)    s.below += flip (end, +1, s.cursor);
                for (; end > centre + w + 1; --end)    s.below += flip (end - 1, -1, s.cursor);

                s.count += 2 * (w - previousWidth);
                edgesBehind = true;
            }
            else
            {
                if (edgesBehind)
                    s = edgesOfSlidWindow (s, centre - 1, previousWidth);

                edgesBehind = false;
                s = move (s, std::max (lo, i - w) - offset, std::min (hi, i + w) - offset, centre - 1, centre + 1);
            }

            previousWidth = w;
            emit (i, s.count > 0 ? select (s, s.count / 2) : ranking->valueAt (ranking->rankOf (i)));
        }

        state = edgesBehind ? edgesOfSlidWindow (s, to - offset, previousWidth) : s;
    }

private:
    static constexpr int numWords = (ValueRanking::maxValues + 63) / 64;

    /** Where the window is, in positions counted from the ranking's first index: two half-open
        pieces, [lowStart, lowEnd) left of the hole and [highStart, highEnd) right of it (an empty
        piece has its end on its start), the set bits they hold, and the word where the last
        order statistic was found with the set bits before it. Kept apart from the bit words so
        that the compiler can hold it in registers while flips write the words. */
    struct State
    {
        int lowStart = 0, lowEnd = 0, highStart = 0, highEnd = 0;
        int count = 0;
        int cursor = 0, below = 0;
    };

    /** The pieces of a window that slid to `centre` with half-width w, clear of both ends. */
    static State edgesOfSlidWindow (State s, int centre, int w) noexcept
    {
        s.lowStart = centre - w;
        s.lowEnd = centre - 1;
        s.highStart = centre + 2;
        s.highEnd = centre + w + 1;
        return s;
    }

    /** Flips the value at `position` in or out; returns the change to the set bits before word
        `cursor`. */
    int flip (int position, int delta, int cursor) noexcept
    {
        const auto p = (size_t) position;
        const unsigned w = ranking->wordOfIndex[p];
        // Count bytes are packed eight to a word, as the bits are: the count of bit r's byte sits
        // at bit (r & 56) of the count word.
        const uint64_t countStep = ranking->byteCountStepOfIndex[p];
        words[w] ^= ranking->bitOfIndex[p];
        byteCounts[w] += delta > 0 ? countStep : (uint64_t) 0 - countStep;
        const int before = w < static_cast<unsigned> (cursor) ? 1 : 0;
        return delta > 0 ? before : -before;
    }

    /** Moves the window to [first, last] less [holeFirst, holeLast], whatever the distance. Each
        edge that moves flips the positions it passes. Flips are their own inverse and counts
        only add, so the order of the flips does not matter, even where two edges pass one
        position. Takes and returns the state by value, so that a caller's copy can stay in
        registers. */
    __attribute__ ((noinline)) State move (State s, int first, int last, int holeFirst, int holeLast) noexcept
    {
        const int end = last + 1;
        const int lowEnd = std::max (first, std::min (end, holeFirst));
        const int highStart = std::min (end, std::max (first, holeLast + 1));

        s.below += moveEdge (s.lowStart, first, -1, s.cursor);
        s.below += moveEdge (s.lowEnd, lowEnd, +1, s.cursor);
        s.below += moveEdge (s.highStart, highStart, -1, s.cursor);
        s.below += moveEdge (s.highEnd, end, +1, s.cursor);
        s.count = (s.lowEnd - s.lowStart) + (s.highEnd - s.highStart);
        return s;
    }

    /** Moves one edge of a piece to `to`; `deltaRising` is what passing a position upwards does
        to the count (+1 for an end, -1 for a start). Returns the change to the set bits before
        word `cursor`. */
    int moveEdge (int& edge, int to, int deltaRising, int cursor) noexcept
    {
        int change = 0;
        for (; edge < to; ++edge)    change += flip (edge, deltaRising, cursor);
        for (; edge > to; --edge)    change += flip (edge - 1, -deltaRising, cursor);
        return change;
    }

    /** The value at position `k` (0 <= k < s.count) of the window's ascending order. */
    float select (State& s, int k) noexcept
    {
        constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;

        int inWord = k - s.below;

        while (inWord < 0)
        {
            const int n = wordCount (byteCounts[(size_t) --s.cursor]);
            s.below -= n;
            inWord += n;
        }

        uint64_t totals;   // byte i: set bits in bytes 0 .. i of the word at the cursor

        for (;;)
        {
            totals = byteCounts[(size_t) s.cursor] * ones;
            const int n = static_cast<int> (totals >> 56);
            if (inWord < n)
                break;
            s.below += n;
            inWord -= n;
            ++s.cursor;
        }

        // High bit of byte i set where that total is at most inWord: those bytes lie wholly before
        // the bit sought, and they are the lowest ones, so their number is its byte.
        const uint64_t before = (((uint64_t) inWord * ones | highs) - totals) & highs;
        const int shift = static_cast<int> (((before >> 7) * ones) >> 56) * 8;
        const int skipped = static_cast<int> (((totals << 8) >> shift) & 0xffu);
        const auto byte = static_cast<size_t> ((words[(size_t) s.cursor] >> shift) & 0xffu);

        return ranking->valueAt (s.cursor * 64 + shift + detail::selectInByte[byte][(size_t) (inWord - skipped)]);
    }

    static int wordCount (uint64_t packedByteCounts) noexcept
    {
        return static_cast<int> ((packedByteCounts * 0x0101010101010101u) >> 56);
    }

    const ValueRanking* ranking = nullptr;
    std::array<uint64_t, numWords> words {};
    std::array<uint64_t, numWords> byteCounts {};   // byte j of word w: set bits in byte j of words[w]
    State state;
};

} // namespace kx3
