#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace karsvel::presets
{
// A factory preset: its name and the (parameter identifier, value in the parameter's own units) pairs it sets.
struct FactoryPreset
{
    juce::String name;
    std::vector<std::pair<juce::String, float>> settings;
    juce::String category;
    juce::String alias;
};
} // namespace karsvel::presets

namespace karsvel::effects
{
// The factory presets of this edition, in program order.
std::vector<presets::FactoryPreset> delayPresets();
} // namespace karsvel::effects
