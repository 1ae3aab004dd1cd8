// The audio thread's rules, proven by counting: with every feature on, DELTA switching, parameter
// automation and host bypass, steady-state blocks make no heap allocation or release, no blocking
// lock or wait and no log line. A whole learning pass, the first after a prepare included, holds to
// the same rules; the one exception is the block after it, which tells the host that learning
// stopped (the host's parameter notification may lock).

#include "AudioThreadMonitor.h"

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

using kx3::Param;
using kx3::rt::Counts;

namespace
{
class CountingLogger : public juce::Logger
{
    void logMessage (const juce::String&) override { kx3::rt::noteLogLine(); }
};

struct ScopedLogger
{
    explicit ScopedLogger (juce::Logger* l) { juce::Logger::setCurrentLogger (l); }
    ~ScopedLogger() { juce::Logger::setCurrentLogger (nullptr); }
};

/** What one kind of call did on the audio thread, with the call stacks of its first events. */
struct Region
{
    explicit Region (const char* regionName) : name (regionName) {}

    const char* name;
    Counts counts {};
    long calls = 0;
    std::vector<std::string> events;
    static constexpr size_t maxEvents = 6;

    void add (const Region& other)
    {
        counts = { counts.allocations + other.counts.allocations, counts.releases + other.counts.releases,
                   counts.blockingCalls + other.counts.blockingCalls, counts.logLines + other.counts.logLines };
        calls += other.calls;
        for (const auto& e : other.events)
            if (events.size() < maxEvents)
                events.push_back (e);
    }

    std::string summary() const
    {
        std::string s = std::string (name) + ": " + std::to_string (calls) + " calls, "
                      + std::to_string (counts.allocations) + " allocations, "
                      + std::to_string (counts.releases) + " releases, "
                      + std::to_string (counts.blockingCalls) + " blocking lock/wait calls, "
                      + std::to_string (counts.logLines) + " log lines";
        for (const auto& e : events)
            s += "\n  " + e;
        return s;
    }
};

/** Runs `f` on this thread with monitoring on and adds what it did to `region`. */
template <typename Function>
void monitored (Region& region, Function&& f)
{
    kx3::rt::clearRecordedEvents();
    const auto before = kx3::rt::counts();
    {
        const kx3::rt::MonitoredScope scope;
        f();
    }
    const auto done = kx3::rt::counts() - before;

    Region one (region.name);
    one.counts = done;
    one.calls = 1;
    if (done.total() > 0 && region.events.size() < Region::maxEvents)   // naming stacks is slow
        one.events = kx3::rt::describeRecordedEvents();
    region.add (one);
}

void expectClean (const Region& r)
{
    std::cout << r.summary() << "\n";
    EXPECT_EQ (r.counts.allocations, 0) << r.summary();
    EXPECT_EQ (r.counts.releases, 0) << r.summary();
    EXPECT_EQ (r.counts.blockingCalls, 0) << r.summary();
    EXPECT_EQ (r.counts.logLines, 0) << r.summary();
}

/** Keeps the optimiser from removing an allocation whose result is otherwise unused. */
void escape (void* p) { asm volatile ("" : : "g"(p) : "memory"); }

std::vector<float> sinkVector;

juce::RangedAudioParameter* parameter (ClarivoxAudioProcessor& p, Param id)
{
    return p.parameters.getParameter (kx3::parameterId (id));
}

void setPlain (ClarivoxAudioProcessor& p, Param id, float value)
{
    p.setParameterValue (id, value);
}
} // namespace

//==============================================================================
TEST (RealTimeMonitor, countsWhatTheAudioThreadMustNotDo)
{
    CountingLogger logger;
    const ScopedLogger installed (&logger);

    Region vectorRegion ("std::vector growth");
    monitored (vectorRegion, [] { sinkVector = std::vector<float> (256, 1.0f); });
    EXPECT_GE (vectorRegion.counts.allocations, 1);
    ASSERT_FALSE (vectorRegion.events.empty());
    EXPECT_NE (vectorRegion.events.front().find ("operator new"), std::string::npos) << vectorRegion.events.front();

    Region mallocRegion ("malloc and free");
    monitored (mallocRegion, []
    {
        void* p = std::malloc (100);
        escape (p);
        std::free (p);
    });
    EXPECT_EQ (mallocRegion.counts.allocations, 1);
    EXPECT_EQ (mallocRegion.counts.releases, 1);

    std::mutex mutex;
    juce::CriticalSection section;
    juce::SpinLock spin;

    Region lockRegion ("blocking locks");
    monitored (lockRegion, [&]
    {
        mutex.lock();
        mutex.unlock();
        const juce::ScopedLock sl (section);
    });
    EXPECT_EQ (lockRegion.counts.blockingCalls, 2);

    Region tryRegion ("try-locks");
    monitored (tryRegion, [&]
    {
        if (mutex.try_lock())
            mutex.unlock();
        const juce::ScopedTryLock stl (section);
        const juce::SpinLock::ScopedTryLockType sp (spin);
    });
    EXPECT_EQ (tryRegion.counts.total(), 0) << tryRegion.summary();

    const juce::String line ("a line");
    Region logRegion ("logging");
    monitored (logRegion, [&] { juce::Logger::writeToLog (line); });
    EXPECT_EQ (logRegion.counts.logLines, 1);

    // Only the monitored thread counts: a thousand allocations on another thread do not show.
    Region otherThread ("another thread");
    monitored (otherThread, []
    {
        std::thread ([] { for (int i = 0; i < 1000; ++i) sinkVector = std::vector<float> ((size_t) (300 + i)); }).join();
    });
    EXPECT_LT (otherThread.counts.allocations, 10) << otherThread.summary();

    // Nor does another monitored thread: its allocation is its own, even while this thread's
    // region is open. (Both threads wait on atomics, which the monitor does not count.)
    std::atomic<int> step { 0 };
    Region waiting ("a region open while another monitored thread allocates");
    Region allocating ("the allocating thread");

    std::thread other ([&]
    {
        while (step.load() != 1) {}
        monitored (allocating, [] { sinkVector = std::vector<float> (512, 2.0f); });
        step.store (2);
    });

    monitored (waiting, [&]
    {
        step.store (1);
        while (step.load() != 2) {}
    });
    other.join();

    EXPECT_EQ (waiting.counts.total(), 0) << waiting.summary();
    EXPECT_GE (allocating.counts.allocations, 1) << allocating.summary();
}

TEST (RealTimeSafety, steadyStateBlocksWithEveryFeatureOnNeitherAllocateNorBlock)
{
    CountingLogger logger;
    const ScopedLogger installed (&logger);

    constexpr double sampleRate = 48000.0;
    constexpr int maxBlock = 16384;

    ClarivoxAudioProcessor p;
    p.prepareToPlay (sampleRate, maxBlock);

    juce::AudioBuffer<float> storage (2, maxBlock);
    juce::MidiBuffer midi;
    std::mt19937 rng (17);
    std::normal_distribution<float> noise (0.0f, 0.05f);

    auto fill = [&] (int n)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                storage.setSample (ch, i, noise (rng) + (ch == 0 ? 0.1f : 0.05f) * std::sin (0.0731f * (float) i));
    };

    //==========================================================================
    // The first learning pass after the prepare: its first block (the pass starts), the block that
    // ends it (the profile is built) and every block between are held to the rules.
    Region learningPass ("learning: every block of the first pass after a prepare");
    Region learningEnd ("learning: the block after the pass (isLearning switched off through the host)");
    {
        setPlain (p, Param::isLearning, 1.0f);
        constexpr int learnBlock = 512;
        const int blocks = (int) (9.0 * sampleRate / learnBlock);
        int endBlock = -1;

        for (int b = 0; b < blocks; ++b)
        {
            fill (learnBlock);
            juce::AudioBuffer<float> view (storage.getArrayOfWritePointers(), 2, learnBlock);
            Region one ("block");
            monitored (one, [&] { p.processBlock (view, midi); });

            if (b == 0)
                EXPECT_TRUE (p.engines[0].isLearning() && p.engines[1].isLearning()) << "the first block starts the pass";

            if (endBlock < 0 && b > 0 && ! p.engines[0].isLearning())
                endBlock = b;

            const bool afterPass = endBlock >= 0 && b == endBlock + 1;
            (afterPass ? learningEnd : learningPass).add (one);
        }

        ASSERT_GT (endBlock, 0) << "the pass ended within 9 s";
        ASSERT_TRUE (p.engines[0].isProfileReady());
        ASSERT_TRUE (p.engines[1].isProfileReady());
        EXPECT_EQ (p.getParameterValue (Param::isLearning), 0.0f);
    }
    expectClean (learningPass);
    std::cout << learningEnd.summary() << "\n";
    EXPECT_EQ (learningEnd.counts.allocations, 0) << learningEnd.summary();
    EXPECT_EQ (learningEnd.counts.logLines, 0) << learningEnd.summary();

    //==========================================================================
    // Every feature on, set from the message thread's side before the run.
    for (auto [id, value] : { std::pair { Param::nrEnabled, 1.0f }, { Param::clarivoxAmount, 0.9f },
                              { Param::resoEnabled, 1.0f }, { Param::resoAmount, 0.7f },
                              { Param::resoLowFreq, 150.0f }, { Param::resoHighFreq, 9000.0f },
                              { Param::eq1En, 1.0f }, { Param::eq2En, 1.0f }, { Param::eq3En, 1.0f },
                              { Param::eq4En, 1.0f }, { Param::eq1Freq, 80.0f }, { Param::eq2Gain, 4.0f },
                              { Param::eq3Gain, -5.0f }, { Param::eq4Freq, 12000.0f }, { Param::outputGain, -1.0f } })
        setPlain (p, id, value);

    const int sizes[] = { 512, 441, 64, 4096, 1000, 16384, 1, 128, 2048, 333, 0 };
    for (int size : sizes)   // warm-up, unmonitored
    {
        fill (size);
        juce::AudioBuffer<float> view (storage.getArrayOfWritePointers(), 2, size);
        p.processBlock (view, midi);
        p.processBlockBypassed (view, midi);
    }

    //==========================================================================
    Region processing ("processBlock, steady state");
    Region eqRecompute ("processBlock recomputing the EQ after a shape change");
    Region bypassed ("processBlockBypassed");
    Region automation ("host automation on the audio thread (setValueNotifyingHost)");

    const Param automated[] = { Param::clarivoxAmount, Param::outputGain, Param::resoAmount, Param::resoLowFreq,
                                Param::eq1En, Param::eq2En, Param::eq3En, Param::eq4En };
    const Param shapes[] = { Param::eq1Freq, Param::eq1Gain, Param::eq1Q, Param::eq1Type,
                             Param::eq2Freq, Param::eq2Gain, Param::eq2Q, Param::eq3Freq, Param::eq3Gain,
                             Param::eq3Q, Param::eq4Freq, Param::eq4Gain, Param::eq4Q, Param::eq4Type };
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    constexpr int steadyBlocks = 2400;
    bool shapeChanged = false;
    int deltaToggles = 0;

    for (int n = 0; n < steadyBlocks; ++n)
    {
        const int size = sizes[(size_t) n % std::size (sizes)];
        fill (size);
        juce::AudioBuffer<float> view (storage.getArrayOfWritePointers(), 2, size);

        // The editor's DELTA button, from the message thread: an atomic flag per engine.
        if (n % 7 == 3)
        {
            const bool delta = ! p.engines[0].isDeltaMode();
            p.engines[0].setDeltaMode (delta);
            p.engines[1].setDeltaMode (delta);
            ++deltaToggles;
        }

        // Host automation arrives on the audio thread between blocks.
        {
            auto* q = parameter (p, automated[(size_t) n % std::size (automated)]);
            const bool isSwitch = q->getNumSteps() == 2;
            // Switches mostly stay on, so the bands keep running.
            const float value = isSwitch ? (n % 40 < 4 ? 0.0f : 1.0f) : unit (rng);
            monitored (automation, [&] { q->setValueNotifyingHost (value); });
        }

        if (n % 25 == 12)
        {
            auto* q = parameter (p, shapes[(size_t) (n / 25) % std::size (shapes)]);
            const float value = unit (rng);
            monitored (automation, [&] { q->setValueNotifyingHost (value); });
            shapeChanged = true;
        }

        if ((n / 50) % 6 == 5)
        {
            monitored (bypassed, [&] { p.processBlockBypassed (view, midi); });
            continue;   // a pending EQ change waits for the next processed block
        }

        monitored (shapeChanged ? eqRecompute : processing, [&] { p.processBlock (view, midi); });
        shapeChanged = false;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < size; ++i)
                ASSERT_TRUE (std::isfinite (view.getSample (ch, i))) << "block " << n;
    }

    EXPECT_GE (processing.calls + eqRecompute.calls + bypassed.calls, steadyBlocks);
    EXPECT_GT (eqRecompute.calls, 50);
    EXPECT_GT (bypassed.calls, 300);
    EXPECT_GT (deltaToggles, 300);
    EXPECT_FALSE (p.engines[0].isLearning());

    expectClean (processing);
    expectClean (eqRecompute);
    expectClean (bypassed);

    // Host automation is the framework's own path: the parameter stores its value and tells its
    // listeners (the processor's only sets atomic flags). Reported with its call stacks, and held to
    // no allocation.
    std::cout << automation.summary() << "\n";
    EXPECT_EQ (automation.counts.allocations, 0) << automation.summary();
    EXPECT_EQ (automation.counts.releases, 0) << automation.summary();
    EXPECT_EQ (automation.counts.logLines, 0) << automation.summary();

    // The counting was live throughout.
    Region control ("positive control");
    monitored (control, [] { sinkVector = std::vector<float> (64); });
    EXPECT_GE (control.counts.allocations, 1);
}

//==============================================================================
// The editor reads the channel-0 engine's spectra 30 times a second under a try-lock of the lock
// the audio thread publishes under, switches DELTA and repaints. While it does so as fast as it
// can, the audio thread must still never wait or allocate.
TEST (RealTimeSafety, aRunningEditorAddsNoWaitOrAllocationOnTheAudioThread)
{
    CountingLogger logger;
    const ScopedLogger installed (&logger);

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    ClarivoxAudioProcessor p;
    p.prepareToPlay (sampleRate, blockSize);
    setPlain (p, Param::nrEnabled, 1.0f);
    setPlain (p, Param::resoEnabled, 1.0f);
    setPlain (p, Param::eq2En, 1.0f);
    setPlain (p, Param::outputGain, 6.0f);

    ClarivoxAudioProcessorEditor editor (p);
    editor.stopTimer();   // ticked below, back to back, for as much overlap as possible

    juce::AudioBuffer<float> storage (2, blockSize);
    juce::MidiBuffer midi;
    std::mt19937 rng (23);
    std::normal_distribution<float> noise (0.0f, 0.05f);
    auto fill = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                storage.setSample (ch, i, noise (rng));
    };

    for (int b = 0; b < 64; ++b)   // warm-up, unmonitored
    {
        fill();
        p.processBlock (storage, midi);
    }

    // Each thread counts only its own calls, so how the scheduler interleaves the two cannot
    // change what either region sees; and the blocks go on until the editor has ticked often
    // enough to have switched DELTA both ways while they ran, however slowly it is scheduled.
    constexpr long minimumTicks = 120;
    Region audio ("processBlock while the editor refreshes");
    std::atomic<bool> audioDone { false };
    std::atomic<bool> editorStarted { false };
    std::atomic<long> ticks { 0 };

    std::thread audioThread ([&]
    {
        while (! editorStarted.load())
            std::this_thread::yield();

        for (int b = 0; b < 4000 || ticks.load() < minimumTicks; ++b)
        {
            fill();
            monitored (audio, [&] { p.processBlock (storage, midi); });
        }

        audioDone.store (true);
    });

    Region refresh ("editor refresh ticks");
    editorStarted.store (true);

    do
    {
        monitored (refresh, [&] { editor.timerCallback(); });

        if (++ticks % 50 == 0)
        {
            editor.deltaButton.active = ! editor.deltaButton.active;
            editor.deltaButton.onToggle (editor.deltaButton.active);
            escape (editor.createComponentSnapshot (editor.getLocalBounds()).getPixelData());
        }
    } while (! audioDone.load());

    audioThread.join();

    EXPECT_GE (ticks.load(), minimumTicks);
    expectClean (audio);

    // Nor does the editor ever wait for the audio thread: it only tries the lock.
    std::cout << refresh.summary() << "\n";
    EXPECT_EQ (refresh.counts.blockingCalls, 0) << refresh.summary();
    EXPECT_LE (refresh.counts.allocations, 2) << "only the first tick sizes the two copies\n" << refresh.summary();

    // The refresh did reach the published spectra.
    editor.timerCallback();
    float level = 0.0f;
    for (int k = 1; k < DisplayBuffer::numBins; ++k)
        level = std::max (level, editor.buffer.rawInput[k]);
    EXPECT_GT (level, 0.1f);
}
