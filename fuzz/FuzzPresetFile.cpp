// Fuzzes the preset file reader: the text of a file in the presets folder, loaded as the preset bar loads it.

#include "FuzzRig.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

using karsvel::fuzz::fail;
using karsvel::fuzz::Rig;

namespace
{
int depthOf(const juce::XmlElement& e)
{
    int deepest = 0;
    for (auto* child : e.getChildIterator())
        deepest = juce::jmax(deepest, depthOf(*child));
    return deepest + 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& rig = Rig::get();
    rig.reset();

    // The text check lets nothing through that the parser nests deeper than allowed.
    if (auto xml = karsvel::state::parseUntrustedXml(data, size))
        if (depthOf(*xml) > karsvel::state::maxXmlNesting)
            fail("nesting beyond the limit");

    const auto file = rig.scratchPresetFile();
    {
        // Plain stdio: JUCE's file stream syncs to disk on every flush, which would slow each run a hundredfold.
        std::FILE* out = std::fopen(file.getFullPathName().toRawUTF8(), "wb");
        const bool written = out != nullptr && std::fwrite(data, 1, size, out) == size;
        if (out == nullptr || std::fclose(out) != 0 || !written)
            fail("cannot write the input file");
    }

    if (rig.manager.loadFile(file))
    {
        const juce::ScopedLock sl(rig.manager.lock);
        if (rig.manager.currentFile != file || rig.manager.currentIndex != -1)
            fail("loaded file is not the current preset");
    }
    if (rig.manager.isModified())
        fail("a preset reads as modified right after loading");
    rig.checkInvariants(true);
    return 0;
}
