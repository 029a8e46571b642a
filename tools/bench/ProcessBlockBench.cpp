// karsvel_bench: what processBlock costs per stereo sample frame at 48 kHz, for each delay mode, at host block sizes
// of 32, 64 and 512 samples, on two inputs: white noise at about -10 dBFS (the bright worst case for the tape's
// hysteresis) and a looped plucked-string phrase (programme-like material). Reports nanoseconds per frame, the
// real-time factor (audio time / processing time) and the slowest single block.

#include "BenchMain.h"
#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"
#include "platform/AppData.h"
#include "tools/render/Phrase.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace
{
constexpr double rate = 48000.0;
const char* const modeNames[] = {"Tape", "Ping-Pong", "Reverse", "Octave"};
const char* const inputNames[] = {"noise", "plucks"};

void setValue(KarsvelEffectsAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

void processBlockCost(benchmark::State& state)
{
    const auto mode = int(state.range(0));
    const auto blockSize = int(state.range(1));
    const auto input = int(state.range(2));
    state.SetLabel(std::string(modeNames[mode]) + ", " + inputNames[input]);

    KarsvelEffectsAudioProcessor processor;
    processor.setRateAndBufferSizeDetails(rate, blockSize);
    // Factory settings, in the mode asked for, with the echoes audible: the delay chain runs on every block.
    setValue(processor, karsvel::ids::delayMode, float(mode));
    processor.prepareToPlay(rate, blockSize);

    juce::AudioBuffer<float> source;
    if (input == 0)
    {
        // Two seconds of noise at -10 dBFS, fed block by block in a loop.
        source.setSize(2, int(2 * rate));
        juce::Random random(1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < source.getNumSamples(); ++i)
                source.setSample(ch, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
    }
    else
    {
        // The render tool's plucked phrase (eight notes over 3.5 s, the last one decaying), looped.
        source = karsvel::tools::makePhrase("plucks", rate, 120.0, 3.5);
    }

    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    double slowest = 0.0, total = 0.0;
    long blocks = 0;

    // One second first, so the tape holds echoes when the measurement starts.
    for (int i = 0; i < int(rate) / blockSize; ++i)
    {
        block.copyFrom(0, 0, source, 0, position, blockSize);
        block.copyFrom(1, 0, source, 1, position, blockSize);
        processor.processBlock(block, midi);
        position = (position + blockSize) % (source.getNumSamples() - blockSize);
    }

    for (auto _ : state)
    {
        block.copyFrom(0, 0, source, 0, position, blockSize);
        block.copyFrom(1, 0, source, 1, position, blockSize);
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock(block, midi);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(block.getReadPointer(0));
        state.SetIterationTime(took.count());
        slowest = std::max(slowest, took.count());
        total += took.count();
        ++blocks;
        position = (position + blockSize) % (source.getNumSamples() - blockSize);
    }

    const double frames = double(blocks) * blockSize;
    state.counters["ns_per_frame"] = total / frames * 1.0e9;
    state.counters["realtime_x"] = (frames / rate) / total;
    state.counters["slowest_block_us"] = slowest * 1.0e6;
    state.counters["block_budget_us"] = blockSize / rate * 1.0e6;
    state.SetItemsProcessed(int64_t(frames));
}
} // namespace

BENCHMARK(processBlockCost)
    ->ArgNames({"mode", "block", "input"})
    ->ArgsProduct({{0, 1, 2, 3}, {32, 64, 512}, {0, 1}})
    ->UseManualTime()
    ->MinTime(1.0)
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return karsvel::bench::runBenchmarks(argc, argv);
}
