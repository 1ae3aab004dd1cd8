#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kx3::test
{
/** Mouse events delivered through a window's peer, as the window system delivers them, so that
    what lies under the pointer decides who takes the press. Each press comes long after the last,
    so that no two make a double click unless asked. Positions are those of the editor's standard
    size, multiplied by `scale` for a window shown larger; times are of its own clock. */
class WindowMouse
{
public:
    explicit WindowMouse (juce::ComponentPeer* windowPeer = nullptr) : peer (windowPeer) {}

    void setPeer (juce::ComponentPeer* windowPeer) noexcept { peer = windowPeer; }

    /** The button pressed or released at a position, `afterMs` after the previous event. */
    void send (juce::Point<float> at, bool buttonDown, juce::int64 afterMs)
    {
        time += afterMs;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at * scale,
                                buttonDown ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, 0.0f, time);
    }

    /** Press, move there in steps with the button held, release. */
    void drag (juce::Point<float> from, juce::Point<float> to)
    {
        send (from, true, 5000);

        for (int step = 1; step <= 8; ++step)
            send (from + (to - from) * ((float) step / 8.0f), true, 16);

        send (to, false, 16);
    }

    void click (juce::Point<float> at)
    {
        send (at, true, 5000);
        send (at, false, 40);
    }

    void doubleClick (juce::Point<float> at)
    {
        click (at);
        send (at, true, 60);
        send (at, false, 40);
    }

    juce::ComponentPeer* peer;
    float scale = 1.0f;
    juce::int64 time = 100000;
};
} // namespace kx3::test
