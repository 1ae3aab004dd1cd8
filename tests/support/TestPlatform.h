#pragma once

// What the tests can count on, by the platform they were built for; the one place that asks.

namespace kx3::test
{
#if defined (_WIN32)
/** The Windows build's tests run under Wine on the Linux build machine. A Windows process there
    cannot start the machine's Linux programs (lame, ffmpeg), so tests that make their input with
    one skip and say so; the Windows stage's kx3-render checks make those inputs beforehand. */
inline constexpr bool canRunBuildMachinePrograms = false;
#else
inline constexpr bool canRunBuildMachinePrograms = true;
#endif

inline constexpr const char* whyBuildMachineProgramsDoNotRun =
    "the Windows build's tests run under Wine, where a Windows process cannot start the build machine's "
    "Linux programs (lame, ffmpeg); kx3_render_exe_under_wine covers MP3 input for the Windows build";
} // namespace kx3::test
