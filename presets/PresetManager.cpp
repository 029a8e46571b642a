#include "presets/PresetManager.h"

namespace karsvel::presets
{
namespace
{
juce::StringArray withoutProduct(juce::StringArray family, const juce::String& product)
{
    family.removeString(product);
    return family;
}
} // namespace

PresetManager::PresetManager(juce::AudioProcessorValueTreeState& tree, int version, MigrateFunction migration,
                             const juce::String& productName, const juce::StringArray& family,
                             std::vector<FactoryPreset> factoryPresets)
    : parameters(tree), stateVersion(version), migrate(std::move(migration)), product(productName),
      siblings(withoutProduct(family, productName)), factory(std::move(factoryPresets))
{
}

void PresetManager::loaded(const juce::String& name, int factoryIndex, const juce::File& file)
{
    const juce::ScopedLock sl(lock);
    currentName = name;
    currentIndex = factoryIndex;
    currentFile = factoryIndex >= 0 ? juce::File() : file;
    snapshot.clear();
    for (auto* p : parameters.processor.getParameters())
        snapshot.push_back(p->getValue());
}
} // namespace karsvel::presets
