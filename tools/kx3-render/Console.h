#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace kx3::render
{
/** The tool's output: results on stdout, warnings and errors on stderr, and a progress bar on
    stderr when it is a terminal. Safe to call from several render threads; a line printed while
    the bar is shown clears the bar first, and the next progress update draws it again. */
class Console
{
public:
    /** `quiet` keeps only errors; `showProgress` is normally whether stderr is a terminal.
        `resultsToStderr` keeps stdout for the audio when it goes there. */
    Console (bool quiet, bool showProgress, bool resultsToStderr = false);

    static bool stderrIsTerminal();

    void result (const juce::String& line);
    void warning (const juce::String& line);
    void error (const juce::String& line);

    /** Draws the bar for an overall fraction 0..1, at most a few times per second. */
    void progress (double fraction, const juce::String& label);
    void clearProgress();

    bool isQuiet() const noexcept { return quiet; }

private:
    void clearBarLocked();

    const bool quiet, showBar, resultsToStderr;
    std::mutex lock;
    bool barVisible = false;
    juce::uint32 lastDrawMs = 0;
    int lastPermille = -1;
};

} // namespace kx3::render
