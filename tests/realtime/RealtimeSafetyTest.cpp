// The render thread allocates nothing and takes no lock in processBlock, in every mode and on every path of the block:
// parameter glides, mode changes, bypass, the idle path and its clearing, and the reset after non-finite audio.

#include "AllocationCounter.h"
#include "TestSupport.h"

#include "engine/shell/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

using karsvel::realtime::ScopedCounting;
namespace ids = karsvel::ids;

namespace
{
struct Step
{
    const char* id; // nullptr: no change before this stretch
    float value;
    double seconds;
    bool nonFinite = false;
};

struct ModeCase
{
    const char* name;
    float mode;
    float sync;
};

class RealtimeSafety : public ::testing::TestWithParam<ModeCase>
{
};

// Processes `seconds` of input in host blocks, counting only inside processBlock.
karsvel::realtime::Counts run(karsvel::test::PreparedProcessor& rig, double seconds, int blockSize, bool nonFinite)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    karsvel::realtime::Counts total;
    juce::Random random(7);
    for (int done = 0; done < int(seconds * 48000.0); done += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(ch, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
        if (nonFinite)
            buffer.setSample(0, blockSize / 2, std::numeric_limits<float>::quiet_NaN());

        ScopedCounting counting;
        rig.processor->processBlock(buffer, midi);
        const auto counts = counting.counts();
        total.allocations += counts.allocations;
        total.frees += counts.frees;
        total.locks += counts.locks;
    }
    return total;
}
} // namespace

TEST(RealtimeSafetyCounter, SeesAllocationsAndLocks)
{
    // The check must be able to fail: an allocation, a free and a lock on the counting thread are all seen.
    std::mutex mutex;
    karsvel::realtime::Counts counts;
    {
        ScopedCounting counting;
        auto* v = new std::vector<float>(64);
        delete v;
        std::lock_guard<std::mutex> lock(mutex);
        counts = counting.counts();
    }
    EXPECT_GE(counts.allocations, 2);
    EXPECT_GE(counts.frees, 2);
    EXPECT_EQ(counts.locks, 1);
}

TEST_P(RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    const auto& c = GetParam();
    for (const int blockSize : {100, 512})
    {
        karsvel::test::PreparedProcessor rig(48000.0, blockSize);
        rig.playHead.playing = true;
        rig.playHead.bpm = 97.0;
        rig.set(ids::delayMode, c.mode);
        rig.set(ids::delaySync, c.sync);
        rig.set(ids::delayHeads, 3.0f);

        const std::vector<Step> steps = {
            {nullptr, 0.0f, 0.5},
            {ids::delayTime, 8.0f, 0.3},                         // the time glides
            {ids::delayTone, 1.0f, 0.2},                         // the tone filters are redesigned while gliding
            {ids::delayLowCut, 400.0f, 0.2},                     // the cut filters glide
            {ids::delayHighCut, 19900.0f, 0.2},                  // and fade out
            {ids::delaySaturation, 90.0f, 0.3},                  // the tape model's parameters glide
            {ids::delayDuck, -30.0f, 0.3},                       // ducking
            {ids::delayWidth, 20.0f, 0.2},                       // width
            {ids::delayFeedback, 100.0f, 0.5},                   // the soft clip
            {ids::delayMode, c.mode == 0.0f ? 1.0f : 0.0f, 0.2}, // a mode change: fade, clear, fade in
            {ids::delayMode, c.mode, 0.2},
            {ids::masterBypass, 1.0f, 0.2}, // bypass crossfade
            {ids::masterBypass, 0.0f, 0.2},
            {nullptr, 0.0f, 0.2, true}, // non-finite input
            {ids::delayFeedback, 0.0f, 0.1},
            {ids::delayOn, 0.0f,
             7.0}, // rings out (the third head reads 3 s back), clears after 2.5 s silence, then idles
            {ids::delayOn, 1.0f, 0.3},
        };

        for (const auto& step : steps)
        {
            if (step.id != nullptr)
                rig.set(step.id, step.value);
            const auto counts = run(rig, step.seconds, blockSize, step.nonFinite);
            EXPECT_EQ(counts.allocations, 0)
                << c.name << ", block " << blockSize << ", after " << (step.id ? step.id : "-");
            EXPECT_EQ(counts.frees, 0) << c.name << ", block " << blockSize << ", after " << (step.id ? step.id : "-");
            EXPECT_EQ(counts.locks, 0) << c.name << ", block " << blockSize << ", after " << (step.id ? step.id : "-");
            if (step.id == ids::delayOn && step.value == 0.0f)
            {
                EXPECT_TRUE(rig.processor->delayIdle) << "the idle clear ran inside processBlock";
            }
        }
        EXPECT_FALSE(rig.processor->delayIdle);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RealtimeSafety,
                         ::testing::Values(ModeCase{"Tape", 0.0f, 0.0f}, ModeCase{"Ping-Pong", 1.0f, 1.0f},
                                           ModeCase{"Reverse", 2.0f, 0.0f}, ModeCase{"Octave", 3.0f, 1.0f}),
                         [](const auto& testInfo)
                         {
                             const std::string name = testInfo.param.name;
                             return name == "Ping-Pong" ? std::string("PingPong") : name;
                         });

TEST(RealtimeSafetyReset, ResetAfterANonFiniteProcessedSampleNeitherAllocatesNorLocks)
{
    // Non-finite input is cleaned before the engine, so only a fault inside it makes a processed sample non-finite:
    // the stereo image's energy tracker turned to NaN does. The block then ends by resetting every section.
    karsvel::test::PreparedProcessor rig(48000.0, 512);
    rig.set(ids::delayWidth, 80.0f);
    rig.set(ids::delayFeedback, 60.0f);
    run(rig, 0.5, 512, false);

    const auto driftState = rig.processor->reverbBus.reverbDrift.state;
    rig.processor->tapeDelay.pairEnergy = std::numeric_limits<float>::quiet_NaN();
    const auto counts = run(rig, 512.0 / 48000.0, 512, false);
    EXPECT_NE(rig.processor->reverbBus.reverbDrift.state, driftState) << "the sections were reset";
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.locks, 0);
}

// In LV2 the wrapper calls processBlockBypassed while the host's "enabled" port is off. The engine runs on
// underneath, the audio follows a change of the port at once, and the switches are left for the message thread to
// set: the render thread sets no parameter, allocates nothing and takes no lock, also in the block that meets the
// change.
TEST(RealtimeSafetyLv2, TheHostsEnabledPortNeitherAllocatesNorSetsAParameter)
{
    const karsvel::test::PreparedProcessor rig(48000.0, 256, 2, juce::AudioProcessor::wrapperType_LV2);
    auto& processor = *rig.processor;
    const auto* bypass = processor.parameters.getRawParameterValue(ids::masterBypass);

    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    for (const bool portEnabled : {true, false, false, true, true, false})
    {
        SCOPED_TRACE(portEnabled ? "port on" : "port off");
        for (int block = 0; block < 40; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(ch, i, 0.3f * std::sin(float(block * 256 + i) * 0.05f));
            const float bypassBefore = bypass->load();
            karsvel::realtime::Counts counts;
            {
                ScopedCounting counting;
                if (portEnabled)
                    processor.processBlock(buffer, midi);
                else
                    processor.processBlockBypassed(buffer, midi);
                counts = counting.counts();
            }
            EXPECT_EQ(bypass->load(), bypassBefore) << "block " << block;
            EXPECT_EQ(counts.allocations, 0) << "block " << block;
            EXPECT_EQ(counts.frees, 0) << "block " << block;
            EXPECT_EQ(counts.locks, 0) << "block " << block;
            karsvel::test::pumpMessages(1);
        }
        // The message thread's 20 ms timer, late on a loaded machine, writes the port's change into POWER.
        EXPECT_TRUE(karsvel::test::pumpUntil([&] { return bypass->load() == (portEnabled ? 0.0f : 1.0f); }))
            << "the message thread followed the port";
    }
}
