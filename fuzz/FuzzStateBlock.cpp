// Fuzzes the host state block reader: the bytes a host hands to setStateInformation.

#include "FuzzRig.h"

#include <cstddef>
#include <cstdint>

using karsvel::fuzz::fail;
using karsvel::fuzz::Rig;

namespace
{
struct Snapshot
{
    std::vector<float> normalised;
    juce::String name;
    int index;
    juce::File file;
    bool modified;
    juce::StringArray locked;
};

Snapshot snapshotOf(karsvel::presets::PresetManager& manager)
{
    Snapshot s;
    for (auto* p : manager.rangedParameters())
        s.normalised.push_back(p->getValue());
    s.modified = manager.isModified();
    const juce::ScopedLock sl(manager.lock);
    s.name = manager.currentName;
    s.index = manager.currentIndex;
    s.file = manager.currentFile;
    s.locked = manager.lockedIds;
    return s;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& rig = Rig::get();
    rig.reset();

    rig.processor.setStateInformation(data, int(juce::jmin(size, std::size_t(0x7fffffff))));
    rig.checkInvariants(false);

    // Whatever was restored survives being written and read back: same preset, flag and locked list, and values
    // equal up to the rounding of one more trip through the text.
    const auto before = snapshotOf(rig.manager);
    juce::MemoryBlock block;
    rig.processor.getStateInformation(block);
    rig.processor.setStateInformation(block.getData(), int(block.getSize()));
    const auto after = snapshotOf(rig.manager);

    if (after.name != before.name || after.index != before.index || after.file != before.file ||
        after.modified != before.modified || after.locked != before.locked)
        fail("round trip changed the preset identity", before.name + " / " + after.name);
    for (size_t i = 0; i < before.normalised.size(); ++i)
        if (std::abs(after.normalised[i] - before.normalised[i]) > 1.0e-5f)
            fail("round trip changed a value",
                 juce::String(before.normalised[i]) + " / " + juce::String(after.normalised[i]));
    return 0;
}
