/*
 * Counts heap allocations, frees and lock acquisitions on the calling thread while a
 * `ScopedCounting` is alive, so tests can check that a code path neither allocates nor locks. The
 * process's `malloc` family and four pthread lock functions are replaced. Each replacement bumps a
 * thread-local counter only when the thread is armed, then forwards to the C library: allocation
 * calls go straight to the `__libc_` entry points, and lock calls go to the next definition found
 * with `dlsym`. Constructing the guard zeroes the counters and arms the thread, `counts()` reads
 * them, and destruction disarms it.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

extern "C"
{
    // glibc's internal allocator entry points, called directly so that forwarding needs no symbol
    // lookup from inside the allocator.
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);
    void __libc_free(void*);
}

namespace
{
// constant-initialised thread locals: reading them never allocates
thread_local bool armed = false;
// Per-thread counters, so calls made on other threads never land in a test's counts.
thread_local long allocationCount = 0;
thread_local long freeCount = 0;
thread_local long lockCount = 0;

// The C library's own function behind a name this executable replaces, found once.
template <typename Function>
Function next(Function& cached, const char* name) noexcept
{
    // The lookup happens on first use and the result is cached in the caller's pointer;
    // `RTLD_NEXT` skips this executable's own definition.
    if (cached == nullptr)
        cached = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    return cached;
}

using MutexFunction = int (*)(pthread_mutex_t*);
using RwLockFunction = int (*)(pthread_rwlock_t*);
MutexFunction realMutexLock = nullptr, realMutexTryLock = nullptr;
RwLockFunction realReadLock = nullptr, realWriteLock = nullptr;

inline void countAllocation() noexcept
{
    if (armed)
        ++allocationCount;
}
} // namespace

extern "C"
{
    void* malloc(std::size_t size)
    {
        countAllocation();
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        countAllocation();
        return __libc_calloc(count, size);
    }

    void* realloc(void* pointer, std::size_t size)
    {
        countAllocation();
        return __libc_realloc(pointer, size);
    }

    void* memalign(std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        countAllocation();
        // `aligned_alloc` is served by the same memalign entry point.
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** result, std::size_t alignment, std::size_t size)
    {
        countAllocation();
        *result = __libc_memalign(alignment, size);
        // A null result is reported as `ENOMEM`, as `posix_memalign` returns its error instead of
        // setting `errno`.
        return *result != nullptr ? 0 : ENOMEM;
    }

    void free(void* pointer)
    {
        // Freeing null is not counted, so `freeCount` matches only real releases.
        if (armed && pointer != nullptr)
            ++freeCount;
        __libc_free(pointer);
    }

    int pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        // Only acquisitions are counted (lock, trylock, read and write locks); unlocks pass
        // through uncounted.
        if (armed)
            ++lockCount;
        return next(realMutexLock, "pthread_mutex_lock")(mutex);
    }

    int pthread_mutex_trylock(pthread_mutex_t* mutex)
    {
        if (armed)
            ++lockCount;
        return next(realMutexTryLock, "pthread_mutex_trylock")(mutex);
    }

    int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
    {
        if (armed)
            ++lockCount;
        return next(realReadLock, "pthread_rwlock_rdlock")(lock);
    }

    int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
    {
        if (armed)
            ++lockCount;
        return next(realWriteLock, "pthread_rwlock_wrlock")(lock);
    }
}

namespace karsvel::realtime
{
ScopedCounting::ScopedCounting()
{
    // Counters are zeroed before arming, so nothing from earlier code on this thread carries over.
    allocationCount = freeCount = lockCount = 0;
    armed = true;
}

ScopedCounting::~ScopedCounting()
{
    armed = false;
}

Counts ScopedCounting::counts() const
{
    // Reads the counters of the thread that calls it, so call it on the thread that built the
    // guard.
    return {allocationCount, freeCount, lockCount};
}
} // namespace karsvel::realtime
