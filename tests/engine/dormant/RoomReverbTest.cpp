#include "engine/dormant/RoomReverb.h"

#include "engine/support/SectionTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

using karsvel::RoomReverb;

namespace
{
using Clock = std::chrono::steady_clock;

// A shaper that never wakes by itself within a test: whatever it does, a wake-up made it happen.
constexpr int neverByItselfMs = 600000;

// Waits up to five seconds for a condition the shaper thread will make true.
bool eventually(const std::function<bool()>& condition)
{
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// Waits up to five seconds for a condition the shaper thread will make true, publishing `decay` again every
// millisecond as the engine does with every block. A wake-up that meets the shaper between its test and its wait
// (when the render thread cannot take the lock) is kept and delivered by the next publication; a test that published
// only once could miss it and leave the shaper asleep.
bool eventuallyWhilePublishing(RoomReverb& room, float decay, const std::function<bool()>& condition)
{
    return eventually(
        [&]
        {
            room.publishDecay(decay);
            return condition();
        });
}

// Publishes `decay` every millisecond for `milliseconds`, as the engine's blocks do.
void keepPublishing(RoomReverb& room, float decay, int milliseconds)
{
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < end)
    {
        room.publishDecay(decay);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Gives the room six measured-looking sources: stereo impulses of `seconds`, band times and levels.
void loadSources(RoomReverb& room, double impulseRate, double seconds, double bandSeconds)
{
    room.impulseSampleRate = impulseRate;
    for (auto& impulse : room.impulses)
    {
        impulse.setSize(2, int(seconds * impulseRate));
        impulse.clear();
        impulse.setSample(0, 0, 1.0f);
        impulse.setSample(1, 0, 1.0f);
    }
    for (auto& pair : room.bandTimes)
        pair.fill(bandSeconds);
    for (auto& engine : room.bandLevels)
        for (auto& channel : engine)
            channel.fill(0.1);
}

TEST(RoomReverb, PreparationSizesAndFilters)
{
    for (double rate : {44100.0, 48000.0, 192000.0})
    {
        RoomReverb room(neverByItselfMs);
        EXPECT_EQ(room.blockSize, 512);
        room.prepare(rate);
        EXPECT_EQ(room.sampleRate, rate);
        EXPECT_EQ(room.blockSize, 32);
        for (const auto& buffer : room.engineBuffers)
        {
            EXPECT_EQ(buffer.getNumChannels(), 2);
            EXPECT_EQ(buffer.getNumSamples(), 32);
        }
        for (const auto& buffer : room.preDelayBuffers)
            EXPECT_EQ(buffer.size(), size_t(std::ceil(0.2 * rate)) + 8);
        EXPECT_EQ(room.preDelayWrite, 0);
        // Tone 0.5 from construction: Butterworth low-pass at 3000 x (16/3)^0.5 Hz.
        EXPECT_NEAR(karsvel::test::impulseDb(room.toneFilter, 3000.0 * std::sqrt(16.0 / 3.0), rate), -3.0103, 0.001);
    }
}

TEST(RoomReverb, TargetsSnapOrGlide)
{
    RoomReverb room(neverByItselfMs);
    room.prepare(48000.0);

    RoomReverb::Targets targets;
    targets.decaySeconds = 5.0f;
    targets.size = 2.0f;
    targets.tone = 1.0f;
    targets.preDelaySeconds = 0.05f;
    targets.outputDb = -12.0f;
    room.setTargets(targets, true);
    EXPECT_EQ(room.decayTarget, 1.0f); // the room's decay ends at 1 s
    EXPECT_EQ(room.size.getCurrentValue(), 2.0f);
    EXPECT_FLOAT_EQ(room.preDelaySamples.getCurrentValue(), 2400.0f);
    EXPECT_FLOAT_EQ(room.outputGain.getCurrentValue(), std::pow(10.0f, -12.0f / 20.0f));
    EXPECT_NEAR(karsvel::test::impulseDb(room.toneFilter, 16000.0, 48000.0), -3.0103, 0.001);

    // The size glides linearly over 80 ms: half-way it is half-way.
    targets.size = 0.0f;
    room.setTargets(targets, false);
    room.size.skip(1920);
    EXPECT_NEAR(room.size.getCurrentValue(), 1.0f, 1e-4f);
    EXPECT_EQ(room.toneCurrent, 1.0f);
}

TEST(RoomReverb, ResetClearsBuffersAndFilters)
{
    RoomReverb room(neverByItselfMs);
    room.prepare(48000.0);
    room.preDelayBuffers[1][42] = 1.0f;
    room.preDelayWrite = 17;
    room.toneFilter.process(1.0, 0);
    room.restartFlag = false;

    room.reset();
    EXPECT_EQ(room.preDelayBuffers[1][42], 0.0f);
    EXPECT_EQ(room.preDelayWrite, 0);
    EXPECT_EQ(room.toneFilter.s1[0], 0.0);
    EXPECT_TRUE(room.restartFlag);
}

TEST(RoomShaper, SmallDecayMovesDoNotWakeIt)
{
    RoomReverb room(neverByItselfMs);
    room.publishDecay(0.254f); // 4 ms away from the published 0.25 s
    EXPECT_EQ(room.publishedDecay.load(), 0.25f);
    room.publishDecay(0.246f);
    EXPECT_EQ(room.publishedDecay.load(), 0.25f);
    room.publishDecay(0.26f);
    EXPECT_EQ(room.publishedDecay.load(), 0.26f);
}

TEST(RoomShaper, WakesWhenTheDecayTargetMoves)
{
    // The shaper would sleep for ten minutes by itself, so a pass within five seconds is the wake-up's doing.
    RoomReverb room(neverByItselfMs);
    EXPECT_TRUE(room.shaper->isThreadRunning());
    EXPECT_EQ(room.shaper->getThreadName(), "Karsvel Room");

    // The engine gives the room its targets with every block; here a block every millisecond.
    RoomReverb::Targets targets;
    targets.decaySeconds = 0.1f; // what this edition's fixed parameters give
    ASSERT_TRUE(eventually(
        [&]
        {
            room.setTargets(targets, false);
            return room.pendingReady.load();
        }));
    EXPECT_EQ(room.shaper->lastShaped.load(), 0.1f);
    // This edition has no sources: the hand-over is six empty buffers.
    for (const auto& slot : room.pending)
        EXPECT_EQ(slot.getNumSamples(), 0);

    // While the result waits to be taken, further moves are not shaped.
    keepPublishing(room, 0.5f, 100);
    EXPECT_EQ(room.shaper->lastShaped.load(), 0.1f);

    // Once taken, the next move is.
    room.pendingReady = false;
    ASSERT_TRUE(eventuallyWhilePublishing(room, 0.8f, [&] { return room.pendingReady.load(); }));
    EXPECT_EQ(room.shaper->lastShaped.load(), 0.8f);
}

TEST(RoomShaper, ShapesTheSourcesForThePublishedDecay)
{
    RoomReverb room(neverByItselfMs);
    loadSources(room, 48000.0, 0.3, 0.2);
    // Twice the unit decay: band times 0.4 s, 50 ms + 0.4 s of samples.
    ASSERT_TRUE(eventuallyWhilePublishing(room, 0.5f, [&] { return room.pendingReady.load(); }));
    for (const auto& slot : room.pending)
    {
        EXPECT_EQ(slot.getNumChannels(), 2);
        EXPECT_EQ(slot.getNumSamples(), 2400 + 19200);
    }
}

TEST(RoomShaper, StopsAtOnceWhenIdle)
{
    // Stopping wakes the shaper's wait: it does not sleep out its period (ten minutes here) or run into the
    // 2000 ms grace period after which the framework would kill it.
    auto room = std::make_unique<RoomReverb>(neverByItselfMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let it settle into its wait
    const auto start = Clock::now();
    room = nullptr;
    EXPECT_LT(millisecondsSince(start), 1000.0);
}

TEST(RoomShaper, StopsPromptlyInTheMiddleOfAPass)
{
    // Six 2-second tails at 192 kHz take the shaper a good while; destruction asks it to stop between steps.
    auto room = std::make_unique<RoomReverb>(neverByItselfMs);
    loadSources(*room, 192000.0, 1.0, 1.0);
    ASSERT_TRUE(eventuallyWhilePublishing(*room, 1.0f, [&] { return room->shaping.load(); }));

    const auto start = Clock::now();
    room = nullptr;
    EXPECT_LT(millisecondsSince(start), 1000.0);
}

TEST(RoomShaper, DefaultPeriodStillShapesWithoutAWakeUp)
{
    // With the product's 500 ms period the shaper also picks up a published decay on its own round, so a wake-up
    // lost to a busy lock costs at most one period.
    RoomReverb room;
    room.publishedDecay = 0.6f; // published without a wake-up
    ASSERT_TRUE(eventually([&] { return room.pendingReady.load(); }));
    EXPECT_EQ(room.shaper->lastShaped.load(), 0.6f);
}
} // namespace
