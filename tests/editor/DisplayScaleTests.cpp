// The editor on a display scaled to 125-200 %, as most Windows laptops run: every cached layer
// must be drawn at the display's resolution and land on whole pixels, so that the window looks
// exactly as sharp as one drawn without the caches. And the editor made larger by the host's
// resize handle, for users with low vision: it must look as it does on a display of that scale
// and take the mouse as it does at its standard size.
#include "support/PixelProbes.h"
#include "support/WindowMouse.h"
#include "ui/LayerCache.h"
#include "ui/ScaledSnapshot.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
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
    // The same device pixels whether the display scales the window or a transform in the window
    // scales the layer's owner (the Graphics' scale then holds that transform): the owner's
    // position counts once.
    juce::Component top, child, scaledParent, scaledChild;
    top.setBounds (0, 0, 200, 100);
    top.addAndMakeVisible (child);
    child.setBounds (3, 5, 10, 7);
    top.addAndMakeVisible (scaledParent);
    scaledParent.setBounds (1, 2, 50, 50);
    scaledParent.addAndMakeVisible (scaledChild);
    scaledChild.setBounds (2, 3, 10, 7);   // 3, 5 in the top's units before the transform

    struct Case { float scale; juce::Rectangle<int> pixels; float offsetX, offsetY; bool whole; };

    for (const auto& c : { Case { 1.0f,  { 3, 5, 10, 7 },   0.0f,  0.0f,  true },
                           Case { 1.25f, { 3, 6, 14, 9 },   0.75f, 0.25f, false },   // 3.75..16.25, 6.25..15
                           Case { 1.5f,  { 4, 7, 16, 11 },  0.5f,  0.5f,  false },   // 4.5..19.5, 7.5..18
                           Case { 2.0f,  { 6, 10, 20, 14 }, 0.0f,  0.0f,  true } })
    {
        scaledParent.setTransform (juce::AffineTransform::scale (c.scale));

        for (auto* owner : { &child, &scaledChild })
        {
            SCOPED_TRACE (juce::String (c.scale) + (owner == &child ? " on the display" : " through a transform"));
            const auto placement = kx3::LayerCache::placeOnDevicePixels (*owner, owner->getLocalBounds(), c.scale);
            EXPECT_EQ (placement.devicePixels, c.pixels);
            EXPECT_FLOAT_EQ (placement.subPixelOffset.x, c.offsetX);
            EXPECT_FLOAT_EQ (placement.subPixelOffset.y, c.offsetY);
            EXPECT_EQ (placement.coversWholePixels(), c.whole);
        }
    }
}

//==============================================================================
namespace
{
/** The same editor made larger by the host: the window's size at the scale, as a host sets it. */
class ResizedEditor : public ScaledEditor
{
protected:
    void resizeAsTheHostDoes (float scale)
    {
        const auto size = ClarivoxAudioProcessorEditor::sizeAtScale (scale);
        editor->setSize (size.x, size.y);
        ASSERT_EQ (editor->getEditorScale(), scale);
    }
};

} // namespace

TEST_P (ResizedEditor, DrawsWhatTheStandardEditorDrawsOnADisplayOfThatScale)
{
    const float scale = GetParam();
    const auto percent = juce::String (juce::roundToInt (scale * 100.0f));

    // Once the curves hold still the knobs cover what lies beneath them with a kept picture of
    // it; while they move (other levels published) the knobs are translucent.
    for (const bool settled : { true, false })
    {
        SCOPED_TRACE (settled ? "knobs opaque" : "curves moving");

        if (! settled)
        {
            const std::vector<float> input (DisplayBuffer::numBins, 0.7f), output (DisplayBuffer::numBins, 0.4f);
            processor.engines[0].getAnalysis().publishLevels (input.data(), output.data());
            editor->timerCallback();
        }

        ASSERT_EQ (editor->noiseKnob.isOpaque(), settled);

        // Each drawn twice, the second showing the layers as kept.
        resizeAsTheHostDoes (1.0f);
        snapshot (scale, true);
        const auto onTheDisplay = snapshot (scale, true);

        resizeAsTheHostDoes (scale);
        snapshot (1.0f, true);
        const auto resized = snapshot (1.0f, true);

        const auto name = percent + (settled ? "-settled" : "");
        kx3::test::writeForLooking (resized, "resized-" + name);
        kx3::test::writeForLooking (onTheDisplay, "display-" + name);

        ASSERT_EQ (resized.getBounds(), onTheDisplay.getBounds());
        int differing = 0;

        for (int y = 0; y < resized.getHeight(); ++y)
            for (int x = 0; x < resized.getWidth(); ++x)
                if (resized.getPixelAt (x, y) != onTheDisplay.getPixelAt (x, y) && differing++ < 20)
                    ADD_FAILURE() << x << ", " << y << ": " << resized.getPixelAt (x, y).toDisplayString (true) << " resized, "
                                  << onTheDisplay.getPixelAt (x, y).toDisplayString (true) << " on the display";

        EXPECT_EQ (differing, 0) << "pixels differ at " << scale;
    }
}

INSTANTIATE_TEST_SUITE_P (HostSizes, ResizedEditor, ::testing::Values (1.5f, 2.0f),
                          [] (const auto& info) { return "percent" + std::to_string (juce::roundToInt (info.param * 100)); });

//==============================================================================
// The larger editor in a window, with events delivered through the window's peer as the window
// system delivers them: what lies under the pointer at the larger size decides who takes the press.
namespace
{
/** The editor in a window at a scale, with the mouse at positions of the standard size. */
class EditorWindow : public kx3::test::WindowMouse
{
public:
    EditorWindow (ClarivoxAudioProcessor& processor, float scale) : editor (processor)
    {
        const auto size = ClarivoxAudioProcessorEditor::sizeAtScale (scale);
        editor.setSize (size.x, size.y);
        editor.setVisible (true);
        editor.addToDesktop (0);
        setPeer (editor.getPeer());
        this->scale = editor.getEditorScale();
    }

    ~EditorWindow() { editor.removeFromDesktop(); }

    ClarivoxAudioProcessorEditor editor;
};

struct BandValues
{
    float frequency, gain;   // normalised, as the host stores them
};

/** Band 3's values after its node is dragged to `to` in an editor at `scale`. */
BandValues dragBand3 (float scale, juce::Point<float> to)
{
    ClarivoxAudioProcessor processor;
    processor.setParameterValue ("eq3En", 1.0f);
    processor.setParameterValue ("eq3Freq", 2000.0f);
    processor.setParameterValue ("eq3Gain", 0.0f);

    EditorWindow window (processor, scale);

    if (window.peer == nullptr)
    {
        ADD_FAILURE() << "needs a display (the test script starts Xvfb)";
        return {};
    }

    window.drag (window.editor.eqCurve.nodePosition (2), to);
    return { processor.parameters.getParameter ("eq3Freq")->getValue(), processor.parameters.getParameter ("eq3Gain")->getValue() };
}
} // namespace

TEST (LargerEditorInAWindow, ANodeDragSetsWhatTheSameDragSetsAtTheStandardSize)
{
    // To open analyser space, under the NOISE knob (the node lies on top), and out past the
    // window's left edge (the range's end).
    const juce::Point<float> targets[] { { 300.5f, 210.25f }, { 475.0f, 376.0f }, { -60.0f, 300.0f } };

    for (const auto& to : targets)
    {
        const auto standard = dragBand3 (1.0f, to);

        for (const auto scale : { 1.5f, 2.0f })
        {
            SCOPED_TRACE (juce::String (scale) + " to " + to.toString());
            const auto larger = dragBand3 (scale, to);

            // At 200 % every position maps back exactly; at 150 % through 1 / 1.5, a float.
            EXPECT_NEAR (larger.frequency, standard.frequency, 1.0e-6f);
            EXPECT_NEAR (larger.gain, standard.gain, 1.0e-6f);
        }
    }
}

TEST (LargerEditorInAWindow, EveryControlTakesItsClicksAtItsScaledPlace)
{
    ClarivoxAudioProcessor processor;
    EditorWindow window (processor, 2.0f);
    ASSERT_NE (window.peer, nullptr) << "needs a display (the test script starts Xvfb)";
    auto& editor = window.editor;

    const auto centreOf = [] (const juce::Component& c) { return c.getBounds().getCentre().toFloat(); };
    const auto nrOn = [&processor] { return processor.isSwitchOn (kx3::Param::nrEnabled); };

    window.click (centreOf (editor.deltaButton));
    EXPECT_TRUE (editor.deltaButton.active);

    // The knob's switch, at its place in the knob (laid out by its first paint).
    kx3::drawAtDisplayScale (editor, 1.0f);
    const auto wasOn = nrOn();
    window.click (editor.noiseKnob.getPosition().toFloat() + editor.noiseKnob.getSwitchArea().getCentre());
    EXPECT_NE (nrOn(), wasOn);

    window.click (centreOf (editor.learnButton));
    EXPECT_TRUE (processor.learnRequested.load());

    // Empty analyser space dims the panel, as at the standard size.
    window.click ({ 200.0f, 150.0f });
    EXPECT_TRUE (editor.panelDimmed);
}

TEST (LargerEditor, TheHostsHandleKeepsTheAspectAndTheLimits)
{
    ClarivoxAudioProcessor processor;
    ClarivoxAudioProcessorEditor editor (processor);
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_TRUE (editor.isResizable());

    // Sizes a host asks for, dragging the bottom-right corner (or only the right or bottom edge).
    const struct { int width, height; bool right, bottom; } requests[] {
        { 1418, 693, true, true }, { 1500, 600, true, true }, { 1200, 900, true, true }, { 3000, 2000, true, true },
        { 400, 200, true, true }, { 1600, 462, true, false }, { 945, 800, false, true }, { 1890, 924, true, true },
    };

    for (const auto& r : requests)
    {
        SCOPED_TRACE (juce::String (r.width) + " x " + juce::String (r.height));
        juce::Rectangle<int> bounds (0, 0, r.width, r.height);
        constrainer->checkBounds (bounds, editor.getBounds(), {}, false, false, r.bottom, r.right);

        EXPECT_GE (bounds.getWidth(), 945);
        EXPECT_LE (bounds.getWidth(), 1890);
        EXPECT_GE (bounds.getHeight(), 462);
        EXPECT_LE (bounds.getHeight(), 924);
        EXPECT_LE (std::abs ((double) bounds.getWidth() * 462.0 - (double) bounds.getHeight() * 945.0), 945.0)
            << bounds.toString() << " is more than a pixel off 945:462";
    }
}

TEST (LargerEditor, AnyWindowSizeShowsTheLargestScaleThatFitsWithinTheRange)
{
    const struct { int width, height; float scale; } sizes[] {
        { 945, 462, 1.0f }, { 1418, 693, 1.5f }, { 1890, 924, 2.0f },
        { 1181, 578, 1181.0f / 945.0f },   // the width limits
        { 1300, 600, 600.0f / 462.0f },    // the height limits
        { 3000, 3000, 2.0f }, { 400, 200, 1.0f }, { 0, 0, 1.0f },
    };

    for (const auto& s : sizes)
        EXPECT_EQ (ClarivoxAudioProcessorEditor::scaleForSize (s.width, s.height), s.scale) << s.width << " x " << s.height;

    // A scale's own size shows that scale exactly.
    for (const auto scale : { 1.0f, 1.5f, 2.0f })
    {
        const auto size = ClarivoxAudioProcessorEditor::sizeAtScale (scale);
        EXPECT_EQ (ClarivoxAudioProcessorEditor::scaleForSize (size.x, size.y), scale);
    }
}

TEST (LargerEditor, OpensAtTheSizeTheProcessorKeepsAndKeepsTheSizeItIsGiven)
{
    ClarivoxAudioProcessor processor;
    processor.setEditorScale (1.25f);

    ClarivoxAudioProcessorEditor editor (processor);
    EXPECT_EQ (editor.getEditorScale(), 1.25f);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (1181, 578));   // 1181.25 x 577.5

    // The children keep their standard bounds, shown through the scale.
    EXPECT_EQ (editor.spectrum.getBounds(), juce::Rectangle<int> (945, 462));
    EXPECT_EQ (editor.noiseKnob.getBounds(), juce::Rectangle<int> (433, 334, 84, 105));
    EXPECT_EQ (editor.noiseKnob.getTransform(), juce::AffineTransform::scale (1.25f));

    editor.setSize (1890, 924);
    EXPECT_EQ (processor.getEditorScale(), 2.0f);
    EXPECT_EQ (editor.eqCurve.nodeLayer.getTransform(), juce::AffineTransform::scale (2.0f));

    editor.setSize (945, 462);
    EXPECT_EQ (processor.getEditorScale(), 1.0f);
    EXPECT_TRUE (editor.eqCurve.getTransform().isIdentity());

    // Whatever reaches the processor stays within the range.
    processor.setEditorScale (7.0f);
    EXPECT_EQ (processor.getEditorScale(), 2.0f);
    processor.setEditorScale (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (processor.getEditorScale(), 1.0f);
}
