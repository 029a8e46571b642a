#include "engine/OctaveShifter.h"

namespace karsvel
{
void OctaveShifter::prepare() {}

void OctaveShifter::clear() noexcept {}

float OctaveShifter::processSample(float) noexcept
{
    return 0.0f;
}
} // namespace karsvel
