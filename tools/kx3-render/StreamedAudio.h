#pragma once

#include <juce_core/juce_core.h>

namespace kx3::render
{
/** What a stream's first bytes say it holds. A pipe carries no file name, so the reader is
    chosen by content. */
enum class StreamContainer { unknown, wav, aiff, flac, ogg, mp3 };

StreamContainer containerOf (const void* head, size_t size);

/** The extension under which the reader for `container` opens a file (".wav", ...); empty for
    unknown. */
juce::String extensionFor (StreamContainer container);

/** Makes the length fields of a stream's header, copied whole into `file`, say what arrived.

    A writer into a pipe cannot go back to fill them in once it knows the length, so it writes a
    placeholder: sox 0x7ffff000 bytes of WAV data, a FORM of 2 GB and 0x1fc00000 frames of AIFF;
    ffmpeg 0xffffffff. In WAV and AIFF a length that the bytes present cannot hold, or none, is
    replaced by what is present; one that fits is kept, since chunks may follow the samples.
    Other containers are left as they are. Returns why the file cannot be mended (a WAV stream
    past 4 GiB), or empty. */
juce::String fitHeaderToLength (const juce::File& file, StreamContainer container);

} // namespace kx3::render
