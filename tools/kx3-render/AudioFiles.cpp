#include "AudioFiles.h"

namespace kx3::render
{
std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file, juce::String& error)
{
    if (! file.exists())
    {
        error = "no such file";
        return nullptr;
    }

    if (file.isDirectory())
    {
        error = "is a directory, not an audio file";
        return nullptr;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        error = "not a readable WAV, AIFF, FLAC or Ogg Vorbis file";
        return nullptr;
    }

    return reader;
}

WavFileWriter::~WavFileWriter()
{
    writer.reset();   // close the stream before the temporary file is deleted
}

bool WavFileWriter::open (const juce::File& targetFile, double sampleRate, int numChannels, int bitsPerSample, juce::String& error)
{
    target = targetFile;

    if (! target.getParentDirectory().isDirectory())
    {
        error = "cannot write " + target.getFullPathName() + ": the directory does not exist";
        return false;
    }

    temporary = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
    auto stream = temporary->getFile().createOutputStream();

    if (stream == nullptr || stream->failedToOpen())
    {
        error = "cannot write in " + target.getParentDirectory().getFullPathName();
        return false;
    }

    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));

    if (writer == nullptr)
    {
        error = "cannot write a " + juce::String (bitsPerSample) + "-bit WAV file at " + juce::String (sampleRate) + " Hz";
        return false;
    }

    stream.release();   // the writer owns it now
    return true;
}

bool WavFileWriter::write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, startSample, numSamples);
}

bool WavFileWriter::commit (bool overwrite, juce::String& error)
{
    if (writer == nullptr || temporary == nullptr)
    {
        error = "nothing was written";
        return false;
    }

    writer.reset();   // writes the final header and closes the file

    if (target.exists() && ! overwrite)
    {
        error = target.getFullPathName() + " already exists (use --force to overwrite it)";
        return false;
    }

    if (! temporary->overwriteTargetFileWithTemporary())
    {
        error = "cannot move the finished file to " + target.getFullPathName();
        return false;
    }

    temporary.reset();
    return true;
}

bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error)
{
    auto reader = openAudioFile (file, error);

    if (reader == nullptr)
        return false;

    if (reader->lengthInSamples > std::numeric_limits<int>::max())
    {
        error = "too long to read into memory";
        return false;
    }

    const int length = (int) reader->lengthInSamples;
    buffer.setSize ((int) reader->numChannels, length);
    sampleRate = reader->sampleRate;

    if (! reader->read (&buffer, 0, length, 0, true, true))
    {
        error = "read error";
        return false;
    }

    return true;
}

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                   int bitsPerSample, bool overwrite, juce::String& error)
{
    if (file.exists() && ! overwrite)
    {
        error = file.getFullPathName() + " already exists (use --force to overwrite it)";
        return false;
    }

    WavFileWriter writer;

    if (! writer.open (file, sampleRate, buffer.getNumChannels(), bitsPerSample, error))
        return false;

    if (! writer.write (buffer, 0, buffer.getNumSamples()))
    {
        error = "write error (disk full?)";
        return false;
    }

    return writer.commit (overwrite, error);
}

} // namespace kx3::render
