/*
 * Tests the command-line parser on token lists resolved against a scratch directory that stands in
 * for the working directory. A table of refused commands checks that each is rejected with a
 * message containing a given fragment. Further cases check the parsed Options for accepted
 * commands: jobs with their input, output and format, render settings, learning sources, the
 * report file, snapshot settings, and the dash for standard input and output. Last come checks
 * that --help and the README describe every parameter, and that runCommandLine's exit status tells
 * bad arguments from failed inputs.
 */
#include "CommandLine.h"
#include "ParameterHelp.h"
#include "RenderApp.h"
#include "support/ScratchDirectory.h"

#include <gtest/gtest.h>

using namespace kx3::render;

namespace
{
    /** A scratch directory for the cases that depend on what exists on disk. */
    class ScratchDirectory
    {
    public:
        // The fake inputs only need to exist: parsing succeeds with text in them. other/a.flac and
        // a.wav would land on the same name in one directory. existing-output.wav stands for a
        // file that must not be overwritten, and outdir for an existing directory.
        ScratchDirectory()
            : dir (kx3::test::uniqueTemporaryDirectory ("kx3-cli-test"))
        {
            dir.createDirectory();
            dir.getChildFile ("a.wav").replaceWithText ("not audio");
            dir.getChildFile ("b.wav").replaceWithText ("not audio");
            dir.getChildFile ("other").createDirectory();
            dir.getChildFile ("other/a.flac").replaceWithText ("not audio");
            dir.getChildFile ("existing-output.wav").replaceWithText ("keep");
            dir.getChildFile ("outdir").createDirectory();
        }

        // Each test builds its own instance, so no case sees another's files once it is destroyed.
        ~ScratchDirectory() { dir.deleteRecursively(); }

        juce::File dir;
    };

    ParseResult parse (const juce::String& commandLine, const juce::File& cwd)
    {
        // Tokens split on spaces, with double quotes grouping. Relative names resolve against cwd,
        // not the process's working directory.
        return parseCommandLine (juce::StringArray::fromTokens (commandLine, " ", "\""), cwd);
    }
} // namespace

struct BadArguments
{
    // Split by parse above, so a token cannot contain a space.
    const char* commandLine;
    // A fragment the error must contain, not the whole message.
    const char* expectedError;
};

class CommandLineErrors : public ::testing::TestWithParam<BadArguments> {};

TEST_P (CommandLineErrors, AreReportedWithWhatIsWrong)
{
    const ScratchDirectory scratch;
    // Each case gets a fresh scratch directory, so the existence checks see the same files every
    // time.
    const auto result = parse (GetParam().commandLine, scratch.dir);

    ASSERT_FALSE (result.ok()) << "accepted: " << GetParam().commandLine;
    EXPECT_TRUE (result.error.contains (GetParam().expectedError))
        << "for: " << GetParam().commandLine << "\n got: " << result.error;
}

// The cases cover missing or repeated values, ranges given as --opt N and as --opt=N, parameter
// names, ranges and switch names, the per-band names for eq1Type and eq4Type, inputs that clash
// with outputs, options that belong only to --snapshot or cannot go with --demo, output formats
// and depths, the ways to learn, and every misuse of '-' for standard input or output.
INSTANTIATE_TEST_SUITE_P (Table, CommandLineErrors, ::testing::Values (
    BadArguments { "",                                          "no input files" },
    BadArguments { "--bogus a.wav -o x.wav",                    "unknown option '--bogus'" },
    BadArguments { "a.wav -o",                                  "-o needs a value" },
    BadArguments { "a.wav",                                     "no output given" },
    BadArguments { "a.wav b.wav",                               "-o DIR" },
    BadArguments { "a.wav -o x.wav -o y.wav",                   "-o is given more than once" },
    BadArguments { "a.wav -o x.wav --delta=1",                  "--delta takes no value" },
    BadArguments { "a.wav -o x.wav --bits 20",                  "--bits must be 16, 24 or 32" },
    BadArguments { "a.wav -o x.wav --bits=8",                   "--bits must be 16, 24 or 32" },
    BadArguments { "a.wav -o x.wav --block 0",                  "--block must be between 1 and 65536" },
    BadArguments { "a.wav -o x.wav --block 65537",              "--block must be between 1 and 65536" },
    BadArguments { "a.wav -o x.wav --block 1.5",                "--block needs a whole number" },
    BadArguments { "a.wav -o x.wav -j 0",                       "-j must be between 1 and 64" },
    BadArguments { "a.wav -o x.wav --learn 5",                  "--learn needs START:END" },
    BadArguments { "a.wav -o x.wav --learn a:b",                "--learn needs START:END" },
    BadArguments { "a.wav -o x.wav --learn 3:2",                "END must be after START" },
    BadArguments { "a.wav -o x.wav --learn -1:2",               "START must not be negative" },
    BadArguments { "a.wav -o x.wav --set clarivoxAmount",       "--set needs ID=VALUE" },
    BadArguments { "a.wav -o x.wav --set noSuchThing=1",        "unknown parameter 'noSuchThing'" },
    BadArguments { "a.wav -o x.wav --set eq1Freq=50000",        "eq1Freq must be between 20 and 20000" },
    BadArguments { "a.wav -o x.wav --set outputGain=-24.5",     "outputGain must be between -24 and 24" },
    BadArguments { "a.wav -o x.wav --set outputGain=loud",      "outputGain needs a number" },
    BadArguments { "a.wav -o x.wav --set eq1En=maybe",          "eq1En is a switch" },
    BadArguments { "a.wav -o x.wav --set eq1Type=lowpass",      "eq1Type is a switch: use highpass (or 0, off) or peak (or 1, on)" },
    BadArguments { "a.wav -o x.wav --set eq4Type=highpass",     "eq4Type is a switch: use lowpass (or 0, off) or peak (or 1, on)" },
    BadArguments { "a.wav -o x.wav --set eq2En=peak",           "eq2En is a switch: use 0, 1, on, off" },
    BadArguments { "a.wav -o x.wav --set isLearning=on",        "use --learn START:END" },
    BadArguments { "a.wav -o a.wav",                            "is one of the inputs" },
    BadArguments { "a.wav b.wav -o existing-output.wav",        "must name a directory" },
    BadArguments { "a.wav other/a.flac -o outdir",              "would both be written to" },
    BadArguments { "a.wav b.wav -o outdir --save-state s.kx3",  "--save-state needs exactly one input" },
    BadArguments { "a.wav -o x.wav --state a.wav",              "is one of the inputs" },
    BadArguments { "--demo d a.wav",                            "takes no input files" },
    BadArguments { "--demo d --set eq1En=1",                    "--demo cannot be combined with --set" },
    BadArguments { "--snapshot",                                "--snapshot needs a value" },
    BadArguments { "--snapshot editor.jpg",                     "name ending in .png" },
    BadArguments { "--snapshot outdir",                         "name ending in .png" },
    BadArguments { "--snapshot e.png a.wav b.wav",              "at most one input" },
    BadArguments { "--snapshot e.png a.wav -o x.wav",           "--snapshot cannot be combined with -o" },
    BadArguments { "--snapshot e.png --bits 16",                "--snapshot cannot be combined with --bits" },
    BadArguments { "--snapshot e.png --learning-progress 1.5",  "--learning-progress needs a fraction from 0 to 1" },
    BadArguments { "--snapshot e.png --learning-progress half", "--learning-progress needs a fraction from 0 to 1" },
    BadArguments { "--snapshot e.png --learned=1",              "--learned takes no value" },
    BadArguments { "a.wav -o x.wav --learned",                  "--learned only goes with --snapshot" },
    BadArguments { "a.wav -o x.wav --dimmed",                   "--dimmed only goes with --snapshot" },
    BadArguments { "a.wav -o x.wav --learning-progress 0.5",    "--learning-progress only goes with --snapshot" },
    BadArguments { "--snapshot e.png --scale 0.8",              "--scale needs a factor from 1 to 4" },
    BadArguments { "--snapshot e.png --scale 4.5",              "--scale needs a factor from 1 to 4" },
    BadArguments { "a.wav -o x.wav --scale 2",                  "--scale only goes with --snapshot" },
    BadArguments { "--demo d --learned",                        "--demo cannot be combined with --learned" },
    BadArguments { "--snapshot e.png --learn 0:2 a.wav",        "--snapshot cannot be combined with --learn" },
    BadArguments { "--demo d --snapshot e.png",                 "cannot be combined with --demo" },
    BadArguments { "--snapshot e.png --set eq9En=1",            "unknown parameter 'eq9En'" },
    BadArguments { "--snapshot a.png a.png",                    "is the input" },
    BadArguments { "a.wav -o x.mp3",                            "cannot tell the output format from the name x.mp3" },
    BadArguments { "a.wav -o x.wav --format flac",              "--format flac does not match the output name x.wav" },
    BadArguments { "a.wav -o x.wav --format mp3",               "--format must be wav, flac or aiff" },
    BadArguments { "a.wav -o x.flac --bits 32",                 "--bits 32 cannot be written as FLAC" },
    BadArguments { "a.wav -o x.aif --bits 32",                  "--bits 32 cannot be written as AIFF" },
    BadArguments { "a.wav b.wav -o outdir --format flac --bits 32", "--bits 32 cannot be written as FLAC" },
    BadArguments { "a.wav --learn 0:9 --save-state p.kx3 --format flac", "only a state is saved" },
    BadArguments { "a.wav -o x.wav --learn 0:2 --learn-from b.wav", "give one of them" },
    BadArguments { "a.wav -o x.wav --learn auto --learn-from b.wav", "give one of them" },
    BadArguments { "a.wav -o x.wav --learn-from b.wav --learn-from a.wav", "--learn-from is given more than once" },
    BadArguments { "a.wav -o x.wav --learn-from missing.wav",   "--learn-from: no such file" },
    BadArguments { "a.wav -o x.wav --learn-from outdir",        "is a directory" },
    BadArguments { "a.wav -o x.wav --learn-from b.wav:3:2",     "--learn-from END must be after START" },
    BadArguments { "a.wav -o b.wav --learn-from b.wav",         "is also an output" },
    BadArguments { "a.wav b.wav -o outdir --report a.wav",      "the report" },
    BadArguments { "a.wav -o x.wav --report x.wav",             "is also an output" },
    BadArguments { "a.wav -o x.wav --report nodir/r.json",      "does not exist" },
    BadArguments { "a.wav -o x.wav --report outdir",            "is a directory" },
    BadArguments { "a.wav -o x.wav --report existing-output.wav", "already exists (use --force to overwrite it)" },
    BadArguments { "a.wav -o x.wav --learn automatic",          "--learn needs START:END in seconds, or auto" },
    BadArguments { "--snapshot e.png --report r.json",          "--snapshot cannot be combined with --report" },
    BadArguments { "--demo d --format flac",                    "--demo cannot be combined with --format" },
    BadArguments { "- - -o x.wav",                              "standard input ('-') can be read only once, but '-' is given 2 times" },
    BadArguments { "-j 2 - -o x.wav",                           "-j 2 renders files side by side, but standard input ('-') is one stream" },
    BadArguments { "-j 2 a.wav -o -",                           "-j 2 renders files side by side, but standard output ('-') is one stream" },
    BadArguments { "-j 3 - -o -",                               "standard input and output ('-') are streams" },
    BadArguments { "a.wav b.wav -o -",                          "-o - sends one rendering to standard output, but there are 2 inputs" },
    BadArguments { "- b.wav -o -",                              "-o - sends one rendering to standard output" },
    BadArguments { "- -o x.wav --report -",                     "--report needs a file name: '-' (standard input or output) is for the audio only" },
    BadArguments { "- -o x.wav --state -",                      "--state needs a file name" },
    BadArguments { "a.wav -o - --learn-from -",                 "--learn-from needs a file name" },
    BadArguments { "a.wav -o - --save-state -",                 "--save-state needs a file name" },
    BadArguments { "a.wav -o - --format mp3",                   "--format must be wav, flac or aiff" },
    BadArguments { "a.wav -o - --format flac --bits 32",        "--bits 32 cannot be written as FLAC" },
    BadArguments { "--snapshot e.png -",                        "--snapshot plays an input from a file" }));

TEST (CommandLine, FilterTypesMayBeGivenByTheNamesTheEditorShows)
{
    const ScratchDirectory scratch;
    // The filter-type switch is stored as a float value, 0 or 1.
    struct Case { const char* setting; float value; };

    // Names match whatever their case (HPF, lpf, Peak). off and 1 work as for any other switch.
    for (const auto& c : { Case { "eq1Type=highpass", 0.0f }, Case { "eq1Type=HPF", 0.0f }, Case { "eq1Type=peak", 1.0f },
                           Case { "eq4Type=lowpass", 0.0f }, Case { "eq4Type=lpf", 0.0f }, Case { "eq4Type=Peak", 1.0f },
                           Case { "eq1Type=off", 0.0f }, Case { "eq4Type=1", 1.0f } })
    {
        SCOPED_TRACE (c.setting);
        const auto result = parse (juce::String ("a.wav -o x.wav --set ") + c.setting, scratch.dir);
        ASSERT_TRUE (result.ok()) << result.error;
        ASSERT_EQ (result.options.render.parameters.size(), 1u);
        EXPECT_EQ (result.options.render.parameters[0].value, c.value);
    }

    // --help names each filter type's two positions, its default, and the buttons on the band.
    const auto help = usageText();
    EXPECT_TRUE (help.contains ("eq1Type         highpass or peak, default highpass; BAND 1's HPF and PEAK buttons")) << help;
    EXPECT_TRUE (help.contains ("eq4Type         lowpass or peak, default lowpass; BAND 4's LPF and PEAK buttons")) << help;
}

TEST (CommandLine, ParsesAFullRenderCommand)
{
    const ScratchDirectory scratch;
    // Options come before and after the input, with --bits=24 in the equals form. Switch values on
    // and false become 1 and 0.
    const auto result = parse ("--learn 0.5:8.25 --set eq1Freq=250.5 --set eq1En=on --set nrEnabled=false "
                               "--bits=24 --block 1024 -j 3 --delta --force --state s.kx3 a.wav -o x.wav",
                               scratch.dir);
    ASSERT_TRUE (result.ok()) << result.error;

    const auto& options = result.options;
    EXPECT_EQ (options.mode, Options::Mode::render);
    ASSERT_EQ (options.jobs.size(), 1u);
    EXPECT_EQ (options.jobs[0].input, scratch.dir.getChildFile ("a.wav"));
    EXPECT_EQ (options.jobs[0].output, scratch.dir.getChildFile ("x.wav"));
    EXPECT_EQ (options.parallelJobs, 3);

    const auto& render = options.render;
    ASSERT_TRUE (render.learn.has_value());
    EXPECT_DOUBLE_EQ (render.learn->startSeconds, 0.5);
    EXPECT_DOUBLE_EQ (render.learn->endSeconds, 8.25);
    // Parameters keep the order they were given on the command line.
    ASSERT_EQ (render.parameters.size(), 3u);
    EXPECT_EQ (render.parameters[0].id, "eq1Freq");
    EXPECT_FLOAT_EQ (render.parameters[0].value, 250.5f);
    EXPECT_FLOAT_EQ (render.parameters[1].value, 1.0f);
    EXPECT_FLOAT_EQ (render.parameters[2].value, 0.0f);
    EXPECT_TRUE (render.setsParameter ("nrEnabled"));
    EXPECT_EQ (render.bitsPerSample, 24);
    EXPECT_EQ (render.blockSize, 1024);
    EXPECT_TRUE (render.delta);
    EXPECT_TRUE (render.overwrite);
    // Relative state paths resolve against the working directory given to the parser.
    EXPECT_EQ (render.stateFile, scratch.dir.getChildFile ("s.kx3"));
}

TEST (CommandLine, ParsesASnapshotCommand)
{
    const ScratchDirectory scratch;
    // An upper-case .PNG extension is accepted, and so is a subdirectory that does not exist yet.
    const auto result = parse ("--snapshot pics/editor.PNG a.wav --state s.kx3 --set eq2En=on --block 256 --force", scratch.dir);
    ASSERT_TRUE (result.ok()) << result.error;

    const auto& options = result.options;
    EXPECT_EQ (options.mode, Options::Mode::snapshot);
    EXPECT_EQ (options.snapshotFile, scratch.dir.getChildFile ("pics/editor.PNG"));
    EXPECT_EQ (options.snapshotInput, scratch.dir.getChildFile ("a.wav"));
    EXPECT_EQ (options.render.stateFile, scratch.dir.getChildFile ("s.kx3"));
    ASSERT_EQ (options.render.parameters.size(), 1u);
    EXPECT_EQ (options.render.blockSize, 256);
    EXPECT_TRUE (options.render.overwrite);

    // With no input, snapshotInput is an empty File and every snapshot state has its default,
    // including scale 1.
    const auto withoutInput = parse ("--snapshot e.png", scratch.dir);
    ASSERT_TRUE (withoutInput.ok()) << withoutInput.error;
    EXPECT_EQ (withoutInput.options.snapshotInput, juce::File());
    EXPECT_FALSE (withoutInput.options.render.delta);
    EXPECT_FALSE (withoutInput.options.snapshotLearningProgress.has_value());
    EXPECT_FALSE (withoutInput.options.snapshotLearned);
    EXPECT_FALSE (withoutInput.options.snapshotDimmed);
    EXPECT_EQ (withoutInput.options.snapshotScale, 1.0f);

    // The --learning-progress=0.25 equals form is parsed the same as the space form.
    const auto states = parse ("--snapshot e.png --delta --learning-progress=0.25 --learned --dimmed --scale 1.5", scratch.dir);
    ASSERT_TRUE (states.ok()) << states.error;
    EXPECT_TRUE (states.options.render.delta);
    ASSERT_TRUE (states.options.snapshotLearningProgress.has_value());
    EXPECT_FLOAT_EQ (*states.options.snapshotLearningProgress, 0.25f);
    EXPECT_TRUE (states.options.snapshotLearned);
    EXPECT_TRUE (states.options.snapshotDimmed);
    EXPECT_EQ (states.options.snapshotScale, 1.5f);
}

TEST (CommandLine, SeveralInputsGoIntoTheOutputDirectoryUnderTheirOwnNames)
{
    const ScratchDirectory scratch;
    // newdir does not exist. With several inputs it is taken as a directory, and each output keeps
    // its input's name.
    const auto several = parse ("a.wav b.wav -o newdir", scratch.dir);
    ASSERT_TRUE (several.ok()) << several.error;
    ASSERT_EQ (several.options.jobs.size(), 2u);
    EXPECT_EQ (several.options.jobs[1].output, scratch.dir.getChildFile ("newdir/b.wav"));
    EXPECT_EQ (several.options.outputDirectory, scratch.dir.getChildFile ("newdir"));

    // One input and an existing directory: the output goes inside it.
    const auto intoDirectory = parse ("other/a.flac -o outdir", scratch.dir);
    ASSERT_TRUE (intoDirectory.ok()) << intoDirectory.error;
    EXPECT_EQ (intoDirectory.options.jobs[0].output, scratch.dir.getChildFile ("outdir/a.wav"));
}

struct OutputFormatCase
{
    // Split by parse, like BadArguments.
    const char* commandLine;
    const char* expectedOutput;   // relative to the scratch directory
    // The format the job must carry, whatever the output's extension says.
    OutputFormat expectedFormat;
};

class OutputFormatChoice : public ::testing::TestWithParam<OutputFormatCase> {};

TEST_P (OutputFormatChoice, FollowsTheNameOrFormat)
{
    const ScratchDirectory scratch;
    const auto result = parse (GetParam().commandLine, scratch.dir);
    ASSERT_TRUE (result.ok()) << result.error;
    ASSERT_FALSE (result.options.jobs.empty());
    // The last job is checked, so the directory cases show the second input's name.
    const auto& job = result.options.jobs.back();
    EXPECT_EQ (job.output, scratch.dir.getChildFile (GetParam().expectedOutput));
    EXPECT_EQ (job.format, GetParam().expectedFormat);
}

// The cases cover an extension in either case, no extension (WAV unless --format says otherwise),
// a trailing slash naming a new directory, and --format=aif giving the .aiff extension.
INSTANTIATE_TEST_SUITE_P (Table, OutputFormatChoice, ::testing::Values (
    OutputFormatCase { "a.wav -o x.wav",                           "x.wav",        OutputFormat::wav },
    OutputFormatCase { "a.wav -o x.FLAC --bits 16",                "x.FLAC",       OutputFormat::flac },
    OutputFormatCase { "a.wav -o x.aif",                           "x.aif",        OutputFormat::aiff },
    OutputFormatCase { "a.wav -o x.aiff --format aiff --bits 24",  "x.aiff",       OutputFormat::aiff },
    OutputFormatCase { "a.wav -o noextension",                     "noextension",  OutputFormat::wav },
    OutputFormatCase { "a.wav -o noextension --format flac",       "noextension",  OutputFormat::flac },
    OutputFormatCase { "a.wav b.wav -o outdir",                    "outdir/b.wav", OutputFormat::wav },
    OutputFormatCase { "a.wav -o newdir/ --format aiff",           "newdir/a.aiff", OutputFormat::aiff },
    OutputFormatCase { "a.wav b.wav -o outdir --format flac",      "outdir/b.flac", OutputFormat::flac },
    OutputFormatCase { "other/a.flac -o outdir --format=aif",      "outdir/a.aiff", OutputFormat::aiff }));

TEST (CommandLine, ParsesTheWaysToLearnAndTheReport)
{
    const ScratchDirectory scratch;
    // A name with a colon in it, to test where the file name ends and START:END begins.
    scratch.dir.getChildFile ("room:tone.wav").replaceWithText ("not audio");

    const auto automatic = parse ("a.wav -o x.wav --learn auto --report r.json", scratch.dir);
    ASSERT_TRUE (automatic.ok()) << automatic.error;
    EXPECT_TRUE (automatic.options.render.learnAuto);
    EXPECT_FALSE (automatic.options.render.learn.has_value());
    EXPECT_EQ (automatic.options.reportFile, scratch.dir.getChildFile ("r.json"));

    // An existing report is replaced only when asked to.
    const auto replacing = parse ("a.wav -o x.wav --report existing-output.wav --force", scratch.dir);
    ASSERT_TRUE (replacing.ok()) << replacing.error;
    EXPECT_EQ (replacing.options.reportFile, scratch.dir.getChildFile ("existing-output.wav"));

    struct RoomToneCase { const char* argument; const char* file; double start, end; };

    // A start of -1 marks a case with no section, where the whole file is learned from.
    // "room:tone.wav" exists, so the whole argument is taken as the file.
    for (const auto& c : { RoomToneCase { "b.wav",               "b.wav",         -1.0, -1.0 },
                           RoomToneCase { "b.wav:1.5:4",         "b.wav",          1.5,  4.0 },
                           RoomToneCase { "room:tone.wav",       "room:tone.wav", -1.0, -1.0 },
                           RoomToneCase { "room:tone.wav:0:2.5", "room:tone.wav",  0.0,  2.5 } })
    {
        SCOPED_TRACE (c.argument);
        // Passed as separate tokens, so the argument reaches the parser exactly as written.
        const auto parsed = parseCommandLine ({ "a.wav", "-o", "x.wav", "--learn-from", c.argument }, scratch.dir);
        ASSERT_TRUE (parsed.ok()) << parsed.error;
        ASSERT_TRUE (parsed.options.render.learnFrom.has_value());
        const auto& source = *parsed.options.render.learnFrom;
        EXPECT_EQ (source.file, scratch.dir.getChildFile (c.file));
        EXPECT_EQ (source.section.has_value(), c.start >= 0.0);

        if (source.section.has_value())
        {
            EXPECT_DOUBLE_EQ (source.section->startSeconds, c.start);
            EXPECT_DOUBLE_EQ (source.section->endSeconds, c.end);
        }
    }
}

TEST (CommandLine, HelpWinsAndLearnOnlyNeedsNoOutput)
{
    const ScratchDirectory scratch;
    // --help and --version decide the mode even next to an unknown option or an input.
    EXPECT_EQ (parse ("--bogus --help", scratch.dir).options.mode, Options::Mode::help);
    EXPECT_EQ (parse ("a.wav --bogus --version", scratch.dir).options.mode, Options::Mode::version);

    // Learning a profile only to save the state needs no -o. The job's output is an empty File.
    const auto learnOnly = parse ("a.wav --learn 0:9 --save-state p.kx3", scratch.dir);
    ASSERT_TRUE (learnOnly.ok()) << learnOnly.error;
    EXPECT_EQ (learnOnly.options.jobs[0].output, juce::File());

    // After --, an argument starting with a dash is an input, not an option.
    const auto dashInput = parse ("-o x.wav -- -odd.wav", scratch.dir);
    ASSERT_TRUE (dashInput.ok()) << dashInput.error;
    EXPECT_EQ (dashInput.options.jobs[0].input, scratch.dir.getChildFile ("-odd.wav"));
}

TEST (CommandLine, ADashIsStandardInputOrOutputAndNeverAFileNamedDash)
{
    const ScratchDirectory scratch;

    struct Case { const char* commandLine; bool fromStdin, toStdout; OutputFormat format; const char* output; };

    // Each case checks the input, output and format the job gets. An empty output name means the
    // job has no output File, either because it writes standard output or because it only saves a
    // state.
    for (const auto& c : { Case { "- -o x.flac",                  true,  false, OutputFormat::flac, "x.flac" },
                           Case { "a.wav -o -",                   false, true,  OutputFormat::wav,  "" },
                           Case { "- -o - --format aiff",         true,  true,  OutputFormat::aiff, "" },
                           Case { "- --learn 0:2 --save-state p.kx3", true, false, OutputFormat::wav, "" },
                           Case { "a.wav - -o outdir --format flac", false, false, OutputFormat::flac, "outdir/a.flac" } })
    {
        SCOPED_TRACE (c.commandLine);
        const auto parsed = parse (c.commandLine, scratch.dir);
        ASSERT_TRUE (parsed.ok()) << parsed.error;
        const auto& job = parsed.options.jobs.front();
        EXPECT_EQ (job.readsStandardInput, c.fromStdin);
        // Standard input leaves the job's input as an empty File.
        EXPECT_EQ (job.input, c.fromStdin ? juce::File() : scratch.dir.getChildFile ("a.wav"));
        EXPECT_EQ (job.writesStandardOutput, c.toStdout);
        EXPECT_EQ (parsed.options.writesStandardOutput(), c.toStdout);
        EXPECT_EQ (job.format, c.format);
        EXPECT_EQ (job.output, juce::String (c.output).isEmpty() ? juce::File() : scratch.dir.getChildFile (c.output));
    }

    // Among other inputs into a directory, standard input's output has a name of its own.
    const auto mixed = parse ("a.wav - -o outdir", scratch.dir);
    ASSERT_TRUE (mixed.ok()) << mixed.error;
    ASSERT_EQ (mixed.options.jobs.size(), 2u);
    EXPECT_TRUE (mixed.options.jobs[1].readsStandardInput);
    // Standard input among other inputs going into a directory is written as stdin.wav there.
    EXPECT_EQ (mixed.options.jobs[1].output, scratch.dir.getChildFile ("outdir/stdin.wav"));
    EXPECT_FALSE (mixed.options.writesStandardOutput());

    // A file that is really called '-' is still reachable by its path.
    const auto named = parse ("./- -o x.wav", scratch.dir);
    ASSERT_TRUE (named.ok()) << named.error;
    EXPECT_FALSE (named.options.jobs.front().readsStandardInput);
    EXPECT_EQ (named.options.jobs.front().input, scratch.dir.getChildFile ("-"));
}

TEST (CommandLine, HelpAndTheReadmeSayWhatEveryParameterDoesAndWhichControlItIs)
{
    // For each parameter in parameterHelp, the line after "\n  " and its id in --help must name
    // its control. Each README table row must match the control and meaning that --help gives.
    const auto help = usageText();
    const auto readme = juce::File::createFileWithoutCheckingPath (KX3_README);
    const auto readmeText = readme.loadFileAsString();

    for (const auto& entry : parameterHelp())
    {
        // entry.param indexes the parameter definitions.
        const auto& definition = kx3::getParameterDefinitions()[(size_t) entry.param];
        SCOPED_TRACE (definition.id);
        const auto line = help.fromFirstOccurrenceOf ("\n  " + juce::String (definition.id) + " ", false, false)
                              .upToFirstOccurrenceOf ("\n", false, false).trimStart();
        EXPECT_TRUE (line.contains (entry.control)) << line;

        if (definition.isSwitch)
        {
            const auto* names = positionNamesOf (definition.id);
            // Switches with position names start their help line with those names. Other switches
            // start with off and on.
            const auto off = names != nullptr ? names->whenOff[0] : juce::String ("off");
            const auto on = names != nullptr ? names->whenOn[0] : juce::String ("on");
            EXPECT_TRUE (line.startsWith (off + " or " + on + ", default ")) << line;
        }

        if (readme.existsAsFile())
            EXPECT_TRUE (readmeText.contains ("| `" + juce::String (definition.id) + "` |")
                         && readmeText.contains (juce::String (entry.control) + " | " + entry.meaning))
                << "the README's parameter table does not describe " << definition.id << " as --help does";
    }

    // The skip comes after the loop, so --help has been checked for every parameter even when the
    // README cannot be read.
    if (! readme.existsAsFile())
        GTEST_SKIP() << "the README is not reachable from where these tests run (" << KX3_README << "): only --help was checked";
}

TEST (CommandLine, ExitStatusSaysWhatKindOfFailure)
{
    // Exit status 2 for refused arguments, 0 for --help and --version.
    EXPECT_EQ (runCommandLine ({ "--no-such-option" }), 2);
    EXPECT_EQ (runCommandLine ({ "--help" }), 0);
    EXPECT_EQ (runCommandLine ({ "--version" }), 0);

    const ScratchDirectory scratch;
    // a.wav holds text, so the run fails on that input with status 1 and leaves no x.wav behind.
    EXPECT_EQ (runCommandLine ({ "--quiet", scratch.dir.getChildFile ("a.wav").getFullPathName(),
                                 "-o", scratch.dir.getChildFile ("x.wav").getFullPathName() }), 1);
    EXPECT_FALSE (scratch.dir.getChildFile ("x.wav").exists());
}
