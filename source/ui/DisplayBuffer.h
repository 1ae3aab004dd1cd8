#pragma once

#include "engine/SpectralConstants.h"

/** What the spectrum display and the LEARN button draw: the channel-0 engine's spectra as the
    refresh timer last copied and smoothed them, and its learning flags. Written only by the
    editor's timer; the readers hold a plain pointer to it. Levels are 0..1 over 90 dB. */
struct DisplayBuffer
{
    static constexpr int numBins = kx3::spectral::numBins;   // bin k lies at k × sampleRate / 2048

    float rawInput[numBins] {};
    float rawOutput[numBins] {};
    float inputDisplay[numBins] {};
    float outputDisplay[numBins] {};
    float inputPower[numBins] {};
    float outputPower[numBins] {};

    bool deltaActive = false;
    bool learning = false;
    bool profileReady = false;
    float learnProgress = 0.0f;
};
