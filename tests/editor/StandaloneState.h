#pragma once

// What the Standalone application saved of its plug-in's state when its window closed. Kept free of JUCE's headers
// (the Standalone test talks to Xlib, whose macros clash with JUCE's names).

#include <optional>
#include <string>

namespace karsvel::test
{
// The value, in the parameter's own units, that the settings file under `home` holds for parameter `id`; nothing
// when no settings file, no saved state or no such parameter is found.
std::optional<float> savedParameterValue(const std::string& home, const std::string& id);
} // namespace karsvel::test
