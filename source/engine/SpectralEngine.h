#pragma once

#include "AnalysisSnapshot.h"
#include "EngineTables.h"
#include "NoiseLearner.h"
#include "NoiseProfile.h"
#include "NoiseSuppressor.h"
#include "RealFft.h"
#include "ResonanceSuppressor.h"
#include "SpectralConstants.h"
#include "TransientDetector.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace kx3
{
/** One channel's spectral processor: frames the signal into 2048-sample Hann-windowed frames
    every 512 samples, learns the noise profile, suppresses noise and resonances, forms the DELTA
    signal, and resynthesises by overlap-add.

    Its output is the input delayed by exactly `latencySamples` (2560) for every pattern of block
    sizes: the output ring starts each run holding 2048 zeros, every output sample is read from it,
    and the one-hop hold adds the last 512. While a learning pass runs the hold is bypassed and the
    output is 512 samples less delayed.

    process() runs a block in steps that a caller driving several engines can also run one by one:
    takeRestoredProfile(), beginBlock() (level and learning gate), advanceLearning() (the pass's
    countdown, which the processor decides for both channels together) and render() (framing and
    output).

    A NaN or infinity that arises inside the processing (an absurdly loud input overflows the
    gain rule) never reaches the output or stays in a running state: the frame is resynthesised
    as silence and the state that held it starts afresh. */
class SpectralEngine
{
public:
    static constexpr int latencySamples = 2560;
    static constexpr int maxBlockSize = 4096;   // the processor splits longer host blocks

    SpectralEngine();

    void prepare (double sampleRate);
    void reset();

    /** Audio thread, between blocks: starts (or restarts) a learning pass. */
    void beginLearning();

    /** Audio thread, between blocks: ends a running pass without building a profile; the profile
        and its readiness stay as they were before the pass. */
    void abandonLearning() noexcept;

    /** Audio thread: processes channel 0 of `buffer` in place (up to maxBlockSize samples). */
    void process (juce::AudioBuffer<float>& buffer, float amount) noexcept;
    void process (float* samples, int numSamples, float amount) noexcept;

    /** Before a block: takes a restored profile, if one is waiting. A restore during a pass ends
        the pass (finishing it would overwrite the profile just loaded). This is the only place
        where the audio thread adopts a restore, so a caller decides when that happens. */
    void takeRestoredProfile() noexcept;

    /** First step of a block: follows the level and returns whether the block is loud enough to
        count towards a learning pass. */
    bool beginBlock (const float* samples, int numSamples) noexcept;

    /** Second step, while learning: counts the block towards the pass if `blockCounts`, and ends
        the pass when eight seconds have counted. A pass that gathered no frame leaves the profile
        and its readiness as they were before it. Returns true when this block ended the pass. */
    bool advanceLearning (int numSamples, bool blockCounts) noexcept;

    /** Last step: frames, processes and resynthesises the block in place. Only frames made
        entirely of blocks that passed the learning gate are learned from. Like beginBlock(), it
        expects denormals flushed by the caller (process() and the processor's block do that). */
    void render (float* samples, int numSamples, float amount) noexcept;

    /** Message thread: the saved form of the noise profile, and its restore (refused data
        changes nothing; the result says why). */
    std::unique_ptr<juce::XmlElement> createProfileXml (const juce::String& tagName) const;
    RestoreResult restoreProfile (const juce::XmlElement& element);

    //==============================================================================
    // Settings: written from any thread (the editor, the processor before a block), read by the
    // audio thread once per frame.

    /** DELTA monitoring: resynthesise what the processing removes instead of what it keeps. */
    void setDeltaMode (bool listenToRemoved) noexcept   { deltaMode.store (listenToRemoved); }
    bool isDeltaMode() const noexcept                   { return deltaMode.load(); }

    struct ResonanceSettings
    {
        bool enabled = false;
        float amount = 0.0f;       // 0 .. 1
        float lowHz = 200.0f;      // the range the suppressor works in
        float highHz = 8000.0f;
    };

    void setResonance (const ResonanceSettings& settings) noexcept;
    ResonanceSettings getResonance() const noexcept;

    //==============================================================================
    // Learning and the profile: read from any thread without locking

    bool isLearning() const noexcept          { return learner.learning.load(); }
    bool isProfileReady() const noexcept      { return noiseProfile.isReady(); }
    float getLearnProgress() const noexcept   { return learner.learnProgress.load(); }

    /** The running pass's length and what is left of it, in samples that counted. */
    int getLearnSamplesTotal() const noexcept      { return learner.learnTotal.load(); }
    int getLearnSamplesRemaining() const noexcept  { return learner.learnRemaining.load(); }

    /** Audio thread (or when no block runs): frames the running or last pass learned from. */
    int getLearnFramesGathered() const noexcept    { return learner.learnFrames; }

    /** Audio thread (or when no block runs): the noise profile in use, one magnitude per bin. */
    const std::vector<float>& getNoiseProfile() const noexcept   { return noiseProfile.profile; }

    /** Message thread: the profile and its readiness as a save would write them. */
    bool readSavedProfile (float* destination, bool& ready) const { return noiseProfile.readShared (destination, ready); }

    //==============================================================================
    // What the engine measures and publishes

    /** The two display spectra, published once per frame for the editor to copy. */
    AnalysisSnapshot& getAnalysis() noexcept               { return analysis; }
    const AnalysisSnapshot& getAnalysis() const noexcept   { return analysis; }

    /** The level follower behind the learning gate (peak level, attack and release per block). */
    float getEnvelope() const noexcept                     { return envelope; }

    /** Everything derived from the sample rate at prepare() (the rate included). */
    const EngineTables& getTables() const noexcept         { return tables; }

    /** True when a recursive state (gain rule, resonance gains, transient memory) holds a NaN or
        an infinity; the engine clears such a state before the next frame, so after a block this
        is always false. */
    bool hasNonFiniteState() const noexcept;

private:
    /** Pulls down resonances of `spectrum` (interleaved) using the newest frame's measurements. */
    void suppressResonances (float amount, float* spectrum, float transient) noexcept;

    /** One hop: analyse, learn or suppress, resynthesise. */
    void processFrame (float amount, bool learnFromFrame) noexcept;
    /** Window, transform and magnitudes of the newest frame; returns its transient measure. */
    float analyseFrame() noexcept;
    float* learnFrom() noexcept;
    float* passThroughWhileLearning() noexcept;
    /** Noise suppression of the newest frame, the hold, resonance suppression and DELTA. */
    float* processHeard (float amount, float transient) noexcept;
    void suppressNoise (float amount, float transient, bool delta, bool nrActive) noexcept;
    float* holdFrame (bool delta) noexcept;
    /** DELTA: what was removed from the held frame, or silence when nothing removes anything. */
    void formDelta (float* spectrum, bool anythingRemoved) noexcept;
    void advanceOverlapAdd() noexcept;
    void updateEnvelope (float blockPeak, int numSamples) noexcept;
    void endPassWithoutProfile() noexcept;
    void clearNonFiniteState (float* resynthesised) noexcept;
    void resynthesise (float* spectrum) noexcept;
    void resetFraming() noexcept;

    std::atomic<bool> deltaMode { false };
    std::atomic<bool> resoEnabled { false };
    std::atomic<float> resoAmount { 0.0f };
    std::atomic<float> resoLowHz { 200.0f };
    std::atomic<float> resoHighHz { 8000.0f };

    EngineTables tables;
    NoiseProfile noiseProfile;
    NoiseLearner learner;
    TransientDetector transientDetector;
    NoiseSuppressor noiseSuppressor;
    ResonanceSuppressor resonanceSuppressor;
    AnalysisSnapshot analysis;

    std::vector<float> magnitude, maskThreshold;
    float envelope = 0.0f;

    RealFft fft;

    std::vector<float> inputFifo;
    int fifoCount = 0;
    std::vector<float> olaAccumulator;
    std::vector<float> outputRing;
    int ringWrite = 0, ringRead = 0, ringCount = 0;
    AlignedFloats frameSamples;     // the windowed frame going into the transform, and coming out
    AlignedFloats frameBuffer;      // the newest frame's spectrum
    std::vector<float> window;
    std::vector<float> synthesisWindow;
    std::vector<float> dryFrame;
    AlignedFloats heldSpectrum;
    std::vector<float> heldDry;
    bool heldValid = false;
    bool lastDeltaMode = false;

    bool blockAboveGate = false;
    int samplesAboveGate = 0;       // newest input samples that all came from blocks above the gate
    bool readyBeforePass = false;   // what an abandoned or empty pass gives back

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectralEngine)
};

} // namespace kx3
