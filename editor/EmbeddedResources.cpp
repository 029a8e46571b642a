#include "editor/EmbeddedResources.h"

#include <BinaryData.h>

namespace karsvel::resources
{
juce::Typeface::Ptr makeTypeface()
{
    return juce::Typeface::createSystemTypefaceFor(BinaryData::ArchivoNarrowBold_ttf,
                                                   static_cast<size_t>(BinaryData::ArchivoNarrowBold_ttfSize));
}

juce::Image image(const char* resourceName)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource(resourceName, size);
    return image(data, size);
}

juce::Image image(const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};
    return juce::ImageCache::getFromMemory(data, size);
}

juce::String layoutText()
{
    // Read as UTF-8; a byte-order mark, should an editor of the file add one, is skipped.
    return juce::String::createStringFromData(BinaryData::layout_json, BinaryData::layout_jsonSize);
}
} // namespace karsvel::resources
