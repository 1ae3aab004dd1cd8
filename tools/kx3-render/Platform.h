#pragma once

// What the command line and the console look like to kx3-render on each platform; the one place
// that asks which platform this is.

#include <juce_core/juce_core.h>

#include <cstdio>

#if defined (_WIN32)
 #include <juce_events/juce_events.h>
 #include <windows.h>
 #include <fcntl.h>
 #include <io.h>
#else
 #include <csignal>
 #include <unistd.h>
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

/** Whether a standard stream is a terminal, where no audio is to be read or written. */
inline bool isTerminal (std::FILE* stream)
{
   #if defined (_WIN32)
    return _isatty (_fileno (stream)) != 0;
   #else
    return isatty (fileno (stream)) != 0;
   #endif
}

/** Audio through standard input or output passes byte for byte: Windows opens them in text mode,
    which would turn every 0x0a byte written into 0x0d 0x0a. */
inline void useBinaryMode (std::FILE* stream)
{
   #if defined (_WIN32)
    _setmode (_fileno (stream), _O_BINARY);
   #else
    (void) stream;
   #endif
}

/** A reader that closes its end of the pipe early would end the process with SIGPIPE before it
    could say so; ignored, the write fails with EPIPE and the render reports it. Windows has no
    such signal: the write fails as it is. */
inline void reportBrokenPipesAsWriteErrors()
{
   #if ! defined (_WIN32)
    std::signal (SIGPIPE, SIG_IGN);
   #endif
}
} // namespace kx3::render::platform
