/*
 * Builds the bar's two pop-up menus from plain data and never from the manager itself.
 * buildListMenu walks the entries once. It gives entry i the id i + 1, ticks the current one
 * through isCurrentEntry, and holds categorized factory presets in per-category sub-menus until a
 * non-factory group begins or the list ends. buildMainMenu takes every item's id, text, enabled
 * and ticked state from a MainMenuState alone.
 */
#include "presets/bar/PresetMenus.h"

#include <algorithm>
#include <utility>

namespace karsvel::presets
{
bool isCurrentEntry(const PresetManager::Entry& entry, const CurrentPreset& current)
{
    // With no current name nothing is ticked, whatever index or file the copy still holds.
    if (current.name.isEmpty())
        return false;
    if (entry.factoryIndex >= 0)
        return entry.factoryIndex == current.index;
    // A file entry needs a non-factory current preset and a file that is set, so two default Files
    // never match.
    return current.index < 0 && entry.file != juce::File() && entry.file == current.file;
}

juce::String categoryOf(const std::vector<FactoryPreset>& factory, int index)
{
    if (juce::isPositiveAndBelow(index, int(factory.size())))
        return factory[size_t(index)].category;
    return {};
}

namespace
{
juce::String headerFor(const juce::String& group)
{
    if (group == "Factory")
        return "Factory presets";
    if (group == "User")
        return "User";
    return "From " + group;
}
} // namespace

juce::PopupMenu buildListMenu(const std::vector<PresetManager::Entry>& entries,
                              const std::vector<FactoryPreset>& factory, const CurrentPreset& current)
{
    juce::PopupMenu menu;
    const auto currentCategory = categoryOf(factory, current.index);

    // Category sub-menus wait here, in the order their categories first appear, until the list moves past the
    // factory presets (or ends).
    std::vector<std::pair<juce::String, juce::PopupMenu>> pending;
    const auto addPending = [&]
    {
        for (auto& [category, subMenu] : pending)
            menu.addSubMenu(category, subMenu, true, nullptr, category == currentCategory && !current.modified);
        pending.clear();
    };

    juce::String group;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        // Ids start at 1 because a dismissed JUCE menu returns 0, so the chosen id minus 1 indexes
        // entries.
        const int id = int(i) + 1;
        const bool ticked = isCurrentEntry(entry, current);

        const auto category = entry.factoryIndex >= 0 ? categoryOf(factory, entry.factoryIndex) : juce::String();
        if (category.isNotEmpty())
        {
            auto it = std::find_if(pending.begin(), pending.end(), [&](const auto& p) { return p.first == category; });
            if (it == pending.end())
                it = pending.insert(pending.end(), {category, juce::PopupMenu()});
            it->second.addItem(id, entry.name, true, ticked);
            continue;
        }

        if (entry.group != group)
        {
            group = entry.group;
            // Pending sub-menus wait past the factory header, so they follow the uncategorized
            // factory items. For example [factory in Bass, factory without category, user Foo]
            // gives the Factory presets header, item 2, sub-menu Bass holding item 1, the User
            // header, then item 3.
            if (group != "Factory")
                addPending();
            menu.addSectionHeader(headerFor(group));
        }
        menu.addItem(id, entry.name, true, ticked);
    }
    addPending();
    return menu;
}

juce::PopupMenu buildMainMenu(const MainMenuState& state)
{
    juce::PopupMenu menu;
    if (state.versionLine.isNotEmpty())
    {
        menu.addItem(menuItem::version, state.versionLine, false, false);
        menu.addSeparator();
    }

    menu.addItem(menuItem::saveAs, "Save as...", true, false);
    if (state.userPreset.has_value())
        menu.addItem(menuItem::deleteCurrent, "Delete \"" + state.userPreset->name + "\"", true, false);
    else
        menu.addItem(menuItem::deleteCurrent, "Delete", false, false);
    menu.addItem(menuItem::showFolder, "Show presets folder", true, false);

    if (state.offersSizes)
    {
        juce::PopupMenu sizes;
        // A size's id is the base plus its percent: 125 gets 100 + 125 = 225.
        for (const int percent : windowSizes)
            sizes.addItem(menuItem::sizeItemBase + percent, juce::String(percent) + "%", true,
                          state.sizePercent == percent);
        menu.addSeparator();
        menu.addSubMenu("Size", sizes, true);
    }
    return menu;
}
} // namespace karsvel::presets
