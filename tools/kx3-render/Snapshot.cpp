#include "Snapshot.h"

#include "AudioFiles.h"
#include "StateFile.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

namespace kx3::render
{
namespace
{
    constexpr double defaultSampleRate = 48000.0;

    void pressDeltaButton (ClarivoxAudioProcessorEditor& editor)
    {
        auto& button = editor.deltaButton;
        const auto centre = button.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), centre,
                                      juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                      juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                      juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                      &button, &button, now, centre, now, 1, false);
        button.mouseDown (press);
    }
} // namespace

Snapshot::Snapshot (const Options& o) : options (o) {}

bool Snapshot::run (juce::String& error, juce::StringArray& warnings) const
{
    const auto& target = options.snapshotFile;

    if (target.exists() && ! options.render.overwrite)
    {
        error = target.getFullPathName() + " exists; use --force to replace it";
        return false;
    }

    std::unique_ptr<juce::AudioFormatReader> reader;
    int numChannels = 2;
    double sampleRate = defaultSampleRate;

    if (options.snapshotInput != juce::File())
    {
        auto opened = openAudioFile (options.snapshotInput);

        if (opened.reader == nullptr)
        {
            error = options.snapshotInput.getFullPathName() + ": " + opened.error;
            return false;
        }

        if (opened.isTruncated())
            warnings.add (options.snapshotInput.getFileName() + ": " + opened.truncationText());

        reader = std::move (opened.reader);

        numChannels = (int) reader->numChannels;
        sampleRate = reader->sampleRate;

        if (numChannels < 1 || numChannels > 2)
        {
            error = options.snapshotInput.getFullPathName() + " has " + juce::String (numChannels)
                    + " channels; only mono and stereo files can be played";
            return false;
        }

        if (! (sampleRate > 0.0))
        {
            error = options.snapshotInput.getFullPathName() + " has no valid sample rate";
            return false;
        }
    }

    auto processor = std::make_unique<ClarivoxAudioProcessor>();
    const auto channelSet = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    if (! processor->setBusesLayout (layout))
    {
        error = "the processor refused a " + channelSet.getDescription() + " layout";
        return false;
    }

    processor->setNonRealtime (true);

    if (options.render.stateFile != juce::File())
    {
        error = restoreStateFile (*processor, options.render.stateFile, warnings);

        if (error.isNotEmpty())
            return false;
    }

    for (const auto& setting : options.render.parameters)
        processor->setParameterValue (setting.id, setting.value);

    const int blockSize = options.render.blockSize;
    // As a host does: the rate the processor reports is what the editor places the spectra by.
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    {
        std::unique_ptr<juce::AudioProcessorEditor> editorWindow (processor->createEditorIfNeeded());
        auto* editor = dynamic_cast<ClarivoxAudioProcessorEditor*> (editorWindow.get());

        if (editor == nullptr)
        {
            error = "the processor did not create its editor";
            return false;
        }

        // Nothing dispatches the editor's own timer here; it is called as often as it would fire.
        editor->stopTimer();

        // One fixed moment of the animation, so that a command always draws the same picture.
        editor->setAnimationClock ([] { return animationTimeMs; });

        // DELTA is pressed as a user presses it, before the input plays, so the spectra show
        // what the button makes the plug-in play.
        if (options.render.delta)
            pressDeltaButton (*editor);

        if (reader != nullptr)
        {
            juce::AudioBuffer<float> block (numChannels, blockSize);
            juce::MidiBuffer midi;
            const auto samplesPerTick = sampleRate * ClarivoxAudioProcessorEditor::refreshIntervalMs / 1000.0;
            double sinceTick = 0.0;

            for (juce::int64 position = 0; position < reader->lengthInSamples; position += blockSize)
            {
                const auto count = (int) juce::jmin ((juce::int64) blockSize, reader->lengthInSamples - position);
                block.clear();

                if (! reader->read (&block, 0, count, position, true, numChannels > 1))
                {
                    error = "cannot read " + options.snapshotInput.getFullPathName();
                    return false;
                }

                block.setSize (numChannels, count, true, false, true);
                processor->processBlock (block, midi);
                block.setSize (numChannels, blockSize, false, false, true);

                for (sinceTick += count; sinceTick >= samplesPerTick; sinceTick -= samplesPerTick)
                    editor->timerCallback();
            }
        }

        for (int tick = 0; tick < settlingTicks; ++tick)
            editor->timerCallback();

        // The learning look is staged in what the LEARN button draws from, after the input and
        // the ticks, so that no block can end the pass being shown; the engines stay as the
        // input left them.
        if (options.snapshotLearned)
            editor->buffer.profileReady = true;

        if (options.snapshotLearningProgress.has_value())
        {
            editor->buffer.learnProgress = *options.snapshotLearningProgress;
            editor->buffer.learning = true;
        }

        if (options.snapshotSelectedBand.has_value())
            editor->eqCurve.selectBand (*options.snapshotSelectedBand - 1);

        if (options.snapshotDimmed)
            editor->setPanelDimmed (true);

        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

        juce::TemporaryFile temporary (target);
        {
            juce::FileOutputStream stream (temporary.getFile());
            juce::PNGImageFormat png;

            const bool written = stream.openedOk() && png.writeImageToStream (image, stream);
            stream.flush();

            if (! written || stream.getStatus().failed())
            {
                error = "cannot write " + target.getFullPathName();
                return false;
            }
        }

        if (! temporary.overwriteTargetFileWithTemporary())
        {
            error = "cannot write " + target.getFullPathName();
            return false;
        }
    }

    processor->releaseResources();
    return true;
}

} // namespace kx3::render
