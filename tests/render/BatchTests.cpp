/*
 * Tests the batch renderer end to end: each test writes synthetic or encoded recordings into its
 * own scratch directory, renders them either directly through FileRenderer or through
 * runCommandLine, and reads the outputs back to compare levels, sample counts, rates, formats and
 * report text. The automatic learning tests check that the section the renderer finds lies inside
 * the span where only noise sounds, and that it cleans as well as a section given by hand. The MP3
 * tests first encode with the lame program and then check that the rendering keeps the decoder's
 * whole timeline. The command line is used to check exit statuses, and that refused or failed runs
 * leave no file behind.
 */
#include "AudioFiles.h"
#include "FileRenderer.h"
#include "Levels.h"
#include "RenderApp.h"
#include "Report.h"
#include "SyntheticRecordings.h"
#include "ReadBack.h"
#include "RenderedFraming.h"
#include "support/ScratchDirectory.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace kx3::render;
using kx3::test::SyntheticRecording;

namespace
{
    using kx3::render::test::framingGain;
    using kx3::render::test::fadeInSamples;

    // Each test gets a fresh scratch directory from the base class. The helpers below write inputs
    // into it, read outputs back as float buffers, open a reader to inspect the container format,
    // and run shell commands. The file and listing helpers used throughout also come from the
    // base.
    class BatchTest : public kx3::test::ScratchDirectoryTest
    {
    protected:
        BatchTest() : ScratchDirectoryTest ("kx3-batch-test") {}

        // The default writes at the synthetic recordings' own rate, 32 bits deep. A failed write
        // records a non-fatal failure with the writer's error text but still returns the path, so
        // the test goes on and fails again wherever that file is rendered or read.
        juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& buffer, double rate = SyntheticRecording::rate,
                             int bits = 32)
        {
            const auto written = writeWavFile (file (name), buffer, rate, bits, true);
            EXPECT_TRUE (written.succeeded) << written.error;
            return file (name);
        }

        // When rate is not null it receives the file's sample rate. The MP3 and 22.05 kHz checks
        // use this to see the rate the renderer kept.
        static juce::AudioBuffer<float> read (const juce::File& f, double* rate = nullptr) { return test::readBack (f, rate); }

        // Only the basic formats are registered, so the reader is null when none of them accepts
        // the file. Each caller asserts non-null before using it. The raw pointer from
        // createReaderFor is owned by the returned unique_ptr.
        static std::unique_ptr<juce::AudioFormatReader> reader (const juce::File& f)
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (f));
        }

        // std::system goes through the shell, so callers wrap paths in single quotes to keep
        // spaces intact. The raw status is returned and compared with 0.
        static int run (const juce::String& command)
        {
            return std::system (command.toRawUTF8());
        }


    };

    // Seconds become sample indices at the synthetic rate, truncated. At 48 kHz, for example, 6.3
    // to 8.7 s is samples 302400 to 417600. The result is only meaningful for buffers at that
    // rate, which holds for the synthetic recordings and the renderings made from them.
    double levelDbfs (const juce::AudioBuffer<float>& buffer, double from, double to)
    {
        return levels::rmsToDbfs (levels::rms (buffer, (int) (from * SyntheticRecording::rate), (int) (to * SyntheticRecording::rate)));
    }
} // namespace

//==============================================================================
TEST_F (BatchTest, LearnAutoCleansAsWellAsTheTrueNoiseOnlySectionAndSaysWhereItLearned)
{
    // Noise alone in 6-9 s of 14 s of speech (and a little more: from the end of the syllable
    // before to the start of the one after).
    std::pair<double, double> noiseOnly;
    // Stereo, 14 s, noise alone from 6 to 9 s at -45 dBFS, seed 1. noiseOnly receives the true
    // span without speech, which reaches a little past 6 and 9 s.
    const auto recording = SyntheticRecording::make (2, 14.0, 6.0, 9.0, -45.0, 1, &noiseOnly);
    const auto in = writeWav ("talk.wav", recording);

    RenderSettings automatic;
    automatic.learnAuto = true;
    // With learnAuto the renderer chooses the section itself. The checks below require that
    // section to lie wholly inside the noise-only span, so it may not reach into the syllables on
    // either side.
    const auto found = FileRenderer (automatic).render ({ in, file ("auto.wav") });
    ASSERT_TRUE (found.succeeded) << found.error;
    EXPECT_EQ (found.learnMethod, RenderResult::LearnMethod::automatic);
    ASSERT_TRUE (found.learnedSection.has_value());
    EXPECT_GE (found.learnedSection->startSeconds, noiseOnly.first);
    EXPECT_LE (found.learnedSection->endSeconds, noiseOnly.second);

    // The byte sequence is kept apart and joined between the two times. Both times are printed
    // with one decimal, so a section from 6.23 to 8.71 s must appear as "learned 6.2", the dash,
    // "8.7 s (auto)".
    const auto dash = juce::String::fromUTF8 ("\xe2\x80\x93");
    const auto expected = "learned " + juce::String (found.learnedSection->startSeconds, 1) + dash
                          + juce::String (found.learnedSection->endSeconds, 1) + " s (auto)";
    EXPECT_TRUE (found.summary().contains (expected)) << found.summary();

    // Reference render, told the exact pause, to compare profile and cleaning against.
    RenderSettings told;
    told.learn = LearnSection { 6.0, 9.0 };
    const auto given = FileRenderer (told).render ({ in, file ("told.wav") });
    ASSERT_TRUE (given.succeeded) << given.error;

    // Both profiles describe the same noise, and both clean the pause alike.
    EXPECT_NEAR (found.noiseProfileDbfs, given.noiseProfileDbfs, 1.0);
    // The window keeps 0.3 s away from each end of the pause, so only noise is measured in the
    // input and both outputs.
    const double before = levelDbfs (recording, 6.3, 8.7);
    const double afterAuto = levelDbfs (read (file ("auto.wav")), 6.3, 8.7);
    const double afterTold = levelDbfs (read (file ("told.wav")), 6.3, 8.7);
    // Automatic learning must take at least 12 dB off the pause, and land within 1 dB of the
    // hand-chosen section.
    EXPECT_GE (before - afterAuto, 12.0);
    EXPECT_NEAR (afterAuto, afterTold, 1.0);
}

TEST_F (BatchTest, LearnAutoRefusesContinuousSpeechAndWritesNothing)
{
    // A noise span of 0 to 0 leaves no noise-only stretch, so the recording is speech throughout.
    const auto in = writeWav ("speech.wav", SyntheticRecording::make (1, 10.0, 0.0, 0.0));
    RenderSettings settings;
    settings.learnAuto = true;
    const auto result = FileRenderer (settings).render ({ in, file ("out.wav") });

    EXPECT_FALSE (result.succeeded);
    EXPECT_TRUE (result.error.startsWith ("--learn auto: no stretch of at least 1.00 s is quiet and steady enough")) << result.error;
    // Through the command line the same refusal is exit status 1, the status for an input that
    // failed rather than for bad arguments.
    EXPECT_EQ (runCommandLine ({ "--quiet", "--learn", "auto", "-o", file ("cli.wav").getFullPathName(), in.getFullPathName() }), 1);
    // Only the input remains: neither out.wav nor cli.wav was created, not even partly.
    EXPECT_EQ (listing(), "speech.wav");
}

//==============================================================================
TEST_F (BatchTest, RoomToneAtAnotherRateIsResampledAndLearnsTheSameNoise)
{
    // The same white noise, -40 dBFS: in the room tone at 44.1 kHz, and under speech in the
    // inputs at 48 kHz (noise alone from 1 to 4 s, which --learn uses to compare).
    juce::AudioBuffer<float> roomTone (1, 44100 * 6);
    // A new AudioBuffer's contents are undefined, so it is cleared before the noise is added.
    roomTone.clear();
    SyntheticRecording::addWhiteNoise (roomTone, -40.0, 21);
    // 44.1 kHz and 24 bits, unlike the 48 kHz inputs, so the room tone must be resampled before
    // its profile can match theirs.
    const auto tone = writeWav ("room.wav", roomTone, 44100.0, 24);

    const auto talk = SyntheticRecording::make (2, 10.0, 1.0, 4.0, -40.0, 22);
    const auto in = writeWav ("talk.wav", talk);

    RenderSettings fromRoom;
    // No section is given, so the whole room tone is learned from.
    fromRoom.learnFrom = RoomToneSource { tone, std::nullopt };
    const auto result = FileRenderer (fromRoom).render ({ in, file ("cleaned.wav") });
    ASSERT_TRUE (result.succeeded) << result.error;
    EXPECT_EQ (result.learnMethod, RenderResult::LearnMethod::roomTone);
    EXPECT_TRUE (result.summary().contains ("learned from room.wav (resampled from 44100 Hz)")) << result.summary();

    RenderSettings fromInput;
    fromInput.learn = LearnSection { 1.0, 4.0 };
    const auto reference = FileRenderer (fromInput).render ({ in, file ("reference.wav") });
    ASSERT_TRUE (reference.succeeded) << reference.error;
    // The room-tone profile must agree within 0.5 dB with one learned from the input's own
    // noise-only stretch. The 1.3 to 3.7 s window keeps 0.3 s inside that stretch.
    EXPECT_NEAR (result.noiseProfileDbfs, reference.noiseProfileDbfs, 0.5);
    EXPECT_GE (levelDbfs (talk, 1.3, 3.7) - levelDbfs (read (file ("cleaned.wav")), 1.3, 3.7), 12.0);

    // A section of the room tone, for several inputs at other rates, in parallel.
    const auto other = writeWav ("other.wav", SyntheticRecording::make (1, 3.0, 0.0, 3.0, -40.0, 23), 22050.0);
    // FILE:START:END picks 0.5 to 5.5 s of the 6 s room tone. With -j 2 both inputs render side by
    // side into the out directory, each under its own name.
    EXPECT_EQ (runCommandLine ({ "--quiet", "-j", "2", "--learn-from", tone.getFullPathName() + ":0.5:5.5", "-o",
                                 file ("out").getFullPathName(), in.getFullPathName(), other.getFullPathName() }), 0);
    EXPECT_EQ (read (file ("out/talk.wav")).getNumSamples(), talk.getNumSamples());
    double rate = 0.0;
    EXPECT_EQ (read (file ("out/other.wav"), &rate).getNumSamples(), (int) (3.0 * SyntheticRecording::rate));
    EXPECT_EQ (rate, 22050.0);

    // A room tone that cannot be used fails every input before any output exists.
    EXPECT_EQ (runCommandLine ({ "--quiet", "--learn-from", tone.getFullPathName() + ":2:9", "-o",
                                 file ("never").getFullPathName(), in.getFullPathName(), other.getFullPathName() }), 1);
    EXPECT_FALSE (file ("never").exists());
}

//==============================================================================
struct OutputCase
{
    // Names the instantiated case, through the name generator below.
    const char* name;
    // The extension chooses the format through outputFormatForName. Upper and lower case are both
    // covered.
    const char* outputName;
    // The cases asking for 32 bits expect 24 in FLAC and AIFF files.
    int requestedBits;
    // Compared with the reader's getFormatName.
    const char* formatName;
    // Also the depth of the WAV reference, so both files pass through the same quantisation.
    int bitsInFile;
};

// Joins the scratch-directory fixture with a table of output cases.
class OutputFormats : public BatchTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P (OutputFormats, HoldExactlyTheSamplesOfAWavOfTheSameDepth)
{
    const auto& c = GetParam();
    // An odd count of samples, 30011 per channel.
    juce::AudioBuffer<float> noise (2, 30011);
    noise.clear();
    // Loud noise at -6 dBFS, so every bit of each sample changes between files that differ at all.
    SyntheticRecording::addWhiteNoise (noise, -6.0, 31);
    const auto in = writeWav ("in.wav", noise, 44100.0);

    RenderSettings settings;
    settings.bitsPerSample = c.requestedBits;
    const auto out = file (c.outputName);
    const auto format = outputFormatForName (out);
    ASSERT_TRUE (format.has_value());
    // The format is passed with the job, not taken from the name again.
    const auto result = FileRenderer (settings).render ({ in, out, *format });
    ASSERT_TRUE (result.succeeded) << result.error;

    auto fileReader = reader (out);
    ASSERT_NE (fileReader, nullptr);
    EXPECT_EQ (fileReader->getFormatName(), juce::String (c.formatName));
    EXPECT_EQ ((int) fileReader->bitsPerSample, c.bitsInFile);
    EXPECT_EQ (fileReader->sampleRate, 44100.0);

    // The same render written as WAV of that depth: the two decode to the same samples, bit for bit.
    RenderSettings wavSettings;
    // The reference is rendered as WAV at the depth the file really holds, not at the one
    // requested. Only then can the decoded samples match exactly.
    wavSettings.bitsPerSample = c.bitsInFile;
    ASSERT_TRUE (FileRenderer (wavSettings).render ({ in, file ("reference.wav") }).succeeded);
    const auto a = read (out);
    const auto b = read (file ("reference.wav"));
    ASSERT_EQ (a.getNumSamples(), noise.getNumSamples());
    ASSERT_EQ (b.getNumSamples(), noise.getNumSamples());

    // memcmp compares bit patterns, so even the sign of a zero must agree.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()), 0)
            << "channel " << ch;
}

// The lambda returns each case's name field, so gtest reports, for example,
// Table/OutputFormats.HoldExactlyTheSamplesOfAWavOfTheSameDepth/Flac24.
INSTANTIATE_TEST_SUITE_P (Table, OutputFormats, ::testing::Values (
    OutputCase { "Flac24",             "out.flac", 24, "FLAC file", 24 },
    OutputCase { "Flac16",             "out.FLAC", 16, "FLAC file", 16 },
    OutputCase { "FlacByDefault24",    "out.flac", 32, "FLAC file", 24 },
    OutputCase { "Aiff24",             "out.aiff", 24, "AIFF file", 24 },
    OutputCase { "AifByDefault24",     "out.aif",  32, "AIFF file", 24 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (BatchTest, ADirectoryOutputTakesTheFormatsExtension)
{
    // 9000 samples, checked below to survive FLAC at 16 bits unchanged in length.
    juce::AudioBuffer<float> noise (1, 9000);
    noise.clear();
    SyntheticRecording::addWhiteNoise (noise, -20.0, 32);
    const auto a = writeWav ("a.wav", noise), b = writeWav ("b.wav", noise);

    // With a directory output, --format flac makes each output take .flac in place of the input's
    // .wav.
    ASSERT_EQ (runCommandLine ({ "--quiet", "--format", "flac", "--bits", "16", "-o", file ("out").getFullPathName(),
                                 a.getFullPathName(), b.getFullPathName() }), 0);

    for (const auto* name : { "out/a.flac", "out/b.flac" })
    {
        auto fileReader = reader (file (name));
        ASSERT_NE (fileReader, nullptr) << name;
        EXPECT_EQ (fileReader->getFormatName(), "FLAC file");
        EXPECT_EQ ((int) fileReader->bitsPerSample, 16);
        EXPECT_EQ (fileReader->lengthInSamples, 9000);
    }
}

//==============================================================================
namespace
{
    /** The lag (0 .. maxLag) at which `delayed` best matches `original`, by normalised correlation. */
    int bestLag (const juce::AudioBuffer<float>& original, const juce::AudioBuffer<float>& delayed, int maxLag, double& correlation)
    {
        // For every lag from 0 to maxLag the correlation is summed over channel 0 only. Because
        // the test is strictly greater, ties keep the smaller lag, and correlation ends as the
        // best value found.
        int best = 0;
        correlation = -1.0;
        // count stops i + lag inside delayed for every lag up to maxLag. If delayed is too short,
        // count is zero or less, no sums run, each c is 0, and lag 0 is returned.
        const int count = std::min (original.getNumSamples(), delayed.getNumSamples() - maxLag);

        for (int lag = 0; lag <= maxLag; ++lag)
        {
            double xy = 0.0, xx = 0.0, yy = 0.0;

            for (int i = 0; i < count; ++i)
            {
                const double x = original.getSample (0, i), y = delayed.getSample (0, i + lag);
                xy += x * y;
                xx += x * x;
                yy += y * y;
            }

            // The tiny term keeps silence from dividing by zero: all-zero input gives c = 0
            // instead of NaN.
            const double c = xy / std::sqrt (xx * yy + 1.0e-30);

            if (c > correlation)
            {
                correlation = c;
                best = lag;
            }
        }

        return best;
    }

    /** The samples LAME's frames decode to for `length` samples: its 576-sample encoder delay in
        front, padding to whole frames behind (the decoder's own delay of 529 covered); frames of
        1152 samples in MPEG-1 (32 kHz and up), of 576 in MPEG-2 (below). */
    int lameDecodedLength (int length, int frameSize)
    {
        // Rounds up to whole frames. For 110250 samples in 1152-sample frames: 110250 + 1105 =
        // 111355, which needs 97 frames, 111744 samples. For the MPEG-2 case, 55125 samples in
        // 576-sample frames: 56230, which needs 98 frames, 56448 samples.
        return (length + 576 + 529 + frameSize - 1) / frameSize * frameSize;
    }
} // namespace

TEST_F (BatchTest, Mp3InputIsRenderedAsLongAsItDecodesAndAlignedWithTheDecodedSamples)
{
    // Skipped where programs built for the build machine cannot run here.
    if (! kx3::test::canRunBuildMachinePrograms)
        GTEST_SKIP() << "encodes its input with lame: " << kx3::test::whyBuildMachineProgramsDoNotRun;

    // Stereo: noise bursts at different places on each channel, so that the alignment of each
    // is visible.
    const double rate = 44100.0;
    // 2.5 s at 44.1 kHz is 110250 samples.
    const int length = (int) (2.5 * rate);
    juce::AudioBuffer<float> original (2, length);
    original.clear();
    juce::Random random (41);

    // Channel 0 is loud for the first 0.2 s of each half second. Channel 1 is loud for 0.1 s
    // starting a quarter second later. Elsewhere each is quiet at 0.02. The fixed seed and the
    // fixed draw order keep the signal the same on every run.
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        original.setSample (0, i, (std::fmod (t, 0.5) < 0.2 ? 0.3f : 0.02f) * (2.0f * random.nextFloat() - 1.0f));
        original.setSample (1, i, (std::fmod (t + 0.25, 0.5) < 0.1 ? 0.3f : 0.02f) * (2.0f * random.nextFloat() - 1.0f));
    }

    // Written as 16-bit WAV for lame to read.
    const auto wav = writeWav ("original.wav", original, rate, 16);
    const auto mp3 = file ("talk.mp3");

    // MPEG-2 at 22.05 kHz (576-sample frames, which the reader's own count does not know); MPEG-1
    // without LAME's Info header (-t), where the length is what decodes, and with it (the default).
    for (const auto* options : { "--resample 22.05 -b 64", "-t -b 192", "-b 192" })
    {
        SCOPED_TRACE (options);
        // Each pass writes over the same talk.mp3, so after the loop it holds the last encoding.
        ASSERT_EQ (run ("lame --quiet " + juce::String (options) + " '" + wav.getFullPathName() + "' '" + mp3.getFullPathName() + "'"), 0)
            << "lame is needed (scripts/packages.txt)";

        // JUCE's decoder keeps the encoder's delay and padding: whole frames, the original 1105
        // samples in (LAME's 576 plus the decoder's 529).
        const bool mpeg2 = juce::String (options).contains ("22.05");
        double decodedRate = 0.0;
        const auto decoded = read (mp3, &decodedRate);
        ASSERT_EQ (decoded.getNumChannels(), 2);
        EXPECT_EQ (decodedRate, mpeg2 ? 22050.0 : rate);

        if (! mpeg2)
        {
            EXPECT_EQ (decoded.getNumSamples(), lameDecodedLength (length, 1152));
            double correlation = 0.0;
            // With the lag found on channel 0, the decoded timeline starts 1105 samples after the
            // original.
            EXPECT_EQ (bestLag (original, decoded, 2000, correlation), 1105);
            EXPECT_GT (correlation, 0.8);
        }
        else
        {
            // Resampling to half the rate halves the length: 110250 / 2 = 55125, which decodes to
            // 56448 samples.
            EXPECT_EQ (decoded.getNumSamples(), lameDecodedLength (length / 2, 576));
        }

        // Default settings. The rendering must keep the decoder's full length, delay and padding
        // included, with no warnings.
        const auto result = FileRenderer (RenderSettings {}).render ({ mp3, file ("out.wav") });
        ASSERT_TRUE (result.succeeded) << result.error;
        EXPECT_TRUE (result.warnings.isEmpty()) << result.warnings.joinIntoString ("|");
        const auto output = read (file ("out.wav"));
        ASSERT_EQ (output.getNumSamples(), decoded.getNumSamples());

        double worst = 0.0;

        // The faded-in start is skipped. Past it each output sample must equal the decoded one
        // times framingGain, within 4e-5.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = fadeInSamples; i < decoded.getNumSamples(); ++i)
                worst = std::max (worst, (double) std::abs (output.getSample (ch, i) - framingGain * decoded.getSample (ch, i)));

        EXPECT_LT (worst, 4.0e-5);
        // Removed so that each pass renders into a fresh file.
        file ("out.wav").deleteFile();
    }

    const auto decoded = read (mp3);   // the last one, with the header
    double correlation = 0.0;

    // ffmpeg reads LAME's header and drops the delay and the padding: the original length, at lag 0.
    if (run ("command -v ffmpeg > /dev/null") == 0)
    {
        const auto viaFfmpeg = file ("ffmpeg.wav");
        ASSERT_EQ (run ("ffmpeg -loglevel error -i '" + mp3.getFullPathName() + "' -c:a pcm_f32le '" + viaFfmpeg.getFullPathName() + "'"), 0);
        const auto other = read (viaFfmpeg);
        // ffmpeg's decode keeps the original 110250 samples at lag 0, and JUCE's decode lags it by
        // the same 1105 samples.
        EXPECT_EQ (other.getNumSamples(), length);
        EXPECT_EQ (bestLag (original, other, 2000, correlation), 0);
        EXPECT_EQ (bestLag (other, decoded, 2000, correlation), 1105);
    }
}

TEST_F (BatchTest, Mp3InputLearnsAutomatically)
{
    if (! kx3::test::canRunBuildMachinePrograms)
        GTEST_SKIP() << "encodes its input with lame: " << kx3::test::whyBuildMachineProgramsDoNotRun;

    std::pair<double, double> noiseOnly;
    // Mono, 8 s, noise alone from 4 to 7 s at -40 dBFS, seed 51.
    const auto recording = SyntheticRecording::make (1, 8.0, 4.0, 7.0, -40.0, 51, &noiseOnly);
    const auto wav = writeWav ("talk.wav", recording, SyntheticRecording::rate, 16);
    const auto mp3 = file ("talk.mp3");
    ASSERT_EQ (run ("lame --quiet -b 128 '" + wav.getFullPathName() + "' '" + mp3.getFullPathName() + "'"), 0);

    RenderSettings settings;
    settings.learnAuto = true;
    // The format is given explicitly, so the .flac name alone does not decide it here.
    const auto result = FileRenderer (settings).render ({ mp3, file ("out.flac"), OutputFormat::flac });
    ASSERT_TRUE (result.succeeded) << result.error;
    ASSERT_TRUE (result.learnedSection.has_value());

    // The section is found in the decoded timeline, which lies 1105 samples after the original's.
    const double delay = 1105.0 / SyntheticRecording::rate;
    EXPECT_GE (result.learnedSection->startSeconds, noiseOnly.first + delay);
    EXPECT_LE (result.learnedSection->endSeconds, noiseOnly.second + delay);
    // The FLAC output has as many samples as the MP3 decodes to, delay and padding included.
    EXPECT_EQ (read (file ("out.flac")).getNumSamples(), read (mp3).getNumSamples());
}

//==============================================================================
// A time rounded to the millisecond is the double nearest that decimal, which a fixed count of
// digits prints as 8.042999999999999: the report writes the decimal a reader expects, and a
// failed input's record has no output path.
TEST (Report, NumbersReadAsTheDecimalsTheyWereRoundedTo)
{
    // Results are built by hand, with no rendering, so the report formatting alone is tested.
    RenderResult ok;
    ok.succeeded = true;
    ok.job.input = juce::File::getCurrentWorkingDirectory().getChildFile ("in.wav");
    ok.job.output = juce::File::getCurrentWorkingDirectory().getChildFile ("out.wav");
    ok.sampleRate = 48000.0;
    ok.numChannels = 2;
    // 676800 samples at 48 kHz is 14.1 s.
    ok.numSamples = 14 * 48000 + 4800;                     // 14.1 s
    // The speed is duration over render time: 14.1 / (14.1 / 92.1) = 92.1.
    ok.renderSeconds = 14.1 / 92.1;                        // 92.1 times real time
    ok.learned = ok.profileInUse = true;
    ok.learnMethod = RenderResult::LearnMethod::automatic;
    ok.learnedSection = LearnSection { 0.043, 0.043 + 8.0 };   // 8.042999999999999 as computed
    // Must print as -40.45, rounded to two decimals, not as the long stored value.
    ok.noiseProfileDbfs = -40.449999;
    ok.learnedSectionBeforeDbfs = -39.81;
    ok.learnedSectionAfterDbfs = -54.04;

    // The failed copy keeps every number from ok. The report must still leave out its output path
    // and speed.
    auto failed = ok;
    failed.succeeded = false;
    failed.error = "not a readable WAV";

    const auto text = reportJson ({ ok, failed });

    for (const char* expected : { "\"duration_seconds\": 14.1,", "\"start_seconds\": 0.043,", "\"end_seconds\": 8.043,",
                                  "\"noise_profile_dbfs\": -40.45,", "\"learned_section_after_dbfs\": -54.04,",
                                  "\"speed_x_real_time\": 92.1,", "\"output\": null," })
        EXPECT_TRUE (text.contains (expected)) << "missing " << expected << " in\n" << text;

    const auto json = juce::JSON::parse (text);
    ASSERT_TRUE (json.isObject()) << text;
    // The printed 8.043 parses back to the same double as the literal 8.043.
    EXPECT_EQ ((double) json["files"][0]["learned"]["end_seconds"], 8.043);
    EXPECT_EQ (json["files"][0]["output"].toString(), ok.job.output.getFullPathName());
    // A null in the text and a missing property both read back as void.
    EXPECT_TRUE (json["files"][1]["output"].isVoid());
    EXPECT_TRUE (json["files"][1]["speed_x_real_time"].isVoid());
}

//==============================================================================
TEST_F (BatchTest, TheReportHasARecordPerInputAlsoWhenOneIsCorrupt)
{
    // a has noise alone in its first 2 s, b is text and not audio, c is speech throughout, and d
    // has noise alone from 5.5 s to the end.
    std::pair<double, double> noiseOnlyA, noiseOnlyD;
    writeWav ("a.wav", SyntheticRecording::make (1, 8.0, 0.0, 2.0, -45.0, 61, &noiseOnlyA));
    file ("b.wav").replaceWithText ("RIFF, but no audio in it");
    writeWav ("c.wav", SyntheticRecording::make (2, 8.0, 0.0, 0.0, -45.0, 62));   // speech throughout
    writeWav ("d.wav", SyntheticRecording::make (2, 8.0, 5.5, 8.0, -45.0, 63, &noiseOnlyD));
    const auto report = file ("report.json");

    // Two inputs fail, one unreadable and one with no quiet stretch, so the run exits with 1. The
    // report must still be written with a record for each input.
    const int status = runCommandLine ({ "--quiet", "-j", "2", "--learn", "auto", "--report", report.getFullPathName(),
                                         "-o", file ("out").getFullPathName(), file ("a.wav").getFullPathName(),
                                         file ("b.wav").getFullPathName(), file ("c.wav").getFullPathName(),
                                         file ("d.wav").getFullPathName() });
    EXPECT_EQ (status, 1);

    const auto json = juce::JSON::parse (report.loadFileAsString());
    ASSERT_TRUE (json.isObject()) << report.loadFileAsString();
    EXPECT_EQ ((int) json["inputs"], 4);
    EXPECT_EQ ((int) json["succeeded"], 2);
    EXPECT_EQ ((int) json["failed"], 2);

    const auto* files = json["files"].getArray();
    ASSERT_NE (files, nullptr);
    // Records follow the order of the inputs on the command line, even with -j 2.
    ASSERT_EQ (files->size(), 4);

    // from and to bound the learned section. The failures' -1 values are never read.
    struct Expected { const char* input; const char* status; const char* error; double from, to; };
    const Expected expected[] = {
        { "a.wav", "ok",     "",                           noiseOnlyA.first, noiseOnlyA.second },
        { "b.wav", "failed", "not a readable WAV",        -1.0, -1.0 },
        { "c.wav", "failed", "--learn auto: no stretch",  -1.0, -1.0 },
        { "d.wav", "ok",     "",                           noiseOnlyD.first, noiseOnlyD.second } };

    for (int i = 0; i < 4; ++i)
    {
        const auto& record = (*files)[i];
        const auto& e = expected[i];
        SCOPED_TRACE (e.input);
        EXPECT_EQ (record["input"].toString(), file (e.input).getFullPathName());
        EXPECT_EQ (record["status"].toString(), e.status);

        if (juce::String (e.status) == "ok")
        {
            // Outputs go into the directory under the input's name with its extension replaced by
            // .wav.
            EXPECT_EQ (record["output"].toString(), file ("out").getChildFile (juce::String (e.input).upToLastOccurrenceOf (".", false, false) + ".wav").getFullPathName());
            // The learned section must be more than 10 dB quieter after rendering than before.
            EXPECT_LT ((double) record["learned_section_after_dbfs"], (double) record["learned_section_before_dbfs"] - 10.0);
            EXPECT_TRUE (record["error"].isVoid());
            EXPECT_DOUBLE_EQ ((double) record["duration_seconds"], 8.0);
            EXPECT_EQ (record["learned"]["how"].toString(), "auto");
            EXPECT_GE ((double) record["learned"]["start_seconds"], e.from);
            EXPECT_LE ((double) record["learned"]["end_seconds"], e.to);
            // The noise was made at -45 dBFS, and the profile must be within 6 dB of it.
            EXPECT_NEAR ((double) record["noise_profile_dbfs"], -45.0, 6.0);
            EXPECT_GT ((double) record["speed_x_real_time"], 0.0);
            EXPECT_TRUE (file ("out").getChildFile (juce::String (e.input).upToLastOccurrenceOf (".", false, false) + ".wav").existsAsFile());
        }
        else
        {
            // Only a fragment of the error is matched, so longer messages still pass.
            EXPECT_TRUE (record["error"].toString().contains (e.error)) << record["error"].toString();
            EXPECT_TRUE (record["output"].isVoid());   // a failed input left nothing there
            EXPECT_TRUE (record["learned_section_before_dbfs"].isVoid());
            EXPECT_TRUE (record["noise_profile_dbfs"].isVoid());
            EXPECT_TRUE (record["speed_x_real_time"].isVoid());
            EXPECT_FALSE (file ("out").getChildFile (juce::String (e.input).upToLastOccurrenceOf (".", false, false) + ".wav").exists());
        }
    }
}

//==============================================================================
TEST_F (BatchTest, BadCombinationsAreRefusedBeforeAnyFileIsTouched)
{
    writeWav ("a.wav", SyntheticRecording::make (1, 2.0, 0.0, 2.0));
    writeWav ("b.wav", SyntheticRecording::make (1, 2.0, 0.0, 2.0));
    // An earlier run's report. Naming it again without --force must be refused and leave it
    // intact.
    file ("earlier-report.json").replaceWithText ("{ \"inputs\": 2 }");   // a good report of an earlier run
    const auto before = listing();
    const auto a = file ("a.wav").getFullPathName(), b = file ("b.wav").getFullPathName();
    const auto out = file ("out").getFullPathName();

    // Each command must be refused: 32 bits as FLAC or AIFF, an MP3 output, auto learning together
    // with a room tone, a missing room tone, a report in a missing directory, a flac format for a
    // .wav name, and an existing report without --force.
    const juce::StringArray commands[] = {
        { a, b, "-o", out, "--format", "flac", "--bits", "32", "--report", file ("r.json").getFullPathName() },
        { a, "-o", file ("x.aiff").getFullPathName(), "--bits", "32" },
        { a, "-o", file ("x.mp3").getFullPathName() },
        { a, b, "-o", out, "--learn", "auto", "--learn-from", b },
        { a, b, "-o", out, "--learn-from", file ("missing.wav").getFullPathName() },
        { a, b, "-o", out, "--report", file ("no/such/dir/r.json").getFullPathName() },
        { a, "-o", file ("x.wav").getFullPathName(), "--format", "flac" },
        { a, "-o", file ("x.wav").getFullPathName(), "--report", file ("earlier-report.json").getFullPathName() } };

    for (const auto& command : commands)
    {
        SCOPED_TRACE (command.joinIntoString (" "));
        // Exit status 2 means the arguments were refused. The directory listing must be exactly as
        // before, so nothing was created, even the out directory.
        EXPECT_EQ (runCommandLine (command), 2);
        EXPECT_EQ (listing(), before);
    }

    EXPECT_EQ (file ("earlier-report.json").loadFileAsString(), "{ \"inputs\": 2 }");
}
