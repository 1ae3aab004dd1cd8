#include "SpectralEngine.h"

#include "LookupTables.h"
#include "MaskingThreshold.h"
#include "NonFinite.h"
#include "SpectrumKernels.h"

#include <algorithm>
#include <cmath>

namespace kx3
{
using namespace spectral;

namespace
{
    constexpr int ringSize = 8192;
    constexpr int accumulatorSize = 2560;
    constexpr int primedRingSamples = frameSize;   // zeros waiting in the ring at the start of a run
    constexpr float overlapAddScale = 0.6666667f;  // 2/3: four overlapping Hann^2 frames sum to ~1.5
    constexpr float activityThreshold = 1.0e-6f;

    /** Copies `count` samples out of a ring starting at `position`, which moves past them. */
    void readRing (const std::vector<float>& ring, int& position, float* destination, int count) noexcept
    {
        const int first = std::min (count, ringSize - position);
        std::copy (ring.begin() + position, ring.begin() + position + first, destination);
        std::copy (ring.begin(), ring.begin() + (count - first), destination + first);
        position = (position + count) % ringSize;
    }

    /** Copies `count` samples into a ring starting at `position`, which moves past them. */
    void writeRing (std::vector<float>& ring, int& position, const float* source, int count) noexcept
    {
        const int first = std::min (count, ringSize - position);
        std::copy (source, source + first, ring.begin() + position);
        std::copy (source + first, source + count, ring.begin());
        position = (position + count) % ringSize;
    }
}

SpectralEngine::SpectralEngine()
    : magnitude (numBins, 0.0f),
      maskThreshold (numBins, 0.0f),
      inputFifo (2 * frameSize, 0.0f),
      olaAccumulator (accumulatorSize, 0.0f),
      outputRing (ringSize, 0.0f),
      frameSamples (frameSize, 0.0f),
      frameBuffer (spectrumFloats, 0.0f),
      window (frameSize, 0.0f),
      synthesisWindow (frameSize, 0.0f),
      dryFrame (spectrumFloats, 0.0f),
      heldSpectrum (spectrumFloats, 0.0f),
      heldDry (spectrumFloats, 0.0f)
{
    // Symmetric Hann (denominator N - 1), used for analysis and synthesis alike.
    for (int i = 0; i < frameSize; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (static_cast<float> (i) * 6.2831855f / 2047.0f);

    // The inverse transform's 1/N is a power of two, exact in any order, so it joins the window.
    for (int i = 0; i < frameSize; ++i)
        synthesisWindow[(size_t) i] = window[(size_t) i] * overlapAddScale * RealFft::inverseScale;

    resetFraming();
}

void SpectralEngine::prepare (double sampleRate)
{
    // The learning history is the one large buffer; sizing it here keeps LEARN off the allocator.
    learner.reserve();
    tables.prepare (sampleRate);
    reset();
}

void SpectralEngine::resetFraming() noexcept
{
    std::fill (inputFifo.begin(), inputFifo.end(), 0.0f);
    std::fill (olaAccumulator.begin(), olaAccumulator.end(), 0.0f);
    std::fill (outputRing.begin(), outputRing.end(), 0.0f);
    std::fill (frameSamples.begin(), frameSamples.end(), 0.0f);
    std::fill (frameBuffer.begin(), frameBuffer.end(), 0.0f);
    std::fill (heldSpectrum.begin(), heldSpectrum.end(), 0.0f);
    std::fill (heldDry.begin(), heldDry.end(), 0.0f);
    fifoCount = 0;

    // The ring starts holding a frame of silence, so that every output sample is read from it and
    // the delay is the same for every block size.
    ringRead = 0;
    ringWrite = primedRingSamples;
    ringCount = primedRingSamples;

    heldValid = false;
    lastDeltaMode = false;
    envelope = 0.0f;
    blockAboveGate = false;
    samplesAboveGate = 0;
}

void SpectralEngine::reset()
{
    abandonLearning();
    resetFraming();
    learner.resetStatistics();
    transientDetector.reset();
    noiseSuppressor.reset();
    resonanceSuppressor.reset();
    noiseProfile.synchroniseBlocking();
}

void SpectralEngine::beginLearning()
{
    // A restarted pass gives back, if it ends empty, what the profile was before the first one.
    if (! learner.learning.load())
        readyBeforePass = noiseProfile.isReady();

    learner.begin (tables.sampleRate);
    noiseProfile.setReady (false);
    noiseProfile.publish();
}

void SpectralEngine::endPassWithoutProfile() noexcept
{
    learner.learning.store (false);
    learner.learnFrames = 0;
    learner.clearHistory();
}

void SpectralEngine::abandonLearning() noexcept
{
    if (! learner.learning.load())
        return;

    endPassWithoutProfile();
    noiseProfile.setReady (readyBeforePass);
    noiseProfile.publish();
}

void SpectralEngine::setResonance (const ResonanceSettings& settings) noexcept
{
    resoEnabled.store (settings.enabled);
    resoAmount.store (settings.amount);
    resoLowHz.store (settings.lowHz);
    resoHighHz.store (settings.highHz);
}

SpectralEngine::ResonanceSettings SpectralEngine::getResonance() const noexcept
{
    return { resoEnabled.load(), resoAmount.load(), resoLowHz.load(), resoHighHz.load() };
}

bool SpectralEngine::hasNonFiniteState() const noexcept
{
    return noiseSuppressor.hasNonFiniteState()
        || resonanceSuppressor.hasNonFiniteState()
        || transientDetector.hasNonFiniteState();
}

std::unique_ptr<juce::XmlElement> SpectralEngine::createProfileXml (const juce::String& tagName) const
{
    return noiseProfile.createProfileXml (tagName, tables.sampleRate);
}

RestoreResult SpectralEngine::restoreProfile (const juce::XmlElement& element)
{
    return noiseProfile.restoreProfile (element);
}

void SpectralEngine::process (juce::AudioBuffer<float>& buffer, float amount) noexcept
{
    process (buffer.getWritePointer (0), buffer.getNumSamples(), amount);
}

void SpectralEngine::updateEnvelope (float blockPeak, int numSamples) noexcept
{
    const float c = blockPeak > envelope ? tables.coefficients.envAttack : tables.coefficients.envRelease;
    const float a = std::clamp (1.0f - std::exp (-(static_cast<float> (numSamples) * c)), 0.0f, 1.0f);
    envelope += a * (blockPeak - envelope);
}

void SpectralEngine::process (float* samples, int numSamples, float amount) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    takeRestoredProfile();
    const bool aboveGate = beginBlock (samples, numSamples);
    advanceLearning (numSamples, aboveGate);
    render (samples, numSamples, amount);
}

void SpectralEngine::takeRestoredProfile() noexcept
{
    if (noiseProfile.synchronise() && learner.learning.load())
        endPassWithoutProfile();
}

bool SpectralEngine::beginBlock (const float* samples, int numSamples) noexcept
{
    // Per-lane maxima combined at the end give the same peak (a NaN sample is passed over either
    // way) in a loop that vectorises.
    constexpr int lanes = 8;
    float lanePeaks[lanes] = {};
    int i = 0;

    for (; i + lanes <= numSamples; i += lanes)
        for (int j = 0; j < lanes; ++j)
            lanePeaks[j] = std::max (lanePeaks[j], std::abs (samples[i + j]));

    float peak = 0.0f;

    for (; i < numSamples; ++i)
        peak = std::max (peak, std::abs (samples[i]));

    for (float lanePeak : lanePeaks)
        peak = std::max (peak, lanePeak);

    updateEnvelope (peak, numSamples);
    blockAboveGate = peak > NoiseLearner::gateFor (envelope);
    return blockAboveGate;
}

bool SpectralEngine::advanceLearning (int numSamples, bool blockCounts) noexcept
{
    if (! learner.learning.load() || ! learner.countDown (numSamples, blockCounts))
        return false;

    if (learner.learnFrames >= 1)
    {
        learner.finalise (noiseProfile.data(), tables, envelope);
        noiseProfile.setReady (true);
    }
    else
    {
        noiseProfile.setReady (readyBeforePass);
    }

    learner.learnFrames = 0;
    learner.clearHistory();
    noiseProfile.publish();
    return true;
}

void SpectralEngine::render (float* samples, int numSamples, float amount) noexcept
{
    jassert (numSamples <= maxBlockSize);

    for (int pos = 0; pos < numSamples;)
    {
        const int take = std::min (numSamples - pos, frameSize - fifoCount);
        std::copy (samples + pos, samples + pos + take, inputFifo.begin() + fifoCount);
        fifoCount += take;
        pos += take;
        samplesAboveGate = blockAboveGate ? std::min (samplesAboveGate + take, frameSize) : 0;

        if (fifoCount >= frameSize)
        {
            processFrame (amount, samplesAboveGate >= frameSize);
            std::copy (inputFifo.begin() + hopSize, inputFifo.begin() + frameSize, inputFifo.begin());
            fifoCount -= hopSize;
        }
    }

    const int available = std::min (numSamples, ringCount);
    readRing (outputRing, ringRead, samples, available);
    ringCount -= available;
    std::fill (samples + available, samples + numSamples, 0.0f);   // cannot happen while blocks stay within maxBlockSize
}

void SpectralEngine::processFrame (float amount, bool learnFromFrame) noexcept
{
    const float transient = analyseFrame();
    const bool learning = learner.learning.load();
    analysis.publishInput (magnitude.data(), learning);

    const auto heard = learning ? learnFromFrame ? learnFrom() : passThroughWhileLearning()
                                : processHeard (amount, transient);

    clearNonFiniteState (heard);
    analysis.publishOutput (heard);
    resynthesise (heard);

    if (! learning)
    {
        // The newest processed frame becomes the held one; the old held storage is the next work buffer.
        std::swap (frameBuffer, heldSpectrum);
        std::swap (dryFrame, heldDry);
    }

    advanceOverlapAdd();
}

float SpectralEngine::analyseFrame() noexcept
{
    juce::FloatVectorOperations::multiply (frameSamples.data(), inputFifo.data(), window.data(), frameSize);
    fft.forward (frameSamples.data(), frameBuffer.data());
    computeMagnitudes (frameBuffer.data(), magnitude.data(), numBins);
    return transientDetector.measure (magnitude.data());
}

float* SpectralEngine::learnFrom() noexcept
{
    learner.accumulate (frameBuffer.data(), tables.coefficients);
    return passThroughWhileLearning();
}

float* SpectralEngine::passThroughWhileLearning() noexcept
{
    // A pass hears the frame just analysed, unprocessed; the hold starts afresh after it.
    heldValid = false;
    return frameBuffer.data();
}

float* SpectralEngine::processHeard (float amount, float transient) noexcept
{
    const bool delta = deltaMode.load();
    const bool profileReady = noiseProfile.isReady();
    const float reso = resoAmount.load();
    const bool nrActive = profileReady && amount > activityThreshold;
    const bool resoActive = resoEnabled.load() && reso > activityThreshold;

    if (delta != lastDeltaMode)
        heldValid = false;

    lastDeltaMode = delta;

    if (delta)
        std::copy (frameBuffer.begin(), frameBuffer.begin() + spectrumFloats, dryFrame.begin());

    if (profileReady && (amount > activityThreshold || delta))
        suppressNoise (amount, transient, delta, nrActive);

    float* const heard = holdFrame (delta);

    if (resoActive)
        suppressResonances (reso, heard, transient);

    if (delta)
        formDelta (heard, nrActive || resoActive);

    return heard;
}

void SpectralEngine::suppressNoise (float amount, float transient, bool delta, bool nrActive) noexcept
{
    // Only the gain rule reads the masking threshold.
    computeMaskingThreshold (magnitude.data(), tables.barkLo.data(), tables.barkHi.data(), maskThreshold.data());

    NoiseSuppressor::Frame frame;
    frame.spectrum = frameBuffer.data();
    frame.magnitude = magnitude.data();
    frame.maskThreshold = maskThreshold.data();
    frame.envelope = envelope;
    frame.transient = transient;
    frame.amount = amount;
    frame.delta = delta;
    frame.nrActive = nrActive;
    noiseSuppressor.process (frame, noiseProfile.data(), tables);
}

float* SpectralEngine::holdFrame (bool delta) noexcept
{
    // The frame heard is the one held from the last hop; after a change of DELTA, a pass or a
    // reset there is none, and the newest frame is heard at once.
    if (! heldValid)
    {
        std::copy (frameBuffer.begin(), frameBuffer.end(), heldSpectrum.begin());

        if (delta)
            std::copy (dryFrame.begin(), dryFrame.end(), heldDry.begin());

        heldValid = true;
    }

    return heldSpectrum.data();
}

void SpectralEngine::formDelta (float* spectrum, bool anythingRemoved) noexcept
{
    if (anythingRemoved)
        for (int i = 0; i < spectrumFloats; ++i)
            spectrum[i] = heldDry[(size_t) i] - spectrum[i];
    else
        std::fill (spectrum, spectrum + spectrumFloats, 0.0f);
}

void SpectralEngine::advanceOverlapAdd() noexcept
{
    writeRing (outputRing, ringWrite, olaAccumulator.data(), hopSize);
    ringCount += hopSize;

    std::copy (olaAccumulator.begin() + hopSize, olaAccumulator.begin() + frameSize, olaAccumulator.begin());
    std::fill (olaAccumulator.begin() + (frameSize - hopSize), olaAccumulator.begin() + frameSize, 0.0f);
}

void SpectralEngine::clearNonFiniteState (float* resynthesised) noexcept
{
    // The newest processed frame, heard at the next hop outside learning, and the frame heard
    // now unless it is that same buffer (while learning). Every spectrum and every memory is
    // scanned on every hop: skipping those known to be finite saved no time the engine
    // benchmark could show, and each skip was one more rule to keep true.
    bool overflowed = false;
    float* const spectra[] = { frameBuffer.data(), resynthesised != frameBuffer.data() ? resynthesised : nullptr };

    for (float* spectrum : spectra)
    {
        if (spectrum == nullptr)
            continue;

        if (spectrumContainsNonFinite (spectrum, spectrumFloats))
        {
            std::fill (spectrum, spectrum + spectrumFloats, 0.0f);
            overflowed = true;
        }
    }

    if (overflowed || noiseSuppressor.hasNonFiniteState())
        noiseSuppressor.reset();

    if (overflowed || resonanceSuppressor.hasNonFiniteState())
        resonanceSuppressor.reset();

    if (overflowed || transientDetector.hasNonFiniteState())
        transientDetector.reset();
}

void SpectralEngine::resynthesise (float* spectrum) noexcept
{
    fft.inverse (spectrum, frameSamples.data());
    juce::FloatVectorOperations::addWithMultiply (olaAccumulator.data(), frameSamples.data(), synthesisWindow.data(), frameSize);

    // Frames near the float range can still overflow when overlapped.
    replaceNonFinite (olaAccumulator.data(), frameSize);
}

void SpectralEngine::suppressResonances (float amount, float* spectrum, float transient) noexcept
{
    ResonanceSuppressor::Settings settings;
    settings.amount = amount;
    settings.lowHz = resoLowHz.load();
    settings.highHz = resoHighHz.load();

    const float* profile = noiseProfile.isReady() ? noiseProfile.data() : nullptr;
    resonanceSuppressor.process (settings, spectrum, transient, magnitude.data(), profile, tables);
}

} // namespace kx3
