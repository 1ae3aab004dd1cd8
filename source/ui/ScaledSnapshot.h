#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kx3
{
/** Draws `component` as a window on a display at `scale` (1.5 for 150 %) paints it: into an
    image of `scale` pixels per point, under exactly that scale. Component::createComponentSnapshot
    instead stretches each axis to whole pixels on its own (945 points at 150 % become 1418
    pixels, a scale of 1.50053 across and 1.5 down), which no display does. */
juce::Image drawAtDisplayScale (juce::Component& component, float scale);
} // namespace kx3
