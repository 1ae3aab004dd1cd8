/*
 * Tests check ValueRanking, SlidingOrderStatistics and OrderStatistics against sorted copies of
 * the same values. A ValueRanking is built once over an index range and handed to a window through
 * begin. Each moveTo then sets the window's bounds, optionally with a hole, before size,
 * rankExcluding or valueAtOrder are read. centredMedians runs a whole sweep and calls back once
 * per centre. OrderStatistics.find is checked on its own on whole arrays, including its false
 * result for a NaN.
 */
#include "engine/SlidingOrderStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using kx3::SlidingOrderStatistics;
using kx3::ValueRanking;

// Every order statistic of every window position, against sorting the window's values directly.
// Values come in runs of equal ones and windows reach across the 64-rank words, where a miscount
// of the set bits would show.
TEST (SlidingOrderStatistics, everyRankOfSlidingWindowsMatchesASortedCopy)
{
    // The ranking covers every index up to ValueRanking::maxValues, so windows can reach the last
    // index of the largest range it is built for.
    constexpr int numValues = ValueRanking::maxValues;
    std::mt19937 generator (5);
    std::uniform_int_distribution<int> level (0, 300);
    std::vector<float> values ((size_t) numValues);
    for (auto& v : values)
        v = 0.25f * static_cast<float> (level (generator));

    ValueRanking ranking;
    ranking.build (values.data(), 0, numValues - 1);

    // Half-widths of 40 and 130 make windows of 81 and 261 indices, which span one and several
    // 64-rank words.
    for (const int halfWidth : { 1, 7, 40, 130 })
    {
        SlidingOrderStatistics window;
        window.begin (ranking);

        // A step of 3 keeps the run short while still moving every window forward by more than one
        // index at a time.
        for (int centre = 0; centre < numValues; centre += 3)
        {
            // Windows are clipped at both ends, so near an edge they are lopsided. For example,
            // centre 0 with half-width 1 gives first 0 and last 1.
            const int first = std::max (0, centre - halfWidth), last = std::min (numValues - 1, centre + halfWidth);
            window.moveTo (first, last);

            // The excluded centre and its two neighbours are listed only where they fall inside
            // the window. At centre 0 that is just 0 and 1, so numExcluded is 2 and expected is
            // empty.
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

            // size() counts every index in [first, last], excluded ones included, so the excluded
            // count is taken off before comparing.
            ASSERT_EQ (window.size() - numExcluded, (int) expected.size());
            for (int rank = 0; rank < (int) expected.size(); ++rank)
                ASSERT_EQ (window.rankExcluding (rank, excluded, numExcluded), expected[(size_t) rank])
                    << "half width " << halfWidth << ", centre " << centre << ", rank " << rank;
        }
    }
}

namespace
{
/** Value patterns that stress ties and the word and byte boundaries of the rank sets. */
std::vector<float> pattern (const char* name, int n, std::mt19937& generator)
{
    // An unknown kind leaves every value at 0.0f. The generator is shared, so the values drawn
    // depend on which patterns ran before.
    std::vector<float> values ((size_t) n);
    const std::string kind (name);
    std::uniform_real_distribution<float> spread (0.0f, 100.0f);
    std::uniform_int_distribution<int> coarse (0, 3);

    for (int i = 0; i < n; ++i)
    {
        float& v = values[(size_t) i];
        if (kind == "random")             v = spread (generator);
        else if (kind == "few levels")    v = static_cast<float> (coarse (generator));
        else if (kind == "all equal")     v = 2.5f;
        else if (kind == "mostly zero")   v = i % 37 == 0 ? spread (generator) : 0.0f;
        else if (kind == "plateaus")      v = static_cast<float> ((i / 40) % 5);
        else if (kind == "single peak")   v = i == n / 2 ? 1000.0f : 1.0f + 0.001f * static_cast<float> (i % 7);
        else if (kind == "signed")        v = spread (generator) - 50.0f;
        else if (kind == "one ulp apart") v = std::nextafter (1.0f, 2.0f + static_cast<float> (coarse (generator)));
    }
    return values;
}

const char* const patterns[] = { "random", "few levels", "all equal", "mostly zero", "plateaus", "single peak", "signed", "one ulp apart" };

/** The value at index count / 2 of the sorted window [first, last] less [holeFirst, holeLast]. */
std::vector<float> sortedWindow (const std::vector<float>& values, int first, int last, int holeFirst, int holeLast)
{
    std::vector<float> kept;
    for (int j = first; j <= last; ++j)
        if (j < holeFirst || j > holeLast)
            kept.push_back (values[(size_t) j]);
    std::sort (kept.begin(), kept.end());
    return kept;
}
} // namespace

// Windows with holes, moved by any distance in either direction (so edges cross and pieces empty
// and refill), against sorting each window's values.
TEST (SlidingOrderStatistics, windowsWithAHoleMatchASortedCopyWhereverTheyMove)
{
    std::mt19937 generator (11);

    for (const char* name : patterns)
    {
        // Three values of -1 sit below the ranked range. Any read outside [offset, offset +
        // numValues - 1] would bring a -1 into the results and show up as a mismatch.
        const int offset = 3, numValues = 700;
        std::vector<float> values ((size_t) offset, -1.0f);
        const auto body = pattern (name, numValues, generator);
        values.insert (values.end(), body.begin(), body.end());

        ValueRanking ranking;
        ranking.build (values.data(), offset, offset + numValues - 1);
        SlidingOrderStatistics window;
        window.begin (ranking);

        // A length of 0 gives last = first - 1, which is an empty window. Hole offsets run from -3
        // to 8, so the hole can start before, inside or after the window.
        std::uniform_int_distribution<int> position (offset, offset + numValues - 1), length (0, 200), hole (-3, 8);
        for (int move = 0; move < 300; ++move)
        {
            const int first = position (generator);
            const int last = std::min (offset + numValues - 1, first + length (generator) - 1);
            // On every third move the hole offset is multiplied by 10, which throws the hole well
            // clear of the window or deep inside it.
            const int holeFirst = first + hole (generator) * (move % 3 == 0 ? 10 : 1);
            const int holeLast = holeFirst + std::abs (hole (generator));

            window.moveTo (first, last, holeFirst, holeLast);
            const auto expected = sortedWindow (values, first, last, holeFirst, holeLast);

            ASSERT_EQ (window.size(), (int) expected.size()) << name << ", move " << move;
            for (int k = 0; k < (int) expected.size(); ++k)
                ASSERT_EQ (window.valueAtOrder (k), expected[(size_t) k]) << name << ", move " << move << ", position " << k;
        }
    }
}

// The median sweep against brute force for constant, growing, shrinking and random half-widths,
// including 0 (nothing left but the centre) and widths larger than the range.
TEST (SlidingOrderStatistics, centredMediansMatchASortedCopyForAnyWidths)
{
    std::mt19937 generator (12);
    // The range 1 to 1023 leaves out indices 0 and 1024, just as the resonance suppressor's
    // medians do.
    constexpr int lo = 1, hi = 1023;

    struct Widths { const char* name; int (*at) (int, std::mt19937&); };
    const Widths widthCases[] = {
        { "0", [] (int, std::mt19937&) { return 0; } },
        { "1", [] (int, std::mt19937&) { return 1; } },
        { "3", [] (int, std::mt19937&) { return 3; } },
        { "48", [] (int, std::mt19937&) { return 48; } },
        { "as the suppressor's", [] (int i, std::mt19937&) { return std::clamp (static_cast<int> (static_cast<float> (i) * 0.2f), 3, 48); } },
        { "twice that, at most 96", [] (int i, std::mt19937&) { return std::min (96, 2 * std::clamp (static_cast<int> (static_cast<float> (i) * 0.2f), 3, 48)); } },
        { "shrinking", [] (int i, std::mt19937&) { return std::max (0, 60 - i / 17); } },
        { "random 0 .. 60", [] (int, std::mt19937& g) { return std::uniform_int_distribution<int> (0, 60) (g); } },
        { "wider than the range", [] (int, std::mt19937&) { return 2000; } },
    };

    for (const char* name : patterns)
    {
        const auto values = pattern (name, 1025, generator);
        ValueRanking ranking;
        ranking.build (values.data(), lo, hi);

        for (const auto& widths : widthCases)
        {
            std::vector<int> halfWidth (1025);
            for (int i = 0; i < 1025; ++i)
                halfWidth[(size_t) i] = widths.at (i, generator);

            SlidingOrderStatistics window;
            window.begin (ranking);
            int visited = 0;
            // The first two range arguments give the centres to visit and the last two the
            // clipping bounds. The first lambda gives each centre's half-width, and the second
            // receives the median.
            window.centredMedians (lo, hi, lo, hi, [&] (int i) { return halfWidth[(size_t) i]; }, [&] (int i, float median)
            {
                // The callback must visit every centre from lo upwards exactly once and in order.
                // The count is checked after the sweep.
                ASSERT_EQ (i, lo + visited++);
                const int w = halfWidth[(size_t) i];
                const auto kept = sortedWindow (values, std::max (lo, i - w), std::min (hi, i + w), i - 1, i + 1);
                // With a half-width of 0 or 1, the centre and its neighbours remove the whole
                // window, and the median falls back to the centre's own value. Otherwise it is the
                // upper median, at index size / 2.
                const float expected = kept.empty() ? values[(size_t) i] : kept[kept.size() / 2];
                ASSERT_EQ (median, expected) << name << ", widths " << widths.name << ", centre " << i;
            });
            EXPECT_EQ (visited, hi - lo + 1) << name << ", widths " << widths.name;
        }
    }
}

// Ranks are a stable sort of the values: equal values keep their index order.
TEST (SlidingOrderStatistics, rankingIsAStableSortOfTheValues)
{
    std::mt19937 generator (13);

    for (const char* name : patterns)
    {
        const auto values = pattern (name, 1025, generator);
        ValueRanking ranking;
        ranking.build (values.data(), 0, 1024);

        std::vector<int> order (1025);
        for (int i = 0; i < 1025; ++i)
            order[(size_t) i] = i;
        // std::stable_sort keeps tied values in index order, which is the order rankOf must
        // reproduce.
        std::stable_sort (order.begin(), order.end(), [&] (int a, int b) { return values[(size_t) a] < values[(size_t) b]; });

        for (int r = 0; r < 1025; ++r)
        {
            // rankOf and valueAt must be inverses: the index at rank r must map back to r, and
            // valueAt(r) must be that index's value.
            ASSERT_EQ (ranking.rankOf (order[(size_t) r]), r) << name;
            ASSERT_EQ (ranking.valueAt (r), values[(size_t) order[(size_t) r]]) << name;
        }
    }
}

// Order statistics of whole arrays against sorting them: sizes from 1 up, clustered values that
// take several narrowings, infinities and signed zeros; a NaN leaves the order undefined.
TEST (OrderStatistics, positionsMatchASortedCopy)
{
    using kx3::OrderStatistics;
    std::mt19937 generator (14);

    struct Case { const char* name; int n; };
    const Case cases[] = { { "random", 1 }, { "random", 2 }, { "random", 25 }, { "random", 1025 },
                           { "few levels", 1025 }, { "all equal", 1025 }, { "mostly zero", 1025 },
                           { "plateaus", 1025 }, { "single peak", 1025 }, { "signed", 1025 },
                           { "one ulp apart", 1025 }, { "clustered", 1025 }, { "infinities and zeros", 1025 } };

    for (const auto& c : cases)
    {
        const std::string kind (c.name);
        std::vector<float> values;
        if (kind == "clustered")
        {
            // Almost all values within a few ulps of 0.3: the first histogram puts them in one bucket.
            std::uniform_int_distribution<int> ulps (0, 40);
            for (int i = 0; i < c.n; ++i)
            {
                float v = 0.3f;
                for (int u = ulps (generator); u > 0; --u)
                    v = std::nextafter (v, 1.0f);
                // Every hundredth value is 1.0e6, which keeps the overall range wide while the
                // rest stay packed within 40 ulps of 0.3.
                values.push_back (i % 100 == 0 ? 1.0e6f : v);
            }
        }
        else if (kind == "infinities and zeros")
        {
            // ASSERT_EQ treats -0.0f and 0.0f as equal, so only the order among the other values
            // is checked strictly.
            const float choices[] = { -std::numeric_limits<float>::infinity(), -0.0f, 0.0f, 1.0f,
                                      std::numeric_limits<float>::infinity(), -3.0f };
            std::uniform_int_distribution<int> pick (0, 5);
            for (int i = 0; i < c.n; ++i)
                values.push_back (choices[pick (generator)]);
        }
        else
        {
            values = pattern (c.name, c.n, generator);
        }

        auto sorted = values;
        std::sort (sorted.begin(), sorted.end());

        OrderStatistics order;
        // The step of n / 37 probes about 37 first positions per case. For n = 1 or 2 the step is
        // 1, so every position is tried.
        for (int a = 0; a < c.n; a += std::max (1, c.n / 37))
        {
            // The second position walks down from the top at half speed, so the two asked-for
            // positions are sometimes equal or in either order. For n = 2 and a = 1 both are 1.
            const int positions[] = { a, c.n - 1 - a / 2 };
            float found[2] = {};
            ASSERT_TRUE (order.find (values.data(), c.n, positions, found, 2)) << c.name;
            ASSERT_EQ (found[0], sorted[(size_t) positions[0]]) << c.name << ", n " << c.n << ", position " << positions[0];
            ASSERT_EQ (found[1], sorted[(size_t) positions[1]]) << c.name << ", n " << c.n << ", position " << positions[1];

            float single = 0.0f;
            // With a count of 1 only positions[0] is looked up, and only one output float is
            // written.
            ASSERT_TRUE (order.find (values.data(), c.n, positions, &single, 1)) << c.name;
            ASSERT_EQ (single, sorted[(size_t) positions[0]]) << c.name;
        }
    }

    std::vector<float> withNaN (100, 1.0f);
    withNaN[40] = std::numeric_limits<float>::quiet_NaN();
    const int positions[] = { 50, 90 };
    float found[2] = { 7.0f, 7.0f };
    // On a NaN, find returns false and leaves the output untouched, so found[0] keeps its earlier
    // 7.0f.
    EXPECT_FALSE (OrderStatistics().find (withNaN.data(), 100, positions, found, 2));
    EXPECT_EQ (found[0], 7.0f);
}
