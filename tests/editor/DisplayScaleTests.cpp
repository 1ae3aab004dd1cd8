// The editor on a display scaled to 125-200 %, as most Windows laptops run: every cached layer
// must be drawn at the display's resolution and land on whole pixels, so that the window looks
// exactly as sharp as one drawn without the caches.
#include "ui/LayerCache.h"
#include "ui/ScaledSnapshot.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** The editor with something in every layer: spectra, three EQ bands with one selected, both
    sections on and a learned profile shown. */
class ScaledEditor : public ::testing::TestWithParam<float>
{
protected:
    void SetUp() override
    {
        processor.setRateAndBufferSizeDetails (48000.0, 512);

        for (const auto& [id, value] : std::vector<std::pair<const char*, float>> {
                 { "nrEnabled", 1.0f }, { "resoEnabled", 1.0f }, { "eq1En", 1.0f }, { "eq1Freq", 70.0f },
                 { "eq2En", 1.0f }, { "eq2Freq", 350.0f }, { "eq2Gain", -3.5f },
                 { "eq3En", 1.0f }, { "eq3Freq", 3200.0f }, { "eq3Gain", 4.0f } })
            ASSERT_TRUE (processor.setParameterValue (id, value)) << id;

        editor = std::make_unique<ClarivoxAudioProcessorEditor> (processor);
        editor->stopTimer();
        editor->setAnimationClock ([] { return (juce::uint32) 10000; });

        std::vector<float> input (DisplayBuffer::numBins), output (DisplayBuffer::numBins);

        for (size_t bin = 0; bin < input.size(); ++bin)
        {
            input[bin] = 0.8f - 0.5f * (float) bin / (float) input.size();
            output[bin] = input[bin] * (bin % 40 < 20 ? 0.6f : 0.75f);
        }

        for (int tick = 0; tick < 30; ++tick)
        {
            processor.engines[0].getAnalysis().publishLevels (input.data(), output.data());
            editor->timerCallback();
        }

        editor->eqCurve.selectBand (2);
    }

    juce::Image snapshot (float scale, bool throughCaches)
    {
        if (throughCaches)
            return kx3::drawAtDisplayScale (*editor, scale);

        const kx3::LayerCache::ScopedDirectDrawing direct;
        return kx3::drawAtDisplayScale (*editor, scale);
    }

    ClarivoxAudioProcessor processor;
    std::unique_ptr<ClarivoxAudioProcessorEditor> editor;
};

struct Difference
{
    int largest = 0;      // in levels of one channel
    int pixelsOverOne = 0;
};

Difference compare (const juce::Image& a, const juce::Image& b)
{
    Difference d;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int worst = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                          std::abs (p.getBlue() - q.getBlue()));
            d.largest = juce::jmax (d.largest, worst);
            d.pixelsOverOne += worst > 1 ? 1 : 0;
        }

    return d;
}
} // namespace

TEST_P (ScaledEditor, EveryLayerIsDrawnAtTheDisplaysResolutionOnWholePixels)
{
    const float scale = GetParam();

    // Twice through the caches: the first draws the layers' images, the second shows them as kept.
    snapshot (scale, true);
    const auto cached = snapshot (scale, true);
    const auto direct = snapshot (scale, false);

    ASSERT_EQ (cached.getWidth(), juce::roundToInt (945 * scale));
    ASSERT_EQ (cached.getHeight(), juce::roundToInt (462 * scale));
    ASSERT_EQ (direct.getBounds(), cached.getBounds());

    // A layer drawn at a lower resolution and scaled up, or copied a fraction of a pixel off,
    // smears every edge it has: tens of thousands of pixels by up to 140 levels. A translucent
    // layer composited from its image may move a pixel by one level; the knobs keep what lies
    // beneath them in their image, several translucent layers deep, which rounds a few hundred
    // pixels of their faces by up to three.
    const auto d = compare (cached, direct);
    EXPECT_LE (d.largest, 3) << "at " << scale;
    EXPECT_LT (d.pixelsOverOne, cached.getWidth() * cached.getHeight() / 1000)
        << "at " << scale << ": " << d.pixelsOverOne << " pixels differ by more than one level";
}

INSTANTIATE_TEST_SUITE_P (DisplayScales, ScaledEditor, ::testing::Values (1.0f, 1.25f, 1.5f, 2.0f),
                          [] (const auto& info) { return "percent" + std::to_string (juce::roundToInt (info.param * 100)); });

TEST (LayerCachePlacement, AnAreaStartingInsideAPixelKeepsItsFractionAndCoversEveryPixelItTouches)
{
    juce::Component top, child;
    top.setBounds (0, 0, 200, 100);
    top.addAndMakeVisible (child);
    child.setBounds (3, 5, 10, 7);

    struct Case { float scale; juce::Rectangle<int> pixels; float offsetX, offsetY; bool whole; };

    for (const auto& c : { Case { 1.0f,  { 3, 5, 10, 7 },   0.0f,  0.0f,  true },
                           Case { 1.25f, { 3, 6, 14, 9 },   0.75f, 0.25f, false },   // 3.75..16.25, 6.25..15
                           Case { 1.5f,  { 4, 7, 16, 11 },  0.5f,  0.5f,  false },   // 4.5..19.5, 7.5..18
                           Case { 2.0f,  { 6, 10, 20, 14 }, 0.0f,  0.0f,  true } })
    {
        SCOPED_TRACE (c.scale);
        const auto placement = kx3::LayerCache::placeOnDevicePixels (child, child.getLocalBounds(), c.scale);
        EXPECT_EQ (placement.devicePixels, c.pixels);
        EXPECT_FLOAT_EQ (placement.subPixelOffset.x, c.offsetX);
        EXPECT_FLOAT_EQ (placement.subPixelOffset.y, c.offsetY);
        EXPECT_EQ (placement.coversWholePixels(), c.whole);
    }
}
