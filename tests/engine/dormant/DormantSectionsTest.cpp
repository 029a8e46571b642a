#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using karsvel::test::PreparedProcessor;

namespace
{
// The make-up level of the dwell at d = 0 for slope s: 3 x 0 + s / 2 - 2.625 dB.
float makeUpAtZeroDwell(float slope)
{
    return std::pow(10.0f, (slope * 0.5f - 2.625f) / 20.0f);
}

TEST(DormantSections, PreparedWithTheProcessorAtItsRate)
{
    for (double rate : {44100.0, 192000.0})
    {
        PreparedProcessor p(rate);
        auto& proc = *p.processor;
        EXPECT_EQ(proc.springReverb.sampleRate, rate);
        EXPECT_EQ(proc.springReverb.decimation, rate == 44100.0 ? 5 : 22);
        EXPECT_EQ(proc.plateReverb.sampleRate, rate);
        EXPECT_EQ(proc.hallReverb.sampleRate, rate);
        EXPECT_EQ(proc.hallReverb.taps[0][0].samples, int(std::nearbyint(11.540124756533762e-3 * rate)));
        EXPECT_EQ(proc.roomReverb.sampleRate, rate);
        EXPECT_EQ(proc.roomReverb.blockSize, 32);
        for (const auto& modulator : proc.modulators)
        {
            EXPECT_EQ(modulator.bufferLength, int(std::ceil(0.05 * rate)) + 8);
            EXPECT_EQ(modulator.drifts[2].state, 0x0e39dfb9u);
        }
    }
}

TEST(DormantSections, TargetsFromThisEditionsFixedValues)
{
    PreparedProcessor p(48000.0);
    auto& proc = *p.processor;

    // Decay indices 0: spring and plate 0.5 s, hall 1 s, room 0.1 s; dwell 0, tone 0, drip 0, density 7.
    EXPECT_EQ(proc.springReverb.decayCurrent, 0.5f);
    EXPECT_EQ(proc.plateReverb.decayCurrent, 0.5f);
    EXPECT_EQ(proc.hallReverb.decayCurrent, 1.0f);
    EXPECT_EQ(proc.roomReverb.decayTarget, 0.1f);
    EXPECT_EQ(proc.springReverb.toneCurrent, 0.0f);
    EXPECT_EQ(proc.springReverb.dripCurrent, 0.0f);
    EXPECT_EQ(proc.plateReverb.densityApplied, 1.0f);
    EXPECT_EQ(proc.hallReverb.densityApplied, 1.0f);
    EXPECT_EQ(proc.hallReverb.modulationDepth, 1.0);
    EXPECT_EQ(proc.plateReverb.modulationSpeed, 1.0); // speed 50 is the unit rate

    // Dwell 0: input gains -18 dB (spring) and -12 dB (the others), make-up levels L(0, s) = s / 2 - 2.625 dB.
    EXPECT_FLOAT_EQ(proc.springReverb.inputGain.getCurrentValue(), std::pow(10.0f, -18.0f / 20.0f));
    EXPECT_FLOAT_EQ(proc.springReverb.outputGain.getCurrentValue(), makeUpAtZeroDwell(36.0f));
    EXPECT_FLOAT_EQ(proc.plateReverb.inputGain.getCurrentValue(), std::pow(10.0f, -12.0f / 20.0f));
    EXPECT_FLOAT_EQ(proc.hallReverb.outputGain.getCurrentValue(), makeUpAtZeroDwell(30.0f));
    EXPECT_FLOAT_EQ(proc.roomReverb.outputGain.getCurrentValue(), makeUpAtZeroDwell(24.0f));

    // The room published its 0.1 s decay, and its shaper handed over six empty impulse responses.
    EXPECT_EQ(proc.roomReverb.publishedDecay.load(), 0.1f);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!proc.roomReverb.pendingReady.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(proc.roomReverb.pendingReady.load());
    for (const auto& slot : proc.roomReverb.pending)
        EXPECT_EQ(slot.getNumSamples(), 0);
}

TEST(DormantSections, BlocksLeaveThemSettled)
{
    // Nothing moves the sibling editions' parameters, so processing starts no ramps in their sections.
    PreparedProcessor p(48000.0);
    juce::AudioBuffer<float> buffer(2, 4800);
    buffer.clear();
    buffer.setSample(0, 0, 1.0f);
    p.process(buffer, 512);

    auto& proc = *p.processor;
    EXPECT_FALSE(proc.springReverb.inputGain.isSmoothing());
    EXPECT_FALSE(proc.plateReverb.preDelaySamples.isSmoothing());
    EXPECT_FALSE(proc.hallReverb.outputGain.isSmoothing());
    EXPECT_FALSE(proc.roomReverb.size.isSmoothing());
    EXPECT_EQ(proc.roomReverb.publishedDecay.load(), 0.1f);
}
} // namespace
