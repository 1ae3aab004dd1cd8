#include "engine/SpectralEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
/** The texts of a result's refusals, in order. */
juce::StringArray refusals (const kx3::RestoreResult& result)
{
    juce::StringArray texts;
    for (const auto& message : result.getMessages())
    {
        EXPECT_EQ (message.kind, kx3::RestoreResult::Kind::refusal) << message.text;
        texts.add (message.text);
    }
    return texts;
}

/** The engine reports, it does not log: the processor decides what goes to the host's log. */
struct FailingLogger : juce::Logger
{
    void logMessage (const juce::String& message) override { ADD_FAILURE() << "logged: " << message; }
};

struct ProfileRestore : ::testing::Test
{
    void SetUp() override
    {
        juce::Logger::setCurrentLogger (&logger);
        engine.prepare (48000.0);
        ASSERT_TRUE (engine.restoreProfile (*element (std::vector<float> (1025, 0.5f))).wasTaken());
        engine.reset();   // hands the restore to the live copy, as prepare does
    }

    void TearDown() override { juce::Logger::setCurrentLogger (nullptr); }

    static std::unique_ptr<juce::XmlElement> element (const std::vector<float>& values)
    {
        auto xml = std::make_unique<juce::XmlElement> ("NoiseProfileL");
        xml->setAttribute ("ready", 1);
        xml->setAttribute ("numBins", 1025);
        xml->setAttribute ("profile", juce::MemoryBlock (values.data(), values.size() * sizeof (float)).toBase64Encoding());
        return xml;
    }

    void expectUnchanged()
    {
        engine.reset();
        EXPECT_TRUE (engine.isProfileReady());
        EXPECT_EQ (engine.getNoiseProfile(), std::vector<float> (1025, 0.5f));
    }

    FailingLogger logger;
    kx3::SpectralEngine engine;
};
} // namespace

TEST_F (ProfileRestore, valuesNoLearningPassCanProduceAreRefused)
{
    juce::StringArray lines;

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), -0.25f })
    {
        std::vector<float> values (1025, 1.0f);
        values[700] = bad;
        const auto result = engine.restoreProfile (*element (values));
        EXPECT_FALSE (result.wasTaken());
        lines.addArray (refusals (result));
        expectUnchanged();
    }

    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[0], "[KX-3] NoiseProfile restore failed: bin 700 is not a finite, non-negative magnitude");
}

// Builds that let the hearing-threshold table overflow above about 61 kHz saved +infinity in the
// top bins; those projects keep their noise reduction, read as this build writes such bins.
TEST_F (ProfileRestore, infiniteBinsFromHighRateProjectsReadAsTheLargestFiniteMagnitude)
{
    std::vector<float> values (1025, 1.0f);
    for (size_t k = 900; k < values.size(); ++k)
        values[k] = std::numeric_limits<float>::infinity();

    const auto result = engine.restoreProfile (*element (values));
    engine.reset();   // takes the restore, as the next block would

    EXPECT_TRUE (result.wasTaken());
    EXPECT_TRUE (result.getMessages().empty());
    ASSERT_TRUE (engine.isProfileReady());
    for (size_t k = 0; k < values.size(); ++k)
        ASSERT_EQ (engine.getNoiseProfile()[k], k < 900 ? 1.0f : std::numeric_limits<float>::max()) << "bin " << k;

    // Saved again, the profile holds only finite values.
    auto saved = engine.createProfileXml ("NoiseProfileL");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (bytes.fromBase64Encoding (saved->getStringAttribute ("profile")));
    const auto* stored = static_cast<const float*> (bytes.getData());
    for (int k = 0; k < 1025; ++k)
        ASSERT_TRUE (std::isfinite (stored[k])) << "bin " << k;
}

TEST_F (ProfileRestore, declaredByteCountIsCheckedBeforeAnythingIsDecoded)
{
    // The decoder would allocate the declared count (or fail on a negative one) before decoding.
    struct Case { const char* text; const char* message; };
    const Case cases[] = {
        { "2147483647.AAAA", "[KX-3] NoiseProfile restore failed: byte size mismatch (2147483647 vs 4100)" },
        { "-5.AAAA", "[KX-3] NoiseProfile restore failed: byte size mismatch (-5 vs 4100)" },
        { "8.AAAAAAAAAAA", "[KX-3] NoiseProfile restore failed: byte size mismatch (8 vs 4100)" },
        { "no dot here", "[KX-3] NoiseProfile restore failed: base64 decode error" },
    };

    for (const auto& c : cases)
    {
        auto xml = element (std::vector<float> (1025, 1.0f));
        xml->setAttribute ("profile", c.text);
        const auto lines = refusals (engine.restoreProfile (*xml));
        ASSERT_EQ (lines.size(), 1) << c.text;
        EXPECT_EQ (lines[0], c.message);
        expectUnchanged();
    }
}
