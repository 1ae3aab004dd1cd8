#pragma once

namespace kx3
{
/** Frame geometry shared by every part of the engine. */
namespace spectral
{
    constexpr int fftOrder = 11;
    constexpr int frameSize = 1 << fftOrder;          // 2048 samples per frame
    constexpr int hopSize = 512;
    constexpr int numBins = frameSize / 2 + 1;        // 1025 bins, 0 .. Nyquist
    constexpr int numBarkBands = 25;
    constexpr int spectrumFloats = 2 * numBins;       // interleaved (re, im) of bins 0 .. 1024

    /** The magnitude taken as full scale (0 dB) by the level scales: the display levels and the
        hearing threshold table. */
    constexpr float fullScaleMagnitude = 1024.0f;
}
} // namespace kx3
