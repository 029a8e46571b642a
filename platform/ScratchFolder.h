#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// A fresh, empty folder under the temporary directory for tests and tools, created atomically so processes running
// side by side never share one.
namespace karsvel::platform
{
inline juce::File makeScratchFolder(const juce::String& prefix)
{
    auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                       .getChildFile(prefix + "-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return juce::File(juce::String(pattern));
}
} // namespace karsvel::platform
