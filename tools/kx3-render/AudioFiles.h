#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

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

/** Opens WAV, AIFF, FLAC or Ogg Vorbis. A file without a single readable sample is refused. */
OpenedAudioFile openAudioFile (const juce::File& file);

/** Writes a WAV file under a hidden temporary name beside the target and moves it into place
    only when commit() succeeds, so a failed or interrupted render never leaves a partial file
    and never touches an existing one. The temporary file is deleted if commit() is not reached. */
class WavFileWriter
{
public:
    WavFileWriter() = default;
    ~WavFileWriter();

    bool open (const juce::File& target, double sampleRate, int numChannels, int bitsPerSample, juce::String& error);
    bool write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** Finishes the file and renames it to the target. An existing target is replaced only
        when `overwrite` is true. */
    bool commit (bool overwrite, juce::String& error);

private:
    juce::File target;
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;

    JUCE_DECLARE_NON_COPYABLE (WavFileWriter)
};

/** Reads a whole file into memory (for the demo's measurements and for tests): the samples
    present, for a truncated file. */
bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error);

/** Writes a whole buffer as WAV through WavFileWriter. */
bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                   int bitsPerSample, bool overwrite, juce::String& error);

} // namespace kx3::render
