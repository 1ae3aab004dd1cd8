#pragma once

#include "RestoreResult.h"
#include "SpectralConstants.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

namespace kx3
{
/** The learned noise magnitude per bin, its ready flag and its saved form.

    The audio thread owns the live copy (`profile`, `profileReady`): it reads it every frame and
    writes it when a learning pass ends. The message thread saves and restores through a second,
    shared copy guarded by a spin lock. The audio thread only ever try-locks that lock, in
    synchronise(): a restore waiting there is adopted into the live copy, or a change of the live
    copy is published to the shared one. Neither side can see a half-written profile and the audio
    thread never waits; a hand-over that finds the lock taken is retried at the next block. */
class NoiseProfile
{
public:
    static constexpr int numBins = spectral::numBins;
    static constexpr int profileBytes = numBins * static_cast<int> (sizeof (float));

    NoiseProfile();

    //==============================================================================
    // Audio thread (or while no audio runs)

    /** The live profile, as the gain rule and the resonance suppressor see it. */
    float* data() noexcept              { return profile.data(); }
    const float* data() const noexcept  { return profile.data(); }

    bool isReady() const noexcept       { return profileReady.load(); }

    /** Changes the live ready flag and marks the live copy for publishing. */
    void setReady (bool shouldBeReady) noexcept;

    /** Call after writing the live profile values. */
    void markChanged() noexcept         { changedByAudio.store (true); }

    /** Adopts a pending restore, then publishes a pending change; try-lock only, never blocks.
        Returns true when a restored profile was adopted. */
    bool synchronise() noexcept;

    /** Publishes a pending change of the live copy only; try-lock only, never blocks. A restore
        waits for the next synchronise(), so the caller decides when one is taken. */
    void publish() noexcept;

    /** The same hand-over, waiting for the lock; for prepare and reset, when no block runs. */
    bool synchroniseBlocking() noexcept;

    //==============================================================================
    // Message thread

    /** The saved form: "ready", "numBins", "sampleRate" and the base64 "profile" text. */
    std::unique_ptr<juce::XmlElement> createProfileXml (const juce::String& tagName, double sampleRate) const;

    /** Checks and stores a saved profile; the live copy takes it at the audio thread's next
        hand-over (or at once, through synchroniseBlocking()). Refused data changes nothing; the
        result says why, in the words the plug-in logs.
        A bin saved as +infinity (written by builds whose hearing-threshold table overflowed at high
        rates) is read as the largest finite magnitude, which is what this build writes there. */
    RestoreResult restoreProfile (const juce::XmlElement& element);

    /** The profile and flag as the message thread sees them (what a save would write). */
    bool readShared (float* destination, bool& ready) const;

    //==============================================================================
    std::vector<float> profile;
    std::atomic<bool> profileReady { false };

private:
    bool adoptRestoreLocked() noexcept;
    void publishLocked() noexcept;

    mutable juce::SpinLock sharedLock;
    std::vector<float> sharedProfile;
    bool sharedReady = false;

    std::atomic<bool> restorePending { false };
    std::atomic<bool> changedByAudio { false };
};

} // namespace kx3
