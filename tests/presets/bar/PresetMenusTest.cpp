/*
 * Checks the shape of the preset list menu and the main menu. Each menu is built from plain
 * entries and a current-preset description, flattened by `itemsOf`, and printed by `describe` as
 * one text line per item, so a whole menu can be compared against a list of strings. List items
 * take their id from the entry's position plus one. Factory presets come first, with categories
 * turned into sub-menus, followed by one header per file group. The main-menu cases are table
 * driven through a parameterised suite.
 */
#include "BarTestSupport.h"

#include "presets/bar/PresetMenus.h"

#include <ostream>

using karsvel::presets::buildListMenu;
using karsvel::presets::buildMainMenu;
using karsvel::presets::CurrentPreset;
using karsvel::presets::FactoryPreset;
using karsvel::presets::PresetManager;
using karsvel::test::itemsOf;
using karsvel::test::MenuItem;

namespace
{
// A menu as one line per item: "#id text" with marks for disabled ("-"), ticked ("v"), headers ("== text ==") and
// separators ("---"); sub-menu items indented under their sub-menu.
juce::StringArray describe(const std::vector<MenuItem>& items, const juce::String& indent = {})
{
    juce::StringArray lines;
    for (const auto& item : items)
    {
        // Separators and headers are printed without id or marks. Any item carrying a sub-menu
        // prints as "> text" and its children follow two spaces further in.
        if (item.separator)
            lines.add(indent + "---");
        else if (item.header)
            lines.add(indent + "== " + item.text + " ==");
        else
            lines.add(indent + (item.subMenu.empty() ? "#" + juce::String(item.id) + " " : "> ") + item.text +
                      (item.enabled ? "" : " -") + (item.ticked ? " v" : ""));
        // Recursion prints a sub-menu's children right after their parent line, so nesting shows
        // as indentation.
        lines.addArray(describe(item.subMenu, indent + "  "));
    }
    return lines;
}

PresetManager::Entry factoryEntry(const std::vector<FactoryPreset>& table, int index)
{
    // Keeps the table index, leaves the file empty and puts the entry in the "Factory" group.
    return {table[size_t(index)].name, index, {}, "Factory"};
}

PresetManager::Entry fileEntry(const juce::String& path, const juce::String& group)
{
    const juce::File file(path);
    // A file entry's name is its file name without extension, and index -1 marks it as not a
    // factory preset.
    return {file.getFileNameWithoutExtension(), -1, file, group};
}

// The third field is the category. "Plain" has none, and "Warm" appears first, so Warm's sub-menu
// is listed before Dub's even though "Warm Two" is last.
const std::vector<FactoryPreset> categorised{
    {"Plain", {}, {}, {}},
    {"Warm One", {}, "Warm", {}},
    {"Dub One", {}, "Dub", {}},
    {"Warm Two", {}, "Warm", {}},
};
} // namespace

TEST(PresetListMenu, ThisBuildsFactoryPresetsUnderOneHeaderWithTheCurrentTicked)
{
    const auto factory = karsvel::effects::delayPresets();
    std::vector<PresetManager::Entry> entries;
    for (int i = 0; i < int(factory.size()); ++i)
        entries.push_back(factoryEntry(factory, i));

    // Index 4 in the current preset gives id #5, one more than the index. The extra line is the
    // header, so 20 lines means 19 factory presets.
    const auto lines = describe(itemsOf(buildListMenu(entries, factory, {"Dub Echo", 4, {}, true})));
    ASSERT_EQ(lines.size(), 20);
    EXPECT_EQ(lines[0], "== Factory presets ==");
    EXPECT_EQ(lines[1], "#1 Default");
    EXPECT_EQ(lines[5], "#5 Dub Echo v"); // ticked even when modified: it is still the current preset
    EXPECT_EQ(lines[19], "#19 Octave Slap");
    // The first and last " v" in the joined text are at the same position, so exactly one item is
    // ticked.
    EXPECT_EQ(lines.joinIntoString("\n").indexOf(" v"), lines.joinIntoString("\n").lastIndexOf(" v"));
}

TEST(PresetListMenu, OwnAndSiblingFilesFollowUnderTheirHeaders)
{
    const auto factory = karsvel::effects::delayPresets();
    std::vector<PresetManager::Entry> entries{factoryEntry(factory, 0),
                                              factoryEntry(factory, 1),
                                              fileEntry("/p/Tape Delay/foo.karsvel-preset", "User"),
                                              fileEntry("/p/Tape Delay/Foo.karsvel-preset", "User"),
                                              fileEntry("/p/Reverb/Hall.karsvel-preset", "Karsvel Reverb"),
                                              fileEntry("/p/Modulation/Wobble.karsvel-preset", "Karsvel Modulation")};

    // The current preset is the file "Foo"; its namesake "foo" is another file.
    const CurrentPreset current{"Foo", -1, juce::File("/p/Tape Delay/Foo.karsvel-preset"), false};
    // The "User" group keeps its plain name as header, while other groups read "From <group>".
    // Only the path that matches the current file exactly is ticked, so "foo" stays unticked.
    EXPECT_EQ(
        describe(itemsOf(buildListMenu(entries, factory, current))),
        juce::StringArray({"== Factory presets ==", "#1 Default", "#2 Slapback", "== User ==", "#3 foo", "#4 Foo v",
                           "== From Karsvel Reverb ==", "#5 Hall", "== From Karsvel Modulation ==", "#6 Wobble"}));

    // No current preset: nothing is ticked, also not a file whose path is empty.
    EXPECT_FALSE(describe(itemsOf(buildListMenu(entries, factory, {}))).joinIntoString("\n").contains(" v"));
    // A factory index while a file is current ticks only the factory preset.
    EXPECT_EQ(describe(itemsOf(buildListMenu(entries, factory, {"Slapback", 1, {}, false})))[2], "#2 Slapback v");
}

TEST(PresetListMenu, CategoriesBecomeSubMenusAfterTheFactoryPresetsWithoutOne)
{
    std::vector<PresetManager::Entry> entries;
    for (int i = 0; i < int(categorised.size()); ++i)
        entries.push_back(factoryEntry(categorised, i));
    entries.push_back(fileEntry("/p/Tape Delay/Mine.karsvel-preset", "User"));

    // Uncategorised factory presets come first, then the category sub-menus in order of first
    // appearance. A sub-menu is ticked when it holds the unmodified current preset.
    EXPECT_EQ(describe(itemsOf(buildListMenu(entries, categorised, {"Warm Two", 3, {}, false}))),
              juce::StringArray({"== Factory presets ==", "#1 Plain", "> Warm v", "  #2 Warm One", "  #4 Warm Two v",
                                 "> Dub", "  #3 Dub One", "== User ==", "#5 Mine"}));

    // Modified: the preset stays ticked, its category no longer is.
    EXPECT_EQ(describe(itemsOf(buildListMenu(entries, categorised, {"Warm Two", 3, {}, true})))[2], "> Warm");

    // Only categorised factory presets and nothing after them: no factory header, the sub-menus at the end.
    entries.erase(entries.begin());
    // The remaining entries renumber from the front, so Warm One is #1, Dub One #2 and Warm Two
    // #3.
    entries.pop_back();
    EXPECT_EQ(describe(itemsOf(buildListMenu(entries, categorised, {}))),
              juce::StringArray({"> Warm", "  #1 Warm One", "  #3 Warm Two", "> Dub", "  #2 Dub One"}));
}

namespace
{
// One main-menu case: a label for test output, the state to build from, and the expected
// `describe` lines.
struct MainMenuCase
{
    const char* what;
    karsvel::presets::MainMenuState state;
    std::vector<const char*> lines;
};

// Lets GoogleTest print a failing case by its label instead of its raw bytes.
void PrintTo(const MainMenuCase& c, std::ostream* os)
{
    *os << c.what;
}

const PresetManager::Entry mine{"Mine", -1, juce::File("/p/Tape Delay/Mine.karsvel-preset"), "User"};

// Ids 1 to 3 are fixed actions and 4 is the disabled version line. Size items use 100 plus the
// percent, so 125% is #225. Delete is disabled without a user preset and names it when one is
// given. In these cases the Size sub-menu appears only when the third state field is true.
const MainMenuCase mainMenuCases[] = {
    {"bare", {{}, std::nullopt, false, 100}, {"#1 Save as...", "#2 Delete -", "#3 Show presets folder"}},
    {"as the editor makes it, on a factory preset",
     {"Version 1.2.0 (VQN00026)", std::nullopt, true, 125},
     {"#4 Version 1.2.0 (VQN00026) -", "---", "#1 Save as...", "#2 Delete -", "#3 Show presets folder", "---", "> Size",
      "  #200 100%", "  #225 125% v", "  #250 150%"}},
    {"on a user preset",
     {{}, mine, true, 150},
     {"#1 Save as...", "#2 Delete \"Mine\"", "#3 Show presets folder", "---", "> Size", "  #200 100%", "  #225 125%",
      "  #250 150% v"}},
};

class MainMenu : public ::testing::TestWithParam<MainMenuCase>
{
};
} // namespace

TEST_P(MainMenu, OffersWhatTheStateAllows)
{
    const auto& c = GetParam();
    juce::StringArray expected;
    for (auto* line : c.lines)
        expected.add(line);
    EXPECT_EQ(describe(itemsOf(buildMainMenu(c.state))), expected);
}

// Runs `OffersWhatTheStateAllows` once for each entry of `mainMenuCases`.
INSTANTIATE_TEST_SUITE_P(PresetBar, MainMenu, ::testing::ValuesIn(mainMenuCases));
