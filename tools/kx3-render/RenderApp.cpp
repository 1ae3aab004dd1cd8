/*
 * Takes a parsed command line and runs the mode it asks for: help, version, demo, editor snapshot,
 * or a batch render. A batch render is the BatchRenderer's job. The calling thread plus up to
 * parallelJobs − 1 more threads pull job indices from a shared atomic counter. Each job writes
 * only its own progress fraction and result slot. The overall progress is the mean of all the
 * fractions, and the report is written from every job's result once all the threads have joined.
 * The exit status is 0 on success, 1 when a render, the setup or the report fails, and 2 for a
 * usage error.
 */
#include "RenderApp.h"

#include "CommandLine.h"
#include "Console.h"
#include "Demo.h"
#include "FileRenderer.h"
#include "Report.h"
#include "Snapshot.h"
#include "StandardStreams.h"

#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

namespace kx3::render
{
namespace
{
    constexpr int exitFailure = 1;
    constexpr int exitUsage = 2;

    /** Renders the jobs on a few threads; each thread takes the next job until none are left. */
    class BatchRenderer
    {
    public:
        // `fractions` and `results` are sized once, to the number of jobs, and never resized. This
        // is what lets worker threads index them without a lock.
        BatchRenderer (const Options& o, Console& c)
            : options (o), console (c), renderer (o.render), fractions (o.jobs.size()), results (o.jobs.size())
        {
            // Each progress slot is stored as zero before any thread can sum them. A job that has
            // not started then counts as 0 in the mean.
            for (auto& f : fractions)
                f.store (0.0);

            // Every result already names its job before rendering begins, so a setup failure can
            // still report one entry per input.
            for (size_t i = 0; i < results.size(); ++i)
                results[i].job = options.jobs[i];
        }

        int run()
        {
            // Nothing can be learned from a room tone that cannot be read: every input fails alike.
            if (const auto setupError = renderer.setupError(); setupError.isNotEmpty())
            {
                console.error (setupError);

                for (auto& result : results)
                    result.error = setupError;

                return finish (exitFailure);
            }

            // A default-constructed File means no output directory was given. An existing
            // directory is used as it is; otherwise, if it cannot be created, every job fails
            // before any thread starts.
            if (options.outputDirectory != juce::File() && ! options.outputDirectory.isDirectory()
                && ! options.outputDirectory.createDirectory())
            {
                const auto error = "cannot create the output directory " + options.outputDirectory.getFullPathName();
                console.error (error);

                for (auto& result : results)
                    result.error = error;

                return finish (exitFailure);
            }

            // Threads are never more than the jobs. The calling thread is itself a worker, so the
            // loop starts only threads − 1 others; with one thread, or one job, nothing is
            // spawned.
            const int threads = juce::jmin (options.parallelJobs, (int) options.jobs.size());
            std::vector<std::thread> workers;

            for (int t = 1; t < threads; ++t)
                workers.emplace_back ([this] { work(); });

            work();

            for (auto& worker : workers)
                worker.join();

            console.clearProgress();
            // All workers have joined here, so `results` is complete when finish() writes the
            // report.
            return finish (failures.load() == 0 ? 0 : exitFailure);
        }

    private:
        /** Writes the report, if asked for; a report that cannot be written fails the run. */
        int finish (int status)
        {
            // The report is written after a failed run too, so it records each job's error. When
            // writing it fails, the status becomes 1 even if every job succeeded.
            if (options.reportFile == juce::File())
                return status;

            const auto error = writeReport (options.reportFile, results);

            if (error.isNotEmpty())
            {
                console.error (error);
                return exitFailure;
            }

            return status;
        }

        void work()
        {
            for (;;)
            {
                // fetch_add hands each index to exactly one thread. An index at or beyond the job
                // count ends this worker.
                const auto index = next.fetch_add (1);

                if (index >= options.jobs.size())
                    return;

                const auto& job = options.jobs[index];
                const auto result = renderer.render (job, [this, index, &job] (double fraction)
                {
                    fractions[index].store (fraction);
                    showProgress (job);
                });

                // The slot is set to 1 whatever the outcome, so a failed job counts as done in the
                // overall progress.
                fractions[index].store (1.0);
                results[index] = result;   // each thread writes only the records of its own jobs
                ++finished;

                for (const auto& warning : result.warnings)
                    console.warning (job.inputLabel() + ": " + warning);

                if (result.succeeded)
                {
                    console.result (result.summary());
                }
                else
                {
                    ++failures;
                    console.error (job.inputName() + ": " + result.error);
                }
            }
        }

        void showProgress (const RenderJob& job)
        {
            double sum = 0.0;

            // Example: three jobs at 1.0, 0.5 and 0.0 give 1.5 / 3 = 0.5 overall. Other threads
            // update their own slots while the sum is taken, so the figure is a snapshot.
            for (const auto& f : fractions)
                sum += f.load();

            auto label = job.inputLabel();

            // With several jobs the label gains a count of those finished, for example "2/5 done"
            // followed by this job's label.
            if (options.jobs.size() > 1)
                label = juce::String (finished.load()) + "/" + juce::String ((int) options.jobs.size()) + " done  " + label;

            console.progress (sum / (double) fractions.size(), label);
        }

        const Options& options;
        Console& console;
        const FileRenderer renderer;
        std::vector<std::atomic<double>> fractions;
        std::vector<RenderResult> results;
        std::atomic<size_t> next { 0 };
        std::atomic<int> finished { 0 }, failures { 0 };
    };
} // namespace

int runCommandLine (const juce::StringArray& arguments)
{
    // A parse error prints the message and a hint on standard error and returns 2, before any mode
    // runs.
    const auto parsed = parseCommandLine (arguments);

    if (! parsed.ok())
    {
        std::cerr << "kx3-render: " << parsed.error << "\n"
                  << "Try 'kx3-render --help' for more information." << std::endl;
        return exitUsage;
    }

    const auto& options = parsed.options;

    if (options.mode == Options::Mode::help)
    {
        std::cout << usageText();
        return 0;
    }

    if (options.mode == Options::Mode::version)
    {
        std::cout << "kx3-render " << KX3_VERSION << std::endl;
        return 0;
    }

    // Audio is not for a terminal: it would only scroll binary past, or wait for typing.
    if (options.mode == Options::Mode::render && options.writesStandardOutput() && standardOutputIsTerminal())
    {
        std::cerr << "kx3-render: refusing to write audio to a terminal; redirect standard output ('-o -') to a file or a pipe"
                  << std::endl;
        return exitUsage;
    }

    if (options.mode == Options::Mode::render && options.readsStandardInput() && standardInputIsTerminal())
    {
        std::cerr << "kx3-render: refusing to read audio from a terminal; pipe it into standard input ('-')" << std::endl;
        return exitUsage;
    }

    // The Console is told whether audio goes to standard output.
    Console console (options.quiet, Console::stderrIsTerminal(), options.writesStandardOutput());

    if (options.mode == Options::Mode::demo)
        return Demo (options.demoDirectory, options.render.blockSize, options.render.overwrite).run (console);

    // A snapshot reports its warnings before any error, and returns 1 when it fails.
    if (options.mode == Options::Mode::snapshot)
    {
        const auto snapshot = Snapshot (options).run();

        for (const auto& warning : snapshot.warnings)
            console.warning (warning);

        if (! snapshot.succeeded)
        {
            console.error (snapshot.error);
            return exitFailure;
        }

        console.result ("editor drawn to " + options.snapshotFile.getFullPathName());
        return 0;
    }

    // Every mode not handled above renders the jobs.
    return BatchRenderer (options, console).run();
}

} // namespace kx3::render
