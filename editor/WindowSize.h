#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <optional>

// The editor window's size: 100, 125 or 150 %, chosen from the preset bar's "Size" menu and remembered for every
// instance of the plug-in in a small settings file; when nothing valid is stored, the width of the primary display
// decides.
namespace karsvel::window
{
// The sizes a user can choose, in percent (100 % shows one layout unit as 0.75 pixels).
inline constexpr std::array<int, 3> choices{100, 125, 150};

// The settings file's key for the chosen size: an integer percentage written as decimal text.
inline constexpr const char* sizeKey = "windowSize";

// True for 100, 125 and 150.
bool isChoice(int percent);

// The process's settings file: "Karsvel DSP/Settings.xml" under the application-data folder's "Application Support"
// (platform/AppData.h), in the properties file's XML format, saved 3 s after a change. Made on the first call and
// shared by every editor of the process; when the application-data root has moved since (only tests move it), the
// file of the new root takes its place. Message thread.
juce::PropertiesFile& settings();

// Where the settings file lives under the current application-data root.
juce::File settingsFile();

// The stored size: the integer at the start of the stored text, 0 when the key is missing or has no leading number.
int storedPercent(const juce::PropertiesFile& file);

// Narrowest user area of the primary display that opens the window at 125 % by default: wide enough for the window
// at 125 % (W x 0.75 x 1.25 pixels) and 120 pixels beside it; 1620 for a 1600-unit layout.
double widthFor125(double layoutWidth);

// The size to open at: the stored size when it is one of the choices; otherwise 125 when the primary display's user
// area is at least widthFor125(layoutWidth) wide, else 100 (also with no display). The display's default is never
// written back.
int choosePercent(int stored, std::optional<int> displayWidth, double layoutWidth);
} // namespace karsvel::window
