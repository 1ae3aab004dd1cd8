/*
 * Keeps one offscreen image of a drawn layer. prepare sizes an ARGB software image to the area
 * times the scale, at least 1 × 1, and reuses and clears it when the size is unchanged. It also
 * records the area and scale for show, which draws the image back at the area's origin, shrunk by
 * that scale.
 */
#include "LayerCache.h"

namespace kx3
{
void LayerCache::prepare (juce::Rectangle<int> area, float scale)
{
    // An area 100 × 40 at scale 1.5 gives a 150 × 60 image.
    const auto width = juce::jmax (1, juce::roundToInt ((float) area.getWidth() * scale));
    const auto height = juce::jmax (1, juce::roundToInt ((float) area.getHeight() * scale));

    // Software pixels: the layer is composited by the same renderer that would have drawn it.
    if (image.isNull() || image.getWidth() != width || image.getHeight() != height)
        image = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    else
        image.clear (image.getBounds());

    imageArea = area;
    imageScale = scale;
}

void LayerCache::show (juce::Graphics& g) const
{
    // An exact scale of 1 is drawn without resampling.
    if (imageScale == 1.0f)
        g.drawImageAt (image, imageArea.getX(), imageArea.getY());
    else
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / imageScale)
                                           .translated ((float) imageArea.getX(), (float) imageArea.getY()));
}

} // namespace kx3
