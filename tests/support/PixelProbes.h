#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace kx3::test
{
/** The component and its children painted over a plain backdrop, as the window shows it over
    whatever lies beneath. */
inline juce::Image paintOver (juce::Colour backdrop, juce::Component& component)
{
    juce::Image image (juce::Image::RGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (backdrop);
    component.paintEntireComponent (g, true);
    return image;
}

/** KX3_TEST_IMAGES=<folder> keeps a picture a test compared or probed, to be looked at. */
inline void writeForLooking (const juce::Image& image, const juce::String& name)
{
    if (const auto* folder = std::getenv ("KX3_TEST_IMAGES"))
    {
        const auto file = juce::File (folder).getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

/** Passes when red, green and blue each lie within `tolerance` of the expected colour's. */
inline ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance)
{
    const auto d = std::max ({ std::abs (actual.getRed() - expected.getRed()),
                               std::abs (actual.getGreen() - expected.getGreen()),
                               std::abs (actual.getBlue() - expected.getBlue()) });

    if (d <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is " << d << " away from "
                                         << expected.toDisplayString (true);
}
} // namespace kx3::test
