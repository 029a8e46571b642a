#pragma once

#include <juce_core/juce_core.h>

// The user's application-data folder ("Application Support" below it holds the presets, the window-size setting and
// the update-check cache). This is the one place the system reads it, so tests can point it elsewhere.
namespace karsvel::platform
{
// The folder under which "Application Support" lives. On Linux it is the folder JUCE reports as the user's
// application-data directory; the environment variable KARSVEL_APPDATA_ROOT, or an override set by
// setApplicationDataRoot, takes its place.
juce::File applicationDataRoot();

// "Application Support" below the root.
juce::File applicationSupport();

// Replaces the root for the rest of the process (an empty file restores the normal lookup).
void setApplicationDataRoot(const juce::File& root);
} // namespace karsvel::platform
