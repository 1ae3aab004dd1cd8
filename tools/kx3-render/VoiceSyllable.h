#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace kx3::render
{
/** One syllable of a voice-like signal, `count` samples at `rate`: a harmonic tone gliding from
    `f0Start` to `f0End` Hz whose partials (up to 5 kHz) are weighted by three formant bumps, with
    a fast raised-cosine rise over its first 15 % and a slow fall. Peak level about 2. */
inline std::vector<double> voiceSyllable (int count, double rate, double f0Start, double f0End)
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double pi = juce::MathConstants<double>::pi;

    const auto formantGain = [] (double hz)
    {
        const auto bump = [hz] (double centre, double width) { const double d = (hz - centre) / width; return std::exp (-d * d); };
        return 0.15 + bump (650.0, 250.0) + 0.7 * bump (1150.0, 300.0) + 0.4 * bump (2600.0, 500.0);
    };

    std::vector<double> syllable ((size_t) std::max (count, 0), 0.0);
    double phase = 0.0;

    for (int i = 0; i < count; ++i)
    {
        const double x = static_cast<double> (i) / count;
        const double f0 = f0Start + (f0End - f0Start) * x;
        phase += twoPi * f0 / rate;

        const double envelope = x < 0.15 ? 0.5 - 0.5 * std::cos (pi * x / 0.15)
                                         : 0.5 + 0.5 * std::cos (pi * (x - 0.15) / 0.85);
        double sample = 0.0;

        for (int h = 1; h <= 20 && h * f0 < 5000.0; ++h)
            sample += formantGain (h * f0) / h * std::sin (h * phase);

        syllable[(size_t) i] = envelope * sample;
    }

    return syllable;
}
} // namespace kx3::render
