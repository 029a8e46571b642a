// The road of one block around the delay engine: bypass, output gain, idle clearing, non-finite input, sub-blocks.

#include "engine/support/DelayRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace karsvel::test;
namespace ids = karsvel::ids;

namespace
{
juce::AudioBuffer<float> noise(int channels, int length, float level)
{
    juce::Random random(42);
    juce::AudioBuffer<float> b(channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample(ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
    return b;
}
} // namespace

TEST(BlockProcessing, BypassGivesTheInputBackAfterItsCrossfade)
{
    DelayRig rig({{ids::delayFeedback, 60.0f}, {ids::delayMix, 50.0f}, {ids::outputGain, 6.0f}});
    rig.render(noise(2, 24000, 0.3f));

    rig.set(ids::masterBypass, 1.0f);
    const auto in = noise(2, 4800, 0.3f);
    const auto out = rig.render(in);

    // The 20 ms crossfade is 960 samples; from then on the output is the untouched input, without the output gain.
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 960; i < in.getNumSamples(); ++i)
            ASSERT_EQ(out.getSample(ch, i), in.getSample(ch, i)) << "channel " << ch << " sample " << i;
        float differs = 0.0f;
        for (int i = 0; i < 480; ++i)
            differs = std::max(differs, std::abs(out.getSample(ch, i) - in.getSample(ch, i)));
        EXPECT_GT(differs, 0.01f) << "the crossfade starts from the processed signal";
    }

    // The engine keeps running underneath: releasing the bypass brings the echoes straight back.
    rig.set(ids::masterBypass, 0.0f);
    const auto back = rig.render(rig.silence(4800));
    EXPECT_GT(rms(back, 0, 960, 4800), 0.01);
}

TEST(BlockProcessing, OutputGainScalesTheProcessedSignal)
{
    for (const float gainDb : {-12.0f, 0.0f, 12.0f})
    {
        // Mix 0: the processed signal is the input itself, so the output is the input times the output gain.
        DelayRig rig({{ids::delayMix, 0.0f}, {ids::outputGain, gainDb}});
        const auto in = noise(2, 4800, 0.2f);
        const auto out = rig.render(in);
        const double expected = std::pow(10.0, gainDb / 20.0);
        for (int i = 0; i < in.getNumSamples(); i += 37)
            ASSERT_NEAR(out.getSample(0, i), in.getSample(0, i) * expected, 1.0e-6) << gainDb << " dB, sample " << i;
    }
}

TEST(BlockProcessing, OutputGainRampsOver30Milliseconds)
{
    DelayRig rig({{ids::delayMix, 0.0f}});
    juce::AudioBuffer<float> in(2, 4800);
    in.clear();
    addSine(in, 0, 0.25f, 100.0);
    // The first block after preparation settles its targets at once; the ramp starts from a running processor.
    rig.render(rig.silence(512));
    rig.set(ids::outputGain, 12.0f);
    const auto out = rig.render(in);
    // Linear from 1 to 3.98 over 1440 samples: half way at sample 719.
    const double halfway = 1.0 + 0.5 * (std::pow(10.0, 0.6) - 1.0);
    EXPECT_NEAR(out.getSample(0, 719) / in.getSample(0, 719), halfway, 0.01);
    EXPECT_NEAR(out.getSample(0, 2000) / in.getSample(0, 2000), std::pow(10.0, 0.6), 1.0e-4);
}

// Switched off, the delay is bypassed at once (POWER follows IN), and its echoes ring out underneath. They are heard
// through a second processor that renders the same and stays on: with the input silent, IN changes nothing of what the
// tape holds, so its output is the echoes ringing under the bypass.
TEST(BlockProcessing, SwitchedOffDelayRingsOutThenClearsAfterTwoAndAHalfSeconds)
{
    auto values = plainDelay();
    values.push_back({ids::delayFeedback, 60.0f});
    DelayRig rig(values), stillOn(values);
    juce::AudioBuffer<float> in(2, 2 * delay300ms);
    in.clear();
    addBurst(in, 0, 100, 0.25f);
    addBurst(in, 1, 100, 0.25f);
    rig.render(in);
    stillOn.render(in);
    EXPECT_FALSE(rig.processor().delayIdle);

    // Off: the input is gated, but the echoes keep ringing through the feedback path.
    rig.set(ids::delayOn, 0.0f);
    const auto bypassed = rig.render(rig.silence(2 * delay300ms));
    const auto tail = stillOn.render(stillOn.silence(2 * delay300ms));
    EXPECT_EQ(bypassed.getMagnitude(0, 960, bypassed.getNumSamples() - 960), 0.0f)
        << "switched off, the silence is passed on after the 20 ms crossfade";
    EXPECT_GT(rms(tail, 0, 0, tail.getNumSamples()), 1.0e-3);
    EXPECT_FALSE(rig.processor().delayIdle);

    // 0.54^n falls below 0.000001 within about 25 passes of 300 ms; then 2.5 s of silence clears the engine.
    auto& processor = rig.processor();
    int blocksUntilIdle = 0;
    int silentSamples = 0;
    while (!processor.delayIdle && blocksUntilIdle < 2000)
    {
        rig.render(rig.silence(480));
        const auto out = stillOn.render(stillOn.silence(480));
        silentSamples = out.getMagnitude(0, 480) < 1.0e-6f ? silentSamples + 480 : 0;
        ++blocksUntilIdle;
    }
    ASSERT_TRUE(processor.delayIdle);
    // The rule counts sub-blocks whose echo peak is under 0.000001 and clears once the count exceeds 120000.
    EXPECT_GE(silentSamples, 120000 - 480);
    EXPECT_LE(silentSamples, 120000 + 2 * 480);
    EXPECT_EQ(processor.delayIdleSamples, 0);
    for (float s : processor.tapeDelay.tape[0])
        ASSERT_EQ(s, 0.0f);
    EXPECT_FALSE(stillOn.processor().delayIdle);
}

TEST(BlockProcessing, DuckAmountIsZeroWhileTheDelayIsOff)
{
    DelayRig rig({{ids::delayDuck, -40.0f}, {ids::delayFeedback, 80.0f}});
    juce::AudioBuffer<float> in(2, 24000);
    in.clear();
    addSine(in, 0, 0.5f);
    rig.render(in);
    EXPECT_GT(rig.processor().duckAmounts[0].load(), 0.9f);

    // Switched off, the echoes still ring and the engine still tracks the input, but nothing is published.
    rig.set(ids::delayOn, 0.0f);
    rig.render(in);
    EXPECT_FALSE(rig.processor().delayIdle);
    EXPECT_EQ(rig.processor().duckAmounts[0].load(), 0.0f);
    EXPECT_GT(rig.processor().tapeDelay.duckAmount, 0.9f);
}

TEST(BlockProcessing, NonFiniteInputGivesFiniteOutputAndTheEngineCarriesOn)
{
    auto values = plainDelay();
    values.push_back({ids::delayMix, 50.0f});
    DelayRig rig(values);
    auto in = clicks(2, 3 * delay300ms, {{1000, 0.5f}});
    in.setSample(0, 500, std::numeric_limits<float>::quiet_NaN());
    in.setSample(1, 600, std::numeric_limits<float>::infinity());
    in.setSample(0, 20000, -std::numeric_limits<float>::infinity());
    in.setSample(1, 20001, std::numeric_limits<float>::quiet_NaN());
    const auto out = rig.render(in);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(out.getSample(ch, i))) << "channel " << ch << " sample " << i;

    // The engine saw zeros there: the click's echo arrives as if nothing had happened, and nothing else does.
    EXPECT_NEAR(peakIndex(out, 0, 2000, out.getNumSamples()), 1000 + delay300ms, 3);
    EXPECT_LT(peak(out, 1, 20001 + delay300ms - 200, 20001 + delay300ms + 200), 1.0e-4f);

    // A huge but finite input stays finite too.
    auto loud = clicks(2, 4800, {{10, 3.0e38f}, {11, -3.0e38f}});
    const auto loudOut = rig.render(loud);
    for (int i = 0; i < loudOut.getNumSamples(); ++i)
        ASSERT_TRUE(std::isfinite(loudOut.getSample(0, i)));
}

TEST(BlockProcessing, HostBlockSizeDoesNotChangeTheSound)
{
    // Sub-blocks of at most 32 samples: a host block of 100 is processed as 32, 32, 32 and 4.
    auto values = plainDelay();
    values.push_back({ids::delayFeedback, 40.0f});
    values.push_back({ids::delayWidth, 70.0f});
    auto in = noise(2, 30000, 0.2f);
    juce::AudioBuffer<float> reference;
    for (const int block : {32, 100, 512, 4096})
    {
        DelayRig rig(values);
        const auto out = rig.render(in, block);
        if (block == 32)
        {
            reference = out;
            continue;
        }
        for (int i = 0; i < out.getNumSamples(); i += 7)
            ASSERT_NEAR(out.getSample(1, i), reference.getSample(1, i), 1.0e-5f)
                << "block " << block << " sample " << i;
    }
}

TEST(BlockProcessing, MonoTrackIsProcessedAsOneChannel)
{
    DelayRig rig(plainDelay(), 1);
    const auto out = rig.render(clicks(1, 2 * delay300ms, {{1000, 0.5f}}));
    EXPECT_NEAR(peakIndex(out, 0, 0, out.getNumSamples()), 1000 + delay300ms, 3);
}

TEST(BlockProcessing, UnpreparedProcessorLeavesTheBufferAlone)
{
    ScopedAppDataRoot appData;
    KarsvelEffectsAudioProcessor processor;
    auto in = noise(2, 512, 0.5f);
    auto buffer = in;
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(buffer.getSample(0, i), in.getSample(0, i));
}
