#pragma once

#include "AudioFiles.h"

#include <gtest/gtest.h>

namespace kx3::render::test
{
/** A file the renderer wrote, read back through the renderer's own reader; a file that does not
    read fails the test that asked for it and gives an empty buffer. */
inline juce::AudioBuffer<float> readBack (const juce::File& f, double* rate = nullptr)
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    juce::String error;
    EXPECT_TRUE (readAudioFile (f, buffer, sampleRate, error)) << f.getFullPathName() << ": " << error;

    if (rate != nullptr)
        *rate = sampleRate;

    return buffer;
}
} // namespace kx3::render::test
