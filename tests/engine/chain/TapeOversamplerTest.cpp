#include "engine/chain/TapeOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using karsvel::TapeOversampler;

// The tape model's oversampler against the framework's oversampler it stands in for, configured as the engine used
// it: two channels, one 2x stage of half-band equiripple FIR filters, maximum quality, integer latency.
//
// Both compute every output with the same float operations in the same order (the sum of each symmetric tap pair,
// times the tap, accumulated from zero in tap order; the centre tap's term last when down-sampling), and the input's
// doubling is exact, so the results must be equal bit for bit: the comparisons below are exact, with no tolerance.
namespace
{
using FrameworkOversampler = juce::dsp::Oversampling<float>;

std::unique_ptr<FrameworkOversampler> makeFrameworkOversampler(int maxBlock)
{
    auto os =
        std::make_unique<FrameworkOversampler>(2, 1, FrameworkOversampler::filterHalfBandFIREquiripple, true, true);
    os->initProcessing(size_t(maxBlock));
    return os;
}

enum class Signal
{
    noise,
    sine,
    click,
    silenceThenSignal
};

struct RoundTripCase
{
    std::string name;
    Signal signal;
    std::vector<int> channelPattern; // channels of successive blocks, repeated
    int maxBlock;
};

std::ostream& operator<<(std::ostream& os, const RoundTripCase& c)
{
    return os << c.name;
}

constexpr int signalLength = 6000;

// One channel of a test signal; the second channel differs from the first.
std::vector<float> makeSignal(Signal signal, int channel)
{
    std::vector<float> x(size_t(signalLength), 0.0f);
    juce::Random random(1234 + channel);
    const double hz = channel == 0 ? 997.0 : 3001.0;
    for (int t = 0; t < signalLength; ++t)
    {
        const double sine = 0.8 * std::sin(2.0 * juce::MathConstants<double>::pi * hz * t / 48000.0);
        switch (signal)
        {
        case Signal::noise:
            // Beyond full scale too: the heads' signal can exceed it.
            x[size_t(t)] = 2.5f * (2.0f * random.nextFloat() - 1.0f);
            break;
        case Signal::sine:
            x[size_t(t)] = float(sine);
            break;
        case Signal::click:
            x[size_t(t)] = (t == 5 + channel || t == 3100 + 7 * channel) ? 1.0f : 0.0f;
            break;
        case Signal::silenceThenSignal:
            x[size_t(t)] = t < 1500 ? 0.0f : float(sine) * 0.5f + 0.3f * (2.0f * random.nextFloat() - 1.0f);
            break;
        }
    }
    return x;
}

// Block lengths between 1 and maxBlock, both ends included early on, the rest from a fixed generator.
std::vector<int> makeBlockLengths(int maxBlock)
{
    std::vector<int> lengths{1, maxBlock, 2, maxBlock - 1, 7, 8, 9};
    uint32_t state = 0x2545F491u;
    int total = 0;
    for (int n : lengths)
        total += n;
    while (total < signalLength)
    {
        state = state * 1664525u + 1013904223u;
        const int n = std::min(1 + int((state >> 8) % uint32_t(maxBlock)), signalLength - total);
        lengths.push_back(n);
        total += n;
    }
    return lengths;
}

// Counts the samples where two buffers differ and keeps the largest difference, for a readable failure.
struct Mismatch
{
    int count = 0;
    double largest = 0.0;
    int firstSample = -1;

    void compare(const float* expected, const float* actual, int n, int offset)
    {
        for (int i = 0; i < n; ++i)
        {
            if (expected[i] == actual[i])
                continue;
            if (count++ == 0)
                firstSample = offset + i;
            largest = std::max(largest, std::abs(double(expected[i]) - double(actual[i])));
        }
    }
};

// What the tape model does between the two halves, here a fixed saturation: the down-sampler then filters a signal
// other than the up-sampler's own output.
float shape(float x, int i)
{
    return std::tanh(1.7f * x) + ((i & 3) == 1 ? 0.01f : 0.0f);
}

class TapeOversamplerEquality : public ::testing::TestWithParam<RoundTripCase>
{
};

TEST_P(TapeOversamplerEquality, UpAndDownSampledSignalsEqualTheFrameworks)
{
    const auto& param = GetParam();
    auto reference = makeFrameworkOversampler(param.maxBlock);
    TapeOversampler ours;
    ours.prepare(param.maxBlock);

    const std::vector<float> input[2] = {makeSignal(param.signal, 0), makeSignal(param.signal, 1)};
    std::vector<float> expectedOut[2] = {input[0], input[1]};
    std::vector<float> actualOut[2] = {input[0], input[1]};

    Mismatch upMismatch, downMismatch;
    const auto lengths = makeBlockLengths(param.maxBlock);
    int start = 0;
    bool wasReset = false;
    for (size_t b = 0; b < lengths.size(); ++b)
    {
        const int n = lengths[b];
        const int c = param.channelPattern[b % param.channelPattern.size()];

        if (!wasReset && start >= signalLength / 2)
        {
            // Mid-signal: both forget everything, as at a mode change of the engine.
            reference->reset();
            ours.reset();
            wasReset = true;
        }

        float* expectedChannels[2] = {expectedOut[0].data() + start, expectedOut[1].data() + start};
        float* actualChannels[2] = {actualOut[0].data() + start, actualOut[1].data() + start};

        juce::dsp::AudioBlock<float> block(expectedChannels, size_t(c), size_t(n));
        auto up = reference->processSamplesUp(block);
        ASSERT_EQ(int(up.getNumSamples()), 2 * n);
        ours.processSamplesUp(actualChannels, c, n);

        for (int ch = 0; ch < c; ++ch)
        {
            float* expectedUp = up.getChannelPointer(size_t(ch));
            float* actualUp = ours.getUpSampledChannel(ch);
            upMismatch.compare(expectedUp, actualUp, 2 * n, 2 * start);
            // Both down-samplers get the same shaped signal, whatever the up-samplers gave.
            for (int i = 0; i < 2 * n; ++i)
                expectedUp[i] = actualUp[i] = shape(expectedUp[i], 2 * start + i);
        }

        reference->processSamplesDown(block);
        ours.processSamplesDown(actualChannels, c, n);
        for (int ch = 0; ch < c; ++ch)
            downMismatch.compare(expectedChannels[ch], actualChannels[ch], n, start);
        start += n;
    }
    ASSERT_TRUE(wasReset);
    ASSERT_EQ(start, signalLength);

    EXPECT_EQ(upMismatch.count, 0) << "first at 2x sample " << upMismatch.firstSample << ", largest difference "
                                   << upMismatch.largest;
    EXPECT_EQ(downMismatch.count, 0) << "first at sample " << downMismatch.firstSample << ", largest difference "
                                     << downMismatch.largest;

    // The comparison means something only if the signal came through: the down-sampled output carries energy.
    double energy = 0.0;
    for (float s : actualOut[0])
        energy += double(s) * double(s);
    EXPECT_GT(energy, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TapeOversamplerEquality,
    ::testing::Values(
        RoundTripCase{"NoiseMono", Signal::noise, {1}, 32}, RoundTripCase{"NoiseStereo", Signal::noise, {2}, 32},
        RoundTripCase{"SineMono", Signal::sine, {1}, 32}, RoundTripCase{"SineStereo", Signal::sine, {2}, 32},
        RoundTripCase{"ClickMono", Signal::click, {1}, 32}, RoundTripCase{"ClickStereo", Signal::click, {2}, 32},
        RoundTripCase{"SilenceThenSignalMono", Signal::silenceThenSignal, {1}, 32},
        RoundTripCase{"SilenceThenSignalStereo", Signal::silenceThenSignal, {2}, 32},
        // A channel count that changes between blocks leaves the idle channel's state as it was.
        RoundTripCase{"NoiseMonoAndStereoMixed", Signal::noise, {2, 1, 1, 2, 1}, 32},
        // Blocks longer than the engine's and not a whole number of eight-sample groups.
        RoundTripCase{"NoiseStereoLongBlocks", Signal::noise, {2}, 61}),
    [](const ::testing::TestParamInfo<RoundTripCase>& testCase) { return testCase.param.name; });

TEST(TapeOversampler, LatencyEqualsTheFrameworksAndIsWhole)
{
    auto reference = makeFrameworkOversampler(32);
    TapeOversampler ours;
    ours.prepare(32);
    EXPECT_EQ(ours.getLatencyInSamples(), reference->getLatencyInSamples());
    // Both half-band filters have 4k + 3 taps, so the framework adds no fractional delay: the latency is whole.
    EXPECT_EQ(ours.getLatencyInSamples(), std::floor(ours.getLatencyInSamples()));
    EXPECT_GT(ours.getLatencyInSamples(), 0.0f);
}

TEST(TapeOversampler, PrepareStartsFromSilence)
{
    // After a loud signal, preparing again leaves nothing of it: silence in gives exact silence out at both rates.
    TapeOversampler os;
    os.prepare(32);
    std::vector<float> loud(32, 0.9f);
    float* channels[2] = {loud.data(), loud.data()};
    for (int b = 0; b < 8; ++b)
    {
        os.processSamplesUp(channels, 2, 32);
        os.processSamplesDown(channels, 2, 32);
    }

    os.prepare(32);
    std::vector<float> left(32, 0.0f), right(32, 0.0f);
    float* silent[2] = {left.data(), right.data()};
    for (int b = 0; b < 8; ++b)
    {
        os.processSamplesUp(silent, 2, 32);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(os.getUpSampledChannel(ch)[i], 0.0f) << "block " << b << ", channel " << ch;
        os.processSamplesDown(silent, 2, 32);
        for (int i = 0; i < 32; ++i)
        {
            ASSERT_EQ(left[size_t(i)], 0.0f) << "block " << b;
            ASSERT_EQ(right[size_t(i)], 0.0f) << "block " << b;
        }
    }
}

TEST(TapeOversampler, BlocksBeyondThePreparedSizeAreRefused)
{
    // A block larger than prepared for would run past the histories: it is left untouched instead.
    TapeOversampler os;
    os.prepare(8);
    std::vector<float> x(16, 0.5f);
    float* channels[1] = {x.data()};
    os.processSamplesUp(channels, 1, 16);
    os.processSamplesDown(channels, 1, 16);
    for (float s : x)
        EXPECT_EQ(s, 0.5f);
}
} // namespace
