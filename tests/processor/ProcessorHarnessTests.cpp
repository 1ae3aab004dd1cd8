/*
 * Drives kx3::openProcessor and kx3::setUpProcessor with a kx3::ProcessorSetup and checks what the
 * resulting processor reports. Saved states come from a second processor and are written into a
 * scratch directory that SetUp creates and TearDown deletes. One test checks that channel layout,
 * rate, block size, offline flag, state and listed parameters all take effect, and another that a
 * listed parameter wins over the state. A table-driven test checks that unworkable setups are
 * refused by both entry points with the same error, before the processor is prepared.
 */
#include "processor/PluginProcessor.h"
#include "processor/ProcessorHarness.h"
#include "support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <functional>

// Bringing a processor up as a host does: what is applied, in which order, and why a setup that
// cannot be carried out is refused before the processor is prepared.
namespace
{
class ProcessorHarness : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (directory.createDirectory()); }
    void TearDown() override { directory.deleteRecursively(); }

    /** A state saved by a processor whose output gain is `outputGainDb`. */
    juce::File savedState (float outputGainDb)
    {
        // A separate processor writes the state, so the processor under test can only get the -6
        // dB gain by loading the file.
        ClarivoxAudioProcessor source;
        source.setParameterValue (kx3::Param::outputGain, outputGainDb);
        juce::MemoryBlock state;
        source.getStateInformation (state);
        const auto file = directory.getChildFile ("saved.kx3state");
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE (file.replaceWithData (state.getData(), state.getSize()));
        return file;
    }

    juce::File directory = kx3::test::uniqueTemporaryDirectory ("kx3-harness");
};

TEST_F (ProcessorHarness, AppliesLayoutStateThenParametersAndPreparesAtTheRate)
{
    kx3::ProcessorSetup setup;
    setup.numChannels = 1;
    setup.sampleRate = 96000.0;
    setup.blockSize = 300;
    setup.stateFile = savedState (-6.0f);
    setup.parameters = { { "eq2Gain", 4.5f }, { "resoEnabled", 1.0f } };
    setup.offline = true;

    const auto opened = kx3::openProcessor (setup);
    ASSERT_NE (opened.processor, nullptr) << opened.error;
    const auto& processor = *opened.processor;

    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1);
    EXPECT_EQ (processor.getSampleRate(), 96000.0);
    EXPECT_EQ (processor.getBlockSize(), 300);
    EXPECT_TRUE (processor.isNonRealtime());
    // setup.parameters does not name outputGain, so this value can only have come from the state
    // file.
    EXPECT_EQ (processor.getParameterValue (kx3::Param::outputGain), -6.0f);   // from the state
    EXPECT_EQ (processor.getParameterValue (kx3::Param::eq2Gain), 4.5f);
    EXPECT_TRUE (processor.isSwitchOn (kx3::Param::resoEnabled));
    EXPECT_TRUE (opened.warnings.isEmpty()) << opened.warnings.joinIntoString ("; ");
}

TEST_F (ProcessorHarness, ASettingAfterTheStateOverridesIt)
{
    kx3::ProcessorSetup setup;
    setup.stateFile = savedState (-6.0f);
    // The state and this list both set outputGain; the expected 3.0 shows that the list is applied
    // after the state.
    setup.parameters = { { "outputGain", 3.0f } };

    const auto opened = kx3::openProcessor (setup);
    ASSERT_NE (opened.processor, nullptr) << opened.error;
    EXPECT_EQ (opened.processor->getParameterValue (kx3::Param::outputGain), 3.0f);
}

// One refusal scenario: `what` labels failure messages, `make` fills in a default setup (and may
// write files into the scratch directory), and `errorStart` is the prefix the error text must
// begin with.
struct RefusalCase
{
    const char* what;
    std::function<void (kx3::ProcessorSetup&, const juce::File& directory)> make;
    const char* errorStart;
};

TEST_F (ProcessorHarness, RefusesWhatItCannotCarryOutAndSaysWhy)
{
    const RefusalCase cases[] {
        { "a missing state file", [] (auto& s, auto& d) { s.stateFile = d.getChildFile ("none.kx3state"); }, "cannot read the state file " },
        { "a state file that is no state", [] (auto& s, auto& d)
          {
              s.stateFile = d.getChildFile ("text.kx3state");
              // The file exists and is readable but holds no saved state, so this case fails on
              // parsing rather than reading, with a different error prefix from the missing file.
              s.stateFile.replaceWithText ("not a saved state");
          }, "the state file " },
        { "a parameter ID nothing has", [] (auto& s, auto&) { s.parameters = { { "eq9Gain", 1.0f } }; }, "no parameter has the ID eq9Gain" },
    };

    for (const auto& c : cases)
    {
        kx3::ProcessorSetup setup;
        c.make (setup, directory);

        const auto opened = kx3::openProcessor (setup);
        EXPECT_EQ (opened.processor, nullptr) << c.what;
        EXPECT_TRUE (opened.error.startsWith (c.errorStart)) << c.what << ": " << opened.error;

        // The same setup goes to setUpProcessor on a fresh processor. A JUCE processor reports a
        // sample rate of 0 until it is prepared, so 0.0 shows the refusal came before
        // prepareToPlay.
        ClarivoxAudioProcessor processor;
        const auto result = kx3::setUpProcessor (processor, setup);
        EXPECT_FALSE (result.succeeded) << c.what;
        EXPECT_EQ (result.error, opened.error) << c.what;
        EXPECT_EQ (processor.getSampleRate(), 0.0) << c.what << ": refused before preparing";
    }
}
} // namespace
