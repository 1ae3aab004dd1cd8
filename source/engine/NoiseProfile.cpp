#include "NoiseProfile.h"

#include <algorithm>
#include <cstring>

namespace kx3
{
NoiseProfile::NoiseProfile()
    : profile ((size_t) numBins, 0.0f),
      sharedProfile ((size_t) numBins, 0.0f)
{
}

void NoiseProfile::setReady (bool shouldBeReady) noexcept
{
    profileReady.store (shouldBeReady);
    markChanged();
}

void NoiseProfile::adoptRestoreLocked() noexcept
{
    if (restorePending.exchange (false))
    {
        std::copy (sharedProfile.begin(), sharedProfile.end(), profile.begin());
        profileReady.store (sharedReady);
        changedByAudio.store (false);   // the shared copy is already what the live copy now holds
    }
}

void NoiseProfile::publishLocked() noexcept
{
    if (changedByAudio.exchange (false))
    {
        std::copy (profile.begin(), profile.end(), sharedProfile.begin());
        sharedReady = profileReady.load();
    }
}

void NoiseProfile::synchronise() noexcept
{
    if (! restorePending.load() && ! changedByAudio.load())
        return;

    const juce::SpinLock::ScopedTryLockType lock (sharedLock);

    if (lock.isLocked())
    {
        adoptRestoreLocked();
        publishLocked();
    }
}

void NoiseProfile::synchroniseBlocking() noexcept
{
    const juce::SpinLock::ScopedLockType lock (sharedLock);
    adoptRestoreLocked();
    publishLocked();
}

bool NoiseProfile::readShared (float* destination, bool& ready) const
{
    const juce::SpinLock::ScopedLockType lock (sharedLock);
    std::copy (sharedProfile.begin(), sharedProfile.end(), destination);
    ready = sharedReady;
    return ready;
}

std::unique_ptr<juce::XmlElement> NoiseProfile::createProfileXml (const juce::String& tagName, double sampleRate) const
{
    std::vector<float> values ((size_t) numBins);
    bool ready = false;
    readShared (values.data(), ready);

    auto element = std::make_unique<juce::XmlElement> (tagName);
    element->setAttribute ("ready", ready ? 1 : 0);
    element->setAttribute ("numBins", numBins);
    element->setAttribute ("sampleRate", sampleRate);

    const juce::MemoryBlock bytes (values.data(), (size_t) profileBytes);
    element->setAttribute ("profile", bytes.toBase64Encoding());
    return element;
}

void NoiseProfile::restoreProfile (const juce::XmlElement& element)
{
    const int storedBins = element.getStringAttribute ("numBins").getIntValue();
    const int ready = element.getStringAttribute ("ready").getIntValue();

    if (storedBins != numBins)
    {
        juce::Logger::writeToLog ("[KX-3] NoiseProfile restore skipped: bin count mismatch ("
                                  + juce::String (storedBins) + " vs " + juce::String (numBins) + ")");
        return;
    }

    juce::MemoryBlock bytes;

    if (! bytes.fromBase64Encoding (element.getStringAttribute ("profile")))
    {
        juce::Logger::writeToLog ("[KX-3] NoiseProfile restore failed: base64 decode error");
        return;
    }

    if (bytes.getSize() != (size_t) profileBytes)
    {
        juce::Logger::writeToLog ("[KX-3] NoiseProfile restore failed: byte size mismatch ("
                                  + juce::String ((juce::int64) bytes.getSize()) + " vs "
                                  + juce::String (profileBytes) + ")");
        return;
    }

    const juce::SpinLock::ScopedLockType lock (sharedLock);
    std::memcpy (sharedProfile.data(), bytes.getData(), (size_t) profileBytes);
    sharedReady = (ready != 0);
    restorePending.store (true);
}

} // namespace kx3
