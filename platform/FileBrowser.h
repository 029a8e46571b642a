#pragma once

#include <juce_core/juce_core.h>

namespace karsvel::platform
{
// Shows a folder in the system's file browser (a file's parent folder when given a file). Returns at once; false when
// no browser could be started.
//
// On Linux the folder is handed to "xdg-open" as one argument of a program started directly, never through a shell:
// JUCE's own reveal builds a shell command line from the path, where a quote, "$" or "`" in a folder name would be
// read as shell syntax.
bool revealInFileBrowser(const juce::File& folder);
} // namespace karsvel::platform
