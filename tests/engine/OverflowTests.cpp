// An engine fed a finite but absurd input (its own caller normally removes such samples) never
// lets a NaN or infinity reach its output or stay in its running state.

#include "engine/LookupTables.h"
#include "engine/NoiseLearner.h"
#include "engine/SpectralEngine.h"
#include "support/SavedProfile.h"
#include "support/TestSignals.h"
#include "support/TestSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using kx3::test::sampleRate;

void giveProfile (kx3::SpectralEngine& engine)
{
    engine.restoreProfile (*kx3::test::savedProfile (std::vector<float> (1025, 1.0f)));
    engine.reset();   // takes the restore
}
} // namespace

TEST (EngineOverflow, anAbsurdBlockLeavesNoNonFiniteOutputOrState)
{
    kx3::buildLookupTables();

    // With and without the stages that change the frame being heard: without them that frame is
    // the one checked at the hop before, and is not checked again.
    struct Stages { bool resonance; float amount; };

    for (const auto stages : { Stages { true, 1.0f }, Stages { false, 1.0f }, Stages { false, 0.0f } })
    for (bool delta : { false, true })
        for (float absurd : { 1.0e17f, 1.0e30f, std::numeric_limits<float>::max() })
        {
            SCOPED_TRACE (std::string (stages.resonance ? "resonance, " : "") + "amount " + std::to_string (stages.amount)
                          + (delta ? ", DELTA, " : ", ") + std::to_string (absurd));
            kx3::SpectralEngine engine;
            engine.prepare (sampleRate);
            giveProfile (engine);
            engine.setResonance ({ stages.resonance, 1.0f });
            engine.setDeltaMode (delta);

            auto noise = kx3::test::whiteNoise (100 * 512, 0.05f);
            for (int i = 20 * 512; i < 21 * 512; ++i)
                noise[(size_t) i] = i % 2 == 0 ? absurd : -absurd;

            int nonFinite = 0;
            for (size_t pos = 0; pos < noise.size(); pos += 512)
            {
                engine.process (noise.data() + pos, 512, stages.amount);
                for (size_t i = pos; i < pos + 512; ++i)
                    nonFinite += std::isfinite (noise[i]) ? 0 : 1;
            }

            EXPECT_EQ (nonFinite, 0);
            EXPECT_FALSE (engine.hasNonFiniteState()) << "gain rule, resonance gains and transient memory";
        }
}

TEST (EngineOverflow, learningLeavesOutFramesTooLargeToLearnFrom)
{
    kx3::EngineTables tables;
    tables.prepare (sampleRate);
    kx3::NoiseLearner learner;
    learner.begin (sampleRate);

    std::vector<float> ordinary (2050, 0.0f);
    for (size_t i = 0; i < ordinary.size(); i += 2)
        ordinary[i] = 3.0f;

    for (int f = 0; f < 40; ++f)
    {
        auto frame = ordinary;
        if (f == 20)
            frame[600] = 1.0e30f;   // its power and squared deviation would overflow
        if (f == 21)
            frame[601] = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ (learner.accumulate (frame.data(), tables.coefficients), f != 20 && f != 21) << "frame " << f;
    }

    EXPECT_EQ (learner.learnFrames, 38);
    for (const auto* stats : { &learner.learnSmoothed, &learner.learnMean, &learner.learnVariance, &learner.learnMax })
        for (float v : *stats)
            ASSERT_TRUE (std::isfinite (v) && v <= 81.0f);   // power 9: nothing beyond its square
}
