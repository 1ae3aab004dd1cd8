/*
 * Writes the tool's text to the standard streams and draws a one-line progress bar on stderr.
 * Every public writer takes the one mutex. Each call that prints a line first erases a visible bar
 * with a carriage return and an erase-to-end-of-line escape, so a result or warning never lands in
 * the middle of the bar; the next progress call draws it again. Quiet mode drops results, warnings
 * and the bar, but errors are still printed.
 */
#include "Console.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace kx3::render
{
namespace
{
    constexpr int barWidth = 30;
    constexpr int maxLabelLength = 36;
    constexpr juce::uint32 redrawIntervalMs = 100;
}

// The bar is never shown in quiet mode, whatever showProgress says.
Console::Console (bool isQuiet, bool showProgress, bool resultsOnStderr)
    : quiet (isQuiet), showBar (showProgress && ! isQuiet), resultsToStderr (resultsOnStderr)
{
}

bool Console::stderrIsTerminal()
{
    return isatty (STDERR_FILENO) != 0;
}

void Console::clearBarLocked()
{
    if (barVisible)
    {
        std::cerr << "\r\033[K" << std::flush;
        barVisible = false;
    }
}

void Console::result (const juce::String& line)
{
    if (quiet)
        return;

    const std::lock_guard<std::mutex> guard (lock);
    clearBarLocked();
    (resultsToStderr ? std::cerr : std::cout) << line << std::endl;
}

void Console::warning (const juce::String& line)
{
    if (quiet)
        return;

    const std::lock_guard<std::mutex> guard (lock);
    clearBarLocked();
    std::cerr << "kx3-render: warning: " << line << std::endl;
}

void Console::error (const juce::String& line)
{
    const std::lock_guard<std::mutex> guard (lock);
    clearBarLocked();
    std::cerr << "kx3-render: " << line << std::endl;
}

void Console::progress (double fraction, const juce::String& label)
{
    if (! showBar)
        return;

    const std::lock_guard<std::mutex> guard (lock);
    const int permille = juce::jlimit (0, 1000, (int) (fraction * 1000.0));
    const auto now = juce::Time::getMillisecondCounter();

    // The first draw, and the first after a line cleared the bar, always happens. A visible bar is
    // redrawn only when the tenth-of-a-percent value changed and at least 100 ms have passed. The
    // unsigned subtraction stays correct when the millisecond counter wraps.
    if (barVisible && (permille == lastPermille || now - lastDrawMs < redrawIntervalMs))
        return;

    lastPermille = permille;
    lastDrawMs = now;

    // E.g. fraction 0.456 gives permille 456, 456 * 30 / 1000 = 13 filled cells, and 45 shown as
    // the percentage.
    const int filled = permille * barWidth / 1000;
    // A long label keeps its end: three dots and the last 33 characters, 36 in all.
    auto shortLabel = label.length() > maxLabelLength ? "..." + label.getLastCharacters (maxLabelLength - 3) : label;

    std::cerr << "\r\033[K[" << juce::String::repeatedString ("#", filled)
              << juce::String::repeatedString ("-", barWidth - filled) << "] "
              << juce::String (permille / 10).paddedLeft (' ', 3) << "%  " << shortLabel << std::flush;
    barVisible = true;
}

void Console::clearProgress()
{
    const std::lock_guard<std::mutex> guard (lock);
    clearBarLocked();
}

} // namespace kx3::render
