/*
 * Searches each "*.settings" file below `home`, recursively, for a "filterState" entry, decodes
 * its base64 "val" into the processor's binary XML state, and reads the "value" of the child whose
 * "id" matches; a file failing any step is skipped, and the first match found wins.
 */
#include "editor/StandaloneState.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace karsvel::test
{
std::optional<float> savedParameterValue(const std::string& home, const std::string& id)
{
    const auto files = juce::File(juce::String(home)).findChildFiles(juce::File::findFiles, true, "*.settings");
    for (const auto& file : files)
    {
        const auto settings = juce::XmlDocument::parse(file);
        if (settings == nullptr)
            continue;
        const auto* entry = settings->getChildByAttribute("name", "filterState");
        if (entry == nullptr)
            continue;

        juce::MemoryBlock block;
        if (!block.fromBase64Encoding(entry->getStringAttribute("val")))
            continue;
        // The decoded block is the binary form written by the processor's state saving, so it is
        // turned back into XML here.
        const auto state = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
        if (state == nullptr)
            continue;
        if (const auto* parameter = state->getChildByAttribute("id", juce::String(id)))
            return static_cast<float>(parameter->getDoubleAttribute("value"));
    }
    // Reached when no file held the parameter, including when no settings file exists.
    return std::nullopt;
}
} // namespace karsvel::test
