// karsvel_bench: what processBlock costs per stereo sample frame at 48 kHz, for each delay mode, at host block sizes
// of 32, 64 and 512 samples, on two inputs: white noise at about -10 dBFS (the bright worst case for the tape's
// hysteresis) and a looped plucked-string phrase (programme-like material). Reports nanoseconds per frame, the
// real-time factor (audio time / processing time) and the slowest single block. The slowest block is taken from
// several identical passes over the same input with a fresh processor each, keeping for every block its quickest
// time, so a block that is slow by its own work counts and one the operating system interrupted does not; the plain
// maximum seen in the timed loop is reported beside it.

#include "BenchMain.h"
#include "engine/shell/ParameterIds.h"
#include "engine/shell/PluginProcessor.h"
#include "platform/AppData.h"
#include "tools/render/Phrase.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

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

juce::AudioBuffer<float> makeInput(int input)
{
    if (input == 0)
    {
        // Two seconds of noise at -10 dBFS, fed block by block in a loop.
        juce::AudioBuffer<float> source(2, int(2 * rate));
        juce::Random random(1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < source.getNumSamples(); ++i)
                source.setSample(ch, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
        return source;
    }
    // The render tool's plucked phrase (eight notes over 3.5 s, the last one decaying), looped.
    return karsvel::tools::makePhrase("plucks", rate, 120.0, 3.5);
}

// A processor with factory settings in the given mode, fed one second of the input so the tape holds echoes.
struct Rig
{
    KarsvelEffectsAudioProcessor processor;
    const juce::AudioBuffer<float>& source;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    int blockSize;
    int position = 0;

    Rig(int mode, int size, const juce::AudioBuffer<float>& input) : source(input), block(2, size), blockSize(size)
    {
        processor.setRateAndBufferSizeDetails(rate, blockSize);
        setValue(processor, karsvel::ids::delayMode, float(mode));
        processor.prepareToPlay(rate, blockSize);
        for (int i = 0; i < int(rate) / blockSize; ++i)
            next();
    }

    // Processes the next block of the looped input; returns its time in seconds.
    double next()
    {
        block.copyFrom(0, 0, source, 0, position, blockSize);
        block.copyFrom(1, 0, source, 1, position, blockSize);
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock(block, midi);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(block.getReadPointer(0));
        position = (position + blockSize) % (source.getNumSamples() - blockSize);
        return took.count();
    }
};

// The slowest block of three seconds of audio, each block at its quickest over several identical passes.
double slowestBlock(int mode, int blockSize, const juce::AudioBuffer<float>& source)
{
    constexpr int passes = 7;
    const int blocks = int(3 * rate) / blockSize;
    std::vector<double> quickest(size_t(blocks), 1.0e9);
    for (int pass = 0; pass < passes; ++pass)
    {
        Rig rig(mode, blockSize, source);
        for (auto& q : quickest)
            q = std::min(q, rig.next());
    }
    return *std::max_element(quickest.begin(), quickest.end());
}

void processBlockCost(benchmark::State& state)
{
    const auto mode = int(state.range(0));
    const auto blockSize = int(state.range(1));
    const auto input = int(state.range(2));
    state.SetLabel(std::string(modeNames[mode]) + ", " + inputNames[input]);

    const auto source = makeInput(input);
    Rig rig(mode, blockSize, source);
    double slowestSeen = 0.0, total = 0.0;
    long blocks = 0;

    for (auto _ : state)
    {
        const auto took = rig.next();
        state.SetIterationTime(took);
        slowestSeen = std::max(slowestSeen, took);
        total += took;
        ++blocks;
    }

    const double frames = double(blocks) * blockSize;
    state.counters["ns_per_frame"] = total / frames * 1.0e9;
    state.counters["realtime_x"] = (frames / rate) / total;
    state.counters["slowest_block_us"] = slowestBlock(mode, blockSize, source) * 1.0e6;
    state.counters["slowest_seen_us"] = slowestSeen * 1.0e6;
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
