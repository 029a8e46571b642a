#include "presets/FactoryPresets.h"

namespace karsvel::effects
{
std::vector<presets::FactoryPreset> delayPresets()
{
    // Only the default program until the factory table is filled in.
    return {presets::FactoryPreset{"Default", {}, {}, {}}};
}
} // namespace karsvel::effects
