// The four-band equaliser, checked against the closed-form biquad responses: the bilinear high-
// and low-pass (|H| = Q at the cutoff) and the peak band (|H| = gain at the centre), their limits,
// state handling across retuning and switching, and stability over the whole parameter space.

#include "processor/Equaliser.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

using kx3::Equaliser;
using kx3::Param;

namespace
{
constexpr double pi = 3.14159265358979323846;

//==============================================================================
// Closed-form reference, in double precision.

struct Biquad
{
    double b0, b1, b2, a0, a1, a2;
};

// Bilinear second-order high-pass with the cutoff prewarped by n = tan(pi f / fs), returned with
// a0 already 1; at f it gives |H| = q. For example, fs 48000 and f 100 give n ≈ 0.006545, and with
// q 0.707 c ≈ 0.99079.
Biquad highPass (double fs, double f, double q)
{
    const double n = std::tan (pi * f / fs);
    const double c = 1.0 / (1.0 + n / q + n * n);
    return { c, -2.0 * c, c, 1.0, 2.0 * c * (n * n - 1.0), c * (1.0 - n / q + n * n) };
}

// The low-pass mirror of highPass: n is the cotangent rather than the tangent and b1 is +2c, so
// the same c expression again gives |H| = q at the cutoff and a0 = 1.
Biquad lowPass (double fs, double f, double q)
{
    const double n = 1.0 / std::tan (pi * f / fs);
    const double c = 1.0 / (1.0 + n / q + n * n);
    return { c, 2.0 * c, c, 1.0, 2.0 * c * (1.0 - n * n), c * (1.0 - n / q + n * n) };
}

// Peak band with a = 10^(gain / 40), so that at the centre the ratio of numerator to denominator
// is a^2, the gain itself: 12 dB gives a ≈ 1.995 and |H| ≈ 3.98. The centre is floored at 2 Hz,
// and a0 is left unnormalised.
Biquad peak (double fs, double f, double q, double gainDb)
{
    const double a = std::sqrt (std::pow (10.0, gainDb * 0.05));
    const double w = 2.0 * pi * std::max (f, 2.0) / fs;
    const double alpha = std::sin (w) / (2.0 * q);
    return { 1.0 + alpha * a, -2.0 * std::cos (w), 1.0 - alpha * a,
             1.0 + alpha / a, -2.0 * std::cos (w), 1.0 - alpha / a };
}

// z1 stands for z^-1 = e^(-j 2 pi f / fs), so this is |H| on the unit circle at f. It works for
// normalised and unnormalised coefficients alike, because a0 appears in the denominator.
double magnitude (const Biquad& h, double f, double fs)
{
    const auto z1 = std::polar (1.0, -2.0 * pi * f / fs);
    const auto z2 = z1 * z1;
    return std::abs ((h.b0 + h.b1 * z1 + h.b2 * z2) / (h.a0 + h.a1 * z1 + h.a2 * z2));
}

// Amplitude ratio to decibels: 0.707 gives about -3.01 dB and 2 gives about +6.02 dB.
double toDb (double gain) { return 20.0 * std::log10 (gain); }

/** The band as the equaliser must build it, written out independently: frequency within 20 Hz .. 20 kHz and
    below 0.49 x the rate, Q within 0.1 .. 10, gain within +-18 dB. */
Biquad referenceBand (int bandIndex, const Equaliser::BandSettings& s, double fs)
{
    // Clamped to 20 Hz .. 20 kHz, then also held below 0.49 x the rate: at 8000 Hz a 20 kHz
    // request becomes 3920 Hz, while at 48000 Hz 0.49 x fs is 23520, so 20 kHz stands.
    const double f = std::min ({ std::clamp ((double) s.frequency, 20.0, 20000.0), 20000.0, 0.49 * fs });
    const double q = std::clamp ((double) s.q, 0.1, 10.0);
    const double g = std::clamp ((double) s.gainDb, -18.0, 18.0);

    // Only bands 0 and 3 have a pass shape; for bands 1 and 2 a false peak flag still gives a
    // peak. The gain clamp matters only on the peak path.
    if (bandIndex == 0 && ! s.peak) return highPass (fs, f, q);
    if (bandIndex == 3 && ! s.peak) return lowPass (fs, f, q);
    return peak (fs, f, q, g);
}

/** Transposed direct form II, as the equaliser's filters run; retuning keeps the state. */
struct ReferenceFilter
{
    // Coefficients normalised by retune so that a0 is 1.
    Biquad h {};
    // The two transposed direct form II state values. retune leaves them alone, which is what lets
    // the state tests follow a band across a retune.
    double s1 = 0.0, s2 = 0.0;

    void retune (const Biquad& b)
    {
        // Dividing by a0 changes nothing for highPass and lowPass, which already have a0 = 1, but
        // is needed for peak, whose a0 is 1 + alpha / a.
        h = { b.b0 / b.a0, b.b1 / b.a0, b.b2 / b.a0, 1.0, b.a1 / b.a0, b.a2 / b.a0 };
    }

    double process (double x)
    {
        // The output is available before the state update, and s1 and s2 then take this sample's
        // input and output, in that order.
        const double y = h.b0 * x + s1;
        s1 = h.b1 * x - h.a1 * y + s2;
        s2 = h.b2 * x - h.a2 * y;
        return y;
    }
};

// Uniform in [-level, level) from a seeded mt19937, so every run of a test sees the same samples
// for the same seed.
std::vector<float> noise (int n, unsigned seed, float level = 1.0f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-level, level);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = u (rng);
    return v;
}

// One channel, or two when right is given; right is copied with its own length into a buffer sized
// by left, so callers pass vectors of equal length.
juce::AudioBuffer<float> bufferOf (const std::vector<float>& left, const std::vector<float>* right = nullptr)
{
    juce::AudioBuffer<float> b (right != nullptr ? 2 : 1, (int) left.size());
    b.copyFrom (0, 0, left.data(), (int) left.size());
    if (right != nullptr)
        b.copyFrom (1, 0, right->data(), (int) right->size());
    return b;
}

Equaliser::Settings flatSettings()
{
    Equaliser::Settings s;
    // A 0 dB peak has a = 1, so its numerator equals its denominator and the band passes the
    // signal unchanged. Tests that enable a flat band therefore see no change from it.
    for (auto& b : s)
        b = { true, 1000.0f, 0.0f, 1.0f };
    return s;
}

/** Amplitude of the component at f in y[start .. start + n), by projection on sine and cosine;
    n spans a whole number of periods (to within one sample). */
double toneAmplitude (const float* y, int n, double f, double fs)
{
    double s = 0.0, c = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double ph = 2.0 * pi * f * i / fs;
        s += y[i] * std::sin (ph);
        c += y[i] * std::cos (ph);
    }
    return 2.0 * std::sqrt (s * s + c * c) / n;
}

int wholePeriods (double f, double fs, double seconds)
{
    // At least 8 periods, otherwise as many whole periods as fit in the given seconds, rounded to
    // a sample count. 25 Hz at 48 kHz over 0.25 s gives 6, raised to 8, so 15360 samples; 3920 Hz
    // at 8 kHz gives 980 periods, exactly 2000 samples.
    const double periods = std::max (8.0, std::floor (f * seconds));
    return (int) std::lround (periods * fs / f);
}

/** Steady-state gain of the equaliser for a sine at f, measured by running the sine through it. */
double measuredGain (Equaliser& eq, const std::array<bool, 4>& enabled, double f, double fs, double settleSeconds)
{
    constexpr double amplitude = 0.5;
    // The first settle samples carry the filter's start-up transient and are skipped; only the n
    // samples after them are measured.
    const int settle = (int) (settleSeconds * fs);
    const int n = wholePeriods (f, fs, 0.25);

    juce::AudioBuffer<float> b (1, settle + n);
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, (float) (amplitude * std::sin (2.0 * pi * f * i / fs)));

    // Each call starts from zero state, so measurements made one after another on the same
    // equaliser do not leak into each other.
    eq.reset();
    eq.process (b, enabled);
    return toneAmplitude (b.getReadPointer (0, settle), n, f, fs) / amplitude;
}

//==============================================================================
// The processor, driven as a host would.

/** Feeds a continuous stereo sine through the processor block by block. */
struct ToneRig
{
    // Processes the block in place, so after processBlock the block holds the output.
    ClarivoxAudioProcessor processor;
    double fs;
    int blockSize;
    double frequency = 1000.0;
    // Sample index of the next block's first sample, which keeps the sine continuous across block
    // boundaries.
    long long phaseSample = 0;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block;

    // prepareToPlay runs before any block is processed.
    ToneRig (double rate, int size) : fs (rate), blockSize (size), block (2, size)
    {
        processor.prepareToPlay (fs, blockSize);
    }

    /** Runs one block of the tone; returns the output's amplitude at the tone's frequency. */
    double runBlock()
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // Both channels get the same sine at half scale; runBlock divides by 0.5 to turn
            // amplitude into gain.
            const auto x = (float) (0.5 * std::sin (2.0 * pi * frequency * (double) (phaseSample + i) / fs));
            block.setSample (0, i, x);
            block.setSample (1, i, x);
        }
        phaseSample += blockSize;
        processor.processBlock (block, midi);
        return toneAmplitude (block.getReadPointer (0), blockSize, frequency, fs) / 0.5;
    }

    // Returns only the last block's level; the earlier blocks just let the output settle.
    double runBlocks (int count)
    {
        double level = 0.0;
        for (int i = 0; i < count; ++i)
            level = runBlock();
        return level;
    }

    /** Runs `count` blocks and measures the tone over all of them together (for tones whose
        period does not fit a block). */
    double measureOver (int count)
    {
        std::vector<float> out;
        for (int i = 0; i < count; ++i)
        {
            runBlock();
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
        }
        return toneAmplitude (out.data(), (int) out.size(), frequency, fs) / 0.5;
    }
};

} // namespace

//==============================================================================
TEST (EqualiserResponse, defaultBandsThroughTheProcessorMatchTheClosedForm)
{
    // All four bands on, shapes at their defaults: a 100 Hz high-pass and an 8 kHz low-pass,
    // both Q 0.707, around two 0 dB peaks. The response is the EQ-on output over the EQ-off
    // output, so the spectral framing's own gain cancels.
    constexpr double fs = 48000.0;
    constexpr int blockSize = 480;   // 10 ms: a whole number of periods for every test tone

    // The reference shapes use the processor's default pass bands; the float literal for Q is
    // widened to double.
    const Biquad hp = highPass (fs, 100.0, 0.707f);
    const Biquad lp = lowPass (fs, 8000.0, 0.707f);

    for (double f : { 30.0, 100.0, 300.0, 1000.0, 2000.0, 5000.0, 8000.0, 14000.0 })
    {
        ToneRig off (fs, blockSize), on (fs, blockSize);
        off.frequency = on.frequency = f;

        for (auto en : { Param::eq1En, Param::eq2En, Param::eq3En, Param::eq4En })
            on.processor.setParameterValue (en, 1.0f);

        // 40 blocks (0.4 s) are run before measuring, so that transients from the start have
        // passed.
        off.runBlocks (40);
        on.runBlocks (40);
        const double levelOff = off.measureOver (20);   // 0.2 s: whole periods of every tone
        const double levelOn = on.measureOver (20);

        // The two 0 dB peaks have unity response, so the expected response is the high-pass times
        // the low-pass.
        const double expectedDb = toDb (magnitude (hp, f, fs) * magnitude (lp, f, fs));
        EXPECT_NEAR (toDb (levelOn / levelOff), expectedDb, 0.05) << f << " Hz";

        if (f == 100.0)
        {
            // At 100 Hz the 8 kHz low-pass is all but flat, so the ratio stays within the 0.05 dB
            // tolerance of the high-pass's own -3 dB.
            EXPECT_NEAR (toDb (levelOn / levelOff), toDb (0.707), 0.05) << "high-pass cutoff";
        }
        if (f == 8000.0)
        {
            EXPECT_NEAR (toDb (levelOn / levelOff), toDb (0.707), 0.05) << "low-pass cutoff";
        }
        if (f == 1000.0 || f == 2000.0)
        {
            EXPECT_NEAR (toDb (levelOn / levelOff), 0.0, 0.05) << "the 0 dB peaks leave their centres alone";
        }
    }
}

struct ShapeCase
{
    const char* name;
    // Index into Equaliser::Settings: 0 and 3 can be pass shapes, 1 and 2 are always peaks.
    int band;                       // 0 .. 3
    Equaliser::BandSettings settings;
    double landmarkHz;              // a frequency whose gain is known in closed form
    double landmarkDb;
};

TEST (EqualiserResponse, eachShapeMatchesItsClosedFormAndLandmark)
{
    constexpr double fs = 48000.0;

    const ShapeCase cases[] = {
        { "band 1 high-pass, Q 0.707: -3 dB at the cutoff", 0, { false, 100.0f, 0.0f, 0.707f }, 100.0, toDb (0.707) },
        { "band 1 high-pass, Q 2: +6 dB at the cutoff", 0, { false, 500.0f, 0.0f, 2.0f }, 500.0, toDb (2.0) },
        { "band 1 high-pass ignores its gain", 0, { false, 500.0f, 12.0f, 2.0f }, 500.0, toDb (2.0) },
        { "band 1 switched to a peak", 0, { true, 100.0f, 6.0f, 0.707f }, 100.0, 6.0 },
        { "band 2 peak +12 dB", 1, { true, 1000.0f, 12.0f, 1.0f }, 1000.0, 12.0 },
        { "band 3 peak -18 dB, Q 4", 2, { true, 2000.0f, -18.0f, 4.0f }, 2000.0, -18.0 },
        { "band 2 gain +30 dB is held at +18 dB", 1, { true, 1000.0f, 30.0f, 1.0f }, 1000.0, 18.0 },
        { "band 3 gain -30 dB is held at -18 dB", 2, { true, 3000.0f, -30.0f, 2.0f }, 3000.0, -18.0 },
        { "band 4 low-pass, Q 0.707: -3 dB at the cutoff", 3, { false, 8000.0f, 0.0f, 0.707f }, 8000.0, toDb (0.707) },
        { "band 4 low-pass ignores its gain", 3, { false, 4000.0f, -12.0f, 0.5f }, 4000.0, toDb (0.5) },
        { "band 4 switched to a peak", 3, { true, 8000.0f, -6.0f, 0.707f }, 8000.0, -6.0 },
        { "Q above 10 is held at 10", 1, { true, 1000.0f, 0.0f, 40.0f }, 1000.0, 0.0 },
        { "frequency below 20 Hz is held at 20 Hz", 0, { false, 5.0f, 0.0f, 0.707f }, 20.0, toDb (0.707) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Equaliser eq;
        auto settings = flatSettings();
        // Only the tested band is changed; the enabled mask below runs that band alone.
        settings[(size_t) c.band] = c.settings;
        eq.updateCoefficients (settings, fs);

        std::array<bool, 4> enabled {};
        enabled[(size_t) c.band] = true;

        const Biquad ref = referenceBand (c.band, c.settings, fs);
        const double f0 = c.landmarkHz;

        // The equaliser is checked against the landmark here, and on the next line the reference
        // is checked against the same number, so a wrong reference cannot hide a wrong equaliser.
        EXPECT_NEAR (toDb (measuredGain (eq, enabled, f0, fs, 0.5)), c.landmarkDb, 0.03) << "landmark";
        EXPECT_NEAR (toDb (magnitude (ref, f0, fs)), c.landmarkDb, 0.01) << "the reference agrees with the landmark";

        for (double f : { f0 / 4.0, f0 / 2.0, f0 * 1.4, f0 * 2.0, f0 * 4.0 })
        {
            // Test frequencies outside 20 Hz .. 0.45 x fs are skipped: for the 8 kHz band 4 cases,
            // 32 kHz is dropped while 11.2 and 16 kHz are kept, and for the 5 Hz case (landmark 20
            // Hz) 5 and 10 Hz are dropped.
            if (f < 20.0 || f > 0.45 * fs)   // the bands' own range
                continue;
            EXPECT_NEAR (toDb (measuredGain (eq, enabled, f, fs, 0.5)), toDb (magnitude (ref, f, fs)), 0.05) << f << " Hz";
        }
    }
}

TEST (EqualiserResponse, typeSwitchesChooseBetweenPassAndPeak)
{
    // Far below band 1 and far above band 4 the pass shapes cut hard while the 0 dB peaks do nothing.
    constexpr double fs = 48000.0;
    auto settings = flatSettings();
    settings[0] = { false, 200.0f, 0.0f, 0.707f };
    settings[3] = { false, 4000.0f, 0.0f, 0.707f };

    Equaliser pass;
    pass.updateCoefficients (settings, fs);
    const double hpAt25 = measuredGain (pass, { true, false, false, false }, 25.0, fs, 0.5);
    const double lpAt16k = measuredGain (pass, { false, false, false, true }, 16000.0, fs, 0.5);
    EXPECT_NEAR (toDb (hpAt25), toDb (magnitude (highPass (fs, 200.0, 0.707f), 25.0, fs)), 0.05);
    // Below its cutoff a second-order high-pass falls about as (f / fc)^2: (25 / 200)^2 = 1/64,
    // about -36 dB.
    EXPECT_LT (toDb (hpAt25), -35.0);
    EXPECT_NEAR (toDb (lpAt16k), toDb (magnitude (lowPass (fs, 4000.0, 0.707f), 16000.0, fs)), 0.05);
    // At 16 kHz the 4 kHz low-pass is down about (4 / 16)^2, -24 dB, so -20 dB leaves some margin.
    EXPECT_LT (toDb (lpAt16k), -20.0);

    // With the flags set and 0 dB gain, both outer bands become unity peaks, so the same tones
    // pass at 0 dB.
    settings[0].peak = true;
    settings[3].peak = true;
    Equaliser peaks;
    peaks.updateCoefficients (settings, fs);
    EXPECT_NEAR (toDb (measuredGain (peaks, { true, false, false, false }, 25.0, fs, 0.5)), 0.0, 0.01);
    EXPECT_NEAR (toDb (measuredGain (peaks, { false, false, false, true }, 16000.0, fs, 0.5)), 0.0, 0.01);
}

//==============================================================================
TEST (EqualiserState, retuningKeepsTheFilterState)
{
    constexpr double fs = 48000.0;
    const Equaliser::BandSettings before { true, 1000.0f, 12.0f, 2.0f };
    const Equaliser::BandSettings after { true, 3000.0f, -9.0f, 0.5f };
    const std::array<bool, 4> band2 { false, true, false, false };

    Equaliser eq;
    auto settings = flatSettings();
    settings[1] = before;
    eq.updateCoefficients (settings, fs);

    ReferenceFilter ref;
    // The double-precision reference runs beside the band with the same coefficients; the 1e-4
    // tolerance absorbs the difference between float and double.
    ref.retune (referenceBand (1, before, fs));

    const auto x = noise (4800, 11);
    auto b = bufferOf (x);
    eq.process (b, band2);
    for (int i = 0; i < (int) x.size(); ++i)
        ASSERT_NEAR (b.getSample (0, i), ref.process (x[(size_t) i]), 1e-4) << i;

    // Retune mid-stream and let the state ring out through the new coefficients.
    settings[1] = after;
    eq.updateCoefficients (settings, fs);
    ref.retune (referenceBand (1, after, fs));

    // Zero input, so everything that comes out is the old state ringing through the new
    // coefficients.
    juce::AudioBuffer<float> tail (1, 256);
    tail.clear();
    eq.process (tail, band2);

    double energy = 0.0;
    for (int i = 0; i < tail.getNumSamples(); ++i)
    {
        const double expected = ref.process (0.0);
        EXPECT_NEAR (tail.getSample (0, i), expected, 1e-4) << i;
        energy += expected * expected;
    }
    // Makes sure the comparison above was not between two silent outputs, which would pass even if
    // the state had been dropped.
    EXPECT_GT (energy, 1e-3) << "the state carried into the retuned filter is not empty";
}

TEST (EqualiserState, aSwitchedOffBandIsNotRunAndResumesFromItsOldState)
{
    constexpr double fs = 48000.0;
    const Equaliser::BandSettings shape { true, 1500.0f, 15.0f, 6.0f };
    auto settings = flatSettings();
    settings[2] = shape;

    Equaliser eq;
    eq.updateCoefficients (settings, fs);
    ReferenceFilter ref;
    ref.retune (referenceBand (2, shape, fs));

    const std::array<bool, 4> on { false, false, true, false };
    const std::array<bool, 4> off { false, false, false, false };

    const auto x1 = noise (2000, 3);
    auto b1 = bufferOf (x1);
    eq.process (b1, on);
    // The reference consumes the same input, so its state matches the band's state after the first
    // block.
    for (float v : x1)
        ref.process (v);

    // Switched off: the signal passes untouched and the band's state is left alone.
    const auto x2 = noise (3000, 4);
    auto b2 = bufferOf (x2);
    // The reference is not advanced during this block, so agreement afterwards shows that the
    // band's state stayed frozen while it was off.
    eq.process (b2, off);
    for (int i = 0; i < (int) x2.size(); ++i)
        ASSERT_EQ (b2.getSample (0, i), x2[(size_t) i]) << i;

    // Switched on again: the ringing continues from where the band stopped.
    juce::AudioBuffer<float> b3 (1, 512);
    b3.clear();
    eq.process (b3, on);

    double energy = 0.0;
    for (int i = 0; i < b3.getNumSamples(); ++i)
    {
        const double expected = ref.process (0.0);
        EXPECT_NEAR (b3.getSample (0, i), expected, 1e-4) << i;
        energy += expected * expected;
    }
    EXPECT_GT (energy, 1e-3);
}

TEST (EqualiserState, leftAndRightAreFilteredIdenticallyWithTheirOwnStates)
{
    constexpr double fs = 44100.0;
    Equaliser::Settings settings {{ { false, 180.0f, 0.0f, 1.3f }, { true, 700.0f, 9.0f, 3.0f },
                                    { true, 4200.0f, -7.5f, 0.8f }, { false, 11000.0f, 0.0f, 0.6f } }};
    const std::array<bool, 4> all { true, true, true, true };

    const auto a = noise (6000, 21);
    const auto b = noise (6000, 22);

    Equaliser stereo;
    stereo.updateCoefficients (settings, fs);
    auto ab = bufferOf (a, &b);
    stereo.process (ab, all);

    Equaliser same;
    same.updateCoefficients (settings, fs);
    // Both channels carry a: equal outputs show equal coefficients, and agreement with ab's left
    // channel shows that b did not disturb it.
    auto aa = bufferOf (a, &a);
    same.process (aa, all);

    Equaliser monoRight;
    monoRight.updateCoefficients (settings, fs);
    // A one-channel run of b alone gives the output that right must equal if it keeps its own
    // state.
    auto bOnly = bufferOf (b);
    monoRight.process (bOnly, all);

    for (int i = 0; i < (int) a.size(); ++i)
    {
        ASSERT_EQ (aa.getSample (0, i), aa.getSample (1, i)) << "same input, same output, sample " << i;
        ASSERT_EQ (ab.getSample (0, i), aa.getSample (0, i)) << "left is not disturbed by right, sample " << i;
        ASSERT_EQ (ab.getSample (1, i), bOnly.getSample (0, i)) << "right has its own state, sample " << i;
    }
}

//==============================================================================
class EqualiserStability : public ::testing::TestWithParam<double>
{
};

namespace
{
/** Sum of |h[n]| of the reference band: no input within +-1 can drive the band's output further. */
double impulseResponseL1 (const Biquad& b)
{
    ReferenceFilter f;
    f.retune (b);
    // For inputs within +-1, the peak output of a linear filter is at most the sum of |h[n]|. The
    // loop checks every 1024 samples and stops once the state is below 1e-13, and stops anyway
    // after 2e8 samples.
    double sum = std::abs (f.process (1.0));
    for (long n = 1; n < 200000000L; ++n)
    {
        sum += std::abs (f.process (0.0));
        if ((n & 1023) == 0 && std::abs (f.s1) + std::abs (f.s2) < 1e-13)
            break;
    }
    return sum;
}

double largestPoleRadius (const float* raw)
{
    // Normalised second-order coefficients: b0, b1, b2, a1, a2 (a0 = 1).
    const double a1 = raw[3], a2 = raw[4];
    const double disc = a1 * a1 - 4.0 * a2;
    if (disc < 0.0)
        return std::sqrt (a2);
    const double r = std::sqrt (disc);
    return std::max (std::abs ((-a1 + r) * 0.5), std::abs ((-a1 - r) * 0.5));
}
} // namespace

TEST_P (EqualiserStability, everyBandAtItsExtremesIsStableAndBounded)
{
    const double fs = GetParam();
    const std::array<bool, 4> all { true, true, true, true };
    const int noiseLength = (int) (fs * 1.5);
    const auto x = noise (noiseLength, 99);

    for (float f : { 20.0f, 20000.0f })
        for (float q : { 0.1f, 0.707f, 10.0f })   // the extremes and the default
            for (float g : { -18.0f, 18.0f })
                for (bool peakShape : { false, true })
                {
                    SCOPED_TRACE (testing::Message() << fs << " Hz rate, f " << f << ", Q " << q << ", gain " << g
                                                     << (peakShape ? ", peaks" : ", high/low-pass"));
                    // Every band gets the same settings; bands 1 and 2 still build peaks when
                    // peakShape is false.
                    Equaliser::Settings s;
                    for (auto& band : s)
                        band = { peakShape, f, g, q };

                    Equaliser eq;
                    eq.updateCoefficients (s, fs);

                    // For a cascade, the product of the stages' L1 norms bounds the output, and
                    // the noise lies within [-1, 1).
                    double bound = 1.0;
                    for (int band = 0; band < 4; ++band)
                    {
                        // Only the coefficients of eqFilters[0] are inspected.
                        const auto& c = *eq.eqFilters[0][band].coefficients;
                        // Order 2 guarantees the five-value raw layout that largestPoleRadius
                        // reads.
                        ASSERT_EQ (c.getFilterOrder(), 2u);
                        EXPECT_LT (largestPoleRadius (c.getRawCoefficients()), 1.0) << "band " << band + 1;
                        bound *= impulseResponseL1 (referenceBand (band, s[(size_t) band], fs));
                    }

                    auto b = bufferOf (x, &x);
                    eq.process (b, all);

                    float peakOut = 0.0f;
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < noiseLength; ++i)
                        {
                            const float y = b.getSample (ch, i);
                            ASSERT_TRUE (std::isfinite (y)) << "sample " << i;
                            peakOut = std::max (peakOut, std::abs (y));
                        }
                    // The 1% and 1e-3 allow for float processing against the double reference
                    // bound.
                    EXPECT_LE (peakOut, bound * 1.01 + 1e-3);
                }
}

INSTANTIATE_TEST_SUITE_P (SampleRates, EqualiserStability,
                          ::testing::Values (8000.0, 22050.0, 44100.0, 96000.0, 192000.0),
                          [] (const auto& rate) { return std::to_string ((int) rate.param) + "Hz"; });

// At 352.8 and 384 kHz the single-precision forms put a 20-28 Hz high- or low-pass pole on or
// outside the unit circle; such bands must come out stable all the same.
INSTANTIATE_TEST_SUITE_P (HighestSampleRate, EqualiserStability,
                          ::testing::Values (384000.0),
                          [] (const auto& rate) { return std::to_string ((int) rate.param) + "Hz"; });

TEST (EqualiserLimits, aTwentyKilohertzBandAtEightKilohertzSitsBelowNyquist)
{
    // 20 kHz is beyond half of an 8 kHz rate: the band is held at 0.49 x 8000 = 3920 Hz.
    constexpr double fs = 8000.0;
    // 0.49 x 8000 is 3920, below 20 kHz; at 48 kHz, 0.49 x fs is 23520, so the 20 kHz ceiling
    // applies instead.
    EXPECT_FLOAT_EQ (Equaliser::maxFrequencyFor (fs), 3920.0f);
    EXPECT_FLOAT_EQ (Equaliser::maxFrequencyFor (48000.0), 20000.0f);

    auto settings = flatSettings();
    settings[0] = { false, 20000.0f, 0.0f, 0.707f };
    settings[3] = { false, 20000.0f, 0.0f, 0.707f };
    Equaliser eq;
    eq.updateCoefficients (settings, fs);

    for (int band : { 0, 3 })
        EXPECT_LT (largestPoleRadius (eq.eqFilters[0][band].coefficients->getRawCoefficients()), 1.0);

    std::array<bool, 4> lowPassOnly { false, false, false, true };
    for (double f : { 500.0, 2000.0, 3920.0 })
        EXPECT_NEAR (toDb (measuredGain (eq, lowPassOnly, f, fs, 0.5)),
                     toDb (magnitude (lowPass (fs, 3920.0, 0.707f), f, fs)), 0.05) << f << " Hz";
    // At the pinned cutoff the low-pass gives its Q, about -3 dB for Q 0.707.
    EXPECT_NEAR (toDb (measuredGain (eq, lowPassOnly, 3920.0, fs, 0.5)), toDb (0.707), 0.05);

    std::array<bool, 4> highPassOnly { true, false, false, false };
    EXPECT_NEAR (toDb (measuredGain (eq, highPassOnly, 3920.0, fs, 0.5)), toDb (0.707), 0.05);
    EXPECT_LT (toDb (measuredGain (eq, highPassOnly, 1000.0, fs, 0.5)), -40.0);
}

TEST (EqualiserLimits, theProcessorAtEightKilohertzStaysFiniteWithEveryBandAtTwentyKilohertz)
{
    ClarivoxAudioProcessor p;
    p.prepareToPlay (8000.0, 256);

    for (auto id : { Param::eq1En, Param::eq2En, Param::eq3En, Param::eq4En })
        p.setParameterValue (id, 1.0f);
    for (auto id : { Param::eq1Freq, Param::eq2Freq, Param::eq3Freq, Param::eq4Freq })
        p.setParameterValue (id, 20000.0f);
    for (auto id : { Param::eq1Q, Param::eq2Q, Param::eq3Q, Param::eq4Q })
        p.setParameterValue (id, 10.0f);
    for (auto id : { Param::eq2Gain, Param::eq3Gain })
        p.setParameterValue (id, 18.0f);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b (2, 256);
    float peakOut = 0.0f;
    for (int block = 0; block < 400; ++block)
    {
        // A new seed for each block, so the noise does not repeat every 256 samples.
        const auto x = noise (256, (unsigned) block, 0.25f);
        b.copyFrom (0, 0, x.data(), 256);
        b.copyFrom (1, 0, x.data(), 256);
        p.processBlock (b, midi);
        for (int i = 0; i < 256; ++i)
        {
            ASSERT_TRUE (std::isfinite (b.getSample (0, i)));
            peakOut = std::max (peakOut, std::abs (b.getSample (0, i)));
        }
    }
    // Four Q 10 bands with two +18 dB peaks near Nyquist may ring loudly; the test asks only that
    // the output stays finite and below 1000.
    EXPECT_LT (peakOut, 1000.0f);
}

//==============================================================================
struct RecomputeCase
{
    Param changed;
    float newValue;
    bool recomputes;
};

TEST (ProcessorEqualiser, aShapeChangeRecomputesOnceAtTheNextBlockAndAnEnableSwitchNever)
{
    // A detector band (a peak at the 1 kHz test tone) gets a new gain written straight into its
    // raw value, which notifies nobody: the output shows it only when the coefficients are
    // recomputed. A shape change elsewhere must pick it up at the next block, and a later silent
    // write must not show, so the change caused one recomputation, not a recomputation per block.
    const RecomputeCase cases[] = {
        { Param::eq1Type, 1.0f, true }, { Param::eq1Freq, 300.0f, true }, { Param::eq1Gain, 5.0f, true },
        { Param::eq1Q, 2.0f, true },
        { Param::eq2Freq, 500.0f, true }, { Param::eq2Gain, -4.0f, true }, { Param::eq2Q, 3.0f, true },
        { Param::eq3Freq, 5000.0f, true }, { Param::eq3Gain, 6.0f, true }, { Param::eq3Q, 0.4f, true },
        { Param::eq4Type, 1.0f, true }, { Param::eq4Freq, 9000.0f, true }, { Param::eq4Gain, -3.0f, true },
        { Param::eq4Q, 1.5f, true },
        { Param::eq1En, 1.0f, false }, { Param::eq2En, 1.0f, false }, { Param::eq3En, 1.0f, false },
        { Param::eq4En, 1.0f, false }, { Param::nrEnabled, 1.0f, false }, { Param::resoHighFreq, 5000.0f, false },
    };

    // Maps an id such as "eq3Q" to 3 by reading the single character after "eq"; any id not
    // starting with "eq", such as "nrEnabled", maps to 0.
    const auto bandOf = [] (Param p) -> int
    {
        const juce::String id (kx3::parameterId (p));
        return id.startsWith ("eq") ? id.substring (2, 3).getIntValue() : 0;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (kx3::parameterId (c.changed));
        // The detector is band 2, or band 3 when band 2 is the one being changed. The changed band
        // is never enabled, so its new shape cannot move the 1 kHz tone itself; only a
        // recomputation of the detector can.
        const int detector = bandOf (c.changed) == 2 ? 3 : 2;
        const Param detectorEn = detector == 2 ? Param::eq2En : Param::eq3En;
        const Param detectorFreq = detector == 2 ? Param::eq2Freq : Param::eq3Freq;
        const Param detectorGain = detector == 2 ? Param::eq2Gain : Param::eq3Gain;

        ToneRig rig (48000.0, 480);
        auto& p = rig.processor;
        p.setParameterValue (detectorEn, 1.0f);
        p.setParameterValue (detectorFreq, 1000.0f);

        const double start = rig.runBlocks (12);
        ASSERT_NEAR (toDb (start), 0.0, 0.05) << "the 0 dB detector leaves the tone alone";

        // Writing the raw value notifies nobody. The -18 dB therefore shows only when some later
        // change makes the coefficients recompute.
        p.paramValues[(size_t) detectorGain]->store (-18.0f);
        EXPECT_NEAR (toDb (rig.runBlocks (6)), 0.0, 0.05) << "nothing recomputes without a change";

        p.setParameterValue (c.changed, c.newValue);

        // The first block after the change is discarded because it holds the switch's transient;
        // runBlocks then reports the last of three.
        rig.runBlock();                       // the filter settles within this block
        const double afterChange = rig.runBlocks (3);

        if (! c.recomputes)
        {
            EXPECT_NEAR (toDb (afterChange), 0.0, 0.05);
            continue;
        }

        EXPECT_NEAR (toDb (afterChange), -18.0, 0.1) << "the next block took the new shape";

        // A second silent write that would raise the detector to +12 dB; if it showed,
        // coefficients would be recomputing on every block.
        p.paramValues[(size_t) detectorGain]->store (12.0f);
        EXPECT_NEAR (toDb (rig.runBlocks (6)), -18.0, 0.1) << "only one recomputation";
    }
}

TEST (ProcessorEqualiser, leftAndRightComeOutIdentical)
{
    ClarivoxAudioProcessor p;
    p.prepareToPlay (44100.0, 512);

    for (auto id : { Param::eq1En, Param::eq2En, Param::eq3En, Param::eq4En })
        p.setParameterValue (id, 1.0f);
    p.setParameterValue (Param::eq1Freq, 250.0f);
    p.setParameterValue (Param::eq2Gain, 9.0f);
    p.setParameterValue (Param::eq3Gain, -12.0f);
    p.setParameterValue (Param::eq3Q, 5.0f);
    p.setParameterValue (Param::eq4Freq, 6000.0f);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b (2, 512);
    for (int block = 0; block < 40; ++block)
    {
        // The same noise goes into both channels, so any difference between them comes from the
        // processing.
        const auto x = noise (512, 1000u + (unsigned) block, 0.3f);
        b.copyFrom (0, 0, x.data(), 512);
        b.copyFrom (1, 0, x.data(), 512);
        p.processBlock (b, midi);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (b.getSample (0, i), b.getSample (1, i)) << "block " << block << ", sample " << i;
    }
}
