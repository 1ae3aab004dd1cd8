#pragma once

#include <juce_core/juce_core.h>

namespace kx3::render
{
/** Collects what the processor writes with juce::Logger::writeToLog on the calling thread.

    The processor reports a refused state only through the log, so each render job captures the
    lines written while it restores a state. JUCE's logger is one global object; the capture is
    kept per thread so that parallel jobs each see only their own messages. Lines written on a
    thread with no capture active go to stderr. */
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    const juce::StringArray& getLines() const noexcept { return lines; }

    /** Makes the capturing logger the current one. Call once before starting threads; the
        constructor also calls it. */
    static void installLogger();

private:
    juce::StringArray lines;
    LogCapture* previous = nullptr;

    JUCE_DECLARE_NON_COPYABLE (LogCapture)
};

} // namespace kx3::render
