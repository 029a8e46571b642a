#pragma once

#include "presets/FactoryPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace karsvel::presets
{
// The preset model: factory presets, the current preset and its snapshot, the locked parameters.
class PresetManager
{
public:
    using MigrateFunction = std::function<void(juce::XmlElement&, int)>;

    PresetManager(juce::AudioProcessorValueTreeState& parameters, int stateVersion, MigrateFunction migrate,
                  const juce::String& product, const juce::StringArray& family, std::vector<FactoryPreset> factory);

    // Makes (name, factoryIndex, file) the current preset and snapshots the current values.
    void loaded(const juce::String& name, int factoryIndex, const juce::File& file);

    std::function<void()> onChange;

    juce::AudioProcessorValueTreeState& parameters;
    const int stateVersion;
    const MigrateFunction migrate;
    const juce::String product;
    const juce::StringArray siblings;
    const std::vector<FactoryPreset> factory;

    juce::CriticalSection lock;
    juce::String currentName;
    int currentIndex = -1;
    juce::File currentFile;
    juce::StringArray lockedIds;
    std::vector<float> snapshot;

    JUCE_DECLARE_NON_COPYABLE(PresetManager)
};
} // namespace karsvel::presets
