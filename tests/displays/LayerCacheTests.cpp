#include "ui/LayerCache.h"

#include <gtest/gtest.h>

// An opaque layer is shown from a copy without alpha; it must show the very pixels the layer's
// own image shows when blended, as every layer is shown otherwise.
namespace
{
void drawOpaqueLayer (juce::Graphics& g, juce::uint8 shade)
{
    g.fillAll (juce::Colour (0xff102030));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x80ff8000).withAlpha (shade), 3.0f, 2.0f,
                                             juce::Colour (0x2000c0ff), 50.0f, 37.0f, false));
    g.fillEllipse (4.5f, 3.25f, 40.0f, 28.0f);
    g.setColour (juce::Colour (0xc0ffffff));
    g.drawLine (0.0f, 35.0f, 60.0f, 2.0f, 1.5f);
}

juce::Image picture (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff405060));   // what lies beneath, which an opaque layer hides
    return image;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
} // namespace

TEST (LayerCache, AnOpaqueLayerShowsTheSamePixelsAsABlendedOneAndFollowsItsKey)
{
    kx3::LayerCache cache (true), blended;
    const juce::Rectangle<int> area (0, 0, 60, 40);

    // The layer's owner, where the pictures draw it.
    juce::Component window, owner;
    window.setBounds (0, 0, 80, 60);
    window.addChildComponent (owner);
    owner.setBounds (area.translated (7, 11));

    for (const juce::uint8 shade : { 255, 90, 90, 17 })
    {
        auto blendedPicture = picture (80, 60);
        auto cached = picture (80, 60);

        {
            juce::Graphics g (blendedPicture);
            g.setOrigin (7, 11);
            blended.draw (g, owner, area, shade, [shade] (juce::Graphics& layer) { drawOpaqueLayer (layer, shade); });
        }

        {
            juce::Graphics g (cached);
            g.setOrigin (7, 11);
            cache.draw (g, owner, area, shade, [shade] (juce::Graphics& layer) { drawOpaqueLayer (layer, shade); });
        }

        EXPECT_TRUE (samePixels (blendedPicture, cached)) << "shade " << (int) shade;
    }
}
