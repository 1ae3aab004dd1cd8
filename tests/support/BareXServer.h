#pragma once

/** A bare virtual X server (Xvfb without a window manager) lacks the window-manager atoms that
    JUCE looks up only if they exist, and JUCE's first window property write then fails fatally.
    Called by the tests' main() before JUCE starts; does nothing without a display. */
void prepareBareXServer();
