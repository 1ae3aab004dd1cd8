#pragma once

#include "BypassDelay.h"
#include "EditorScale.h"
#include "Equaliser.h"
#include "ParameterLayout.h"
#include "engine/SpectralEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

/** The processor the host creates: parameters, one spectral engine per channel, the four-band
    equaliser, the output gain and the latency-compensated bypass. */
class ClarivoxAudioProcessor : public juce::AudioProcessor,
                               private juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int latencySamples = kx3::SpectralEngine::latencySamples;

    ClarivoxAudioProcessor();
    ~ClarivoxAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    /** Defined with the plug-in's entry point, above the editor's layer: the processor's own
        library knows nothing of the editor. */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** What setStateInformation does, returning what it made of the data instead of logging it. */
    kx3::RestoreResult restoreState (const void* data, int sizeInBytes);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;
    std::array<std::atomic<float>*, kx3::numParameters> paramValues {};
    kx3::SpectralEngine engines[2];

    /** Set by the listener and by the LEARN button; the next block starts a learning pass. */
    std::atomic<bool> learnRequested { false };

    /** Set by a state restore; the next block ends any running pass in both engines. */
    std::atomic<bool> learnCancelRequested { false };

    float getParameterValue (kx3::Param p) const noexcept { return paramValues[(size_t) p]->load(); }
    bool isSwitchOn (kx3::Param p) const noexcept { return kx3::isSwitchOn (getParameterValue (p)); }

    /** Sets a parameter to a plain (unnormalised) value as a host's automation does: the host
        and the listeners hear of it. Message thread. */
    void setParameterValue (kx3::Param p, float plainValue);

    /** The same by parameter ID; false, changing nothing, for an ID that names no parameter. */
    bool setParameterValue (const juce::String& id, float plainValue);

    /** What the editor shows of learning, as the channel-0 engine reports it. */
    struct LearningStatus
    {
        bool learning = false;
        bool profileReady = false;
        float progress = 0.0f;   // of the running pass, 0 to 1
    };

    LearningStatus getLearningStatus() const noexcept;

    /** Copies the display spectra the channel-0 engine published last (spectral::numBins levels
        each) without waiting for the audio thread: false, nothing copied, while it holds them. */
    bool tryCopyDisplaySpectra (float* input, float* output) const noexcept;

    /** DELTA: both channels play what the processing removes instead of the cleaned signal. */
    void setDeltaListening (bool listenToRemoved) noexcept;
    bool isDeltaListening() const noexcept;

    /** Recomputes all four EQ bands from the current parameters and sample rate. */
    void updateEqCoefficients() noexcept;

    /** The size the editor is shown at (kx3::editorScale): saved with the project, so that the
        next editor opens as large as the last one was. Set by the editor when it is resized,
        clamped to the editor's range. */
    void setEditorScale (float scale) noexcept { editorScale.store (kx3::editorScale::clamped (scale)); }
    float getEditorScale() const noexcept { return editorScale.load(); }

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void process (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;
    void processPiece (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;
    void handleLearningRequests() noexcept;
    void processEngines (juce::AudioBuffer<float>& buffer, float noiseAmount) noexcept;
    void applyOutputGain (juce::AudioBuffer<float>& buffer) noexcept;

    juce::RangedAudioParameter* learnParameter = nullptr;   // found once: the audio thread switches it off
    kx3::Equaliser equaliser;
    juce::dsp::Gain<float> outputGainStage;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoothedNoiseAmount, smoothedResoAmount;
    std::atomic<bool> eqNeedsUpdate { false };
    std::atomic<float> editorScale { kx3::editorScale::standard };   // some hosts save from a thread of their own
    bool engineWasLearning = false;
    double currentSampleRate = 44100.0;
    kx3::BypassDelay bypassDelay { latencySamples };
    kx3::BypassCrossfade bypassCrossfade;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClarivoxAudioProcessor)
};
