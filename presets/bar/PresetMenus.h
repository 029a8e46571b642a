#pragma once

#include "presets/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

// The preset bar's two pop-up menus, built from plain data so that what they offer can be read back item by item.
namespace karsvel::presets
{
// The manager's current preset as copied under its lock, with its modified state.
struct CurrentPreset
{
    juce::String name; // empty: there is none
    int index = -1;    // factory index, -1 for a file or a name without a file
    juce::File file;
    bool modified = false;
};

// Whether a list entry is the current preset: the factory preset of the current index, or the current preset's file
// while no factory preset is current. Files are compared as the file system compares their names, so on Linux "Foo"
// and "foo" are two presets.
bool isCurrentEntry(const PresetManager::Entry& entry, const CurrentPreset& current);

// The category of factory preset `index`; empty when it has none or the index is out of range.
juce::String categoryOf(const std::vector<FactoryPreset>& factory, int index);

// The list of every preset: entry i has the item id i + 1 and is ticked when current. Factory presets with a
// category go into a sub-menu of that category; the others come under the headers "Factory presets", "User" and
// "From " followed by a sibling product's name, in the order of the entries.
juce::PopupMenu buildListMenu(const std::vector<PresetManager::Entry>& entries,
                              const std::vector<FactoryPreset>& factory, const CurrentPreset& current);

// Item ids of the "···" menu. A size item's id is sizeItemBase plus its percentage.
namespace menuItem
{
constexpr int saveAs = 1;
constexpr int deleteCurrent = 2;
constexpr int showFolder = 3;
constexpr int version = 4;
constexpr int sizeItemBase = 100;
} // namespace menuItem

// The window sizes the "Size" sub-menu offers, in percent.
constexpr int windowSizes[] = {100, 125, 150};

struct MainMenuState
{
    juce::String versionLine;                       // empty: no version line
    std::optional<PresetManager::Entry> userPreset; // the current preset when it is a file of the own folder
    bool offersSizes = false;                       // a size callback is installed
    int sizePercent = 100;                          // the size the sub-menu ticks
};

// The "···" menu: the version line (disabled), "Save as...", the delete item, "Show presets folder" and the "Size"
// sub-menu.
juce::PopupMenu buildMainMenu(const MainMenuState& state);
} // namespace karsvel::presets
