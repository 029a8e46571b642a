/*
 * prepare() and reset() settle the corners and enable fades on their targets, while update()
 * leaves them unchanged.
 */
#include "engine/WetCut.h"

namespace karsvel
{
void WetCut::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    highPass.reset();
    lowPass.reset();
    snapToTargets();
}

void WetCut::update(int, bool) noexcept {}

void WetCut::reset() noexcept
{
    highPass.reset();
    lowPass.reset();
    snapToTargets();
}

void WetCut::snapToTargets() noexcept
{
    low = lowTarget;
    high = highTarget;
    // A cut counts as on only above 20.2 Hz for the low cut, or below 19800 Hz for the high cut.
    lowEnable = lowTarget > 20.2f ? 1.0f : 0.0f;
    highEnable = highTarget < 19800.0f ? 1.0f : 0.0f;
}
} // namespace karsvel
