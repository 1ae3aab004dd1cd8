#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

namespace kx3
{
/** The values of an index window [first, last] of an array, kept sorted while the window moves.
    Moving the window by a few indices costs a few binary searches and small moves, so a median
    for every bin of a spectrum costs far less than a selection per bin. Allocation happens only
    in the constructor. */
class SlidingOrderStatistics
{
public:
    explicit SlidingOrderStatistics (int maxWindowSize) { sorted.reserve ((size_t) maxWindowSize); }

    /** Starts over with an empty window over `values`. */
    void begin (const float* newValues) noexcept
    {
        values = newValues;
        sorted.clear();
        first = 0;
        last = -1;
    }

    /** Moves the window to [newFirst, newLast] (both inclusive; an empty window if newLast < newFirst). */
    void moveTo (int newFirst, int newLast) noexcept
    {
        for (int j = first; j <= last; ++j)
            if (j < newFirst || j > newLast)
                remove (values[j]);

        for (int j = newFirst; j <= newLast; ++j)
            if (j < first || j > last)
                insert (values[j]);

        first = newFirst;
        last = newLast;
    }

    /** The value at `rank` of the ascending order of the window without the entries at the given
        indices (each must lie inside the window, and be given in any order, at most three). */
    float rankExcluding (int rank, const int* excludedIndices, int numExcluded) const noexcept
    {
        float excluded[3];
        for (int i = 0; i < numExcluded; ++i)
            excluded[i] = values[excludedIndices[i]];

        std::sort (excluded, excluded + numExcluded);

        // Removing a value at or below the current candidate moves the candidate up by one.
        int index = rank;
        for (int i = 0; i < numExcluded; ++i)
            if (excluded[i] <= sorted[(size_t) index])
                ++index;

        return sorted[(size_t) index];
    }

    int size() const noexcept { return static_cast<int> (sorted.size()); }

private:
    void insert (float v) noexcept
    {
        const auto pos = std::upper_bound (sorted.begin(), sorted.end(), v);
        sorted.insert (pos, v);  // never reallocates: capacity covers the largest window
    }

    void remove (float v) noexcept
    {
        const auto pos = std::lower_bound (sorted.begin(), sorted.end(), v);
        sorted.erase (pos);
    }

    const float* values = nullptr;
    std::vector<float> sorted;
    int first = 0, last = -1;
};

} // namespace kx3
