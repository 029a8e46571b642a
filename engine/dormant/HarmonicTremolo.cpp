/*
 * Holds the setup state of a two-band tremolo: prepare designs the Butterworth split at the stored
 * crossover target and starts the depth, balance and drive ramps, setTargets records rate, shape
 * and gain targets or locks the phase to the host grid, and reset clears the filters and phase.
 */
#include "engine/dormant/HarmonicTremolo.h"

#include <cmath>

namespace karsvel
{
void HarmonicTremolo::prepare(double sampleRate) noexcept
{
    tremoloSampleRate = sampleRate;
    // The split uses the last crossover target, so a target set before prepare carries into the
    // filters.
    tremoloCrossoverHz = tremoloCrossoverTarget;
    for (int k = 0; k < 2; ++k)
    {
        tremoloLowPass[k].setButterworthLowPass(tremoloCrossoverHz, tremoloSampleRate);
        tremoloHighPass[k].setButterworthHighPass(tremoloCrossoverHz, tremoloSampleRate);
        tremoloLowPass[k].reset();
        tremoloHighPass[k].reset();
    }
    tremoloPhase = 0.0;
    tremoloGlide = onePoleForTime(0.05, tremoloSampleRate);
    tremoloDepthGain.reset(tremoloSampleRate, 0.03);
    tremoloBalanceGain.reset(tremoloSampleRate, 0.03);
    tremoloDriveGain.reset(tremoloSampleRate, 0.03);
}

void HarmonicTremolo::setTargets(const Targets& targets, bool snap) noexcept
{
    setSmoother(tremoloDepthGain, targets.depth, snap);
    // Cycles per sample: 2 Hz at 48000 Hz gives about 4.17e-5.
    tremoloPhaseIncrementTarget = targets.rateHz / tremoloSampleRate;
    if (snap)
        tremoloPhaseIncrement = tremoloPhaseIncrementTarget;

    tremoloShapeAmount = targets.shape;
    tremoloStereoAmount = targets.stereo;
    tremoloCrossoverTarget = targets.crossoverHz;
    setSmoother(tremoloBalanceGain, targets.balance, snap);
    setSmoother(tremoloDriveGain, targets.drive, snap);

    // A host position that is not a number leaves the free-running phase alone.
    if (targets.locksToGrid && std::isfinite(targets.gridCycles))
    {
        // Fractional cycles: 3.25 gives 0.25 and -0.25 gives 0.75; a tiny negative position such
        // as -1e-20 rounds to exactly 1.0, which becomes 0.
        const double phase = targets.gridCycles - std::floor(targets.gridCycles);
        tremoloPhase = phase < 1.0 ? phase : 0.0;
        tremoloPhaseIncrement = tremoloPhaseIncrementTarget;
    }

    setSmoother(tremoloOnGain, targets.on, snap);
}

void HarmonicTremolo::reset() noexcept
{
    for (int k = 0; k < 2; ++k)
    {
        tremoloLowPass[k].reset();
        tremoloHighPass[k].reset();
    }
    tremoloPhase = 0.0;
}
} // namespace karsvel
