#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kx3::render
{
/** Opens WAV, AIFF, FLAC or Ogg Vorbis; null with `error` set when the file cannot be read. */
std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file, juce::String& error);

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

/** Reads a whole file into memory (for the demo's measurements and for tests). */
bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error);

/** Writes a whole buffer as WAV through WavFileWriter. */
bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                   int bitsPerSample, bool overwrite, juce::String& error);

} // namespace kx3::render
