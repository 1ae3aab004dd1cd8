#pragma once

#include "AudioFiles.h"

#include <gtest/gtest.h>

namespace kx3::render::test
{
/** A file the renderer wrote, read back through the renderer's own reader; a file that does not
    read fails the test that asked for it and gives an empty buffer. */
inline juce::AudioBuffer<float> readBack (const juce::File& f, double* rate = nullptr)
{
    auto contents = readAudioFile (f);
    EXPECT_TRUE (contents.succeeded) << f.getFullPathName() << ": " << contents.error;

    if (rate != nullptr)
        *rate = contents.sampleRate;

    return std::move (contents.samples);
}
} // namespace kx3::render::test
