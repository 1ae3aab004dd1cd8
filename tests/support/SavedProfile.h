#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace kx3::test
{
/** A noise profile element in the form a saved state holds it. */
inline std::unique_ptr<juce::XmlElement> savedProfile (const std::vector<float>& values, bool ready = true,
                                                       const char* tag = "NoiseProfileL")
{
    auto element = std::make_unique<juce::XmlElement> (tag);
    element->setAttribute ("ready", ready ? 1 : 0);
    element->setAttribute ("numBins", (int) values.size());
    element->setAttribute ("profile", juce::MemoryBlock (values.data(), values.size() * sizeof (float)).toBase64Encoding());
    return element;
}
} // namespace kx3::test
