#pragma once

// The VST3 bundle under test, as the host tests open it.

#include <juce_core/juce_core.h>

#include <cstdlib>

/** The bundle this build made, or a packaged or installed copy when KX3_VST3_BUNDLE names one. */
inline juce::String hostedBundlePath()
{
    if (const char* fromEnvironment = std::getenv ("KX3_VST3_BUNDLE"); fromEnvironment != nullptr && *fromEnvironment != 0)
        return fromEnvironment;

    return KX3_VST3_BUNDLE_PATH;
}
