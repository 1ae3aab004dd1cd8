#include "AudioFiles.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace kx3::render
{
namespace
{
    bool hasId (const char* id, const char* expected) { return std::memcmp (id, expected, 4) == 0; }

    /** Walks a chunk list from the stream's position to the first chunk named `id`; returns where
        its body starts (past the 8-byte header), or -1. Sizes are little-endian in RIFF files and
        big-endian in IFF ones; a chunk of odd size is followed by a pad byte. */
    juce::int64 findChunkBody (juce::InputStream& in, const char* id, bool bigEndian)
    {
        for (;;)
        {
            const auto chunkStart = in.getPosition();
            char chunkId[4];

            if (in.read (chunkId, 4) != 4)
                return -1;

            const auto size = (juce::int64) (juce::uint32) (bigEndian ? in.readIntBigEndian() : in.readInt());

            if (hasId (chunkId, id))
                return chunkStart + 8;

            if (! in.setPosition (chunkStart + 8 + size + (size & 1)))
                return -1;
        }
    }

    /** Where the sample data of a WAVE file (RIFF, RF64 or BW64) starts; -1 when its chunks do
        not lead to any. Only the start is needed: the number of bytes present follows from the
        file's size. */
    juce::int64 wavDataStart (juce::InputStream& in)
    {
        char riff[4], wave[4];

        if (in.read (riff, 4) != 4 || ! (hasId (riff, "RIFF") || hasId (riff, "RF64") || hasId (riff, "BW64")))
            return -1;

        in.readInt();

        if (in.read (wave, 4) != 4 || ! hasId (wave, "WAVE"))
            return -1;

        return findChunkBody (in, "data", false);
    }

    /** The same for AIFF and AIFC: the sound data chunk says how far into it the samples begin. */
    juce::int64 aiffDataStart (juce::InputStream& in)
    {
        char form[4], type[4];

        if (in.read (form, 4) != 4 || ! hasId (form, "FORM"))
            return -1;

        in.readIntBigEndian();

        if (in.read (type, 4) != 4 || ! (hasId (type, "AIFF") || hasId (type, "AIFC")))
            return -1;

        const auto body = findChunkBody (in, "SSND", true);

        if (body < 0 || ! in.setPosition (body))
            return -1;

        return body + 8 + (juce::int64) (juce::uint32) in.readIntBigEndian();
    }

    /** Whole frames of uncompressed samples between the data's start and the end of the file. */
    juce::int64 uncompressedSamplesPresent (const juce::File& file, const juce::AudioFormatReader& reader, bool isWav)
    {
        juce::FileInputStream in (file);

        if (in.failedToOpen())
            return reader.lengthInSamples;

        const auto dataStart = isWav ? wavDataStart (in) : aiffDataStart (in);
        const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) (reader.bitsPerSample / 8);

        if (dataStart < 0 || bytesPerFrame <= 0)
            return reader.lengthInSamples;

        return juce::jmax ((juce::int64) 0, (in.getTotalLength() - dataStart) / bytesPerFrame);
    }

    /** FLAC keeps its total in the stream header; what is really there is what decodes. A frame
        cut off by the end of the file fails its checksum and is not counted, as no reader can
        give its samples. */
    juce::int64 flacSamplesDecodable (const juce::File& file, juce::int64 declared)
    {
        auto* decoder = FLAC__stream_decoder_new();

        if (decoder == nullptr)
            return declared;

        juce::int64 decoded = 0;

        const auto countFrame = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* total)
        {
            *static_cast<juce::int64*> (total) += frame->header.blocksize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        };
        const auto ignoreError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

        FLAC__stream_decoder_set_md5_checking (decoder, false);
        const bool opened = FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), countFrame, nullptr,
                                                            ignoreError, &decoded)
                            == FLAC__STREAM_DECODER_INIT_STATUS_OK;

        if (opened)
            FLAC__stream_decoder_process_until_end_of_stream (decoder);

        FLAC__stream_decoder_finish (decoder);
        FLAC__stream_decoder_delete (decoder);
        return opened ? decoded : declared;
    }

    /** What an MP3 file's frames decode to, per channel. The reader is let run on past what its
        header declares until the stream ends, and is read in steps of half an MPEG-1 frame (a
        whole MPEG-2 one), so that a step either decodes entirely or the stream ends at its start. */
    juce::int64 mp3SamplesDecodable (juce::AudioFormatReader& reader)
    {
        constexpr int step = 576;
        reader.lengthInSamples = std::numeric_limits<juce::int64>::max() / 2;
        constexpr int endOfStreamSilence = 1152;
        juce::AudioBuffer<float> scratch ((int) reader.numChannels, step);
        juce::int64 decoded = 0, trailingSilence = 0;

        while (reader.read (&scratch, 0, step, decoded, true, true))
        {
            decoded += step;

            int silent = 0;   // exactly zero on every channel, counted back from the step's end

            while (silent < step && [&] { for (int ch = 0; ch < scratch.getNumChannels(); ++ch)
                                              if (scratch.getSample (ch, step - 1 - silent) != 0.0f)
                                                  return false;
                                          return true; }())
                ++silent;

            trailingSilence = silent == step ? trailingSilence + step : silent;
        }

        // After the last frame the decoder hands out one frame of digital silence before it
        // reports the end; it is not in the file.
        return trailingSilence >= endOfStreamSilence ? decoded - endOfStreamSilence : decoded;
    }

    /** When the first MP3 frame holds a Xing or LAME "Info" header, whose frame count the reader
        takes for the length (at the offset JUCE's decoder looks: past the frame header and the
        side information), the samples per frame: 1152 for MPEG-1, 576 for MPEG-2 and 2.5 (at 24
        kHz and below), which the reader's count of 1152 per frame does not know. Otherwise 0. */
    int samplesPerCountedFrame (const juce::File& file)
    {
        juce::FileInputStream in (file);
        juce::MemoryBlock head;

        if (in.failedToOpen() || in.readIntoMemoryBlock (head, 1 << 16) < 10)
            return 0;

        const auto* b = static_cast<const juce::uint8*> (head.getData());
        const size_t size = head.getSize();
        size_t pos = 0;

        if (std::memcmp (b, "ID3", 3) == 0)   // an ID3v2 tag first: its size is in 7-bit bytes
            pos = 10 + (size_t) (((b[6] & 0x7f) << 21) | ((b[7] & 0x7f) << 14) | ((b[8] & 0x7f) << 7) | (b[9] & 0x7f));

        while (pos + 4 < size && ! (b[pos] == 0xff && (b[pos + 1] & 0xe0) == 0xe0))
            ++pos;

        if (pos + 4 >= size)
            return 0;

        const bool mpeg1 = ((b[pos + 1] >> 3) & 1) != 0;
        const bool mono = ((b[pos + 3] >> 6) & 3) == 3;
        const size_t tag = pos + 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
        const bool found = tag + 4 <= size && (std::memcmp (b + tag, "Xing", 4) == 0 || std::memcmp (b + tag, "Info", 4) == 0);

        return found ? (mpeg1 ? 1152 : 576) : 0;
    }

    /** JUCE writes a mono or stereo float WAV with the 16-byte format chunk of integer PCM, which
        sox warns about ("header missing extended part of fmt chunk"): a format other than PCM
        takes the 18-byte form, whose last field (the size of any extension) is 0 here, and a
        "fact" chunk with the frame count. This is the form sox writes itself; the extensible
        form, which would also name the speakers, makes sox warn as well. Both fit into the JUNK
        chunk that JUCE keeps in front of the format for an RF64 header, so the samples stay where
        they are. A header of another layout (RF64, which has the extended form already) is left
        as it is. */
    bool addExtendedFormatPart (const juce::File& file)
    {
        constexpr int headerBytes = 96;   // RIFF, WAVE, JUNK (52), fmt (16), then the data chunk
        juce::uint8 h[headerBytes + 8] {};

        {
            juce::FileInputStream in (file);

            if (in.failedToOpen() || in.read (h, (int) sizeof (h)) != (int) sizeof (h))
                return false;
        }

        const auto le32 = [&h] (int at) { return juce::ByteOrder::littleEndianInt (h + at); };
        const auto put32 = [&h] (int at, juce::uint32 v)
        {
            const auto stored = juce::ByteOrder::swapIfBigEndian (v);
            std::memcpy (h + at, &stored, sizeof (stored));
        };

        if (std::memcmp (h, "RIFF", 4) != 0 || std::memcmp (h + 12, "JUNK", 4) != 0 || le32 (16) != 52
            || std::memcmp (h + 72, "fmt ", 4) != 0 || le32 (76) != 16 || juce::ByteOrder::littleEndianShort (h + 80) != 3
            || std::memcmp (h + 96, "data", 4) != 0)
            return true;

        const auto blockAlign = (juce::uint32) juce::ByteOrder::littleEndianShort (h + 92);
        juce::uint8 format[16];
        std::memcpy (format, h + 80, 16);

        std::memset (h + 20, 0, 38);
        put32 (16, 38);
        std::memcpy (h + 58, "fact", 4);
        put32 (62, 4);
        put32 (66, blockAlign > 0 ? le32 (100) / blockAlign : 0);
        std::memcpy (h + 70, "fmt ", 4);
        put32 (74, 18);
        std::memcpy (h + 78, format, 16);
        h[94] = h[95] = 0;   // no extension

        juce::FileOutputStream out (file);
        return out.openedOk() && out.setPosition (0) && out.write (h, headerBytes) && (out.flush(), out.getStatus().wasOk());
    }

    bool isMp3 (const juce::AudioFormatReader& reader)
    {
        return reader.getFormatName() == juce::MP3AudioFormat().getFormatName();
    }

    /** How many of the samples per channel that `reader` declares are really in `file`; the
        declared number when the format cannot tell or the file is whole. */
    juce::int64 countSamplesPresent (const juce::File& file, juce::AudioFormatReader& reader)
    {
        const auto declared = reader.lengthInSamples;
        const auto format = reader.getFormatName();
        juce::int64 present = declared;

        if (format == juce::WavAudioFormat().getFormatName())
            present = uncompressedSamplesPresent (file, reader, true);
        else if (format == juce::AiffAudioFormat().getFormatName())
            present = uncompressedSamplesPresent (file, reader, false);
        else if (format == juce::FlacAudioFormat().getFormatName())
            present = flacSamplesDecodable (file, declared);

        // Ogg Vorbis declares no total: its length is read from the last page that is there.
        return juce::jlimit ((juce::int64) 0, declared, present);
    }
} // namespace

juce::String OpenedAudioFile::truncationText() const
{
    if (! isTruncated())
        return {};

    return "truncated: " + juce::String (samplesPresent()) + " of " + juce::String (declaredSamples) + " samples read";
}

OpenedAudioFile openAudioFile (const juce::File& file)
{
    OpenedAudioFile opened;

    if (! file.exists())
    {
        opened.error = "no such file";
        return opened;
    }

    if (file.isDirectory())
    {
        opened.error = "is a directory, not an audio file";
        return opened;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        opened.error = "not a readable WAV, AIFF, FLAC, Ogg Vorbis or MP3 file";

        // Another format (an .m4a, the sound of a video) is ffmpeg's to decode, into a pipe.
        if (! formats.findFormatForFileExtension (file.getFileExtension()))
            opened.error << "; let ffmpeg decode it into a pipe: ffmpeg -i '" << file.getFileName()
                         << "' -f wav - | kx3-render - -o OUTPUT";
        return opened;
    }

    opened.declaredSamples = reader->lengthInSamples;
    auto present = reader->lengthInSamples;

    if (isMp3 (*reader))
    {
        // With a Xing or Info header the reader takes its frame count for the length, and a file
        // cut short decodes fewer: that is truncation, as in the other formats. Without one the
        // length is only a guess from the file's size, and what decodes is the length.
        const auto decodable = mp3SamplesDecodable (*reader);

        if (const auto frameSize = samplesPerCountedFrame (file); frameSize > 0)
        {
            opened.declaredSamples = opened.declaredSamples / 1152 * frameSize;
            present = std::min (decodable, opened.declaredSamples);
        }
        else
        {
            present = decodable;
            opened.declaredSamples = decodable;
        }

        reader->lengthInSamples = opened.declaredSamples;
    }
    else
    {
        present = countSamplesPresent (file, *reader);
    }

    if (present <= 0)
    {
        opened.error = "holds no readable sample";

        if (opened.declaredSamples > 0)
            opened.error << " (truncated: 0 of " << juce::String (opened.declaredSamples) << " samples read)";

        return opened;
    }

    if (present < opened.declaredSamples)
        opened.reader = std::make_unique<juce::AudioSubsectionReader> (reader.release(), 0, present, true);
    else
        opened.reader = std::move (reader);

    return opened;
}

bool readsOnlyForwards (const juce::AudioFormatReader& reader)
{
    return isMp3 (reader);
}

std::optional<OutputFormat> outputFormatForName (const juce::File& file)
{
    if (file.hasFileExtension ("wav"))
        return OutputFormat::wav;

    if (file.hasFileExtension ("flac"))
        return OutputFormat::flac;

    if (file.hasFileExtension ("aif;aiff"))
        return OutputFormat::aiff;

    return std::nullopt;
}

std::optional<OutputFormat> outputFormatForWord (const juce::String& word)
{
    const auto lower = word.trim().toLowerCase();

    if (lower == "wav")
        return OutputFormat::wav;

    if (lower == "flac")
        return OutputFormat::flac;

    if (lower == "aiff" || lower == "aif")
        return OutputFormat::aiff;

    return std::nullopt;
}

juce::String extensionOf (OutputFormat format)
{
    switch (format)
    {
        case OutputFormat::flac: return ".flac";
        case OutputFormat::aiff: return ".aiff";
        case OutputFormat::wav:  break;
    }

    return ".wav";
}

juce::String nameOf (OutputFormat format)
{
    switch (format)
    {
        case OutputFormat::flac: return "FLAC";
        case OutputFormat::aiff: return "AIFF";
        case OutputFormat::wav:  break;
    }

    return "WAV";
}

int bitsWritten (OutputFormat format, int requestedBits)
{
    return format != OutputFormat::wav && requestedBits == 32 ? 24 : requestedBits;
}

std::optional<juce::String> refusedBits (OutputFormat format, int bits)
{
    if (format == OutputFormat::wav || bits == 16 || bits == 24)
        return std::nullopt;

    return "--bits " + juce::String (bits) + " cannot be written as " + nameOf (format) + ": it holds 16- or 24-bit"
           " integer samples (32-bit float is for WAV)";
}

AudioFileWriter::~AudioFileWriter()
{
    writer.reset();   // close the stream before the temporary file is deleted
}

WriteResult AudioFileWriter::open (const juce::File& targetFile, double sampleRate, int numChannels, int bitsPerSample,
                                   OutputFormat format)
{
    target = targetFile;
    floatWav = format == OutputFormat::wav && bitsPerSample == 32;

    if (! target.getParentDirectory().isDirectory())
        return WriteResult::failure ("cannot write " + target.getFullPathName() + ": the directory does not exist");

    temporary = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
    auto stream = temporary->getFile().createOutputStream();

    if (stream == nullptr || stream->failedToOpen())
        return WriteResult::failure ("cannot write in " + target.getParentDirectory().getFullPathName());

    if (format == OutputFormat::flac)
    {
        constexpr int flacDefaultCompression = 5;   // what the flac program itself uses
        writer.reset (juce::FlacAudioFormat().createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                                               bitsPerSample, {}, flacDefaultCompression));
    }
    else if (format == OutputFormat::aiff)
    {
        writer.reset (juce::AiffAudioFormat().createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                                               bitsPerSample, {}, 0));
    }
    else
    {
        writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                                              bitsPerSample, {}, 0));
    }

    if (writer == nullptr)
        return WriteResult::failure ("cannot write a " + juce::String (bitsPerSample) + "-bit " + nameOf (format) + " file at "
                                     + juce::String (sampleRate) + " Hz");

    stream.release();   // the writer owns it now
    return WriteResult::success();
}

bool AudioFileWriter::write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, startSample, numSamples);
}

WriteResult AudioFileWriter::commit (bool overwrite)
{
    if (writer == nullptr || temporary == nullptr)
        return WriteResult::failure ("nothing was written");

    writer.reset();   // writes the final header and closes the file

    if (floatWav && ! addExtendedFormatPart (temporary->getFile()))
        return WriteResult::failure ("cannot finish the header of " + target.getFullPathName());

    if (target.exists() && ! overwrite)
        return WriteResult::failure (target.getFullPathName() + " already exists (use --force to overwrite it)");

    if (! temporary->overwriteTargetFileWithTemporary())
        return WriteResult::failure ("cannot move the finished file to " + target.getFullPathName());

    temporary.reset();
    return WriteResult::success();
}

AudioFileContents readAudioFile (const juce::File& file)
{
    AudioFileContents contents;
    auto opened = openAudioFile (file);

    if (opened.reader == nullptr)
    {
        contents.error = opened.error;
        return contents;
    }

    auto& reader = opened.reader;

    if (reader->lengthInSamples > std::numeric_limits<int>::max())
    {
        contents.error = "too long to read into memory";
        return contents;
    }

    const int length = (int) reader->lengthInSamples;
    contents.samples.setSize ((int) reader->numChannels, length);
    contents.sampleRate = reader->sampleRate;

    if (! reader->read (&contents.samples, 0, length, 0, true, true))
    {
        contents.error = "read error";
        contents.samples.setSize (0, 0);
        return contents;
    }

    contents.succeeded = true;
    return contents;
}

WriteResult writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                          int bitsPerSample, bool overwrite)
{
    if (file.exists() && ! overwrite)
        return WriteResult::failure (file.getFullPathName() + " already exists (use --force to overwrite it)");

    AudioFileWriter writer;

    if (const auto opened = writer.open (file, sampleRate, buffer.getNumChannels(), bitsPerSample); ! opened.succeeded)
        return opened;

    if (! writer.write (buffer, 0, buffer.getNumSamples()))
        return WriteResult::failure ("write error (disk full?)");

    return writer.commit (overwrite);
}

} // namespace kx3::render
