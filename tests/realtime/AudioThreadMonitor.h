#pragma once

#include <cstddef>
#include <string>
#include <vector>

/** Counts, on threads that have switched monitoring on, every heap allocation and release (the
    C allocator and every form of operator new and delete, all replaced in this test binary), every
    blocking lock or wait (pthread mutex, rwlock, condition and semaphore waits, sched_yield) and
    every log line. Try-locks are not blocking and are not counted. Each thread's events are its
    own: counts and records never mix threads. The first few events keep their call stacks for
    the report. */
namespace kx3::rt
{
struct Counts
{
    long allocations = 0;
    long releases = 0;
    long blockingCalls = 0;
    long logLines = 0;

    long total() const noexcept { return allocations + releases + blockingCalls + logLines; }
    Counts operator- (const Counts& other) const noexcept
    {
        return { allocations - other.allocations, releases - other.releases,
                 blockingCalls - other.blockingCalls, logLines - other.logLines };
    }
};

/** Monitoring on for the calling thread while this object lives. */
class MonitoredScope
{
public:
    MonitoredScope() noexcept;
    ~MonitoredScope();
    MonitoredScope (const MonitoredScope&) = delete;
    MonitoredScope& operator= (const MonitoredScope&) = delete;
};

/** Everything the calling thread has done while monitored, so far. */
Counts counts() noexcept;

/** Called by the test's logger for each line it receives. */
void noteLogLine() noexcept;

/** The kinds and symbolised call stacks of the calling thread's first recorded events since its
    last clear. */
std::vector<std::string> describeRecordedEvents();
void clearRecordedEvents() noexcept;

} // namespace kx3::rt
