/*
 * Sets up and steps the reverb bus's state. prepare fixes the rate-derived coefficients and
 * restarts the drift from its fixed seed. setTargets feeds the six gain smoothers, advance moves
 * them through each sub-block, and reset repeats only the silent-state part of preparation.
 */
#include "engine/dormant/ReverbBus.h"

namespace karsvel
{
void ReverbBus::prepare(double sampleRate) noexcept
{
    reverbBusSampleRate = sampleRate;
    reverbBusBandCoefficients[0] = onePoleForFrequency(5500.0, sampleRate);
    reverbBusBandCoefficients[1] = onePoleForFrequency(35.0, sampleRate);
    for (auto& smoother : reverbBusSmoothers)
        smoother.coefficient = onePoleForTime(0.02, sampleRate);
    reverbDrift.prepare(sampleRate, preparedDriftSeed);
    reverbBusGlide = onePoleForTime(0.05, sampleRate);
    reverbDuckEnvelope = 0.0f;
    clearState();
}

void ReverbBus::clearState() noexcept
{
    reverbBusLevel = 0.1;
    reverbBusLevels.fill(0.1);
    for (auto& smoother : reverbBusSmoothers)
        smoother.snap();
    reverbDrift.phase = 0.0;
    reverbDrift.rate = double(reverbDrift.rateSource);
    reverbBusScratch = {};
}

void ReverbBus::setTargets(const Targets& targets, bool snap) noexcept
{
    setSmoother(plateWeight, targets.plateWeight, snap);
    setSmoother(hallWeight, targets.hallWeight, snap);
    setSmoother(roomWeight, targets.roomWeight, snap);
    setSmoother(reverbOnGain, targets.on, snap);
    setSmoother(reverbMixGain, targets.mix, snap);
    // The duck level is stored as given, without a smoother, so a new value takes effect in one
    // step.
    reverbDuckDb = targets.duckDb;
    setSmoother(reverbWidthGain, targets.width, snap);
}

void ReverbBus::advance(int numSamples) noexcept
{
    reverbOnGain.skip(numSamples);
    reverbMixGain.skip(numSamples);
    plateWeight.skip(numSamples);
    hallWeight.skip(numSamples);
    roomWeight.skip(numSamples);
    reverbWidthGain.skip(numSamples);
}

void ReverbBus::reset() noexcept
{
    reverbDuckEnvelope = 0.0f;
    clearState();
    // Unlike prepare, the drift is not reseeded here; clearState has already zeroed its phase.
    reverbDrift.drawPoints();
}
} // namespace karsvel
