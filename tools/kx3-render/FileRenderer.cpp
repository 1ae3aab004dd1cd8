/*
 * Renders one job. Session runs its steps in a fixed chain; a step that fails sets result.error
 * and returns false, which stops the rest. The chain checks that nothing would be overwritten
 * unasked, opens the input (spooling standard input to a file first) and builds the processor. If
 * asked, it plays a section of the input or a room-tone buffer into the processor in a loop until
 * a learning pass completes. It switches noise reduction on when a profile exists, saves the
 * state, then feeds the whole file block by block, dropping the processor's latency at the start
 * and writing exactly the input's length. RenderResult gathers levels, warnings and timing, and
 * summary turns them into one line.
 */
#include "FileRenderer.h"

#include "AudioFiles.h"
#include "Levels.h"
#include "NoiseFinder.h"
#include "RoomTone.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorHarness.h"
#include "SecondsText.h"
#include "StandardStreams.h"

#include <algorithm>
#include <cmath>

namespace kx3::render
{
namespace
{
    using kx3::Param;

    /** Blocks whose peak is at or below this never count towards a learning pass, so a section
        that stays below it can never complete one. */
    constexpr float learningGateFloor = kx3::NoiseLearner::gateFloor;

    /** A learning pass is counted in blocks but learns from whole analysis frames. */
    constexpr int analysisFrameSamples = kx3::spectral::frameSize;

    /** One file's render: the reader, the processor and the steps, in order. */
    class Session
    {
    public:
        // Holds references to the caller's settings, job, callback and result, so a Session lives
        // only inside the render call that creates it.
        Session (const RenderSettings& s, const RoomTone* tone, const RenderJob& j, const FileRenderer::ProgressCallback& p,
                 RenderResult& r)
            : settings (s), roomTone (tone), job (j), progress (p), result (r)
        {
        }

        // The && chain stops at the first failed step, and the order matters. Learning needs the
        // reader and the processor. chooseNoiseReduction reads the profile that learnIfAsked made.
        // The state is saved with that profile and that switch setting before renderWholeFile
        // prepares the processor again.
        bool run()
        {
            return checkTargets()
                && openInput()
                && openProcessor()
                && learnIfAsked()
                && chooseNoiseReduction()
                && saveStateIfAsked()
                && renderWholeFile();
        }

    private:
        // Lets each step record its error and return false in one statement.
        bool fail (const juce::String& message)
        {
            result.error = message;
            return false;
        }

        // Checks the output and the state file before any work, so a long learning pass is not
        // spent on a refusal. A target left as File() was not given and is skipped.
        bool checkTargets()
        {
            if (settings.overwrite)
                return true;

            for (const auto& target : { job.output, settings.saveStateFile })
                if (target != juce::File() && target.exists())
                    return fail (target.getFullPathName() + " already exists (use --force to overwrite it)");

            return true;
        }

        bool openInput()
        {
            // Standard input is first copied to a file, which then stands for the input. The steps
            // below read it from chosen sample positions and more than once.
            if (job.readsStandardInput)
            {
                spooledInput = SpooledInput::fromStandardInput();

                if (! spooledInput.succeeded())
                    return fail (spooledInput.getError());
            }

            auto opened = openAudioFile (job.readsStandardInput ? spooledInput.getFile() : job.input);
            // declaredSamples is stored even when opening fails. summary compares it with
            // numSamples to report a truncation.
            result.declaredSamples = opened.declaredSamples;

            if (opened.reader == nullptr)
                return fail (opened.error);

            // The reader ends at the last sample present, so length counts what can actually be
            // read. A truncation is a warning, or an error under --strict.
            truncation = opened.truncationText();
            reader = std::move (opened.reader);
            numChannels = static_cast<int> (reader->numChannels);
            sampleRate = reader->sampleRate;
            length = reader->lengthInSamples;

            result.numChannels = numChannels;
            result.sampleRate = sampleRate;
            result.numSamples = length;

            if (truncation.isNotEmpty())
            {
                if (settings.strict)
                    return fail (truncation + " (--strict refuses a truncated file)");

                result.warnings.add (truncation);
            }

            // Only mono and stereo pass. Later code uses engines[0], and engines[1] for stereo.
            if (numChannels < 1 || numChannels > 2)
                return fail ("has " + juce::String (numChannels) + " channels; only mono and stereo files are supported");

            // The negated comparison also rejects a NaN rate.
            if (! (sampleRate > 0.0))
                return fail ("has no valid sample rate");

            return true;
        }

        bool openProcessor()
        {
            ProcessorSetup setup;
            setup.numChannels = numChannels;
            setup.sampleRate = sampleRate;
            setup.blockSize = settings.blockSize;
            setup.stateFile = settings.stateFile;
            setup.parameters = settings.parameters;
            setup.offline = true;

            // The processor is set up for this input's channel count and rate. Its warnings are
            // kept even when opening fails.
            auto opened = kx3::openProcessor (setup);
            result.warnings.addArray (opened.warnings);

            if (opened.processor == nullptr)
                return fail (opened.error);

            processor = std::move (opened.processor);
            return true;
        }

        // Fills section with exactly count samples starting at start; the buffer is resized to
        // hold them.
        bool readSection (juce::AudioBuffer<float>& section, juce::int64 start, int count)
        {
            section.setSize (numChannels, count);

            if (readsOnlyForwards (*reader))
            {
                // A decoder that cannot seek to the sample is read from the start up to the section.
                constexpr int skipBlock = 8192;
                juce::AudioBuffer<float> skipped (numChannels, skipBlock);

                // E.g. a start of 20000 discards 8192, 8192 and then 3616 samples before the
                // section is read.
                for (juce::int64 at = 0; at < start;)
                {
                    const int take = (int) std::min<juce::int64> (skipBlock, start - at);

                    if (! reader->read (&skipped, 0, take, at, true, true))
                        return false;

                    at += take;
                }
            }

            return reader->read (&section, 0, count, start, true, true);
        }

        // Only one way of learning is used: a --learn section wins over --learn auto, and auto
        // wins over --learn-from.
        bool learnIfAsked()
        {
            if (settings.learn.has_value())
                return learnFromSection();

            if (settings.learnAuto)
                return learnFromNoiseOnlyStretch();

            if (settings.learnFrom.has_value())
                return learnFromRoomTone();

            return true;
        }

        /** Learns from the file's samples [start, end) and notes how it learned. Playback never
            gets past the learning time limit, so no more of a long section is read. */
        bool learnFromFileSection (juce::int64 start, juce::int64 end, const juce::String& sectionText,
                                   RenderResult::LearnMethod method, LearnSection learned)
        {
            const auto limit = static_cast<juce::int64> (FileRenderer::learningTimeLimitSeconds() * sampleRate);
            // Reads at most the time limit in samples plus one block, since learnFrom stops
            // playing at the limit; a shorter section is read whole.
            const auto needed = std::min (end - start, limit + settings.blockSize);
            juce::AudioBuffer<float> section;

            if (! readSection (section, start, static_cast<int> (needed)))
                return fail ("read error in " + sectionText);

            // These bounds mark the samples that renderWholeFile measures in its output, so the
            // before and after levels cover the same stretch: the part actually read.
            measuredStart = start;
            measuredEnd = start + needed;
            result.learnedSectionBeforeDbfs = levels::rmsToDbfs (levels::rms (section, 0, static_cast<int> (needed)));

            if (! learnFrom (section, sectionText))
                return false;

            // The method and the section are recorded only after a successful pass.
            result.learnMethod = method;
            result.learnedSection = learned;
            return true;
        }

        bool learnFromNoiseOnlyStretch()
        {
            // The whole file is scanned in 65536-sample blocks, in order from the start, before
            // the finder picks a stretch.
            NoiseFinder finder (sampleRate, numChannels);
            constexpr int analysisBlock = 65536;
            juce::AudioBuffer<float> block (numChannels, analysisBlock);

            for (juce::int64 at = 0; at < length;)
            {
                const int take = (int) std::min<juce::int64> (analysisBlock, length - at);

                if (! reader->read (&block, 0, take, at, true, true))
                    return fail ("read error at " + secondsText ((double) at / sampleRate) + " while looking for the noise-only stretch");

                finder.add (block, take);
                at += take;
            }

            const auto search = finder.finish();

            if (! search.found())
                return fail ("--learn auto: " + search.refusal);

            // The seconds serve only for messages and the result; learning uses the exact sample
            // bounds found.
            const LearnSection chosen { (double) search.startSample / sampleRate, (double) search.endSample / sampleRate };
            const auto sectionText = "the section " + juce::String (chosen.startSeconds, 2) + "-"
                                     + juce::String (chosen.endSeconds, 2) + " s found by --learn auto";

            return learnFromFileSection (search.startSample, search.endSample, sectionText,
                                         RenderResult::LearnMethod::automatic, chosen);
        }

        bool learnFromRoomTone()
        {
            // The room tone is loaded once per FileRenderer and shared by every job, so a load
            // failure is reported here by each job that learns from it.
            if (roomTone == nullptr || ! roomTone->isValid())
                return fail (roomTone == nullptr ? juce::String ("the room tone was not loaded") : roomTone->getError());

            const auto& source = roomTone->getSource();
            auto sectionText = "the room tone " + source.file.getFileName();

            if (source.section.has_value())
                sectionText << " (" << juce::String (source.section->startSeconds) << "-" << juce::String (source.section->endSeconds) << " s)";

            juce::String note;
            // forInput is given this input's rate and channel count and returns the buffer to
            // learn from. A note it fills in is later printed by learnedText.
            auto section = roomTone->forInput (sampleRate, numChannels, note);

            // The length check applies to the buffer as returned, counted at the input's rate.
            if (section.getNumSamples() < analysisFrameSamples)
                return fail (sectionText + " is " + juce::String (section.getNumSamples()) + " samples long at "
                             + juce::String (sampleRate, 0) + " Hz; it must hold at least one "
                             + juce::String (analysisFrameSamples) + "-sample analysis frame");

            if (! learnFrom (section, sectionText))
                return false;

            result.learnMethod = RenderResult::LearnMethod::roomTone;
            // learnedSection here is a span of the room tone, not of the input. measuredStart and
            // measuredEnd stay 0, so no learned-section levels are reported for this job.
            result.learnedSection = source.section;
            result.roomTone = source.file;
            result.roomToneNote = note;
            return true;
        }

        bool learnFromSection()
        {
            const auto& learn = *settings.learn;
            // llround picks the nearest sample: 0.5 s at 44.1 kHz gives 22050.
            const auto start = static_cast<juce::int64> (std::llround (learn.startSeconds * sampleRate));
            const auto end = static_cast<juce::int64> (std::llround (learn.endSeconds * sampleRate));
            const auto sectionText = "the learning section " + juce::String (learn.startSeconds) + "-"
                                     + juce::String (learn.endSeconds) + " s";

            // Only the end is checked against the file. A start after the end fails the length
            // test below, because the length is then negative.
            if (end > length)
                return fail (sectionText + " ends after the end of the file (" + secondsText ((double) length / sampleRate)
                             + (truncation.isEmpty() ? juce::String (")") : ", where the file is " + truncation + ")"));

            // Needs at least one analysis frame of samples; the refusal gives the frame's length
            // in seconds at this rate.
            if (end - start < analysisFrameSamples)
                return fail (sectionText + " is " + juce::String (end - start) + " samples long; it must hold at least one "
                             + juce::String (analysisFrameSamples) + "-sample analysis frame ("
                             + secondsText (analysisFrameSamples / sampleRate, 3) + " at this rate)");

            return learnFromFileSection (start, end, sectionText, RenderResult::LearnMethod::section, learn);
        }

        /** Plays `section` into the processor, looping, until a learning pass is complete. */
        bool learnFrom (const juce::AudioBuffer<float>& section, const juce::String& sectionText)
        {
            const auto limit = static_cast<juce::int64> (FileRenderer::learningTimeLimitSeconds() * sampleRate);
            const int sectionLength = section.getNumSamples();

            // Blocks at or below the gate floor never count; the pass could not end.
            if (levels::peak (section, 0, 0, sectionLength) <= learningGateFloor)
                return fail (sectionText + " is silent" + juce::String (numChannels > 1 ? " on channel 1" : "")
                             + " (peak at or below -80 dBFS): a learning pass counts only audible blocks, so it could never finish");

            const bool waitForSecondChannel = numChannels > 1
                                              && levels::peak (section, 1, 0, sectionLength) > learningGateFloor;

            if (numChannels > 1 && ! waitForSecondChannel)
                result.warnings.add (sectionText + " is silent on channel 2; that channel gets no noise profile");

            // Setting isLearning to 1 starts the pass; the loop then watches each engine's
            // isLearning.
            if (auto* learnParameter = processor->parameters.getParameter (kx3::parameterId (Param::isLearning)))
                learnParameter->setValueNotifyingHost (1.0f);   // the processor's listener requests the pass

            const int blockSize = settings.blockSize;
            juce::AudioBuffer<float> block (numChannels, blockSize);
            juce::MidiBuffer midi;
            juce::int64 played = 0;
            int position = 0;

            auto& left = processor->engines[0];
            auto& right = processor->engines[1];

            // Each iteration fills one block from the looped section and processes it. The loop
            // stops when the engines it waits for have left learning, or when the time limit is
            // reached.
            for (;;)
            {
                // The section repeats without a gap, as if the user looped it in the host.
                for (int filled = 0; filled < blockSize;)
                {
                    const int take = juce::jmin (blockSize - filled, sectionLength - position);

                    for (int ch = 0; ch < numChannels; ++ch)
                        block.copyFrom (ch, filled, section, ch, position, take);

                    filled += take;
                    // E.g. a 1000-sample section with 512-sample blocks: the second block takes
                    // samples 512 to 999 and then 0 to 23, and the third block starts at 24.
                    position = (position + take) % sectionLength;
                }

                processor->processBlock (block, midi);
                // played counts samples of audio processed, so the limit is measured in audio
                // time, not wall time.
                played += blockSize;

                const bool leftDone = ! left.isLearning();
                const bool rightDone = ! waitForSecondChannel || ! right.isLearning();

                if ((leftDone && rightDone) || played >= limit)
                    break;
            }

            // The processor switches the parameter off itself one block after the pass; doing it
            // here keeps a saved state free of a pending request.
            processor->setParameterValue (Param::isLearning, 0.0f);

            // An engine still learning after the loop means the time limit ended it.
            if (left.isLearning())
                return fail ("the learning pass over " + sectionText + " did not finish within "
                             + secondsText (FileRenderer::learningTimeLimitSeconds(), 0)
                             + " of audio: too few of its blocks are loud enough to count (a block counts when its"
                               " peak is above a tenth of the recent peak level and above -80 dBFS)");

            // A pass that left learning without a ready profile is reported as shorter than one
            // analysis frame, with a smaller block suggested.
            if (! left.isProfileReady())
                return fail ("the learning pass ended before its first analysis frame; use a smaller --block");

            if (waitForSecondChannel && ! right.isProfileReady())
                result.warnings.add ("the learning pass of channel 2 did not finish; that channel gets no noise profile");

            // learned makes summary print "(learned)" rather than "(from state)".
            result.learned = true;
            return true;
        }

        bool chooseNoiseReduction()
        {
            const auto nrId = juce::String (kx3::parameterId (Param::nrEnabled));
            // A profile counts as present when either channel has one, whether learned just now or
            // loaded with --state.
            const bool profileReady = processor->engines[0].isProfileReady()
                                      || (numChannels > 1 && processor->engines[1].isProfileReady());

            // nrEnabled is switched on when a profile exists, unless the user set it with --set,
            // in which case that choice stands.
            if (profileReady && ! settings.setsParameter (nrId))
                processor->setParameterValue (nrId, 1.0f);

            if (processor->isSwitchOn (Param::nrEnabled) && ! profileReady)
                result.warnings.add ("noise reduction is on but there is no noise profile, so it removes nothing"
                                     " (learn one with --learn or load one with --state)");

            result.profileInUse = profileReady && processor->isSwitchOn (Param::nrEnabled);

            if (profileReady)
            {
                double power = 0.0;
                int count = 0;

                for (int ch = 0; ch < numChannels; ++ch)
                {
                    auto& engine = processor->engines[ch];

                    if (engine.isProfileReady())
                    {
                        // Channel levels are averaged in power, not in dB: -60 and -70 dBFS give
                        // (1e-6 + 1e-7) / 2 = 5.5e-7, about -62.6 dBFS rather than -65.
                        power += std::pow (10.0, levels::profileLevelDbfs (engine.getNoiseProfile().data(), kx3::NoiseProfile::numBins, sampleRate) / 10.0);
                        ++count;
                    }
                }

                // count is at least 1 here, because profileReady needs a ready engine among the
                // channels this loop visits.
                result.noiseProfileDbfs = 10.0 * std::log10 (power / count);
            }

            // Delta mode is set on every engine, whatever the channel count.
            for (auto& engine : processor->engines)
                engine.setDeltaMode (settings.delta);

            const bool resonanceOn = processor->isSwitchOn (Param::resoEnabled)
                                     && processor->getParameterValue (Param::resoAmount) > 0.0f;

            // The silent-output warning is given only when audio is actually rendered.
            if (settings.delta && ! result.profileInUse && ! resonanceOn && job.rendersAudio())
                result.warnings.add ("--delta renders what noise reduction and resonance suppression remove,"
                                     " but neither is active: the output is silent");

            return true;
        }

        bool saveStateIfAsked()
        {
            if (settings.saveStateFile == juce::File())
                return true;

            juce::MemoryBlock state;
            processor->getStateInformation (state);

            // The existence check is repeated just before writing, after learning has taken its
            // time.
            if (! settings.overwrite && settings.saveStateFile.exists())
                return fail (settings.saveStateFile.getFullPathName() + " already exists (use --force to overwrite it)");

            // replaceWithData writes a temporary file and moves it into place.
            if (! settings.saveStateFile.replaceWithData (state.getData(), state.getSize()))
                return fail ("cannot write the state file " + settings.saveStateFile.getFullPathName());

            result.savedState = settings.saveStateFile;
            return true;
        }

        bool renderWholeFile()
        {
            // A job with no output ends after saving the state. renderSeconds stays unset, so
            // summary prints no real-time factor.
            if (! job.rendersAudio())
            {
                result.succeeded = true;   // learn and save only
                return true;
            }

            const double startMs = juce::Time::getMillisecondCounterHiRes();

            // A second prepare starts the render from a clean signal path; the profile stays. The
            // file then starts at the first sample, as a host's playback starts after a prepare,
            // so the render matches the plug-in sample for sample.
            processor->prepareToPlay (sampleRate, settings.blockSize);
            // The first delay samples that come out of the processor precede file sample 0 and are
            // dropped.
            const juce::int64 delay = processor->getLatencySamples();

            // Standard output cannot take a header rewritten at the end: the file is finished
            // first, then sent.
            std::unique_ptr<juce::TemporaryFile> streamed;

            // The temporary file is removed when streamed goes out of scope, after the copy to
            // standard output.
            if (job.writesStandardOutput)
                streamed = std::make_unique<juce::TemporaryFile> (extensionOf (job.format));

            const auto target = streamed != nullptr ? streamed->getFile() : job.output;
            AudioFileWriter writer;
            // bitsWritten can lower the requested depth for the format; for FLAC and AIFF, 32
            // becomes 24.
            const int bits = bitsWritten (job.format, settings.bitsPerSample);

            if (const auto opened = writer.open (target, sampleRate, numChannels, bits, job.format); ! opened.succeeded)
                return fail (opened.error);

            const int blockSize = settings.blockSize;
            juce::AudioBuffer<float> block (numChannels, blockSize);
            juce::MidiBuffer midi;
            juce::int64 fed = 0, produced = 0, written = 0;
            // Clipping is counted only for depths below 32 bits.
            const bool integerOutput = bits < 32;

            // Feeding goes on past the end of the file with silent blocks until length samples
            // have come out, so the latency's tail is flushed and the output has exactly the
            // input's length.
            while (written < length)
            {
                block.clear();

                // The part of this block that lies inside the file; the rest stays silent.
                const auto fileStart = fed;
                const auto fileEnd = std::min<juce::int64> (fed + blockSize, length);

                if (fileEnd > fileStart)
                {
                    if (! reader->read (&block, 0, static_cast<int> (fileEnd - fileStart), fileStart, true, true))
                        return fail ("read error at " + secondsText ((double) fileStart / sampleRate));
                }

                fed += blockSize;
                processor->processBlock (block, midi);

                // Output sample i of the processor belongs to file sample i - delay.
                const int skip = static_cast<int> (std::clamp<juce::int64> (delay - produced, 0, blockSize));
                const int take = static_cast<int> (std::min<juce::int64> (blockSize - skip, length - written));
                produced += blockSize;

                // A block that lies wholly inside the latency is processed but not written, and it
                // reports no progress.
                if (take <= 0)
                    continue;

                // Counted per channel sample, so a stereo frame over full scale on both sides
                // counts twice.
                if (integerOutput)
                    for (int ch = 0; ch < numChannels; ++ch)
                        for (int i = skip; i < skip + take; ++i)
                            if (std::abs (block.getSample (ch, i)) > 1.0f)
                                ++result.clippedSamples;

                // The output's file samples [written, written + take) that lie in the learned section.
                for (auto at = std::max (written, measuredStart); at < std::min (written + take, measuredEnd); ++at)
                    for (int ch = 0; ch < numChannels; ++ch)
                        measuredSquares += juce::square ((double) block.getSample (ch, skip + (int) (at - written)));

                // Only the slice [skip, skip + take) of the block is written.
                if (! writer.write (block, skip, take))
                    return fail ("write error in " + target.getFullPathName() + " (disk full?)");

                written += take;

                // The progress fraction is the share of the output written, from 0 to 1.
                if (progress)
                    progress ((double) written / (double) length);
            }

            // commit may replace an existing target when --force was given, and always when the
            // target is the temporary file.
            if (const auto committed = writer.commit (settings.overwrite || streamed != nullptr); ! committed.succeeded)
                return fail (committed.error);

            // Standard output receives the file only once it is complete.
            if (streamed != nullptr)
                if (const auto error = copyToStandardOutput (target); error.isNotEmpty())
                    return fail (error);

            if (result.clippedSamples > 0)
                result.warnings.add (juce::String (result.clippedSamples) + " samples exceeded full scale and were clipped"
                                     " in the " + juce::String (bits) + "-bit output"
                                     " (lower the outputGain parameter, or use --bits 32)");

            // The output's RMS over the learned section. The squares were summed over every
            // channel, so the divisor is the section's samples times the channel count.
            if (measuredEnd > measuredStart)
                result.learnedSectionAfterDbfs = levels::rmsToDbfs (std::sqrt (measuredSquares / (double) ((measuredEnd - measuredStart) * numChannels)));

            // renderSeconds runs from just before the second prepare to the end of the copy to
            // standard output; the learning time is not included.
            result.renderSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
            result.succeeded = true;
            return true;
        }

        const RenderSettings& settings;
        const RoomTone* roomTone;
        const RenderJob& job;
        const FileRenderer::ProgressCallback& progress;
        RenderResult& result;

        SpooledInput spooledInput;                          // standard input; outlives the reader that reads it
        std::unique_ptr<juce::AudioFormatReader> reader;   // ends at the last sample present
        juce::String truncation;                            // how much of a cut-short file was read
        std::unique_ptr<ClarivoxAudioProcessor> processor;
        int numChannels = 0;
        double sampleRate = 0.0;
        juce::int64 length = 0;
        juce::int64 measuredStart = 0, measuredEnd = 0;   // the learned section's samples, when of this input
        double measuredSquares = 0.0;                      // the output's, summed over that section
    };
} // namespace

double RenderResult::durationSeconds() const noexcept
{
    // Gives 0 for a rate of 0 instead of dividing by it.
    return sampleRate > 0.0 ? (double) numSamples / sampleRate : 0.0;
}

double RenderResult::realTimeFactor() const noexcept
{
    // E.g. 60 s of audio rendered in 4 s gives 15x.
    return renderSeconds > 0.0 ? durationSeconds() / renderSeconds : 0.0;
}

juce::String RenderResult::summary() const
{
    juce::String line = job.inputLabel();

    if (job.rendersAudio())
        line << " -> " << job.outputName();

    line << ": " << juce::String (durationSeconds(), 2) << " s, "
         << (numChannels == 1 ? "mono" : "stereo") << ", " << juce::String (sampleRate, 0) << " Hz";

    // Truncation is reported when fewer samples were read than the header declared.
    if (numSamples < declaredSamples)
        line << ", truncated: " << juce::String (numSamples) << " of " << juce::String (declaredSamples) << " samples read";

    if (job.rendersAudio() && renderSeconds > 0.0 && numSamples > 0)
        line << ", " << juce::String (realTimeFactor(), 1) << "x real time";

    // chooseNoiseReduction sets this level only when a profile is ready, and it is printed only
    // when finite.
    if (std::isfinite (noiseProfileDbfs))
    {
        line << ", noise profile " << juce::String (noiseProfileDbfs, 1) << " dBFS";

        // Auto and room-tone learning name where the profile came from. A learning section prints
        // "(learned)", and a profile from --state prints "(from state)".
        if (learnMethod == LearnMethod::automatic || learnMethod == LearnMethod::roomTone)
            line << ", " << learnedText();
        else
            line << (learned ? " (learned)" : " (from state)");
    }

    if (std::isfinite (learnedSectionBeforeDbfs) && std::isfinite (learnedSectionAfterDbfs))
        line << ", learned section " << juce::String (learnedSectionBeforeDbfs, 1) << " dBFS before, "
             << juce::String (learnedSectionAfterDbfs, 1) << " after";

    if (job.rendersAudio() && ! profileInUse)
        line << ", no noise reduction";

    if (savedState != juce::File())
        line << ", state saved to " << savedState.getFullPathName();

    return line;
}

juce::String RenderResult::learnedText() const
{
    // Formats a range with one decimal on each side, e.g. 0.5 and 8.5, followed by " s".
    const auto range = [] (const LearnSection& s)
    {
        return juce::String (s.startSeconds, 1) + juce::String::fromUTF8 ("\xe2\x80\x93") + juce::String (s.endSeconds, 1) + " s";
    };

    switch (learnMethod)
    {
        case LearnMethod::automatic:
            // Empty when no section was recorded.
            return learnedSection.has_value() ? "learned " + range (*learnedSection) + " (auto)" : juce::String();

        case LearnMethod::roomTone:
        {
            juce::String text = "learned from " + roomTone.getFileName();

            if (learnedSection.has_value())
                text << " " << range (*learnedSection);

            if (roomToneNote.isNotEmpty())
                text << " (" << roomToneNote << ")";

            return text;
        }

        // Section and none give an empty text; summary writes its own words for those cases.
        case LearnMethod::section:
        case LearnMethod::none:
            break;
    }

    return {};
}

FileRenderer::FileRenderer (RenderSettings s)
    : settings (std::move (s))
{
    // The room tone is loaded once here and shared by every job rendered through this
    // FileRenderer. A load error stays in the RoomTone, and both setupError and each job that
    // learns from it report it.
    if (settings.learnFrom.has_value())
        roomTone = std::make_shared<const RoomTone> (RoomTone::load (*settings.learnFrom, learningTimeLimitSeconds() + 1.0));
}

FileRenderer::~FileRenderer() = default;

juce::String FileRenderer::setupError() const
{
    return roomTone != nullptr ? roomTone->getError() : juce::String();
}

RenderResult FileRenderer::render (const RenderJob& job, const ProgressCallback& progress) const
{
    RenderResult result;
    result.job = job;
    // The temporary Session writes into result through its reference. run's return value is not
    // needed: success shows in result.succeeded, which only the last step sets, and failure in
    // result.error.
    Session (settings, roomTone.get(), job, progress, result).run();
    return result;
}

} // namespace kx3::render
