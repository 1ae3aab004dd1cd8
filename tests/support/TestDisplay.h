#pragma once

// The tests' windows and screen, one implementation a platform: BareXServer.cpp on Linux,
// TestDisplayWindows.cpp on Windows (cmake/Platform.cmake chooses).

/** Prepares the display for the test's windows. On Linux it lets windows open on a bare virtual
    X server (Xvfb without a window manager), which lacks the window-manager atoms that JUCE
    looks up only if they exist, and keeps X protocol errors from ending the test process, as a
    desktop application does. Called by the tests' main() before JUCE starts; does nothing
    without a display. */
void prepareTestDisplay();

/** True when windows can be shown (on Linux: DISPLAY names a running X server). A test that shows
    a window through a loaded plug-in skips without one: the plug-in's own windowing code has no
    fallback and would crash the test process. */
bool hasDisplay();

#include <juce_graphics/juce_graphics.h>

/** What the screen shows in a rectangle of the screen, windows of other clients (such as a
    plug-in's own editor window) included; a null image without a display. */
juce::Image captureScreenArea (juce::Rectangle<int> area);
