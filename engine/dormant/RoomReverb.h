#pragma once

#include "engine/basics/DspBasics.h"
#include "engine/basics/WetCut.h"
#include "engine/dormant/ReverbBlocks.h"
#include "engine/dormant/RoomShaping.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace karsvel
{
// The convolution room reverb of the sibling editions: six convolution engines fed with impulse responses that a
// background thread, the shaper, re-fits to the room's decay target whenever it moves. This edition constructs,
// prepares and resets it and gives it targets; no audio runs through it, nothing loads its source impulse responses
// and nothing takes the shaped ones. Its shaper thread runs in every processor instance.
class RoomReverb
{
public:
    static constexpr int engineCount = roomshaping::engineCount;
    static constexpr int defaultShaperWaitMs = 500;

    // The shaper thread: waits for a wake-up (at most `waitMs` per round), then re-shapes the six source impulse
    // responses for the published decay into the hand-over slots. A stop request wakes it at once, and it checks
    // for one between shaping steps, so stopping it takes milliseconds even in the middle of a pass.
    class Shaper : public juce::Thread, private juce::Thread::Listener
    {
    public:
        Shaper(RoomReverb& owner, int waitMs);
        ~Shaper() override;

        // Render thread: asks for a shaping round. Never blocks: when the shaper holds its lock right now the
        // wake-up is left pending and delivered by a later call of deliverPendingWake().
        void requestWake() noexcept;
        void deliverPendingWake() noexcept;

        std::atomic<float> lastShaped{roomshaping::unitDecay}; // the decay of the last shaping pass

    private:
        void run() override;
        void exitSignalSent() override;
        void tryToWake() noexcept;
        void waitForWake();

        RoomReverb* room;
        const int waitMs;
        std::mutex wakeLock;
        std::condition_variable wakeCondition;
        std::atomic<bool> wakeRequested{false};
        std::atomic<bool> wakeUndelivered{false};
    };

    struct Targets
    {
        float decaySeconds = 0.25f;
        float inputDb = 0.0f;
        float outputDb = 0.0f;
        float preDelaySeconds = 0.0f;
        float size = 0.0f;
        float tone = 0.5f;
        float lowCutHz = 20.0f;
        float highCutHz = 20000.0f;
    };

    // Creates the six engines on one shared loader queue and starts the shaper at low priority.
    explicit RoomReverb(int shaperWaitMs = defaultShaperWaitMs);
    // Stops the shaper first (within milliseconds), then releases everything else.
    ~RoomReverb();

    RoomReverb(const RoomReverb&) = delete;
    RoomReverb& operator=(const RoomReverb&) = delete;

    // Prepares the engines for 32-sample blocks and sizes the buffers for a sample rate.
    void prepare(double newSampleRate);

    // Takes new targets; with `snap` the tone filter follows at once. Publishes the decay to the shaper.
    void setTargets(const Targets& targets, bool snap) noexcept;

    // Publishes a decay target to the shaper when it moved by more than 5 ms, and wakes it; lock-free.
    void publishDecay(float decaySeconds) noexcept;

    // Clears the engines, buffers and filters.
    void reset() noexcept;

    // One shaping pass over all six engines for a decay, into `pending`; false when `shouldStop` ended it early.
    bool shapePending(float decaySeconds, const std::function<bool()>& shouldStop);

    std::array<juce::AudioBuffer<float>, engineCount> impulses;
    std::array<roomshaping::BandTimes, 3> bandTimes{};
    std::array<roomshaping::BandLevels, engineCount> bandLevels{};
    double impulseSampleRate = 48000.0;
    juce::dsp::ConvolutionMessageQueue loaderQueue{64}; // one loader thread (and 64 slots) for all six engines
    std::array<std::unique_ptr<juce::dsp::Convolution>, engineCount> engines;
    std::array<juce::AudioBuffer<float>, engineCount> engineBuffers;
    std::unique_ptr<Shaper> shaper;
    std::array<juce::AudioBuffer<float>, engineCount> pending;
    std::atomic<bool> pendingReady{false};
    std::atomic<float> publishedDecay{roomshaping::unitDecay};
    std::atomic<bool> shaping{false}; // true while a shaping pass runs
    double sampleRate = 48000.0;
    int blockSize = 512;
    std::vector<float> preDelayBuffers[2];
    int preDelayWrite = 0;
    StereoBiquad toneFilter;
    WetCut cut;
    reverb::GainSmoother inputGain;
    reverb::GainSmoother outputGain;
    reverb::LinearSmoother preDelaySamples;
    reverb::LinearSmoother size;
    float decayTarget = 0.25f;
    float toneCurrent = 0.5f, toneTarget = 0.5f;
    bool restartFlag = true;
    int restartCount = 0;

private:
    void designTone() noexcept;
};
} // namespace karsvel
