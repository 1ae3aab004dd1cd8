#include "StreamedAudio.h"

#include <cstring>

namespace kx3::render
{
namespace
{
    bool startsWith (const juce::uint8* bytes, size_t size, size_t at, const char* tag)
    {
        const auto length = std::strlen (tag);
        return at + length <= size && std::memcmp (bytes + at, tag, length) == 0;
    }

    /** Chunk sizes and fields at fixed places, patched in place with the file's own byte order. */
    class HeaderPatcher
    {
    public:
        explicit HeaderPatcher (const juce::File& f) : input (f), output (f) {}

        bool opened() const { return input.openedOk() && output.openedOk(); }
        juce::int64 size() { return input.getTotalLength(); }

        bool readId (juce::int64 at, char (&id)[4])
        {
            return input.setPosition (at) && input.read (id, 4) == 4;
        }

        juce::uint32 read32 (juce::int64 at, bool bigEndian)
        {
            juce::uint8 b[4] {};

            if (! input.setPosition (at) || input.read (b, 4) != 4)
                return 0;

            return bigEndian ? juce::ByteOrder::bigEndianInt (b) : juce::ByteOrder::littleEndianInt (b);
        }

        juce::uint16 read16 (juce::int64 at, bool bigEndian)
        {
            juce::uint8 b[2] {};

            if (! input.setPosition (at) || input.read (b, 2) != 2)
                return 0;

            return bigEndian ? juce::ByteOrder::bigEndianShort (b) : juce::ByteOrder::littleEndianShort (b);
        }

        bool write32 (juce::int64 at, juce::uint32 value, bool bigEndian)
        {
            const auto stored = bigEndian ? juce::ByteOrder::swapIfLittleEndian (value) : juce::ByteOrder::swapIfBigEndian (value);
            return write (at, &stored, sizeof (stored));
        }

        /** Written through at once, so that the next read sees it. */
        bool write (juce::int64 at, const void* data, size_t count)
        {
            if (! output.setPosition (at) || ! output.write (data, count))
                return false;

            output.flush();
            return output.getStatus().wasOk();
        }

    private:
        juce::FileInputStream input;
        juce::FileOutputStream output;   // an existing file is opened for update: writes replace bytes in place
    };

    /** The first chunk named `id` from `at` on: where its header starts, or -1. */
    juce::int64 findChunk (HeaderPatcher& patcher, juce::int64 at, const char* id, bool bigEndian)
    {
        while (at + 8 <= patcher.size())
        {
            char chunkId[4];

            if (! patcher.readId (at, chunkId))
                return -1;

            if (std::memcmp (chunkId, id, 4) == 0)
                return at;

            const auto size = (juce::int64) patcher.read32 (at + 4, bigEndian);
            at += 8 + size + (size & 1);
        }

        return -1;
    }

    /** Sets the field at `at` to `present` when it claims more or says nothing; a WAV header's
        32-bit sizes cannot say more than 4 GiB. */
    bool fitField (HeaderPatcher& patcher, juce::int64 at, juce::int64 present, bool bigEndian)
    {
        const auto declared = (juce::int64) patcher.read32 (at, bigEndian);

        if (declared != 0 && declared <= present)
            return true;

        return patcher.write32 (at, (juce::uint32) std::min<juce::int64> (present, 0xffffffffLL), bigEndian);
    }

    juce::String fitWav (HeaderPatcher& patcher)
    {
        char riff[4];

        if (! patcher.readId (0, riff) || std::memcmp (riff, "RIFF", 4) != 0)
            return {};   // RF64 and BW64 give their sizes in a ds64 chunk: what the reader makes of them stands

        const auto data = findChunk (patcher, 12, "data", false);

        if (data < 0)
            return {};   // the reader says what is wrong with it

        const auto present = patcher.size() - (data + 8);

        if (present > 0xffffffffLL && patcher.read32 (data + 4, false) < present)
            return "holds more than 4 GiB of WAV samples, more than a WAV header can count; send FLAC through the pipe instead";

        if (! fitField (patcher, 4, patcher.size() - 8, false) || ! fitField (patcher, data + 4, present, false))
            return "cannot write the spooled copy of standard input";

        return {};
    }

    juce::String fitAiff (HeaderPatcher& patcher)
    {
        const auto comm = findChunk (patcher, 12, "COMM", true);
        const auto ssnd = findChunk (patcher, 12, "SSND", true);

        if (comm < 0 || ssnd < 0)
            return {};

        const auto channels = (juce::int64) patcher.read16 (comm + 8, true);
        const auto bits = (juce::int64) patcher.read16 (comm + 14, true);
        const auto offset = (juce::int64) patcher.read32 (ssnd + 8, true);
        const auto bytesPerFrame = channels * ((bits + 7) / 8);
        const auto soundBytes = patcher.size() - (ssnd + 8);

        if (bytesPerFrame <= 0 || soundBytes < 8 + offset)
            return {};

        const auto frames = (soundBytes - 8 - offset) / bytesPerFrame;

        if (! fitField (patcher, 4, patcher.size() - 8, true) || ! fitField (patcher, ssnd + 4, soundBytes, true)
            || ! fitField (patcher, comm + 10, frames, true))
            return "cannot write the spooled copy of standard input";

        return {};
    }
} // namespace

StreamContainer containerOf (const void* head, size_t size)
{
    const auto* b = static_cast<const juce::uint8*> (head);

    if ((startsWith (b, size, 0, "RIFF") || startsWith (b, size, 0, "RF64") || startsWith (b, size, 0, "BW64"))
        && startsWith (b, size, 8, "WAVE"))
        return StreamContainer::wav;

    if (startsWith (b, size, 0, "FORM") && (startsWith (b, size, 8, "AIFF") || startsWith (b, size, 8, "AIFC")))
        return StreamContainer::aiff;

    if (startsWith (b, size, 0, "fLaC"))
        return StreamContainer::flac;

    if (startsWith (b, size, 0, "OggS"))
        return StreamContainer::ogg;

    // An ID3v2 tag, or straight into the first frame's sync word.
    if (startsWith (b, size, 0, "ID3") || (size >= 2 && b[0] == 0xff && (b[1] & 0xe0) == 0xe0))
        return StreamContainer::mp3;

    return StreamContainer::unknown;
}

juce::String extensionFor (StreamContainer container)
{
    switch (container)
    {
        case StreamContainer::wav:  return ".wav";
        case StreamContainer::aiff: return ".aiff";
        case StreamContainer::flac: return ".flac";
        case StreamContainer::ogg:  return ".ogg";
        case StreamContainer::mp3:  return ".mp3";
        case StreamContainer::unknown: break;
    }

    return {};
}

juce::String fitHeaderToLength (const juce::File& file, StreamContainer container)
{
    // FLAC from a pipe carries no total either, but its reader then decodes the stream to count
    // the samples; Ogg and MP3 hold no total a writer would come back for.
    if (container != StreamContainer::wav && container != StreamContainer::aiff)
        return {};

    HeaderPatcher patcher (file);

    if (! patcher.opened())
        return "cannot open the spooled copy of standard input";

    if (container == StreamContainer::wav)
        return fitWav (patcher);

    return fitAiff (patcher);
}

} // namespace kx3::render
