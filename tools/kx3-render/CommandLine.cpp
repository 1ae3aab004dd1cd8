/*
 * Turns kx3-render's argument list into a ParseResult whose Options describe one run: a mode
 * (help, version, demo, snapshot or render), the render settings and, for rendering, one RenderJob
 * per input. parseCommandLine first scans for a help or version request, then a Parser walks the
 * arguments, sending options that take a value to handleValue and the rest to handleFlag, while
 * recording each canonical option name in `seen` for the mode checks that follow. The chosen
 * mode's validation then runs; for rendering, validateOutputs builds the jobs and sets the output
 * directory, which the later checks read, so their order is fixed. Checks report through fail,
 * which keeps only the first message.
 */
#include "CommandLine.h"

#include "FileRenderer.h"
#include "ParameterHelp.h"

#include "processor/ParameterLayout.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

namespace kx3::render
{
namespace
{
    // Highest -j accepted; readInteger refuses -j 65 with "must be between 1 and 64".
    constexpr int maxParallelJobs = 64;

    /** Strict decimal number: the whole text must be consumed and the result finite. */
    bool parseNumber (const juce::String& text, double& value)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty())
            return false;

        const char* begin = trimmed.toRawUTF8();
        char* end = nullptr;
        errno = 0;
        // strtod also accepts a sign, an exponent and the words inf and nan; std::isfinite rejects
        // the last two, errno catches a value out of range such as 1e999, and the end check
        // refuses trailing text, so "1.5x" fails while " 1.5 " passes after trimming.
        value = std::strtod (begin, &end);
        return end != begin && *end == '\0' && errno == 0 && std::isfinite (value);
    }

    bool parseInteger (const juce::String& text, long long& value)
    {
        const auto trimmed = text.trim();

        // The character filter refuses "1.0", "1e3" or "0x10" up front, each of which strtoll
        // would read only in part; a sign inside the text, as in "1-2", passes the filter but
        // stops strtoll early, so the end check below refuses it.
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-0123456789"))
            return false;

        const char* begin = trimmed.toRawUTF8();
        char* end = nullptr;
        errno = 0;
        value = std::strtoll (begin, &end, 10);
        // errno becomes ERANGE when the digits exceed long long; it is cleared first because
        // strtoll only sets it, never resets it.
        return end != begin && *end == '\0' && errno == 0;
    }

    // The parameter ids in the order the definitions list them, comma-separated, for the error on
    // an unknown --set id.
    juce::String parameterIdList()
    {
        juce::StringArray ids;

        for (const auto& definition : kx3::getParameterDefinitions())
            ids.add (definition.id);

        return ids.joinIntoString (", ");
    }

    juce::String formatNumber (float value)
    {
        // Three decimals, then trailing zeros and a bare point removed: 0.5 gives "0.500", then
        // "0.5"; 20 gives "20.000", "20." and "20".
        return juce::String (value, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }

    /** The options that take a value, and whether they may be repeated. */
    const std::map<juce::String, bool>& optionsWithValue()
    {
        // The bool says whether the option may be repeated; only --set may. parseArguments treats
        // any name missing here as a switch and hands it to handleFlag, so an option that takes a
        // value must appear both here and in handleValue.
        static const std::map<juce::String, bool> options {
            { "-o", false }, { "--output", false }, { "-j", false }, { "--jobs", false },
            { "--bits", false }, { "--learn", false }, { "--state", false },
            { "--save-state", false }, { "--set", true }, { "--block", false }, { "--demo", false },
            { "--snapshot", false }, { "--learning-progress", false }, { "--select-band", false }, { "--scale", false },
            { "--format", false }, { "--learn-from", false }, { "--report", false }
        };
        return options;
    }

    bool isFlag (const juce::String& option)
    {
        // Only chooses the wording of the error for a switch written with "=value"; which switches
        // exist is decided by handleFlag.
        return juce::StringArray { "--delta", "--force", "--quiet", "--learned", "--dimmed", "--strict" }.contains (option);
    }

    // Aliases map to one name so that the repeat check and `seen` treat "-o a --output b" as -o
    // given twice.
    juce::String canonicalName (const juce::String& option)
    {
        if (option == "--output") return "-o";
        if (option == "--jobs")   return "-j";
        if (option == "-q")       return "--quiet";
        if (option == "-h")       return "--help";
        return option;
    }

    // State of one parse: filled by parseArguments, then read and extended by the validate
    // functions of the chosen mode.
    struct Parser
    {
        // A reference: the working directory passed to parseCommandLine outlives the Parser.
        const juce::File& cwd;
        ParseResult result;
        // Input arguments as typed, "-" included; they are resolved against the working directory
        // only during validation.
        juce::StringArray inputs;
        // Canonical names of the options met, used for repeat detection and for the per-mode lists
        // of allowed options; a repeatable option is added once per use, a switch only once.
        juce::StringArray seen;
        // The -o text kept unresolved, so that "-" and a trailing slash can still be recognised in
        // validateOutputs.
        juce::String outputText;
        // Kept here rather than in Options: it only decides each job's format inside
        // validateOutputs.
        std::optional<OutputFormat> format;   // --format

        Options& options() { return result.options; }

        juce::File resolve (const juce::String& path) const
        {
            // A relative path is taken from the working directory; an absolute one stands as
            // given.
            return cwd.getChildFile (path);
        }

        // Keeps the first message only, so a later check cannot hide the first cause; returning
        // false lets callers write `return fail (...)`.
        bool fail (const juce::String& message)
        {
            if (result.error.isEmpty())
                result.error = message;
            return false;
        }

        bool readInteger (const juce::String& option, const juce::String& text, long long low, long long high, int& target)
        {
            long long value = 0;

            if (! parseInteger (text, value))
                return fail (option + " needs a whole number, got '" + text + "'");

            // Bounds are inclusive and checked on the long long before narrowing, so the int
            // receives a value already inside [low, high].
            if (value < low || value > high)
                return fail (option + " must be between " + juce::String (low) + " and " + juce::String (high)
                             + ", got " + juce::String (value));

            target = static_cast<int> (value);
            return true;
        }

        /** A number from low to high into `target`, or "<expected>, got '<value>'". */
        bool readNumber (const juce::String& value, double low, double high, const juce::String& expected, float& target)
        {
            // `target` is written only on success, so a refused value leaves the earlier setting
            // as it was; bounds are inclusive, so --scale 4 passes and 4.01 does not.
            double number = 0.0;

            if (! parseNumber (value, number) || number < low || number > high)
                return fail (expected + ", got '" + value + "'");

            target = static_cast<float> (number);
            return true;
        }

        // Receives the canonical name; each branch stores the value or reports why it cannot. Both
        // --demo and --snapshot set the mode, so given together the later one wins and the other,
        // still in `seen`, is refused by that mode's validation.
        bool handleValue (const juce::String& option, const juce::String& value)
        {
            auto& opts = options();

            // Resolved later, in validateOutputs, because "-" and a trailing '/' change what the
            // text means.
            if (option == "-o")          { outputText = value; return true; }
            if (option == "-j")          return readInteger ("-j", value, 1, maxParallelJobs, opts.parallelJobs);
            if (option == "--block")     return readInteger ("--block", value, 1, RenderSettings::maxBlockSize, opts.render.blockSize);
            if (option == "--state")     { opts.render.stateFile = resolve (value); return true; }
            if (option == "--save-state"){ opts.render.saveStateFile = resolve (value); return true; }
            if (option == "--demo")      { opts.mode = Options::Mode::demo; opts.demoDirectory = resolve (value); return true; }
            if (option == "--snapshot")  { opts.mode = Options::Mode::snapshot; opts.snapshotFile = resolve (value); return true; }

            if (option == "--learning-progress")
            {
                float progress = 0.0f;

                if (! readNumber (value, 0.0, 1.0, "--learning-progress needs a fraction from 0 to 1", progress))
                    return false;

                // Written only after the fraction is accepted.
                opts.snapshotLearningProgress = progress;
                return true;
            }

            if (option == "--scale")
                return readNumber (value, 1.0, 4.0, "--scale needs a factor from 1 to 4 (a display's scale, e.g. 1.5 for 150 %)",
                                   opts.snapshotScale);

            if (option == "--select-band")
            {
                int band = 0;

                // Bands 1 to 4 inclusive; 0 and 5 are refused.
                if (! readInteger ("--select-band", value, 1, 4, band))
                    return false;

                opts.snapshotSelectedBand = band;
                return true;
            }

            if (option == "--bits")
            {
                int bits = 0;

                // readInteger first rejects non-numbers and values outside 1 to 64; of those left
                // only 16, 24 and 32 pass, so --bits 20 is refused here.
                if (! readInteger ("--bits", value, 1, 64, bits) || (bits != 16 && bits != 24 && bits != 32))
                {
                    // Assigned directly rather than through fail, so this message replaces
                    // readInteger's "must be between 1 and 64"; parsing stops at the first
                    // failure, so no earlier error is lost.
                    result.error = "--bits must be 16, 24 or 32, got '" + value + "'";
                    return false;
                }

                opts.render.bitsPerSample = bits;
                return true;
            }

            if (option == "--format")
            {
                // outputFormatForWord trims and lowercases, so " FLAC" is accepted; the choice
                // stays in the Parser until validateOutputs applies it.
                format = outputFormatForWord (value);

                if (! format.has_value())
                    return fail ("--format must be wav, flac or aiff, got '" + value + "'");

                return true;
            }

            if (option == "--report")    { opts.reportFile = resolve (value); return true; }

            if (option == "--learn-from")
            {
                RoomToneSource source;
                // Only the syntax is checked here; whether the file exists and differs from every
                // output is checked in validateLearning, once the jobs are known.
                const auto error = parseRoomTone (value, cwd, source);

                if (error.isNotEmpty())
                    return fail (error);

                opts.render.learnFrom = source;
                return true;
            }

            // "auto" is matched before parseLearnSection, which would refuse it for lacking ':';
            // --learn is not repeatable, so auto and a section never meet.
            if (option == "--learn" && value.trim() == "auto")
            {
                opts.render.learnAuto = true;
                return true;
            }

            if (option == "--learn")
            {
                LearnSection section;
                const auto error = parseLearnSection (value, section);

                if (error.isNotEmpty())
                    return fail (error);

                opts.render.learn = section;
                return true;
            }

            // Settings accumulate in command-line order; the same id given twice is kept twice.
            if (option == "--set")
            {
                ParameterSetting setting;
                const auto error = parseParameterSetting (value, setting);

                if (error.isNotEmpty())
                    return fail (error);

                opts.render.parameters.push_back (setting);
                return true;
            }

            // Every key of optionsWithValue needs a branch above; the assertion stops a debug
            // build on one that lacks it.
            jassertfalse;
            return fail ("internal error: unhandled option " + option);
        }

        // Reached for every dash argument not in optionsWithValue, so "--foo" or "-x" ends here as
        // an unknown option.
        bool handleFlag (const juce::String& option)
        {
            auto& opts = options();

            if (option == "--delta")  { opts.render.delta = true; return true; }
            if (option == "--force")  { opts.render.overwrite = true; return true; }
            if (option == "--strict") { opts.render.strict = true; return true; }
            if (option == "--quiet")  { opts.quiet = true; return true; }
            if (option == "--learned") { opts.snapshotLearned = true; return true; }
            if (option == "--dimmed") { opts.snapshotDimmed = true; return true; }

            return fail ("unknown option '" + option + "'");
        }

        bool parseArguments (const juce::StringArray& args)
        {
            // Set by "--": every later argument is an input, even one starting with '-'.
            bool optionsEnded = false;

            for (int i = 0; i < args.size(); ++i)
            {
                const auto& arg = args[i];

                // A lone "-" is an input here; as the value of -o it is taken by the value branch
                // below instead.
                if (optionsEnded || ! arg.startsWith ("-") || arg == "-")
                {
                    inputs.add (arg);
                    continue;
                }

                if (arg == "--")
                {
                    optionsEnded = true;
                    continue;
                }

                // "--name=value" is the same as "--name value".
                juce::String name = arg, value;
                bool hasInlineValue = false;

                // Only long options take "=value": "-o=x" stays one name and is refused as
                // unknown. The split is at the first '=', so "--set=eq1Gain=-3" gives --set with
                // "eq1Gain=-3".
                if (arg.startsWith ("--") && arg.containsChar ('='))
                {
                    name = arg.upToFirstOccurrenceOf ("=", false, false);
                    value = arg.fromFirstOccurrenceOf ("=", false, false);
                    hasInlineValue = true;
                }

                name = canonicalName (name);
                const auto& withValue = optionsWithValue();
                const auto found = withValue.find (name);

                if (found == withValue.end())
                {
                    // "--force=yes" gets "--force takes no value"; "--foo=1" is reported as an
                    // unknown option.
                    if (hasInlineValue)
                        return fail (isFlag (name) ? name + " takes no value"
                                                   : "unknown option '" + name + "'");

                    seen.addIfNotAlreadyThere (name);   // a repeated switch is harmless

                    if (! handleFlag (name))
                        return false;

                    continue;
                }

                // A non-repeatable option met a second time is refused, whichever spelling each
                // use had.
                if (! found->second && seen.contains (name))
                    return fail (name + " is given more than once");

                seen.add (name);

                if (! hasInlineValue)
                {
                    // The next argument is taken as the value even when it starts with '-', so "-o
                    // -" names standard output; an option last in the list has no value and is
                    // refused.
                    if (i + 1 >= args.size())
                        return fail (name + " needs a value");

                    value = args[++i];
                }

                if (! handleValue (name, value))
                    return false;
            }

            return true;
        }

        // Demo mode accepts only the options listed; the first other one in `seen` is named in the
        // error.
        bool validateDemo()
        {
            if (! inputs.isEmpty())
                return fail ("--demo makes its own recording and takes no input files");

            for (const auto& option : seen)
                if (! juce::StringArray { "--demo", "--force", "--quiet", "--block" }.contains (option))
                    return fail ("--demo cannot be combined with " + option);

            return true;
        }

        bool validateSnapshot()
        {
            auto& opts = options();

            // Any option outside this list, such as -o, --learn or --format, is refused together
            // with --snapshot.
            for (const auto& option : seen)
                if (! juce::StringArray { "--snapshot", "--state", "--set", "--block", "--force", "--quiet",
                                          "--delta", "--learning-progress", "--learned", "--select-band", "--dimmed",
                                          "--scale" }.contains (option))
                    return fail ("--snapshot cannot be combined with " + option);

            // The input is optional; more than one is refused.
            if (inputs.size() > 1)
                return fail ("--snapshot plays at most one input, got " + juce::String (inputs.size()));

            if (! opts.snapshotFile.hasFileExtension ("png"))
                return fail ("--snapshot writes a PNG file; give it a name ending in .png, got '"
                             + opts.snapshotFile.getFileName() + "'");

            if (opts.snapshotFile.isDirectory())
                return fail ("--snapshot needs a file name, but " + opts.snapshotFile.getFullPathName() + " is a directory");

            if (! inputs.isEmpty())
            {
                if (inputs[0] == "-")
                    return fail ("--snapshot plays an input from a file; standard input ('-') is for rendering");

                opts.snapshotInput = resolve (inputs[0]);

                // Compared after both names were resolved against the working directory.
                if (opts.snapshotInput == opts.snapshotFile)
                    return fail ("the snapshot " + opts.snapshotFile.getFullPathName() + " is the input; choose another name");
            }

            // An unset --state is File() and is skipped.
            if (opts.render.stateFile != juce::File() && opts.render.stateFile == opts.snapshotFile)
                return fail ("the snapshot " + opts.snapshotFile.getFullPathName() + " is the state file; choose another name");

            return true;
        }

        // Used in render mode only; demo and snapshot modes check these options through their own
        // lists.
        bool refuseSnapshotOptions()
        {
            for (const auto& option : { "--learning-progress", "--learned", "--select-band", "--dimmed", "--scale" })
                if (seen.contains (option))
                    return fail (juce::String (option) + " only goes with --snapshot");

            return true;
        }

        // Called after validateOutputs, so opts.jobs holds every output the room tone must differ
        // from.
        bool validateLearning()
        {
            auto& opts = options();

            if (seen.contains ("--learn") && seen.contains ("--learn-from"))
                return fail ("--learn and --learn-from both say where to learn the noise; give one of them");

            // Without --learn-from there is no file to check.
            if (! opts.render.learnFrom.has_value())
                return true;

            const auto& roomTone = opts.render.learnFrom->file;

            // The directory test comes first: a directory also fails existsAsFile and would
            // otherwise get the less precise "no such file".
            if (roomTone.isDirectory())
                return fail ("--learn-from needs a file, but " + roomTone.getFullPathName() + " is a directory");

            if (! roomTone.existsAsFile())
                return fail ("--learn-from: no such file " + roomTone.getFullPathName());

            for (const auto& job : opts.jobs)
                if (job.output == roomTone)
                    return fail ("the room tone " + roomTone.getFullPathName() + " is also an output; choose another -o");

            return true;
        }

        /** The format of a single output file: its extension's, which --format may repeat. */
        bool chooseFileFormat (const juce::File& output, OutputFormat& chosen)
        {
            // An extension decides the format and --format may only agree with it: "out.flac" with
            // --format wav is refused, "out.mp3" is refused below, and "out" takes --format, or
            // WAV.
            const auto named = outputFormatForName (output);

            if (named.has_value())
            {
                if (format.has_value() && *format != *named)
                    return fail ("--format " + nameOf (*format).toLowerCase() + " does not match the output name "
                                 + output.getFileName() + "; leave one of them out");

                chosen = *named;
                return true;
            }

            if (output.getFileExtension().isNotEmpty())
                return fail ("cannot tell the output format from the name " + output.getFileName()
                             + ": end it in .wav, .flac, .aif or .aiff");

            chosen = format.value_or (OutputFormat::wav);   // a name without an extension
            return true;
        }

        // Only an explicit --bits is checked, so the default never causes a refusal here.
        bool validateBits()
        {
            if (! seen.contains ("--bits"))
                return true;

            for (const auto& job : options().jobs)
            {
                // Jobs for which rendersAudio() is false are skipped; the first job whose format
                // refuses the bits ends the check.
                if (! job.rendersAudio())
                    continue;

                if (const auto refusal = refusedBits (job.format, options().render.bitsPerSample))
                    return fail (*refusal);
            }

            return true;
        }

        bool validateReport (const juce::Array<juce::File>& inputFiles)
        {
            auto& opts = options();

            // No --report given: nothing to check.
            if (opts.reportFile == juce::File())
                return true;

            if (opts.reportFile.isDirectory())
                return fail ("--report needs a file name, but " + opts.reportFile.getFullPathName() + " is a directory");

            const auto folder = opts.reportFile.getParentDirectory();

            // The report may sit in the -o directory before that directory exists; validateOutputs
            // ran first and set outputDirectory, and any other missing folder is refused.
            if (! folder.isDirectory() && folder != opts.outputDirectory)
                return fail ("--report: the directory " + folder.getFullPathName() + " does not exist");

            for (const auto& input : inputFiles)
                if (opts.reportFile == input)
                    return fail ("the report " + input.getFullPathName() + " is one of the inputs");

            for (const auto& job : opts.jobs)
                if (job.output == opts.reportFile)
                    return fail ("the report " + opts.reportFile.getFullPathName() + " is also an output");

            // Both state files are compared; an unset one is File() and cannot equal the report,
            // which is set by now.
            for (const auto& other : { opts.render.stateFile, opts.render.saveStateFile })
                if (other == opts.reportFile)
                    return fail ("the report " + opts.reportFile.getFullPathName() + " is also the state file");

            // The room tone is compared only when --learn-from was given.
            if (opts.render.learnFrom.has_value() && opts.render.learnFrom->file == opts.reportFile)
                return fail ("the report " + opts.reportFile.getFullPathName() + " is the room tone");

            // Refused before anything renders: afterwards the report of a run whose outputs all
            // existed would replace a good one with nothing but refusals.
            if (opts.reportFile.existsAsFile() && ! opts.render.overwrite)
                return fail ("the report " + opts.reportFile.getFullPathName() + " already exists (use --force to overwrite it)");

            return true;
        }

        /** `-` is standard input among the inputs and standard output as -o: one stream each
            way, so one rendering on one thread, and no file option names either. */
        bool validateStreams()
        {
            // Called first by validateRender, before any job exists, so it works on the raw inputs
            // and the -o text.
            auto& opts = options();
            int fromStandardInput = 0;

            for (const auto& path : inputs)
                fromStandardInput += path == "-" ? 1 : 0;

            const bool toStandardOutput = outputText == "-";

            if (fromStandardInput == 0 && ! toStandardOutput)
                return true;

            // The message names the streams involved, e.g. "standard input ('-') is one stream"
            // when only an input is '-'.
            const auto streams = juce::String (fromStandardInput > 0 && toStandardOutput ? "standard input and output ('-') are streams"
                                               : fromStandardInput > 0 ? "standard input ('-') is one stream"
                                                                       : "standard output ('-') is one stream");

            // Any use of '-' forbids -j above 1.
            if (opts.parallelJobs > 1)
                return fail ("-j " + juce::String (opts.parallelJobs) + " renders files side by side, but " + streams + "; leave -j out");

            if (fromStandardInput > 1)
                return fail ("standard input ('-') can be read only once, but '-' is given " + juce::String (fromStandardInput) + " times");

            // With -o - and several inputs, the error suggests a directory instead.
            if (toStandardOutput && inputs.size() > 1)
                return fail ("-o - sends one rendering to standard output, but there are " + juce::String (inputs.size())
                             + " inputs; name a directory with -o DIR");

            // A file option given "-" was resolved to a file named '-' in the working directory,
            // so that is what each is compared with; an unset option is File() and does not match.
            const auto dash = resolve ("-");
            const std::pair<const char*, juce::File> files[] = { { "--state", opts.render.stateFile },
                                                                 { "--save-state", opts.render.saveStateFile },
                                                                 { "--report", opts.reportFile },
                                                                 { "--learn-from", opts.render.learnFrom.has_value() ? opts.render.learnFrom->file : juce::File() } };

            for (const auto& [option, file] : files)
                if (file == dash)
                    return fail (juce::String (option) + " needs a file name: '-' (standard input or output) is for the audio only");

            return true;
        }

        bool validateRender()
        {
            if (inputs.isEmpty())
                return fail ("no input files");

            juce::Array<juce::File> inputFiles;   // File() for standard input

            for (const auto& path : inputs)
                inputFiles.add (path == "-" ? juce::File() : resolve (path));

            // Order matters: validateOutputs fills opts.jobs and opts.outputDirectory, which
            // validateLearning, validateBits and validateReport read; && stops at the first
            // failure.
            return validateStreams()
                && validateOutputs (inputFiles)
                && validateLearning()
                && validateBits()
                && validateReport (inputFiles);
        }

        bool validateOutputs (const juce::Array<juce::File>& inputFiles)
        {
            auto& opts = options();

            const bool several = inputFiles.size() > 1;

            // With several inputs --save-state is refused before any output is looked at.
            if (several && opts.render.saveStateFile != juce::File())
                return fail ("--save-state needs exactly one input (the one the profile is learned from)");

            // Without -o only a --save-state run of one input is allowed, and options that
            // describe an output are refused.
            if (outputText.isEmpty())
            {
                if (several)
                    return fail ("no output given: with several inputs, -o DIR names the output directory");

                if (opts.render.saveStateFile == juce::File())
                    return fail ("no output given: use -o FILE");

                if (format.has_value() || seen.contains ("--bits"))
                    return fail ("--format and --bits describe an output, but only a state is saved; add -o FILE");

                // A job with no output file: the input is only learned from.
                opts.jobs.push_back ({ inputFiles.getFirst(), juce::File(), OutputFormat::wav, inputs[0] == "-" });   // learn and save only
                return true;
            }

            if (outputText == "-")
            {
                // validateStreams has already limited this to one input; the format comes from
                // --format alone, as there is no name to take it from, and the fifth field is set
                // to true only here.
                opts.jobs.push_back ({ inputFiles.getFirst(), juce::File(), format.value_or (OutputFormat::wav), inputs[0] == "-", true });
                // The output-versus-input checks below do not apply to a stream, so only the state
                // files are checked.
                return validateStateFiles (inputFiles);
            }

            const auto output = resolve (outputText);

            // A trailing slash says "directory", as it does to cp and mv, also for one input.
            if (several || output.isDirectory() || outputText.endsWithChar ('/'))
            {
                // An existing file cannot be the target directory; a path that does not exist yet
                // is accepted as one.
                if (output.existsAsFile())
                    return fail ("with several inputs -o must name a directory, but " + output.getFullPathName() + " is a file");

                // Read later by validateReport.
                opts.outputDirectory = output;
                const auto directoryFormat = format.value_or (OutputFormat::wav);

                for (const auto& input : inputFiles)
                {
                    // Each output takes its input's name without extension plus the format's:
                    // a.wav with --format flac becomes DIR/a.flac, standard input becomes
                    // DIR/stdin.wav.
                    const auto name = input == juce::File() ? juce::String ("stdin") : input.getFileNameWithoutExtension();
                    const auto target = output.getChildFile (name + extensionOf (directoryFormat));

                    // Names can collide once extensions are replaced: x.wav and x.aiff, or the
                    // same name in two folders, both map to DIR/x.wav and are refused.
                    for (const auto& job : opts.jobs)
                        if (job.output == target)
                            return fail ("inputs " + job.input.getFullPathName() + " and " + input.getFullPathName()
                                         + " would both be written to " + target.getFullPathName());

                    opts.jobs.push_back ({ input, target, directoryFormat, input == juce::File() });
                }
            }
            else
            {
                // Initial value only; chooseFileFormat sets it or fails.
                OutputFormat fileFormat = OutputFormat::wav;

                if (! chooseFileFormat (output, fileFormat))
                    return false;

                opts.jobs.push_back ({ inputFiles.getFirst(), output, fileFormat, inputs[0] == "-" });
            }

            // Standard input (File()) is skipped; any output that would overwrite one of the
            // inputs is refused.
            for (const auto& job : opts.jobs)
                for (const auto& input : inputFiles)
                    if (input != juce::File() && job.output == input)
                        return fail ("the output " + job.output.getFullPathName() + " is one of the inputs; choose another -o");

            // A learn-only job has File() as its output, which must not count as equal to an unset
            // --save-state.
            for (const auto& job : opts.jobs)
                if (job.output != juce::File() && job.output == opts.render.saveStateFile)
                    return fail ("--save-state and the output are the same file");

            return validateStateFiles (inputFiles);
        }

        // Both --state and --save-state are compared with every named input; standard input is
        // skipped.
        bool validateStateFiles (const juce::Array<juce::File>& inputFiles)
        {
            const auto& render = options().render;

            for (const auto& input : inputFiles)
                if (input != juce::File() && (render.saveStateFile == input || render.stateFile == input))
                    return fail ("the state file " + input.getFullPathName() + " is one of the inputs");

            return true;
        }
    };
} // namespace

// Full path for messages, or "standard input".
juce::String RenderJob::inputName() const
{
    return readsStandardInput ? juce::String ("standard input") : input.getFullPathName();
}

// File name only, for short per-file lines; standard input keeps its long name.
juce::String RenderJob::inputLabel() const
{
    return readsStandardInput ? inputName() : input.getFileName();
}

juce::String RenderJob::outputName() const
{
    return writesStandardOutput ? juce::String ("standard output") : output.getFullPathName();
}

// True when any job reads '-'; validateStreams allows at most one.
bool Options::readsStandardInput() const noexcept
{
    for (const auto& job : jobs)
        if (job.readsStandardInput)
            return true;

    return false;
}

// Linear scan of the --set list by exact id.
bool RenderSettings::setsParameter (const juce::String& id) const
{
    for (const auto& setting : parameters)
        if (setting.id == id)
            return true;

    return false;
}

// Parses one --set ID=VALUE against the parameter definitions and returns an error message, or an
// empty string with `result` filled.
juce::String parseParameterSetting (const juce::String& text, ParameterSetting& result)
{
    if (! text.containsChar ('='))
        return "--set needs ID=VALUE, got '" + text + "'";

    // Split at the first '=' and both sides trimmed: " eq1Gain = -3 " gives the id eq1Gain and the
    // value "-3".
    const auto id = text.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto valueText = text.fromFirstOccurrenceOf ("=", false, false).trim();

    const kx3::ParameterDefinition* definition = nullptr;

    // Ids match exactly, case included.
    for (const auto& candidate : kx3::getParameterDefinitions())
        if (id == candidate.id)
            definition = &candidate;

    if (definition == nullptr)
        return "unknown parameter '" + id + "' in --set; the parameters are: " + parameterIdList();

    if (valueText.isEmpty())
        return "--set " + id + " needs a value after '='";

    float value = 0.0f;

    // A switch takes words compared in lower case: 1, on, true or any whenOn name give 1; 0, off,
    // false or any whenOff name give 0. When the parameter has names, the error offers the first
    // name from each list.
    if (definition->isSwitch)
    {
        const auto word = valueText.toLowerCase();
        const auto* names = positionNamesOf (id);

        if (word == "1" || word == "on" || word == "true" || (names != nullptr && names->whenOn.contains (word)))
            value = 1.0f;
        else if (word == "0" || word == "off" || word == "false" || (names != nullptr && names->whenOff.contains (word)))
            value = 0.0f;
        else if (names != nullptr)
            return "parameter " + id + " is a switch: use " + names->whenOff[0] + " (or 0, off) or " + names->whenOn[0]
                   + " (or 1, on), got '" + valueText + "'";
        else
            return "parameter " + id + " is a switch: use 0, 1, on, off, true or false, got '" + valueText + "'";

        // A learning pass started by automation would run through the render itself.
        if (id == kx3::parameterId (kx3::Param::isLearning) && kx3::isSwitchOn (value))
            return "isLearning cannot be switched on with --set; use --learn START:END to learn a noise profile";
    }
    else
    {
        double number = 0.0;

        // Any finite decimal is read, then checked against the definition's inclusive range on the
        // float value; the error shows the bounds through formatNumber and the value as typed.
        if (! parseNumber (valueText, number))
            return "parameter " + id + " needs a number, got '" + valueText + "'";

        value = static_cast<float> (number);

        if (! (value >= definition->minimum && value <= definition->maximum))
            return "parameter " + id + " must be between " + formatNumber (definition->minimum) + " and "
                   + formatNumber (definition->maximum) + ", got " + valueText;
    }

    // `result` is written only on success.
    result.id = id;
    result.value = value;
    return {};
}

// Parses START:END in seconds; "auto" is handled in handleValue before this is reached.
juce::String parseLearnSection (const juce::String& text, LearnSection& result)
{
    if (! text.containsChar (':'))
        return "--learn needs START:END in seconds, or auto, got '" + text + "'";

    double start = 0.0, end = 0.0;

    // Split at the first ':', so "1:2:3" leaves "2:3" as END, which parseNumber refuses.
    if (! parseNumber (text.upToFirstOccurrenceOf (":", false, false), start)
        || ! parseNumber (text.fromFirstOccurrenceOf (":", false, false), end))
        return "--learn needs START:END in seconds, or auto, got '" + text + "'";

    // START may be 0; END must be strictly greater, so "5:5" is refused.
    if (start < 0.0)
        return "--learn START must not be negative, got " + juce::String (start);

    if (end <= start)
        return "--learn END must be after START, got '" + text + "'";

    result = { start, end };
    return {};
}

// Parses FILE or FILE:START:END for --learn-from, resolving the name against the working
// directory; the file itself is not opened here.
juce::String parseRoomTone (const juce::String& text, const juce::File& workingDirectory, RoomToneSource& result)
{
    if (text.trim().isEmpty())
        return "--learn-from needs a file name";

    // FILE:START:END when the last two fields are numbers; otherwise all of it is the name.
    const auto endText = text.fromLastOccurrenceOf (":", false, false);
    // Peeled from the right: "room.wav:2:5" gives endText "5", startText "2" and name "room.wav".
    const auto rest = text.upToLastOccurrenceOf (":", false, false);
    const auto startText = rest.fromLastOccurrenceOf (":", false, false);
    const auto name = rest.upToLastOccurrenceOf (":", false, false);
    double start = 0.0, end = 0.0;

    // Cleared first so that no section from an earlier value stays in `result`.
    result = {};

    // Every condition must hold for the section form: "take:1" has one colon, ":1:2" an empty
    // name, "a:b:3" a START that is no number, and each is taken whole as the file name.
    if (text.containsChar (':') && rest.containsChar (':') && name.isNotEmpty()
        && parseNumber (startText, start) && parseNumber (endText, end))
    {
        if (start < 0.0)
            return "--learn-from START must not be negative, got " + juce::String (start);

        if (end <= start)
            return "--learn-from END must be after START, got '" + startText + ":" + endText + "'";

        result.section = LearnSection { start, end };
        result.file = workingDirectory.getChildFile (name);
        return {};
    }

    // The untrimmed text becomes the name, colons included.
    result.file = workingDirectory.getChildFile (text);
    return {};
}

// One pass to find help or version, then parsing, then the mode's validation; the result carries
// the first error found.
ParseResult parseCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    Parser parser { workingDirectory, {}, {}, {}, {} };

    // A request for help or the version wins over everything else on the line, even over mistakes.
    for (const auto& arg : arguments)
    {
        // Arguments after "--" are inputs, so "-- --help" names a file called --help instead of
        // asking for help.
        if (arg == "--")
            break;

        if (arg == "-h" || arg == "--help" || arg == "--version")
        {
            // The first of -h, --help or --version wins, even if an earlier argument is malformed.
            parser.options().mode = arg == "--version" ? Options::Mode::version : Options::Mode::help;
            return parser.result;
        }
    }

    // A parse error ends here, before any mode is validated.
    if (! parser.parseArguments (arguments))
        return parser.result;

    // The validators' return values are not needed here: a failing check has already written
    // result.error.
    switch (parser.options().mode)
    {
        case Options::Mode::help:
        case Options::Mode::version: break;
        case Options::Mode::demo:   parser.validateDemo(); break;
        case Options::Mode::snapshot: parser.validateSnapshot(); break;
        // && skips validateRender when a snapshot-only option is present.
        case Options::Mode::render: parser.refuseSnapshotOptions() && parser.validateRender(); break;
    }

    return parser.result;
}

// Assembled from raw strings around two computed parts: the learning time limit, printed with no
// decimals, and the parameter list from parameterHelpText().
juce::String usageText()
{
    return R"(Usage: kx3-render [options] INPUT...
       kx3-render --demo DIR [--force] [--quiet] [--block N]
       kx3-render --snapshot OUT.png [INPUT] [--state FILE] [--set ID=VALUE]... [--delta]
                  [--learning-progress P] [--learned] [--select-band N] [--dimmed] [--scale S]

Runs the KX-3 plug-in's processing over audio files: the same processor class a host loads.

Inputs are WAV, AIFF, FLAC, Ogg Vorbis or MP3 files, mono or stereo, at any sample rate. Each
output is a WAV, FLAC or AIFF file at the input's sample rate and channel count, as long as the
input (as decoded) and aligned with it sample for sample (the plug-in's 2560-sample latency is
removed). An input named - is read from standard input (one stream, told by its content; a
length its header leaves unknown is read to the end), e.g. from ffmpeg for .m4a or a video:
  ffmpeg -i talk.m4a -f wav - | kx3-render - --learn auto -o talk.flac

Options:
  -o, --output FILE|DIR|- output file (one input) or directory (several inputs, or a name
                          ending in /; created if missing; each output is named after its
                          input). A file's format follows its extension: .wav, .flac, .aif
                          or .aiff. -o - writes the one output to standard output, in the
                          format of --format, and every message to standard error
  --format wav|flac|aiff  the format of the outputs written into a directory or to standard
                          output (default wav)
  -j, --jobs N            render N files in parallel (default 1)
  --bits 16|24|32         output sample format: 16- or 24-bit integer, or 32-bit float (the
                          default for WAV); FLAC and AIFF hold 16 or 24 bits (default 24)
  --learn START:END       learn the noise profile from this section of each input (seconds)
                          before rendering; the section is looped until the 8-second learning
                          pass is complete
  --learn auto            find each input's noise-only stretch (1 to 8 s, the quietest and
                          steadiest, clear of speech) and learn from it; an input without one
                          fails, and nothing is written for it
  --learn-from FILE[:START:END]
                          learn from another recording (room tone), all of it or a section; at
                          another sample rate it is resampled to each input's rate
  --report FILE.json      write one record per input (what was learned, levels, speed, status,
                          error) when all are done, also when some failed
  --state FILE            load a saved plug-in state (parameters and noise profiles)
  --save-state FILE       save the plug-in state after learning (one input; without -o the file
                          is only learned from, not rendered)
  --set ID=VALUE          set a parameter to a plain value, e.g. --set clarivoxAmount=0.8 (the
                          NOISE knob), --set eq1En=on --set eq1Type=highpass (repeatable;
                          applied after --state); the parameters are listed below
  --delta                 render what the processing removes instead of the cleaned signal
  --block N               host block size in samples, 1 to 65536 (default 512)
  --force                 overwrite existing output, state and report files
  --strict                refuse an input that holds fewer samples than its header declares
                          (a copy cut short); without it, the samples present are rendered
                          and a warning says "truncated: N of M samples read"
  -q, --quiet             print errors only
  -h, --help              print this help
  --version               print kx3-render's version (the plug-in's) and exit
  --demo DIR              write a synthetic noisy recording to DIR, learn its noise, clean it and
                          print the noise reduction measured (noisy.wav, cleaned.wav, removed.wav)
  --snapshot OUT.png      draw the plug-in's editor window (945 x 462) into a PNG file, after
                          playing INPUT through the processor if one is given (with --state,
                          --set and --block as for rendering; --force to replace OUT.png)
                          With --snapshot: --delta presses the DELTA button before INPUT plays;
                          --learning-progress P shows a learning pass P (0 to 1) of the way
                          through; --learned shows a noise profile as present (with both, a
                          new pass over an existing profile); --select-band N (1 to 4) shows
                          EQ band N selected, with its inspector panel; --dimmed shows the
                          bottom panel group dimmed; --scale S (1 to 4) draws S pixels per
                          point, as on a display scaled to S x 100 % (e.g. 1.5: 1418 x 693).
                          The animated controls are drawn as they look at one fixed moment, so
                          the same command draws the same picture.

Noise reduction (nrEnabled) is switched on when a noise profile was learned or loaded, unless
--set nrEnabled=off is given. A learning section that cannot complete a pass is an error: one
that is silent (below -80 dBFS), shorter than one 2048-sample analysis frame, or with too few
blocks above the level gate to count 8 seconds within )" + juce::String (FileRenderer::learningTimeLimitSeconds(), 0)
         + R"( seconds of playing.

Each file gets a one-line summary: its duration, the render's speed as a multiple of real time
(reading, processing and writing; learning not included), the level of the noise profile
in use and, with --learn auto or --learn-from, where it was learned, e.g. learned
12.4-15.9 s (auto). The noise profile level is the RMS level, over 20 Hz to 12 kHz, of the
noise the profile describes, in dBFS relative to a full-scale sine. A progress bar is drawn on stderr when it is a terminal.

Processing, for each input: the processor is prepared at the file's rate with --block as the
block size; if --learn is given, the section is played in blocks (looping) until the learning
pass ends; the processor is prepared again (the profile stays); then the whole file from its
first sample and silence to flush the latency are processed in blocks of --block, and the
output is taken from the file's first sample on (latency-compensated: same length, aligned).

)" + parameterHelpText() + R"(
Hum and rumble: the noise reduction leaves every bin up to 50 Hz untouched, so a learned mains
hum keeps most of its fundamental, and brown noise, a fan or traffic keep their rumble. Band 1
takes them out: as a high-pass for rumble (--set eq1En=on --set eq1Type=highpass
--set eq1Freq=80), or as a narrow cut on the mains frequency for hum (--set eq1En=on
--set eq1Type=peak --set eq1Freq=50 --set eq1Gain=-18 --set eq1Q=10; 60 in the Americas). The
README's section "Hum and rumble" gives what each takes off.

Exit status: 0 on success, 1 if any file failed, 2 for a bad command line.
)";
}

} // namespace kx3::render
