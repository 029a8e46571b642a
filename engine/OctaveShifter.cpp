/*
 * Holds no state: `prepare` and `reset` do nothing, and every sample returns 0.
 */
#include "engine/OctaveShifter.h"

namespace karsvel
{
void OctaveShifter::prepare(int) {}

void OctaveShifter::reset() noexcept {}

float OctaveShifter::processSample(float) noexcept
{
    return 0.0f;
}
} // namespace karsvel
