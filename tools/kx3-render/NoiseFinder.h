#pragma once

#include "engine/NoiseLearner.h"
#include "engine/RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace kx3::render
{
/** What the search for a noise-only stretch found: a section of the recording, or why none
    qualifies. */
struct NoiseSearch
{
    juce::int64 startSample = 0, endSample = 0;   // the chosen section, [start, end)
    double levelDbfs = 0.0;                       // its mean frame level over all frequencies (full-scale sine = 0 dBFS)
    double spreadDb = 0.0;                        // how much its band levels move from frame to frame
    juce::String refusal;                         // empty when a section was found

    bool found() const noexcept { return refusal.isEmpty(); }
};

/** Finds the stretch of a recording to learn the noise from when nobody says where it is
    (`--learn auto`).

    The recording is cut into the engine's analysis frames (2048 samples, every 1024). For each
    frame it keeps the levels of a dozen bands from about 90 Hz to 16 kHz, their mean (the
    frame's band level: each band counts alike, so that brown noise, traffic or wind, whose power
    sits in a few low bins that wander by 10 dB and more from frame to frame, is judged as
    steadily as white noise) and the level of the voice band (300 Hz to 3.4 kHz, where speech
    stands out of broadband noise, hum and rumble even when it is no louder than they are
    overall). Then:

    1. The floors are the 10th percentiles of the band level and the voice band's level over the
       frames that are not digital silence (channel 1's peak above -80 dBFS, the learning gate's
       floor).
    2. A frame is quiet when, for both levels, the median of it and its four neighbours is at most
       3 dB above the floor; loud when either of its own levels is more than 6 dB above its floor.
       Frames within 0.1 s before a loud frame and 0.25 s after one are left out, so that a
       section never holds the start of a word, its breath or its decay.
    3. Every run of quiet frames that lasts at least 1 s is a candidate. In each, a window as long
       as the run, up to the 8 s a learning pass counts, is slid frame by frame. Its spread is the
       standard deviation of each band's level over the window's frames, averaged over the bands:
       steady noise moves by 1 to 2 dB, speech and music by 5 dB and more.
    4. A window qualifies when its spread is at most 3.5 dB. Of those, the one with the lowest
       `band level + spread / 2 - 2 log2 (seconds)` wins: lowest and steadiest, and of two alike
       the longer, whose profile rests on more frames.

    No stretch qualifies in continuous speech or music without a pause of about 1.4 s (the second
    plus the margins), nor in a recording shorter than 1 s or silent throughout; the refusal says
    which. */
class NoiseFinder
{
public:
    static constexpr int frameSamples = 2048;
    static constexpr int hopSamples = 1024;
    static constexpr int maxBands = 16;

    static constexpr double minimumSeconds = 1.0;
    static constexpr double maximumSeconds = 8.0;       // what one learning pass counts
    static constexpr double floorPercentile = 0.1;
    static constexpr double quietMarginDb = 3.0;
    static constexpr double loudMarginDb = 6.0;
    static constexpr double guardBeforeSeconds = 0.1;
    static constexpr double guardAfterSeconds = 0.25;
    static constexpr double spreadLimitDb = 3.5;
    static constexpr float silenceFloor = kx3::NoiseLearner::gateFloor;   // the learning gate's floor, -80 dBFS

    /** What the choice needs of one frame. */
    struct Frame
    {
        float levelDbfs = 0.0f;                  // over all frequencies, for the report; the choice uses the bands
        float voiceBandDb = 0.0f;                // the level from 300 Hz to 3.4 kHz, where speech is strongest
        float peak = 0.0f;                       // channel 1's largest absolute sample
        std::array<float, maxBands> bandsDb {};
    };

    NoiseFinder (double sampleRate, int numChannels);
    ~NoiseFinder();

    /** Feeds the next `numSamples` samples of every channel of `block`, from its start. */
    void add (const juce::AudioBuffer<float>& block, int numSamples);

    /** The choice over everything fed so far. */
    NoiseSearch finish() const;

    /** The whole rule on samples in memory. */
    static NoiseSearch find (const juce::AudioBuffer<float>& samples, double sampleRate);

    /** The choice alone, over frames already measured: `numBands` of each frame's bands are used,
        and `totalSamples` is the recording's length. */
    static NoiseSearch choose (const std::vector<Frame>& frames, int numBands, double sampleRate, juce::int64 totalSamples);

    int getNumBands() const noexcept { return numBands; }
    const std::vector<Frame>& getFrames() const noexcept { return frames; }

private:
    void measureFrame();

    double sampleRate;
    int numChannels;
    int numBands = 0;
    std::array<int, maxBands + 1> bandEdges {};   // in bins
    int voiceLow = 1, voiceHigh = 2;              // the voice band, in bins [low, high)
    std::unique_ptr<kx3::RealFft> fft;
    kx3::AlignedFloats windowed, spectrum;
    std::vector<float> window;
    juce::AudioBuffer<float> pending;             // the samples of the frame being filled
    int pendingCount = 0;
    juce::int64 totalSamples = 0;
    std::vector<Frame> frames;
};

} // namespace kx3::render
