// Measures, through the processor as a host drives it, the behaviour where users hit faults:
// bypass switches, learning over silence or a silent channel, restores during a pass, absurd
// input and absurd saved values. Each line names the situation and its figure, so the same
// program built against two revisions (scripts/sound-check.sh) shows what a change did. The
// figures are for people comparing revisions; the tests hold the limits.

#include "processor/PluginProcessor.h"
#include "processor/ProcessorHarness.h"

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{
using Channel = std::vector<float>;
using Channels = std::vector<Channel>;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr size_t oneSecond = 48000;
constexpr size_t latency = ClarivoxAudioProcessor::latencySamples;

// A crossfade that has not settled after 20 ms is one a listener hears as a click.
constexpr size_t twentyMs = 960;

//==============================================================================
// Signals and figures

Channel gaussianNoise (size_t length, float rms, unsigned seed)
{
    std::mt19937 generator (seed);
    std::normal_distribution<float> distribution (0.0f, rms);
    Channel samples (length);

    for (auto& sample : samples)
        sample = distribution (generator);

    return samples;
}

double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

double rms (const Channel& samples, size_t from, size_t to)
{
    double sum = 0.0;

    for (size_t i = from; i < to; ++i)
        sum += (double) samples[i] * samples[i];

    return std::sqrt (sum / (double) (to - from));
}

double rmsDifference (const Channel& a, const Channel& b, size_t from, size_t to)
{
    double sum = 0.0;

    for (size_t i = from; i < to; ++i)
    {
        const double difference = (double) a[i] - b[i];
        sum += difference * difference;
    }

    return std::sqrt (sum / (double) (to - from));
}

long countNonFinite (const Channels& channels, size_t from = 0)
{
    long count = 0;

    for (const auto& channel : channels)
        for (size_t i = from; i < channel.size(); ++i)
            count += std::isfinite (channel[i]) ? 0 : 1;

    return count;
}

double heapInUse()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd);
}

//==============================================================================
// The processor as a host drives it

/** A stereo (or mono) processor brought up at 48 kHz in 512-sample blocks. A setup that fails
    means the program measures nothing, so it stops the run. */
std::unique_ptr<ClarivoxAudioProcessor> openProcessor (int numChannels = 2)
{
    kx3::ProcessorSetup setup;
    setup.numChannels = numChannels;
    setup.sampleRate = sampleRate;
    setup.blockSize = blockSize;

    auto opened = kx3::openProcessor (setup);

    if (opened.processor == nullptr)
        throw std::runtime_error (opened.error.toStdString());

    return std::move (opened.processor);
}

void set (ClarivoxAudioProcessor& processor, const char* id, float plainValue)
{
    if (! processor.setParameterValue (id, plainValue))
        throw std::runtime_error (std::string ("no parameter ") + id);
}

using BypassRule = std::function<bool (size_t position)>;

/** Plays samples [from, to) of `io` in place, in host-sized blocks; a block starting where
    `bypassed` says so goes through the host's bypass call. */
void play (ClarivoxAudioProcessor& processor, Channels& io, size_t from, size_t to,
           const BypassRule& bypassed = [] (size_t) { return false; })
{
    juce::MidiBuffer midi;
    std::vector<float*> pointers (io.size());

    for (size_t position = from; position < to; position += blockSize)
    {
        const int length = (int) std::min<size_t> (blockSize, to - position);

        for (size_t ch = 0; ch < io.size(); ++ch)
            pointers[ch] = io[ch].data() + position;

        juce::AudioBuffer<float> block (pointers.data(), (int) io.size(), length);

        if (bypassed (position))
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);
    }
}

void playAll (ClarivoxAudioProcessor& processor, Channels& io)
{
    play (processor, io, 0, io[0].size());
}

/** Presses LEARN and plays `leadInSeconds` of silence, then the noise. */
void learnNoise (ClarivoxAudioProcessor& processor, const Channel& left, const Channel& right, double leadInSeconds = 0.0)
{
    set (processor, "isLearning", 1.0f);
    const auto leadIn = (size_t) (leadInSeconds * sampleRate);
    Channels io { Channel (leadIn, 0.0f), Channel (leadIn, 0.0f) };
    io[0].insert (io[0].end(), left.begin(), left.end());
    io[1].insert (io[1].end(), right.begin(), right.end());
    playAll (processor, io);
}

//==============================================================================
// Saved states, edited as a damaged or hand-made file would be

std::unique_ptr<juce::XmlElement> stateOf (ClarivoxAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
}

juce::MemoryBlock binaryOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

void restore (ClarivoxAudioProcessor& processor, const juce::MemoryBlock& state)
{
    processor.setStateInformation (state.getData(), (int) state.getSize());
}

juce::XmlElement profileElement (const char* tag, const Channel& bins)
{
    juce::XmlElement element (tag);
    element.setAttribute ("ready", 1);
    element.setAttribute ("numBins", (int) bins.size());
    element.setAttribute ("profile", juce::MemoryBlock (bins.data(), bins.size() * sizeof (float)).toBase64Encoding());
    return element;
}

/** A fresh processor's state with both channels' profiles replaced by `bins`. */
juce::MemoryBlock stateWithProfiles (const Channel& bins)
{
    auto source = openProcessor();
    auto xml = stateOf (*source);

    for (const auto* tag : { "NoiseProfileL", "NoiseProfileR" })
    {
        while (auto* old = xml->getChildByName (tag))
            xml->removeChildElement (old, true);

        xml->addChildElement (new juce::XmlElement (profileElement (tag, bins)));
    }

    return binaryOf (*xml);
}

juce::String savedValueOf (const juce::XmlElement& state, const char* id)
{
    return state.getChildByAttribute ("id", id)->getStringAttribute ("value", "(none)");
}

//==============================================================================
// The situations

struct LearnedNoise
{
    Channel left = gaussianNoise (12 * oneSecond, 0.05f, 1);
    Channel right = gaussianNoise (12 * oneSecond, 0.05f, 2);
};

/** Growing the learning history must not happen in the audio callback. */
void firstLearnBlockAllocation()
{
    auto processor = openProcessor();
    set (*processor, "isLearning", 1.0f);
    Channels io { Channel (blockSize, 0.01f), Channel (blockSize, 0.01f) };

    const auto before = heapInUse();
    playAll (*processor, io);
    const auto after = heapInUse();

    std::printf ("first LEARN block after prepare: %.2f MB allocated on the audio thread\n", (after - before) / 1048576.0);
}

/** Entering bypass should give the input delayed by the latency, leaving it the processed
    signal, both without a click longer than the crossfade. */
void bypassTransitions (const LearnedNoise& noise)
{
    auto switched = openProcessor(), uninterrupted = openProcessor();

    for (auto* processor : { switched.get(), uninterrupted.get() })
    {
        learnNoise (*processor, noise.left, noise.right);
        set (*processor, "nrEnabled", 1.0f);
    }

    const size_t length = 9 * oneSecond, enter = 3 * oneSecond, leave = 6 * oneSecond;
    Channels input { gaussianNoise (length, 0.1f, 7), gaussianNoise (length, 0.1f, 8) };

    for (size_t i = 0; i < length; ++i)
        for (auto& channel : input)
            channel[i] += 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) i / sampleRate);

    auto switchedOut = input, reference = input;
    play (*switched, switchedOut, 0, length, [&] (size_t position) { return position >= enter && position < leave; });
    playAll (*uninterrupted, reference);

    Channel delayed (length, 0.0f);
    std::copy (input[0].begin(), input[0].end() - (long) latency, delayed.begin() + (long) latency);

    const auto relativeError = [] (const Channel& out, const Channel& expected, size_t start, size_t from)
    {
        return decibels (rmsDifference (out, expected, from, start + latency) / rms (expected, start, start + latency) + 1e-30);
    };

    std::printf ("bypass enter: error vs input delayed %zu, first %zu bypassed samples: %.1f dB (rel. signal), after 20 ms: %.1f dB\n",
                 latency, latency, relativeError (switchedOut[0], delayed, enter, enter), relativeError (switchedOut[0], delayed, enter, enter + twentyMs));
    std::printf ("bypass leave: error vs uninterrupted processing, first %zu processed samples: %.1f dB, after 20 ms: %.1f dB\n",
                 latency, relativeError (switchedOut[0], reference[0], leave, leave), relativeError (switchedOut[0], reference[0], leave, leave + twentyMs));
}

/** Silence before the noise must neither count towards the pass nor dilute the profile. */
void learningAfterSilence (const LearnedNoise& noise)
{
    for (double leadIn : { 0.0, 3.0, 10.0 })
    {
        auto processor = openProcessor();
        learnNoise (*processor, noise.left, noise.right, leadIn);
        set (*processor, "nrEnabled", 1.0f);

        Channels io { gaussianNoise (5 * oneSecond, 0.05f, 21), gaussianNoise (5 * oneSecond, 0.05f, 22) };
        const auto input = io;
        playAll (*processor, io);

        const auto& engine = processor->engines[0];
        const auto reduction = decibels (rms (input[0], oneSecond, 5 * oneSecond - latency) / rms (io[0], oneSecond + latency, 5 * oneSecond));
        std::printf ("lead-in %.0f s: learning=%d ready=%d reduction %.1f dB\n", leadIn, (int) engine.isLearning(), (int) engine.isProfileReady(), reduction);
    }
}

/** A silent channel must not keep its engine learning, nor leave the channels at different delays. */
void silentRightChannel (const LearnedNoise& noise)
{
    auto processor = openProcessor();
    learnNoise (*processor, noise.left, Channel (noise.right.size(), 0.0f));

    constexpr int length = 20000, impulseAt = 100;
    Channels io { Channel (length, 0.0f), Channel (length, 0.0f) };
    io[0][impulseAt] = io[1][impulseAt] = 1.0f;
    playAll (*processor, io);

    int delay[2] { -1, -1 };

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            if (std::abs (io[(size_t) ch][(size_t) i]) > 0.5f)
                delay[ch] = i - impulseAt;

    const auto& right = processor->engines[1];
    std::printf ("silent right channel: right engine learning=%d, right ready=%d, delays L %d R %d\n",
                 (int) right.isLearning(), (int) right.isProfileReady(), delay[0], delay[1]);
}

void monoLeavesTheSecondEngineIdle (const LearnedNoise& noise)
{
    auto processor = openProcessor (1);
    set (*processor, "isLearning", 1.0f);
    Channels io { noise.left };
    playAll (*processor, io);

    std::printf ("mono: unused engine still learning=%d\n", (int) processor->engines[1].isLearning());
}

/** A project loaded while a pass runs must keep the profile it brings. */
void restoreDuringAPass (const LearnedNoise& noise)
{
    constexpr float restoredLevel = 0.125f;
    const auto state = stateWithProfiles (Channel (kx3::NoiseProfile::numBins, restoredLevel));

    auto processor = openProcessor();
    set (*processor, "isLearning", 1.0f);
    Channels io { noise.left, noise.right };
    play (*processor, io, 0, 2 * oneSecond);
    restore (*processor, state);
    play (*processor, io, 2 * oneSecond, 11 * oneSecond);

    const auto& engine = processor->engines[0];
    std::printf ("restore during a pass: restored profile kept %d, still learning %d\n",
                 (int) (engine.getNoiseProfile()[500] == restoredLevel), (int) engine.isLearning());
}

/** One absurd block must not leave the output non-finite once ordinary audio is back. */
void hugeBlockThenOrdinaryAudio (const LearnedNoise& noise)
{
    auto processor = openProcessor();
    learnNoise (*processor, noise.left, noise.right);
    set (*processor, "nrEnabled", 1.0f);
    set (*processor, "eq2En", 1.0f);

    Channels io { gaussianNoise (4 * oneSecond, 0.05f, 5), gaussianNoise (4 * oneSecond, 0.05f, 6) };

    for (auto& channel : io)
        std::fill (channel.begin() + (long) oneSecond, channel.begin() + (long) oneSecond + blockSize, 1e30f);

    playAll (*processor, io);
    std::printf ("block of 1e30: non-finite output samples %ld (in the last second %ld)\n",
                 countNonFinite (io), countNonFinite (io, 3 * oneSecond + 1));
}

/** Saved values that are not numbers or lie out of range must load as something playable. */
void absurdSavedValues()
{
    auto processor = openProcessor();
    set (*processor, "eq2En", 1.0f);
    const auto good = binaryOf (*stateOf (*processor));

    auto damaged = stateOf (*processor);
    damaged->getChildByAttribute ("id", "eq2Freq")->setAttribute ("value", "NaN");
    damaged->getChildByAttribute ("id", "clarivoxAmount")->setAttribute ("value", "-0.001");
    restore (*processor, binaryOf (*damaged));
    const auto resaved = stateOf (*processor);

    const auto nonFiniteAfterOneSecond = [&processor]
    {
        Channels io { gaussianNoise (oneSecond, 0.05f, 5), gaussianNoise (oneSecond, 0.05f, 6) };
        playAll (*processor, io);
        return countNonFinite (io);
    };

    const auto withDamaged = nonFiniteAfterOneSecond();
    const auto loadedFrequency = processor->getParameterValue (kx3::Param::eq2Freq);
    restore (*processor, good);
    const auto withGood = nonFiniteAfterOneSecond();

    std::printf ("eq2Freq \"NaN\": loads %g, non-finite samples %ld of 96000; after a good state %ld; clarivoxAmount \"-0.001\" resaved as \"%s\"\n",
                 loadedFrequency, withDamaged, withGood, savedValueOf (*resaved, "clarivoxAmount").toRawUTF8());
}

/** A parameter the document lacks keeps its live value, and the next save must write that. */
void missingSavedParameter()
{
    auto processor = openProcessor();
    set (*processor, "eq3Freq", 3210.9f);

    auto state = stateOf (*processor);
    state->removeChildElement (state->getChildByAttribute ("id", "eq3Freq"), true);
    restore (*processor, binaryOf (*state));

    std::printf ("eq3Freq missing from the document: live %g, next save writes value=\"%s\"\n",
                 processor->getParameterValue (kx3::Param::eq3Freq), savedValueOf (*stateOf (*processor), "eq3Freq").toRawUTF8());
}

void infiniteProfileBins()
{
    Channel bins (kx3::NoiseProfile::numBins, 0.5f);
    std::fill (bins.begin() + 900, bins.end(), std::numeric_limits<float>::infinity());

    auto processor = openProcessor();
    processor->engines[0].restoreProfile (profileElement ("NoiseProfileL", bins));
    Channels io { Channel (blockSize, 0.0f), Channel (blockSize, 0.0f) };
    playAll (*processor, io);

    std::printf ("profile with +inf bins: taken %d\n", (int) processor->engines[0].isProfileReady());
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;

    try
    {
        const LearnedNoise noise;

        // First, before any other processor has grown the allocator's pools.
        firstLearnBlockAllocation();
        bypassTransitions (noise);
        learningAfterSilence (noise);
        silentRightChannel (noise);
        monoLeavesTheSecondEngineIdle (noise);
        restoreDuringAPass (noise);
        hugeBlockThenOrdinaryAudio (noise);
        absurdSavedValues();
        missingSavedParameter();
        infiniteProfileBins();
    }
    catch (const std::exception& failure)
    {
        std::fprintf (stderr, "kx3-sound-check: %s\n", failure.what());
        return 1;
    }

    return 0;
}
