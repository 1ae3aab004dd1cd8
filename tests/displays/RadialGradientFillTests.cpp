#include "displays/RadialGradientFill.h"
#include "displays/ReductionKnob.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

// The knobs fill their glow with RadialGradientFill instead of the renderer; it must give the very
// pixels the renderer gives, or the glow would change with the way it is drawn.
namespace
{
juce::Image noisyBackground (int w, int h, bool opaque, juce::Random& random)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                                  (juce::uint8) random.nextInt (256),
                                                  (juce::uint8) (opaque ? 255 : random.nextInt (256))));

    return image;
}

juce::Colour randomColour (juce::Random& random)
{
    return juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                         (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256));
}

/** The first pixel at which the two images differ, as text, or empty when they are the same. */
std::string firstDifference (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return "at (" + std::to_string (x) + ", " + std::to_string (y) + "): "
                       + a.getPixelAt (x, y).toDisplayString (true).toStdString() + " against "
                       + b.getPixelAt (x, y).toDisplayString (true).toStdString();

    return {};
}
} // namespace

TEST (RadialGradientFill, GivesTheRenderersPixelsForAnyCircleGradientAndBackground)
{
    juce::Random random (2718);
    kx3::RadialGradientFill fill;

    for (int round = 0; round < 300; ++round)
    {
        const auto opaque = round % 3 != 0;
        auto expected = noisyBackground (90, 70, opaque, random);
        auto actual = expected.createCopy();

        // Centres and radii anywhere from inside to beyond the image's edges, in fractions of a
        // pixel; gradients from 2 to 5 stops, some reaching past the filled circle.
        const auto x = random.nextFloat() * 110.0f - 10.0f, y = random.nextFloat() * 90.0f - 10.0f;
        const auto radius = 0.3f + random.nextFloat() * 60.0f;
        const auto reach = radius * (0.4f + random.nextFloat() * 1.2f);
        juce::ColourGradient gradient (randomColour (random), x, y, randomColour (random), x + random.nextFloat() * reach, y + reach, true);

        for (int stop = random.nextInt (4); --stop >= 0;)
            gradient.addColour (0.05 + 0.9 * random.nextDouble(), randomColour (random));

        juce::Path shape;
        shape.addEllipse (x - radius, y - radius, 2.0f * radius, 2.0f * radius);

        if (round % 4 == 1)
        {
            // A ring, filled even-odd, as the knob's inner shade is.
            shape.setUsingNonZeroWinding (false);
            const auto hole = radius * random.nextFloat();
            shape.addEllipse (x - hole, y - hole, 2.0f * hole, 2.0f * hole);
        }

        {
            juce::Graphics g (expected);
            g.setGradientFill (gradient);
            g.fillPath (shape);
        }

        fill.fill (actual, shape, gradient);
        ASSERT_EQ (firstDifference (expected, actual), "") << "round " << round;
    }
}

TEST (RadialGradientFill, LeavesTheImageAloneWhenThePathMissesIt)
{
    juce::Random random (5);
    auto image = noisyBackground (20, 20, true, random);
    const auto before = image.createCopy();
    juce::Path outside;
    outside.addEllipse (40.0f, 40.0f, 10.0f, 10.0f);

    kx3::RadialGradientFill().fill (image, outside, juce::ColourGradient (juce::Colours::red, 45.0f, 45.0f, juce::Colours::blue, 45.0f, 60.0f, true));
    EXPECT_EQ (firstDifference (before, image), "");
}

TEST (KnobOverWhatLiesBeneath, ShowsTheSamePixelsWhetherItComposesItselfOrIsDrawnOverTheWindow)
{
    // An opaque knob composes what lies beneath, its body, glow and face in its own picture; a
    // knob that leaves what lies beneath to the window draws over it. Both must look alike.
    ClarivoxAudioProcessor processor;

    for (const auto& [id, value] : { std::pair { "nrEnabled", 1.0f }, { "clarivoxAmount", 0.7f } })
        processor.parameters.getParameter (id)->setValueNotifyingHost (value);

    ReductionKnob knob (processor.parameters, "clarivoxAmount", "nrEnabled", "NOISE", 0);
    knob.setSize (84, 105);
    juce::uint32 now = 123456;
    knob.clock = [&now] { return now; };

    const auto beneath = [] (juce::Graphics& g)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff203040), 0.0f, 0.0f, juce::Colour (0xff604020), 84.0f, 105.0f, false));
        g.fillRect (0, 0, 84, 105);
        g.setColour (juce::Colour (0x80ffd070));
        g.drawLine (0.0f, 30.0f, 84.0f, 70.0f, 3.0f);
    };

    knob.setBeneath (beneath, [] { return (juce::uint64) 7; });

    for (int frame = 0; frame < 4; ++frame, now += 433)
    {
        ASSERT_TRUE (knob.isOpaque());
        juce::Image composed (juce::Image::ARGB, 84, 105, true, juce::SoftwareImageType());
        {
            juce::Graphics g (composed);
            knob.paintEntireComponent (g, true);
        }

        knob.setBeneathSettled (false);
        ASSERT_FALSE (knob.isOpaque());
        juce::Image over (juce::Image::ARGB, 84, 105, true, juce::SoftwareImageType());
        {
            juce::Graphics g (over);
            beneath (g);
            knob.paintEntireComponent (g, true);
        }

        knob.setBeneathSettled (true);
        EXPECT_EQ (firstDifference (over, composed), "") << "frame " << frame;
    }
}
