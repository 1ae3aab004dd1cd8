#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kx3
{
/** Fills paths with radial gradients straight into a software ARGB image, pixel for pixel as
    `juce::Graphics::fillPath` does with the same gradient fill on an untransformed Graphics of
    that image (its edge table, colour table, distances and blending), but two pixels at a time:
    the renderer's own loop takes a square root per pixel, one after the other, and the knobs'
    glow spends most of its repaint there. */
class RadialGradientFill
{
public:
    /** `gradient` must be radial; the image must be a software ARGB image. */
    void fill (juce::Image& image, const juce::Path& path, const juce::ColourGradient& gradient);

    /** The same from the edge table of a path already laid out in the image's pixels. */
    void fill (const juce::Image::BitmapData& pixels, const juce::EdgeTable& shape, const juce::ColourGradient& gradient);

private:
    std::vector<juce::PixelARGB> table;   // kept, so that a fill allocates only when it outgrows it
};
} // namespace kx3
