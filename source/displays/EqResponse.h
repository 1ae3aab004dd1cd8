#pragma once

#include <array>

namespace kx3
{
enum class EqFilter { peak, highPass, lowPass };

/** One band of the four-band equaliser as the EQ layer draws it: plain values (Hz, dB, Q). */
struct EqBand
{
    bool on = false;
    EqFilter filter = EqFilter::peak;
    float frequency = 1000.0f;
    float gainDb = 0.0f;
    float q = 1.0f;
};

using EqBands = std::array<EqBand, 4>;

/** A band's second-order section, normalised by a0, in double precision. */
struct EqBiquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    static EqBiquad design (const EqBand& band, double sampleRate) noexcept;

    /** |H| at the frequency, in dB; never below -200 dB, so a notch stays drawable. */
    double magnitudeDb (double frequency, double sampleRate) const noexcept;

    /** The same at an angular frequency in radians per sample. */
    double magnitudeDbAt (double omega) const noexcept;
};

/** The summed response of the bands that are on, in dB, at the fixed rate the EQ layer draws
    with (the curve is a picture of the band settings, not of the host's rate). */
struct EqResponse
{
    static constexpr double sampleRate = 44100.0;

    explicit EqResponse (const EqBands& bands) noexcept;

    bool anyBandOn() const noexcept { return numActive > 0; }
    double magnitudeDb (double frequency) const noexcept;

private:
    std::array<EqBiquad, 4> active;
    int numActive = 0;
};

} // namespace kx3
