// Writes the fuzz seed corpus: real saved states of the processor, the way a host stores them.
//   kx3_fuzz_seed_writer <directory>

#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <random>

namespace
{
using kx3::Param;

void setParameter (ClarivoxAudioProcessor& p, Param id, float plainValue)
{
    p.setParameterValue (id, plainValue);
}

// Feeds `blocks` blocks of 512 samples of Gaussian noise through the processor; the fixed seed 5
// makes every run, and so every written corpus, the same.
void runNoise (ClarivoxAudioProcessor& p, int blocks)
{
    constexpr int blockSize = 512;
    std::mt19937 rng (5);
    std::normal_distribution<float> n (0.0f, 0.05f);
    juce::AudioBuffer<float> b (2, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < blocks; ++block)
    {
        // The right channel carries 0.3 times the left's level, so the two channels' engines learn
        // different profiles.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                b.setSample (ch, i, (ch == 0 ? 1.0f : 0.3f) * n (rng));
        p.processBlock (b, midi);
    }
}

// Returns the processor's save as the XML document inside JUCE's binary wrapping, so the variants
// below can be edited as trees.
std::unique_ptr<juce::XmlElement> stateOf (ClarivoxAudioProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return juce::AudioProcessor::getXmlFromBinary (b.getData(), (int) b.getSize());
}

// Wraps `xml` with copyXmlToBinary, the form a host stores, and replaces any file of that name; on
// failure it reports the path and returns false.
bool write (const juce::File& dir, const char* name, const juce::XmlElement& xml)
{
    juce::MemoryBlock b;
    juce::AudioProcessor::copyXmlToBinary (xml, b);
    const auto file = dir.getChildFile (name);

    if (! file.replaceWithData (b.getData(), b.getSize()))
    {
        std::cerr << "kx3_fuzz_seed_writer: cannot write " << file.getFullPathName() << "\n";
        return false;
    }

    std::cout << file.getFullPathName() << " (" << b.getSize() << " bytes)\n";
    return true;
}
} // namespace

// Exit codes: 2 for a bad command line or folder, 1 for a learning pass that did not finish or a
// file that could not be written.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kx3_fuzz_seed_writer <directory>\n";
        return 2;
    }

    // The processor's parameter tree needs a message manager, so JUCE is initialised before any
    // processor is made.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    // A relative argument is resolved against the current working directory.
    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    if (! dir.isDirectory())
    {
        std::cerr << "kx3_fuzz_seed_writer: " << argv[1] << " is not a directory\n";
        return 2;
    }

    ClarivoxAudioProcessor fresh;
    fresh.prepareToPlay (48000.0, 512);
    const auto defaults = stateOf (fresh);

    // A learned state with every feature set away from its default.
    ClarivoxAudioProcessor learned;
    learned.prepareToPlay (48000.0, 512);
    setParameter (learned, Param::isLearning, 1.0f);
    // 900 blocks of 512 samples are 460800 samples, 9.6 s at 48 kHz.
    runNoise (learned, 900);   // 9.6 s: one whole pass

    // Without ready profiles on both channels the learned seeds would carry no profile data, so
    // the run stops here.
    if (! learned.engines[0].isProfileReady() || ! learned.engines[1].isProfileReady())
    {
        std::cerr << "kx3_fuzz_seed_writer: the learning pass did not finish\n";
        return 1;
    }

    // Plain values in each parameter's own units, not normalised ones.
    for (auto [id, value] : { std::pair { Param::nrEnabled, 1.0f }, { Param::clarivoxAmount, 0.8f },
                              { Param::outputGain, -3.5f }, { Param::eq1En, 1.0f }, { Param::eq1Freq, 80.0f },
                              { Param::eq2En, 1.0f }, { Param::eq2Gain, 4.5f }, { Param::eq3En, 1.0f },
                              { Param::eq3Q, 6.0f }, { Param::eq4En, 1.0f }, { Param::eq4Type, 1.0f },
                              { Param::eq4Gain, -9.0f }, { Param::resoEnabled, 1.0f }, { Param::resoAmount, 0.7f } })
        setParameter (learned, id, value);

    const auto full = stateOf (learned);

    // The same learned state claiming stateVersion 2, above the version the processor writes.
    auto newer = std::make_unique<juce::XmlElement> (*full);
    newer->setAttribute ("stateVersion", 2);

    auto unversioned = std::make_unique<juce::XmlElement> (*full);
    unversioned->removeAttribute ("stateVersion");

    // Saved while a pass was running.
    ClarivoxAudioProcessor learning;
    learning.prepareToPlay (48000.0, 512);
    setParameter (learning, Param::isLearning, 1.0f);
    // Four blocks, 2048 samples, are far short of a pass, so this state is saved mid-learning.
    runNoise (learning, 4);
    const auto whileLearning = stateOf (learning);

    // Profiles that fail their checks: a bin count and a byte count that do not match.
    auto damaged = std::make_unique<juce::XmlElement> (*full);
    damaged->getChildByName ("NoiseProfileL")->setAttribute ("numBins", 1024);
    // Two floats, 8 bytes, replace the right profile's whole data.
    const float two[2] { 1.0f, 2.0f };
    damaged->getChildByName ("NoiseProfileR")->setAttribute ("profile", juce::MemoryBlock (two, sizeof (two)).toBase64Encoding());

    // Entries other than one PARAM per parameter that name a parameter: the tree would bind any
    // of them.
    const auto entry = [] (const char* tag, const char* id, const char* value)
    {
        auto* e = new juce::XmlElement (tag);
        e->setAttribute ("id", id);
        e->setAttribute ("value", value);
        return e;
    };

    auto otherTagAfter = std::make_unique<juce::XmlElement> (*full);
    // Appended after both profiles, with the tag the root uses rather than PARAM.
    otherTagAfter->addChildElement (entry ("Parameters", "eq1Gain", "nan"));

    auto otherTagBefore = std::make_unique<juce::XmlElement> (*full);
    // Inserted at index 0, ahead of every PARAM the save wrote.
    otherTagBefore->insertChildElement (entry ("Parameters", "eq2Freq", "nan"), 0);

    auto repeatedParam = std::make_unique<juce::XmlElement> (*full);
    // Two more PARAMs for an id the save already holds, the last of them NaN.
    repeatedParam->addChildElement (entry ("PARAM", "eq3Gain", "5.5"));
    repeatedParam->addChildElement (entry ("PARAM", "eq3Gain", "nan"));

    auto spacedId = std::make_unique<juce::XmlElement> (*full);
    // The id differs from a real one only by trailing spaces.
    spacedId->addChildElement (entry ("PARAM", "eq1Gain  ", "nan"));

    auto nested = std::make_unique<juce::XmlElement> (*full);
    auto* group = new juce::XmlElement ("Group");
    group->addChildElement (entry ("PARAM", "outputGain", "nan"));
    nested->addChildElement (group);

    // The && chain stops at the first file that fails, leaving the rest unwritten.
    const bool ok = write (dir, "default.state", *defaults)
                 && write (dir, "entry-other-tag-after.state", *otherTagAfter)
                 && write (dir, "entry-other-tag-before.state", *otherTagBefore)
                 && write (dir, "entry-repeated-param.state", *repeatedParam)
                 && write (dir, "entry-id-with-spaces.state", *spacedId)
                 && write (dir, "entry-nested.state", *nested)
                 && write (dir, "learned.state", *full)
                 && write (dir, "version2.state", *newer)
                 && write (dir, "no-version.state", *unversioned)
                 && write (dir, "while-learning.state", *whileLearning)
                 && write (dir, "damaged-profiles.state", *damaged);
    return ok ? 0 : 1;
}
