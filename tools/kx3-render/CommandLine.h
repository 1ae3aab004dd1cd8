#pragma once

#include "AudioFiles.h"
#include "processor/ProcessorHarness.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace kx3::render
{
/** A stretch of the input, in seconds, to learn the noise profile from. */
struct LearnSection
{
    double startSeconds = 0.0;
    double endSeconds = 0.0;
};

/** Another recording to learn the noise from (`--learn-from FILE[:START:END]`): room tone. */
struct RoomToneSource
{
    juce::File file;
    std::optional<LearnSection> section;   // the whole file when not given
};

/** One `--set ID=VALUE`: the parameter's ID and its plain (unnormalised) value. */
using ParameterSetting = kx3::ParameterSetting;

/** Everything that decides how one file is rendered. */
struct RenderSettings
{
    std::optional<LearnSection> learn;
    bool learnAuto = false;                  // --learn auto: each input's own noise-only stretch
    std::optional<RoomToneSource> learnFrom; // --learn-from
    juce::File stateFile;        // --state; a non-existent File() when not given
    juce::File saveStateFile;    // --save-state
    std::vector<ParameterSetting> parameters;
    bool delta = false;
    int blockSize = 512;
    int bitsPerSample = 32;      // as asked; FLAC and AIFF write 24 for 32 (see bitsWritten)
    bool overwrite = false;      // --force
    bool strict = false;         // --strict: a truncated input is an error, not a warning

    static constexpr int maxBlockSize = 65536;

    /** True when the user chose nrEnabled explicitly, which overrides switching it on. */
    bool setsParameter (const juce::String& id) const;

    /** True when a noise profile is to be learned, in any of the three ways. */
    bool learns() const noexcept { return learn.has_value() || learnAuto || learnFrom.has_value(); }
};

/** An input and where its rendering goes (File() when only a state is to be saved). `-` stands
    for standard input as the input and for standard output as the output; the File is then
    File(). */
struct RenderJob
{
    juce::File input;
    juce::File output;
    OutputFormat format = OutputFormat::wav;
    bool readsStandardInput = false;
    bool writesStandardOutput = false;

    /** False when only a state is to be learned and saved. */
    bool rendersAudio() const noexcept { return output != juce::File() || writesStandardOutput; }

    /** How messages name the input and the output: the full path, or "standard input/output". */
    juce::String inputName() const;
    juce::String outputName() const;

    /** How summaries, warnings and the progress bar name the input: its file name, or "standard
        input". */
    juce::String inputLabel() const;
};

struct Options
{
    enum class Mode { render, demo, snapshot, help, version };

    Mode mode = Mode::render;
    std::vector<RenderJob> jobs;
    juce::File outputDirectory;   // set when the outputs go into a directory that may need creating
    juce::File demoDirectory;
    juce::File snapshotFile;      // --snapshot: the PNG of the editor
    juce::File snapshotInput;     // the one input played before the picture is taken, if any
    std::optional<float> snapshotLearningProgress;   // --learning-progress: a pass shown this far on
    bool snapshotLearned = false;                    // --learned: a noise profile shown as present
    bool snapshotDimmed = false;                     // --dimmed: the bottom panel group at half opacity
    std::optional<int> snapshotSelectedBand;         // --select-band: the EQ band (1 to 4) shown with its panel
    float snapshotScale = 1.0f;                      // --scale: pixels per point, as on a display scaled to 125-200 %
    juce::File reportFile;        // --report: a JSON record per input, written when all are done
    int parallelJobs = 1;
    bool quiet = false;
    RenderSettings render;

    /** True when the audio goes to standard output, and so every message to standard error. */
    bool writesStandardOutput() const noexcept { return jobs.size() == 1 && jobs.front().writesStandardOutput; }
    bool readsStandardInput() const noexcept;
};

struct ParseResult
{
    Options options;
    juce::String error;   // empty when the command line is valid

    bool ok() const noexcept { return error.isEmpty(); }
};

/** Parses the arguments after the program name. Relative paths are taken against
    `workingDirectory`. Checks everything that can be checked without opening the files. */
ParseResult parseCommandLine (const juce::StringArray& arguments,
                              const juce::File& workingDirectory = juce::File::getCurrentWorkingDirectory());

/** Parses "ID=VALUE" against the parameter table; returns an error text, or empty on success. */
juce::String parseParameterSetting (const juce::String& text, ParameterSetting& result);

/** Parses "START:END" in seconds; returns an error text, or empty on success. */
juce::String parseLearnSection (const juce::String& text, LearnSection& result);

/** Parses "FILE" or "FILE:START:END" (a path may hold colons of its own: only two trailing
    numbers make a section); returns an error text, or empty on success. */
juce::String parseRoomTone (const juce::String& text, const juce::File& workingDirectory, RoomToneSource& result);

juce::String usageText();

} // namespace kx3::render
