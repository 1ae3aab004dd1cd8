#include "AudioFiles.h"
#include "ReadBack.h"
#include "SyntheticRecordings.h"
#include "support/ScratchDirectory.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace kx3::render;
using kx3::test::SyntheticRecording;

namespace
{
    bool programIsInstalled (const char* name)
    {
        return std::system (("command -v " + juce::String (name) + " > /dev/null 2>&1").toRawUTF8()) == 0;
    }

    /** kx3-render as a user runs it in a shell pipeline: the program itself, between sox, ffmpeg,
        lame, head and the shell's redirections, in a scratch directory. */
    class StreamTest : public kx3::test::ScratchDirectoryTest
    {
    protected:
        StreamTest() : ScratchDirectoryTest ("kx3-stream-test") {}

        void SetUp() override
        {
            if (! kx3::test::canRunBuildMachinePrograms)
                GTEST_SKIP() << "runs kx3-render in shell pipelines with sox: " << kx3::test::whyBuildMachineProgramsDoNotRun;

            ScratchDirectoryTest::SetUp();

            // 6 s of speech over noise, noise alone for the first 2.5 s: enough for every way of learning.
            const auto written = writeWavFile (file ("in.wav"), SyntheticRecording::make (2, 6.0, 0.0, 2.5, -45.0, 17, &noiseOnly),
                                               SyntheticRecording::rate, 16, true);
            ASSERT_TRUE (written.succeeded) << written.error;
        }

        /** Runs a bash pipeline (with pipefail) in the scratch directory, where `kx3-render` is the
            program under test with its standard error going to stderr.txt and its temporary files
            into tmp/; returns the pipeline's exit status. */
        int shell (const juce::String& pipeline)
        {
            file ("stderr.txt").deleteFile();
            file ("tmp").createDirectory();
            file ("run.sh").replaceWithText ("set -o pipefail\n"
                                             "kx3-render() { '" KX3_RENDER_PROGRAM "' \"$@\" 2>> stderr.txt; }\n"
                                             "export TMPDIR='" + file ("tmp").getFullPathName() + "'\n"
                                             "cd '" + dir.getFullPathName() + "'\n"
                                             + pipeline + "\n"
                                             "echo $? > status.txt\n",
                                             false, false, "\n");   // bash reads no carriage returns
            std::system (("bash '" + file ("run.sh").getFullPathName() + "'").toRawUTF8());
            return file ("status.txt").loadFileAsString().trim().getIntValue();
        }

        juce::String stderrText() const { return file ("stderr.txt").loadFileAsString(); }

        /** Whether two renders hold the same samples, said as a test failure when not. */
        static void expectSameSamples (const juce::File& a, const juce::File& b)
        {
            const auto first = test::readBack (a), second = test::readBack (b);
            ASSERT_EQ (first.getNumChannels(), second.getNumChannels());
            ASSERT_EQ (first.getNumSamples(), second.getNumSamples());

            for (int ch = 0; ch < first.getNumChannels(); ++ch)
                EXPECT_EQ (std::memcmp (first.getReadPointer (ch), second.getReadPointer (ch), sizeof (float) * (size_t) first.getNumSamples()), 0)
                    << "channel " << ch << " differs";
        }

        std::pair<double, double> noiseOnly;
    };

    //==============================================================================
    /** A way a stream arrives on standard input, and the file whose render it must equal. */
    struct Stream
    {
        const char* name;
        const char* producer;    // writes the stream to its standard output
        const char* reference;   // the file holding what the stream holds
        const char* needs;       // a program that may be missing, or nullptr
    };

    // sox writes a WAV length of 0x7ffff000 bytes into a pipe when it does not know the length
    // (its input is raw), an AIFF FORM of 2 GB with 0x1fc00000 frames, a FLAC stream without a
    // total; ffmpeg writes 0xffffffff for every WAV size. The sox producers write their warning
    // about it to the test's log.
    void PrintTo (const Stream& stream, std::ostream* out) { *out << stream.name; }

    class StreamsFromStandardInput : public StreamTest, public ::testing::WithParamInterface<Stream> {};

    TEST_P (StreamsFromStandardInput, RenderAsTheirFilesDoWithoutATruncationWarning)
    {
        const auto& stream = GetParam();

        if (stream.needs != nullptr && ! programIsInstalled (stream.needs))
            GTEST_SKIP() << stream.needs << " is not installed (scripts/packages.txt does not list it): this stream form is not checked";

        if (juce::String (stream.reference) == "in.mp3")
            ASSERT_EQ (shell ("lame --quiet -b 192 in.wav in.mp3"), 0);

        ASSERT_EQ (shell (juce::String (stream.producer) + " | kx3-render - --learn auto -o out.wav > summary.txt"), 0) << stderrText();
        EXPECT_EQ (stderrText(), "");
        EXPECT_TRUE (file ("summary.txt").loadFileAsString().startsWith ("standard input -> ")) << file ("summary.txt").loadFileAsString();
        EXPECT_FALSE (file ("summary.txt").loadFileAsString().contains ("truncated")) << file ("summary.txt").loadFileAsString();

        ASSERT_EQ (shell ("kx3-render --learn auto -o reference.wav " + juce::String (stream.reference) + " > /dev/null"), 0) << stderrText();
        expectSameSamples (file ("out.wav"), file ("reference.wav"));
        EXPECT_EQ (kx3::test::listing (file ("tmp")), "");   // the spooled stream is gone
    }

    INSTANTIATE_TEST_SUITE_P (Forms, StreamsFromStandardInput, ::testing::Values (
        Stream { "WavWithItsLength",         "cat in.wav",                                                   "in.wav", nullptr },
        Stream { "WavOfUnknownLengthBySox",  "sox in.wav -t raw - | sox -t raw -r 48000 -c 2 -e signed -b 16 - -t wav -",          "in.wav", nullptr },
        Stream { "FloatWavOfUnknownLength",  "sox in.wav -t raw - | sox -t raw -r 48000 -c 2 -e signed -b 16 - -t wav -e float -b 32 -", "in.wav", nullptr },
        Stream { "AiffOfUnknownLengthBySox", "sox in.wav -t raw - | sox -t raw -r 48000 -c 2 -e signed -b 16 - -t aiff -",         "in.wav", nullptr },
        Stream { "FlacWithoutATotalBySox",   "sox in.wav -t raw - | sox -t raw -r 48000 -c 2 -e signed -b 16 - -t flac -",         "in.wav", nullptr },
        Stream { "Mp3",                      "cat in.mp3",                                                   "in.mp3", "lame" },
        Stream { "WavOfUnknownLengthByFfmpeg", "ffmpeg -loglevel error -i in.wav -f wav -",                  "in.wav", "ffmpeg" },
        Stream { "FlacByFfmpeg",             "ffmpeg -loglevel error -i in.wav -f flac -",                   "in.wav", "ffmpeg" }),
        [] (const auto& info) { return std::string (info.param.name); });

    //==============================================================================
    class StandardOutput : public StreamTest, public ::testing::WithParamInterface<const char*> {};

    TEST_P (StandardOutput, HoldsExactlyTheFileThatWouldHaveBeenWrittenAndTheMessagesGoToStderr)
    {
        const juce::String format (GetParam());

        ASSERT_EQ (shell ("kx3-render --learn 0:2 --format " + format + " -o - in.wav > streamed." + format), 0) << stderrText();
        EXPECT_TRUE (stderrText().contains ("in.wav -> standard output: 6.00 s, stereo")) << stderrText();
        ASSERT_EQ (shell ("kx3-render --learn 0:2 -o file." + format + " in.wav > stdout.txt"), 0) << stderrText();

        EXPECT_TRUE (file ("streamed." + format).hasIdenticalContentTo (file ("file." + format)));
        EXPECT_GT (file ("streamed." + format).getSize(), 100000);   // 6 s of stereo audio, not a stub
        EXPECT_TRUE (file ("stdout.txt").loadFileAsString().contains ("in.wav -> "));   // a file render still prints on stdout
    }

    INSTANTIATE_TEST_SUITE_P (Formats, StandardOutput, ::testing::Values ("wav", "flac", "aiff"));

    //==============================================================================
    TEST_F (StreamTest, EveryWayOfLearningAndTheReportWorkOnStandardInput)
    {
        ASSERT_EQ (shell ("sox in.wav room.wav trim 0 2.5"), 0);

        for (const auto* learning : { "--learn auto", "--learn 0.5:2", "--learn-from room.wav" })
        {
            SCOPED_TRACE (learning);
            file ("report.json").deleteFile();
            ASSERT_EQ (shell ("cat in.wav | kx3-render - -o - --report report.json " + juce::String (learning) + " > streamed.wav"), 0)
                << stderrText();
            ASSERT_EQ (shell ("kx3-render --force -o file.wav " + juce::String (learning) + " in.wav > /dev/null"), 0) << stderrText();
            expectSameSamples (file ("streamed.wav"), file ("file.wav"));

            const auto record = juce::JSON::parse (file ("report.json").loadFileAsString())["files"][0];
            EXPECT_EQ (record["input"].toString(), "-");
            EXPECT_EQ (record["output"].toString(), "-");
            EXPECT_EQ (record["status"].toString(), "ok");
            EXPECT_DOUBLE_EQ ((double) record["duration_seconds"], 6.0);
        }

        // The report of the automatic choice says where it learned, and what that removed there.
        const auto record = juce::JSON::parse (file ("report.json").loadFileAsString())["files"][0];
        EXPECT_EQ (record["learned"]["how"].toString(), "room tone");
        ASSERT_EQ (shell ("cat in.wav | kx3-render - -o - --learn auto --report auto.json > streamed.wav"), 0) << stderrText();
        const auto automatic = juce::JSON::parse (file ("auto.json").loadFileAsString())["files"][0];
        EXPECT_EQ (automatic["learned"]["how"].toString(), "auto");
        EXPECT_GE ((double) automatic["learned"]["start_seconds"], noiseOnly.first);
        EXPECT_LE ((double) automatic["learned"]["end_seconds"], noiseOnly.second);
        EXPECT_NEAR ((double) automatic["learned_section_before_dbfs"], -45.0, 1.5);
        EXPECT_LT ((double) automatic["learned_section_after_dbfs"], (double) automatic["learned_section_before_dbfs"] - 10.0);
    }

    //==============================================================================
    /** A pipeline that must fail, with what kx3-render says and its exit status. */
    struct Failure
    {
        const char* name;
        const char* pipeline;
        int status;
        const char* message;
        const char* needs;
    };

    void PrintTo (const Failure& failure, std::ostream* out) { *out << failure.name; }

    class FailingPipelines : public StreamTest, public ::testing::WithParamInterface<Failure> {};

    TEST_P (FailingPipelines, SayWhyAndLeaveNoOutput)
    {
        const auto& failure = GetParam();

        if (failure.needs != nullptr && ! programIsInstalled (failure.needs))
            GTEST_SKIP() << failure.needs << " is not installed";

        file ("notes.m4a").replaceWithText ("not audio that any reader here opens");
        const auto before = listing();

        EXPECT_EQ (shell (failure.pipeline), failure.status);
        EXPECT_TRUE (stderrText().contains (failure.message)) << stderrText();
        EXPECT_FALSE (stderrText().contains ("Segmentation") || stderrText().contains ("Abort")) << stderrText();
        EXPECT_FALSE (file ("out.wav").exists());
        EXPECT_FALSE (file ("-").exists());
    }

    INSTANTIATE_TEST_SUITE_P (Table, FailingPipelines, ::testing::Values (
        Failure { "EmptyInput",       "kx3-render - -o out.wav < /dev/null", 1, "kx3-render: standard input: holds no readable sample", nullptr },
        Failure { "NotAudio",         "echo 'just text' | kx3-render - -o out.wav", 1,
                  "standard input: is not WAV, AIFF, FLAC, Ogg Vorbis or MP3; let ffmpeg decode it into the pipe: ffmpeg -i INPUT -f wav - | kx3-render - -o OUTPUT", nullptr },
        Failure { "AnM4aFile",        "kx3-render notes.m4a -o out.wav", 1,
                  "let ffmpeg decode it into a pipe: ffmpeg -i 'notes.m4a' -f wav - | kx3-render - -o OUTPUT", nullptr },
        Failure { "ReaderClosesEarly", "kx3-render in.wav -o - | head -c 1000 > /dev/null", 1,
                  "in.wav: cannot write the audio to standard output (broken pipe: the reading end was closed)", nullptr },
        Failure { "SeveralJobs",      "cat in.wav | kx3-render -j 2 - -o out.wav", 2,
                  "-j 2 renders files side by side, but standard input ('-') is one stream; leave -j out", nullptr },
        Failure { "SeveralOutputs",   "cat in.wav | kx3-render in.wav - -o -", 2,
                  "-o - sends one rendering to standard output, but there are 2 inputs", nullptr },
        Failure { "OutputToATerminal", "script -qec \"'" KX3_RENDER_PROGRAM "' in.wav -o -\" /dev/null >> stderr.txt", 2,
                  "refusing to write audio to a terminal", "script" }),
        [] (const auto& info) { return std::string (info.param.name); });

    //==============================================================================
    TEST_F (StreamTest, AFloatWavCarriesTheFormatChunkOfAFloatWavAsSoxWritesIt)
    {
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE (channels);
            ASSERT_EQ (shell ("sox in.wav -c " + juce::String (channels) + " input.wav && kx3-render --force -o float.wav input.wav > /dev/null"), 0)
                << stderrText();

            juce::MemoryBlock bytes;
            ASSERT_TRUE (file ("float.wav").loadFileAsData (bytes));
            ASSERT_GE (bytes.getSize(), 104u);
            const auto* b = static_cast<const juce::uint8*> (bytes.getData());
            const auto le16 = [b] (int at) { return (juce::uint32) (b[at] | b[at + 1] << 8); };
            const auto le32 = [le16] (int at) { return le16 (at) | le16 (at + 2) << 16; };
            const juce::uint32 frames = 6 * 48000;

            // RIFF, JUNK, fact (the frame count), fmt of 18 bytes (IEEE float, no extension), data.
            EXPECT_EQ (le32 (4), (juce::uint32) bytes.getSize() - 8u);
            EXPECT_EQ (std::memcmp (b + 58, "fact", 4), 0);
            EXPECT_EQ (le32 (66), frames);
            EXPECT_EQ (std::memcmp (b + 70, "fmt ", 4), 0);
            EXPECT_EQ (le32 (74), 18u);
            EXPECT_EQ (le16 (78), 3u);    // WAVE_FORMAT_IEEE_FLOAT
            EXPECT_EQ (le16 (80), (juce::uint32) channels);
            EXPECT_EQ (le16 (92), 32u);   // bits per sample
            EXPECT_EQ (le16 (94), 0u);    // the size of the extension
            EXPECT_EQ (std::memcmp (b + 96, "data", 4), 0);
            EXPECT_EQ (le32 (100), frames * (juce::uint32) channels * 4u);

            // sox reads it without a word, as many samples as the reader here.
            EXPECT_EQ (shell ("sox float.wav -n stat 2> sox.txt"), 0);
            const auto sox = file ("sox.txt").loadFileAsString();
            EXPECT_FALSE (sox.contains ("WARN")) << sox;
            EXPECT_EQ (sox.fromFirstOccurrenceOf ("Samples read:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim(),
                       juce::String (frames * (juce::uint32) channels)) << sox;
            EXPECT_EQ (test::readBack (file ("float.wav")).getNumSamples(), (int) frames);
        }
    }
} // namespace
