#pragma once

#include "TestSupport.h"

#include "engine/shell/ParameterIds.h"
#include "presets/PresetManager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace karsvel::test
{
// A processor and helpers to read and set its preset model.
struct ProcessorRig
{
    std::unique_ptr<KarsvelEffectsAudioProcessor> processor = std::make_unique<KarsvelEffectsAudioProcessor>();
    presets::PresetManager& manager = processor->presetManager;
    int changeCalls = 0;

    ProcessorRig()
    {
        manager.onChange = [this] { ++changeCalls; };
    }

    // A parameter's value in its own units.
    float value(const juce::String& id) const { return processor->parameters.getRawParameterValue(id)->load(); }

    float defaultOf(const juce::String& id) const
    {
        auto* p = processor->parameters.getParameter(id);
        return p->convertFrom0to1(p->getDefaultValue());
    }

    void set(const juce::String& id, float v) { setParameter(processor->parameters, id, v); }

    std::map<juce::String, float> allValues() const
    {
        std::map<juce::String, float> values;
        for (auto* p : manager.rangedParameters())
            values[p->paramID] = value(p->paramID);
        return values;
    }

    juce::File ownFolder() const { return presets::PresetManager::folderFor(manager.product); }

    juce::String currentName() const
    {
        const juce::ScopedLock sl(manager.lock);
        return manager.currentName;
    }

    int currentIndex() const
    {
        const juce::ScopedLock sl(manager.lock);
        return manager.currentIndex;
    }

    juce::File currentFile() const
    {
        const juce::ScopedLock sl(manager.lock);
        return manager.currentFile;
    }

    juce::StringArray lockedIds() const
    {
        const juce::ScopedLock sl(manager.lock);
        return manager.lockedIds;
    }

    void lock(const juce::String& id)
    {
        const juce::ScopedLock sl(manager.lock);
        manager.lockedIds.addIfNotAlreadyThere(id);
    }

    juce::MemoryBlock stateBlock()
    {
        juce::MemoryBlock block;
        processor->getStateInformation(block);
        return block;
    }

    void restore(const juce::MemoryBlock& block)
    {
        processor->setStateInformation(block.getData(), int(block.getSize()));
    }
};

struct AppDataHolder
{
    ScopedAppDataRoot appData;
};

// A processor with a temporary application-data root (made first, removed last); the presets folders live below it.
struct PresetFixture : ::testing::Test, AppDataHolder, ProcessorRig
{
};

// A host state block holding the given XML text, as JUCE frames it.
inline juce::MemoryBlock blockFromText(const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeInt(0x21324356);
    out.writeInt(int(xmlText.getNumBytesAsUTF8()));
    out.write(xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte(0);
    out.flush();
    return block;
}

// The XML text of a host state block.
inline juce::String textOfBlock(const juce::MemoryBlock& block)
{
    if (block.getSize() < 9)
        return {};
    return juce::String::fromUTF8(static_cast<const char*>(block.getData()) + 8, int(block.getSize()) - 9);
}

// Writes text to a file exactly as given (no line-end conversion).
inline void writeText(const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithText(text, false, false, "\n"));
}

// A preset file document: root "KarsvelPreset" with the given product and name and a "Parameters" element holding
// the given (id, value text) pairs.
inline juce::String presetText(const juce::String& product, const juce::String& name, const juce::String& version,
                               std::initializer_list<std::pair<const char*, const char*>> params)
{
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KarsvelPreset product=\"" + product + "\"";
    if (name.isNotEmpty())
        text << " name=\"" << name << "\"";
    text << ">\n  <Parameters";
    if (version.isNotEmpty())
        text << " stateVersion=\"" << version << "\"";
    text << ">\n";
    for (const auto& [id, v] : params)
        text << "    <PARAM id=\"" << id << "\" value=\"" << v << "\"/>\n";
    text << "  </Parameters>\n</KarsvelPreset>\n";
    return text;
}
} // namespace karsvel::test
