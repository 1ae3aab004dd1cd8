/*
 * Moves audio between the standard streams and files. `SpooledInput::fromStandardInput` reads all
 * of standard input into a temporary file named with the extension of the container found in its
 * first chunk, so the input can be opened like any other file. `copyToStandardOutput` streams a
 * rendered file to standard output in the same 64 KiB chunks. Both turn each read, write or flush
 * failure into a one-line message.
 */
#include "StandardStreams.h"

#include "Platform.h"
#include "StreamedAudio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kx3::render
{
namespace
{
    constexpr size_t streamChunkBytes = 1 << 16;

    juce::String systemError (int code)
    {
        // An errno of 0 adds no parenthesised reason.
        return code != 0 ? " (" + juce::String (std::strerror (code)) + ")" : juce::String();
    }

    juce::String outputWriteError (int code)
    {
        // A closed reading end is named as such instead of through the system's generic text.
        return "cannot write the audio to standard output"
               + (code == EPIPE ? juce::String (" (broken pipe: the reading end was closed)") : systemError (code));
    }
} // namespace

bool standardInputIsTerminal()
{
    return platform::isTerminal (stdin);
}

bool standardOutputIsTerminal()
{
    return platform::isTerminal (stdout);
}

SpooledInput SpooledInput::fromStandardInput()
{
    SpooledInput spooled;
    platform::useBinaryMode (stdin);

    std::vector<char> chunk (streamChunkBytes);
    // The first chunk is read on its own, because the container is detected from its leading
    // bytes.
    size_t got = std::fread (chunk.data(), 1, chunk.size(), stdin);

    // Zero bytes is either a read error or an empty input, and `ferror` tells them apart.
    if (got == 0)
    {
        spooled.error = std::ferror (stdin) ? "cannot read standard input" + systemError (errno)
                                            : juce::String ("holds no readable sample");
        return spooled;
    }

    const auto container = containerOf (chunk.data(), got);

    if (container == StreamContainer::unknown)
    {
        spooled.error = "is not WAV, AIFF, FLAC, Ogg Vorbis or MP3; let ffmpeg decode it into the pipe:"
                        " ffmpeg -i INPUT -f wav - | kx3-render - -o OUTPUT";
        return spooled;
    }

    auto temporary = std::make_unique<juce::TemporaryFile> (extensionFor (container));

    {
        juce::FileOutputStream out (temporary->getFile());

        if (! out.openedOk())
        {
            spooled.error = "cannot spool standard input into " + temporary->getFile().getParentDirectory().getFullPathName()
                            + " (set TMPDIR to a writable directory)";
            return spooled;
        }

        // The do-while writes the chunk already read before reading the next, so the detection
        // chunk is spooled too.
        do
        {
            if (! out.write (chunk.data(), got))
            {
                spooled.error = "cannot spool standard input into " + temporary->getFile().getParentDirectory().getFullPathName()
                                + " (disk full?)";
                return spooled;
            }

            got = std::fread (chunk.data(), 1, chunk.size(), stdin);
        }
        while (got > 0);

        // After the loop, `ferror` separates a read failure from the normal end of input.
        if (std::ferror (stdin))
        {
            spooled.error = "cannot read standard input" + systemError (errno);
            return spooled;
        }

        // Flushing first lets the status report a write that failed only in the stream's buffer.
        out.flush();

        if (out.getStatus().failed())
        {
            spooled.error = "cannot spool standard input: " + out.getStatus().getErrorMessage();
            return spooled;
        }
    }

    // A non-empty text returned here is the error for this input.
    if (const auto error = fitHeaderToLength (temporary->getFile(), container); error.isNotEmpty())
    {
        spooled.error = error;
        return spooled;
    }

    // The temporary file now belongs to the returned object and lives as long as it does.
    spooled.file = std::move (temporary);
    return spooled;
}

juce::String copyToStandardOutput (const juce::File& file)
{
    platform::useBinaryMode (stdout);
    platform::reportBrokenPipesAsWriteErrors();

    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return "cannot read back the rendered audio from " + file.getFullPathName();

    std::vector<char> chunk (streamChunkBytes);

    for (;;)
    {
        const auto got = in.read (chunk.data(), (int) chunk.size());

        if (got <= 0)
            break;

        // `errno` is cleared before each write, so a failure reports its own cause rather than an
        // earlier one.
        errno = 0;

        if (std::fwrite (chunk.data(), 1, (size_t) got, stdout) != (size_t) got)
            return outputWriteError (errno);
    }

    errno = 0;

    // Data still buffered in stdout can fail only at this flush, so its result is checked too.
    if (std::fflush (stdout) != 0)
        return outputWriteError (errno);

    return {};
}

} // namespace kx3::render
