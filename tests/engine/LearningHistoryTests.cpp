#include "engine/EngineTables.h"
#include "engine/LearningHistory.h"
#include "engine/NoiseLearner.h"
#include "support/TestSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using kx3::LearningHistory;
using kx3::NoiseLearner;

namespace
{
using kx3::test::sampleRate;
constexpr int bins = 1025;

/** The history rule on plain vectors: every frame at the stride is appended to its bin; a full bin
    keeps every second value of its sorted copy and the stride doubles (a frame that is then off
    the stride is not recorded). */
struct ReferenceHistory
{
    std::vector<std::vector<float>> rows = std::vector<std::vector<float>> (bins);
    int stride = 1;

    void record (int frame, const std::vector<float>& smoothed)
    {
        if (frame % stride != 0)
            return;

        if ((int) rows[0].size() == LearningHistory::capacity)
        {
            for (auto& row : rows)
            {
                std::sort (row.begin(), row.end());
                std::vector<float> kept;
                for (size_t i = 0; i < row.size(); i += 2)
                    kept.push_back (row[i]);
                row = kept;
            }

            stride *= 2;
            if (frame % stride != 0)
                return;
        }

        for (int k = 0; k < bins; ++k)
            rows[(size_t) k].push_back (smoothed[(size_t) k]);
    }

    std::vector<float> sorted (int bin) const
    {
        auto row = rows[(size_t) bin];
        std::sort (row.begin(), row.end());
        return row;
    }
};

/** Every rank of `bin` in the history against the sorted reference row. */
::testing::AssertionResult sameHistory (const LearningHistory& history, const ReferenceHistory& reference, int bin)
{
    const auto expected = reference.sorted (bin);

    if (history.size() != (int) expected.size())
        return ::testing::AssertionFailure() << "holds " << history.size() << " values, not " << expected.size();

    for (int i = 0; i < (int) expected.size(); ++i)
        if (history.at (bin, i) != expected[(size_t) i])
            return ::testing::AssertionFailure() << "bin " << bin << ", rank " << i << " of " << expected.size()
                                                 << ": " << history.at (bin, i) << " instead of " << expected[(size_t) i];

    return ::testing::AssertionSuccess();
}

/** A spectrum whose bin k has power `power (frame, k)` (real part only). */
using PowerOf = std::function<float (int frame, int bin)>;

std::vector<float> spectrumAt (const PowerOf& power, int frame)
{
    std::vector<float> s (2 * bins, 0.0f);
    for (int k = 0; k < bins; ++k)
        s[(size_t) (2 * k)] = std::sqrt (power (frame, k));
    return s;
}

float randomPower (int frame, int bin)
{
    // A fixed hash of (frame, bin) (splitmix64's finaliser), so that any frame can be made again
    // without a generator's state: 0 .. 4, times a level that differs from bin to bin.
    auto x = (unsigned long long) frame * 1025u + (unsigned long long) bin + 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x ^= x >> 31;
    return 4.0f * (float) (x >> 40) / (float) (1ull << 24) * (1.0f + (float) (bin % 13));
}

struct HistoryCase
{
    const char* name;
    int frames;
    PowerOf power;   // frame 0 is silent in every case (see below)
};

const HistoryCase historyCases[] = {
    { "fewer than sixteen frames",             15,   randomPower },
    { "exactly sixteen frames",                16,   randomPower },
    { "an eight-second pass at 48 kHz",        750,  randomPower },
    { "a full history, not yet halved",        1024, randomPower },
    { "halved on the frame after it filled",   1025, randomPower },
    { "halved once, an eight-second pass at 96 kHz", 1500, randomPower },
    { "halved twice, at 192 kHz",              3000, randomPower },
    { "halved three times",                    4200, randomPower },
    { "long stretches of equal values",        2100,
      [] (int frame, int bin) { return (float) ((frame / 150 + bin) % 3); } },
    { "powers rising every frame",             2100,
      [] (int frame, int bin) { return (float) frame * (float) (1 + bin % 5); } },
    { "powers falling every frame",            2100,
      [] (int frame, int bin) { return (float) (5000 - frame) * (float) (1 + bin % 5); } },
    { "rising, falling, steady and random by bin", 2100,
      [] (int frame, int bin)
      {
          switch (bin % 4)
          {
              case 0:  return (float) frame;
              case 1:  return (float) (3000 - frame);
              case 2:  return 2.0f;
              default: return randomPower (frame, bin);
          }
      } },
    { "zero power throughout",                 1100, [] (int, int) { return 0.0f; } },
    { "powers near the largest learnable",     1100,
      [] (int frame, int bin) { return 1.0e18f * randomPower (frame, bin) / (1.0f + (float) (bin % 13)) / 4.0f; } },
};

bool isCheckpoint (int frame)
{
    // Around each halving, around the turns' first merges, and every so often in between.
    for (int f : { 0, 1, 15, 16, 31, 32, 33, 64, 1023, 1024, 1025, 1056, 2047, 2048, 2049, 4095, 4096, 4097 })
        if (frame == f)
            return true;
    return frame % 211 == 0;
}
} // namespace

// The history keeps each bin's values in its own form; whatever that is, every rank of every bin,
// and so the quartile the profile is built from, must be what a plain sorted list under the same
// keep-every-second rule holds, at any point of a pass.
TEST (LearningHistory, holdsWhatASortedListUnderTheSameRuleHolds)
{
    kx3::EngineTables tables;
    tables.prepare (sampleRate);

    // A silent learner's profile is the hearing floor alone.
    NoiseLearner silent;
    silent.begin (sampleRate);
    for (int f = 0; f < 20; ++f)
        silent.accumulate (std::vector<float> (2 * bins, 0.0f).data(), tables.coefficients);
    std::vector<float> hearingFloor (bins);
    silent.finalise (hearingFloor.data(), tables, 0.0f);

    NoiseLearner learner;
    learner.reserve();

    for (const auto& c : historyCases)
    {
        SCOPED_TRACE (c.name);
        learner.begin (sampleRate);
        ReferenceHistory reference;

        for (int frame = 0; frame < c.frames; ++frame)
        {
            const auto spectrum = frame == 0 ? std::vector<float> (2 * bins, 0.0f) : spectrumAt (c.power, frame);
            ASSERT_TRUE (learner.accumulate (spectrum.data(), tables.coefficients)) << "frame " << frame;
            reference.record (frame, learner.learnSmoothed);

            if (isCheckpoint (frame))
            {
                for (int bin = 0; bin < bins; bin += (bin < 64 ? 1 : 61))
                    ASSERT_TRUE (sameHistory (learner.getHistory(), reference, bin)) << "after frame " << frame;
            }
        }

        for (int bin = 0; bin < bins; ++bin)
            ASSERT_TRUE (sameHistory (learner.getHistory(), reference, bin)) << "at the end";

        // The silent first frame puts every bin's minimum at 0, so every bin counts as unstable
        // (u = 0.5) and no bin as steady (noise scale 2): the profile is 2 sqrt (q / 2), raised
        // to the hearing floor, with q the reference's lower quartile.
        std::vector<float> profile (bins);
        learner.finalise (profile.data(), tables, 0.0f);
        ASSERT_EQ (learner.noiseScale, 2.0f);

        const int count = (int) reference.rows[0].size();
        const int index = std::min ((int) ((float) count * 0.25f), count - 1);

        for (int bin = 0; bin < bins; ++bin)
        {
            const auto sorted = reference.sorted (bin);
            const float quartile = count >= 16 ? sorted[(size_t) index] : 0.0f;
            const bool steadyZero = sorted.back() == 0.0f;   // no peak: u = 1, and 2 sqrt (0) either way
            const float u = steadyZero ? 1.0f : 0.5f;
            const float expected = std::max (2.0f * std::sqrt (quartile * u), hearingFloor[(size_t) bin]);
            ASSERT_EQ (profile[(size_t) bin], expected) << "bin " << bin << ", quartile " << quartile;
        }
    }
}

// A pass restarted in the middle, and a pass after one that was halved, start from nothing.
TEST (LearningHistory, aClearedHistoryForgetsTheLastPassWhereverItStopped)
{
    LearningHistory history;
    history.reserve();

    const auto powersAt = [] (int frame)
    {
        std::vector<float> powers ((size_t) bins);
        for (int k = 0; k < bins; ++k)
            powers[(size_t) k] = randomPower (frame, k);
        return powers;
    };

    for (int firstPassFrames : { 5, 40, 1030, 2050 })
    {
        history.clear();
        for (int frame = 0; frame < firstPassFrames; ++frame)
            history.offer (powersAt (frame + 5000).data(), frame);

        history.clear();
        ReferenceHistory reference;
        for (int frame = 0; frame < 100; ++frame)
        {
            const auto powers = powersAt (frame);
            history.offer (powers.data(), frame);
            reference.record (frame, powers);
        }

        for (int bin = 0; bin < bins; bin += 3)
            ASSERT_TRUE (sameHistory (history, reference, bin)) << "after a pass of " << firstPassFrames << " frames";
    }
}

// Without its storage a history records nothing, and so never allocates where it records.
TEST (LearningHistory, recordsNothingBeforeItsStorageIsReserved)
{
    LearningHistory history;
    const std::vector<float> powers ((size_t) bins, 1.0f);
    history.offer (powers.data(), 0);
    EXPECT_EQ (history.size(), 0);

    history.reserve();
    history.offer (powers.data(), 1);
    EXPECT_EQ (history.size(), 1);
}

// Every rank of the union of two short ascending runs, against std::merge, for every pair of
// lengths up to eight, with runs that tie with each other, lie wholly below or above each other,
// or interleave.
TEST (LearningHistory, rankInTwoRunsIsTheRankInTheirMerge)
{
    const std::vector<float> pool[] = {
        { 0.0f, 1.0f, 1.0f, 2.0f, 3.0f, 3.0f, 3.0f, 9.0f },   // shares values with the next
        { 1.0f, 1.0f, 3.0f, 4.0f, 5.0f, 5.0f, 8.0f, 9.0f },
        { 10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f, 16.0f, 17.0f },   // above both
        { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
    };

    for (const auto& first : pool)
        for (const auto& second : pool)
            for (int countA = 0; countA <= 8; ++countA)
                for (int countB = 0; countB <= 8; ++countB)
                {
                    // Each run is read with a -inf just below it, as the learner stores its runs.
                    std::vector<float> a { -INFINITY }, b { -INFINITY };
                    a.insert (a.end(), first.begin(), first.begin() + countA);
                    b.insert (b.end(), second.begin(), second.begin() + countB);

                    std::vector<float> merged;
                    std::merge (a.begin() + 1, a.end(), b.begin() + 1, b.end(), std::back_inserter (merged));

                    for (int index = 0; index < countA + countB; ++index)
                        ASSERT_EQ (LearningHistory::rankInTwoRuns (a.data() + 1, countA, b.data() + 1, countB, index),
                                   merged[(size_t) index])
                            << countA << " + " << countB << " values, rank " << index;
                }
}
