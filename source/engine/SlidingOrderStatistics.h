#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace kx3
{
/** The ascending order of one array's values over an index range, found once by a radix sort of
    their bit patterns: every index gets a distinct rank, equal values adjacent ranks. */
class ValueRanking
{
public:
    static constexpr int maxValues = 1025;

    /** Ranks values[first .. last] (inclusive, at most maxValues entries, finite values). */
    void build (const float* values, int first, int last) noexcept
    {
        const int n = last - first + 1;
        offset = first;

        for (int i = 0; i < n; ++i)
        {
            uint32_t bits;
            std::memcpy (&bits, values + first + i, sizeof (bits));
            // Flip so that unsigned order is float order (negatives reversed, positives above them).
            keys[(size_t) i] = (bits & 0x80000000u) != 0 ? ~bits : (bits | 0x80000000u);
            order[(size_t) i] = static_cast<uint16_t> (i);
        }

        uint32_t* key = keys.data();
        uint32_t* keyOut = scratchKeys.data();
        uint16_t* index = order.data();
        uint16_t* indexOut = scratchOrder.data();

        for (int shift = 0; shift < 32; shift += 8)
        {
            int start[257] = {};
            for (int i = 0; i < n; ++i)
                ++start[((key[i] >> shift) & 0xffu) + 1];
            for (int d = 0; d < 256; ++d)
                start[d + 1] += start[d];
            for (int i = 0; i < n; ++i)
            {
                const int p = start[(key[i] >> shift) & 0xffu]++;
                keyOut[p] = key[i];
                indexOut[p] = index[i];
            }
            std::swap (key, keyOut);
            std::swap (index, indexOut);
        }

        // Four passes: the sorted indices are back in `order`.
        for (int r = 0; r < n; ++r)
        {
            rankOfIndex[index[r]] = static_cast<uint16_t> (r);
            valueOfRank[(size_t) r] = values[first + index[r]];
        }
    }

    int rankOf (int index) const noexcept       { return rankOfIndex[(size_t) (index - offset)]; }
    float valueAt (int rank) const noexcept     { return valueOfRank[(size_t) rank]; }

private:
    int offset = 0;
    std::array<uint32_t, maxValues> keys {}, scratchKeys {};
    std::array<uint16_t, maxValues> order {}, scratchOrder {};
    std::array<uint16_t, maxValues> rankOfIndex {};
    std::array<float, maxValues> valueOfRank {};
};

/** The values of an index window [first, last] of a ranked array, held as a set of ranks (one bit
    each), so that sliding the window costs a bit flip per index that enters or leaves and an
    order statistic a scan of at most 17 words. */
class SlidingOrderStatistics
{
public:
    /** Starts over with an empty window over the ranked values. */
    void begin (const ValueRanking& newRanking) noexcept
    {
        ranking = &newRanking;
        words.fill (0);
        wordCounts.fill (0);
        count = 0;
        first = 0;
        last = -1;
    }

    /** Moves the window to [newFirst, newLast] (both inclusive). */
    void moveTo (int newFirst, int newLast) noexcept
    {
        const int keepFirst = std::max (first, newFirst);
        const int keepLast = std::min (last, newLast);

        if (keepFirst > keepLast)
        {
            for (int j = first; j <= last; ++j)        toggle (j, -1);
            for (int j = newFirst; j <= newLast; ++j)  toggle (j, +1);
        }
        else
        {
            for (int j = first; j < keepFirst; ++j)         toggle (j, -1);
            for (int j = keepLast + 1; j <= last; ++j)      toggle (j, -1);
            for (int j = newFirst; j < keepFirst; ++j)      toggle (j, +1);
            for (int j = keepLast + 1; j <= newLast; ++j)   toggle (j, +1);
        }

        first = newFirst;
        last = newLast;
    }

    /** The value at `rank` of the ascending order of the window without the given indices (each
        inside the window, at most three). */
    float rankExcluding (int rank, const int* excludedIndices, int numExcluded) noexcept
    {
        for (int i = 0; i < numExcluded; ++i)
            toggle (excludedIndices[i], -1);

        const float value = select (rank);

        for (int i = 0; i < numExcluded; ++i)
            toggle (excludedIndices[i], +1);

        return value;
    }

    int size() const noexcept { return count; }

private:
    static constexpr int numWords = (ValueRanking::maxValues + 63) / 64;

    void toggle (int index, int delta) noexcept
    {
        const int r = ranking->rankOf (index);
        words[(size_t) (r >> 6)] ^= uint64_t { 1 } << (r & 63);
        wordCounts[(size_t) (r >> 6)] += delta;
        count += delta;
    }

    float select (int k) const noexcept
    {
        int w = 0;
        while (k >= wordCounts[(size_t) w])
            k -= wordCounts[(size_t) w++];

        return ranking->valueAt (w * 64 + selectBit (words[(size_t) w], k));
    }

    /** The position of the k-th (from 0) set bit of `word`, which has more than k: per-byte
        counts summed into running totals find the byte, then at most seven bits are dropped,
        instead of up to 63. */
    static int selectBit (uint64_t word, int k) noexcept
    {
        uint64_t counts = word - ((word >> 1) & 0x5555555555555555u);
        counts = (counts & 0x3333333333333333u) + ((counts >> 2) & 0x3333333333333333u);
        counts = (counts + (counts >> 4)) & 0x0f0f0f0f0f0f0f0fu;
        const uint64_t totals = counts * 0x0101010101010101u;   // byte i: set bits in bytes 0 .. i

        int byte = 0;
        while (static_cast<int> ((totals >> (8 * byte)) & 0xffu) <= k)
            ++byte;

        if (byte > 0)
            k -= static_cast<int> ((totals >> (8 * (byte - 1))) & 0xffu);

        uint64_t bits = (word >> (8 * byte)) & 0xffu;
        for (; k > 0; --k)
            bits &= bits - 1;   // drop the lowest set bit

        return 8 * byte + __builtin_ctzll (bits);
    }

    const ValueRanking* ranking = nullptr;
    std::array<uint64_t, numWords> words {};
    std::array<int, numWords> wordCounts {};
    int count = 0, first = 0, last = -1;
};

} // namespace kx3
