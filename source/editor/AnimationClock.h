#pragma once

#include <juce_core/juce_core.h>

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

} // namespace kx3
