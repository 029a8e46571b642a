#include "engine/dormant/RoomReverb.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace karsvel
{
namespace
{
constexpr int processingBlock = 32;
constexpr int convolutionHeadSize = 256;
constexpr float wakeThresholdSeconds = 0.005f;
constexpr int stopGraceMs = 2000;
} // namespace

//======================================================================================================================
RoomReverb::Shaper::Shaper(RoomReverb& owner, int waitMilliseconds)
    : juce::Thread("Karsvel Room"), room(&owner), waitMs(waitMilliseconds)
{
    addListener(this);
}

RoomReverb::Shaper::~Shaper()
{
    stopThread(stopGraceMs);
    removeListener(this);
}

void RoomReverb::Shaper::requestWake() noexcept
{
    wakeRequested.store(true);
    tryToWake();
}

void RoomReverb::Shaper::deliverPendingWake() noexcept
{
    if (wakeUndelivered.load(std::memory_order_relaxed))
        tryToWake();
}

void RoomReverb::Shaper::tryToWake() noexcept
{
    // The request is stored before the lock is tried. Once the lock is ours, the shaper is either waiting (and the
    // notification wakes it) or has yet to test its condition under the lock (and sees the request). When the lock
    // is busy, the shaper may be between its test and its wait, so the notification is kept for the next call.
    if (wakeLock.try_lock())
    {
        wakeLock.unlock();
        wakeUndelivered.store(false, std::memory_order_relaxed);
        wakeCondition.notify_one();
    }
    else
    {
        wakeUndelivered.store(true, std::memory_order_relaxed);
    }
}

void RoomReverb::Shaper::exitSignalSent()
{
    // Called by stopThread() on the stopping thread, after the exit flag is set: taking the lock once orders the
    // flag before the shaper's next test, so the notification cannot slip past it.
    {
        const std::lock_guard<std::mutex> lock(wakeLock);
    }
    wakeCondition.notify_all();
}

void RoomReverb::Shaper::waitForWake()
{
    std::unique_lock<std::mutex> lock(wakeLock);
    wakeCondition.wait_for(lock, std::chrono::milliseconds(waitMs),
                           [this] { return wakeRequested.load() || threadShouldExit(); });
    wakeRequested.store(false);
}

void RoomReverb::Shaper::run()
{
    while (!threadShouldExit())
    {
        waitForWake();
        if (threadShouldExit())
            return;

        // A previous result has not been taken yet.
        if (room->pendingReady.load())
            continue;

        const float decay = room->publishedDecay.load();
        if (roomshaping::approximatelyEqual(decay, lastShaped.load()))
            continue;

        if (!room->shapePending(decay, [this] { return threadShouldExit(); }))
            return;

        lastShaped.store(decay);
        room->pendingReady.exchange(true);
    }
}

//======================================================================================================================
RoomReverb::RoomReverb(int shaperWaitMs)
{
    for (auto& engine : engines)
        engine = std::make_unique<juce::dsp::Convolution>(juce::dsp::Convolution::NonUniform{convolutionHeadSize},
                                                          loaderQueue);

    shaper = std::make_unique<Shaper>(*this, shaperWaitMs);
    shaper->startThread(juce::Thread::Priority::low);
}

RoomReverb::~RoomReverb()
{
    shaper.reset();
}

bool RoomReverb::shapePending(float decaySeconds, const std::function<bool()>& shouldStop)
{
    // Scale relative to the 0.25 s the sources stand for.
    const double scale = 4.0 * double(decaySeconds);
    struct Busy
    {
        std::atomic<bool>& flag;
        explicit Busy(std::atomic<bool>& f) : flag(f) { flag.store(true); }
        ~Busy() { flag.store(false); }
    } busy{shaping};

    for (int e = 0; e < engineCount; ++e)
    {
        if (shouldStop && shouldStop())
            return false;
        if (!roomshaping::shapeImpulse(impulses[size_t(e)], e, scale, bandTimes[size_t(e / 2)], bandLevels[size_t(e)],
                                       impulseSampleRate, pending[size_t(e)], shouldStop))
            return false;
    }
    return true;
}

void RoomReverb::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    blockSize = processingBlock;

    const juce::dsp::ProcessSpec spec{sampleRate, juce::uint32(processingBlock), 2};
    for (size_t e = 0; e < engines.size(); ++e)
    {
        engines[e]->prepare(spec);
        engineBuffers[e].setSize(2, processingBlock);
    }

    for (auto& buffer : preDelayBuffers)
        buffer.assign(size_t(std::ceil(0.2 * sampleRate)) + 8, 0.0f);
    preDelayWrite = 0;

    cut.prepare(sampleRate);
    inputGain.reset(sampleRate, 0.05);
    outputGain.reset(sampleRate, 0.05);
    preDelaySamples.reset(sampleRate, 0.05);
    size.reset(sampleRate, 0.08);

    reset();
    designTone();
}

void RoomReverb::setTargets(const Targets& targets, bool snap) noexcept
{
    decayTarget = clampValue(targets.decaySeconds, 0.1f, 1.0f);
    reverb::setGainDb(inputGain, targets.inputDb, snap);
    reverb::setGainDb(outputGain, targets.outputDb, snap);
    setSmoother(preDelaySamples, clampValue(targets.preDelaySeconds, 0.0f, 0.2f) * float(sampleRate), snap);
    setSmoother(size, targets.size, snap);
    toneTarget = clampValue(targets.tone, 0.0f, 1.0f);
    if (snap)
    {
        toneCurrent = toneTarget;
        designTone();
    }

    publishDecay(decayTarget);
    cut.setTargets(targets.lowCutHz, targets.highCutHz, snap);
}

void RoomReverb::publishDecay(float decaySeconds) noexcept
{
    if (std::abs(decaySeconds - publishedDecay.load()) > wakeThresholdSeconds)
    {
        publishedDecay.exchange(decaySeconds);
        if (shaper != nullptr)
            shaper->requestWake();
    }
    else if (shaper != nullptr)
    {
        shaper->deliverPendingWake();
    }
}

void RoomReverb::reset() noexcept
{
    for (auto& engine : engines)
        engine->reset();
    for (auto& buffer : preDelayBuffers)
        std::fill(buffer.begin(), buffer.end(), 0.0f);
    preDelayWrite = 0;
    cut.reset();
    toneFilter.reset();
    restartFlag = true;
    restartCount = 0;
}

void RoomReverb::designTone() noexcept
{
    toneFilter.setButterworthLowPass(std::min(0.45 * sampleRate, 3000.0 * std::pow(16.0 / 3.0, toneCurrent)),
                                     sampleRate);
}
} // namespace karsvel
