#pragma once

#include "CommandLine.h"
#include "engine/NoiseLearner.h"

#include <functional>
#include <limits>
#include <memory>

namespace kx3::render
{
class RoomTone;

/** What happened to one input. */
struct RenderResult
{
    bool succeeded = false;
    juce::String error;            // one line saying what went wrong, when it did not succeed
    juce::StringArray warnings;

    RenderJob job;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 numSamples = 0;        // per channel: what was read and rendered
    juce::int64 declaredSamples = 0;   // what the file's header promised; more when it is truncated
    double renderSeconds = 0.0;    // wall time of reading, processing and writing the whole file

    /** How the profile in use came about. */
    enum class LearnMethod { none, section, automatic, roomTone };

    bool learned = false;          // a profile was learned (from any of the three sources)
    LearnMethod learnMethod = LearnMethod::none;
    std::optional<LearnSection> learnedSection;   // of the input, or of the room tone; none for all of it
    juce::File roomTone;           // --learn-from
    juce::String roomToneNote;     // what was done to the room tone to fit the input, e.g. resampled
    bool profileInUse = false;     // a learned or loaded profile was ready for the render
    double noiseProfileDbfs = -std::numeric_limits<double>::infinity();
    // The level over the learned section of the input (as much of it as a pass plays), before
    // and after the processing: what it removed there. -inf when nothing was learned from the
    // input itself or nothing was rendered.
    double learnedSectionBeforeDbfs = -std::numeric_limits<double>::infinity();
    double learnedSectionAfterDbfs = -std::numeric_limits<double>::infinity();
    juce::int64 clippedSamples = 0;
    juce::File savedState;         // where --save-state wrote the state

    double durationSeconds() const noexcept;
    double realTimeFactor() const noexcept;   // audio duration / renderSeconds

    /** The one-line report printed per file. */
    juce::String summary() const;

    /** Where the profile was learned, as the summary says it: "learned 12.4–15.9 s (auto)"; empty
        for a section given with --learn and when nothing was learned. */
    juce::String learnedText() const;
};

/** Renders files through a fresh ClarivoxAudioProcessor each, exactly as a host would drive it:

    1. The bus layout is set to the file's channel count (mono or stereo), a saved state is
       restored (--state), then the --set values are applied.
    2. prepareToPlay (file rate, block size).
    3. With --learn, --learn auto or --learn-from: the section is found (auto: the NoiseFinder's
       choice over the whole file; room tone: the recording at the input's rate and channel count)
       and `isLearning` is switched on through its parameter, which requests a pass, and the
       section is played in host-sized blocks, looping, until the channel-0 engine's pass ends
       (and the channel-1 engine's, if its channel is not silent). The state is saved here
       (--save-state).
    4. Noise reduction is switched on if a profile is ready, unless nrEnabled was --set; DELTA
       is set in both engines with --delta.
    5. prepareToPlay again (the profile stays). Then, in blocks of the block size: the whole
       file from its first sample, and silence until the latency is flushed. The first
       getLatencySamples() output samples are dropped, so the output has the input's length and
       is aligned with it sample for sample.

    A file that holds fewer samples than its header declares is rendered for the samples present
    (a warning, or an error with --strict); a file without any is refused.

    One FileRenderer may be used from several threads at once; each call makes its own
    processor. */
class FileRenderer
{
public:
    using ProgressCallback = std::function<void (double fraction)>;

    /** Loads the room tone of --learn-from, once for every input. */
    explicit FileRenderer (RenderSettings settings);
    ~FileRenderer();

    /** Why no input can be rendered with these settings (the room tone cannot be used), or empty. */
    juce::String setupError() const;

    RenderResult render (const RenderJob& job, const ProgressCallback& progress = {}) const;

    /** Seconds of audio a learning pass may play before it is given up as never finishing:
        four pass lengths plus four seconds. */
    static double learningTimeLimitSeconds() noexcept { return 4.0 * kx3::NoiseLearner::passSeconds + 4.0; }

private:
    RenderSettings settings;
    std::shared_ptr<const RoomTone> roomTone;
};

} // namespace kx3::render
