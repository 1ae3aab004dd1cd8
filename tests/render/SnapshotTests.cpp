#include "RenderApp.h"

#include "AudioFiles.h"
#include "support/PixelProbes.h"
#include "support/ScratchDirectory.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>

using namespace kx3::render;

// The snapshot is probed at places whose colour the window's own layers decide, each against
// its surroundings or its palette colour with a tolerance, so that font anti-aliasing and the
// renderer's gradient dithering cannot fail the test.
namespace
{
    class SnapshotTest : public kx3::test::ScratchDirectoryTest
    {
    protected:
        SnapshotTest() : ScratchDirectoryTest ("kx3-snapshot-test") {}

        juce::Image snapshot (juce::StringArray extra = {})
        {
            const auto png = dir.getChildFile ("editor.png");
            extra.insert (0, png.getFullPathName());
            extra.insert (0, "--snapshot");
            extra.add ("--quiet");
            extra.add ("--force");
            EXPECT_EQ (runCommandLine (extra), 0);
            return juce::ImageFileFormat::loadFrom (png);
        }
    };

    juce::Colour over (juce::Colour below, juce::uint32 argb)
    {
        return below.overlaidWith (juce::Colour (argb));
    }

    using kx3::test::near;

    /** Pixels of a region clearly brighter than `background`: the strokes of text drawn there. */
    struct Ink
    {
        int count = 0;
        double sumX = 0.0, sumY = 0.0;
        int left = INT_MAX, right = INT_MIN;

        double centreX() const { return sumX / count; }
        double centreY() const { return sumY / count; }
    };

    Ink inkIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
    {
        Ink ink;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getRed() > background.getRed() + 40)
                {
                    ++ink.count;
                    ink.sumX += x;
                    ink.sumY += y;
                    ink.left = std::min (ink.left, x);
                    ink.right = std::max (ink.right, x);
                }

        return ink;
    }
} // namespace

TEST_F (SnapshotTest, IsTheWholeWindowWithTheZeroLineAcrossTheMiddle)
{
    const auto image = snapshot();
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 945);
    EXPECT_EQ (image.getHeight(), 462);

    // Band (0, 230, 945, 3) at alpha 0x2e, line (0, 231, 945, 1) at 0x73 on top.
    for (const int x : { 40, 700, 940 })
    {
        const auto background = image.getPixelAt (x, 226);
        EXPECT_TRUE (near (image.getPixelAt (x, 229), background, 2)) << "x " << x;
        EXPECT_TRUE (near (image.getPixelAt (x, 230), over (background, 0x2ed4b481), 3)) << "x " << x;
        EXPECT_TRUE (near (image.getPixelAt (x, 231), over (over (background, 0x2ed4b481), 0x73d4b481), 3)) << "x " << x;
        EXPECT_TRUE (near (image.getPixelAt (x, 232), over (background, 0x2ed4b481), 3)) << "x " << x;
        EXPECT_TRUE (near (image.getPixelAt (x, 233), background, 2)) << "x " << x;
    }
}

TEST_F (SnapshotTest, AtADisplayScaleHasThatManyPixelsAndTheZeroLineAsSharp)
{
    // 150 %: the zero line (0, 231, 945, 1) covers rows 346.5 to 348, its band rows 345 to 349.5.
    const auto image = snapshot ({ "--scale", "1.5" });
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1418);
    EXPECT_EQ (image.getHeight(), 693);

    for (const int x : { 60, 1050, 1410 })
    {
        const auto background = image.getPixelAt (x, 339);
        const auto band = over (background, 0x2ed4b481), line = over (band, 0x73d4b481);
        EXPECT_TRUE (near (image.getPixelAt (x, 344), background, 2)) << "x " << x;
        EXPECT_TRUE (near (image.getPixelAt (x, 345), band, 3)) << "x " << x;
        EXPECT_TRUE (near (image.getPixelAt (x, 347), line, 3)) << "x " << x;
        EXPECT_TRUE (near (image.getPixelAt (x, 348), band, 3)) << "x " << x;
        EXPECT_TRUE (near (image.getPixelAt (x, 350), background, 2)) << "x " << x;
    }
}

TEST_F (SnapshotTest, FrequencyLabelsSitCentredOnTheirFrequenciesAlongTheBottom)
{
    const auto image = snapshot();
    ASSERT_TRUE (image.isValid());

    // x = ln (f / 20) / ln 1000 × 945, rounded; each label is centred in a 38 × 17 box at y 444.
    const struct { const char* label; int centre; } labels[] {
        { "50", 125 }, { "100", 220 }, { "200", 315 }, { "500", 440 },
        { "1k", 535 }, { "2k", 630 }, { "5k", 755 }, { "10k", 850 }
    };

    const auto background = image.getPixelAt (580, 452);   // between the 1k and 2k boxes

    // Rows 445 to 459: the spectrum's grid lines, one on each labelled frequency, stop 17 pixels
    // above the bottom edge, just above the labels, and a silent spectrum's curves lie along the
    // bottom row, below them.
    for (const auto& l : labels)
    {
        const auto ink = inkIn (image, { l.centre - 40, 445, 80, 15 }, background);
        ASSERT_GT (ink.count, 10) << l.label;
        EXPECT_NEAR (ink.centreX(), l.centre, 2.0) << l.label;
        EXPECT_GE (ink.left, l.centre - 19) << l.label;
        EXPECT_LT (ink.right, l.centre + 19) << l.label;
        EXPECT_NEAR (ink.centreY(), 444 + 17 / 2.0, 2.5) << l.label;
    }
}

TEST_F (SnapshotTest, GainLabelsSitAtTheEqGainsLeftEdge)
{
    const auto image = snapshot();
    ASSERT_TRUE (image.isValid());

    // y = 231 − gain / 18 × 231, the label's 26 × 16 box starting 8 pixels above.
    for (const int top : { 70, 146, 300, 378 })
    {
        const auto background = image.getPixelAt (40, top + 8);
        const auto ink = inkIn (image, { 0, top - 6, 34, 28 }, background);
        ASSERT_GT (ink.count, 5) << "box at y " << top;
        EXPECT_GE (ink.left, 2) << "box at y " << top;
        EXPECT_GT (ink.centreY(), top + 2.0) << "box at y " << top;
        EXPECT_LT (ink.centreY(), top + 13.0) << "box at y " << top;
    }
}

TEST_F (SnapshotTest, HeaderTitleIsCentredInItsGoldAndThePanelIsRounded)
{
    const auto image = snapshot();
    ASSERT_TRUE (image.isValid());

    // Title and subtitle centred as one line; the title's solid strokes are the title colour.
    const auto ink = inkIn (image, { 0, 2, 945, 30 }, image.getPixelAt (200, 20));
    ASSERT_GT (ink.count, 100);
    EXPECT_NEAR ((ink.left + ink.right) / 2.0, 472.0, 3.0);

    juce::Colour brightest;

    for (int y = 3; y < 31; ++y)
        for (int x = ink.left; x < ink.left + 60; ++x)
            if (image.getPixelAt (x, y).getRed() > brightest.getRed())
                brightest = image.getPixelAt (x, y);

    EXPECT_TRUE (near (brightest, juce::Colour (0xffe8c87a), 4));

    // The panel (314, 317, 317, 122) has rounded corners: its corner pixel is the window's. The
    // bottom-right one lies on the 2 kHz grid line, so it is held against the pixel below it.
    EXPECT_TRUE (near (image.getPixelAt (314, 317), image.getPixelAt (312, 317), 2));
    EXPECT_TRUE (near (image.getPixelAt (630, 438), image.getPixelAt (630, 439), 2));
    EXPECT_FALSE (near (image.getPixelAt (320, 360), image.getPixelAt (308, 360), 2));

    // "REDUCTION" is centred over the two knobs: the caption box is (110, 8, 200, 105) in the panel.
    const auto caption = inkIn (image, { 330, 320, 300, 25 }, image.getPixelAt (330, 330));
    ASSERT_GT (caption.count, 20);
    EXPECT_NEAR ((caption.left + caption.right) / 2.0, 314 + 110 + 100, 2.0);
}

TEST_F (SnapshotTest, ShowsTheButtonsAndKnobsInTheStateAsked)
{
    // Where the window's pixels prove a state: the LEARN button at (335, 342, 84, 36), DELTA at
    // (346, 391, 63, 23), the knobs at (433, 334) and (528, 334), each 84 x 105.
    const auto blue = [] (juce::Colour c) { return c.getBlue() - c.getRed() > 100 && c.getBlue() - c.getGreen() > 60; };
    const auto cyan = [] (juce::Colour c) { return c.getGreen() - c.getRed() > 35 && c.getBlue() - c.getGreen() < 50 && c.getBlue() > 100; };
    const auto dark = [] (juce::Colour c) { return c.getBrightness() < 0.2f; };

    const juce::Point<int> learnTopLeft { 335 + 10, 342 + 2 }, learnTopRight { 335 + 72, 342 + 2 };
    const juce::Point<int> learnLowLeft { 335 + 10, 342 + 30 }, learnLowRight { 335 + 72, 342 + 30 };
    const juce::Point<int> deltaFace { 346 + 3, 391 + 12 };
    // Above the titles: "RESONANCE" reaches to within 8 pixels of its bar's ends.
    const juce::Point<int> noiseBar { 433 + 12, 334 + 82 }, resonanceBar { 528 + 12, 334 + 82 };
    const juce::Point<int> noiseFirstDot { 451, 399 }, noiseLastDot { 499, 399 };
    const auto offFace = juce::Colour (0xff0e1622);
    const auto onFace = juce::Colour (0xff1c1000).overlaidWith (juce::Colour (0x1fd0aa75));

    const struct
    {
        const char* what;
        juce::StringArray options;
        std::function<void (const juce::Image&)> check;
    } cases[] {
        { "idle", {}, [&] (const juce::Image& image)
          {
              EXPECT_TRUE (dark (image.getPixelAt (learnTopLeft.x, learnTopLeft.y)));
              EXPECT_TRUE (dark (image.getPixelAt (learnTopRight.x, learnTopRight.y)));
              EXPECT_TRUE (near (image.getPixelAt (deltaFace.x, deltaFace.y), offFace, 2));
              EXPECT_TRUE (near (image.getPixelAt (noiseBar.x, noiseBar.y), offFace, 2));
              EXPECT_TRUE (near (image.getPixelAt (resonanceBar.x, resonanceBar.y), offFace, 2));
          } },
        { "DELTA on", { "--delta" }, [&] (const juce::Image& image)
          {
              EXPECT_TRUE (near (image.getPixelAt (deltaFace.x, deltaFace.y), onFace, 2));
          } },
        { "learning at 50 %", { "--learning-progress", "0.5" }, [&] (const juce::Image& image)
          {
              const auto inside = image.getPixelAt (learnTopLeft.x, learnTopLeft.y);
              const auto beyond = image.getPixelAt (learnTopRight.x, learnTopRight.y);
              EXPECT_TRUE (blue (inside)) << inside.toDisplayString (false);
              EXPECT_LT (beyond.getBlue(), inside.getBlue() / 2) << "the fill fades out past the progress";
          } },
        { "learned", { "--learned" }, [&] (const juce::Image& image)
          {
              // Below the letters, over the whole width, in the completed colours (not the learning blue).
              EXPECT_TRUE (cyan (image.getPixelAt (learnLowLeft.x, learnLowLeft.y))) << image.getPixelAt (learnLowLeft.x, learnLowLeft.y).toDisplayString (false);
              EXPECT_TRUE (cyan (image.getPixelAt (learnLowRight.x, learnLowRight.y))) << image.getPixelAt (learnLowRight.x, learnLowRight.y).toDisplayString (false);
          } },
        { "noise knob on at 50 %", { "--set", "nrEnabled=on", "--set", "clarivoxAmount=0.5" }, [&] (const juce::Image& image)
          {
              EXPECT_TRUE (near (image.getPixelAt (noiseBar.x, noiseBar.y), onFace, 2));
              EXPECT_TRUE (near (image.getPixelAt (resonanceBar.x, resonanceBar.y), offFace, 2));
              const auto first = image.getPixelAt (noiseFirstDot.x, noiseFirstDot.y);
              const auto last = image.getPixelAt (noiseLastDot.x, noiseLastDot.y);
              EXPECT_GT (first.getBlue() - first.getRed(), 100) << first.toDisplayString (false);
              EXPECT_LT (last.getBlue() - last.getRed(), 40) << last.toDisplayString (false);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto image = snapshot (c.options);
        ASSERT_TRUE (image.isValid());
        c.check (image);
    }
}

TEST_F (SnapshotTest, PlaysAnInputAndKeepsAnExistingPictureUnlessForced)
{
    juce::AudioBuffer<float> noise (2, 48000);
    juce::Random random (7);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (ch, i, 0.1f * (2.0f * random.nextFloat() - 1.0f));

    const auto input = dir.getChildFile ("noise.wav");
    const auto written = writeWavFile (input, noise, 48000.0, 24, false);
    ASSERT_TRUE (written.succeeded) << written.error;

    const auto png = dir.getChildFile ("editor.png");
    EXPECT_EQ (runCommandLine ({ "--quiet", "--snapshot", png.getFullPathName(), input.getFullPathName(),
                                 "--set", "eq2En=on", "--block", "300" }), 0);
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (png).isValid());

    png.replaceWithText ("keep");
    EXPECT_EQ (runCommandLine ({ "--quiet", "--snapshot", png.getFullPathName() }), 1);
    EXPECT_EQ (png.loadFileAsString(), "keep");

    EXPECT_EQ (runCommandLine ({ "--quiet", "--snapshot", dir.getChildFile ("x.png").getFullPathName(),
                                 dir.getChildFile ("missing.wav").getFullPathName() }), 1);
    EXPECT_FALSE (dir.getChildFile ("x.png").exists());
}

TEST_F (SnapshotTest, ASelectedBandIsDrawnWithItsHaloAndInspectorPanel)
{
    const auto plain = snapshot ({ "--set", "eq2En=on" });
    const auto selected = snapshot ({ "--set", "eq2En=on", "--select-band", "2" });
    ASSERT_TRUE (plain.isValid());
    ASSERT_TRUE (selected.isValid());

    // Band 2's panel is (274.05, 61, 162, 103), its gradient starting at 0xd1121a2a; below it
    // nothing changes.
    EXPECT_TRUE (near (selected.getPixelAt (280, 100), over (plain.getPixelAt (280, 100), 0xd1121a2a), 6));
    EXPECT_TRUE (near (selected.getPixelAt (280, 170), plain.getPixelAt (280, 170), 1));
    EXPECT_TRUE (near (selected.getPixelAt (270, 100), plain.getPixelAt (270, 100), 1));

    // The node at 1 kHz and 0 dB (535.2, 231.5) has the halo of radius 21 around it.
    EXPECT_TRUE (near (selected.getPixelAt (535, 215), over (plain.getPixelAt (535, 215), 0x26d0aa75), 3));
}

TEST_F (SnapshotTest, ABandOutsideOneToFourIsRefused)
{
    const auto png = dir.getChildFile ("bad.png").getFullPathName();

    for (const auto* band : { "0", "5", "7", "-1", "two", "" })
        EXPECT_EQ (runCommandLine ({ "--quiet", "--snapshot", png, "--select-band", band }), 2) << "'" << band << "'";

    EXPECT_EQ (runCommandLine ({ "--quiet", "--select-band", "2", dir.getChildFile ("in.wav").getFullPathName(),
                                 "-o", dir.getChildFile ("out.wav").getFullPathName() }), 2)
        << "only a snapshot selects a band";
    EXPECT_FALSE (dir.getChildFile ("bad.png").exists());
}

TEST_F (SnapshotTest, AnInputPlayedIsDrawnAsItsSpectrumAtTheFilesRate)
{
    // White noise, 0.1 peak: about -56 dB per bin, a flat curve near y 300 from 20 Hz up.
    juce::AudioBuffer<float> noise (1, 22050);
    juce::Random random (3);

    for (int i = 0; i < noise.getNumSamples(); ++i)
        noise.setSample (0, i, 0.1f * (2.0f * random.nextFloat() - 1.0f));

    const auto input = dir.getChildFile ("noise.wav");
    const auto written = writeWavFile (input, noise, 44100.0, 24, false);
    ASSERT_TRUE (written.succeeded) << written.error;

    const auto silent = snapshot();
    const auto played = snapshot ({ input.getFullPathName() });
    ASSERT_TRUE (played.isValid());

    for (const int x : { 60, 280, 880 })
    {
        int curveRows = 0;

        for (int y = 60; y < 440; ++y)
            if (played.getPixelAt (x, y).getBrightness() > silent.getPixelAt (x, y).getBrightness() + 0.15f)
                ++curveRows;

        EXPECT_GT (curveRows, 40) << "x " << x << ": the curves and their fills";
    }
}
