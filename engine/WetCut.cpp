#include "engine/WetCut.h"

namespace karsvel
{
void WetCut::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    clear();
    update(0, true);
}

void WetCut::update(int, bool) noexcept {}

void WetCut::clear() noexcept
{
    highPass.reset();
    lowPass.reset();
    low = lowTarget;
    high = highTarget;
    lowEnable = lowTarget > 20.2f ? 1.0f : 0.0f;
    highEnable = highTarget < 19800.0f ? 1.0f : 0.0f;
}
} // namespace karsvel
