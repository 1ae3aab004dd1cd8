#include "engine/SlidingOrderStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using kx3::SlidingOrderStatistics;
using kx3::ValueRanking;

// Every order statistic of every window position, against sorting the window's values directly.
// Values come in runs of equal ones and windows reach across the 64-rank words, where a miscount
// of the set bits would show.
TEST (SlidingOrderStatistics, everyRankOfSlidingWindowsMatchesASortedCopy)
{
    constexpr int numValues = ValueRanking::maxValues;
    std::mt19937 generator (5);
    std::uniform_int_distribution<int> level (0, 300);
    std::vector<float> values ((size_t) numValues);
    for (auto& v : values)
        v = 0.25f * static_cast<float> (level (generator));

    ValueRanking ranking;
    ranking.build (values.data(), 0, numValues - 1);

    for (const int halfWidth : { 1, 7, 40, 130 })
    {
        SlidingOrderStatistics window;
        window.begin (ranking);

        for (int centre = 0; centre < numValues; centre += 3)
        {
            const int first = std::max (0, centre - halfWidth), last = std::min (numValues - 1, centre + halfWidth);
            window.moveTo (first, last);

            int excluded[3];
            int numExcluded = 0;
            for (int j = centre - 1; j <= centre + 1; ++j)
                if (j >= first && j <= last)
                    excluded[numExcluded++] = j;

            std::vector<float> expected;
            for (int j = first; j <= last; ++j)
                if (std::find (excluded, excluded + numExcluded, j) == excluded + numExcluded)
                    expected.push_back (values[(size_t) j]);
            std::sort (expected.begin(), expected.end());

            ASSERT_EQ (window.size() - numExcluded, (int) expected.size());
            for (int rank = 0; rank < (int) expected.size(); ++rank)
                ASSERT_EQ (window.rankExcluding (rank, excluded, numExcluded), expected[(size_t) rank])
                    << "half width " << halfWidth << ", centre " << centre << ", rank " << rank;
        }
    }
}
