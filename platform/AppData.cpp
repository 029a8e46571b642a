/*
 * Resolves the application-data root in order: an override set through setApplicationDataRoot,
 * then an absolute path in KARSVEL_APPDATA_ROOT, then JUCE's user application-data folder.
 * applicationSupport builds on that root. The override sits behind a lock so readers and setters
 * on different threads see a whole value.
 */
#include "platform/AppData.h"

namespace karsvel::platform
{
namespace
{
juce::CriticalSection& overrideLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::File& overrideRoot()
{
    static juce::File root;
    return root;
}
} // namespace

juce::File applicationDataRoot()
{
    {
        const juce::ScopedLock sl(overrideLock());
        // An empty file stands for no override, so setting one restores the lookup below; a
        // relative environment path is ignored too.
        if (overrideRoot() != juce::File())
            return overrideRoot();
    }

    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable("KARSVEL_APPDATA_ROOT", {});
    if (fromEnvironment.isNotEmpty() && juce::File::isAbsolutePath(fromEnvironment))
        return juce::File(fromEnvironment);

    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
}

juce::File applicationSupport()
{
    return applicationDataRoot().getChildFile("Application Support");
}

void setApplicationDataRoot(const juce::File& root)
{
    const juce::ScopedLock sl(overrideLock());
    overrideRoot() = root;
}
} // namespace karsvel::platform
