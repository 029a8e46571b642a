// Costs of the tape delay's sections, measured on their own: the tape model (with its hysteresis), the octave
// shifter, the wet-path cut filters and the real FFT under the shifter. Figures are per host sample frame (both
// channels) where the section runs per sample, so they compare directly with the whole plug-in's budget.
#include "engine/chain/OctaveShifter.h"
#include "engine/chain/RealFft.h"
#include "engine/chain/TapeHysteresis.h"
#include "engine/chain/TapeModel.h"
#include "engine/chain/TapeOversampler.h"
#include "engine/basics/WetCut.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int subBlock = 32; // host samples per engine call

std::vector<float> noise(size_t length, float amplitude, uint32_t seed)
{
    std::vector<float> x(length);
    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = amplitude * (float(seed) / 2147483648.0f - 1.0f);
    }
    return x;
}

std::vector<float> music(size_t length, double rate)
{
    std::vector<float> x(length);
    for (size_t i = 0; i < length; ++i)
    {
        const double t = double(i) / rate;
        x[i] = float(0.3 * std::sin(6.283185307 * 110 * t) + 0.2 * std::sin(6.283185307 * 661 * t) +
                     0.05 * std::sin(6.283185307 * 2500 * t));
    }
    return x;
}

karsvel::TapeModelParams paramsFor(double saturation, double wow)
{
    karsvel::TapeModelParams p;
    p.driveDb = -12.0 + 30.0 * saturation;
    p.wowDepth = 0.015 * wow * wow * 1.4;
    return p;
}

// The tape model on one sub-block of the oversampled heads' signal (64 samples, two channels) per iteration, at
// saturation and wow/flutter in percent given as arguments. Argument 2: -1 for a few low tones, else white noise at
// that many dB below full scale. The hysteresis solver's work grows with the field's change per sample, so bright
// loud input costs most.
void TapeModelSubBlock(benchmark::State& state)
{
    karsvel::TapeModel model;
    model.prepare(hostRate);
    model.targetParams = paramsFor(double(state.range(0)) * 0.01, double(state.range(1)) * 0.01);
    model.snapToTargets();
    const size_t length = size_t(2 * hostRate);
    const bool bright = state.range(2) >= 0;
    const auto level = float(std::pow(10.0, -double(state.range(2)) / 20.0));
    const auto left = bright ? noise(length, level, 1) : music(length, 2 * hostRate);
    const auto right = bright ? noise(length, level, 2) : music(length, 2.02 * hostRate);
    std::vector<float> work[2] = {std::vector<float>(64), std::vector<float>(64)};
    size_t pos = 0;
    for (auto _ : state)
    {
        std::copy_n(left.begin() + std::ptrdiff_t(pos), 64, work[0].begin());
        std::copy_n(right.begin() + std::ptrdiff_t(pos), 64, work[1].begin());
        float* channels[2] = {work[0].data(), work[1].data()};
        model.process(channels, 2, 64);
        benchmark::DoNotOptimize(work[0].data());
        pos = (pos + 64) % (length - 64);
    }
    state.counters["ns_per_host_frame"] = benchmark::Counter(double(state.iterations() * subBlock) * 1e-9,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(TapeModelSubBlock)
    ->ArgNames({"sat", "wow", "noiseDb"})
    ->Args({40, 30, -1})  // the defaults, on tones
    ->Args({0, 0, -1})    // clean, on tones
    ->Args({40, 30, 10})  // the defaults, on white noise at -10 dBFS
    ->Args({100, 100, 0}) // full saturation with full-scale white noise: the most sub-steps
    ->Unit(benchmark::kNanosecond);

// The defaults again, with the chain held to the baseline instruction set (no AVX2 or FMA).
void TapeModelSubBlockBaseline(benchmark::State& state)
{
    karsvel::TapeModel::allowWideInstructions(false);
    TapeModelSubBlock(state);
    karsvel::TapeModel::allowWideInstructions(true);
}
BENCHMARK(TapeModelSubBlockBaseline)
    ->ArgNames({"sat", "wow", "noiseDb"})
    ->Args({40, 30, -1})
    ->Args({40, 30, 10})
    ->Unit(benchmark::kNanosecond);

// The same while the saturation glides (every sample re-derives the drive gains).
void TapeModelGliding(benchmark::State& state)
{
    karsvel::TapeModel model;
    model.prepare(hostRate);
    model.targetParams = paramsFor(0.4, 0.3);
    model.snapToTargets();
    const auto signal = music(64, 2 * hostRate);
    std::vector<float> work[2] = {signal, signal};
    bool up = true;
    int blocks = 0;
    for (auto _ : state)
    {
        if (blocks++ % 100 == 0)
        {
            model.targetParams = paramsFor(up ? 1.0 : 0.0, up ? 1.0 : 0.0);
            model.paramsPending = true;
            up = !up;
        }
        float* channels[2] = {work[0].data(), work[1].data()};
        model.process(channels, 2, 64);
        benchmark::DoNotOptimize(work[0].data());
    }
    state.counters["ns_per_host_frame"] = benchmark::Counter(double(state.iterations() * subBlock) * 1e-9,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(TapeModelGliding)->Unit(benchmark::kNanosecond);

// The hysteresis kernel alone over 64 oversampled samples of both channels.
void HysteresisKernel(benchmark::State& state)
{
    karsvel::TapeHysteresis stage;
    stage.prepare(2 * hostRate);
    std::vector<double> left(64), right(64);
    const auto source = music(64, 2 * hostRate);
    for (auto _ : state)
    {
        for (size_t i = 0; i < 64; ++i)
            left[i] = right[i] = 6.0 * double(source[i]);
        double* channels[2] = {left.data(), right.data()};
        stage.process(channels, 2, 64);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["ns_per_host_frame"] = benchmark::Counter(double(state.iterations() * subBlock) * 1e-9,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(HysteresisKernel)->Unit(benchmark::kNanosecond);

// Two octave shifters (both channels) over one 32-sample sub-block per iteration; the frames fall every 512
// samples, so the average includes them. Argument: the second shifter's frame phase.
void OctaveShifterPair(benchmark::State& state)
{
    karsvel::OctaveShifter shifters[2];
    shifters[0].prepare(0);
    shifters[1].prepare(int(state.range(0)));
    const auto signal = music(48000, hostRate);
    size_t pos = 0;
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < subBlock; ++i)
        {
            sink += shifters[0].processSample(signal[pos]);
            sink += shifters[1].processSample(signal[pos]);
            pos = pos + 1 == signal.size() ? 0 : pos + 1;
        }
        benchmark::DoNotOptimize(sink);
    }
    state.counters["ns_per_host_frame"] = benchmark::Counter(double(state.iterations() * subBlock) * 1e-9,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(OctaveShifterPair)->ArgName("phase")->Arg(0)->Arg(256)->Unit(benchmark::kNanosecond);

// One analysis and synthesis frame of one shifter: the largest single piece of work in Octave mode.
void OctaveShifterFrame(benchmark::State& state)
{
    karsvel::OctaveShifter shifter;
    shifter.prepare(0);
    const auto signal = music(48000, hostRate);
    size_t pos = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < karsvel::OctaveShifter::hop - 1; ++i)
        {
            shifter.processSample(signal[pos]);
            pos = pos + 1 == signal.size() ? 0 : pos + 1;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(shifter.processSample(signal[pos])); // this sample runs the frame
    }
}
BENCHMARK(OctaveShifterFrame)->Unit(benchmark::kMicrosecond);

// The delay's cut filters on one sub-block of both channels, with both cuts on and settled (the defaults: 100 Hz and
// 8 kHz), and while both corners glide.
void WetCutSubBlock(benchmark::State& state)
{
    karsvel::WetCut cut;
    cut.lowTarget = 100.0f;
    cut.highTarget = 8000.0f;
    cut.prepare(hostRate);
    const bool gliding = state.range(0) != 0;
    const auto signal = music(subBlock, hostRate);
    std::vector<double> out(2 * subBlock);
    bool up = true;
    for (auto _ : state)
    {
        if (gliding && cut.low == cut.lowTarget)
        {
            cut.lowTarget = up ? 1000.0f : 100.0f;
            cut.highTarget = up ? 2000.0f : 8000.0f;
            up = !up;
        }
        cut.update(subBlock, false);
        for (int i = 0; i < subBlock; ++i)
        {
            out[size_t(2 * i)] = cut.process(double(signal[size_t(i)]), 0);
            out[size_t(2 * i + 1)] = cut.process(double(signal[size_t(i)]), 1);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns_per_host_frame"] = benchmark::Counter(double(state.iterations() * subBlock) * 1e-9,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(WetCutSubBlock)->ArgName("gliding")->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// A forward and an inverse transform of 4096 real points: the shifter's own FFT against the framework's.
void RealFftPair(benchmark::State& state)
{
    karsvel::RealFft fft;
    fft.prepare(12);
    auto frame = noise(4096, 1.0f, 3);
    std::vector<float> re(2049), im(2049);
    for (auto _ : state)
    {
        fft.forward(frame.data(), re.data(), im.data());
        fft.inverse(re.data(), im.data(), frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(RealFftPair)->Unit(benchmark::kMicrosecond);

void JuceFftPair(benchmark::State& state)
{
    juce::dsp::FFT fft(12);
    auto source = noise(4096, 1.0f, 3);
    std::vector<float> frame(8192);
    for (auto _ : state)
    {
        std::copy(source.begin(), source.end(), frame.begin());
        fft.performRealOnlyForwardTransform(frame.data(), true);
        fft.performRealOnlyInverseTransform(frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(JuceFftPair)->Unit(benchmark::kMicrosecond);
} // namespace

namespace
{
// The tape model's 2x oversampler round trip the engine runs around the model: one 32-sample sub-block of two
// channels up and back down per iteration.
void OversamplerRoundTrip(benchmark::State& state)
{
    karsvel::TapeOversampler os;
    os.prepare(32);
    juce::AudioBuffer<float> buffer(2, 32);
    buffer.clear();
    for (auto _ : state)
    {
        os.processSamplesUp(buffer.getArrayOfReadPointers(), 2, 32);
        benchmark::DoNotOptimize(os.getUpSampledChannel(0));
        os.processSamplesDown(buffer.getArrayOfWritePointers(), 2, 32);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_host_frame"] = benchmark::Counter(double(state.iterations() * 32) * 1e-9,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(OversamplerRoundTrip)->Unit(benchmark::kNanosecond);

// For comparison: the framework's oversampler it computes to the same bits.
void JuceOversamplerRoundTrip(benchmark::State& state)
{
    juce::dsp::Oversampling<float> os(2, 1, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    os.initProcessing(32);
    juce::AudioBuffer<float> buffer(2, 32);
    buffer.clear();
    for (auto _ : state)
    {
        juce::dsp::AudioBlock<float> block(buffer);
        auto up = os.processSamplesUp(block);
        benchmark::DoNotOptimize(up.getChannelPointer(0));
        os.processSamplesDown(block);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_host_frame"] = benchmark::Counter(double(state.iterations() * 32) * 1e-9,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(JuceOversamplerRoundTrip)->Unit(benchmark::kNanosecond);
} // namespace

BENCHMARK_MAIN();
