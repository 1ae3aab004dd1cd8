#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstring>

namespace kx3
{
/** A layer of a component that seldom changes, drawn once into an image at the display's pixel
    scale and copied from there until what it shows changes: its area, the scale, or the key its
    owner makes of whatever the layer depends on. */
class LayerCache
{
public:
    /** `opaqueLayer`: the layer covers every pixel of its area with full opacity. It is then
        shown from a copy without an alpha channel, which the renderer copies instead of
        blending, to the same pixels. */
    explicit LayerCache (bool opaqueLayer = false) noexcept : opaque (opaqueLayer) {}

    /** Draws the layer into `g`, first redrawing the image with `drawLayer (Graphics&)`, in the
        same coordinates as `g`, when it is out of date. */
    template <typename DrawLayer>
    void draw (juce::Graphics& g, juce::Rectangle<int> area, juce::uint64 key, DrawLayer&& drawLayer)
    {
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

        if (! valid || area != imageArea || scale != imageScale || key != imageKey)
        {
            prepare (area, scale);
            juce::Graphics layer (image);
            layer.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (scale));
            drawLayer (layer);
            keepShownCopy();
            imageKey = key;
            valid = true;
        }

        show (g);
    }

    /** Makes the next draw redraw the image. */
    void invalidate() noexcept { valid = false; }

private:
    void prepare (juce::Rectangle<int> area, float scale);
    void show (juce::Graphics& g) const;
    void keepShownCopy();

    bool opaque;
    juce::Image image, opaqueCopy;
    juce::Rectangle<int> imageArea;
    float imageScale = 0.0f;
    juce::uint64 imageKey = 0;
    bool valid = false;
};

/** A key from a float's bits, for layers that show a value. */
inline juce::uint64 keyOf (float value) noexcept
{
    juce::uint32 bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

} // namespace kx3
