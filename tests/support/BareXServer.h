#pragma once

/** Lets windows open on a bare virtual X server (Xvfb without a window manager), which lacks
    the window-manager atoms that JUCE looks up only if they exist, and keeps X protocol errors
    from ending the test process, as a desktop application does. Called by the tests' main()
    before JUCE starts; does nothing without a display. */
void prepareBareXServer();

/** True when an X display could be opened (DISPLAY names a running server). A test that shows
    a window through a loaded plug-in skips without one: the plug-in's own windowing code has no
    fallback and would crash the test process. */
bool hasDisplay();

#include <juce_graphics/juce_graphics.h>

/** What the X server shows in a rectangle of the screen, windows of other clients (such as a
    plug-in's own editor window) included; a null image without a display. */
juce::Image captureScreenArea (juce::Rectangle<int> area);
