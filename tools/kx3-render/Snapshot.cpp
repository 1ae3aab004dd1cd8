#include "Snapshot.h"

#include "ui/ScaledSnapshot.h"

#include "AudioFiles.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorHarness.h"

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

    /** Plays the whole input in blocks, with one display refresh per refresh interval of audio,
        as the editor's timer would see it; false on a read error. */
    bool playInput (ClarivoxAudioProcessor& processor, ClarivoxAudioProcessorEditor& editor,
                    juce::AudioFormatReader& reader, int blockSize)
    {
        const int numChannels = (int) reader.numChannels;
        juce::AudioBuffer<float> block (numChannels, blockSize);
        juce::MidiBuffer midi;
        const auto samplesPerTick = reader.sampleRate * ClarivoxAudioProcessorEditor::refreshIntervalMs / 1000.0;
        double sinceTick = 0.0;

        for (juce::int64 position = 0; position < reader.lengthInSamples; position += blockSize)
        {
            const auto count = (int) juce::jmin ((juce::int64) blockSize, reader.lengthInSamples - position);
            block.clear();

            if (! reader.read (&block, 0, count, position, true, numChannels > 1))
                return false;

            block.setSize (numChannels, count, true, false, true);
            processor.processBlock (block, midi);
            block.setSize (numChannels, blockSize, false, false, true);

            for (sinceTick += count; sinceTick >= samplesPerTick; sinceTick -= samplesPerTick)
                editor.timerCallback();
        }

        return true;
    }

    /** Through a temporary file beside the target, so a failed write never leaves half a picture. */
    bool writePng (const juce::Image& image, const juce::File& target)
    {
        juce::TemporaryFile temporary (target);
        {
            juce::FileOutputStream stream (temporary.getFile());
            juce::PNGImageFormat png;

            const bool written = stream.openedOk() && png.writeImageToStream (image, stream);
            stream.flush();

            if (! written || stream.getStatus().failed())
                return false;
        }

        return temporary.overwriteTargetFileWithTemporary();
    }
} // namespace

Snapshot::Snapshot (const Options& o) : options (o) {}

SnapshotResult Snapshot::run() const
{
    SnapshotResult result;
    const auto& target = options.snapshotFile;

    if (target.exists() && ! options.render.overwrite)
    {
        result.error = target.getFullPathName() + " exists; use --force to replace it";
        return result;
    }

    std::unique_ptr<juce::AudioFormatReader> reader;

    if (! openInput (reader, result))
        return result;

    ProcessorSetup setup;
    setup.numChannels = reader != nullptr ? (int) reader->numChannels : 2;
    setup.sampleRate = reader != nullptr ? reader->sampleRate : defaultSampleRate;
    setup.blockSize = options.render.blockSize;
    setup.stateFile = options.render.stateFile;
    setup.parameters = options.render.parameters;
    setup.offline = true;

    auto opened = openProcessor (setup);
    result.warnings.addArray (opened.warnings);

    if (opened.processor == nullptr)
    {
        result.error = opened.error;
        return result;
    }

    if (! draw (*opened.processor, reader.get(), setup.blockSize, result))
        return result;

    opened.processor->releaseResources();
    result.succeeded = true;
    return result;
}

bool Snapshot::openInput (std::unique_ptr<juce::AudioFormatReader>& reader, SnapshotResult& result) const
{
    const auto& input = options.snapshotInput;

    if (input == juce::File())
        return true;

    auto opened = openAudioFile (input);

    if (opened.reader == nullptr)
    {
        result.error = input.getFullPathName() + ": " + opened.error;
        return false;
    }

    if (opened.isTruncated())
        result.warnings.add (input.getFileName() + ": " + opened.truncationText());

    const auto numChannels = (int) opened.reader->numChannels;

    if (numChannels < 1 || numChannels > 2)
    {
        result.error = input.getFullPathName() + " has " + juce::String (numChannels)
                       + " channels; only mono and stereo files can be played";
        return false;
    }

    if (! (opened.reader->sampleRate > 0.0))
    {
        result.error = input.getFullPathName() + " has no valid sample rate";
        return false;
    }

    reader = std::move (opened.reader);
    return true;
}

bool Snapshot::draw (ClarivoxAudioProcessor& processor, juce::AudioFormatReader* reader, int blockSize, SnapshotResult& result) const
{
    std::unique_ptr<juce::AudioProcessorEditor> editorWindow (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<ClarivoxAudioProcessorEditor*> (editorWindow.get());

    if (editor == nullptr)
    {
        result.error = "the processor did not create its editor";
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

    if (reader != nullptr && ! playInput (processor, *editor, *reader, blockSize))
    {
        result.error = "cannot read " + options.snapshotInput.getFullPathName();
        return false;
    }

    for (int tick = 0; tick < settlingTicks; ++tick)
        editor->timerCallback();

    stageLook (*editor);

    if (! writePng (kx3::drawAtDisplayScale (*editor, options.snapshotScale), options.snapshotFile))
    {
        result.error = "cannot write " + options.snapshotFile.getFullPathName();
        return false;
    }

    return true;
}

void Snapshot::stageLook (ClarivoxAudioProcessorEditor& editor) const
{
    // The learning look is staged in what the LEARN button draws from, after the input and
    // the ticks, so that no block can end the pass being shown; the engines stay as the
    // input left them.
    if (options.snapshotLearned)
        editor.buffer.profileReady = true;

    if (options.snapshotLearningProgress.has_value())
    {
        editor.buffer.learnProgress = *options.snapshotLearningProgress;
        editor.buffer.learning = true;
    }

    if (options.snapshotSelectedBand.has_value())
        editor.eqCurve.selectBand (*options.snapshotSelectedBand - 1);

    if (options.snapshotDimmed)
        editor.setPanelDimmed (true);
}

} // namespace kx3::render
