#pragma once

// Counts heap allocations and mutex locks made by the calling thread while armed. This executable
// replaces malloc and friends and pthread_mutex_lock with counting forwarders to the C library, so
// anything that allocates or locks (operator new, juce::HeapBlock, std::mutex, juce::CriticalSection,
// juce::WaitableEvent) is seen, also from inside the JUCE library code.

namespace karsvel::realtime
{
struct Counts
{
    long allocations = 0, frees = 0, locks = 0;
};

/** Arms the counters on the calling thread for the lifetime of the object. */
class ScopedCounting
{
public:
    ScopedCounting();
    ~ScopedCounting();
    ScopedCounting(const ScopedCounting&) = delete;
    ScopedCounting& operator=(const ScopedCounting&) = delete;

    Counts counts() const;
};
} // namespace karsvel::realtime
