#include "displays/DisplayAxes.h"
#include "displays/EQCurveComponent.h"
#include "displays/PostSpectrumComponent.h"
#include "processor/PluginProcessor.h"
#include "support/PixelProbes.h"

#include <gtest/gtest.h>

#include <cmath>

// The spectrum display and the EQ curve, painted into images whose pixels are probed against
// the axes, levels and colours the displays are made of.
namespace
{
constexpr int width = 945, height = 462;
const juce::Colour backdrop { 0xff020508 };

juce::Image paintOf (juce::Component& c) { return kx3::test::paintOver (backdrop, c); }

using kx3::test::near;

bool amber (juce::Colour c) { return c.getRed() > 120 && c.getRed() > c.getBlue() + 60; }
bool cyan (juce::Colour c) { return c.getBlue() > 120 && c.getBlue() > c.getRed() + 60; }
bool lit (juce::Colour c) { return std::max ({ c.getRed(), c.getGreen(), c.getBlue() }) > 60; }

/** The row of a column where a predicate first holds, from the top; -1 if nowhere. */
int firstRow (const juce::Image& image, int x, bool (*predicate) (juce::Colour))
{
    for (int y = 0; y < image.getHeight(); ++y)
        if (predicate (image.getPixelAt (x, y)))
            return y;

    return -1;
}

//==============================================================================
class SpectrumDisplay : public ::testing::Test
{
protected:
    void SetUp() override { spectrum.setSize (width, height); }

    void fill (float input, float output)
    {
        std::fill (std::begin (display.inputDisplay), std::end (display.inputDisplay), input);
        std::fill (std::begin (display.outputDisplay), std::end (display.outputDisplay), output);
    }

    /** The backdrop, fades, scan lines and grid alone. */
    juce::Image withoutCurves()
    {
        const auto rate = spectrum.sampleRate;
        spectrum.sampleRate = 0.0f;
        auto image = paintOf (spectrum);
        spectrum.sampleRate = rate;
        return image;
    }

    DisplayBuffer display;
    PostSpectrumComponent spectrum { &display };
};

constexpr int clearColumn = 400;   // on no grid line
} // namespace

TEST_F (SpectrumDisplay, FlatSpectraDrawFlatLinesAtTheBottomOrAtEightPercentBelowTheTop)
{
    fill (1.0f, 1.0f);
    auto image = paintOf (spectrum);

    // Value 1 lies at 0.08 h = 36.96; the amber output line (2 pixels wide) covers rows 36 and 37.
    for (const int x : { 60, clearColumn, 880 })
    {
        EXPECT_EQ (firstRow (image, x, lit), 36) << "x " << x;
        EXPECT_TRUE (amber (image.getPixelAt (x, 36))) << image.getPixelAt (x, 36).toDisplayString (false);
        EXPECT_TRUE (lit (image.getPixelAt (x, 200))) << "the fill lies below the line";
    }

    // Value 0 lies on the bottom edge: only the line's upper half shows, and no fill.
    fill (0.0f, 0.0f);
    image = paintOf (spectrum);
    const auto bare = withoutCurves();

    for (int y = 0; y < height - 2; ++y)
        ASSERT_EQ (image.getPixelAt (clearColumn, y), bare.getPixelAt (clearColumn, y)) << "row " << y;

    EXPECT_TRUE (amber (image.getPixelAt (clearColumn, height - 1)));
}

TEST_F (SpectrumDisplay, DeltaShowsOnlyTheOutputCurve)
{
    // Input 0.8 at y 121.98, output 0.4 at y 291.98.
    fill (0.8f, 0.4f);
    const auto bare = withoutCurves();

    for (const bool delta : { false, true })
    {
        display.deltaActive = delta;
        const auto image = paintOf (spectrum);
        SCOPED_TRACE (delta ? "DELTA on" : "DELTA off");

        const auto inputLine = image.getPixelAt (clearColumn, 122);
        const auto betweenCurves = image.getPixelAt (clearColumn, 200);
        EXPECT_EQ (cyan (inputLine), ! delta) << inputLine.toDisplayString (false);
        EXPECT_EQ (betweenCurves == bare.getPixelAt (clearColumn, 200), delta) << "the input's fill";
        EXPECT_EQ (firstRow (image, clearColumn, lit), delta ? 291 : 121);
        EXPECT_TRUE (amber (image.getPixelAt (clearColumn, 292))) << image.getPixelAt (clearColumn, 292).toDisplayString (false);
    }
}

TEST_F (SpectrumDisplay, WithoutASampleRateNoCurveIsDrawn)
{
    fill (0.5f, 0.5f);

    for (const auto rate : { 0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        spectrum.sampleRate = rate;
        const auto image = paintOf (spectrum);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_FALSE (lit (image.getPixelAt (x, y))) << "rate " << rate << " at " << x << ", " << y;
    }
}

TEST (SpectrumSampling, FirstAndLastColumnsAt44100HzAndWidth945)
{
    // Each column samples the frequency at its middle: 20.07 Hz for x 0, 20073 Hz for x 945.
    const struct { float x, position; } columns[] { { 0.0f, 0.93219f }, { 945.0f, 932.19f } };

    for (const auto& c : columns)
    {
        const auto position = PostSpectrumComponent::binPosition (c.x, 945.0f, 44100.0f);
        EXPECT_NEAR (position, c.position, 1.0e-3f * c.position) << "x " << c.x;
    }

    EXPECT_NEAR (PostSpectrumComponent::binPosition (0.0f, 945.0f, 44100.0f) * 44100.0f / 2048.0f, 20.073f, 0.001f);
    EXPECT_NEAR (PostSpectrumComponent::binPosition (945.0f, 945.0f, 44100.0f) * 44100.0f / 2048.0f, 20073.0f, 1.0f);
}

TEST (SpectrumSampling, InterpolatesBetweenBinsAndExtrapolatesPastTheLastAlongItsSlope)
{
    // A ramp k / 2048: any straight-line reading of it gives position / 2048 back.
    float ramp[DisplayBuffer::numBins];

    for (int k = 0; k < DisplayBuffer::numBins; ++k)
        ramp[k] = (float) k / 2048.0f;

    for (const auto position : { 0.0f, 0.932f, 511.5f, 1023.25f, 1024.0f, 1284.7f })
        EXPECT_NEAR (PostSpectrumComponent::levelAt (ramp, position), position / 2048.0f, 1.0e-6f) << "position " << position;

    // A step between bins 1 and 2 is crossed linearly.
    float step[DisplayBuffer::numBins] {};
    std::fill (std::begin (step) + 2, std::end (step), 1.0f);
    EXPECT_FLOAT_EQ (PostSpectrumComponent::levelAt (step, 1.25f), 0.25f);
}

TEST_F (SpectrumDisplay, AtLowRatesTheTopColumnsContinueTheLastTwoBins)
{
    // At 32 kHz the frequencies above 16 kHz lie past the last bin. On a ramp k / 2048 the level
    // at frequency f is f / 32000; column 944 samples 19963 Hz, level 0.6238, drawn at y 196.8.
    for (int k = 0; k < DisplayBuffer::numBins; ++k)
        display.inputDisplay[k] = display.outputDisplay[k] = (float) k / 2048.0f;

    spectrum.sampleRate = 32000.0f;
    const auto image = paintOf (spectrum);

    int reddestRow = -1, reddest = -1;

    for (int y = 0; y < height; ++y)
        if (image.getPixelAt (944, y).getRed() > reddest)
        {
            reddest = image.getPixelAt (944, y).getRed();
            reddestRow = y;
        }

    EXPECT_NEAR (reddestRow + 0.5, 196.8, 1.5);
}

TEST_F (SpectrumDisplay, GridLinesStand17PixelsClearOfTheBottomAndVanishBelow18PixelsOfHeight)
{
    const auto gridAt = [] (const juce::Image& image, int x, int y)
    {
        // A grid column is brighter than its neighbour by the gold at alpha 56.
        return image.getPixelAt (x, y).getRed() > image.getPixelAt (x + 1, y).getRed() + 25;
    };

    // 20, 30 and 40 Hz, 1 kHz and 10 kHz: x = roundToInt (945 ln (f / 20) / ln 1000).
    const auto image = withoutCurves();

    for (const int x : { 0, 55, 95, 535, 850 })
    {
        EXPECT_TRUE (gridAt (image, x, 0)) << "x " << x;
        EXPECT_TRUE (gridAt (image, x, 300)) << "x " << x;
        EXPECT_TRUE (gridAt (image, x, height - 18)) << "x " << x;
        EXPECT_FALSE (gridAt (image, x, height - 17)) << "x " << x;
    }

    EXPECT_FALSE (gridAt (image, clearColumn, 300));

    for (const auto& [h, drawn] : { std::pair { 18, true }, std::pair { 17, false }, std::pair { 5, false } })
    {
        spectrum.setSize (width, h);
        const auto small = withoutCurves();
        EXPECT_EQ (gridAt (small, 535, 0), drawn) << "height " << h;
    }
}

//==============================================================================
namespace
{
class EqCurvePaint : public ::testing::Test
{
protected:
    void SetUp() override { eq.setSize (width, height); }

    void set (const char* id, float plain)
    {
        ASSERT_TRUE (processor.setParameterValue (id, plain)) << id;
    }

    /** Gains of the curve's points, from their y. */
    std::vector<float> curveGains()
    {
        std::vector<float> gains;

        for (const auto& p : eq.responseCurve ((float) width, (float) height))
            gains.push_back (kx3::axes::yToGain (p.y, (float) height));

        return gains;
    }

    ClarivoxAudioProcessor processor;
    EQCurveComponent eq { processor.parameters };
};

bool stroke (juce::Colour c) { return c.getRed() > 150; }
} // namespace

TEST (DisplayAxes, FrequencyAndGainMapOntoTheSharedAxes)
{
    const struct { float frequency, x; } frequencies[] { { 20.0f, 0.0f }, { 10.0f, 0.0f }, { 1000.0f, 535.175f }, { 20000.0f, 945.0f } };

    for (const auto& f : frequencies)
    {
        EXPECT_NEAR (kx3::axes::frequencyToX (f.frequency, 945.0f), f.x, 0.01f) << f.frequency << " Hz";

        if (f.frequency >= 20.0f)
        {
            EXPECT_NEAR (kx3::axes::xToFrequency (f.x, 945.0f), f.frequency, 1.0e-3f * f.frequency);
        }
    }

    const struct { float gain, y; } gains[] { { 18.0f, 0.5f }, { 0.0f, 231.5f }, { -18.0f, 462.5f }, { 6.0f, 154.5f } };

    for (const auto& g : gains)
    {
        EXPECT_FLOAT_EQ (kx3::axes::gainToY (g.gain, 462.0f), g.y) << g.gain << " dB";
        EXPECT_NEAR (kx3::axes::yToGain (g.y, 462.0f), g.gain, 1.0e-5f);
    }
}

TEST_F (EqCurvePaint, WithAllBandsOffThereIsNoCurveOnlyGridLabelsAndFourDimNodes)
{
    EXPECT_TRUE (eq.responseCurve ((float) width, (float) height).empty());
    const auto image = paintOf (eq);

    for (int y = 0; y < height; ++y)
        ASSERT_FALSE (stroke (image.getPixelAt (clearColumn, y))) << "row " << y;

    // Default nodes at 100, 1000, 2000 and 8000 Hz, all at 0 dB; inside each disc, left of its number.
    const auto dimDisc = backdrop.overlaidWith (juce::Colour (0xffd0aa75).withAlpha (0.18f));

    for (int b = 0; b < 4; ++b)
    {
        const auto centre = eq.nodePosition (b);
        EXPECT_NEAR (centre.y, 231.5f, 1.0e-4f);
        EXPECT_TRUE (near (image.getPixelAt ((int) centre.x - 5, (int) centre.y), dimDisc, 3)) << "band " << b;
    }
}

TEST_F (EqCurvePaint, ASixDecibelBellPeaksAtItsFrequencyAndReturnsToZeroAtBothEnds)
{
    set ("eq2En", 1.0f);
    set ("eq2Freq", 1000.0f);
    set ("eq2Gain", 6.0f);
    set ("eq2Q", 1.0f);

    const auto gains = curveGains();
    ASSERT_EQ (gains.size(), 201u);

    const auto peak = std::max_element (gains.begin(), gains.end());
    const auto peakX = (float) (peak - gains.begin()) / 200.0f * (float) width;
    EXPECT_NEAR (*peak, 6.0f, 0.1f);
    EXPECT_NEAR (peakX, 945.0f * std::log (50.0f) / 6.90776f, 945.0f / 200.0f);
    EXPECT_NEAR (gains.front(), 0.0f, 0.02f);
    EXPECT_NEAR (gains.back(), 0.0f, 0.05f);

    // Drawn: the stroke above the 0 dB line left of the node, and a faint fill between them.
    const auto image = paintOf (eq);
    const auto top = firstRow (image, 510, stroke);
    EXPECT_GT (top, 154);
    EXPECT_LT (top, 231);
    EXPECT_GT (image.getPixelAt (510, 215).getRed(), image.getPixelAt (510, 300).getRed() + 8);
    EXPECT_NEAR (firstRow (image, 30, stroke), 231, 1) << "flat far from the bell";
}

TEST_F (EqCurvePaint, BandOneWithItsTypeOffIsAHighPassWhateverItsGainWithTheNodeAtTheGain)
{
    set ("eq1En", 1.0f);
    set ("eq1Type", 0.0f);
    set ("eq1Freq", 200.0f);
    set ("eq1Gain", 12.0f);
    set ("eq1Q", 0.707f);

    // A Butterworth high-pass: about -40 dB a decade below, never above 0 dB.
    const auto gains = curveGains();
    ASSERT_EQ (gains.size(), 201u);
    EXPECT_NEAR (gains.front(), -40.0f, 1.0f);
    EXPECT_LT (*std::max_element (gains.begin(), gains.end()), 0.01f);
    EXPECT_NEAR (gains.back(), 0.0f, 0.01f);

    for (size_t j = 1; j < gains.size(); ++j)
        ASSERT_GE (gains[j], gains[j - 1] - 1.0e-4f) << "point " << j;

    const auto node = eq.nodePosition (0);
    EXPECT_NEAR (node.y, kx3::axes::gainToY (12.0f, (float) height), 1.0e-4f);

    const auto image = paintOf (eq);
    const auto onDisc = backdrop.overlaidWith (juce::Colour (0x40d0aa75));
    EXPECT_TRUE (near (image.getPixelAt ((int) node.x - 5, (int) node.y), onDisc, 3));
}

TEST_F (EqCurvePaint, TheSpectrumAndTheCurveShareTheFrequencyAxis)
{
    // Band 2's node at 1 kHz, +6 dB (y 154.5), is centred on the spectrum's 1 kHz grid line:
    // 5 rows above its centre, above the curve's peak, only its outline is bright.
    set ("eq2En", 1.0f);
    set ("eq2Gain", 6.0f);
    const auto image = paintOf (eq);
    int left = width, right = -1;

    for (int x = 515; x < 555; ++x)
        if (stroke (image.getPixelAt (x, 149)))
        {
            left = std::min (left, x);
            right = std::max (right, x);
        }

    ASSERT_GT (right, left);
    EXPECT_NEAR ((left + right + 1) / 2.0, 535.0, 1.0);

    DisplayBuffer display;
    PostSpectrumComponent spectrum { &display };
    spectrum.setSize (width, height);
    const auto grid = paintOf (spectrum);
    EXPECT_GT (grid.getPixelAt (535, 231).getRed(), grid.getPixelAt (534, 231).getRed() + 25);
    EXPECT_GT (grid.getPixelAt (535, 231).getRed(), grid.getPixelAt (536, 231).getRed() + 25);
}

TEST_F (EqCurvePaint, OnlyASelectedBandThatIsOnHasTheHaloAndTheLightOutline)
{
    const auto halo = backdrop.overlaidWith (juce::Colour (0xffd0aa75).withAlpha (0.15f));
    const juce::Point<float> centre { 535.0f, 231.5f };   // band 2 at 1 kHz, 0 dB
    const auto haloPixel = [&] (const juce::Image& image) { return image.getPixelAt ((int) centre.x, (int) centre.y - 14); };
    const auto brightestOutline = [&] (const juce::Image& image)
    {
        juce::Colour best;

        for (int x = (int) centre.x - 10; x < (int) centre.x - 5; ++x)
            if (image.getPixelAt (x, (int) centre.y).getGreen() > best.getGreen())
                best = image.getPixelAt (x, (int) centre.y);

        return best;
    };

    set ("eq2En", 1.0f);
    eq.selectBand (1);
    auto image = paintOf (eq);
    EXPECT_TRUE (near (haloPixel (image), halo, 3));
    EXPECT_TRUE (near (brightestOutline (image), juce::Colour (0xfff0d296), 20)) << "the light outline";

    eq.selectBand (-1);
    image = paintOf (eq);
    EXPECT_TRUE (near (haloPixel (image), backdrop, 1));
    EXPECT_TRUE (near (brightestOutline (image), juce::Colour (0xffd0aa75), 20));

    set ("eq2En", 0.0f);
    eq.selectBand (1);
    image = paintOf (eq);
    EXPECT_TRUE (near (haloPixel (image), backdrop, 1)) << "a band that is off has no halo, even selected";
}
