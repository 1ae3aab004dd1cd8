#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace kx3::render
{
/** Standard input copied whole into a temporary file, which the readers can open and seek as
    often as they need (finding the noise, learning, rendering), without ever holding the stream
    in memory. The file carries the extension of what arrived, is mended where a writer into a
    pipe could not fill in the length, and is deleted with this object. */
class SpooledInput
{
public:
    /** Reads standard input to its end. */
    static SpooledInput fromStandardInput();

    bool succeeded() const noexcept { return file != nullptr; }
    const juce::String& getError() const noexcept { return error; }
    juce::File getFile() const { return file != nullptr ? file->getFile() : juce::File(); }

private:
    std::unique_ptr<juce::TemporaryFile> file;
    juce::String error;
};

/** Where no audio is to be read or written. */
bool standardInputIsTerminal();
bool standardOutputIsTerminal();

/** Copies a finished audio file to standard output; returns why it could not be (the reader
    closed the pipe), or empty. */
juce::String copyToStandardOutput (const juce::File& file);

} // namespace kx3::render
