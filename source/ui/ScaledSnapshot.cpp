/*
 * Paints a component into a software image whose sides are its own sides times the scale, rounded,
 * under one uniform scale transform.
 */
#include "ScaledSnapshot.h"

namespace kx3
{
juce::Image drawAtDisplayScale (juce::Component& component, float scale)
{
    const auto width = juce::jmax (1, juce::roundToInt ((float) component.getWidth() * scale));
    const auto height = juce::jmax (1, juce::roundToInt ((float) component.getHeight() * scale));

    // An opaque component fills every pixel, so its image needs no alpha channel; the image starts
    // cleared.
    juce::Image image (component.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, width, height, true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);

    if (scale != 1.0f)
        g.addTransform (juce::AffineTransform::scale (scale));

    // Draws the component's children too, not only its own paint.
    component.paintEntireComponent (g, true);
    return image;
}
} // namespace kx3
