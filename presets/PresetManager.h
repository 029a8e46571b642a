#pragma once

#include "presets/FactoryPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace karsvel::presets
{
// The preset model: the factory presets, the current preset with a snapshot of the values it had when it was loaded
// or saved, the parameters that preset loads leave alone ("locked"), and the user's preset files.
//
// `lock` guards currentName, currentIndex, currentFile, lockedIds and snapshot; code outside the manager that touches
// them takes it too. It is never held while a parameter changes or a file is read or written.
class PresetManager
{
public:
    using MigrateFunction = std::function<void(juce::XmlElement&, int)>;

    // One item of the preset list: a factory preset (factoryIndex 0 or more, no file) or a preset file.
    struct Entry
    {
        juce::String name;
        int factoryIndex = -1;
        juce::File file;
        juce::String group; // "Factory", "User", or the sibling product's full name
    };

    // What save() does when the file it would write already holds a preset other than the current one.
    enum class Existing
    {
        ask,     // fail with the question "<name>" already exists. Replace it?
        replace, // the user has agreed: write over it
    };

    static constexpr const char* fileExtension = ".karsvel-preset";

    PresetManager(juce::AudioProcessorValueTreeState& parameters, int stateVersion, MigrateFunction migrate,
                  const juce::String& product, const juce::StringArray& family, std::vector<FactoryPreset> factory);

    // Makes (name, factoryIndex, file) the current preset and snapshots the current values.
    void loaded(const juce::String& name, int factoryIndex, const juce::File& file);

    // The processor's ranged parameters, in the processor's order.
    std::vector<juce::RangedAudioParameter*> rangedParameters() const;

    // Whether a current preset exists and a parameter that presets control has moved since its snapshot.
    bool isModified() const;

    // Applies factory preset `index`: every unlocked parameter except "masterBypass" goes to the preset's value, or
    // its default where the preset lists none, in one host-visible change each. Does not call onChange.
    void loadFactory(int index);

    // Whether preset loads leave the parameter `id` alone.
    bool isLocked(const juce::String& id) const;

    // Locks the parameter `id` when it is unlocked, else unlocks it (removing every copy of it from the list); the
    // test and the change happen under one hold of `lock`, so two toggles racing each other never both see the old
    // state. Returns whether it is locked afterwards.
    bool toggleLocked(const juce::String& id);

    // The host's program list: the factory presets.
    int numPrograms() const;
    int currentProgram() const;
    void setCurrentProgram(int program);
    juce::String programName(int index) const;

    // The presets folder of a product (it need not exist).
    static juce::File folderFor(const juce::String& product);

    // Replaces the presets root for the whole process when its path is not empty. Nothing in the plug-in sets it.
    static juce::File& rootOverride();

    // Factory presets, then the own folder's files, then each sibling product's files. Built afresh on every call.
    std::vector<Entry> list() const;

    // The file name (without extension) for a typed preset name; may be empty.
    static juce::String legalName(const juce::String& typed);

    // The own folder's file that a save under this typed name writes; the empty file when the name has no legal
    // characters. The path is built from the folder and the legal name, never resolved from the typed text.
    juce::File fileFor(const juce::String& typed) const;

    // The current preset's file when it is an existing file of the own folder, else the empty file.
    juce::File currentUserFile() const;

    // The existing file that saving under this typed name would replace, when that is not the current preset's own
    // file; else the empty file. The preset bar asks "Replace preset" before saving over it.
    juce::File replaceTarget(const juce::String& typed) const;

    // Saves the current state as a preset of the own product; on success it becomes the current preset and onChange
    // is called. An existing file other than the current preset's is only written over with Existing::replace.
    juce::Result save(const juce::String& name, Existing existing = Existing::ask);

    // Deletes a preset file of the own folder and calls onChange. When it was the current preset there is none
    // afterwards; the parameters keep their values. A file already gone from the disk counts as deleted.
    juce::Result deletePreset(const Entry& entry);

    // Writes `target` whole or not at all: `write` fills a temporary file beside it, which then takes the target's
    // place. The temporary file is hidden and ends in ".saving", so no preset list shows it, not even one that a crash
    // left behind. False when anything fails; the target is then as it was.
    static bool writeThroughTemporary(const juce::File& target, const std::function<bool(juce::OutputStream&)>& write);

    // Loads a preset file of the own product or a sibling; true when loaded. Does not call onChange.
    bool loadFile(const juce::File& file);

    // Loads the previous (-1) or next (+1) loadable preset of the list and calls onChange.
    void step(int delta);

    // True while this thread applies the values of a preset load or of a restored state: a factory preset (from the
    // list, the arrows or the host's program change), a preset file, the host's state block. A parameter listener
    // that acts on the user's own turn of a control (the Ping-Pong width link) leaves these changes and their
    // gestures alone, so they apply exactly the values they carry.
    static bool isApplyingPresetValues();

    // Marks this thread as applying a preset's or a state's values for the object's lifetime; nests.
    class ApplyingPresetValues
    {
    public:
        ApplyingPresetValues();
        ~ApplyingPresetValues();

    private:
        JUCE_DECLARE_NON_COPYABLE(ApplyingPresetValues)
    };

    std::function<void()> onChange;

    // Called after a preset load or a restored state has applied its values (a factory preset from the list, the
    // arrows or the host's program change, a preset file, the host's state block), on the thread that applied them.
    std::function<void()> onValuesApplied;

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

    // Calls onValuesApplied when it is set.
    void valuesApplied() const;

private:
    void loadOwnState(juce::XmlElement state);
    void loadSiblingState(juce::XmlElement state);

    JUCE_DECLARE_NON_COPYABLE(PresetManager)
};
} // namespace karsvel::presets
