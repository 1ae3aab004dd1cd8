#include "StatePersistence.h"

#include <cstdlib>
#include <exception>

namespace kx3::state
{
namespace
{
    const juce::Identifier versionAttribute { "stateVersion" };
    const juce::Identifier leftProfileTag { "NoiseProfileL" };
    const juce::Identifier rightProfileTag { "NoiseProfileR" };

    void log (const juce::String& message)
    {
        juce::Logger::writeToLog ("[KX-3] setStateInformation: " + message);
    }

    void removeFirstChildNamed (juce::XmlElement& xml, const juce::Identifier& tag)
    {
        if (auto* child = xml.getChildByName (tag))
            xml.removeChildElement (child, true);
    }

    std::unique_ptr<juce::XmlElement> parseBlock (const void* data, int sizeInBytes)
    {
        return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    }
} // namespace

void save (juce::AudioProcessorValueTreeState& parameters,
           const SpectralEngine& left, const SpectralEngine& right,
           juce::MemoryBlock& destination)
{
    const auto tree = parameters.copyState();
    auto xml = tree.createXml();

    if (xml == nullptr)
        return;

    xml->setAttribute (versionAttribute, currentStateVersion);

    // A restored document leaves its profile elements in the tree; fresh ones replace them.
    removeFirstChildNamed (*xml, leftProfileTag);
    removeFirstChildNamed (*xml, rightProfileTag);

    if (auto profile = left.createProfileXml (leftProfileTag.toString()))
        xml->addChildElement (profile.release());

    if (auto profile = right.createProfileXml (rightProfileTag.toString()))
        xml->addChildElement (profile.release());

    juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

void restore (const void* data, int sizeInBytes,
              juce::AudioProcessorValueTreeState& parameters,
              SpectralEngine& left, SpectralEngine& right,
              const std::function<void()>& afterParametersRestored)
{
    if (data == nullptr || sizeInBytes <= 0)
    {
        log ("invalid input (null or zero size)");
        return;
    }

    std::unique_ptr<juce::XmlElement> xml;

    try
    {
        xml = parseBlock (data, sizeInBytes);
    }
    catch (const std::exception& e)
    {
        log ("XML parse exception: " + juce::String (e.what()));
        return;
    }

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
    {
        log ("invalid XML root tag");
        return;
    }

    const int version = std::atoi (xml->getStringAttribute (versionAttribute).toRawUTF8());

    if (version == 0)
    {
        log ("state has no stateVersion (pre-v1.0.0); attempting read anyway");
    }
    else if (version > currentStateVersion)
    {
        log ("state version " + juce::String (version) + " newer than plugin ("
             + juce::String (currentStateVersion) + "); aborting restore");
        return;
    }

    try
    {
        if (auto* profile = xml->getChildByName (leftProfileTag))
            left.restoreProfile (*profile);

        if (auto* profile = xml->getChildByName (rightProfileTag))
            right.restoreProfile (*profile);

        parameters.replaceState (juce::ValueTree::fromXml (*xml));

        if (afterParametersRestored)
            afterParametersRestored();
    }
    catch (const std::exception& e)
    {
        log ("replaceState exception: " + juce::String (e.what()));
    }
}

} // namespace kx3::state
