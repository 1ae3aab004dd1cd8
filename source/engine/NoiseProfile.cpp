/*
 * Holds a per-bin noise profile twice: a live copy the audio thread reads and writes, and a shared
 * copy guarded by sharedLock that saving and restoring go through. setReady() and markChanged()
 * raise changedByAudio, and the next publish or synchronise copies the live copy into the shared
 * one. restoreProfile() checks a saved element, writes the shared copy and raises restorePending,
 * and the next synchronise copies it into the live copy. createProfileXml() reads the shared copy,
 * so a save holds only what has been published.
 */
#include "NoiseProfile.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kx3
{
// Both copies start as zeros with the flag false, so a save before any learning writes zeros and
// ready 0.
NoiseProfile::NoiseProfile()
    : profile ((size_t) numBins, 0.0f),
      sharedProfile ((size_t) numBins, 0.0f)
{
}

void NoiseProfile::setReady (bool shouldBeReady) noexcept
{
    // The flag is stored before the mark. A hand-over that clears the mark then reads the new
    // flag, and none can clear it first and miss the change.
    profileReady.store (shouldBeReady);
    markChanged();
}

bool NoiseProfile::adoptRestoreLocked() noexcept
{
    // The exchange makes each restore adopted once; a second call finds the flag already false.
    if (! restorePending.exchange (false))
        return false;

    std::copy (sharedProfile.begin(), sharedProfile.end(), profile.begin());
    profileReady.store (sharedReady);
    changedByAudio.store (false);   // the shared copy is already what the live copy now holds
    return true;
}

void NoiseProfile::publishLocked() noexcept
{
    if (changedByAudio.exchange (false))
    {
        std::copy (profile.begin(), profile.end(), sharedProfile.begin());
        sharedReady = profileReady.load();
    }
}

bool NoiseProfile::synchronise() noexcept
{
    // The common case takes no lock: when nothing is pending, the call returns at once.
    if (! restorePending.load() && ! changedByAudio.load())
        return false;

    const juce::SpinLock::ScopedTryLockType lock (sharedLock);

    // While the message thread holds the lock, both flags stay set, so the same hand-over is tried
    // again at the next call.
    if (! lock.isLocked())
        return false;

    // Adoption comes first because it clears changedByAudio. A live change made before the restore
    // is dropped. Publishing first would copy the live copy over the restored values, and the
    // restore would be lost.
    const bool adopted = adoptRestoreLocked();
    publishLocked();
    return adopted;
}

void NoiseProfile::publish() noexcept
{
    if (! changedByAudio.load())
        return;

    const juce::SpinLock::ScopedTryLockType lock (sharedLock);

    if (lock.isLocked())
        publishLocked();
}

bool NoiseProfile::synchroniseBlocking() noexcept
{
    // Waits for the lock. It is only for times when no block runs, so the audio thread never
    // blocks here.
    const juce::SpinLock::ScopedLockType lock (sharedLock);
    const bool adopted = adoptRestoreLocked();
    publishLocked();
    return adopted;
}

bool NoiseProfile::readShared (float* destination, bool& ready) const
{
    // Values and flag are read under one lock, so they belong to the same hand-over; destination
    // must hold numBins floats.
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

    // The floats' raw bytes in the machine's own layout, profileBytes of them, base64-encoded
    // below.
    const juce::MemoryBlock bytes (values.data(), (size_t) profileBytes);
    element->setAttribute ("profile", bytes.toBase64Encoding());
    return element;
}

RestoreResult NoiseProfile::restoreProfile (const juce::XmlElement& element)
{
    const int storedBins = element.getStringAttribute ("numBins").getIntValue();
    const int ready = element.getStringAttribute ("ready").getIntValue();

    if (storedBins != numBins)
    {
        return RestoreResult::refused ("[KX-3] NoiseProfile restore skipped: bin count mismatch ("
                                       + juce::String (storedBins) + " vs " + juce::String (numBins) + ")");
    }

    // JUCE's decoder allocates whatever byte count the text declares before its '.', so that
    // count is checked first; a text without the '.' is what the decoder refuses.
    const auto text = element.getStringAttribute ("profile");
    const int dot = text.indexOfChar ('.');

    if (dot < 0)
    {
        return RestoreResult::refused ("[KX-3] NoiseProfile restore failed: base64 decode error");
    }

    // Decoding runs only when the declared count matches. With any other count, say 8, nothing is
    // allocated or decoded, and the refusal reports 8 against profileBytes.
    const int declaredBytes = text.substring (0, dot).getIntValue();
    juce::MemoryBlock bytes;

    if (declaredBytes == profileBytes && ! bytes.fromBase64Encoding (text))
    {
        return RestoreResult::refused ("[KX-3] NoiseProfile restore failed: base64 decode error");
    }

    // Even with a matching declaration, the decoded size can differ when the text carries fewer
    // bytes than declared.
    const auto decodedBytes = declaredBytes == profileBytes ? (juce::int64) bytes.getSize() : (juce::int64) declaredBytes;

    if (decodedBytes != profileBytes)
    {
        return RestoreResult::refused ("[KX-3] NoiseProfile restore failed: byte size mismatch ("
                                       + juce::String (decodedBytes) + " vs "
                                       + juce::String (profileBytes) + ")");
    }

    // A damaged file can hold any bit pattern; a noise magnitude is not negative and not NaN.
    std::vector<float> values ((size_t) numBins);
    // Safe in size: the check above made the decoded block exactly profileBytes long.
    std::memcpy (values.data(), bytes.getData(), (size_t) profileBytes);
    constexpr float largestFinite = std::numeric_limits<float>::max();

    for (int k = 0; k < numBins; ++k)
    {
        auto& value = values[(size_t) k];

        // A NaN fails every comparison, so the negated test refuses it along with negative values;
        // -0.0 and +infinity pass.
        if (! (value >= 0.0f))
        {
            return RestoreResult::refused ("[KX-3] NoiseProfile restore failed: bin " + juce::String (k)
                                           + " is not a finite, non-negative magnitude");
        }

        value = std::min (value, largestFinite);
    }

    // The lock is taken only after every check has passed. restorePending is raised under it,
    // after the values, so adoption never sees a half-written copy.
    const juce::SpinLock::ScopedLockType lock (sharedLock);
    std::copy (values.begin(), values.end(), sharedProfile.begin());
    sharedReady = (ready != 0);
    restorePending.store (true);
    return {};
}

} // namespace kx3
