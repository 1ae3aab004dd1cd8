// Cost of the spectral engine per hop, against the floor that any STFT processor of the same
// shape pays: one forward and one inverse 2048-point real FFT per 512-sample hop, measured in the
// same run on the engine's own transform (aligned buffers). The summary prints each configuration
// as a multiple of that floor next to its target.
//
// Run:  cmake --build build --target kx3_bench && build/bench/kx3_bench
// Every benchmark runs 5 repetitions unless --benchmark_repetitions says otherwise; the summary
// after the run uses the median CPU time of the repetitions.

#include "engine/LookupTables.h"
#include "engine/MaskingThreshold.h"
#include "engine/NoiseLearner.h"
#include "engine/NoiseSuppressor.h"
#include "engine/RealFft.h"
#include "engine/ResonanceSuppressor.h"
#include "engine/SpectralEngine.h"
#include "engine/TransientDetector.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using namespace kx3::spectral;

constexpr double sampleRate = 48000.0;
constexpr double hopSeconds = hopSize / sampleRate;   // the real-time budget of one hop
constexpr int learningFrames = 750;                   // frames in an eight-second pass at 48 kHz
constexpr int maxLearningBlocks = 4000;               // gives up long after a pass should have ended

const char* const fftFloorName = "fft_floor";
const char* const juceFftName = "juce_fft_pair";
const char* const everythingOnName = "engine/everything_on";
const char* const processorName = "processor/stereo_everything_on";
const char* const learningEndName = "processor/stereo_learning_end_block";

//==============================================================================
/** A fixed stretch of Gaussian noise (sigma 0.1) read in hop-sized pieces, so that every run
    processes the same signal and no benchmark pays for a random generator. */
class NoiseSource
{
public:
    explicit NoiseSource (unsigned seed)
    {
        std::mt19937 generator (seed);
        std::normal_distribution<float> gaussian (0.0f, 0.1f);
        samples.resize ((size_t) 2048 * hopSize);   // about 22 s
        for (auto& s : samples)
            s = gaussian (generator);
    }

    /** Copies in at most two pieces: a modulo per sample would add a visible share to the
        cheapest configurations' hops, which is not the engine's cost. */
    void read (float* destination, int numSamples) noexcept
    {
        while (numSamples > 0)
        {
            const auto take = std::min ((size_t) numSamples, samples.size() - position);
            std::copy (samples.begin() + (std::ptrdiff_t) position, samples.begin() + (std::ptrdiff_t) (position + take), destination);
            destination += take;
            numSamples -= (int) take;
            position = (position + take) % samples.size();
        }
    }

private:
    std::vector<float> samples;
    size_t position = 0;
};

std::vector<float> makeHannWindow()
{
    std::vector<float> w ((size_t) frameSize);
    for (int i = 0; i < frameSize; ++i)
        w[(size_t) i] = 0.5f - 0.5f * std::cos (static_cast<float> (i) * 6.2831855f / 2047.0f);
    return w;
}

/** Feeds hop-sized noise blocks through a learning pass until the engine leaves it. */
bool learnProfile (kx3::SpectralEngine& engine, NoiseSource& noise)
{
    std::vector<float> block ((size_t) hopSize);
    engine.beginLearning();

    for (int i = 0; i < maxLearningBlocks && engine.isLearning(); ++i)
    {
        noise.read (block.data(), hopSize);
        engine.process (block.data(), hopSize, 0.0f);
    }

    return ! engine.isLearning() && engine.isProfileReady();
}

//==============================================================================
// The FFT floor

void fftFloor (benchmark::State& state)
{
    const kx3::RealFft fft;
    kx3::AlignedFloats samples ((size_t) frameSize), spectrum ((size_t) spectrumFloats), output ((size_t) frameSize);
    NoiseSource noise (1);
    noise.read (samples.data(), frameSize);

    // As in the engine, the frame and the resynthesised samples are separate buffers, so every
    // iteration transforms the same frame.
    for (auto _ : state)
    {
        fft.forward (samples.data(), spectrum.data());
        fft.inverse (spectrum.data(), output.data());
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }

    state.counters["realtime_factor"] = benchmark::Counter (hopSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

/** JUCE's built-in transform pair, which the engine used before: for comparison only. */
void juceFftPair (benchmark::State& state)
{
    juce::dsp::FFT fft (fftOrder);
    std::vector<float> buffer ((size_t) (2 * frameSize), 0.0f);
    NoiseSource noise (1);
    noise.read (buffer.data(), frameSize);

    // The inverse undoes the forward transform, so the buffer holds the same frame every time.
    for (auto _ : state)
    {
        fft.performRealOnlyForwardTransform (buffer.data(), false);
        fft.performRealOnlyInverseTransform (buffer.data());
        benchmark::DoNotOptimize (buffer.data());
        benchmark::ClobberMemory();
    }
}

//==============================================================================
// The engine, one hop per process() call

struct EngineConfig
{
    bool profile;
    float amount;
    bool resonance;
};

/** An engine prepared at 48 kHz in the given configuration, fed long enough that each further
    512-sample block completes exactly one frame and the smoothed gains have settled. Built once
    per configuration and reused by every repetition. */
struct EngineFixture
{
    explicit EngineFixture (const EngineConfig& c) : config (c), noise (2), block ((size_t) hopSize)
    {
        engine.prepare (sampleRate);

        if (config.profile)
            ready = learnProfile (engine, noise);

        engine.setDeltaMode (false);
        engine.setResonance ({ config.resonance, config.resonance ? 0.5f : 0.0f });

        for (int i = 0; i < 64; ++i)
            hop();
    }

    void hop() noexcept
    {
        noise.read (block.data(), hopSize);
        engine.process (block.data(), hopSize, config.amount);
    }

    EngineConfig config;
    NoiseSource noise;
    std::vector<float> block;
    kx3::SpectralEngine engine;
    bool ready = true;
};

/** Built on first use and kept across repetitions; released before JUCE shuts down. */
std::map<std::string, std::unique_ptr<EngineFixture>> engineFixtures;

void engineHop (benchmark::State& state, std::string name, EngineConfig config)
{
    auto& fixture = engineFixtures[name];

    if (fixture == nullptr)
        fixture = std::make_unique<EngineFixture> (config);

    if (! fixture->ready)
    {
        state.SkipWithError ("the learning pass did not produce a profile");
        return;
    }

    for (auto _ : state)
    {
        fixture->hop();
        benchmark::DoNotOptimize (fixture->block.data());
        benchmark::ClobberMemory();
    }

    state.counters["realtime_factor"] = benchmark::Counter (hopSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

/** A hop during a learning pass: accumulation and the sorted history insert instead of any
    suppression. Passes restart (untimed) before they end, so the history holds from a few to
    about 700 values per bin, the spread a real pass goes through. */
void learningHop (benchmark::State& state)
{
    kx3::SpectralEngine engine;
    engine.prepare (sampleRate);
    NoiseSource noise (7);
    std::vector<float> block ((size_t) hopSize);
    int hops = 0;

    engine.beginLearning();

    for (auto _ : state)
    {
        if (++hops == 700)
        {
            state.PauseTiming();
            engine.beginLearning();
            hops = 0;
            state.ResumeTiming();
        }

        noise.read (block.data(), hopSize);
        engine.process (block.data(), hopSize, 0.0f);
        benchmark::DoNotOptimize (block.data());
    }

    state.counters["realtime_factor"] = benchmark::Counter (hopSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

//==============================================================================
// The engine's parts on their own

/** Frames as the engine sees them: windowed noise, its spectrum, magnitudes, masking threshold and
    transient measure, plus a profile learned from the same noise. */
struct FrameSet
{
    explicit FrameSet (int numFrames)
    {
        kx3::SpectralEngine learner;
        learner.prepare (sampleRate);
        NoiseSource learnNoise (3);
        ready = learnProfile (learner, learnNoise);
        tables = learner.getTables();
        profile = learner.getNoiseProfile();
        envelope = learner.getEnvelope();

        const kx3::RealFft fft;
        const auto window = makeHannWindow();
        kx3::TransientDetector transientDetector;
        NoiseSource noise (4);
        std::vector<float> fifo ((size_t) frameSize);
        kx3::AlignedFloats samples ((size_t) frameSize), spectrum ((size_t) spectrumFloats);
        noise.read (fifo.data(), frameSize - hopSize);

        frames.resize ((size_t) numFrames);

        for (auto& frame : frames)
        {
            std::copy (fifo.begin() + hopSize, fifo.end(), fifo.begin());
            noise.read (fifo.data() + frameSize - hopSize, hopSize);

            for (int i = 0; i < frameSize; ++i)
                samples[(size_t) i] = fifo[(size_t) i] * window[(size_t) i];

            fft.forward (samples.data(), spectrum.data());

            frame.spectrum.assign (spectrum.begin(), spectrum.end());
            frame.magnitude.resize ((size_t) numBins);
            frame.maskThreshold.resize ((size_t) numBins);

            for (int k = 0; k < numBins; ++k)
                frame.magnitude[(size_t) k] = std::hypot (spectrum[(size_t) (2 * k)], spectrum[(size_t) (2 * k + 1)]);

            frame.transient = transientDetector.measure (frame.magnitude.data());
            kx3::computeMaskingThreshold (frame.magnitude.data(), tables.barkLo.data(), tables.barkHi.data(),
                                          frame.maskThreshold.data());
        }
    }

    struct Frame
    {
        std::vector<float> spectrum, magnitude, maskThreshold;
        float transient = 0.0f;
    };

    std::vector<Frame> frames;
    kx3::EngineTables tables;
    std::vector<float> profile;
    float envelope = 0.0f;
    bool ready = false;
};

FrameSet& sharedFrames()
{
    static FrameSet frames (learningFrames);
    return frames;
}

void gainRule (benchmark::State& state)
{
    auto& set = sharedFrames();
    if (! set.ready)
    {
        state.SkipWithError ("the learning pass did not produce a profile");
        return;
    }

    kx3::NoiseSuppressor suppressor;
    std::vector<float> work ((size_t) spectrumFloats, 0.0f);
    size_t next = 0;

    // The rule scales the spectrum in place, so each frame starts from a fresh copy (about 8 kB,
    // a small fraction of the rule's own cost); the rule's memory carries over as in the engine.
    for (auto _ : state)
    {
        const auto& source = set.frames[next];
        next = (next + 1) % set.frames.size();
        std::copy (source.spectrum.begin(), source.spectrum.end(), work.begin());

        kx3::NoiseSuppressor::Frame frame;
        frame.spectrum = work.data();
        frame.magnitude = source.magnitude.data();
        frame.maskThreshold = source.maskThreshold.data();
        frame.envelope = set.envelope;
        frame.transient = source.transient;
        frame.amount = 1.0f;
        frame.delta = false;
        frame.nrActive = true;
        suppressor.process (frame, set.profile.data(), set.tables);

        benchmark::DoNotOptimize (work.data());
        benchmark::ClobberMemory();
    }
}

void resonanceAlone (benchmark::State& state, bool withProfile)
{
    auto& set = sharedFrames();
    if (withProfile && ! set.ready)
    {
        state.SkipWithError ("the learning pass did not produce a profile");
        return;
    }

    kx3::ResonanceSuppressor suppressor;
    kx3::ResonanceSuppressor::Settings settings;
    settings.amount = 0.5f;
    settings.lowHz = 200.0f;
    settings.highHz = 8000.0f;

    std::vector<float> work ((size_t) spectrumFloats, 0.0f);
    const float* profile = withProfile ? set.profile.data() : nullptr;
    size_t next = 0;

    for (auto _ : state)
    {
        const auto& source = set.frames[next];
        next = (next + 1) % set.frames.size();
        std::copy (source.spectrum.begin(), source.spectrum.end(), work.begin());

        suppressor.process (settings, work.data(), source.transient, source.magnitude.data(), profile, set.tables);

        benchmark::DoNotOptimize (work.data());
        benchmark::ClobberMemory();
    }
}

/** The end of a learning pass: condensing a full pass of statistics into the profile. It runs
    inside the audio block that ends the pass, so it is compared with one hop's budget too. */
void learnFinalise (benchmark::State& state)
{
    auto& set = sharedFrames();
    kx3::NoiseLearner learner;
    std::vector<float> profile ((size_t) numBins, 0.0f);

    // Finalising only reads the (sorted) history, so one gathered pass serves every iteration.
    learner.begin (sampleRate);
    for (const auto& frame : set.frames)
        learner.accumulate (frame.spectrum.data(), set.tables.coefficients);

    for (auto _ : state)
    {
        learner.finalise (profile.data(), set.tables, set.envelope);
        benchmark::DoNotOptimize (profile.data());
        benchmark::ClobberMemory();
    }

    state.counters["history_values_per_bin"] = static_cast<double> (learner.getHistory().size());
}

//==============================================================================
// The whole processor

void setParameter (ClarivoxAudioProcessor& processor, kx3::Param p, float value)
{
    processor.setParameterValue (p, value);
}

/** The processor at 48 kHz with 512-sample stereo blocks, a learned profile in both engines, noise
    reduction at full amount, the resonance suppressor at 0.5 and all four EQ bands on. */
struct ProcessorFixture
{
    ProcessorFixture() : noiseLeft (5), noiseRight (6), buffer (2, hopSize)
    {
        using kx3::Param;
        processor.prepareToPlay (sampleRate, hopSize);

        setParameter (processor, Param::nrEnabled, 1.0f);
        setParameter (processor, Param::clarivoxAmount, 1.0f);
        setParameter (processor, Param::resoEnabled, 1.0f);
        setParameter (processor, Param::resoAmount, 0.5f);
        setParameter (processor, Param::eq1En, 1.0f);
        setParameter (processor, Param::eq1Gain, 3.0f);
        setParameter (processor, Param::eq2En, 1.0f);
        setParameter (processor, Param::eq2Gain, -4.0f);
        setParameter (processor, Param::eq3En, 1.0f);
        setParameter (processor, Param::eq3Gain, 2.5f);
        setParameter (processor, Param::eq4En, 1.0f);
        setParameter (processor, Param::eq4Gain, -3.0f);

        processor.learnRequested.store (true);
        block();

        for (int i = 0; i < maxLearningBlocks && processor.engines[0].isLearning(); ++i)
            block();

        ready = ! processor.engines[0].isLearning() && processor.engines[0].isProfileReady()
                && processor.engines[1].isProfileReady();

        for (int i = 0; i < 64; ++i)
            block();
    }

    void block() noexcept
    {
        noiseLeft.read (buffer.getWritePointer (0), hopSize);
        noiseRight.read (buffer.getWritePointer (1), hopSize);
        processor.processBlock (buffer, midi);
    }

    ClarivoxAudioProcessor processor;
    NoiseSource noiseLeft, noiseRight;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    bool ready = false;
};

std::unique_ptr<ProcessorFixture> processorFixture;

void processorBlock (benchmark::State& state)
{
    if (processorFixture == nullptr)
        processorFixture = std::make_unique<ProcessorFixture>();

    auto& fixture = *processorFixture;

    if (! fixture.ready)
    {
        state.SkipWithError ("the learning pass did not produce a profile in both engines");
        return;
    }

    for (auto _ : state)
    {
        fixture.block();
        benchmark::DoNotOptimize (fixture.buffer.getWritePointer (0));
        benchmark::ClobberMemory();
    }

    state.counters["realtime_factor"] = benchmark::Counter (hopSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

/** The block that ends a learning pass: both engines condense their statistics into profiles in
    it, on top of the block's normal processing with everything on. This is the processor's most
    expensive block, so it is compared with the block's real-time budget. */
std::unique_ptr<ProcessorFixture> relearningFixture;

void processorLearningEndBlock (benchmark::State& state)
{
    if (relearningFixture == nullptr)
        relearningFixture = std::make_unique<ProcessorFixture>();

    auto& fixture = *relearningFixture;
    auto& engine = fixture.processor.engines[0];

    for (auto _ : state)
    {
        state.PauseTiming();
        fixture.processor.learnRequested.store (true);
        fixture.block();

        for (int i = 0; i < maxLearningBlocks && engine.getLearnSamplesRemaining() > hopSize; ++i)
            fixture.block();

        if (! engine.isLearning())
        {
            state.SkipWithError ("the learning pass ended before its last block");
            break;
        }

        state.ResumeTiming();
        fixture.block();   // the countdown runs out here and both profiles are built
        benchmark::DoNotOptimize (fixture.buffer.getWritePointer (0));
        benchmark::ClobberMemory();

        if (engine.isLearning())
        {
            state.SkipWithError ("the learning pass did not end in the expected block");
            break;
        }
    }
}

//==============================================================================
/** The console output, with each run's ratio to the FFT floor added as a counter, and the runs
    kept for the summary table. With repetitions only the mean, median and standard deviation are
    displayed. */
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    SummaryReporter() : ConsoleReporter (isatty (fileno (stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns (const std::vector<Run>& reports) override
    {
        std::vector<Run> shown;

        for (const auto& run : reports)
        {
            const auto name = run.run_name.function_name;

            if (run.run_type == Run::RT_Iteration && ! run.error_occurred)
                cpuTimes[name].push_back (run.GetAdjustedCPUTime() * toMicroseconds (run.time_unit));

            // --benchmark_report_aggregates_only passes no single repetitions on: the summary
            // then takes the median the library computed.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && ! run.error_occurred)
                reportedMedians[name] = { run.GetAdjustedCPUTime() * toMicroseconds (run.time_unit), (int) run.repetitions };

            if (run.run_type == Run::RT_Iteration && run.repetitions > 1)
                continue;   // their aggregates follow

            if (run.aggregate_unit != benchmark::kTime)
                continue;   // the coefficient of variation adds nothing to the standard deviation

            auto copy = run;
            const auto floor = medianMicroseconds (fftFloorName);

            // Computed as a rate (audio seconds per CPU second), but it reads better as a plain factor.
            const auto rtf = copy.counters.find ("realtime_factor");
            if (rtf != copy.counters.end())
                rtf->second.flags = benchmark::Counter::kDefaults;

            // The ratio compares one channel's hop with the floor; the processor rows are stereo blocks.
            if (floor > 0.0 && ! run.error_occurred && name.rfind ("processor/", 0) != 0)
                copy.counters["x_fft_floor"] = run.GetAdjustedCPUTime() * toMicroseconds (run.time_unit) / floor;

            shown.push_back (copy);
        }

        if (! shown.empty())
            ConsoleReporter::ReportRuns (shown);
    }

    double medianMicroseconds (const std::string& name) const
    {
        auto times = timesOf (name);
        if (times.empty())
            return reportedMedianOf (name).first;
        std::sort (times.begin(), times.end());
        return times[times.size() / 2];
    }

    /** The fastest repetition; NaN when only aggregates were reported. */
    double minMicroseconds (const std::string& name) const
    {
        const auto times = timesOf (name);
        return times.empty() ? std::nan ("") : *std::min_element (times.begin(), times.end());
    }

    int repetitionsOf (const std::string& name) const
    {
        const auto times = timesOf (name);
        return times.empty() ? reportedMedianOf (name).second : static_cast<int> (times.size());
    }

private:
    static double toMicroseconds (benchmark::TimeUnit unit)
    {
        switch (unit)
        {
            case benchmark::kNanosecond:  return 1.0e-3;
            case benchmark::kMicrosecond: return 1.0;
            case benchmark::kMillisecond: return 1.0e3;
            case benchmark::kSecond:      return 1.0e6;
        }
        return 1.0;
    }

    std::vector<double> timesOf (const std::string& name) const
    {
        const auto found = cpuTimes.find (name);
        return found == cpuTimes.end() ? std::vector<double>() : found->second;
    }

    std::pair<double, int> reportedMedianOf (const std::string& name) const
    {
        const auto found = reportedMedians.find (name);
        return found == reportedMedians.end() ? std::pair<double, int> (0.0, 0) : found->second;
    }

    std::map<std::string, std::vector<double>> cpuTimes;
    std::map<std::string, std::pair<double, int>> reportedMedians;   // microseconds, repetitions
};

void printSummary (const SummaryReporter& reporter)
{
    const double floor = reporter.medianMicroseconds (fftFloorName);
    const double hopBudget = hopSeconds * 1.0e6;

    struct Row
    {
        const char* name;
        const char* label;
        double target;   // most multiples of the FFT floor allowed, 0 for none
    };

    const Row rows[] = {
        { fftFloorName,                        "FFT floor: 2048-point real FFT pair",        0.0 },
        { juceFftName,                         "  (JUCE's built-in pair, for comparison)",   0.0 },
        { "engine/framing_only",               "engine: framing only",                       2.5 },
        { "engine/noise_suppression",          "engine: + noise suppression",                6.0 },
        { "engine/resonance_suppression",      "engine: + resonance suppression (no NR)",    0.0 },
        { everythingOnName,                    "engine: everything on",                      15.0 },
        { "engine/learning_hop",               "engine: a hop while learning",               10.0 },
        { "part/gain_rule",                    "part: gain rule, one frame",                 0.0 },
        { "part/resonance_no_profile",         "part: resonance, one frame, no profile",     0.0 },
        { "part/resonance_with_profile",       "part: resonance, one frame, with profile",   0.0 },
        { "part/learning_finalise",            "part: learning finalisation (750 frames)",   0.0 },
    };

    std::printf ("\nSummary: CPU time per hop (512 samples at 48 kHz, one channel), median of the repetitions\n");
    std::printf ("%-44s %12s %12s %12s %8s %10s\n", "configuration", "median (us)", "min (us)", "x FFT floor", "target", "% of hop");
    std::printf ("%-44s %12s %12s %12s %8s %10s\n", "", "", "", "(median)", "", "budget");

    for (const auto& row : rows)
    {
        if (reporter.repetitionsOf (row.name) == 0)
            continue;

        const double median = reporter.medianMicroseconds (row.name);
        const double minimum = reporter.minMicroseconds (row.name);
        char ratio[32] = "-", target[32] = "";

        if (floor > 0.0)
            std::snprintf (ratio, sizeof (ratio), "%.2f", median / floor);
        if (row.target > 0.0)
            std::snprintf (target, sizeof (target), "<= %.3g", row.target);

        char fastest[32] = "-";
        if (! std::isnan (minimum))
            std::snprintf (fastest, sizeof (fastest), "%.2f", minimum);

        std::printf ("%-44s %12.2f %12s %12s %8s %9.2f%%\n", row.label, median, fastest, ratio, target,
                     100.0 * median / hopBudget);
    }

    if (floor > 0.0)
    {
        std::printf ("\nSpeed targets (x FFT floor, median):");
        for (const auto& row : rows)
        {
            if (row.target <= 0.0 || reporter.repetitionsOf (row.name) == 0)
                continue;
            const double ratio = reporter.medianMicroseconds (row.name) / floor;
            std::printf ("\n  %-42s %6.2f <= %-5.3g %s", row.label, ratio, row.target, ratio <= row.target ? "met" : "NOT met");
        }
        std::printf ("\n");
    }

    // ", min X us" where the single repetitions were reported.
    const auto fastest = [&reporter] (const std::string& name)
    {
        const double minimum = reporter.minMicroseconds (name);
        char text[48] = "";
        if (! std::isnan (minimum))
            std::snprintf (text, sizeof (text), " (min %.2f us)", minimum);
        return std::string (text);
    };

    if (reporter.repetitionsOf (processorName) > 0)
    {
        const double median = reporter.medianMicroseconds (processorName);
        std::printf ("\nWhole processor, stereo 48 kHz, 512-sample blocks, everything on:\n");
        std::printf ("  %.2f us per block%s, real-time factor %.1f (block lasts %.1f us)\n",
                     median, fastest (processorName).c_str(), hopBudget / median, hopBudget);
    }

    if (reporter.repetitionsOf (learningEndName) > 0)
    {
        const double median = reporter.medianMicroseconds (learningEndName);
        std::printf ("  the block that ends a learning pass (both profiles built): %.2f us%s, %.0f%% of the block's budget\n",
                     median, fastest (learningEndName).c_str(), 100.0 * median / hopBudget);
    }
}

void registerBenchmarks()
{
    benchmark::RegisterBenchmark (fftFloorName, fftFloor)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark (juceFftName, juceFftPair)->Unit (benchmark::kMicrosecond);

    const struct
    {
        const char* name;
        EngineConfig config;
    } engines[] = {
        { "engine/framing_only",          { false, 0.0f, false } },
        { "engine/noise_suppression",     { true,  1.0f, false } },
        { "engine/resonance_suppression", { false, 0.0f, true } },
        { everythingOnName,               { true,  1.0f, true } },
    };

    for (const auto& e : engines)
        benchmark::RegisterBenchmark (e.name, engineHop, std::string (e.name), e.config)->Unit (benchmark::kMicrosecond);

    benchmark::RegisterBenchmark ("engine/learning_hop", learningHop)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("part/gain_rule", gainRule)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("part/resonance_no_profile", resonanceAlone, false)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("part/resonance_with_profile", resonanceAlone, true)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("part/learning_finalise", learnFinalise)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark (processorName, processorBlock)->Unit (benchmark::kMicrosecond);

    // Each iteration replays a whole eight-second pass untimed, so a few iterations are enough.
    benchmark::RegisterBenchmark (learningEndName, processorLearningEndBlock)
        ->Unit (benchmark::kMicrosecond)->Iterations (4);
}

} // namespace

int main (int argc, char** argv)
{
    // Five repetitions by default; a later --benchmark_repetitions on the command line wins.
    std::vector<char*> args { argv[0] };
    std::string defaultRepetitions = "--benchmark_repetitions=5";
    args.push_back (defaultRepetitions.data());
    for (int i = 1; i < argc; ++i)
        args.push_back (argv[i]);
    int numArgs = static_cast<int> (args.size());

    benchmark::Initialize (&numArgs, args.data());
    if (benchmark::ReportUnrecognizedArguments (numArgs, args.data()))
        return 1;

    const juce::ScopedJuceInitialiser_GUI juce;   // the processor's parameters notify through it
    kx3::buildLookupTables();

    registerBenchmarks();

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    printSummary (reporter);

    engineFixtures.clear();
    processorFixture.reset();
    benchmark::Shutdown();
    return 0;
}
