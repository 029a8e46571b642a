#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

static void BM_JuceFft4096(benchmark::State& state)
{
    juce::dsp::FFT fft(12);
    std::vector<float> frame(8192);
    juce::Random r(1);
    for (auto _ : state)
    {
        for (int i = 0; i < 4096; ++i)
            frame[size_t(i)] = r.nextFloat() - 0.5f;
        fft.performRealOnlyForwardTransform(frame.data(), true);
        fft.performRealOnlyInverseTransform(frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_JuceFft4096);
BENCHMARK_MAIN();
