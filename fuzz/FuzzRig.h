#pragma once

// What both fuzz targets share: the plug-in's parameter tree and preset model in a processor without effect sections,
// an application-data root in a temporary folder, a fixed starting state for every input, and the checks that must
// hold whatever the input was.

#include "engine/shell/ParameterIds.h"
#include "engine/shell/PluginProcessor.h"
#include "platform/AppData.h"
#include "platform/ScratchFolder.h"
#include "presets/PresetManager.h"
#include "presets/State.h"
#include "presets/UntrustedXml.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace karsvel::fuzz
{
// Stops the run with a message; libFuzzer keeps the input that got here.
[[noreturn]] inline void fail(const char* what, const juce::String& detail = {})
{
    std::fprintf(stderr, "fuzz check failed: %s %s\n", what, detail.toRawUTF8());
    std::abort();
}

// The processor's parameter layout and a preset manager made as the processor makes its own (its state and program
// functions forward to the same calls).
class StateProcessor final : public juce::AudioProcessor
{
public:
    StateProcessor()
        : parameters(*this, nullptr, "Parameters", KarsvelEffectsAudioProcessor::createParameterLayout()),
          presetManager(parameters, 13, &state::migrateSettings, "Karsvel Tape Delay",
                        {"Karsvel Effects", "Karsvel Tape Delay", "Karsvel Reverb", "Karsvel Harmonic Tremolo",
                         "Karsvel Modulation"},
                        effects::delayPresets())
    {
        presetManager.loaded(presetManager.factory.front().name, 0, {});
    }

    const juce::String getName() const override { return "fuzz"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return presetManager.numPrograms(); }
    int getCurrentProgram() override { return presetManager.currentProgram(); }
    void setCurrentProgram(int index) override { presetManager.setCurrentProgram(index); }
    const juce::String getProgramName(int index) override { return presetManager.programName(index); }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override { state::writeHostState(presetManager, destData); }
    void setStateInformation(const void* data, int size) override
    {
        state::restoreHostState(presetManager, data, size);
    }

    juce::AudioProcessorValueTreeState parameters;
    presets::PresetManager presetManager;
};

class Rig
{
public:
    // One per process, made on first use and never destroyed (the fuzzer ends the process).
    static Rig& get()
    {
        static Rig* rig = new Rig();
        return *rig;
    }

    // The state every input starts from: "Dub Echo" with the bypass on and "delayMix" locked at 77.
    void reset() { processor.setStateInformation(baseline.getData(), int(baseline.getSize())); }

    float lockedMix() const { return 77.0f; }

    // What must hold after any input: every value finite and inside its range, the bypass and the locked parameter
    // where they were (when `fromPreset`), the locked list short and without repeats, and the tree's state holding
    // one "PARAM" per identifier and none of the block's preset attributes.
    void checkInvariants(bool fromPreset)
    {
        for (auto* p : manager.rangedParameters())
        {
            const float normalised = p->getValue();
            const float v = processor.parameters.getRawParameterValue(p->paramID)->load();
            const auto& range = p->getNormalisableRange();
            if (!std::isfinite(normalised) || normalised < 0.0f || normalised > 1.0f || !std::isfinite(v) ||
                v < range.start || v > range.end)
                fail("value out of range", p->paramID + " " + juce::String(v));
        }

        if (fromPreset)
        {
            if (value(ids::masterBypass) != 1.0f)
                fail("a preset moved the bypass");
            if (value(ids::delayMix) != lockedMix())
                fail("a preset moved a locked parameter");
        }

        juce::StringArray locked;
        {
            const juce::ScopedLock sl(manager.lock);
            locked = manager.lockedIds;
        }
        auto unique = locked;
        unique.removeDuplicates(false);
        if (locked.size() > state::maxLockedIds || unique.size() != locked.size())
            fail("locked list", locked.joinIntoString(","));

        const auto tree = processor.parameters.copyState();
        for (auto* attribute : {"preset", "presetModified", "locked"})
            if (tree.hasProperty(attribute))
                fail("preset attribute in the tree", attribute);
        std::set<juce::String> ids;
        for (const auto& child : tree)
            if (!child.hasType("PARAM") || !ids.insert(child["id"].toString()).second)
                fail("tree child", child.getType().toString() + " " + child["id"].toString());
    }

    float value(const char* id) const { return processor.parameters.getRawParameterValue(id)->load(); }

    juce::File scratchPresetFile() const
    {
        return presets::PresetManager::folderFor(manager.product).getChildFile("input.karsvel-preset");
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser =
        std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    // The root is in place before the processor (and its preset manager) exists.
    juce::File root = makeRoot();

public:
    StateProcessor processor;
    presets::PresetManager& manager = processor.presetManager;

private:
    juce::MemoryBlock baseline;

    Rig()
    {
        std::atexit([] { get().root.deleteRecursively(); });

        // A user preset and a sibling's, so that preset names in blocks can find files.
        manager.loadFactory(8);
        manager.save("Mine");
        const auto sibling = presets::PresetManager::folderFor("Karsvel Reverb").getChildFile("Hall.karsvel-preset");
        sibling.getParentDirectory().createDirectory();
        sibling.replaceWithText("<KarsvelPreset product=\"Karsvel Reverb\"><Parameters stateVersion=\"13\">"
                                "<PARAM id=\"delayMix\" value=\"40\"/></Parameters></KarsvelPreset>");

        manager.loadFactory(4);
        setValue(ids::masterBypass, 1.0f);
        setValue(ids::delayMix, lockedMix());
        {
            const juce::ScopedLock sl(manager.lock);
            manager.lockedIds.add(ids::delayMix);
        }
        processor.getStateInformation(baseline);
    }

    static juce::File makeRoot()
    {
        const auto folder = platform::makeScratchFolder("karsvel-fuzz-root");
        platform::setApplicationDataRoot(folder);
        return folder;
    }

    void setValue(const char* id, float v)
    {
        auto* p = processor.parameters.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(v));
    }
};
} // namespace karsvel::fuzz
