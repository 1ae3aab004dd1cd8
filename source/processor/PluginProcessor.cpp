#include "PluginProcessor.h"

#include "StatePersistence.h"
#include "engine/LookupTables.h"
#include "engine/NonFinite.h"

#include <cmath>

using kx3::Param;

namespace
{
    // Listened parameters: a learn request, and every shape parameter of the equaliser.
    constexpr Param listenedParameters[] = {
        Param::isLearning,
        Param::eq1Type, Param::eq1Freq, Param::eq1Gain, Param::eq1Q,
        Param::eq2Freq, Param::eq2Gain, Param::eq2Q,
        Param::eq3Freq, Param::eq3Gain, Param::eq3Q,
        Param::eq4Type, Param::eq4Freq, Param::eq4Gain, Param::eq4Q
    };
}

ClarivoxAudioProcessor::ClarivoxAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Parameters", kx3::createParameterLayout())
{
    kx3::buildLookupTables();

    for (size_t i = 0; i < paramValues.size(); ++i)
        paramValues[i] = parameters.getRawParameterValue (kx3::getParameterDefinitions()[i].id);

    learnParameter = parameters.getParameter (kx3::parameterId (Param::isLearning));

    for (auto p : listenedParameters)
        parameters.addParameterListener (kx3::parameterId (p), this);
}

ClarivoxAudioProcessor::~ClarivoxAudioProcessor()
{
    for (auto p : listenedParameters)
        parameters.removeParameterListener (kx3::parameterId (p), this);
}

const juce::String ClarivoxAudioProcessor::getName() const
{
    return "KX-3";
}

bool ClarivoxAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void ClarivoxAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == kx3::parameterId (Param::isLearning))
    {
        if (kx3::isSwitchOn (newValue))
            learnRequested.exchange (true);

        return;
    }

    eqNeedsUpdate.exchange (true);
}

//==============================================================================
void ClarivoxAudioProcessor::prepareToPlay (double sampleRate, int)
{
    currentSampleRate = sampleRate;

    for (auto& engine : engines)
        engine.prepare (sampleRate);

    outputGainStage.prepare ({ sampleRate, 1, 2 });
    outputGainStage.setRampDurationSeconds (0.0);
    outputGainStage.setGainDecibels (0.0f);

    const int rampSamples = static_cast<int> (std::floor (sampleRate * 0.02));
    smoothedNoiseAmount.reset (rampSamples);
    smoothedResoAmount.reset (rampSamples);
    smoothedNoiseAmount.setCurrentAndTargetValue (getParameterValue (Param::clarivoxAmount));
    smoothedResoAmount.setCurrentAndTargetValue (getParameterValue (Param::resoAmount));

    equaliser.reset();
    bypassDelay.reset();
    bypassCrossfade.prepare (sampleRate);
    updateEqCoefficients();

    setLatencySamples (latencySamples);
}

void ClarivoxAudioProcessor::releaseResources()
{
    for (auto& engine : engines)
        engine.reset();

    equaliser.reset();
}

void ClarivoxAudioProcessor::setParameterValue (Param p, float plainValue)
{
    setParameterValue (kx3::parameterId (p), plainValue);
}

bool ClarivoxAudioProcessor::setParameterValue (const juce::String& id, float plainValue)
{
    auto* parameter = parameters.getParameter (id);

    if (parameter == nullptr)
        return false;

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    return true;
}

ClarivoxAudioProcessor::LearningStatus ClarivoxAudioProcessor::getLearningStatus() const noexcept
{
    const auto& engine = engines[0];
    return { engine.isLearning(), engine.isProfileReady(), engine.getLearnProgress() };
}

bool ClarivoxAudioProcessor::tryCopyDisplaySpectra (float* input, float* output) const noexcept
{
    return engines[0].getAnalysis().tryCopy (input, output);
}

void ClarivoxAudioProcessor::setDeltaListening (bool listenToRemoved) noexcept
{
    for (auto& engine : engines)
        engine.setDeltaMode (listenToRemoved);
}

bool ClarivoxAudioProcessor::isDeltaListening() const noexcept
{
    return engines[0].isDeltaMode();
}

void ClarivoxAudioProcessor::updateEqCoefficients() noexcept
{
    kx3::Equaliser::Settings settings;

    for (size_t b = 0; b < settings.size(); ++b)
    {
        const auto& band = kx3::eqBandParameters[b];
        settings[b] = { ! band.hasType || isSwitchOn (band.type), getParameterValue (band.frequency),
                        getParameterValue (band.gain), getParameterValue (band.q) };
    }

    equaliser.updateCoefficients (settings, currentSampleRate);
}

void ClarivoxAudioProcessor::processEngines (juce::AudioBuffer<float>& buffer, float noiseAmount) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int engineChannels = juce::jmin (buffer.getNumChannels(), 2);
    constexpr int maxPiece = kx3::SpectralEngine::maxBlockSize;
    int start = 0;

    // Host blocks longer than an engine accepts go through in consecutive pieces; an empty block
    // still reaches the engines once.
    do
    {
        const int piece = juce::jmin (maxPiece, numSamples - start);

        // One learning pass for the track: a block counts when any channel is above its gate, so
        // both engines' passes end on the same block (a silent channel or the unused engine of a
        // mono track included) and the channels stay in time with each other.
        bool blockCounts = false;
        for (int ch = 0; ch < engineChannels; ++ch)
            blockCounts = engines[ch].beginBlock (buffer.getReadPointer (ch) + start, piece) || blockCounts;

        for (auto& engine : engines)
            engine.advanceLearning (piece, blockCounts);

        for (int ch = 0; ch < engineChannels; ++ch)
            engines[ch].render (buffer.getWritePointer (ch) + start, piece, noiseAmount);

        start += piece;
    }
    while (start < numSamples);
}

void ClarivoxAudioProcessor::applyOutputGain (juce::AudioBuffer<float>& buffer) noexcept
{
    outputGainStage.setGainDecibels (getParameterValue (Param::outputGain));

    // The gain stage keeps a per-sample gain list on the stack; bounded pieces keep that small.
    juce::dsp::AudioBlock<float> block (buffer);
    const auto numSamples = block.getNumSamples();
    constexpr size_t maxPiece = kx3::SpectralEngine::maxBlockSize;

    for (size_t start = 0; start < numSamples; start += maxPiece)
    {
        auto piece = block.getSubBlock (start, juce::jmin (maxPiece, numSamples - start));
        outputGainStage.process (juce::dsp::ProcessContextReplacing<float> (piece));
    }
}

void ClarivoxAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

// While bypassed everything keeps running on the input and only what is heard changes, so that
// leaving the bypass plays the processing of the current input as an uninterrupted run would, and
// a learning pass goes on as if nothing had happened.
void ClarivoxAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

void ClarivoxAudioProcessor::process (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    constexpr int maxPiece = kx3::BypassDelay::maxBlockSize;

    if (numSamples <= maxPiece)
    {
        processPiece (buffer, bypassed);
        return;
    }

    // The dry line holds one piece beyond the latency; longer host blocks go through in pieces
    // (a view of a few channels keeps its pointers inside the buffer object: no allocation).
    for (int start = 0; start < numSamples; start += maxPiece)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                        start, juce::jmin (maxPiece, numSamples - start));
        processPiece (piece, bypassed);
    }
}

void ClarivoxAudioProcessor::handleLearningRequests() noexcept
{
    // Restored profiles are taken here and nowhere else in the block, and a restore ends a running
    // pass before any new request starts one, so both engines' passes start and end together.
    for (auto& engine : engines)
        engine.takeRestoredProfile();

    if (learnCancelRequested.exchange (false))
        for (auto& engine : engines)
            engine.abandonLearning();

    if (learnRequested.exchange (false))
        for (auto& engine : engines)
            engine.beginLearning();

    const bool learningNow = engines[0].isLearning();

    if (engineWasLearning && ! learningNow)
        learnParameter->setValueNotifyingHost (0.0f);

    engineWasLearning = learningNow;
}

void ClarivoxAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    for (int ch = 0; ch < numChannels; ++ch)
        kx3::replaceUnusableSamples (buffer.getWritePointer (ch), numSamples);

    bypassDelay.write (buffer);

    if (eqNeedsUpdate.exchange (false))
        updateEqCoefficients();

    handleLearningRequests();

    smoothedNoiseAmount.setTargetValue (getParameterValue (Param::clarivoxAmount));
    smoothedResoAmount.setTargetValue (getParameterValue (Param::resoAmount));
    const float noiseAmountSmoothed = smoothedNoiseAmount.skip (numSamples);
    const float resoAmountSmoothed = smoothedResoAmount.skip (numSamples);

    const float noiseAmount = isSwitchOn (Param::nrEnabled) ? noiseAmountSmoothed : 0.0f;

    const kx3::SpectralEngine::ResonanceSettings resonance { isSwitchOn (Param::resoEnabled), resoAmountSmoothed,
                                                            getParameterValue (Param::resoLowFreq),
                                                            getParameterValue (Param::resoHighFreq) };
    for (auto& engine : engines)
        engine.setResonance (resonance);

    processEngines (buffer, noiseAmount);

    std::array<bool, kx3::numEqBands> bandsOn;
    for (size_t b = 0; b < bandsOn.size(); ++b)
        bandsOn[b] = isSwitchOn (kx3::eqBandParameters[b].enabled);

    equaliser.process (buffer, bandsOn);

    applyOutputGain (buffer);

    // A gain of +24 dB can still carry a finite but absurd sample past the float range.
    for (int ch = 0; ch < numChannels; ++ch)
        kx3::replaceNonFinite (buffer.getWritePointer (ch), numSamples);

    bypassCrossfade.process (buffer, bypassDelay, bypassed);
}

//==============================================================================
void ClarivoxAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    kx3::state::save (parameters, engines[0], engines[1], getEditorScale(), destData);
}

void ClarivoxAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto result = restoreState (data, sizeInBytes);

    for (const auto& message : result.getMessages())
        juce::Logger::writeToLog (message.text);
}

kx3::RestoreResult ClarivoxAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    kx3::state::RestoreSteps steps;

    // Set before the profiles arrive: the pass ends before it can finish and overwrite them.
    steps.beforeRestoring = [this] { learnCancelRequested.store (true); };

    steps.afterParametersRestored = [this]
    {
        learnRequested.store (false);
        learnParameter->setValueNotifyingHost (0.0f);
    };

    steps.restoreEditorScale = [this] (float scale) { setEditorScale (scale); };

    return kx3::state::restore (data, sizeInBytes, parameters, engines[0], engines[1], steps);
}
