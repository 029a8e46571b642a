/*
 * Opens a folder in the system file browser: on Linux and BSD by launching xdg-open on it,
 * elsewhere through JUCE's reveal, which always counts as success.
 */
#include "platform/FileBrowser.h"

#include "platform/Launch.h"

namespace karsvel::platform
{
bool revealInFileBrowser(const juce::File& folder)
{
#if JUCE_LINUX || JUCE_BSD
    const auto shown = folder.isDirectory() ? folder : folder.getParentDirectory();
    if (!shown.isDirectory())
        return false;
    return launchDetached({"xdg-open"}, shown.getFullPathName().toStdString());
#else
    folder.revealToUser();
    return true;
#endif
}
} // namespace karsvel::platform
