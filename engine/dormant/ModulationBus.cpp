/*
 * Prepares the modulation bus for a sample rate: sizes the short delay, snaps the delay glide and
 * every smoothed control to its target, restarts the drift from the same seed, prepares the three
 * modulators midway through the sequence and clears the scratch state.
 */
#include "engine/dormant/ModulationBus.h"

#include <cmath>

namespace karsvel::modulation
{
void ModulationBus::prepare(double sampleRate, std::array<BbdModulator, 3>& modulators)
{
    modSampleRate = sampleRate;
    modDelaySampleRate = sampleRate;
    // ceil(0.012 x 48000) + 4 = 580 samples.
    modDelayBuffer.setSize(int(std::ceil(0.012 * sampleRate)) + 4);
    for (int ch = 0; ch < 2; ++ch)
        modDelayGlide.current[ch] = modDelayGlide.target[ch];
    modDelayPair[0] = 0.0;
    modDelayPair[1] = 1.3;
    for (auto& control : modInputControls)
    {
        control.coefficient = onePoleForTime(0.03, sampleRate);
        control.snap();
    }
    modEnvelopeCoefficients[0] = onePoleForTime(0.004, sampleRate);
    modEnvelopeCoefficients[1] = onePoleForTime(0.18, sampleRate);
    modEnvelopeCoefficients[2] = onePoleForTime(0.008, sampleRate);
    // The same seed on every call yields the same drift points at any rate.
    modDrift.prepare(sampleRate, preparedDriftSeed);
    modGlide = onePoleForTime(0.05, sampleRate);
    for (auto& control : modVoiceControls)
    {
        control.coefficient = onePoleForTime(0.03, sampleRate);
        control.snap();
    }

    for (auto& modulator : modulators)
        modulator.prepare(sampleRate);

    for (auto& gain : modGains)
        gain.reset(sampleRate, 0.03);
    for (auto& control : modOutputControls)
    {
        control.coefficient = onePoleForTime(0.02, sampleRate);
        control.snap();
    }
    for (auto& cut : modCuts)
        cut.prepare(sampleRate);
    modScratch = {};
}
} // namespace karsvel::modulation
