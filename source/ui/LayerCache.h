#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstring>

namespace kx3
{
/** A layer of a component that seldom changes, drawn once into an image at the display's pixel
    scale and copied from there until what it shows changes: its area, the scale, or the key its
    owner makes of whatever the layer depends on.

    The image lies on whole device pixels. At a scale such as 1.25 or 1.5 a component's edge may
    fall inside a pixel; the layer is then drawn into the image with that same fraction of a
    pixel as offset and copied pixel for pixel, never resampled, so it looks exactly as sharp as
    the layer drawn directly. Where a pixel lies is reckoned from the owner's position in its
    top-level component, which is what a window or a snapshot of the top-level component paints
    from, in the owner's units when a transform scales it within the top. */
class LayerCache
{
public:
    /** `opaqueLayer`: the layer covers every pixel of its area with full opacity. Where its area
        falls on whole device pixels it is then shown from a copy without an alpha channel, which
        the renderer copies instead of blending, to the same pixels. */
    explicit LayerCache (bool opaqueLayer = false) noexcept : opaque (opaqueLayer) {}

    /** Draws the layer into `g`, the Graphics that `owner` paints with, first redrawing the image
        with `drawLayer (Graphics&)`, in the same coordinates as `g`, when it is out of date. */
    template <typename DrawLayer>
    void draw (juce::Graphics& g, const juce::Component& owner, juce::Rectangle<int> area, juce::uint64 key,
               DrawLayer&& drawLayer)
    {
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

        if (directDrawing)
        {
            drawLayer (g);
            return;
        }

        const auto placement = placeOnDevicePixels (owner, area, scale);

        if (! valid || area != imageArea || scale != imageScale || key != imageKey || placement != imagePlacement)
        {
            prepare (area, scale, placement);
            juce::Graphics layer (image);
            layer.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY())
                                    .scaled (scale)
                                    .translated (placement.subPixelOffset));
            drawLayer (layer);
            keepShownCopy();
            imageKey = key;
            valid = true;
        }

        show (g);
    }

    /** Makes the next draw redraw the image. */
    void invalidate() noexcept { valid = false; }

    /** While one exists, every layer is drawn straight into the Graphics it is shown in, as if
        there were no cache: what the cached pictures are compared with. Message thread only. */
    struct ScopedDirectDrawing
    {
        ScopedDirectDrawing() noexcept { directDrawing = true; }
        ~ScopedDirectDrawing() { directDrawing = false; }
    };

    /** Where the image goes: the device pixel of its top-left corner (counted from the owner's
        origin on the device), its size, and the fraction of a pixel by which the area starts
        inside that pixel. */
    struct Placement
    {
        juce::Point<float> ownerOrigin;          // the owner's origin, in device pixels
        juce::Rectangle<int> devicePixels;       // the image's pixels, from the device's origin
        juce::Point<float> subPixelOffset;       // where the area starts within the first pixel
        bool wholeEnd = true;                    // the area's far edges fall on pixel edges

        bool coversWholePixels() const noexcept  { return subPixelOffset.isOrigin() && wholeEnd; }

        // The offset and the far edges follow from these two.
        bool operator!= (const Placement& other) const noexcept
        {
            return ownerOrigin != other.ownerOrigin || devicePixels != other.devicePixels;
        }
    };

    static Placement placeOnDevicePixels (const juce::Component& owner, juce::Rectangle<int> area, float scale);

private:
    void prepare (juce::Rectangle<int> area, float scale, const Placement& placement);
    void show (juce::Graphics& g) const;
    void keepShownCopy();

    bool opaque;
    juce::Image image, opaqueCopy;
    juce::Rectangle<int> imageArea;
    float imageScale = 0.0f;
    Placement imagePlacement;
    juce::uint64 imageKey = 0;
    bool valid = false;

    inline static bool directDrawing = false;
};

/** A key from a float's bits, for layers that show a value. */
inline juce::uint64 keyOf (float value) noexcept
{
    juce::uint32 bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

} // namespace kx3
