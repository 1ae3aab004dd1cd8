#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace kx3::render
{
/** An input file opened for reading: a reader over the samples the file really holds, or why
    there is none.

    A header may promise more samples than follow it (a copy cut short, a full disk). The reader
    then ends at the last sample present instead of padding the rest with silence, and
    `declaredSamples` keeps what the header said. */
struct OpenedAudioFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;   // null when the file cannot be read
    juce::String error;                                 // why, when it cannot
    juce::int64 declaredSamples = 0;                    // per channel, as the header gives it

    juce::int64 samplesPresent() const noexcept { return reader != nullptr ? reader->lengthInSamples : 0; }
    bool isTruncated() const noexcept { return reader != nullptr && samplesPresent() < declaredSamples; }

    /** "truncated: N of M samples read", or empty for a whole file. */
    juce::String truncationText() const;
};

/** Opens WAV, AIFF, FLAC, Ogg Vorbis or MP3. A file without a single readable sample is refused.

    An MP3 file is decoded once on opening to see how much of it decodes. With a Xing or LAME
    "Info" header its length is the header's frame count times 1152 (a file that decodes fewer is
    truncated, as a WAV file can be); without one, what decodes. Past its last frame the decoder
    gives one more frame of silence, which is not counted. */
OpenedAudioFile openAudioFile (const juce::File& file);

/** True for a reader that decodes MP3, whose seeks are not sample-exact: read it from its start. */
bool readsOnlyForwards (const juce::AudioFormatReader& reader);

/** The formats kx3-render writes. */
enum class OutputFormat { wav, flac, aiff };

/** The format a file name asks for by its extension (.wav, .flac, .aif, .aiff, in any case);
    nothing for another extension or none. */
std::optional<OutputFormat> outputFormatForName (const juce::File& file);

/** The format a --format word names (wav, flac, aiff or aif); nothing for another word. */
std::optional<OutputFormat> outputFormatForWord (const juce::String& word);

juce::String extensionOf (OutputFormat format);   // ".wav", ".flac", ".aiff"
juce::String nameOf (OutputFormat format);        // "WAV", "FLAC", "AIFF"

/** The sample format written for a requested --bits: WAV takes 16, 24 or 32 (float); FLAC and
    AIFF hold integers only, so the default 32 becomes 24 there. */
int bitsWritten (OutputFormat format, int requestedBits);

/** Why `bits` given explicitly cannot be written in `format`; nothing when it can. */
std::optional<juce::String> refusedBits (OutputFormat format, int bits);

/** Whether a file was written, or why not. */
struct WriteResult
{
    bool succeeded = false;
    juce::String error;   // one line saying why, when it did not succeed

    static WriteResult success() { return { true, {} }; }
    static WriteResult failure (const juce::String& why) { return { false, why }; }
};

/** Writes an audio file under a hidden temporary name beside the target and moves it into place
    only when commit() succeeds, so a failed or interrupted render never leaves a partial file
    and never touches an existing one. The temporary file is deleted if commit() is not reached. */
class AudioFileWriter
{
public:
    AudioFileWriter() = default;
    ~AudioFileWriter();

    WriteResult open (const juce::File& target, double sampleRate, int numChannels, int bitsPerSample,
                      OutputFormat format = OutputFormat::wav);
    bool write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** Finishes the file and renames it to the target. An existing target is replaced only
        when `overwrite` is true. */
    WriteResult commit (bool overwrite);

private:
    juce::File target;
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool floatWav = false;   // its header is completed on commit

    JUCE_DECLARE_NON_COPYABLE (AudioFileWriter)
};

/** A whole file in memory, or why it could not be read. */
struct AudioFileContents
{
    bool succeeded = false;
    juce::String error;                // one line saying why, when it did not succeed
    juce::AudioBuffer<float> samples;  // for a truncated file, the samples present
    double sampleRate = 0.0;
};

/** Reads a whole file into memory (for the demo's measurements and for tests). */
AudioFileContents readAudioFile (const juce::File& file);

/** Writes a whole buffer as WAV through AudioFileWriter. */
WriteResult writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                          int bitsPerSample, bool overwrite);

} // namespace kx3::render
