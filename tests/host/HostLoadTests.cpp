// Loads the built VST3 bundle the way a DAW does (module scan, factory, hosted parameters, state
// through the component's stream) and checks what a host sees. Nothing here links the plug-in's
// code: every fact comes through the VST3 interfaces.

#include "HostedBundle.h"
#include "TestDisplay.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int reportedLatency = 2560;
constexpr int numPluginParameters = 26;

//==============================================================================
class HostedPlugin : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        formats = std::make_unique<juce::AudioPluginFormatManager>();
        formats->addFormat (new juce::VST3PluginFormat());

        juce::OwnedArray<juce::PluginDescription> found;
        juce::VST3PluginFormat().findAllTypesForFile (found, hostedBundlePath());

        if (found.size() == 1)
            description = std::make_unique<juce::PluginDescription> (*found[0]);
        else
            scanProblem = "expected one plug-in class in " + hostedBundlePath() + ", found " + juce::String (found.size());
    }

    static void TearDownTestSuite()
    {
        description.reset();
        formats.reset();
    }

protected:
    void SetUp() override
    {
        ASSERT_NE (description, nullptr) << scanProblem;

        juce::String error;
        plugin = formats->createPluginInstance (*description, sampleRate, blockSize, error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();

        plugin.reset();
    }

    void setLayout (const juce::AudioChannelSet& channels)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channels);
        layout.outputBuses.add (channels);
        ASSERT_TRUE (plugin->setBusesLayout (layout));
    }

    /** Runs `numBlocks` blocks carrying one unit impulse at `impulseAt` on every channel and
        returns every channel's output. */
    std::vector<std::vector<float>> runImpulse (int numChannels, int numBlocks, int impulseAt, bool bypassed)
    {
        std::vector<std::vector<float>> output ((size_t) numChannels);
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;

        for (int block = 0; block < numBlocks; ++block)
        {
            buffer.clear();

            if (impulseAt >= block * blockSize && impulseAt < (block + 1) * blockSize)
                for (int ch = 0; ch < numChannels; ++ch)
                    buffer.setSample (ch, impulseAt - block * blockSize, 1.0f);

            if (bypassed)
                plugin->processBlockBypassed (buffer, midi);
            else
                plugin->processBlock (buffer, midi);

            for (int ch = 0; ch < numChannels; ++ch)
                output[(size_t) ch].insert (output[(size_t) ch].end(),
                                            buffer.getReadPointer (ch),
                                            buffer.getReadPointer (ch) + blockSize);
        }

        return output;
    }

    /** A latency change reaches the host as an asynchronous restart request on the message
        thread, as it would in a DAW; lets it arrive, within a generous bound. */
    int latencyAfterNotifications()
    {
        for (int attempt = 0; attempt < 200 && plugin->getLatencySamples() != reportedLatency; ++attempt)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        return plugin->getLatencySamples();
    }

    juce::AudioProcessorParameter* findParameter (const juce::String& name) const
    {
        for (auto* p : plugin->getParameters())
            if (p->getName (128) == name)
                return p;

        return nullptr;
    }

    /** The plug-in's own saved block: the component state minus the wrapper's private trailer. */
    juce::MemoryBlock savedComponentState()
    {
        juce::MemoryBlock hostState;
        plugin->getStateInformation (hostState);

        auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

        if (hostXml == nullptr)
            return {};

        juce::MemoryBlock component;

        if (auto* element = hostXml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());

        return component;
    }

    static std::unique_ptr<juce::XmlElement> documentFrom (const juce::MemoryBlock& block)
    {
        if (block.getSize() < 9)
            return nullptr;

        const auto* bytes = static_cast<const char*> (block.getData());
        const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);

        if (8 + length > block.getSize())
            return nullptr;

        return juce::XmlDocument::parse (juce::String::fromUTF8 (bytes + 8, (int) length));
    }

    inline static std::unique_ptr<juce::AudioPluginFormatManager> formats;
    inline static std::unique_ptr<juce::PluginDescription> description;
    inline static juce::String scanProblem;

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

//==============================================================================
TEST_F (HostedPlugin, PresentsItsIdentity)
{
    EXPECT_EQ (description->name, "KX-3");
    EXPECT_EQ (description->manufacturerName, "Norvane");
    EXPECT_EQ (description->version, KX3_PROJECT_VERSION);
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_TRUE (description->category.contains ("Restoration")) << description->category;
    EXPECT_TRUE (description->category.contains ("Fx")) << description->category;
    EXPECT_FALSE (description->isInstrument);

    EXPECT_EQ (plugin->getName(), "KX-3");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);

    // Both buses are stereo until the host asks for something else.
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
}

//==============================================================================
struct ExpectedParameter
{
    const char* name;
    float minimum, maximum, step, skew, defaultValue;   // switches: 0, 1, 1, 1 and 0 or 1
    const char* defaultText;
};

// The host's view of the parameter table: display names in host order, and each default both
// normalised (as the host stores it) and as the plug-in prints it.
constexpr ExpectedParameter expectedParameters[numPluginParameters] = {
    { "Noise Amount",        0.0f,   1.0f,     0.01f, 1.0f,  1.0f,    "1.00" },
    { "Output Gain",         -24.0f, 24.0f,    0.1f,  1.0f,  0.0f,    "0.0" },
    { "Learn",               0.0f,   1.0f,     1.0f,  1.0f,  0.0f,    "Off" },
    { "Noise Enabled",       0.0f,   1.0f,     1.0f,  1.0f,  0.0f,    "Off" },
    { "EQ Band1 Enable",     0.0f,   1.0f,     1.0f,  1.0f,  0.0f,    "Off" },
    { "EQ Band1 Type",       0.0f,   1.0f,     1.0f,  1.0f,  0.0f,    "Off" },
    { "EQ Band1 Freq",       20.0f,  20000.0f, 0.1f,  0.3f,  100.0f,  "100.0" },
    { "EQ Band1 Gain",       -18.0f, 18.0f,    0.1f,  1.0f,  0.0f,    "0.0" },
    { "EQ Band1 Q",          0.1f,   10.0f,    0.01f, 0.35f, 0.707f,  "0.71" },
    { "EQ Band2 Enable",     0.0f,   1.0f,     1.0f,  1.0f,  0.0f,    "Off" },
    { "EQ Band2 Freq",       20.0f,  20000.0f, 0.1f,  0.3f,  1000.0f, "1000.0" },
    { "EQ Band2 Gain",       -18.0f, 18.0f,    0.1f,  1.0f,  0.0f,    "0.0" },
    { "EQ Band2 Q",          0.1f,   10.0f,    0.01f, 0.35f, 1.0f,    "1.00" },
    { "EQ Band3 Enable",     0.0f,   1.0f,     1.0f,  1.0f,  0.0f,    "Off" },
    { "EQ Band3 Freq",       20.0f,  20000.0f, 0.1f,  0.3f,  2000.0f, "2000.0" },
    { "EQ Band3 Gain",       -18.0f, 18.0f,    0.1f,  1.0f,  0.0f,    "0.0" },
    { "EQ Band3 Q",          0.1f,   10.0f,    0.01f, 0.35f, 1.0f,    "1.00" },
    { "EQ Band4 Enable",     0.0f,   1.0f,     1.0f,  1.0f,  0.0f,    "Off" },
    { "EQ Band4 Type",       0.0f,   1.0f,     1.0f,  1.0f,  0.0f,    "Off" },
    { "EQ Band4 Freq",       20.0f,  20000.0f, 0.1f,  0.3f,  8000.0f, "8000.0" },
    { "EQ Band4 Gain",       -18.0f, 18.0f,    0.1f,  1.0f,  0.0f,    "0.0" },
    { "EQ Band4 Q",          0.1f,   10.0f,    0.01f, 0.35f, 0.707f,  "0.71" },
    { "Resonance Enabled",   0.0f,   1.0f,     1.0f,  1.0f,  0.0f,    "Off" },
    { "Resonance Amount",    0.0f,   1.0f,     0.01f, 1.0f,  0.5f,    "0.50" },
    { "Resonance Low Freq",  20.0f,  20000.0f, 1.0f,  0.3f,  200.0f,  "200" },
    { "Resonance High Freq", 20.0f,  20000.0f, 1.0f,  0.3f,  8000.0f, "8000" },
};

const char* const expectedParameterIds[numPluginParameters] = {
    "clarivoxAmount", "outputGain", "isLearning", "nrEnabled",
    "eq1En", "eq1Type", "eq1Freq", "eq1Gain", "eq1Q",
    "eq2En", "eq2Freq", "eq2Gain", "eq2Q",
    "eq3En", "eq3Freq", "eq3Gain", "eq3Q",
    "eq4En", "eq4Type", "eq4Freq", "eq4Gain", "eq4Q",
    "resoEnabled", "resoAmount", "resoLowFreq", "resoHighFreq",
};

// A VST3 host sees a float parameter's default as JUCE publishes it: snapped to the parameter's
// step, then mapped through the skewed range (so Q 0.707 is announced as 0.71).
double hostVisibleDefault (const ExpectedParameter& p)
{
    const double steps = std::round (((double) p.defaultValue - p.minimum) / p.step);
    const double snapped = juce::jlimit ((double) p.minimum, (double) p.maximum, p.minimum + steps * p.step);
    return std::pow ((snapped - p.minimum) / ((double) p.maximum - p.minimum), (double) p.skew);
}

TEST_F (HostedPlugin, ListsTheParameterTableThenTheWrappersBypass)
{
    const auto& parameters = plugin->getParameters();

    // The VST3 wrapper appends its own bypass switch after the plug-in's 26.
    ASSERT_EQ (parameters.size(), numPluginParameters + 1);

    for (int i = 0; i < numPluginParameters; ++i)
    {
        const auto& expected = expectedParameters[i];
        auto* hosted = parameters[i];
        SCOPED_TRACE (expected.name);

        EXPECT_EQ (hosted->getName (128), expected.name);
        EXPECT_NEAR (hosted->getDefaultValue(), hostVisibleDefault (expected), 1.0e-5);
        EXPECT_NEAR (hosted->getValue(), hostVisibleDefault (expected), 1.0e-5);
        EXPECT_EQ (hosted->getCurrentValueAsText(), expected.defaultText);
        EXPECT_TRUE (hosted->isAutomatable());
    }

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, parameters[numPluginParameters]);
    EXPECT_EQ (bypass->getName (128), "Bypass");
    EXPECT_EQ (bypass->getValue(), 0.0f);
}

//==============================================================================
TEST_F (HostedPlugin, ReportsItsLatencyOncePrepared)
{
    EXPECT_EQ (plugin->getLatencySamples(), 0);

    plugin->prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (latencyAfterNotifications(), reportedLatency);

    // A new sample rate and block size keep the same latency.
    plugin->releaseResources();
    plugin->prepareToPlay (44100.0, 256);
    EXPECT_EQ (latencyAfterNotifications(), reportedLatency);
}

//==============================================================================
struct LayoutCase
{
    const char* label;
    juce::AudioChannelSet input, output;
    bool accepted;
};

TEST_F (HostedPlugin, AcceptsOnlyMatchingMonoOrStereoBuses)
{
    const LayoutCase cases[] = {
        { "mono to mono",     juce::AudioChannelSet::mono(),          juce::AudioChannelSet::mono(),          true },
        { "stereo to stereo", juce::AudioChannelSet::stereo(),        juce::AudioChannelSet::stereo(),        true },
        { "mono to stereo",   juce::AudioChannelSet::mono(),          juce::AudioChannelSet::stereo(),        false },
        { "stereo to mono",   juce::AudioChannelSet::stereo(),        juce::AudioChannelSet::mono(),          false },
        { "5.1 to 5.1",       juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), false },
        { "stereo to 5.1",    juce::AudioChannelSet::stereo(),        juce::AudioChannelSet::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);

        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted);

        // A refused request must leave the last accepted layout in place.
        const auto before = plugin->getBusesLayout();
        EXPECT_EQ (plugin->setBusesLayout (layout), c.accepted);
        const auto expected = c.accepted ? layout : before;
        EXPECT_EQ (plugin->getMainBusNumInputChannels(), expected.getMainInputChannels());
        EXPECT_EQ (plugin->getMainBusNumOutputChannels(), expected.getMainOutputChannels());
    }
}

//==============================================================================
enum class Path { processed, processBlockBypassed, bypassParameter };

struct ImpulseCase
{
    const char* label;
    int numChannels;
    Path path;
    float height, tolerance;
};

// With every process at its defaults (off), the processed path is the spectral framing alone: the
// impulse comes out one latency later, scaled by the framing's overlap-add gain. Bypassed audio is
// a pure delay of the same length. The impulse sits mid-block and late enough that four
// overlapping frames cover it, as they do every sample of a running stream.
constexpr int impulseAt = 3000;
constexpr int impulseBlocks = 12;
const ImpulseCase impulseCases[] = {
    { "stereo, processed",                2, Path::processed,            0.99951f, 3.0e-5f },
    { "mono, processed",                  1, Path::processed,            0.99951f, 3.0e-5f },
    { "stereo, processBlockBypassed",     2, Path::processBlockBypassed, 1.0f,     1.0e-6f },
    { "mono, processBlockBypassed",       1, Path::processBlockBypassed, 1.0f,     1.0e-6f },
    { "stereo, hosted bypass parameter",  2, Path::bypassParameter,      1.0f,     1.0e-6f },
};

TEST_F (HostedPlugin, DelaysAnImpulseByTheReportedLatency)
{
    for (const auto& c : impulseCases)
    {
        SCOPED_TRACE (c.label);

        juce::String error;
        plugin = formats->createPluginInstance (*description, sampleRate, blockSize, error);
        ASSERT_NE (plugin, nullptr) << error;

        setLayout (c.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        plugin->prepareToPlay (sampleRate, blockSize);

        if (c.path == Path::bypassParameter)
            plugin->getBypassParameter()->setValue (1.0f);

        const auto output = runImpulse (c.numChannels, impulseBlocks, impulseAt, c.path == Path::processBlockBypassed);

        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            const auto& samples = output[(size_t) ch];
            SCOPED_TRACE ("channel " + std::to_string (ch));

            const auto expectedAt = (size_t) (impulseAt + reportedLatency);
            EXPECT_NEAR (samples[expectedAt], c.height, c.tolerance);

            float largestElsewhere = 0.0f;

            for (size_t i = 0; i < samples.size(); ++i)
                if (i != expectedAt)
                    largestElsewhere = std::max (largestElsewhere, std::abs (samples[i]));

            EXPECT_LT (largestElsewhere, 1.0e-4f);
        }

        plugin->releaseResources();
    }
}

//==============================================================================
TEST_F (HostedPlugin, SavesTheDocumentAHostStores)
{
    const auto block = savedComponentState();
    ASSERT_GE (block.getSize(), 9u);

    const auto* bytes = static_cast<const char*> (block.getData());
    EXPECT_EQ (juce::String::fromUTF8 (bytes, 4), "VC2!");

    const auto document = documentFrom (block);
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getTagName(), "Parameters");
    EXPECT_EQ (document->getStringAttribute ("stateVersion"), "1");
    EXPECT_EQ (document->getStringAttribute ("editorScale"), "1.0");   // the editor's size, standard until resized

    juce::StringArray tags, paramIds;

    for (auto* child : document->getChildIterator())
    {
        tags.add (child->getTagName());

        if (child->hasTagName ("PARAM"))
            paramIds.add (child->getStringAttribute ("id"));
    }

    ASSERT_EQ (tags.size(), numPluginParameters + 2);

    for (int i = 0; i < numPluginParameters; ++i)
        EXPECT_EQ (tags[i], "PARAM") << "child " << i;

    EXPECT_EQ (tags[numPluginParameters], "NoiseProfileL");
    EXPECT_EQ (tags[numPluginParameters + 1], "NoiseProfileR");

    juce::StringArray expectedIds (expectedParameterIds, numPluginParameters);
    paramIds.sort (false);
    expectedIds.sort (false);
    EXPECT_EQ (paramIds, expectedIds);
}

TEST_F (HostedPlugin, RestoresAParameterFromSavedState)
{
    plugin->prepareToPlay (sampleRate, blockSize);

    auto* gain = findParameter ("Output Gain");
    ASSERT_NE (gain, nullptr);

    // Hosts deliver parameter changes to the processor with the next block.
    auto setAndDeliver = [this, gain] (float normalisedValue)
    {
        gain->setValueNotifyingHost (normalisedValue);
        runImpulse (2, 1, -1, false);
    };

    // What the processor itself holds: the value its next save writes.
    auto processorValue = [this]
    {
        const auto document = documentFrom (savedComponentState());
        auto* element = document != nullptr ? document->getChildByAttribute ("id", "outputGain") : nullptr;
        return element != nullptr ? element->getDoubleAttribute ("value") : std::nan ("");
    };

    setAndDeliver (30.0f / 48.0f);   // +6 dB
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    setAndDeliver (12.0f / 48.0f);   // -12 dB
    ASSERT_EQ (gain->getCurrentValueAsText(), "-12.0");
    ASSERT_NEAR (processorValue(), -12.0, 1.0e-4);

    plugin->setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_NEAR (gain->getValue(), 30.0f / 48.0f, 1.0e-6f);
    EXPECT_EQ (gain->getCurrentValueAsText(), "6.0");
    EXPECT_NEAR (processorValue(), 6.0, 1.0e-4);
}

TEST_F (HostedPlugin, OpensItsEditorAt945By462AndPaintsItInItsOwnWindow)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display, and DISPLAY names none that opens: run it under Xvfb "
                        "(scripts/test.sh starts one, or prefix ctest with xvfb-run -a)";

    ASSERT_TRUE (plugin->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 945);
    EXPECT_EQ (editor->getHeight(), 462);

    // Shown as a host shows it: a top-level window into which the plug-in embeds its view.
    editor->setTopLeftPosition (0, 0);
    editor->setVisible (true);
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    ASSERT_NE (editor->getPeer(), nullptr) << "needs a display (the test script starts Xvfb)";

    // The plug-in paints in its own window when its message loop gets there; what it shows is
    // read back from the screen. The zero line of the analyser's scale is a row at y 231 brighter
    // than the rows around it, in the scale's gold (red above blue).
    const auto zeroLineShows = [] (const juce::Image& screen)
    {
        if (! screen.isValid())
            return false;

        for (const int x : { 40, 700 })
        {
            const auto line = screen.getPixelAt (x, 231), above = screen.getPixelAt (x, 226);

            if (line.getRed() < above.getRed() + 40 || line.getRed() <= line.getBlue())
                return false;
        }

        return true;
    };

    juce::Image screen;

    for (int attempt = 0; attempt < 200 && ! zeroLineShows (screen); ++attempt)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        screen = captureScreenArea (editor->getScreenBounds());
    }

    ASSERT_TRUE (screen.isValid());
    EXPECT_EQ (screen.getWidth(), 945);
    EXPECT_EQ (screen.getHeight(), 462);
    EXPECT_TRUE (zeroLineShows (screen)) << "the editor never painted its scale";

    // The header's title in its gold, centred: the brightest pixel of the strip.
    juce::Colour brightest;

    for (int y = 3; y < 31; ++y)
        for (int x = 300; x < 645; ++x)
            if (screen.getPixelAt (x, y).getRed() > brightest.getRed())
                brightest = screen.getPixelAt (x, y);

    EXPECT_NEAR (brightest.getRed(), 0xe8, 4);
    EXPECT_NEAR (brightest.getGreen(), 0xc8, 4);
    EXPECT_NEAR (brightest.getBlue(), 0x7a, 4);

    editor->removeFromDesktop();
    editor.reset();
}

TEST_F (HostedPlugin, OpensItsEditorAtTheSizeSavedWithTheProjectAndSavesTheSizeTheHostGivesIt)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display, and DISPLAY names none that opens: run it under Xvfb "
                        "(scripts/test.sh starts one, or prefix ctest with xvfb-run -a)";

    // The host's project, with the plug-in's document saying 150 %; the wrapper's trailer after
    // the document is kept as it was.
    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    ASSERT_NE (hostXml, nullptr);
    auto* componentElement = hostXml->getChildByName ("IComponent");
    ASSERT_NE (componentElement, nullptr);

    const auto component = savedComponentState();
    auto document = documentFrom (component);
    ASSERT_NE (document, nullptr);
    document->setAttribute ("editorScale", 1.5);

    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*document, changed);
    const auto documentEnd = 8 + (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4) + 1;
    ASSERT_LE (documentEnd, component.getSize());
    changed.append (static_cast<const char*> (component.getData()) + documentEnd, component.getSize() - documentEnd);

    componentElement->deleteAllTextElements();
    componentElement->addTextElement (changed.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (*hostXml, hostState);
    plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1418);
    EXPECT_EQ (editor->getHeight(), 693);

    // Shown, made twice the standard size by the host, then saved.
    editor->setTopLeftPosition (0, 0);
    editor->setVisible (true);
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    ASSERT_NE (editor->getPeer(), nullptr) << "needs a display (the test script starts Xvfb)";
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    editor->setSize (1890, 924);

    const auto savedScale = [this]
    {
        const auto saved = documentFrom (savedComponentState());
        return saved != nullptr ? saved->getStringAttribute ("editorScale") : juce::String();
    };

    for (int attempt = 0; attempt < 40 && savedScale() != "2.0"; ++attempt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_EQ (savedScale(), "2.0");
    EXPECT_EQ (editor->getWidth(), 1890);
    EXPECT_EQ (editor->getHeight(), 924);

    editor->removeFromDesktop();
    editor.reset();
}

//==============================================================================
// The same input and the same saved state through the plug-in built for another platform: each
// platform's build writes what it learned and what it made of a noisy recording, and reads what
// the other wrote. CTest runs these in the Windows build (the other platform's test program is
// the Linux build's), with KX3_CROSS_PLATFORM_DIR naming the folder they share.
class AcrossPlatforms : public HostedPlugin
{
protected:
    static constexpr int recordingSeconds = 4, learnSeconds = 2;

    static juce::String thisPlatform()  { return KX3_PLATFORM_NAME; }

    static juce::File exchangeFolder (const juce::String& platform)
    {
        const char* shared = std::getenv ("KX3_CROSS_PLATFORM_DIR");
        return shared != nullptr && *shared != 0 ? juce::File (juce::String::fromUTF8 (shared)).getChildFile (platform) : juce::File();
    }

    void SetUp() override
    {
        if (exchangeFolder (thisPlatform()) == juce::File())
            GTEST_SKIP() << "KX3_CROSS_PLATFORM_DIR is not set: CTest sets it in the Windows build, where both builds' tests run";

        HostedPlugin::SetUp();
        setLayout (juce::AudioChannelSet::stereo());
        plugin->prepareToPlay (sampleRate, blockSize);
    }

    /** Room noise with a voice-like tone over its second half, the same on every platform:
        juce::Random is a 48-bit congruential generator in integer arithmetic. */
    static juce::AudioBuffer<float> noisyRecording()
    {
        juce::AudioBuffer<float> recording (2, recordingSeconds * (int) sampleRate);
        juce::Random random (20261213);

        for (int i = 0; i < recording.getNumSamples(); ++i)
        {
            const double t = i / sampleRate;
            const float voice = i < recording.getNumSamples() / 2 ? 0.0f
                                : (float) (0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                           + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 660.0 * t));

            for (int ch = 0; ch < 2; ++ch)
                recording.setSample (ch, i, voice + 0.02f * (random.nextFloat() * 2.0f - 1.0f));
        }

        return recording;
    }

    void setSwitch (const juce::String& name, bool on)
    {
        auto* parameter = findParameter (name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }

    /** Runs `recording` through the plug-in block by block from `start` and returns the output. */
    juce::AudioBuffer<float> process (const juce::AudioBuffer<float>& recording, int start, int length)
    {
        juce::AudioBuffer<float> output (2, length), block (2, blockSize);
        juce::MidiBuffer midi;

        for (int done = 0; done < length; done += blockSize)
        {
            const int n = std::min (blockSize, length - done);
            block.clear();

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, recording, ch, start + done, n);

            plugin->processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, done, block, ch, 0, n);
        }

        return output;
    }

    juce::MemoryBlock hostState()
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        return state;
    }

    /** A fresh instance of the plug-in given `state`, as a host opens a saved project. */
    void reopenWith (const juce::MemoryBlock& state)
    {
        TearDown();
        HostedPlugin::SetUp();
        setLayout (juce::AudioChannelSet::stereo());
        plugin->prepareToPlay (sampleRate, blockSize);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
    }

    static void writeSamples (const juce::File& file, const juce::AudioBuffer<float>& buffer)
    {
        juce::MemoryOutputStream out;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                out.writeFloat (buffer.getSample (ch, i));

        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize())) << file.getFullPathName();
    }

    static juce::AudioBuffer<float> readSamples (const juce::File& file, int numSamples)
    {
        juce::MemoryBlock data;
        juce::AudioBuffer<float> buffer;

        if (! file.loadFileAsData (data) || data.getSize() != 2 * (size_t) numSamples * sizeof (float))
            return buffer;

        buffer.setSize (2, numSamples);
        juce::MemoryInputStream in (data, false);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, in.readFloat());

        return buffer;
    }
};

TEST_F (AcrossPlatforms, WritesItsLearnedStateAndWhatItMakesOfANoisyRecording)
{
    const auto folder = exchangeFolder (thisPlatform());
    ASSERT_TRUE (folder.createDirectory());
    const auto recording = noisyRecording();

    // LEARN over the noise alone, as a user does, then noise reduction on.
    setSwitch ("Learn", true);
    process (recording, 0, learnSeconds * (int) sampleRate);
    setSwitch ("Learn", false);
    setSwitch ("Noise Enabled", true);
    process (recording, 0, blockSize);   // delivers the switches

    const auto learned = hostState();
    ASSERT_TRUE (folder.getChildFile ("state.bin").replaceWithData (learned.getData(), learned.getSize()));

    // The output as a project saved with that state plays it back.
    reopenWith (learned);
    writeSamples (folder.getChildFile ("output.f32"), process (recording, 0, recording.getNumSamples()));
}

TEST_F (AcrossPlatforms, LoadsTheOtherPlatformsStateAndSoundsTheSame)
{
    const auto other = thisPlatform() == "windows" ? juce::String ("linux") : juce::String ("windows");
    const auto folder = exchangeFolder (other);

    juce::MemoryBlock theirState;
    ASSERT_TRUE (folder.getChildFile ("state.bin").loadFileAsData (theirState))
        << "nothing from the " << other << " build in " << folder.getFullPathName();

    // A project saved there opens here and saves back unchanged.
    reopenWith (theirState);
    EXPECT_TRUE (hostState() == theirState) << "the " << other << " build's state does not save back byte for byte";

    const auto recording = noisyRecording();
    const auto ours = process (recording, 0, recording.getNumSamples());
    const auto theirs = readSamples (folder.getChildFile ("output.f32"), recording.getNumSamples());
    ASSERT_EQ (theirs.getNumSamples(), recording.getNumSamples());

    double difference = 0.0, level = 0.0;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < recording.getNumSamples(); ++i)
        {
            const double a = ours.getSample (ch, i), b = theirs.getSample (ch, i);
            difference += (a - b) * (a - b);
            level += b * b;
        }

    ASSERT_GT (level, 0.0);
    const double relativeDb = difference > 0.0 ? 10.0 * std::log10 (difference / level) : -400.0;
    std::cout << "[ figures  ] " << thisPlatform() << " against " << other
              << ": output difference " << juce::String (relativeDb, 1) << " dB relative RMS" << std::endl;
    RecordProperty ("differenceDb", juce::String (relativeDb, 1).toStdString());

    // Float rounding (the platforms' maths libraries round some functions differently), no more.
    EXPECT_LT (relativeDb, -100.0);
}

} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    prepareTestDisplay();   // before the host or the plug-in opens a window
    const juce::ScopedJuceInitialiser_GUI juce;   // hosts load and drive VST3 modules from the message thread
    return RUN_ALL_TESTS();
}
