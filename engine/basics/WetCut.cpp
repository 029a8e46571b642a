#include "engine/basics/WetCut.h"

#include <algorithm>
#include <cmath>

namespace karsvel
{
namespace
{
// One step of a logarithmic glide towards `target` by the fraction k; settles within 0.1 %.
void glide(float& corner, float target, float k) noexcept
{
    corner = corner * std::pow(target / corner, k);
    if (std::fabs(std::log(corner / target)) < 0.001f)
        corner = target;
}

// Moves a fade towards `want` by `step`; fading out waits until the corner has arrived.
void fade(float& enable, float want, float step, bool arrived) noexcept
{
    if (enable < want)
        enable = std::min(enable + step, want);
    else if (arrived && enable > want)
        enable = std::max(enable - step, want);
}
} // namespace

void WetCut::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    stepLength = -1;
    highPass.reset();
    lowPass.reset();
    cornersFromTargets();
    update(0, true);
}

void WetCut::snapToTargets() noexcept
{
    cornersFromTargets();
    update(0, true);
}

void WetCut::reset() noexcept
{
    const bool lowMoves = low != lowTarget;
    const bool highMoves = high != highTarget;
    highPass.reset();
    lowPass.reset();
    cornersFromTargets();
    if (lowMoves)
        designHighPass();
    if (highMoves)
        designLowPass();
}

void WetCut::update(int numSamples, bool snap) noexcept
{
    if (numSamples != stepLength)
    {
        stepLength = numSamples;
        glideStep = float(1.0 - std::exp(-double(numSamples) / (0.03 * sampleRate))); // 30 ms time constant
        fadeStep = float(double(numSamples) / (0.02 * sampleRate));                   // a whole fade in 20 ms
    }

    const bool lowGliding = low != lowTarget;
    const bool highGliding = high != highTarget;
    if (lowGliding)
        glide(low, lowTarget, glideStep);
    if (highGliding)
        glide(high, highTarget, glideStep);

    // Switching a cut off glides its corner to the "Off" end first and fades it out after; switching it on fades it
    // in at once while the corner glides.
    fade(lowEnable, lowTarget > lowOffUpTo ? 1.0f : 0.0f, fadeStep, low == lowTarget);
    fade(highEnable, highTarget < highOffFrom ? 1.0f : 0.0f, fadeStep, high == highTarget);

    if (lowGliding || snap)
        designHighPass();
    if (highGliding || snap)
        designLowPass();
}

void WetCut::cornersFromTargets() noexcept
{
    low = lowTarget;
    high = highTarget;
    lowEnable = lowTarget > lowOffUpTo ? 1.0f : 0.0f;
    highEnable = highTarget < highOffFrom ? 1.0f : 0.0f;
}

void WetCut::designHighPass() noexcept
{
    highPass.setButterworthHighPass(double(low), sampleRate);
}

void WetCut::designLowPass() noexcept
{
    lowPass.setButterworthLowPass(std::min(0.45 * sampleRate, double(high)), sampleRate);
}
} // namespace karsvel
