#include "LayerCache.h"

#include <cmath>

namespace kx3
{
LayerCache::Placement LayerCache::placeOnDevicePixels (const juce::Component& owner, juce::Rectangle<int> area, float scale)
{
    const auto* top = owner.getTopLevelComponent();
    auto ownerInTop = juce::Point<float>();

    if (top != nullptr && top != &owner)
    {
        // A transform between the owner and the top-level component (an editor shown larger
        // scales its children) is already part of the Graphics' scale: the owner's origin is
        // counted in the owner's own units, exactly its position in the top when there is none.
        const auto ownerUnitInTop = top->getLocalArea (&owner, juce::Rectangle<float> (1.0f, 1.0f));
        ownerInTop = ownerUnitInTop.getPosition() / ownerUnitInTop.getWidth();
    }

    Placement placement;
    placement.ownerOrigin = ownerInTop * scale;

    // The area's corners on the device; the image takes every pixel they touch.
    const auto left = (ownerInTop.x + (float) area.getX()) * scale, top_ = (ownerInTop.y + (float) area.getY()) * scale;
    const auto right = (ownerInTop.x + (float) area.getRight()) * scale, bottom = (ownerInTop.y + (float) area.getBottom()) * scale;

    // A corner within a thousandth of a pixel of a pixel's edge lies on it: float rounding of
    // the scale, not a real offset.
    const auto snap = [] (float v) { const auto r = std::round (v); return std::abs (v - r) < 1.0e-3f ? r : v; };
    const auto x0 = std::floor (snap (left)), y0 = std::floor (snap (top_));
    const auto x1 = std::ceil (snap (right)), y1 = std::ceil (snap (bottom));

    placement.devicePixels = juce::Rectangle<int> ((int) x0, (int) y0, juce::jmax (1, (int) (x1 - x0)), juce::jmax (1, (int) (y1 - y0)));
    placement.subPixelOffset = { snap (left) - x0, snap (top_) - y0 };
    placement.wholeEnd = snap (right) == x1 && snap (bottom) == y1;
    return placement;
}

void LayerCache::prepare (juce::Rectangle<int> area, float scale, const Placement& placement)
{
    const auto width = placement.devicePixels.getWidth();
    const auto height = placement.devicePixels.getHeight();

    // Software pixels: the layer is composited by the same renderer that would have drawn it.
    if (image.isNull() || image.getWidth() != width || image.getHeight() != height)
        image = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    else
        image.clear (image.getBounds());

    imageArea = area;
    imageScale = scale;
    imagePlacement = placement;
}

void LayerCache::keepShownCopy()
{
    if (! opaque || ! imagePlacement.coversWholePixels())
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
    // An opaque layer whose edges fall inside pixels shares those pixels with what lies beneath:
    // it is blended there, as drawing it directly would.
    const auto& shown = opaque && imagePlacement.coversWholePixels() ? opaqueCopy : image;

    if (imageScale == 1.0f)
    {
        g.drawImageAt (shown, imageArea.getX(), imageArea.getY());
        return;
    }

    // Image pixel (0, 0) onto device pixel devicePixels.getPosition(), in the owner's coordinates;
    // the renderer sees a whole-pixel translation and copies.
    const auto corner = (imagePlacement.devicePixels.getPosition().toFloat() - imagePlacement.ownerOrigin) / imageScale;
    g.drawImageTransformed (shown, juce::AffineTransform::scale (1.0f / imageScale).translated (corner));
}

} // namespace kx3
