#pragma once

// What the command line and the console look like to kx3-render on each platform; the one place
// that asks which platform this is.

#include <juce_core/juce_core.h>

#if defined (_WIN32)
 #include <juce_events/juce_events.h>
 #include <windows.h>
#endif

namespace kx3::render::platform
{
/** The arguments as the user typed them. Windows hands main() its arguments in the local code
    page, which cannot hold every file name; JUCE reads the wide command line instead. */
inline juce::StringArray commandLineArguments ([[maybe_unused]] int argc, [[maybe_unused]] char* argv[])
{
   #if defined (_WIN32)
    return juce::JUCEApplicationBase::getCommandLineParameterArray();
   #else
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return arguments;
   #endif
}

/** Lets the console show what kx3-render writes: UTF-8 text (the en dash of "6.0–9.0 s") and the
    progress bar's terminal sequences, which a Windows console takes only when asked to. */
inline void prepareConsole()
{
   #if defined (_WIN32)
    SetConsoleOutputCP (CP_UTF8);

    for (auto stream : { STD_OUTPUT_HANDLE, STD_ERROR_HANDLE })
    {
        const auto handle = GetStdHandle (stream);
        DWORD mode = 0;

        if (handle != INVALID_HANDLE_VALUE && GetConsoleMode (handle, &mode))
            SetConsoleMode (handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
   #endif
}
} // namespace kx3::render::platform
