/*
 * Builds the JSON report of a batch: `reportJson` turns each `RenderResult` into an object of
 * named fields, in the order the inputs were given, and counts the failures for the top-level
 * totals. `writeJson` then serialises the tree itself rather than through juce::JSON. It does this
 * so that doubles rounded by `number` print in their shortest round-trip form. `writeReport`
 * writes that text to a file and turns a failed write into an error message.
 */
#include "Report.h"

#include <charconv>
#include <cmath>

namespace kx3::render
{
namespace
{
    /** Rounded so that the file reads as plainly as the summary lines; null when not a number. */
    juce::var number (double value, int decimals)
    {
        // NaN and infinities become a void var, which `writeJson` prints as null.
        if (! std::isfinite (value))
            return {};

        // With 3 decimals, 8.0429 becomes round(8042.9) = 8043, and 8043 / 1000 is the double
        // nearest 8.043, which `shortestDecimal` then prints as "8.043".
        const double scale = std::pow (10.0, decimals);
        return std::round (value * scale) / scale;
    }

    /** The shortest decimal that reads back as this double: 8.043 rather than the
        8.042999999999999 a fixed count of digits gives for the double nearest 8.043. */
    juce::String shortestDecimal (double value)
    {
        // `to_chars` without a format gives the shortest text that reads back as the same double,
        // and 32 characters hold any such double. It writes no terminator, so the length is taken
        // from the returned end pointer.
        char text[32];
        const auto end = std::to_chars (std::begin (text), std::end (text), value).ptr;
        return juce::String (text, (size_t) (end - text));
    }

    /** JSON text of a report's values (objects, arrays, strings, numbers, booleans and null),
        laid out as juce::JSON lays it out, but with each number in its shortest form, so that a
        value rounded to the millisecond reads as one. */
    void writeJson (juce::String& out, const juce::var& value, int indent)
    {
        // Starts a new line indented by `spaces` blanks; nesting adds two per level.
        const auto newLine = [&out] (int spaces) { out << "\n" << juce::String::repeatedString (" ", spaces); };

        if (value.isVoid() || value.isUndefined())
            out << "null";
        else if (value.isBool())
            out << ((bool) value ? "true" : "false");
        else if (value.isInt() || value.isInt64())
            out << juce::String ((juce::int64) value);
        else if (value.isDouble())
            out << (std::isfinite ((double) value) ? shortestDecimal ((double) value) : juce::String ("null"));
        else if (auto* array = value.getArray())
        {
            // An empty array stays on one line, as in `"warnings": []`.
            if (array->isEmpty())
            {
                out << "[]";
                return;
            }

            out << "[";

            for (int i = 0; i < array->size(); ++i)
            {
                newLine (indent + 2);
                writeJson (out, array->getReference (i), indent + 2);
                // Every element except the last is followed by a comma.
                out << (i + 1 < array->size() ? "," : "");
            }

            newLine (indent);
            out << "]";
        }
        else if (auto* object = value.getDynamicObject())
        {
            // Properties come out in the order they were set, which fixes the key order of each
            // record.
            const auto& properties = object->getProperties();
            out << "{";

            for (int i = 0; i < properties.size(); ++i)
            {
                newLine (indent + 2);
                out << "\"" << juce::JSON::escapeString (properties.getName (i).toString()) << "\": ";
                writeJson (out, properties.getValueAt (i), indent + 2);
                out << (i + 1 < properties.size() ? "," : "");
            }

            newLine (indent);
            out << "}";
        }
        else
        {
            // Anything else, strings included, is written through its text with JSON escaping.
            out << "\"" << juce::JSON::escapeString (value.toString()) << "\"";
        }
    }

    // A default-constructed File stands for "no file" and becomes null.
    juce::var path (const juce::File& file)
    {
        return file == juce::File() ? juce::var() : juce::var (file.getFullPathName());
    }

    juce::var learnedRecord (const RenderResult& result)
    {
        auto* learned = new juce::DynamicObject();
        juce::String how = "none";

        switch (result.learnMethod)
        {
            case RenderResult::LearnMethod::section:   how = "section"; break;
            case RenderResult::LearnMethod::automatic: how = "auto"; break;
            case RenderResult::LearnMethod::roomTone:  how = "room tone"; break;
            // No learning was run, but a finite profile level means a profile is present anyway,
            // reported as "state".
            case RenderResult::LearnMethod::none:      how = std::isfinite (result.noiseProfileDbfs) ? "state" : "none"; break;
        }

        learned->setProperty ("how", how);
        // Both section times are null unless a section was learned.
        learned->setProperty ("start_seconds", result.learnedSection.has_value() ? number (result.learnedSection->startSeconds, 3) : juce::var());
        learned->setProperty ("end_seconds", result.learnedSection.has_value() ? number (result.learnedSection->endSeconds, 3) : juce::var());
        learned->setProperty ("file", path (result.roomTone));
        return juce::var (learned);
    }

    juce::var record (const RenderResult& result)
    {
        auto* r = new juce::DynamicObject();
        // When the input was read from standard input, it is reported as "-" rather than a path.
        r->setProperty ("input", result.job.readsStandardInput ? juce::var ("-") : path (result.job.input));

        // A failed input left nothing at its output path.
        r->setProperty ("output", ! result.succeeded ? juce::var()
                                  : result.job.writesStandardOutput ? juce::var ("-") : path (result.job.output));
        r->setProperty ("status", result.succeeded ? "ok" : "failed");
        r->setProperty ("error", result.succeeded ? juce::var() : juce::var (result.error));
        // A zero sample rate means the input never opened, so duration, rate and channels are
        // null.
        r->setProperty ("duration_seconds", result.sampleRate > 0.0 ? number (result.durationSeconds(), 3) : juce::var());
        // A fractional rate is rounded to the nearest whole hertz, e.g. 44100.0 to 44100.
        r->setProperty ("sample_rate", result.sampleRate > 0.0 ? juce::var ((int) std::lround (result.sampleRate)) : juce::var());
        r->setProperty ("channels", result.numChannels > 0 ? juce::var (result.numChannels) : juce::var());
        r->setProperty ("learned", learnedRecord (result));
        r->setProperty ("noise_profile_dbfs", number (result.noiseProfileDbfs, 2));
        r->setProperty ("learned_section_before_dbfs", number (result.learnedSectionBeforeDbfs, 2));
        r->setProperty ("learned_section_after_dbfs", number (result.learnedSectionAfterDbfs, 2));
        // The speed is only reported for a success with a positive render time, to one decimal.
        r->setProperty ("speed_x_real_time", result.succeeded && result.renderSeconds > 0.0 ? number (result.realTimeFactor(), 1) : juce::var());

        juce::Array<juce::var> warnings;

        for (const auto& warning : result.warnings)
            warnings.add (warning);

        r->setProperty ("warnings", warnings);
        return juce::var (r);
    }
} // namespace

juce::String reportJson (const std::vector<RenderResult>& results)
{
    int failed = 0;
    juce::Array<juce::var> files;

    for (const auto& result : results)
    {
        failed += result.succeeded ? 0 : 1;
        files.add (record (result));
    }

    auto* top = new juce::DynamicObject();
    top->setProperty ("inputs", (int) results.size());
    // The "succeeded" count is derived as inputs minus failures, so the two counts always add up
    // to "inputs".
    top->setProperty ("succeeded", (int) results.size() - failed);
    top->setProperty ("failed", failed);
    top->setProperty ("files", files);
    juce::String text;
    writeJson (text, juce::var (top), 0);
    // The text ends with a newline after the closing brace.
    return text + "\n";
}

juce::String writeReport (const juce::File& file, const std::vector<RenderResult>& results)
{
    // The error text is empty on success, so callers test it with `isEmpty`.
    if (! file.replaceWithText (reportJson (results)))
        return "cannot write the report " + file.getFullPathName();

    return {};
}

} // namespace kx3::render
