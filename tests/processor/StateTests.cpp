// The saved state: what a host stores in its project and hands back. A state saved by this build
// comes back bit for bit; anything damaged, foreign or newer is refused with its message and
// leaves the processor exactly as it was.

#include "processor/PluginProcessor.h"
#include "support/TestSession.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <vector>

using kx3::Param;

namespace
{
// Bins per channel profile; at four bytes per float a profile is 1025 × 4 = 4100 bytes, the size
// the profile text prefix and the byte-size message below expect.
constexpr int numBins = 1025;
using kx3::test::sampleRate;
using kx3::test::blockSize;

// The expected log lines are compared whole against what the logger captured, so any change in
// their wording or in the numbers they carry makes these expectations fail.
const char* const invalidRoot = "[KX-3] setStateInformation: invalid XML root tag";
const char* const invalidInput = "[KX-3] setStateInformation: invalid input (null or zero size)";
const char* const noVersion = "[KX-3] setStateInformation: state has no stateVersion (pre-v1.0.0); attempting read anyway";
const char* const version2 = "[KX-3] setStateInformation: state version 2 newer than plugin (1); aborting restore";

// Installed as JUCE's current logger for each fixture test, it collects every logged line in order
// so a test can compare the exact sequence and clear it between cases.
class LogCapture : public juce::Logger
{
public:
    std::vector<juce::String> lines;
    // Appends rather than replaces, so a restore that logs twice shows both lines and fails a
    // one-line expectation.
    void logMessage (const juce::String& message) override { lines.push_back (message); }
};

using Profile = std::vector<float>;

/** Everything a restore may touch: the parameters, both profiles as a save would write them and
    as the audio side uses them, and the learn request. */
struct Snapshot
{
    // Indexed by the numeric value of Param, the same order getParameterDefinitions lists the IDs
    // in.
    std::array<float, kx3::numParameters> parameters {};
    // shared is the copy a save would write, read through readSavedProfile; live is what the
    // engine currently uses, which a restore reaches only after the next processed block.
    Profile shared[2], live[2];
    // Ready flags are kept per copy because a restore can set the saved copy while the live one
    // still holds its earlier state.
    bool sharedReady[2] {}, liveReady[2] {};
    // Included so a restore that raised a learn request would show up as a difference.
    bool learnRequested = false;
    // Compared with exact float equality, so a scale that went through a lossy text form would not
    // match.
    float editorScale = 0.0f;
};

// Compares the raw bytes: a NaN matches only the same NaN bit pattern, and 0.0 differs from -0.0,
// unlike operator==. The size check runs first so memcmp never reads past the shorter vector.
bool sameBits (const Profile& a, const Profile& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Checks every field of two snapshots; the streamed ID or channel names which entry differed when
// a parameter or profile check fails.
void expectSame (const Snapshot& before, const Snapshot& after)
{
    for (int i = 0; i < kx3::numParameters; ++i)
        EXPECT_EQ (before.parameters[(size_t) i], after.parameters[(size_t) i]) << kx3::getParameterDefinitions()[(size_t) i].id;

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_TRUE (sameBits (before.shared[ch], after.shared[ch])) << "saved profile of channel " << ch;
        EXPECT_TRUE (sameBits (before.live[ch], after.live[ch])) << "live profile of channel " << ch;
        EXPECT_EQ (before.sharedReady[ch], after.sharedReady[ch]) << "channel " << ch;
        EXPECT_EQ (before.liveReady[ch], after.liveReady[ch]) << "channel " << ch;
    }

    EXPECT_EQ (before.learnRequested, after.learnRequested);
    EXPECT_EQ (before.editorScale, after.editorScale);
}

/** A profile whose every value has a full, random mantissa, plus a subnormal and a zero. */
Profile craftedProfile (unsigned seed)
{
    // Fixed seed, so each seed gives the same profile on every run and the four fixture profiles
    // can be rebuilt and compared bit for bit.
    std::mt19937 rng (seed);
    // Exponents in [-9, 1) make values from 1e-9 up to 10 whose mantissas are random, so any
    // rounding in the save text would change some bits.
    std::uniform_real_distribution<float> exponent (-9.0f, 1.0f);
    Profile p ((size_t) numBins);
    for (auto& v : p)
        v = std::pow (10.0f, exponent (rng));
    // 1e-40 lies below the smallest normal float (about 1.18e-38), so a path that flushed
    // subnormals to zero or lost them in decimal text would fail sameBits.
    p[3] = 1.0e-40f;
    p[4] = 0.0f;
    return p;
}

// Builds a profile element with its attributes in the order a save writes them: ready, numBins,
// sampleRate, profile. The values go in as raw float bytes through MemoryBlock's base64 text.
std::unique_ptr<juce::XmlElement> profileElement (const char* tag, const Profile& values, bool ready)
{
    auto e = std::make_unique<juce::XmlElement> (tag);
    e->setAttribute ("ready", ready ? 1 : 0);
    e->setAttribute ("numBins", numBins);
    e->setAttribute ("sampleRate", sampleRate);
    e->setAttribute ("profile", juce::MemoryBlock (values.data(), values.size() * sizeof (float)).toBase64Encoding());
    return e;
}

// Wraps the document the same way a save does, so a restore sees exactly the kind of block a host
// would hand back.
juce::MemoryBlock blockOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock b;
    juce::AudioProcessor::copyXmlToBinary (xml, b);
    return b;
}

juce::MemoryBlock saved (ClarivoxAudioProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

// Parses the saved block back into a tree; getXmlFromBinary returns nullptr when the block is not
// a valid wrapper.
std::unique_ptr<juce::XmlElement> savedXml (ClarivoxAudioProcessor& p)
{
    const auto b = saved (p);
    return juce::AudioProcessor::getXmlFromBinary (b.getData(), (int) b.getSize());
}

void restore (ClarivoxAudioProcessor& p, const juce::MemoryBlock& b)
{
    // The size is narrowed to int because setStateInformation takes an int.
    p.setStateInformation (b.getData(), (int) b.getSize());
}

// Removes every element of both tags first, looping because a document may hold repeats, then
// appends the new ones, so they end up after all other children. A null pointer leaves that
// channel without a profile element.
void replaceProfiles (juce::XmlElement& state, const Profile* left, const Profile* right, bool ready = true)
{
    for (auto* tag : { "NoiseProfileL", "NoiseProfileR" })
        while (auto* child = state.getChildByName (tag))
            state.removeChildElement (child, true);

    if (left != nullptr)
        state.addChildElement (profileElement ("NoiseProfileL", *left, ready).release());
    if (right != nullptr)
        state.addChildElement (profileElement ("NoiseProfileR", *right, ready).release());
}

// A level of zero feeds silence; otherwise uniform noise in [-level, level] from a fixed seed, so
// repeated runs process the same samples.
void processBlocks (ClarivoxAudioProcessor& p, int count, float level = 0.0f, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-level, level);
    juce::AudioBuffer<float> b (2, blockSize);
    juce::MidiBuffer midi;

    for (int n = 0; n < count; ++n)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                b.setSample (ch, i, level > 0.0f ? u (rng) : 0.0f);
        p.processBlock (b, midi);
    }
}

// Reads every piece of state a restore may touch, going past the processor's interface to its
// engines and learn flag so nothing a restore changes can hide.
Snapshot snapshotOf (ClarivoxAudioProcessor& p)
{
    Snapshot s;
    for (int i = 0; i < kx3::numParameters; ++i)
        s.parameters[(size_t) i] = p.getParameterValue ((Param) i);

    for (int ch = 0; ch < 2; ++ch)
    {
        auto& engine = p.engines[ch];
        // readSavedProfile writes into the buffer it is given, so the vector is sized to the full
        // bin count first.
        s.shared[ch].resize ((size_t) numBins);
        engine.readSavedProfile (s.shared[ch].data(), s.sharedReady[ch]);
        s.live[ch] = engine.getNoiseProfile();
        s.liveReady[ch] = engine.isProfileReady();
    }

    // learnRequested is atomic; load() takes one consistent reading.
    s.learnRequested = p.learnRequested.load();
    s.editorScale = p.getEditorScale();
    return s;
}

/** Two complete sets of non-default values; isLearning is left to its own test. */
struct ParameterValues
{
    Param id;
    float a, b;
};

// Set A and set B differ in every continuous parameter; the switch and type entries are 1 in both,
// so they only differ from the defaults.
const ParameterValues parameterTable[] = {
    { Param::clarivoxAmount, 0.37f, 0.64f }, { Param::outputGain, -7.3f, 12.5f },
    { Param::nrEnabled, 1.0f, 1.0f },
    { Param::eq1En, 1.0f, 1.0f }, { Param::eq1Type, 1.0f, 1.0f }, { Param::eq1Freq, 123.4f, 61.7f },
    { Param::eq1Gain, 4.5f, -2.2f }, { Param::eq1Q, 2.5f, 0.42f },
    { Param::eq2En, 1.0f, 1.0f }, { Param::eq2Freq, 456.7f, 812.3f }, { Param::eq2Gain, -6.2f, 3.3f },
    { Param::eq2Q, 0.33f, 4.44f },
    { Param::eq3En, 1.0f, 1.0f }, { Param::eq3Freq, 3210.9f, 2750.1f }, { Param::eq3Gain, 11.1f, -15.6f },
    { Param::eq3Q, 7.77f, 1.23f },
    { Param::eq4En, 1.0f, 1.0f }, { Param::eq4Type, 1.0f, 1.0f }, { Param::eq4Freq, 15000.5f, 5432.1f },
    { Param::eq4Gain, -17.9f, 8.8f }, { Param::eq4Q, 0.15f, 9.5f },
    { Param::resoEnabled, 1.0f, 1.0f }, { Param::resoAmount, 0.81f, 0.27f },
    { Param::resoLowFreq, 321.0f, 150.0f }, { Param::resoHighFreq, 12345.0f, 6789.0f },
};

// Applies one whole set; the parameters missing from the table, isLearning among them, keep
// whatever value they had.
void setAll (ClarivoxAudioProcessor& p, bool useSetB)
{
    for (const auto& v : parameterTable)
        p.setParameterValue (v.id, useSetB ? v.b : v.a);
}

/** Learns both channels from noise (a different noise per channel). */
void learn (ClarivoxAudioProcessor& p)
{
    // Turning isLearning on is what starts a pass on the engines, which the loop then waits to
    // finish.
    p.setParameterValue (Param::isLearning, 1.0f);
    juce::AudioBuffer<float> b (2, blockSize);
    juce::MidiBuffer midi;
    std::mt19937 rng (7);
    std::normal_distribution<float> n (0.0f, 0.05f);

    // The loop is capped at ten seconds of audio at sampleRate, i.e. 10 × sampleRate / blockSize
    // blocks, so a pass that never ends cannot hang the test.
    for (int block = 0; block < (int) (10.0 * sampleRate / blockSize); ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            b.setSample (0, i, n (rng));
            // The right channel gets half the noise level so the two learned profiles differ,
            // which the round-trip test relies on to catch swapped channels.
            b.setSample (1, i, 0.5f * n (rng));
        }
        p.processBlock (b, midi);

        // The first eleven blocks never end the loop, so a pass that has not yet started on the
        // engines is not taken for one that has finished.
        if (block > 10 && ! p.engines[0].isLearning() && ! p.engines[1].isLearning())
            break;
    }

    processBlocks (p, 1);   // the block after the pass switches isLearning off
    // ASSERT inside a void helper only returns from the helper; the calling test goes on running
    // even after this failure.
    ASSERT_TRUE (p.engines[0].isProfileReady());
    ASSERT_TRUE (p.engines[1].isProfileReady());
}

class SavedState : public ::testing::Test
{
protected:
    // The logger is installed before prepareToPlay so anything logged while preparing is captured
    // as well.
    void SetUp() override
    {
        juce::Logger::setCurrentLogger (&log);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    // The LogCapture dies with the fixture, so JUCE must not keep pointing at it.
    void TearDown() override { juce::Logger::setCurrentLogger (nullptr); }

    /** Brings the fixture's processor to set A with crafted profiles, all handed to the audio side,
        and the editor's size to 130 %. */
    void giveProcessorADistinctState()
    {
        // Reaches state A through the same save, edit and restore path the tests examine, so the
        // profiles get in exactly as a host project would bring them.
        setAll (processor, false);
        processor.setEditorScale (1.3f);
        auto xml = savedXml (processor);
        replaceProfiles (*xml, &profileA[0], &profileA[1]);
        restore (processor, blockOf (*xml));
        // One block hands the restored profiles to the audio side, making the live profiles equal
        // to profileA before any test starts comparing.
        processBlocks (processor, 1);
        // Anything logged while building state A is dropped, so a test's log expectations cover
        // only its own restore.
        log.lines.clear();
    }

    /** A valid document that differs from the fixture's state in every parameter and profile, and
        in the editor's size (170 %). */
    std::unique_ptr<juce::XmlElement> otherState()
    {
        // A fresh, prepared processor saves a document with every element a real save writes; only
        // the parameter values, scale and profiles are then made different.
        ClarivoxAudioProcessor other;
        other.prepareToPlay (sampleRate, blockSize);
        setAll (other, true);
        other.setEditorScale (1.7f);
        auto xml = savedXml (other);
        replaceProfiles (*xml, &profileB[0], &profileB[1]);
        return xml;
    }

    LogCapture log;
    ClarivoxAudioProcessor processor;
    // Four distinct seeds make all four profiles differ, so a profile taken from the wrong channel
    // or the wrong document fails sameBits.
    const Profile profileA[2] { craftedProfile (1), craftedProfile (2) };
    const Profile profileB[2] { craftedProfile (3), craftedProfile (4) };
};

// Counts direct children only; elements nested inside a child are not seen.
int countChildren (const juce::XmlElement& xml, const char* tag)
{
    int n = 0;
    for (auto* c : xml.getChildIterator())
        n += c->hasTagName (tag) ? 1 : 0;
    return n;
}

/** PARAM elements for all 26 IDs, then exactly one NoiseProfileL and one NoiseProfileR, last. */
void expectDocumentShape (const juce::XmlElement& xml)
{
    // The document's root tag and its version are fixed by what saved projects already contain.
    EXPECT_TRUE (xml.hasTagName ("Parameters"));
    EXPECT_EQ (xml.getStringAttribute ("stateVersion"), "1");
    EXPECT_EQ (countChildren (xml, "NoiseProfileL"), 1);
    EXPECT_EQ (countChildren (xml, "NoiseProfileR"), 1);
    // Exactly one PARAM per parameter definition, none missing and none repeated.
    EXPECT_EQ (countChildren (xml, "PARAM"), kx3::numParameters);

    const int n = xml.getNumChildElements();
    // Guarded as an ASSERT so the two index reads below are never made on a document with fewer
    // than two children.
    ASSERT_GE (n, 2);
    EXPECT_TRUE (xml.getChildElement (n - 2)->hasTagName ("NoiseProfileL"));
    EXPECT_TRUE (xml.getChildElement (n - 1)->hasTagName ("NoiseProfileR"));

    for (const auto& definition : kx3::getParameterDefinitions())
        EXPECT_NE (xml.getChildByAttribute ("id", definition.id), nullptr) << definition.id;
}

/** The text form of a saved byte block, which saved projects already hold and so cannot change:
    the decimal size, '.', then 6 bits per character, least significant first, from this
    alphabet. Written out here rather than borrowed. */
juce::String expectedProfileText (const Profile& values)
{
    // The first character stands for zero, so padding bits beyond the data come out as that
    // character.
    static const char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto* bytes = reinterpret_cast<const unsigned char*> (values.data());
    const size_t size = values.size() * sizeof (float);
    // Six bits per character, rounded up: for 4100 bytes, (32800 + 5) / 6 = 5467 characters, the
    // last one holding only 2 data bits.
    const size_t chars = (size * 8 + 5) / 6;

    // The size is written in decimal before the '.', giving the "4100." prefix a profile text
    // starts with.
    std::string text = std::to_string (size) + ".";
    for (size_t c = 0; c < chars; ++c)
    {
        unsigned v = 0;
        for (unsigned bit = 0; bit < 6; ++bit)
        {
            const size_t pos = c * 6 + bit;
            // Bit positions past the last byte read as zero, so the final character is padded
            // rather than reading beyond the data.
            if (pos / 8 < size && ((bytes[pos / 8] >> (pos % 8)) & 1u) != 0)
                v |= 1u << bit;
        }
        text += alphabet[v];
    }
    return text;
}

} // namespace

//==============================================================================
TEST_F (SavedState, theBlockIsTheBinaryXmlWrapperAroundOneLineOfXml)
{
    // State A is set first so the saved document holds non-default values and crafted profiles
    // rather than a blank state.
    giveProcessorADistinctState();
    const auto before = snapshotOf (processor);
    const auto b = saved (processor);
    // Saving must be free of side effects, since hosts may save at any moment.
    expectSame (before, snapshotOf (processor));   // saving changes nothing

    const auto* bytes = static_cast<const unsigned char*> (b.getData());
    // More than nine bytes: eight header bytes, the terminating zero, and at least one character
    // of text.
    ASSERT_GT (b.getSize(), 9u);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");

    // The length field is stored little-endian in bytes 4 to 7.
    const auto length = (uint32_t) bytes[4] | ((uint32_t) bytes[5] << 8) | ((uint32_t) bytes[6] << 16) | ((uint32_t) bytes[7] << 24);
    // The length counts the text only, not the header or the final zero byte.
    EXPECT_EQ (length, b.getSize() - 9);
    EXPECT_EQ (bytes[b.getSize() - 1], 0);

    // The text runs from after the header up to, but not including, the terminating zero.
    const std::string text (reinterpret_cast<const char*> (bytes + 8), b.getSize() - 9);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\r'), std::string::npos);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    // rfind with position 0 succeeds only at the start, so this checks that the text begins with
    // the XML declaration.
    EXPECT_EQ (text.rfind ("<?xml", 0), 0u);

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (xml, nullptr);
    expectDocumentShape (*xml);
    EXPECT_TRUE (log.lines.empty());
}

TEST_F (SavedState, profileElementsCarryTheirAttributesInOrderAndTheBlockText)
{
    giveProcessorADistinctState();
    const auto xml = savedXml (processor);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* e = xml->getChildByName (ch == 0 ? "NoiseProfileL" : "NoiseProfileR");
        ASSERT_NE (e, nullptr);
        // Exactly four attributes, in the order profileElement writes them, so older readers see
        // what they expect.
        ASSERT_EQ (e->getNumAttributes(), 4);
        EXPECT_EQ (e->getAttributeName (0), "ready");
        EXPECT_EQ (e->getAttributeName (1), "numBins");
        EXPECT_EQ (e->getAttributeName (2), "sampleRate");
        EXPECT_EQ (e->getAttributeName (3), "profile");
        EXPECT_EQ (e->getAttributeValue (0), "1");
        EXPECT_EQ (e->getAttributeValue (1), "1025");
        EXPECT_EQ (e->getAttributeValue (2), "48000.0");

        const auto text = e->getAttributeValue (3);
        EXPECT_TRUE (text.startsWith ("4100."));
        // Five characters for "4100." plus the 5467 characters worked out in expectedProfileText.
        EXPECT_EQ (text.length(), 5 + 5467);
        // Compared with the hand-written encoding, so a change in how the block text is written
        // would show here even if the reader still accepted it.
        EXPECT_EQ (text, expectedProfileText (profileA[ch]));
    }
}

TEST_F (SavedState, aLearnedStateComesBackBitForBitInAnotherInstance)
{
    // The pass runs first so the parameters set afterwards are not changed by the pass ending.
    learn (processor);
    setAll (processor, false);
    processor.setEditorScale (1.5f);
    const auto original = snapshotOf (processor);
    const auto block = saved (processor);
    ASSERT_TRUE (original.sharedReady[0] && original.sharedReady[1]);
    // The channels must have learned different noise, otherwise a restore that swapped or
    // duplicated them would go unnoticed.
    ASSERT_FALSE (sameBits (original.shared[0], original.shared[1])) << "the channels learned different noise";

    ClarivoxAudioProcessor copy;
    copy.prepareToPlay (sampleRate, blockSize);
    restore (copy, block);

    // The save sees the restored profiles at once; the audio side takes them at its next block.
    auto restored = snapshotOf (copy);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_TRUE (sameBits (restored.shared[ch], original.shared[ch])) << ch;
        EXPECT_TRUE (restored.sharedReady[ch]);
    }

    // One block lets the audio side take the restored profiles, after which the whole snapshot
    // must match, live profiles included.
    processBlocks (copy, 1);
    restored = snapshotOf (copy);
    expectSame (original, restored);
    // Although learning ran on the original, the copy's learn switch reads off once restored.
    EXPECT_EQ (restored.parameters[(size_t) Param::isLearning], 0.0f);
    // MemoryBlock comparison is byte for byte, so the copy's save must reproduce the header, text
    // and profile bits exactly.
    EXPECT_EQ (saved (copy), block) << "the copy saves the very same bytes";
    EXPECT_TRUE (log.lines.empty());
}

TEST_F (SavedState, everyParameterTakesTheSavedValue)
{
    const auto xml = otherState();
    restore (processor, blockOf (*xml));

    for (const auto& v : parameterTable)
    {
        auto* param = processor.parameters.getParameter (kx3::parameterId (v.id));
        // The expected value goes through the parameter's normalised range and back, so it sits on
        // the parameter's own step, e.g. a stepped frequency may not hold 812.3 exactly.
        const float expected = param->convertFrom0to1 (param->convertTo0to1 (v.b));
        EXPECT_EQ (processor.getParameterValue (v.id), expected) << kx3::parameterId (v.id);
        // The document carries that stepped value too, since otherState's processor stored set B
        // through the same parameters.
        EXPECT_EQ ((float) xml->getChildByAttribute ("id", kx3::parameterId (v.id))->getDoubleAttribute ("value"), expected)
            << kx3::parameterId (v.id);
    }
    // isLearning is not in the table; it must still read off after the restore.
    EXPECT_EQ (processor.getParameterValue (Param::isLearning), 0.0f);
    EXPECT_TRUE (log.lines.empty());
}

TEST_F (SavedState, restoringAndSavingKeepsExactlyOneProfileOfEachAfterTheParameters)
{
    const auto xml = otherState();
    restore (processor, blockOf (*xml));
    restore (processor, blockOf (*xml));   // the tree now also holds the restored profile elements
    expectDocumentShape (*savedXml (processor));

    // Restoring a processor's own save and saving again must not pile up profile elements either.
    restore (processor, saved (processor));
    const auto again = savedXml (processor);
    expectDocumentShape (*again);
    EXPECT_EQ (again->getChildByName ("NoiseProfileL")->getStringAttribute ("profile"), expectedProfileText (profileB[0]));
    EXPECT_EQ (again->getChildByName ("NoiseProfileR")->getStringAttribute ("profile"), expectedProfileText (profileB[1]));
}

// A hand-edited document may hold a second NoiseProfileL; saving must not carry the stale one
// along, or reloading that save would take it instead of the profile in use.
TEST_F (SavedState, aDocumentWithARepeatedProfileElementStillSavesOneOfEach)
{
    auto xml = otherState();
    xml->addChildElement (profileElement ("NoiseProfileL", profileA[0], true).release());
    restore (processor, blockOf (*xml));
    processBlocks (processor, 1);
    // With two NoiseProfileL elements, the first in document order is the one that reaches the
    // live engine.
    ASSERT_TRUE (sameBits (snapshotOf (processor).live[0], profileB[0])) << "the first element is the one restored";

    const auto again = savedXml (processor);
    expectDocumentShape (*again);

    // Reloading the tidied save proves the one element left is the profile in use, not the stale
    // second one.
    restore (processor, blockOf (*again));
    processBlocks (processor, 1);
    EXPECT_TRUE (sameBits (snapshotOf (processor).live[0], profileB[0])) << "reloading the save keeps the profile in use";
}

//==============================================================================
struct VersionCase
{
    std::optional<const char*> attribute;   // none: no stateVersion attribute at all
    const char* message;                    // nullptr: restored silently
    // Whether the parameters and profiles of the document are taken; when false the processor must
    // be left exactly as it was.
    bool restores;
};

TEST_F (SavedState, stateVersionDecidesWhetherToRestore)
{
    // As these cases show, a missing or unreadable version, or one below 1, is restored with a
    // note; "1.9" and "-4" are restored silently; "2", " 2", "2.0" and "17" are refused with the
    // number in the message.
    const VersionCase cases[] = {
        { std::nullopt, noVersion, true },
        { "0", noVersion, true },
        { "abc", noVersion, true },
        { "1", nullptr, true },
        { "1.9", nullptr, true },
        { "-4", nullptr, true },
        { "2", version2, false },
        { " 2", version2, false },
        { "2.0", version2, false },
        { "17", "[KX-3] setStateInformation: state version 17 newer than plugin (1); aborting restore", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attribute.has_value() ? juce::String ("stateVersion \"") + *c.attribute + "\"" : juce::String ("no stateVersion"));
        // Each case starts again from state A, because a case that restores leaves set B behind.
        giveProcessorADistinctState();
        const auto before = snapshotOf (processor);

        auto xml = otherState();
        if (c.attribute.has_value())
            xml->setAttribute ("stateVersion", *c.attribute);
        else
            xml->removeAttribute ("stateVersion");

        restore (processor, blockOf (*xml));
        // One block lets any profile a restore handed over reach the live side before comparing.
        processBlocks (processor, 1);

        if (c.message != nullptr)
            EXPECT_EQ (log.lines, std::vector<juce::String> { c.message });
        else
            EXPECT_TRUE (log.lines.empty());

        if (! c.restores)
        {
            // A refused document leaves everything, profiles and editor size included, exactly as
            // before.
            expectSame (before, snapshotOf (processor));
            continue;
        }

        const auto after = snapshotOf (processor);
        for (const auto& v : parameterTable)
        {
            auto* param = processor.parameters.getParameter (kx3::parameterId (v.id));
            // The stepped expected value, as in everyParameterTakesTheSavedValue.
            EXPECT_EQ (after.parameters[(size_t) v.id], param->convertFrom0to1 (param->convertTo0to1 (v.b))) << kx3::parameterId (v.id);
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_TRUE (sameBits (after.shared[ch], profileB[ch])) << ch;
            // Both the copy a save writes and the copy in use must carry the document's profile.
            EXPECT_TRUE (sameBits (after.live[ch], profileB[ch])) << ch;
        }
    }
}

//==============================================================================
struct CorruptCase
{
    const char* name;
    // Builds the damaged bytes from the valid block, which every case receives unchanged.
    std::function<juce::MemoryBlock (const juce::MemoryBlock& valid)> make;
    bool nullData;
    int sizeOverride;          // the size handed over, unless noOverride
    const char* message;
};

namespace
{
// The count is clamped to the block's size so a request for more bytes than exist copies the whole
// block.
juce::MemoryBlock bytesOf (const juce::MemoryBlock& b, size_t count)
{
    return juce::MemoryBlock (b.getData(), std::min (count, b.getSize()));
}

// Works on its own copy of the block and writes the length little-endian into bytes 4 to 7; the
// block must hold at least eight bytes.
juce::MemoryBlock withLength (juce::MemoryBlock b, uint32_t length)
{
    auto* p = static_cast<unsigned char*> (b.getData());
    for (int i = 0; i < 4; ++i)
        p[4 + i] = (unsigned char) (length >> (8 * i));
    return b;
}

/** The valid block cut `offset` bytes after the first `marker`, with its length field fitted,
    as a host that lost the end of the data would hand it over. */
juce::MemoryBlock cutAt (const juce::MemoryBlock& b, const char* marker, size_t offset = 0)
{
    // The block is searched as raw text, which works because the profile data inside it is base64
    // text.
    const std::string all (static_cast<const char*> (b.getData()), b.getSize());
    const auto at = all.find (marker);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_NE (at, std::string::npos) << marker;
    // The kept bytes minus the eight header bytes become the new length: a marker found at byte
    // 100 keeps 100 bytes and writes a length of 92, with no terminating zero left.
    return withLength (bytesOf (b, at + offset), (uint32_t) (at + offset - 8));
}

// The largest int serves as the marker for using the block's own size, since no case hands that
// size over.
constexpr int noOverride = 0x7fffffff;
} // namespace

TEST_F (SavedState, aDamagedBlockIsRefusedWithItsMessageAndChangesNothing)
{
    const auto valid = blockOf (*otherState());
    // Half the valid size, used both as a too-short length field and as a cut point.
    const auto half = valid.getSize() / 2;

    const CorruptCase cases[] = {
        { "null data", [] (auto& v) { return v; }, true, noOverride, invalidInput },
        { "size 0", [] (auto& v) { return v; }, false, 0, invalidInput },
        { "negative size", [] (auto& v) { return v; }, false, -20, invalidInput },
        { "only the 8 header bytes", [] (auto& v) { return bytesOf (v, 8); }, false, noOverride, invalidRoot },
        { "a single byte", [] (auto& v) { return bytesOf (v, 1); }, false, noOverride, invalidRoot },
        { "wrong magic number", [] (auto& v) { auto b = v; static_cast<char*> (b.getData())[2] = '3'; return b; },
          false, noOverride, invalidRoot },
        { "zero length", [] (auto& v) { return withLength (v, 0); }, false, noOverride, invalidRoot },
        { "negative length", [] (auto& v) { return withLength (v, 0xfffffff0u); }, false, noOverride, invalidRoot },
        { "length field shorter than the text", [half] (auto& v) { return withLength (v, (uint32_t) half); },
          false, noOverride, invalidRoot },
        { "cut inside the first PARAM", [] (auto& v) { return cutAt (v, "value="); }, false, noOverride, invalidRoot },
        { "cut inside the left profile text", [] (auto& v) { return cutAt (v, "profile=\"4100.", 2000); },
          false, noOverride, invalidRoot },
        { "cut after the right profile element", [] (auto& v) { return cutAt (v, "</Parameters>"); },
          false, noOverride, invalidRoot },
        { "cut in half without fixing the length", [half] (auto& v) { return bytesOf (v, half); }, false, noOverride, invalidRoot },
        { "wrong root tag", [] (auto& v) {
              auto xml = juce::AudioProcessor::getXmlFromBinary (v.getData(), (int) v.getSize());
              xml->setTagName ("Parameter");
              return blockOf (*xml); }, false, noOverride, invalidRoot },
        { "root of another plug-in's state", [] (auto&) {
              // A well-formed wrapper whose root tag and content belong to another layout,
              // carrying a PARAM for a real ID, must still be refused rather than partly read.
              juce::XmlElement xml ("PLUGINSTATE");
              xml.setAttribute ("stateVersion", 1);
              xml.createNewChildElement ("PARAM")->setAttribute ("id", "outputGain");
              return blockOf (xml); }, false, noOverride, invalidRoot },
        { "text that is not XML", [] (auto& v) {
              auto b = v;
              // Every text byte becomes 'x' while the header and final zero stay, so only the XML
              // parse can fail.
              std::memset (static_cast<char*> (b.getData()) + 8, 'x', b.getSize() - 9);
              return b; }, false, noOverride, invalidRoot },
    };

    // State A is set once; each case must leave it untouched, so the same before-state holds for
    // every case.
    giveProcessorADistinctState();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = snapshotOf (processor);
        const auto data = c.make (valid);
        // Without an override the damaged block's own size is handed over, which for the cut cases
        // is shorter than the valid block.
        const int size = c.sizeOverride != noOverride ? c.sizeOverride : (int) data.getSize();

        processor.setStateInformation (c.nullData ? nullptr : data.getData(), size);
        // A block is processed so that a profile handed over by a partial restore would show in
        // the live snapshot.
        processBlocks (processor, 1);

        EXPECT_EQ (log.lines, std::vector<juce::String> { c.message });
        expectSame (before, snapshotOf (processor));
        // Cleared per case so each case's single expected line is checked alone.
        log.lines.clear();
    }
}

TEST_F (SavedState, aDocumentWithoutTheRightProfileLeavesTheRightEngineAlone)
{
    giveProcessorADistinctState();
    const auto before = snapshotOf (processor);

    auto xml = otherState();
    // Only the right profile element is removed; the left one and all the PARAMs stay.
    xml->removeChildElement (xml->getChildByName ("NoiseProfileR"), true);
    restore (processor, blockOf (*xml));
    processBlocks (processor, 1);
    const auto after = snapshotOf (processor);

    EXPECT_TRUE (sameBits (after.shared[0], profileB[0]));
    EXPECT_TRUE (sameBits (after.live[0], profileB[0]));
    // The right channel keeps state A's profile, in both the saved and the live copy.
    EXPECT_TRUE (sameBits (after.shared[1], before.shared[1]));
    EXPECT_TRUE (sameBits (after.live[1], before.live[1]));
    EXPECT_EQ (after.liveReady[1], before.liveReady[1]);
    // eq3Freq holding set B's value shows the parameters were restored in spite of the missing
    // profile.
    EXPECT_EQ (after.parameters[(size_t) Param::eq3Freq], 2750.1f);
    EXPECT_TRUE (log.lines.empty());
}

TEST_F (SavedState, aStateSavedWhileLearningStartsNoPass)
{
    ClarivoxAudioProcessor learning;
    learning.prepareToPlay (sampleRate, blockSize);
    learning.setParameterValue (Param::isLearning, 1.0f);
    // Low-level noise keeps the pass running; four blocks are enough for the left engine to report
    // it is learning.
    processBlocks (learning, 4, 0.05f);
    ASSERT_TRUE (learning.engines[0].isLearning());
    const auto block = saved (learning);
    // Confirms the saved document really carries isLearning on, so the restore below is tested
    // with a switch that was saved on.
    ASSERT_EQ (savedXml (learning)->getChildByAttribute ("id", "isLearning")->getDoubleAttribute ("value"), 1.0);

    giveProcessorADistinctState();
    restore (processor, block);
    // The restored switch reads off even though the document held it on, and no learn request is
    // pending.
    EXPECT_EQ (processor.getParameterValue (Param::isLearning), 0.0f);
    EXPECT_FALSE (processor.learnRequested.load());

    // Noise that would feed a pass must not start one on either engine.
    processBlocks (processor, 3, 0.05f);
    EXPECT_FALSE (processor.engines[0].isLearning());
    EXPECT_FALSE (processor.engines[1].isLearning());
    EXPECT_EQ (processor.getParameterValue (Param::isLearning), 0.0f);
    EXPECT_TRUE (log.lines.empty());
}

//==============================================================================
struct ProfileFailure
{
    const char* name;
    std::function<void (juce::XmlElement&)> damage;
    const char* message;
};

TEST_F (SavedState, aDamagedProfileIsSkippedWithItsMessageAndTheRestIsRestored)
{
    const ProfileFailure cases[] = {
        { "1024 bins", [] (auto& e) { e.setAttribute ("numBins", 1024); },
          "[KX-3] NoiseProfile restore skipped: bin count mismatch (1024 vs 1025)" },
        { "no bin count", [] (auto& e) { e.removeAttribute ("numBins"); },
          "[KX-3] NoiseProfile restore skipped: bin count mismatch (0 vs 1025)" },
        { "no profile text", [] (auto& e) { e.removeAttribute ("profile"); },
          "[KX-3] NoiseProfile restore failed: base64 decode error" },
        { "profile text without a '.'", [] (auto& e) { e.setAttribute ("profile", "4100ABCDEF"); },
          "[KX-3] NoiseProfile restore failed: base64 decode error" },
        { "an 8-byte profile", [] (auto& e) {
              const float two[2] { 1.0f, 2.0f };
              // Two floats decode to 8 bytes, a valid text of the wrong size for 1025 bins (4100
              // bytes).
              e.setAttribute ("profile", juce::MemoryBlock (two, sizeof (two)).toBase64Encoding()); },
          "[KX-3] NoiseProfile restore failed: byte size mismatch (8 vs 4100)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        giveProcessorADistinctState();
        const auto before = snapshotOf (processor);

        auto xml = otherState();
        // Only the left profile is damaged; the right profile and all parameters must still be
        // restored.
        c.damage (*xml->getChildByName ("NoiseProfileL"));
        restore (processor, blockOf (*xml));
        processBlocks (processor, 1);
        const auto after = snapshotOf (processor);

        EXPECT_EQ (log.lines, std::vector<juce::String> { c.message });
        // The damaged channel keeps state A's profile and readiness, in both copies.
        EXPECT_TRUE (sameBits (after.shared[0], before.shared[0]));
        EXPECT_TRUE (sameBits (after.live[0], before.live[0]));
        EXPECT_EQ (after.liveReady[0], before.liveReady[0]);
        EXPECT_TRUE (sameBits (after.live[1], profileB[1])) << "the other channel is restored";
        // 12.5 is set B's outputGain, so the parameters were taken in spite of the skipped
        // profile.
        EXPECT_EQ (after.parameters[(size_t) Param::outputGain], 12.5f) << "the parameters are restored";
        log.lines.clear();
    }
}

// Callers that cannot read the host's log (kx3-render, tests) read the restore's result; it
// carries exactly the lines setStateInformation logs, in order, and whether all was taken.
TEST_F (SavedState, theRestoreResultHoldsTheLinesTheLogGets)
{
    struct Case
    {
        const char* name;
        // Built per case, one block for both processors so their results can be compared.
        std::function<juce::MemoryBlock()> make;
        bool taken;
        // The kinds expected in the result, in the order the messages were logged.
        std::vector<kx3::RestoreResult::Kind> kinds;
    };

    using Kind = kx3::RestoreResult::Kind;
    const Case cases[] = {
        { "a valid state", [this] { return blockOf (*otherState()); }, true, {} },
        { "an empty block", [] { return juce::MemoryBlock(); }, false, { Kind::refusal } },
        { "text that is not a state", [] { return juce::MemoryBlock ("not a state", 11); }, false, { Kind::refusal } },
        { "a newer version", [this] {
              auto xml = otherState();
              xml->setAttribute ("stateVersion", 2);
              return blockOf (*xml); }, false, { Kind::refusal } },
        { "no version", [this] {
              auto xml = otherState();
              xml->removeAttribute ("stateVersion");
              return blockOf (*xml); }, true, { Kind::note } },
        { "no version and both profiles damaged", [this] {
              auto xml = otherState();
              xml->removeAttribute ("stateVersion");
              xml->getChildByName ("NoiseProfileL")->setAttribute ("numBins", 1024);
              xml->getChildByName ("NoiseProfileR")->removeAttribute ("profile");
              // A missing version gives a note, then each damaged profile adds a refusal, so the
              // state counts as not taken although its parameters are restored.
              return blockOf (*xml); }, false, { Kind::note, Kind::refusal, Kind::refusal } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto block = c.make();

        // Two separate processors run the same block, one through setStateInformation, the other
        // through restoreState, so neither restore affects the other.
        ClarivoxAudioProcessor logged;
        log.lines.clear();
        logged.setStateInformation (block.getData(), (int) block.getSize());
        const auto loggedLines = log.lines;

        ClarivoxAudioProcessor returned;
        log.lines.clear();
        const auto result = returned.restoreState (block.getData(), (int) block.getSize());
        // restoreState returns its messages instead of logging them.
        EXPECT_TRUE (log.lines.empty()) << "the result is returned, not logged";

        std::vector<juce::String> texts;
        std::vector<Kind> kinds;
        for (const auto& message : result.getMessages())
        {
            texts.push_back (message.text);
            kinds.push_back (message.kind);
        }

        EXPECT_EQ (texts, loggedLines);
        EXPECT_EQ (kinds, c.kinds);
        EXPECT_EQ (result.wasTaken(), c.taken);
        // A first refusal exists exactly when the state was not taken.
        EXPECT_EQ (result.firstRefusal().isEmpty(), c.taken);
        // Both paths must leave the same parameter values, whatever the messages.
        EXPECT_EQ (snapshotOf (returned).parameters, snapshotOf (logged).parameters);
    }
}

TEST_F (SavedState, aProfileSavedNotReadyRestoresItsValuesButStaysOff)
{
    giveProcessorADistinctState();
    auto xml = otherState();
    // Both profiles are written with ready set to 0.
    replaceProfiles (*xml, &profileB[0], &profileB[1], false);
    restore (processor, blockOf (*xml));
    processBlocks (processor, 1);

    const auto after = snapshotOf (processor);
    for (int ch = 0; ch < 2; ++ch)
    {
        // The values reach the engines, but with neither copy marked ready.
        EXPECT_TRUE (sameBits (after.live[ch], profileB[ch]));
        EXPECT_FALSE (after.liveReady[ch]);
        EXPECT_FALSE (after.sharedReady[ch]);
    }
}

// A NaN in a restored profile would reach the gain rule's table lookup (converted to an index)
// and the resonance suppressor's ranking; such a profile is refused.
TEST_F (SavedState, aProfileHoldingNonFiniteValuesNeverReachesTheOutput)
{
    // The profile text can hold any bit pattern. Whatever a damaged project hands back, the
    // host must not receive NaN or infinite samples.
    const float quietNaN = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();

    for (float bad : { quietNaN, infinity, -infinity, -1.0f })
    {
        SCOPED_TRACE (bad);
        Profile values = craftedProfile (9);
        // Every seventh bin from 0 up, 147 of the 1025, gets the bad value; -1.0 is finite but
        // negative.
        for (size_t k = 0; k < values.size(); k += 7)
            values[k] = bad;

        ClarivoxAudioProcessor p;
        p.prepareToPlay (sampleRate, blockSize);
        auto xml = savedXml (p);
        // The same bad profile goes to both channels so each engine gets one.
        replaceProfiles (*xml, &values, &values);
        restore (p, blockOf (*xml));
        // Both stages are switched on after the restore, so they process with the restored profile
        // whatever the document held.
        p.setParameterValue (Param::nrEnabled, 1.0f);
        p.setParameterValue (Param::resoEnabled, 1.0f);

        juce::AudioBuffer<float> b (2, blockSize);
        juce::MidiBuffer midi;
        std::mt19937 rng (3);
        std::normal_distribution<float> n (0.0f, 0.1f);
        int nonFinite = 0;

        for (int block = 0; block < 40; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    b.setSample (ch, i, n (rng));
            p.processBlock (b, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    nonFinite += std::isfinite (b.getSample (ch, i)) ? 0 : 1;
        }

        EXPECT_EQ (nonFinite, 0);
    }
}

//==============================================================================
// A restore never starts a pass, and ends one that runs.

TEST_F (SavedState, aRestoreCannotStartAPassEvenWithABlockInsideIt)
{
    ClarivoxAudioProcessor learning;
    learning.prepareToPlay (sampleRate, blockSize);
    learning.setParameterValue (Param::isLearning, 1.0f);
    // Four noise blocks put the source processor into a pass, so its save holds isLearning on.
    processBlocks (learning, 4, 0.05f);
    auto xml = savedXml (learning);
    // Profiles B are put in so the test can see they are taken even though the document came from
    // a processor mid-pass.
    replaceProfiles (*xml, &profileB[0], &profileB[1]);

    // The audio thread may run a block at any moment of the restore, e.g. right after the
    // parameters have been replaced: the listener runs one block whenever the switch changes.
    struct BlockOnChange : juce::AudioProcessorValueTreeState::Listener
    {
        // Set before the listener is registered, since parameterChanged uses it.
        ClarivoxAudioProcessor* p = nullptr;
        bool sawOn = false;
        void parameterChanged (const juce::String&, float value) override
        {
            // Records whether the switch was ever set on, however briefly, during the restore.
            sawOn = sawOn || value > 0.5f;
            // Running a block from inside the listener lets the audio side act on the switch at
            // the moment it changes.
            processBlocks (*p, 1, 0.05f);
        }
    } listener;
    listener.p = &processor;
    processor.parameters.addParameterListener ("isLearning", &listener);
    restore (processor, blockOf (*xml));
    // Removed straight after the restore so the blocks below run without the listener.
    processor.parameters.removeParameterListener ("isLearning", &listener);

    EXPECT_FALSE (listener.sawOn) << "the learn switch went on during the restore";
    processBlocks (processor, 3, 0.05f);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_FALSE (processor.engines[ch].isLearning());
        EXPECT_TRUE (processor.engines[ch].isProfileReady());
        // The restored profiles are the ones in use once the restore is done.
        EXPECT_TRUE (sameBits (snapshotOf (processor).live[ch], profileB[ch])) << "channel " << ch;
    }
}

TEST_F (SavedState, aRestoreDuringAPassEndsItAndKeepsWhatWasRestored)
{
    for (bool withProfiles : { true, false })
    {
        SCOPED_TRACE (withProfiles ? "document with profiles" : "document without profiles");
        giveProcessorADistinctState();
        const auto before = snapshotOf (processor);

        processor.setParameterValue (Param::isLearning, 1.0f);
        // A hundred blocks into the pass, the engines must still be learning, or the restore would
        // not end a running pass.
        processBlocks (processor, 100, 0.05f);
        ASSERT_TRUE (processor.engines[0].isLearning());

        auto xml = otherState();
        if (! withProfiles)
            replaceProfiles (*xml, nullptr, nullptr);
        restore (processor, blockOf (*xml));

        // Longer than the rest of the pass would have taken.
        processBlocks (processor, 900, 0.05f);

        const auto after = snapshotOf (processor);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_FALSE (processor.engines[ch].isLearning()) << "channel " << ch;
            EXPECT_TRUE (after.liveReady[ch]) << "channel " << ch;
            // With profiles, the document's profiles are in use; without them, the profile in use
            // before the pass is kept rather than one from the stopped pass.
            EXPECT_TRUE (sameBits (after.live[ch], withProfiles ? profileB[ch] : before.live[ch])) << "channel " << ch;
        }
        EXPECT_EQ (processor.getParameterValue (Param::isLearning), 0.0f);
    }
}

//==============================================================================
// Every saved parameter value loads as a valid one, and a save writes what is live.

TEST_F (SavedState, parameterValuesThatAreNotValidNumbersLoadAsTheDefaultOrTheNearestValue)
{
    // loads is the value expected before the parameter's step is applied.
    struct Case { Param id; const char* text; float loads; };
    const Case cases[] = {
        { Param::eq2Freq,        "NaN",      1000.0f },   // not a number: the default
        { Param::eq3Freq,        "",         2000.0f },
        { Param::eq1Q,           "loud",     0.707f },
        { Param::eq4Freq,        "4000Hz",   8000.0f },
        { Param::eq2Gain,        "inf",      0.0f },
        { Param::resoLowFreq,    "-1e999",   200.0f },
        { Param::clarivoxAmount, "-0.001",   0.0f },      // out of range: the nearest value
        { Param::outputGain,     "99",       24.0f },
        { Param::eq3Gain,        "-1e30",    -18.0f },
        { Param::eq4Q,           "  2.5 ",   2.5f },      // blanks around a number are fine
        { Param::eq1Freq,        "1.5e2",    150.0f },
    };

    auto xml = otherState();
    // Each value attribute is overwritten with the raw text, so the reader sees exactly these
    // strings.
    for (const auto& c : cases)
        xml->getChildByAttribute ("id", kx3::parameterId (c.id))->setAttribute ("value", c.text);

    restore (processor, blockOf (*xml));
    // Such values load without any log line.
    EXPECT_TRUE (log.lines.empty());

    const auto resaved = savedXml (processor);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (kx3::parameterId (c.id)) + " saved as \"" + c.text + "\"");
        auto* parameter = processor.parameters.getParameter (kx3::parameterId (c.id));
        // The expected value goes through the parameter's normalised range and back, so it lands
        // on the same step the live value uses.
        const float onItsStep = parameter->convertFrom0to1 (parameter->convertTo0to1 (c.loads));
        // A small tolerance allows for the conversion between the loaded value and the stepped
        // expectation.
        EXPECT_NEAR (processor.getParameterValue (c.id), onItsStep, 1e-4f);

        // The next save writes the live value, not the text that came in.
        EXPECT_EQ ((float) resaved->getChildByAttribute ("id", kx3::parameterId (c.id))->getDoubleAttribute ("value"),
                   processor.getParameterValue (c.id));
    }

    // And what was loaded plays: every band on, the output stays finite.
    for (auto band : { Param::eq1En, Param::eq2En, Param::eq3En, Param::eq4En })
        processor.setParameterValue (band, 1.0f);
    juce::AudioBuffer<float> b (2, blockSize);
    juce::MidiBuffer midi;
    for (int n = 0; n < 20; ++n)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                b.setSample (ch, i, 0.1f * std::sin (0.01f * (float) (n * blockSize + i)));
        processor.processBlock (b, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (std::isfinite (b.getSample (ch, i))) << "block " << n;
    }
}

TEST_F (SavedState, parametersTheDocumentLacksKeepTheirValueAndAreSavedWithIt)
{
    giveProcessorADistinctState();
    // State A's value, which a document without eq3Freq must not change.
    const float kept = processor.getParameterValue (Param::eq3Freq);

    auto xml = otherState();
    // Drops the eq3Freq PARAM, so the document carries no value for it.
    xml->removeChildElement (xml->getChildByAttribute ("id", "eq3Freq"), true);
    restore (processor, blockOf (*xml));
    ASSERT_EQ (processor.getParameterValue (Param::eq3Freq), kept);

    const auto resaved = savedXml (processor);
    auto* element = resaved->getChildByAttribute ("id", "eq3Freq");
    ASSERT_NE (element, nullptr);
    ASSERT_TRUE (element->hasAttribute ("value"));
    // The save must write the kept value, not leave the parameter out as the loaded document did.
    EXPECT_EQ ((float) element->getDoubleAttribute ("value"), kept);

    // The next project load brings it back.
    ClarivoxAudioProcessor next;
    next.prepareToPlay (sampleRate, blockSize);
    // A fresh processor restoring that save gets the value back, so nothing is lost across two
    // loads.
    restore (next, blockOf (*resaved));
    EXPECT_EQ (next.getParameterValue (Param::eq3Freq), kept);
}

//==============================================================================
// The parameter tree takes a parameter's value from whichever child of the root carries its ID,
// whatever the tag. Only one PARAM per parameter may ever get there.

TEST_F (SavedState, onlyOnePARAMPerParameterReachesTheParameters)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::XmlElement&)> edit;
        Param id;
        // The ID of each case's edited parameter in set B, or, for the cases with repeated PARAMs,
        // the value the last one carries.
        float loads;   // the value the edited parameter must have afterwards (before its step)
        int notes;
    };

    // Returns a raw pointer because addChildElement and insertChildElement take ownership of the
    // element.
    const auto element = [] (const char* tag, const char* id, const char* value)
    {
        auto* e = new juce::XmlElement (tag);
        e->setAttribute ("id", id);
        e->setAttribute ("value", value);
        return e;
    };

    // Set B's values, which an element under the wrong tag must not override.
    const float savedEq1Gain = -2.2f, savedEq2Freq = 812.3f, savedEq3Gain = -15.6f, savedOutputGain = 12.5f;

    const Case cases[] = {
        { "another tag after the PARAM", [&] (juce::XmlElement& x) { x.addChildElement (element ("Parameters", "eq1Gain", "nan")); },
          Param::eq1Gain, savedEq1Gain, 1 },
        { "another tag before the PARAM", [&] (juce::XmlElement& x) { x.insertChildElement (element ("Parameters", "eq2Freq", "nan"), 0); },
          Param::eq2Freq, savedEq2Freq, 1 },
        { "another tag with a valid number", [&] (juce::XmlElement& x) { x.addChildElement (element ("Gain", "outputGain", "-3")); },
          Param::outputGain, savedOutputGain, 1 },
        { "a profile element carrying an ID", [&] (juce::XmlElement& x) { x.getChildByName ("NoiseProfileR")->setAttribute ("id", "eq3Gain"); },
          Param::eq3Gain, savedEq3Gain, 1 },
        { "two PARAMs for one ID: the last one counts, as it always has",
          [&] (juce::XmlElement& x) { x.addChildElement (element ("PARAM", "eq1Gain", "5.5")); },
          Param::eq1Gain, 5.5f, 1 },
        { "three PARAMs for one ID, the last not a number",
          [&] (juce::XmlElement& x) { x.addChildElement (element ("PARAM", "eq1Gain", "5.5"));
                                      x.addChildElement (element ("PARAM", "eq1Gain", "nan")); },
          Param::eq1Gain, 0.0f, 1 },   // not a number: the parameter's default
        { "an ID with trailing spaces", [&] (juce::XmlElement& x) { x.addChildElement (element ("PARAM", "eq1Gain  ", "nan")); },
          Param::eq1Gain, savedEq1Gain, 1 },
        { "an element nested one level deeper", [&] (juce::XmlElement& x) {
              auto* group = new juce::XmlElement ("Group");
              group->addChildElement (element ("PARAM", "eq3Gain", "nan"));
              group->addChildElement (element ("Parameters", "eq3Gain", "nan"));
              x.addChildElement (group); },
          Param::eq3Gain, savedEq3Gain, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto xml = otherState();
        c.edit (*xml);
        const auto block = blockOf (*xml);

        ClarivoxAudioProcessor p;
        p.prepareToPlay (sampleRate, blockSize);
        const auto result = p.restoreState (block.getData(), (int) block.getSize());
        EXPECT_TRUE (result.wasTaken());
        // notes counts every message in the result; each case expects one except the nested group.
        EXPECT_EQ ((int) result.getMessages().size(), c.notes);

        auto* edited = p.parameters.getParameter (kx3::parameterId (c.id));
        EXPECT_EQ (p.getParameterValue (c.id), edited->convertFrom0to1 (edited->convertTo0to1 (c.loads)));

        // Every live value is a value of its range, and the next save writes exactly that, once.
        const auto resaved = savedXml (p);
        for (int i = 0; i < kx3::numParameters; ++i)
        {
            const auto& definition = kx3::getParameterDefinitions()[(size_t) i];
            SCOPED_TRACE (definition.id);
            const float live = p.getParameterValue ((Param) i);
            EXPECT_TRUE (std::isfinite (live));
            // The live value must lie within the range in the parameter's definition.
            EXPECT_GE (live, definition.minimum);
            EXPECT_LE (live, definition.maximum);

            // Counts every child of the root carrying this ID, whatever its tag, so a stray
            // element copied into the save would be caught.
            int entries = 0;
            for (auto* child : resaved->getChildIterator())
            {
                if (child->getStringAttribute ("id") != definition.id)
                    continue;
                ++entries;
                EXPECT_TRUE (child->hasTagName ("PARAM"));
                EXPECT_EQ ((float) child->getDoubleAttribute ("value"), live);
            }
            // Exactly one element per ID, so a reload cannot pick up a second value.
            EXPECT_EQ (entries, 1);
        }

        // And the saved state loads back as the same values.
        ClarivoxAudioProcessor next;
        next.prepareToPlay (sampleRate, blockSize);
        restore (next, blockOf (*resaved));
        // Parameters compared as whole arrays, so any value that loads differently from its save
        // fails.
        EXPECT_EQ (snapshotOf (next).parameters, snapshotOf (p).parameters);
    }
}

// The XML reader takes an attribute given twice. The value check and the parameter read the
// first; the parameter tree kept both in its copy, and its next save loaded as the second.
TEST_F (SavedState, aValueGivenTwiceInOnePARAMLoadsAsTheFirstAndSavesOnce)
{
    auto text = otherState()->toString();
    // Takes the eq1Q PARAM's text up to its closing "/>", so the second value can be appended
    // inside that element.
    const auto entry = text.fromFirstOccurrenceOf ("<PARAM id=\"eq1Q\"", true, false).upToFirstOccurrenceOf ("/>", false, false);
    ASSERT_TRUE (entry.isNotEmpty());
    // The added value comes after the original one, so the original is the first.
    text = text.replace (entry, entry + " value=\"1.0\"");

    const auto document = juce::parseXML (text);
    ASSERT_NE (document, nullptr);
    const auto* param = document->getChildByAttribute ("id", "eq1Q");
    // Three attributes confirm the parser kept both values: id and the two values.
    ASSERT_EQ (param->getNumAttributes(), 3);   // id, value, value
    const float first = (float) param->getDoubleAttribute ("value");
    // The first value must differ from 1.0, or the test could not tell which one was read.
    ASSERT_NE (first, 1.0f);

    ClarivoxAudioProcessor p;
    p.prepareToPlay (sampleRate, blockSize);
    const auto block = blockOf (*document);
    const auto result = p.restoreState (block.getData(), (int) block.getSize());
    EXPECT_TRUE (result.wasTaken());
    ASSERT_EQ ((int) result.getMessages().size(), 1);
    // The repeat is taken with one note, naming the repeated attribute.
    EXPECT_TRUE (result.getMessages()[0].text.contains ("repeated \"value\" attribute")) << result.getMessages()[0].text;

    auto* q = p.parameters.getParameter ("eq1Q");
    const float live = p.getParameterValue (Param::eq1Q);
    // The live value is the first one, on the parameter's step.
    EXPECT_EQ (live, q->convertFrom0to1 (q->convertTo0to1 (first)));

    // Its save holds the value once, and loads back as the same value.
    const auto resaved = savedXml (p);
    // Two attributes, id and value, so the repeat is gone from the save.
    EXPECT_EQ (resaved->getChildByAttribute ("id", "eq1Q")->getNumAttributes(), 2);

    ClarivoxAudioProcessor next;
    next.prepareToPlay (sampleRate, blockSize);
    restore (next, blockOf (*resaved));
    EXPECT_EQ (next.getParameterValue (Param::eq1Q), live);
}

//==============================================================================
TEST_F (SavedState, theEditorsSizeComesBackExactlyInAnotherInstance)
{
    // 1181 / 945: the size a host's handle may leave, which no short decimal gives.
    for (const auto scale : { 1.0f, 1.5f, 2.0f, 1181.0f / 945.0f })
    {
        SCOPED_TRACE (scale);
        processor.setEditorScale (scale);
        const auto block = saved (processor);

        ClarivoxAudioProcessor copy;
        copy.prepareToPlay (sampleRate, blockSize);
        // The copy starts at another scale, so only the restore can bring it to the saved one.
        copy.setEditorScale (1.9f);
        restore (copy, block);

        // Exact equality, so the scale must survive the text form without any rounding.
        EXPECT_EQ (copy.getEditorScale(), scale);
        // The copy's save must match the original's save byte for byte, editor size included.
        EXPECT_EQ (saved (copy), block) << "the copy saves the very same bytes";
    }

    EXPECT_TRUE (log.lines.empty());
}

TEST_F (SavedState, anEditorSizeThatCannotBeShownLoadsAsTheNearestAndTheRestIsRestored)
{
    const struct { std::optional<const char*> attribute; float scale; } cases[] {
        { std::nullopt, 1.0f },   // saved before the editor could be resized: it was at its standard size
        { "1.5", 1.5f }, { " 1.25 ", 1.25f }, { "2", 2.0f },
        { "2.5", 2.0f }, { "1e9", 2.0f }, { "0.5", 1.0f }, { "-3", 1.0f }, { "0", 1.0f },
        { "", 1.0f }, { "large", 1.0f }, { "1,5", 1.0f }, { "1.5x", 1.0f }, { "nan", 1.0f }, { "inf", 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attribute.has_value() ? juce::String ("editorScale \"") + *c.attribute + "\"" : juce::String ("no editorScale"));
        // Each case starts from state A at 130 %, so each case's scale can only come from the
        // restore.
        giveProcessorADistinctState();

        auto xml = otherState();
        if (c.attribute.has_value())
            xml->setAttribute ("editorScale", *c.attribute);
        else
            xml->removeAttribute ("editorScale");

        restore (processor, blockOf (*xml));
        processBlocks (processor, 1);

        EXPECT_EQ (processor.getEditorScale(), c.scale);
        // An editor size that cannot be used is corrected without logging.
        EXPECT_TRUE (log.lines.empty()) << log.lines.front();

        const auto after = snapshotOf (processor);
        for (const auto& v : parameterTable)
        {
            auto* param = processor.parameters.getParameter (kx3::parameterId (v.id));
            EXPECT_EQ (after.parameters[(size_t) v.id], param->convertFrom0to1 (param->convertTo0to1 (v.b))) << kx3::parameterId (v.id);
        }
        // The profiles are restored whatever the editor size.
        EXPECT_TRUE (sameBits (after.live[0], profileB[0]));
        log.lines.clear();
    }
}

TEST_F (SavedState, aRootAttributeThisVersionDoesNotKnowChangesNothing)
{
    // As a version that does not know the editor's size reads a document that has it: the
    // reader takes only stateVersion from the root element.
    const auto plain = otherState();
    auto marked = otherState();
    // An attribute this build knows nothing about, added to an otherwise identical document.
    marked->setAttribute ("someLaterSetting", "3.5");

    // The plain document's result is taken first as the reference.
    restore (processor, blockOf (*plain));
    processBlocks (processor, 1);
    const auto fromPlain = snapshotOf (processor);

    // The fixture is brought back to state A so the marked document must overwrite all of it.
    giveProcessorADistinctState();
    restore (processor, blockOf (*marked));
    processBlocks (processor, 1);

    // The unknown attribute neither changes nor blocks anything the restore sets.
    expectSame (fromPlain, snapshotOf (processor));
    EXPECT_TRUE (log.lines.empty());
}
