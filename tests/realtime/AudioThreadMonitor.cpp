// Replaces the C allocator, every operator new and delete and the blocking pthread calls of this
// test binary with versions that count calls made on monitored threads and then forward to glibc.

#include "AudioThreadMonitor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

extern "C"
{
void* __libc_malloc (size_t);
void __libc_free (void*);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void* __libc_valloc (size_t);
void* __libc_pvalloc (size_t);
}

namespace kx3::rt
{
namespace
{
// Per-thread switch that MonitoredScope sets and clears; while it is false, every replaced call
// below forwards without counting, so threads that never open a scope cost one flag test per call.
thread_local bool monitored = false;
// Set while note() works, because backtrace() can itself call the replaced allocator; without this
// guard that call would re-enter note(), count the monitor's own work and recurse.
thread_local bool insideMonitor = false;   // the monitor's own work is not counted

// Each thread counts and records only what it did itself. With one set of counters for all, a
// region measured on one thread took in whatever another monitored thread did meanwhile (the
// editor's first tick sizing its copies while a block ran), and how much depended on how the
// scheduler happened to interleave the two.
thread_local long allocationCount = 0, releaseCount = 0, blockingCount = 0, logCount = 0;

// Each thread keeps call stacks for its first 12 events since its last clear, each up to 28 frames
// deep; later events are still counted.
constexpr int maxRecorded = 12;
constexpr int maxFrames = 28;

// One remembered event: the kind of call and the raw return addresses captured by backtrace(),
// symbolised only later by describeRecordedEvents().
struct Record
{
    // Always a string literal passed to note(), so no copy or ownership is needed.
    const char* what;
    int frames;
    void* stack[maxFrames];
};

thread_local Record records[maxRecorded];
thread_local int recorded = 0;

// Bumps the given per-thread counter and, while slots remain, stores the event's kind and stack;
// does nothing off monitored threads or while the monitor is already busy.
void note (long& counter, const char* what) noexcept
{
    if (! monitored || insideMonitor)
        return;

    insideMonitor = true;
    ++counter;

    // recorded keeps counting past maxRecorded so that the report can say how many were dropped:
    // 15 events fill 12 slots and describeRecordedEvents() adds "... and 3 more".
    const int slot = recorded++;
    if (slot < maxRecorded)
    {
        records[slot].what = what;
        records[slot].frames = backtrace (records[slot].stack, maxFrames);
    }

    insideMonitor = false;
}

/** backtrace() loads the unwinder on first use; that must not happen inside a monitored call. */
struct UnwinderWarmUp
{
    // A global object, so this runs during static initialisation, before any test can open a
    // monitored scope.
    UnwinderWarmUp()
    {
        void* frames[4];
        backtrace (frames, 4);
    }
} unwinderWarmUp;

// Finds the next definition of a symbol after this binary (RTLD_NEXT), which is the one the
// replacement wraps, and caches it. If it cannot be found the call cannot be forwarded at all, so
// the process aborts. Two threads making the first call together may both look it up; each then
// stores the pointer it found.
template <typename Function>
Function resolve (std::atomic<Function>& cache, const char* name, const char* version = nullptr) noexcept
{
    auto f = cache.load (std::memory_order_acquire);
    if (f == nullptr)
    {
        void* symbol = version != nullptr ? dlvsym (RTLD_NEXT, name, version) : dlsym (RTLD_NEXT, name);
        if (symbol == nullptr)
            std::abort();
        f = reinterpret_cast<Function> (symbol);
        cache.store (f, std::memory_order_release);
    }
    return f;
}

// The allocation goes straight to __libc_malloc rather than to the replaced malloc below, which
// would count the same request a second time. A zero-byte request is raised to one byte so that
// operator new still returns a usable non-null pointer.
void* newImpl (std::size_t size)
{
    note (allocationCount, "operator new");
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* alignedNewImpl (std::size_t size, std::align_val_t alignment)
{
    note (allocationCount, "operator new (aligned)");
    if (void* p = __libc_memalign ((size_t) alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// A null pointer is not counted, matching free(), since deleting null does nothing.
void deleteImpl (void* p) noexcept
{
    if (p != nullptr)
        note (releaseCount, "operator delete");
    __libc_free (p);
}

/** Names a return address: from the dynamic symbol table where it can, else (hidden or static
    functions) from the binary's full symbol table through addr2line. */
std::string lookUpName (void* address);

// Naming an address can start a process, so each thread caches every name it has resolved and
// repeated frames cost one map lookup.
std::string nameOf (void* address)
{
    thread_local std::map<void*, std::string> known;
    auto found = known.find (address);
    if (found == known.end())
        found = known.emplace (address, lookUpName (address)).first;
    return found->second;
}

std::string lookUpName (void* address)
{
    Dl_info info {};
    if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
        return "?";

    if (info.dli_sname != nullptr)
    {
        int status = 0;
        char* demangled = abi::__cxa_demangle (info.dli_sname, nullptr, nullptr, &status);
        std::string name = (status == 0 && demangled != nullptr) ? demangled : info.dli_sname;
        std::free (demangled);
        return name;
    }

    // A return address points just past the call; look up the call itself.
    const auto offset = (unsigned long) ((char*) address - (char*) info.dli_fbase) - 1;
    char command[1024];
    // With -f, addr2line prints the function name on one line and the file and line on the next;
    // -C demangles the name.
    std::snprintf (command, sizeof (command), "addr2line -C -f -e '%s' 0x%lx 2>/dev/null", info.dli_fname, offset);

    std::string name, location;
    if (FILE* pipe = popen (command, "r"))
    {
        char line[4096];
        if (std::fgets (line, sizeof (line), pipe) != nullptr)
            name = line;
        if (std::fgets (line, sizeof (line), pipe) != nullptr)
            location = line;
        pclose (pipe);
    }

    auto trim = [] (std::string& t) { while (! t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back(); };
    trim (name);
    trim (location);
    if (name.empty() || name == "??")
        return std::string (info.dli_fname) + "+0x" + std::to_string (offset);

    if (location.empty() || location.rfind ("??", 0) == 0 || location.find (":?") != std::string::npos)
        return name;   // no line information in this build

    // Only the file name is kept: "/src/ui/Panel.cpp:42" becomes "Panel.cpp:42".
    const auto slash = location.rfind ('/');
    return name + "  [" + (slash == std::string::npos ? location : location.substr (slash + 1)) + "]";
}
} // namespace

// Only the calling thread's flag changes, because monitored is thread_local.
MonitoredScope::MonitoredScope() noexcept { monitored = true; }
MonitoredScope::~MonitoredScope() { monitored = false; }

// The counters only grow; a clear does not reset them, so callers take the difference of two
// readings around a region.
Counts counts() noexcept
{
    return { allocationCount, releaseCount, blockingCount, logCount };
}

void noteLogLine() noexcept { note (logCount, "log line"); }

std::vector<std::string> describeRecordedEvents()
{
    std::vector<std::string> out;
    // recorded may exceed the slot count, so only the filled slots are read.
    const int n = std::min (recorded, maxRecorded);

    for (int i = 0; i < n; ++i)
    {
        std::string text = records[i].what;

        // Frame 0 is the monitor itself; the test harness below the test body says nothing.
        for (int f = 1; f < records[i].frames; ++f)
        {
            const auto name = nameOf (records[i].stack[f]);
            text += "\n    " + name;
            // The gtest body's own frame is printed, then the walk stops.
            if (name.find ("TestBody") != std::string::npos)
                break;
        }

        out.push_back (text);
    }

    if (recorded > maxRecorded)
        out.push_back ("... and " + std::to_string (recorded - maxRecorded) + " more");

    return out;
}

// Only the record slots are reused; the counts carry on.
void clearRecordedEvents() noexcept { recorded = 0; }

} // namespace kx3::rt

using kx3::rt::alignedNewImpl;
using kx3::rt::allocationCount;
using kx3::rt::blockingCount;
using kx3::rt::deleteImpl;
using kx3::rt::newImpl;
using kx3::rt::note;
using kx3::rt::releaseCount;
using kx3::rt::resolve;

//==============================================================================
// The C allocator.
extern "C"
{
// Every C allocator replacement forwards to the matching __libc_ entry point, so it neither calls
// itself again nor counts the request twice.
void* malloc (size_t size)
{
    note (allocationCount, "malloc");
    return __libc_malloc (size);
}

void free (void* p)
{
    if (p != nullptr)
        note (releaseCount, "free");
    __libc_free (p);
}

void* calloc (size_t count, size_t size)
{
    note (allocationCount, "calloc");
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    note (allocationCount, "realloc");
    return __libc_realloc (p, size);
}

void* memalign (size_t alignment, size_t size)
{
    note (allocationCount, "memalign");
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    note (allocationCount, "aligned_alloc");
    return __libc_memalign (alignment, size);
}

// POSIX requires the alignment to be a power of two and a multiple of sizeof(void*): 24 fails the
// power-of-two test (24 & 23 is 16), and on failure *result is left untouched. The call is counted
// before the check, so a rejected request still counts.
int posix_memalign (void** result, size_t alignment, size_t size)
{
    note (allocationCount, "posix_memalign");
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

void* valloc (size_t size)
{
    note (allocationCount, "valloc");
    return __libc_valloc (size);
}

void* pvalloc (size_t size)
{
    note (allocationCount, "pvalloc");
    return __libc_pvalloc (size);
}

//==============================================================================
// Blocking waits. Try-locks never wait and are left alone.
int pthread_mutex_lock (pthread_mutex_t* m)
{
    // Counted on every call, whether or not the mutex was free, because an uncontended lock is
    // still a call that could have waited.
    static std::atomic<int (*) (pthread_mutex_t*)> real { nullptr };
    note (blockingCount, "pthread_mutex_lock");
    return resolve (real, "pthread_mutex_lock") (m);
}

int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t)
{
    static std::atomic<int (*) (pthread_mutex_t*, const struct timespec*)> real { nullptr };
    note (blockingCount, "pthread_mutex_timedlock");
    return resolve (real, "pthread_mutex_timedlock") (m, t);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    static std::atomic<int (*) (pthread_rwlock_t*)> real { nullptr };
    note (blockingCount, "pthread_rwlock_rdlock");
    return resolve (real, "pthread_rwlock_rdlock") (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    static std::atomic<int (*) (pthread_rwlock_t*)> real { nullptr };
    note (blockingCount, "pthread_rwlock_wrlock");
    return resolve (real, "pthread_rwlock_wrlock") (l);
}

int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    static std::atomic<int (*) (pthread_cond_t*, pthread_mutex_t*)> real { nullptr };
    note (blockingCount, "pthread_cond_wait");
    // glibc exports more than one version of the condition-variable calls; naming this one selects
    // the implementation that matches pthread_cond_t as current headers define it.
    return resolve (real, "pthread_cond_wait", "GLIBC_2.3.2") (c, m);
}

int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    static std::atomic<int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*)> real { nullptr };
    note (blockingCount, "pthread_cond_timedwait");
    return resolve (real, "pthread_cond_timedwait", "GLIBC_2.3.2") (c, m, t);
}

int sched_yield()
{
    static std::atomic<int (*)()> real { nullptr };
    note (blockingCount, "sched_yield (a spin lock giving way)");
    return resolve (real, "sched_yield")();
}

int nanosleep (const struct timespec* request, struct timespec* remaining)
{
    static std::atomic<int (*) (const struct timespec*, struct timespec*)> real { nullptr };
    note (blockingCount, "nanosleep");
    return resolve (real, "nanosleep") (request, remaining);
}

int usleep (useconds_t microseconds)
{
    static std::atomic<int (*) (useconds_t)> real { nullptr };
    note (blockingCount, "usleep");
    return resolve (real, "usleep") (microseconds);
}
} // extern "C"

//==============================================================================
// Every replaceable form of operator new and delete.
void* operator new (std::size_t n) { return newImpl (n); }
// Array and scalar forms share one implementation because both allocate with __libc_malloc and
// release with __libc_free.
void* operator new[] (std::size_t n) { return newImpl (n); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept
{
    // The nothrow forms reuse the throwing path and turn bad_alloc into the null result they must
    // return instead.
    try { return newImpl (n); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept
{
    try { return newImpl (n); } catch (...) { return nullptr; }
}
void* operator new (std::size_t n, std::align_val_t a) { return alignedNewImpl (n, a); }
void* operator new[] (std::size_t n, std::align_val_t a) { return alignedNewImpl (n, a); }
void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return alignedNewImpl (n, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return alignedNewImpl (n, a); } catch (...) { return nullptr; }
}

// The sized and aligned deletes ignore their extra arguments, since __libc_free needs only the
// pointer; memory from __libc_memalign is released the same way.
void operator delete (void* p) noexcept { deleteImpl (p); }
void operator delete[] (void* p) noexcept { deleteImpl (p); }
void operator delete (void* p, std::size_t) noexcept { deleteImpl (p); }
void operator delete[] (void* p, std::size_t) noexcept { deleteImpl (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { deleteImpl (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { deleteImpl (p); }
void operator delete (void* p, std::align_val_t) noexcept { deleteImpl (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { deleteImpl (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { deleteImpl (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { deleteImpl (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { deleteImpl (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { deleteImpl (p); }
