/*
 * Looks through a recording for the stretch most likely to be noise alone. add() takes blocks of
 * any size, cuts them into overlapping Hann-windowed frames and records for each frame its overall
 * level, its channel-0 peak, a voice-band power and log powers in bands that widen with frequency.
 * finish(), or the one-shot find(), passes those frames to choose(). choose() marks frames that
 * are quiet against the recording's own percentile floors and far enough from loud frames, slides
 * windows across each run of them, rejects windows whose bands move too much and keeps the lowest
 * score, or returns a refusal that says why nothing fit.
 */
#include "NoiseFinder.h"

#include "Levels.h"
#include "SecondsText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace kx3::render
{
namespace
{
    constexpr double lowestBandHz = 90.0;
    constexpr double highestBandHz = 16000.0;
    constexpr int narrowestBandBins = 8;      // fewer bins make a band's level too jumpy to judge
    constexpr double bandGrowth = 1.6;
    constexpr double voiceLowHz = 300.0, voiceHighHz = 3400.0;

    /** log2 of the length bonus: two sections alike, the one twice as long wins by this much. */
    constexpr double lengthBonusDb = 2.0;

    /** Keeps the logarithm finite for digital silence in a band. */
    constexpr double powerFloor = 1.0e-20;

    double score (double level, double spread, double seconds)
    {
        // Lower wins: the level in dB, plus half the spread, minus 2 dB for each doubling of
        // length. At equal level and spread, a 4 s window scores 2 lower than a 2 s one.
        return level + 0.5 * spread - lengthBonusDb * std::log2 (seconds);
    }

    /** Sums over frames, so that a window's mean and spread cost the same at any length. */
    struct PrefixSums
    {
        // Element i holds the total of the first i values, so a window's total is sum[first +
        // count] - sum[first] whatever its length.
        std::vector<double> sum, sumOfSquares;

        template <typename ValueOf>
        PrefixSums (int count, ValueOf valueOf)
            : sum ((size_t) count + 1, 0.0), sumOfSquares ((size_t) count + 1, 0.0)
        {
            for (int i = 0; i < count; ++i)
            {
                const double v = valueOf (i);
                sum[(size_t) i + 1] = sum[(size_t) i] + v;
                sumOfSquares[(size_t) i + 1] = sumOfSquares[(size_t) i] + v * v;
            }
        }

        double mean (int first, int count) const
        {
            return (sum[(size_t) (first + count)] - sum[(size_t) first]) / count;
        }

        double deviation (int first, int count) const
        {
            const double m = mean (first, count);
            const double meanSquare = (sumOfSquares[(size_t) (first + count)] - sumOfSquares[(size_t) first]) / count;
            // Rounding can push the variance slightly below zero; the max keeps sqrt defined.
            return std::sqrt (std::max (0.0, meanSquare - m * m));
        }
    };
} // namespace

NoiseFinder::NoiseFinder (double rate, int channels)
    : sampleRate (rate), numChannels (channels),
      fft (std::make_unique<kx3::RealFft>()),
      windowed ((size_t) frameSamples, 0.0f), spectrum ((size_t) kx3::spectral::spectrumFloats, 0.0f),
      window ((size_t) frameSamples), pending (channels, frameSamples)
{
    for (int i = 0; i < frameSamples; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (frameSamples - 1)));

    // Bands widen with frequency, as hearing's do, but never below a few bins.
    const double binHz = sampleRate / frameSamples;
    // The lowest edge is at least bin 1, so the DC bin never enters a band.
    const int lowest = std::max (1, (int) std::lround (lowestBandHz / binHz));
    // The top is held to 0.45 of the rate, under Nyquist, and to the last stored bin.
    const int highest = std::min (kx3::spectral::numBins - 1, (int) std::lround (std::min (highestBandHz, 0.45 * sampleRate) / binHz));
    int edge = lowest;
    bandEdges[0] = edge;

    while (numBands < maxBands)
    {
        // Each edge grows by the factor but by at least narrowestBandBins: edge 5 gives max (8,
        // 13) = 13, and edge 20 gives max (32, 28) = 32.
        const int next = std::max ((int) std::lround (edge * bandGrowth), edge + narrowestBandBins);

        // A band that would pass the top is dropped whole, so the last edge can fall short of
        // highest.
        if (next > highest)
            break;

        // bandEdges holds numBands + 1 edges, and band b spans bins [bandEdges[b], bandEdges[b +
        // 1]).
        bandEdges[(size_t) ++numBands] = edge = next;
    }

    voiceLow = std::max (1, (int) std::lround (voiceLowHz / binHz));
    // voiceHigh stays above voiceLow, so the voice range is never empty.
    voiceHigh = std::max (voiceLow + 1, std::min (kx3::spectral::numBins, (int) std::lround (voiceHighHz / binHz)));

    if (numBands == 0)   // a rate so low that not even one band fits: judge the whole spectrum
    {
        bandEdges[0] = 1;
        bandEdges[1] = kx3::spectral::numBins - 1;
        numBands = 1;
    }
}

NoiseFinder::~NoiseFinder() = default;

void NoiseFinder::add (const juce::AudioBuffer<float>& block, int numSamples)
{
    int position = 0;

    while (position < numSamples)
    {
        // Only enough is taken to fill the pending frame, so one block may complete several
        // frames.
        const int take = std::min (frameSamples - pendingCount, numSamples - position);

        for (int ch = 0; ch < numChannels; ++ch)
            pending.copyFrom (ch, pendingCount, block, std::min (ch, block.getNumChannels() - 1), position, take);

        pendingCount += take;
        position += take;

        if (pendingCount == frameSamples)
        {
            measureFrame();

            // The second half of this frame is the first half of the next one.
            for (int ch = 0; ch < numChannels; ++ch)
                pending.copyFrom (ch, 0, pending, ch, hopSamples, frameSamples - hopSamples);

            // The frame is shifted by one hop, so frames overlap by frameSamples - hopSamples; a
            // trailing frame that never fills is never measured.
            pendingCount = frameSamples - hopSamples;
        }
    }

    // This counts every sample given, including those of an unfinished frame, so the length check
    // in choose sees the full recording.
    totalSamples += numSamples;
}

void NoiseFinder::measureFrame()
{
    Frame frame;
    std::array<double, maxBands> bandPower {};
    double meanSquare = 0.0;
    double voicePower = 0.0;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* samples = pending.getReadPointer (ch);

        for (int i = 0; i < frameSamples; ++i)
        {
            // The level comes from the unwindowed samples, while the band powers come from the
            // windowed spectrum.
            meanSquare += (double) samples[i] * samples[i];
            windowed[(size_t) i] = samples[i] * window[(size_t) i];
        }

        fft->forward (windowed.data(), spectrum.data());

        // The spectrum is read as interleaved real and imaginary pairs, so bin k sits at 2k and 2k
        // + 1.
        const auto binPower = [this] (int k)
        {
            return (double) spectrum[(size_t) (2 * k)] * spectrum[(size_t) (2 * k)]
                 + (double) spectrum[(size_t) (2 * k + 1)] * spectrum[(size_t) (2 * k + 1)];
        };

        // Band and voice powers are summed across channels, not averaged.
        for (int b = 0; b < numBands; ++b)
            for (int k = bandEdges[(size_t) b]; k < bandEdges[(size_t) b + 1]; ++k)
                bandPower[(size_t) b] += binPower (k);

        for (int k = voiceLow; k < voiceHigh; ++k)
            voicePower += binPower (k);
    }

    meanSquare /= (double) (numChannels * frameSamples);
    // Clamped to -200 so that digital silence stays finite when the chosen window's levels are
    // averaged.
    frame.levelDbfs = (float) std::max (-200.0, levels::rmsToDbfs (std::sqrt (meanSquare)));
    // The peak is taken from channel 0 only.
    frame.peak = pending.getMagnitude (0, 0, frameSamples);
    frame.voiceBandDb = (float) (10.0 * std::log10 (voicePower + powerFloor));

    for (int b = 0; b < numBands; ++b)
        frame.bandsDb[(size_t) b] = (float) (10.0 * std::log10 (bandPower[(size_t) b] + powerFloor));

    frames.push_back (frame);
}

NoiseSearch NoiseFinder::finish() const
{
    return choose (frames, numBands, sampleRate, totalSamples);
}

NoiseSearch NoiseFinder::find (const juce::AudioBuffer<float>& samples, double sampleRate)
{
    NoiseFinder finder (sampleRate, samples.getNumChannels());
    finder.add (samples, samples.getNumSamples());
    return finder.finish();
}

NoiseSearch NoiseFinder::choose (const std::vector<Frame>& frames, int numBands, double sampleRate, juce::int64 totalSamples)
{
    NoiseSearch search;
    const auto refuse = [&search] (const juce::String& why)
    {
        search.refusal = why;
        return search;
    };
    const juce::String alternatives = "; give the section with --learn START:END, or learn from a recording of the room with --learn-from FILE";

    // Refused when the recording is shorter than minimumSeconds or produced no complete frame.
    if (totalSamples < (juce::int64) std::ceil (minimumSeconds * sampleRate) || frames.empty())
        return refuse ("the recording is " + secondsText (totalSamples / sampleRate) + " long, shorter than the "
                       + secondsText (minimumSeconds) + " of noise alone a learning section needs" + alternatives);

    const int n = (int) frames.size();

    // A frame's level is judged by the mean of its band levels in dB, each band counting alike.
    // The power of brown noise, traffic and wind sits in a few of the lowest bins, where it
    // wanders by 10 dB and more from frame to frame; summed, it would make a steady noise look
    // like a string of loud sounds.
    std::vector<float> bandLevel ((size_t) n), voiceLevel ((size_t) n);

    for (int f = 0; f < n; ++f)
    {
        const auto& bands = frames[(size_t) f].bandsDb;
        bandLevel[(size_t) f] = std::accumulate (bands.begin(), bands.begin() + numBands, 0.0f) / (float) numBands;
        voiceLevel[(size_t) f] = frames[(size_t) f].voiceBandDb;
    }

    // A frame whose channel-0 peak is not above silenceFloor counts toward neither floor and can
    // never be usable.
    const auto audible = [&frames] (int f) { return frames[(size_t) f].peak > silenceFloor; };
    const auto floorOf = [&] (const std::vector<float>& level)
    {
        std::vector<float> audibleLevels;

        for (int f = 0; f < n; ++f)
            if (audible (f))
                audibleLevels.push_back (level[(size_t) f]);

        if (audibleLevels.empty())
            return std::numeric_limits<double>::quiet_NaN();

        // nth_element finds the percentile without a full sort; with 11 audible frames the index
        // is floor (10 x floorPercentile).
        const auto index = (size_t) std::floor (floorPercentile * (double) (audibleLevels.size() - 1));
        std::nth_element (audibleLevels.begin(), audibleLevels.begin() + (long) index, audibleLevels.end());
        return (double) audibleLevels[index];
    };

    const double floorDb = floorOf (bandLevel);
    const double voiceFloorDb = floorOf (voiceLevel);

    // Both floors use the same audible frames, so the voice floor is NaN exactly when this one is,
    // and one check covers both.
    if (std::isnan (floorDb))
        return refuse ("the recording is silent (peak at or below -80 dBFS throughout): there is no noise to learn");

    // Quiet by the median of five frames, so that one frame of a noise burst does not split a
    // stretch; loud by the frame itself, so that no onset slips through.
    const auto medianAround = [n] (int f, const std::vector<float>& level)
    {
        std::array<float, 5> around {};
        int count = 0;

        // Near either end fewer frames are at hand: frame 0 takes the median of frames 0 to 2.
        for (int g = std::max (0, f - 2); g <= std::min (n - 1, f + 2); ++g)
            around[(size_t) count++] = level[(size_t) g];

        std::nth_element (around.begin(), around.begin() + count / 2, around.begin() + count);
        return around[(size_t) (count / 2)];
    };

    std::vector<char> usable ((size_t) n, 0);

    for (int f = 0; f < n; ++f)
        usable[(size_t) f] = audible (f)
                             && medianAround (f, bandLevel) <= floorDb + quietMarginDb
                             && medianAround (f, voiceLevel) <= voiceFloorDb + quietMarginDb;

    // Frame f spans samples [f hop, f hop + frame). It is too near a loud frame g when its span
    // reaches into g's span widened by the guards.
    const double guardBefore = guardBeforeSeconds * sampleRate, guardAfter = guardAfterSeconds * sampleRate;

    for (int g = 0; g < n; ++g)
    {
        if (! (audible (g) && (bandLevel[(size_t) g] > floorDb + loudMarginDb || voiceLevel[(size_t) g] > voiceFloorDb + loudMarginDb)))
            continue;

        // Frame f overlaps loud frame g's widened span when f hop + frame > g hop - guardBefore
        // and f hop < g hop + frame + guardAfter; solving for f gives these bounds. With a frame
        // twice the hop and no guards, frames g - 1 to g + 1 are cleared.
        const int first = std::max (0, (int) std::floor (g - (frameSamples + guardBefore) / hopSamples) + 1);
        const int last = std::min (n - 1, (int) std::ceil (g + (frameSamples + guardAfter) / hopSamples) - 1);

        for (int f = first; f <= last; ++f)
            usable[(size_t) f] = 0;
    }

    const auto framesFor = [&] (double seconds)
    {
        // The number of whole frames that fit in the given seconds; samplesOf is its inverse for a
        // frame count.
        return (int) std::floor ((seconds * sampleRate - frameSamples) / hopSamples) + 1;
    };
    const auto samplesOf = [] (int count) { return (juce::int64) (count - 1) * hopSamples + frameSamples; };

    // Rounded up, so the shortest window covers at least minimumSeconds.
    const int fewestFrames = std::max (1, (int) std::ceil ((minimumSeconds * sampleRate - frameSamples) / hopSamples) + 1);
    const int mostFrames = std::max (fewestFrames, framesFor (maximumSeconds));

    const PrefixSums level (n, [&bandLevel] (int f) { return bandLevel[(size_t) f]; });
    std::vector<PrefixSums> bands;

    for (int b = 0; b < numBands; ++b)
        bands.emplace_back (n, [&frames, b] (int f) { return frames[(size_t) f].bandsDb[(size_t) b]; });

    // An infinite bestScore means no window has passed yet.
    double bestScore = std::numeric_limits<double>::infinity();
    int bestFirst = 0, bestWidth = 0;
    double steadiestRefused = std::numeric_limits<double>::infinity();
    juce::int64 steadiestStart = 0, steadiestEnd = 0, longestRun = 0;

    for (int f = 0; f < n;)
    {
        if (! usable[(size_t) f])
        {
            ++f;
            continue;
        }

        int end = f;

        while (end < n && usable[(size_t) end])
            ++end;

        const int runFrames = end - f;
        // Kept only for the refusal message.
        longestRun = std::max (longestRun, samplesOf (runFrames));

        if (runFrames >= fewestFrames)
        {
            // Each run is tried at a single width, its length capped at mostFrames, slid one frame
            // at a time.
            const int width = std::min (runFrames, mostFrames);
            const double seconds = samplesOf (width) / sampleRate;

            for (int first = f; first + width <= end; ++first)
            {
                double spread = 0.0;

                // Spread is the mean over bands of each band's standard deviation across the
                // window's frames.
                for (const auto& band : bands)
                    spread += band.deviation (first, width);

                spread /= (double) bands.size();
                const double mean = level.mean (first, width);
                const auto startSample = (juce::int64) first * hopSamples;

                // A window that moves too much is rejected, but the steadiest one is kept for the
                // refusal message.
                if (spread > spreadLimitDb)
                {
                    if (spread < steadiestRefused)
                    {
                        steadiestRefused = spread;
                        steadiestStart = startSample;
                        steadiestEnd = startSample + samplesOf (width);
                    }

                    continue;
                }

                const double s = score (mean, spread, seconds);

                // Strict less-than: of equal scores, the earliest window stays.
                if (s < bestScore)
                {
                    bestScore = s;
                    bestFirst = first;
                    bestWidth = width;
                    search.startSample = startSample;
                    search.endSample = startSample + samplesOf (width);
                    search.spreadDb = spread;
                }
            }
        }

        f = end;
    }

    if (std::isfinite (bestScore))
    {
        double sum = 0.0;

        for (int f = bestFirst; f < bestFirst + bestWidth; ++f)
            sum += frames[(size_t) f].levelDbfs;

        // The reported level is the mean of the frames' dBFS values, not the level of their summed
        // power.
        search.levelDbfs = sum / bestWidth;
        return search;
    }

    const juce::String none = "no stretch of at least " + secondsText (minimumSeconds)
                              + " is quiet and steady enough to be noise alone";

    // Quiet runs existed but all were too unsteady; the message names the steadiest window and its
    // spread.
    if (std::isfinite (steadiestRefused))
        return refuse (none + " (the steadiest quiet one, " + secondsText (steadiestStart / sampleRate).upToFirstOccurrenceOf (" ", false, false)
                       + "-" + secondsText (steadiestEnd / sampleRate) + ", moves by " + juce::String (steadiestRefused, 1)
                       + " dB from frame to frame; noise moves by at most " + juce::String (spreadLimitDb, 1) + " dB)" + alternatives);

    // No quiet run reached the minimum length; the message gives the longest one found.
    return refuse (none + " (the longest pause between louder sounds lasts " + secondsText (longestRun / sampleRate) + ")" + alternatives);
}

} // namespace kx3::render
