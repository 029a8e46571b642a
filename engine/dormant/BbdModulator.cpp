#include "engine/dormant/BbdModulator.h"

#include <algorithm>
#include <cmath>

namespace karsvel::modulation
{
namespace
{
constexpr double filterHz = 9500.0;
// Phase offsets of the four drift oscillators at a reset.
constexpr double driftPhases[BbdModulator::driftCount] = {0.0, 0.5, 0.25, 0.75};

// Time constant of each smoothed control: records 0-6 20 ms, 7-10 80 ms, 11-14 50 ms.
double controlTau(int index) noexcept
{
    return index < 7 ? 0.02 : (index < 11 ? 0.08 : 0.05);
}
} // namespace

BbdModulator::BbdModulator()
{
    for (int d = 0; d < driftCount; ++d)
        drifts[d].state = driftSeeds[d];
}

void BbdModulator::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    delaySampleRate = newSampleRate;
    bufferLength = int(std::ceil(0.05 * sampleRate)) + 8;
    for (auto& buffer : buffers)
        buffer.assign(size_t(bufferLength), 0.0f);

    envelopeCoefficients[0] = onePoleForTime(0.01, sampleRate);
    envelopeCoefficients[1] = onePoleForTime(0.08, sampleRate);
    smoothing = onePoleForTime(0.012, sampleRate);

    // Five identical low-pass sections, alpha = sin(w) / 1.414.
    for (auto& filter : filters)
        filter.setLowPass(std::min(0.45 * sampleRate, filterHz), sampleRate, 1.414);

    for (int d = 0; d < driftCount; ++d)
    {
        auto& drift = drifts[d];
        drift.sampleRate = sampleRate;
        drift.step = 1.0 / (0.7 * sampleRate);
        drift.glide = onePoleForTime(0.05, sampleRate);
        drift.state = driftSeeds[d];
    }

    for (int i = 0; i < controlCount; ++i)
        controls[size_t(i)].coefficient = onePoleForTime(controlTau(i), sampleRate);

    // The lines, filters, drift histories and phases start from rest.
    reset();
}

void BbdModulator::reset() noexcept
{
    for (auto& buffer : buffers)
        std::fill(buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
    for (auto& filter : filters)
        filter.reset();
    std::fill(std::begin(filterHistory), std::end(filterHistory), 0.0);

    // Each drift oscillator continues its generator: two draws make its current and next point.
    for (int d = 0; d < driftCount; ++d)
    {
        auto& drift = drifts[d];
        std::fill(std::begin(drift.history), std::end(drift.history), 0.0);
        drift.segment = 0.0;
        Xorshift32 generator{drift.state};
        drift.points[0] = double(generator.next());
        drift.points[1] = double(generator.next());
        drift.state = generator.state;
        drift.rate = double(drift.rateSource);
        drift.phase = driftPhases[d];
    }

    feedbackState = 0.0;
    for (auto& control : controls)
        control.snap();
}
} // namespace karsvel::modulation
