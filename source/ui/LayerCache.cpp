#include "LayerCache.h"

namespace kx3
{
void LayerCache::prepare (juce::Rectangle<int> area, float scale)
{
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

void LayerCache::keepShownCopy()
{
    if (! opaque)
        return;

    // Of a pixel at full opacity the copy keeps the colour exactly.
    if (opaqueCopy.isNull() || opaqueCopy.getBounds() != image.getBounds())
        opaqueCopy = juce::Image (juce::Image::RGB, image.getWidth(), image.getHeight(), false, juce::SoftwareImageType());

    const juce::Image::BitmapData from (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (opaqueCopy, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto* source = reinterpret_cast<const juce::PixelARGB*> (from.getLinePointer (y));
        auto* dest = reinterpret_cast<juce::PixelRGB*> (to.getLinePointer (y));

        for (int x = 0; x < image.getWidth(); ++x)
            dest[x].set (source[x]);
    }
}

void LayerCache::show (juce::Graphics& g) const
{
    const auto& shown = opaque ? opaqueCopy : image;

    if (imageScale == 1.0f)
        g.drawImageAt (shown, imageArea.getX(), imageArea.getY());
    else
        g.drawImageTransformed (shown, juce::AffineTransform::scale (1.0f / imageScale)
                                           .translated ((float) imageArea.getX(), (float) imageArea.getY()));
}

} // namespace kx3
