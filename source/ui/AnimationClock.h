#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kx3
{
/** Where the animated controls read the time, in milliseconds. The system's counter in the
    plug-in; tests and the snapshot tool put their own clock here, so animation can be stepped to
    any moment without waiting for it. */
using AnimationClock = std::function<juce::uint32()>;

inline AnimationClock systemAnimationClock()
{
    return [] { return juce::Time::getMillisecondCounter(); };
}

/** A control that animates from the clock: the editor's tick asks it whether it would look any
    different now, and repaints it only then. */
class AnimatedControl : public juce::Component
{
public:
    /** True while an animation runs or when what the control shows has changed since it was
        last painted. */
    virtual bool needsRepaint() const = 0;
};

} // namespace kx3
