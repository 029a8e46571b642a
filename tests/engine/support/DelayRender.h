#pragma once

#include "TestSupport.h"

#include "engine/shell/ParameterIds.h"

#include <cmath>
#include <utility>
#include <vector>

// Renders audio through a prepared processor and measures it: the fixture of the delay's audio tests.
namespace karsvel::test
{
inline constexpr double testRate = 48000.0;

// 300 ms at 48 kHz, the default delay time (index 5).
inline constexpr int delay300ms = 14400;

struct ParameterValue
{
    const char* id;
    float value;
};

// A plain delay: free time 300 ms, no wow, no saturation, no width, all wet, no feedback, tone fully open, no cuts.
inline std::vector<ParameterValue> plainDelay()
{
    return {{ids::delaySync, 0.0f},       {ids::delayTime, 5.0f},  {ids::delayWowFlutter, 0.0f},
            {ids::delaySaturation, 0.0f}, {ids::delayWidth, 0.0f}, {ids::delayMix, 100.0f},
            {ids::delayFeedback, 0.0f},   {ids::delayTone, 10.0f}, {ids::delayLowCut, 20.0f},
            {ids::delayHighCut, 20000.0f}};
}

// A processor at 48 kHz whose parameters are set and settled: preparing again snaps every glide to its target, as a
// host's re-initialisation does.
struct DelayRig
{
    explicit DelayRig(const std::vector<ParameterValue>& values, int channels = 2)
        : rig(testRate, 512, channels), numChannels(channels)
    {
        for (const auto& v : values)
            rig.set(v.id, v.value);
        rig.processor->prepareToPlay(testRate, 512);
    }

    void set(const char* id, float value) { rig.set(id, value); }

    // Processes `input` in host blocks and returns the output.
    juce::AudioBuffer<float> render(juce::AudioBuffer<float> input, int blockSize = 512)
    {
        rig.process(input, blockSize);
        return input;
    }

    juce::AudioBuffer<float> silence(int samples) const
    {
        juce::AudioBuffer<float> b(numChannels, samples);
        b.clear();
        return b;
    }

    KarsvelEffectsAudioProcessor& processor() { return *rig.processor; }

    PreparedProcessor rig;
    int numChannels;
};

inline juce::AudioBuffer<float> clicks(int channels, int length, std::vector<std::pair<int, float>> at)
{
    juce::AudioBuffer<float> b(channels, length);
    b.clear();
    for (const auto& [index, level] : at)
        for (int ch = 0; ch < channels; ++ch)
            b.setSample(ch, index, level);
    return b;
}

// A Hann-windowed 1 kHz burst of `ms` milliseconds starting at `start`; the tone filters pass 1 kHz unchanged.
inline void addBurst(juce::AudioBuffer<float>& b, int channel, int start, float level, double ms = 10.0,
                     double hz = 1000.0)
{
    const int length = int(ms * 0.001 * testRate);
    for (int i = 0; i < length && start + i < b.getNumSamples(); ++i)
    {
        const double window = 0.5 - 0.5 * std::cos(karsvel::twoPi * i / (length - 1));
        b.addSample(channel, start + i, float(level * window * std::sin(karsvel::twoPi * hz * i / testRate)));
    }
}

inline void addSine(juce::AudioBuffer<float>& b, int channel, float level, double hz = 1000.0)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.addSample(channel, i, float(level * std::sin(karsvel::twoPi * hz * i / testRate)));
}

inline double rms(const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += double(b.getSample(channel, i)) * b.getSample(channel, i);
    return std::sqrt(sum / std::max(1, to - from));
}

inline float peak(const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    return b.getMagnitude(channel, from, to - from);
}

inline int peakIndex(const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs(b.getSample(channel, i)) > std::abs(b.getSample(channel, best)))
            best = i;
    return best;
}

inline double dB(double ratio)
{
    return 20.0 * std::log10(ratio);
}
} // namespace karsvel::test
