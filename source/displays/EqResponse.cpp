/*
 * Designs one normalised second-order section per band that is on and sums their magnitudes in dB
 * to give the combined curve. Adding dB values equals multiplying the sections' linear magnitudes,
 * so the sum is the response of the bands in cascade.
 */
#include "EqResponse.h"

#include <algorithm>
#include <cmath>

namespace kx3
{
EqBiquad EqBiquad::design (const EqBand& band, double sampleRate) noexcept
{
    // Angular frequency in radians per sample; 1000 Hz at 44100 Hz gives about 0.1425.
    const auto omega = 6.283185307179586 * (double) band.frequency / sampleRate;
    const auto s = std::sin (omega), c = std::cos (omega);
    const auto alpha = s / (2.0 * (double) band.q);

    double b0, b1, b2, a0, a1, a2;

    switch (band.filter)
    {
        case EqFilter::highPass:
            b0 = (1.0 + c) / 2.0; b1 = -(1.0 + c); b2 = b0;
            a0 = 1.0 + alpha; a1 = -2.0 * c; a2 = 1.0 - alpha;
            break;

        case EqFilter::lowPass:
            b0 = (1.0 - c) / 2.0; b1 = 1.0 - c; b2 = b0;
            a0 = 1.0 + alpha; a1 = -2.0 * c; a2 = 1.0 - alpha;
            break;

        case EqFilter::peak:
        default:
        {
            // Amplitude factor from gain over 40, so the bell's peak reaches the full gain: +6 dB
            // gives about 1.413, squared at the centre to about 2, i.e. 6 dB.
            const auto a = std::pow (10.0, (double) band.gainDb / 40.0);
            b0 = 1.0 + alpha * a; b1 = -2.0 * c; b2 = 1.0 - alpha * a;
            a0 = 1.0 + alpha / a; a1 = -2.0 * c; a2 = 1.0 - alpha / a;
            break;
        }
    }

    // Dividing by a0 leaves a0 as an implied 1, which magnitudeDbAt assumes for D.
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

double EqBiquad::magnitudeDb (double frequency, double sampleRate) const noexcept
{
    return magnitudeDbAt (6.283185307179586 * frequency / sampleRate);
}

double EqBiquad::magnitudeDbAt (double omega) const noexcept
{
    const auto c1 = std::cos (omega), s1 = std::sin (omega);
    const auto c2 = std::cos (2.0 * omega), s2 = std::sin (2.0 * omega);

    // N = b0 + b1 e^-jω + b2 e^-2jω, D = 1 + a1 e^-jω + a2 e^-2jω.
    const auto nr = b0 + b1 * c1 + b2 * c2, ni = -(b1 * s1 + b2 * s2);
    const auto dr = 1.0 + a1 * c1 + a2 * c2, di = -(a1 * s1 + a2 * s2);
    // The tiny term keeps a zero denominator from dividing by zero; the clamp below floors the
    // result at -200 dB.
    const auto power = (nr * nr + ni * ni) / (dr * dr + di * di + 1.0e-30);
    return 10.0 * std::log10 (std::max (power, 1.0e-20));
}

EqResponse::EqResponse (const EqBands& bands) noexcept
{
    // Bands that are on are packed in order; with none on the sum below is 0 dB.
    for (const auto& band : bands)
        if (band.on)
            active[(size_t) numActive++] = EqBiquad::design (band, sampleRate);
}

double EqResponse::magnitudeDb (double frequency) const noexcept
{
    double total = 0.0;

    for (int b = 0; b < numActive; ++b)
        total += active[(size_t) b].magnitudeDb (frequency, sampleRate);

    return total;
}

} // namespace kx3
