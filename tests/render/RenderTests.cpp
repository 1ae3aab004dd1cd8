/*
 * Tests the file renderer end to end. Each test writes seeded noise, sometimes with a tone, as an
 * input file in a chosen format. It then renders it through FileRenderer or runCommandLine and
 * reads the result back with readBack. The pass-through and cleaning checks compare the output
 * with the input times framingGain, skipping the first fadeInSamples samples. Parameterised tables
 * cover format conversions, learning sections that can never finish, state files the processor
 * rejects, and inputs cut short of their declared length. Other tests check the scratch directory
 * listing to confirm that a failed render leaves nothing behind.
 */
#include "AudioFiles.h"
#include "Demo.h"
#include "FileRenderer.h"
#include "Levels.h"
#include "RenderApp.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "ReadBack.h"
#include "RenderedFraming.h"
#include "support/ScratchDirectory.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>

using namespace kx3::render;

namespace
{
    using kx3::render::test::framingGain;
    using kx3::render::test::fadeInSamples;

    // Selects the container writeInput writes. Ogg Vorbis is lossy, so tests compare against the
    // decoded input rather than the generated buffer.
    enum class Format { wav, aiff, flac, ogg };

    // Returns a new format object on each call. The trailing nullptr is reached only for a value
    // outside the four enumerators.
    std::unique_ptr<juce::AudioFormat> makeFormat (Format format)
    {
        switch (format)
        {
            case Format::wav:  return std::make_unique<juce::WavAudioFormat>();
            case Format::aiff: return std::make_unique<juce::AiffAudioFormat>();
            case Format::flac: return std::make_unique<juce::FlacAudioFormat>();
            case Format::ogg:  return std::make_unique<juce::OggVorbisAudioFormat>();
        }

        return nullptr;
    }

    // Returns a channels × length buffer of uniform noise whose RMS is rmsDbfs. For -12 dBFS:
    // 10^(-0.6) = 0.2512, divided by √2 gives an RMS of 0.1776, and times √3 gives a peak of
    // 0.3077. At 0 dBFS the peak is √1.5 ≈ 1.22, above 1.0.
    juce::AudioBuffer<float> whiteNoise (int channels, int length, double rmsDbfs, juce::int64 seed)
    {
        // Uniform noise on [-a, a] has RMS a / sqrt 3; dBFS is relative to a full-scale sine.
        const auto amplitude = static_cast<float> (std::pow (10.0, rmsDbfs / 20.0) / std::sqrt (2.0) * std::sqrt (3.0));
        // A fixed seed makes every input reproducible. Channels draw successive values from one
        // generator, so the channels differ from each other.
        juce::Random random (seed);
        juce::AudioBuffer<float> buffer (channels, length);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

        return buffer;
    }

    // Adds to the scratch directory (file(), listing()) helpers that write inputs, read outputs
    // and run one render.
    class RenderTest : public kx3::test::ScratchDirectoryTest
    {
    protected:
        RenderTest() : ScratchDirectoryTest ("kx3-render-test") {}

        // Writes buffer to a scratch file and returns its path. With the defaults this is a 48
        // kHz, 32-bit WAV, which the pass-through test expects to be floating point.
        juce::File writeInput (const juce::String& name, const juce::AudioBuffer<float>& buffer, double rate = 48000.0,
                               Format format = Format::wav, int bits = 32)
        {
            const auto target = file (name);
            auto audioFormat = makeFormat (format);
            auto stream = target.createOutputStream();
            // Quality index 8 applies only to Ogg; the other formats ignore it and get 0.
            const int quality = format == Format::ogg ? 8 : 0;
            std::unique_ptr<juce::AudioFormatWriter> writer (audioFormat->createWriterFor (
                stream.get(), rate, (unsigned int) buffer.getNumChannels(), bits, {}, quality));
            // EXPECT rather than ASSERT, so a failed writer still returns the path, and the later
            // read then fails too.
            EXPECT_NE (writer, nullptr) << "cannot write " << name;

            if (writer != nullptr)
            {
                // The stream is released only once a writer exists, because the writer then owns
                // it. If creation fails, the unique_ptr still deletes the stream.
                stream.release();
                writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
            }

            // The writer is destroyed before this returns, which finishes the file before any
            // render opens it.
            return target;
        }

        // Forwards to readBack. An unreadable file records a test failure and gives an empty
        // buffer, which the length assertions that follow then catch.
        static juce::AudioBuffer<float> read (const juce::File& f, double* rate = nullptr) { return test::readBack (f, rate); }

        // Builds a new FileRenderer for every call, so nothing carries over between renders in one
        // test.
        static RenderResult render (const RenderSettings& settings, const juce::File& in, const juce::File& out)
        {
            return FileRenderer (settings).render ({ in, out });
        }


    };

    // Returns the largest |out − gain·in| over in's channels and samples, from fadeInSamples
    // onwards. out must have at least as many channels and samples as in, because the loop is
    // sized by in.
    double maxDeviation (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, double gain)
    {
        double worst = 0.0;

        for (int ch = 0; ch < in.getNumChannels(); ++ch)
            for (int i = fadeInSamples; i < in.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (out.getSample (ch, i) - gain * in.getSample (ch, i)));

        return worst;
    }
} // namespace

//==============================================================================
struct PassThroughCase
{
    int channels;
    double rate;
    // Block size handed to the renderer; the table runs from 1 to 5000.
    int blockSize;
    Format format;
    // Bit depth of the input file; 32 in WAV is floating point.
    int inputBits;
    // Bit depth of the rendered WAV. Only 32 is expected to be floating point.
    int outputBits;
};

class PassThrough : public RenderTest, public ::testing::WithParamInterface<PassThroughCase> {};

TEST_P (PassThrough, WithEverythingOffTheOutputIsTheAlignedInputTimesTheFramingGain)
{
    const auto& c = GetParam();
    // At 48 kHz: 28800 + 17 = 28817 samples, which is 56 full blocks of 512 plus a partial block
    // of 145.
    const int length = static_cast<int> (c.rate * 0.6) + 17;   // not a whole number of blocks
    const auto extension = juce::String (c.format == Format::wav ? ".wav" : c.format == Format::aiff ? ".aiff"
                                         : c.format == Format::flac ? ".flac" : ".ogg");
    const auto in = writeInput ("in" + extension, whiteNoise (c.channels, length, -12.0, 7), c.rate, c.format, c.inputBits);
    const auto out = file ("out.wav");

    RenderSettings settings;
    settings.blockSize = c.blockSize;
    settings.bitsPerSample = c.outputBits;
    const auto result = render (settings, in, out);
    ASSERT_TRUE (result.succeeded) << result.error;

    double outRate = 0.0;
    // Compared with the decoded input, not the generated noise, because integer and Ogg inputs
    // lose precision when written and the renderer only sees the decoded samples.
    const auto decodedInput = read (in);
    const auto output = read (out, &outRate);
    ASSERT_EQ (output.getNumChannels(), c.channels);
    ASSERT_EQ (output.getNumSamples(), decodedInput.getNumSamples());
    EXPECT_EQ (outRate, c.rate);

    // The framing's gain ripples by about 2e-5 around its mean; integer output adds half a step.
    const double quantisation = c.outputBits == 32 ? 0.0 : std::ldexp (1.0, -(c.outputBits - 1));
    EXPECT_LT (maxDeviation (output, decodedInput, framingGain), 4.0e-5 + quantisation);

    // Opens the output with JUCE's WAV reader directly to inspect its header. The true argument
    // hands the stream's ownership to the reader.
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (out.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ ((int) reader->bitsPerSample, c.outputBits);
    EXPECT_EQ (reader->usesFloatingPointData, c.outputBits == 32);
}

// Between them the rows use every format, mono and stereo, four rates, block sizes from 1 to 5000,
// and integer-to-float, float-to-integer and 24-to-24 conversions.
INSTANTIATE_TEST_SUITE_P (Table, PassThrough, ::testing::Values (
    PassThroughCase { 2, 48000.0,  512, Format::wav,  32, 32 },
    PassThroughCase { 1, 44100.0,  100, Format::aiff, 16, 32 },
    PassThroughCase { 2, 96000.0, 5000, Format::flac, 24, 24 },
    PassThroughCase { 1, 22050.0,    1, Format::wav,  24, 16 },
    PassThroughCase { 2, 44100.0, 4096, Format::ogg,  16, 32 }));

// Three channels exceed what the renderer accepts. The checks require the channel count in the
// error and no output file left behind.
TEST_F (RenderTest, MoreThanTwoChannelsAreRefusedWithoutOutput)
{
    const auto in = writeInput ("surround.wav", whiteNoise (3, 4800, -20.0, 1));
    const auto result = render ({}, in, file ("out.wav"));

    EXPECT_FALSE (result.succeeded);
    EXPECT_TRUE (result.error.contains ("3 channels")) << result.error;
    EXPECT_FALSE (file ("out.wav").exists());
}

//==============================================================================
TEST_F (RenderTest, DeltaWithNothingActiveIsSilent)
{
    const auto in = writeInput ("in.wav", whiteNoise (2, 30000, -6.0, 3));
    RenderSettings settings;
    settings.delta = true;
    ASSERT_TRUE (render (settings, in, file ("removed.wav")).succeeded);

    const auto removed = read (file ("removed.wav"));
    ASSERT_EQ (removed.getNumSamples(), 30000);
    // getMagnitude is the absolute peak, so exactly 0 means every sample of both channels is zero.
    EXPECT_EQ (removed.getMagnitude (0, removed.getNumSamples()), 0.0f);
}

// Checks that the offline --delta render matches, sample for sample, what the plug-in plays in
// real time once DELTA has been clicked in its editor.
TEST_F (RenderTest, DeltaRenderIsWhatThePressedDeltaButtonMakesThePluginPlay)
{
    // A steady tone over faint noise: a narrow peak that the resonance suppressor pulls down.
    const int rate = 48000, length = 24000, blockSize = 512;
    auto signal = whiteNoise (2, length, -40.0, 9);

    // Adds a 1 kHz sine of amplitude 0.3 on top of -40 dBFS noise in both channels.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            signal.addSample (ch, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate));

    const auto in = writeInput ("tone.wav", signal);
    const auto out = file ("removed.wav");
    // runCommandLine returns the process exit status; 0 means the render succeeded.
    ASSERT_EQ (runCommandLine ({ "--quiet", "--delta", "--set", "resoEnabled=on", "--set", "resoAmount=1",
                                 in.getFullPathName(), "-o", out.getFullPathName() }), 0);
    const auto rendered = read (out);
    ASSERT_EQ (rendered.getNumSamples(), length);

    // The plug-in as a host runs it, with DELTA pressed in its window and the window closed again.
    ClarivoxAudioProcessor processor;

    // setValueNotifyingHost takes normalised values, so 1.0 is the top of each parameter's range.
    // This matches the command line's on and 1.
    for (const auto& [id, value] : { std::pair { "resoEnabled", 1.0f }, std::pair { "resoAmount", 1.0f } })
        processor.parameters.getParameter (id)->setValueNotifyingHost (value);

    // Prepared before the editor exists, so the button acts on a prepared processor.
    processor.prepareToPlay (rate, blockSize);
    {
        // The editor is destroyed at the end of this block. The DELTA state must therefore outlive
        // the window for the comparison below to hold.
        std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditorIfNeeded());
        auto& delta = dynamic_cast<ClarivoxAudioProcessorEditor&> (*window).deltaButton;
        // A synthetic left-button press aimed at the button itself, with the button as both event
        // and original component.
        delta.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys::leftButtonModifier,
                                           1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &delta, &delta, juce::Time(), {}, juce::Time(), 1, false));
        ASSERT_TRUE (delta.active);
    }

    // The processor's output lags its input by this many samples. The loop runs that far past the
    // input's end so the last input samples come out.
    const int latency = processor.getLatencySamples();
    // The extra blockSize of room is needed because the last block can start as late as length +
    // latency − 1 and still writes a full blockSize samples.
    juce::AudioBuffer<float> played (2, length + latency + blockSize);
    played.clear();
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < length + latency; start += blockSize)
    {
        block.clear();

        // Once start reaches length, blocks stay cleared, which feeds silence to flush the
        // latency.
        for (int ch = 0; ch < 2; ++ch)
            if (start < length)
                block.copyFrom (ch, 0, signal, ch, start, std::min (blockSize, length - start));

        processor.processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            played.copyFrom (ch, start, block, ch, 0, blockSize);
    }

    double worst = 0.0, removedPower = 0.0;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
        {
            // The rendered file has no latency offset, so sample i lines up with played sample i +
            // latency.
            worst = std::max (worst, (double) std::abs (rendered.getSample (ch, i) - played.getSample (ch, i + latency)));
            removedPower += (double) played.getSample (ch, i + latency) * played.getSample (ch, i + latency);
        }

    // Far above the tolerance below, so that both sides being silent cannot pass.
    EXPECT_GT (std::sqrt (removedPower / (2.0 * length)), 1.0e-5) << "the suppressor removed nothing: nothing is compared";
    EXPECT_LE (worst, 1.0e-7);
}

TEST_F (RenderTest, LearningAndCleaningLowersAWhiteNoiseFloorByAtLeast12dB)
{
    const int rate = 48000;
    // Ten seconds of stereo noise at -40 dBFS. Learning uses 0.5 to 8.5 s of it.
    const auto noise = whiteNoise (2, rate * 10, -40.0, 11);
    const auto in = writeInput ("noisy.wav", noise);

    RenderSettings settings;
    settings.learn = LearnSection { 0.5, 8.5 };
    const auto result = render (settings, in, file ("cleaned.wav"));
    ASSERT_TRUE (result.succeeded) << result.error;
    EXPECT_TRUE (result.learned);
    EXPECT_TRUE (result.profileInUse);   // noise reduction switched on by the learned profile

    const auto cleaned = read (file ("cleaned.wav"));
    // Both levels are measured over the same span of input and output, so the difference is the
    // reduction.
    const double before = levels::rmsToDbfs (levels::rms (noise, rate, 9 * rate));
    const double after = levels::rmsToDbfs (levels::rms (cleaned, rate, 9 * rate));
    EXPECT_NEAR (before, -40.0, 0.1);
    // At least 12 dB quieter after cleaning.
    EXPECT_GE (before - after, 12.0);

    // What DELTA renders is what the cleaning took away: the two add up to the input.
    settings.delta = true;
    ASSERT_TRUE (render (settings, in, file ("removed.wav")).succeeded);
    auto sum = read (file ("removed.wav"));

    for (int ch = 0; ch < 2; ++ch)
        sum.addFrom (ch, 0, cleaned, ch, 0, cleaned.getNumSamples());

    // Both renders carry the framing gain, so their sum should be framingGain times the input,
    // within 1e-4.
    EXPECT_LT (maxDeviation (sum, noise, framingGain), 1.0e-4);
}

TEST_F (RenderTest, AnExplicitNoiseReductionOffWinsOverALearnedProfile)
{
    const auto noise = whiteNoise (1, 48000 * 9, -40.0, 5);
    const auto in = writeInput ("noisy.wav", noise);

    RenderSettings settings;
    settings.learn = LearnSection { 0.0, 9.0 };
    // The explicit nrEnabled off is given alongside a learning section. The result must report no
    // profile in use and match the input as in the pass-through test.
    settings.parameters.push_back ({ "nrEnabled", 0.0f });
    const auto result = render (settings, in, file ("out.wav"));
    ASSERT_TRUE (result.succeeded) << result.error;
    EXPECT_FALSE (result.profileInUse);
    EXPECT_LT (maxDeviation (read (file ("out.wav")), noise, framingGain), 4.0e-5);
}

//==============================================================================
struct LearnFailure
{
    const char* name;
    double start, end;
    const char* expectedError;
};

class LearningSection : public RenderTest, public ::testing::WithParamInterface<LearnFailure> {};

// Each row picks a learning section of the same 8-second file that cannot produce a profile. The
// render must fail with that row's message and write nothing.
TEST_P (LearningSection, ThatCanNeverFinishAPassFailsWithoutOutput)
{
    // 0-3 s: digital silence. 3-6 s: one loud block per second over a quiet floor, so the level
    // gate (a tenth of the decaying peak envelope) admits only those blocks. 6-8 s: noise.
    const int rate = 48000;
    auto buffer = whiteNoise (1, 8 * rate, -40.0, 2);
    buffer.clear (0, 0, 3 * rate);
    // A gain of 0.01 is -40 dB, so the floor from 3 to 6 s sits near -80 dBFS.
    buffer.applyGain (0, 3 * rate, 3 * rate, 0.01f);

    // At 3, 4 and 5 s, one 512-sample block of 0 dBFS noise is added, with a peak of about 1.22.
    for (int s = 3; s < 6; ++s)
        buffer.addFrom (0, s * rate, whiteNoise (1, 512, 0.0, s), 0, 0, 512);

    const auto in = writeInput ("in.wav", buffer);
    RenderSettings settings;
    settings.learn = LearnSection { GetParam().start, GetParam().end };
    const auto result = render (settings, in, file ("out.wav"));

    EXPECT_FALSE (result.succeeded);
    EXPECT_TRUE (result.error.contains (GetParam().expectedError)) << result.error;
    EXPECT_FALSE (file ("out.wav").exists());
    // Only the input remains, so a failed learning pass leaves no temporary or partial files.
    EXPECT_EQ (listing(), "in.wav");
}

// 0.04 s at 48 kHz is 1920 samples, short of one 2048-sample frame. The section 6 to 9 s runs past
// the 8-second file. The lambda names each instance after its row.
INSTANTIATE_TEST_SUITE_P (Table, LearningSection, ::testing::Values (
    LearnFailure { "DigitalSilence",     0.0,  3.0,   "is silent" },
    LearnFailure { "ShorterThanAFrame",  6.0,  6.04,  "at least one 2048-sample analysis frame" },
    LearnFailure { "PastTheEnd",         6.0,  9.0,   "ends after the end of the file" },
    LearnFailure { "GatedOutMostly",     3.0,  6.0,   "did not finish within 36 s of audio" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
struct CorruptState
{
    const char* name;
    // Builds the state bytes when the test runs.
    std::function<juce::MemoryBlock()> make;
    const char* expectedMessage;
};

class StateFile : public RenderTest, public ::testing::WithParamInterface<CorruptState> {};

// The state file is created and then filled with exactly the bytes from make, so the empty row
// gives a zero-length file. The listing check shows no output was written.
TEST_P (StateFile, ThatTheProcessorRefusesFailsWithItsMessageAndWritesNothing)
{
    const auto in = writeInput ("in.wav", whiteNoise (2, 9600, -20.0, 4));
    const auto state = GetParam().make();
    ASSERT_TRUE (file ("state.kx3").create());
    ASSERT_TRUE (file ("state.kx3").appendData (state.getData(), state.getSize()));

    RenderSettings settings;
    settings.stateFile = file ("state.kx3");
    const auto result = render (settings, in, file ("out.wav"));

    EXPECT_FALSE (result.succeeded);
    EXPECT_TRUE (result.error.contains (GetParam().expectedMessage)) << result.error;
    EXPECT_EQ (listing(), "in.wav state.kx3");
}

namespace
{
    // Wraps XML in JUCE's binary form via copyXmlToBinary, so the content, not the wrapping, is
    // what the processor rejects.
    juce::MemoryBlock binaryState (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
        return block;
    }
}

// The expected messages are the processor's own text, which the render must pass through in its
// error.
INSTANTIATE_TEST_SUITE_P (Table, StateFile, ::testing::Values (
    CorruptState { "Empty", [] { return juce::MemoryBlock(); },
                   "[KX-3] setStateInformation: invalid input (null or zero size)" },
    CorruptState { "NotAState", [] { return juce::MemoryBlock ("hello, this is text", 19); },
                   "[KX-3] setStateInformation: invalid XML root tag" },
    CorruptState { "NewerVersion", [] { return binaryState ("<Parameters stateVersion=\"2\"/>"); },
                   "[KX-3] setStateInformation: state version 2 newer than plugin (1); aborting restore" },
    CorruptState { "ProfileOfOtherSize", [] { return binaryState (
                       "<Parameters stateVersion=\"1\"><NoiseProfileL ready=\"1\" numBins=\"1024\" profile=\"8.AAAAAAAAAAA\"/></Parameters>"); },
                   "[KX-3] NoiseProfile restore skipped: bin count mismatch (1024 vs 1025)" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST_F (RenderTest, ExistingFilesAreKeptUnlessForced)
{
    const auto in = writeInput ("in.wav", whiteNoise (1, 9600, -20.0, 6));
    file ("out.wav").replaceWithText ("precious");
    file ("state.kx3").replaceWithText ("precious too");

    RenderSettings settings;
    // Both the output and the state file to save already exist, and the check requires that
    // neither is touched until overwrite is set.
    settings.saveStateFile = file ("state.kx3");
    auto result = render (settings, in, file ("out.wav"));
    EXPECT_FALSE (result.succeeded);
    EXPECT_TRUE (result.error.contains ("already exists (use --force")) << result.error;
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "precious");
    EXPECT_EQ (file ("state.kx3").loadFileAsString(), "precious too");
    EXPECT_EQ (listing(), "in.wav out.wav state.kx3");

    // With overwrite set, both files are replaced and no extra file appears.
    settings.overwrite = true;
    result = render (settings, in, file ("out.wav"));
    ASSERT_TRUE (result.succeeded) << result.error;
    EXPECT_EQ (read (file ("out.wav")).getNumSamples(), 9600);
    EXPECT_EQ (listing(), "in.wav out.wav state.kx3");
}

TEST_F (RenderTest, AStateSavedAfterLearningRendersIdenticallyWhenLoaded)
{
    const int rate = 44100;
    // Twelve seconds of -45 dBFS noise, with a 3-second -20 dBFS burst added from 9 s, outside the
    // 0 to 8.5 s learning section.
    auto recording = whiteNoise (2, rate * 12, -45.0, 8);
    const auto tone = whiteNoise (2, rate * 3, -20.0, 9);

    for (int ch = 0; ch < 2; ++ch)
        recording.addFrom (ch, rate * 9, tone, ch, 0, tone.getNumSamples());

    const auto in = writeInput ("in.wav", recording, rate);

    RenderSettings learnAndSave;
    learnAndSave.learn = LearnSection { 0.0, 8.5 };
    learnAndSave.saveStateFile = file ("state.kx3");
    learnAndSave.parameters = { { "resoEnabled", 1.0f }, { "eq2En", 1.0f }, { "eq2Gain", 6.0f },
                                { "clarivoxAmount", 0.7f } };
    const auto first = render (learnAndSave, in, file ("first.wav"));
    ASSERT_TRUE (first.succeeded) << first.error;

    RenderSettings load;
    load.stateFile = file ("state.kx3");
    const auto second = render (load, in, file ("second.wav"));
    ASSERT_TRUE (second.succeeded) << second.error;
    EXPECT_TRUE (second.profileInUse);
    // Exact equality: the profile restored from the state file must measure the same as the
    // learned one.
    EXPECT_EQ (second.noiseProfileDbfs, first.noiseProfileDbfs);

    const auto a = read (file ("first.wav"));
    const auto b = read (file ("second.wav"));
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());

    // Compared bit for bit, because loading the saved state must reproduce the first render
    // exactly.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()), 0)
            << "channel " << ch;
}

// A batch of three inputs with two jobs, one of them not a real WAV.
TEST_F (RenderTest, AFailingInputDoesNotStopTheOthers)
{
    writeInput ("good1.wav", whiteNoise (1, 4800, -20.0, 1));
    file ("broken.wav").replaceWithText ("RIFF? no.");
    writeInput ("good2.wav", whiteNoise (2, 4800, -20.0, 2));

    const int status = runCommandLine ({ "--quiet", "-j", "2", "-o", file ("out").getFullPathName(),
                                         file ("good1.wav").getFullPathName(), file ("broken.wav").getFullPathName(),
                                         file ("good2.wav").getFullPathName() });
    // Any failed input makes the exit status 1, yet the good inputs are still rendered into the
    // output directory under their own names.
    EXPECT_EQ (status, 1);
    EXPECT_EQ (read (file ("out/good1.wav")).getNumSamples(), 4800);
    EXPECT_EQ (read (file ("out/good2.wav")).getNumSamples(), 4800);
    EXPECT_FALSE (file ("out/broken.wav").exists());
}

//==============================================================================
TEST (Levels, AProfileOfAFullScaleSineReadsZeroDbfs)
{
    // A sine of amplitude 1 at a bin centre through a 2048-point Hann frame: 2047/4 = 511.75 in
    // its bin and half that in each neighbour.
    std::vector<float> profile (1025, 0.0f);
    // Bin 100 of a 2048-point FFT at 48 kHz is at 100 × 23.4375 = 2343.75 Hz.
    profile[100] = 511.75f;
    profile[99] = profile[101] = 255.875f;
    EXPECT_NEAR (levels::profileLevelDbfs (profile.data(), 1025, 48000.0), 0.0, 0.01);

    // Bins above the measured band do not count.
    profile[1000] = 1.0e6f;
    EXPECT_NEAR (levels::profileLevelDbfs (profile.data(), 1025, 48000.0), 0.0, 0.01);
}

TEST (Demo, WritesItsThreeFilesAndCleansTheLeadIn)
{
    // A plain TEST with no fixture, so the directory is made here and removed by hand at the end.
    const auto dir = kx3::test::uniqueTemporaryDirectory ("kx3-demo-test");
    Console console (true, false);
    // run returns the exit status, 0 when all three files are written.
    ASSERT_EQ (Demo (dir, 512, false).run (console), 0);

    const auto noisyFile = readAudioFile (dir.getChildFile ("noisy.wav"));
    const auto cleanedFile = readAudioFile (dir.getChildFile ("cleaned.wav"));
    const auto removedFile = readAudioFile (dir.getChildFile ("removed.wav"));
    for (const auto* file : { &noisyFile, &cleanedFile, &removedFile })
    {
        ASSERT_TRUE (file->succeeded) << file->error;
        EXPECT_EQ (file->sampleRate, 48000.0);
    }

    const auto& noisy = noisyFile.samples;
    const auto& cleaned = cleanedFile.samples;
    const auto& removed = removedFile.samples;
    EXPECT_EQ (noisy.getNumChannels(), 2);
    EXPECT_EQ (cleaned.getNumSamples(), noisy.getNumSamples());
    EXPECT_EQ (removed.getNumSamples(), noisy.getNumSamples());

    const auto m = Demo::measure (noisy, cleaned);
    // The noise measured before cleaning must be within 1 dB of Demo::hissDbfs.
    EXPECT_NEAR (m.noiseBeforeDbfs, Demo::hissDbfs, 1.0);   // the hum adds a little to the hiss
    EXPECT_GE (m.reductionDb(), 12.0);
    // Cleaning must leave the signal level within 1 dB.
    EXPECT_NEAR (m.signalAfterDbfs, m.signalBeforeDbfs, 1.0);

    // A second run does not overwrite without being told to.
    EXPECT_EQ (Demo (dir, 512, false).run (console), 1);
    dir.deleteRecursively();
}

//==============================================================================
// A header may promise more audio than the file holds: a copy cut short, a full disk. Only the
// samples present are rendered, in their place, and the shortfall is said.

namespace
{
    // Loads the whole file into memory so the cases below can cut or patch its bytes.
    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        return bytes;
    }

    /** Where a WAV file's samples start: just past the first "data" chunk header. */
    size_t wavDataOffset (const juce::MemoryBlock& bytes)
    {
        // The search starts at byte 12, past the "RIFF", size and "WAVE" fields, and advances one
        // byte at a time. The result skips the 4-byte id and the 4-byte size.
        const auto* data = static_cast<const char*> (bytes.getData());
        for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
            if (std::memcmp (data + i, "data", 4) == 0)
                return i + 8;
        // On failure it records the failure and returns 0, so the caller then works with offset 0.
        ADD_FAILURE() << "no data chunk";
        return 0;
    }

    // Replaces f with the first count bytes. ASSERT_TRUE here ends only this helper, not the test.
    void writeBytes (const juce::File& f, const juce::MemoryBlock& bytes, size_t count)
    {
        ASSERT_TRUE (f.replaceWithData (bytes.getData(), count));
    }
} // namespace

/** What a damaged file holds: the samples left (-1 where only a decoder can tell) and the
    samples its header declares. */
struct Damage
{
    // present is -1 when only decoding can tell how many samples survive; declared is the header's
    // count.
    juce::int64 present, declared;
};

struct TruncatedCase
{
    const char* name;
    Format format;
    int channels, bits;
    // The sample count written before the damage lambda alters the file.
    int length;                                        // samples written
    std::function<Damage (const juce::File&)> damage;
};

class TruncatedInput : public RenderTest, public ::testing::WithParamInterface<TruncatedCase> {};

// Each row damages a freshly written input. The render must still succeed, render only the samples
// present at their own positions, and report the shortfall as a warning, or as an error under
// strict.
TEST_P (TruncatedInput, RendersTheSamplesPresentInPlaceAndSaysSo)
{
    const auto& c = GetParam();
    const auto extension = juce::String (c.format == Format::wav ? ".wav" : c.format == Format::aiff ? ".aiff" : ".flac");
    const auto whole = whiteNoise (c.channels, c.length, -12.0, 11);
    const auto in = writeInput ("in" + extension, whole, 48000.0, c.format, c.bits);
    const auto damage = c.damage (in);

    const auto result = render ({}, in, file ("out.wav"));
    ASSERT_TRUE (result.succeeded) << result.error;

    // The number of samples actually rendered, checked against what the row says survives.
    const auto present = result.numSamples;
    EXPECT_EQ (result.declaredSamples, damage.declared);
    EXPECT_GT (present, 0);
    EXPECT_LT (present, damage.declared);
    EXPECT_LE (present, c.length);
    if (damage.present >= 0)
    {
        // Checked only where the row can count the surviving samples; FLAC gives -1.
        EXPECT_EQ (present, damage.present);
    }

    const auto text = "truncated: " + juce::String (present) + " of " + juce::String (damage.declared) + " samples read";
    EXPECT_TRUE (result.warnings.contains (text)) << result.warnings.joinIntoString ("|");
    EXPECT_TRUE (result.summary().contains (text)) << result.summary();

    // As long as what was read, and that is the file's own audio in its place, not silence.
    const auto output = read (file ("out.wav"));
    ASSERT_EQ (output.getNumSamples(), present);
    juce::AudioBuffer<float> original (c.channels, (int) present);
    for (int ch = 0; ch < c.channels; ++ch)
        original.copyFrom (ch, 0, whole, ch, 0, (int) present);
    // The tolerance follows the input's bit depth, since the input is where precision was lost:
    // 2^-15 for 16-bit and 2^-23 for 24-bit.
    const double quantisation = std::ldexp (1.0, -(c.bits - 1));
    EXPECT_LT (maxDeviation (output, original, framingGain), 4.0e-5 + quantisation);

    // A warning, exit 0; with --strict an error, exit 1, and nothing written.
    EXPECT_EQ (runCommandLine ({ "--quiet", "--force", "-o", file ("cli.wav").getFullPathName(), in.getFullPathName() }), 0);
    EXPECT_EQ (read (file ("cli.wav")).getNumSamples(), present);

    // With --strict the shortfall is an error: exit status 1 and no output file.
    EXPECT_EQ (runCommandLine ({ "--quiet", "--strict", "-o", file ("strict.wav").getFullPathName(), in.getFullPathName() }), 1);
    EXPECT_FALSE (file ("strict.wav").exists());

    // The same strict refusal through FileRenderer, whose error must quote the shortfall text.
    RenderSettings strict;
    strict.strict = true;
    const auto refused = render (strict, in, file ("strict.wav"));
    EXPECT_FALSE (refused.succeeded);
    EXPECT_TRUE (refused.error.contains (text)) << refused.error;
}

INSTANTIATE_TEST_SUITE_P (Table, TruncatedInput, ::testing::Values (
    TruncatedCase { "WavCutInsideItsData", Format::wav, 2, 16, 48000, [] (const juce::File& f) {
        const auto bytes = bytesOf (f);
        const auto start = wavDataOffset (bytes);
        // 16-bit stereo is 4 bytes per frame: 1000 frames are 4000 bytes, plus 3 bytes of an
        // incomplete frame. The header still declares 48000.
        writeBytes (f, bytes, start + 1000 * 4 + 3);   // 1000 whole stereo frames and part of one more
        return Damage { 1000, 48000 }; } },
    TruncatedCase { "WavDataChunkShorterThanDeclared", Format::wav, 1, 24, 30000, [] (const juce::File& f) {
        auto bytes = bytesOf (f);
        const auto start = wavDataOffset (bytes);
        // The chunk declares twice the data it holds: the same file, the size field doubled.
        auto* size = static_cast<char*> (bytes.getData()) + start - 4;
        const auto declared = juce::ByteOrder::littleEndianInt (size);
        // 24-bit mono 30000 samples is 90000 bytes. The size field becomes 180000, declaring 60000
        // samples, and the value is stored little-endian as WAV requires.
        const auto doubled = juce::ByteOrder::swapIfBigEndian (declared * 2);
        std::memcpy (size, &doubled, 4);
        writeBytes (f, bytes, bytes.getSize());
        return Damage { 30000, 60000 }; } },
    TruncatedCase { "AiffCutInsideItsData", Format::aiff, 1, 16, 20000, [] (const juce::File& f) {
        const auto bytes = bytesOf (f);
        // 16-bit mono is 2 bytes per sample. Cutting 10001 bytes from the end removes 5000 samples
        // and one byte of another, leaving 14999 whole samples. This relies on the sound data
        // ending the file.
        writeBytes (f, bytes, bytes.getSize() - 2 * 5000 - 1);   // the last 5000 samples and a byte more
        return Damage { 14999, 20000 }; } },
    TruncatedCase { "FlacCutHalfWay", Format::flac, 2, 24, 96000, [] (const juce::File& f) {
        const auto bytes = bytesOf (f);
        writeBytes (f, bytes, bytes.getSize() / 2);   // whole frames decode up to the cut
        return Damage { -1, 96000 }; } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (RenderTest, AFileWithoutASampleIsRefusedAndALearningSectionPastTheCutSaysWhy)
{
    // A data chunk that declares samples and holds none, and a file that declares none.
    const auto declaredOnly = writeInput ("declared-only.wav", whiteNoise (2, 4800, -20.0, 3));
    const auto bytes = bytesOf (declaredOnly);
    // Cut right at the start of the data: the header declares 4800 samples and none follow.
    writeBytes (declaredOnly, bytes, wavDataOffset (bytes));
    const auto empty = writeInput ("empty.wav", juce::AudioBuffer<float> (1, 0));

    // Errors are compared exactly, so the zero-length file must not mention truncation, while the
    // cut one must.
    for (const auto& [input, expected] : { std::pair { declaredOnly, "holds no readable sample (truncated: 0 of 4800 samples read)" },
                                           std::pair { empty, "holds no readable sample" } })
    {
        SCOPED_TRACE (input.getFileName());
        const auto result = render ({}, input, file ("out.wav"));
        EXPECT_FALSE (result.succeeded);
        EXPECT_EQ (result.error, expected);
        EXPECT_EQ (runCommandLine ({ "--quiet", "-o", file ("out.wav").getFullPathName(), input.getFullPathName() }), 1);
        EXPECT_FALSE (file ("out.wav").exists());
    }

    // 2 s declared, 0.5 s present: a section from 0.2 to 1.5 s lies beyond what is there.
    const auto in = writeInput ("cut.wav", whiteNoise (1, 96000, -30.0, 4), 48000.0, Format::wav, 16);
    const auto whole = bytesOf (in);
    writeBytes (in, whole, wavDataOffset (whole) + 24000 * 2);

    RenderSettings settings;
    // The section ends at 1.5 s, inside the declared 2 s but after the 0.5 s present, so the error
    // must give the truncated end.
    settings.learn = LearnSection { 0.2, 1.5 };
    const auto result = render (settings, in, file ("out.wav"));
    EXPECT_FALSE (result.succeeded);
    EXPECT_TRUE (result.error.contains ("ends after the end of the file (0.50 s, where the file is truncated: 24000 of 96000 samples read)"))
        << result.error;
    EXPECT_FALSE (file ("out.wav").exists());
}
