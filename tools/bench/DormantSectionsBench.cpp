// karsvel_dormant_bench: what the sibling editions' sections (tremolo, spring, plate, hall and room reverbs, reverb
// bus, bucket-brigade modulators and modulation bus) cost this edition, which prepares them, gives them targets and
// resets them but runs no audio through them:
//   - preparing the whole engine at 44.1, 48 and 192 kHz, and the sections' own share of it;
//   - the heap held by one prepared processor and by its dormant sections;
//   - per host block: the full target computation, the dormant sections' targets alone, and processBlock.

#include "BenchMain.h"
#include "engine/shell/PluginProcessor.h"
#include "platform/AppData.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <malloc.h>

#include <chrono>
#include <memory>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Bytes the C heap hands out right now from the main arena, mapped blocks included (everything measured here is
// allocated on this thread).
double heapInUse()
{
    const auto info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

// The host's first preparation of a new instance: every buffer is allocated.
void prepareWholeEngine(benchmark::State& state)
{
    const double rate = double(state.range(0));
    for (auto _ : state)
    {
        auto processor = std::make_unique<KarsvelEffectsAudioProcessor>();
        processor->setRateAndBufferSizeDetails(rate, 512);
        const auto start = Clock::now();
        processor->prepareToPlay(rate, 512);
        state.SetIterationTime(secondsSince(start));
    }
}

// A further preparation at the same rate: the buffers are cleared in place.
void prepareWholeEngineAgain(benchmark::State& state)
{
    const double rate = double(state.range(0));
    KarsvelEffectsAudioProcessor processor;
    processor.setRateAndBufferSizeDetails(rate, 512);
    processor.prepareToPlay(rate, 512);
    for (auto _ : state)
    {
        const auto start = Clock::now();
        processor.prepareToPlay(rate, 512);
        state.SetIterationTime(secondsSince(start));
    }
}

// Prepares only the dormant sections of a processor.
void prepareSections(KarsvelEffectsAudioProcessor& processor, double rate)
{
    processor.tremolo.prepare(rate);
    processor.springReverb.prepare(rate);
    processor.plateReverb.prepare(rate);
    processor.hallReverb.prepare(rate);
    processor.roomReverb.prepare(rate);
    processor.reverbBus.prepare(rate);
    processor.modulationBus.prepare(rate, processor.modulators);
}

// The dormant sections' share of a first preparation.
void prepareDormantSections(benchmark::State& state)
{
    const double rate = double(state.range(0));
    for (auto _ : state)
    {
        auto owner = std::make_unique<KarsvelEffectsAudioProcessor>();
        auto& processor = *owner;
        const auto start = Clock::now();
        prepareSections(processor, rate);
        state.SetIterationTime(secondsSince(start));
    }
}

void memoryOfOnePreparedInstance(benchmark::State& state)
{
    const double rate = double(state.range(0));
    double constructed = 0.0, prepared = 0.0, sections = 0.0;
    for (auto _ : state)
    {
        const double before = heapInUse();
        auto processor = std::make_unique<KarsvelEffectsAudioProcessor>();
        constructed = heapInUse() - before;
        processor->setRateAndBufferSizeDetails(rate, 512);
        processor->prepareToPlay(rate, 512);
        prepared = heapInUse() - before;

        // The dormant sections' share: what preparing them again at this rate would hold, freed and re-taken.
        KarsvelEffectsAudioProcessor fresh;
        const double unprepared = heapInUse();
        prepareSections(fresh, rate);
        sections = heapInUse() - unprepared;
    }
    state.counters["constructed_KiB"] = constructed / 1024.0;
    state.counters["prepared_KiB"] = prepared / 1024.0;
    state.counters["dormant_sections_KiB"] = sections / 1024.0;
    state.counters["processor_object_KiB"] = double(sizeof(KarsvelEffectsAudioProcessor)) / 1024.0;
}

// Per-block costs at 48 kHz with a 512-sample host block, the sibling parameters at this edition's fixed values.
struct BlockRig
{
    BlockRig()
    {
        processor.setRateAndBufferSizeDetails(48000.0, 512);
        processor.prepareToPlay(48000.0, 512);
        juce::Random random(3);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                source.setSample(ch, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
    }

    KarsvelEffectsAudioProcessor processor;
    juce::AudioBuffer<float> source{2, 512};
};

void fullTargetComputation(benchmark::State& state)
{
    BlockRig rig;
    const KarsvelEffectsAudioProcessor::Transport transport;
    for (auto _ : state)
        rig.processor.updateTargets(transport, false);
}

void dormantTargetsOnly(benchmark::State& state)
{
    // The tremolo's, the four reverbs' and the reverb bus's share of one target computation, with the targets the
    // fixed values give.
    BlockRig rig;
    auto& p = rig.processor;
    const karsvel::HarmonicTremolo::Targets tremolo;
    const karsvel::ReverbBus::Targets bus;
    karsvel::SpringReverb::Targets spring;
    spring.decaySeconds = p.springReverb.decayTarget;
    karsvel::PlateReverb::Targets plate;
    plate.decaySeconds = p.plateReverb.decayTarget;
    karsvel::HallReverb::Targets hall;
    hall.decaySeconds = p.hallReverb.decayTarget;
    karsvel::RoomReverb::Targets room;
    room.decaySeconds = p.roomReverb.decayTarget;
    for (auto _ : state)
    {
        p.tremolo.setTargets(tremolo, false);
        p.springReverb.setTargets(spring, false);
        p.plateReverb.setTargets(plate, false);
        p.hallReverb.setTargets(hall, false);
        p.roomReverb.setTargets(room, false);
        p.reverbBus.setTargets(bus, false);
    }
}

void processBlockWithDormantSections(benchmark::State& state)
{
    BlockRig rig;
    juce::AudioBuffer<float> block(2, 512);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        block.makeCopyOf(rig.source, true);
        rig.processor.processBlock(block, midi);
        benchmark::DoNotOptimize(block.getReadPointer(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 512);
}
} // namespace

BENCHMARK(prepareWholeEngine)
    ->ArgName("rate")
    ->Arg(44100)
    ->Arg(48000)
    ->Arg(192000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(prepareWholeEngineAgain)
    ->ArgName("rate")
    ->Arg(44100)
    ->Arg(48000)
    ->Arg(192000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(prepareDormantSections)
    ->ArgName("rate")
    ->Arg(44100)
    ->Arg(48000)
    ->Arg(192000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(memoryOfOnePreparedInstance)
    ->ArgName("rate")
    ->Arg(48000)
    ->Arg(192000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(fullTargetComputation)->Unit(benchmark::kNanosecond);
BENCHMARK(dormantTargetsOnly)->Unit(benchmark::kNanosecond);
BENCHMARK(processBlockWithDormantSections)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return karsvel::bench::runBenchmarks(argc, argv);
}
