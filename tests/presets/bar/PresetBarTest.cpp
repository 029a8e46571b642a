#include "BarTestSupport.h"

#include <ostream>

using karsvel::presets::PresetBar;
using karsvel::presets::PresetManager;
using karsvel::test::BarFixture;
using karsvel::test::itemsOf;
using karsvel::test::presetText;
using karsvel::test::writeText;
namespace ids = karsvel::ids;

namespace
{
using PresetBarTest = BarFixture;

const juce::String emDash = juce::String::fromUTF8("\xe2\x80\x94");

struct ZoneCase
{
    float x, y;
    int zone;
};

void PrintTo(const ZoneCase& c, std::ostream* os)
{
    *os << "(" << c.x << ", " << c.y << ") in zone " << c.zone;
}

// The bar at 1600 x 54: the name box spans x 587 .. 987 and y 9.3 .. 43.3, its arrow cells are 34 wide; SAVE spans
// 1009 .. 1067 and the menu 1067 .. 1105 above the 1.4-unit rule at 52.6; the help mark 1548 .. 1588.
const ZoneCase zoneCases[] = {
    {587.0f, 26.0f, PresetBar::previousZone}, {620.9f, 26.0f, PresetBar::previousZone},
    {621.0f, 26.0f, PresetBar::nameZone},     {800.0f, 9.4f, PresetBar::nameZone},
    {952.9f, 43.2f, PresetBar::nameZone},     {953.0f, 26.0f, PresetBar::nextZone},
    {986.9f, 26.0f, PresetBar::nextZone},     {1009.0f, 0.0f, PresetBar::saveZone},
    {1066.9f, 52.5f, PresetBar::saveZone},    {1067.0f, 26.0f, PresetBar::menuZone},
    {1104.9f, 1.0f, PresetBar::menuZone},     {1548.0f, 26.0f, PresetBar::helpZone},
    {1587.9f, 52.5f, PresetBar::helpZone},    {520.0f, 26.0f, PresetBar::noZone}, // the "PRESET" label
    {586.9f, 26.0f, PresetBar::noZone},       {800.0f, 9.2f, PresetBar::noZone},  // above the name box
    {800.0f, 43.4f, PresetBar::noZone},       {987.0f, 26.0f, PresetBar::noZone}, // the gap before SAVE
    {1008.9f, 26.0f, PresetBar::noZone},      {1105.0f, 26.0f, PresetBar::noZone},
    {1547.9f, 26.0f, PresetBar::noZone},      {1588.0f, 26.0f, PresetBar::noZone},
    {1030.0f, 52.7f, PresetBar::noZone}, // the bottom rule
    {1560.0f, 53.9f, PresetBar::noZone},
};

class BarZones : public BarFixture, public ::testing::WithParamInterface<ZoneCase>
{
};
} // namespace

TEST_P(BarZones, PointsFallInTheirCells)
{
    const auto& c = GetParam();
    EXPECT_EQ(bar->zoneAt({c.x, c.y}), c.zone);
}

INSTANTIATE_TEST_SUITE_P(PresetBar, BarZones, ::testing::ValuesIn(zoneCases));

TEST(PresetBarName, IsUpperCasedWithTheModifiedMarkOrADash)
{
    EXPECT_EQ(PresetBar::nameText("", false), emDash);
    EXPECT_EQ(PresetBar::nameText("", true), emDash);
    EXPECT_EQ(PresetBar::nameText("Dub Echo", false), "DUB ECHO");
    EXPECT_EQ(PresetBar::nameText("Dub Echo", true), "DUB ECHO *");
}

TEST_F(PresetBarTest, StartsAsTheEditorExpectsIt)
{
    EXPECT_EQ(bar->getName(), "Presets");
    EXPECT_TRUE(bar->isTimerRunning());
    EXPECT_EQ(bar->getTimerInterval(), 200);
    EXPECT_EQ(bar->sizePercent, 100);
    EXPECT_FALSE(bar->onSizeChange);
    EXPECT_TRUE(bar->versionLine.isEmpty());
    EXPECT_TRUE(bar->sections.empty());
    EXPECT_EQ(bar->tipsPanel, nullptr);
    ASSERT_EQ(bar->tips.size(), 6u);
    EXPECT_EQ(bar->tips[0].label, "Drag up or right");
    EXPECT_EQ(bar->tips[5].text, "Lists every preset; the arrows step through them");
}

TEST_F(PresetBarTest, TimerPicksUpTheNameAndTheModifiedState)
{
    EXPECT_EQ(bar->shownName, "");
    bar->timerCallback();
    EXPECT_EQ(bar->shownName, "Default");
    EXPECT_FALSE(bar->shownModified);

    // A moved knob shows at the next tick; moving it back clears the mark.
    set(ids::delayFeedback, 77);
    EXPECT_FALSE(bar->shownModified);
    bar->timerCallback();
    EXPECT_TRUE(bar->shownModified);
    set(ids::delayFeedback, defaultOf(ids::delayFeedback));
    bar->timerCallback();
    EXPECT_FALSE(bar->shownModified);

    // The bypass alone is no change of the preset.
    set(ids::masterBypass, 1);
    bar->timerCallback();
    EXPECT_FALSE(bar->shownModified);

    // A change made by the host (a program change) shows within a tick too.
    manager.setCurrentProgram(3);
    bar->timerCallback();
    EXPECT_EQ(bar->shownName, "Quarter Echo");
}

namespace
{
// The columns of the name box's text area (x 625 .. 949) where the bar drew the name's colour.
juce::Range<int> nameColumns(PresetBar& bar)
{
    const auto image = bar.createComponentSnapshot(bar.getLocalBounds(), true, 1.0f);
    int first = -1, last = -1;
    for (int x = 625; x < 949; ++x)
        for (int y = 12; y < 41; ++y)
        {
            const auto c = image.getPixelAt(x, y);
            if (c.getRed() > 0xc0 && c.getGreen() > 0xa0)
            {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    return {first, last + 1};
}

int pixelsNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            if (std::abs(c.getRed() - colour.getRed()) < 12 && std::abs(c.getGreen() - colour.getGreen()) < 12 &&
                std::abs(c.getBlue() - colour.getBlue()) < 12)
                ++count;
        }
    return count;
}
} // namespace

TEST_F(PresetBarTest, PaintsTheStripTheNameBoxAndItsMarks)
{
    bar->timerCallback();
    const auto image = bar->createComponentSnapshot(bar->getLocalBounds(), true, 1.0f);
    EXPECT_EQ(image.getPixelAt(300, 26).getARGB(), 0xff0e0a0cu); // background
    EXPECT_EQ(image.getPixelAt(700, 13).getARGB(), 0xff100b0du); // name box fill
    EXPECT_EQ(image.getPixelAt(300, 53).getARGB(), 0xff3c2d1cu); // the bottom rule

    // The amber marks: both arrows, SAVE, the menu dots and the help ring with its "?".
    const juce::Colour amber(0xffeba73a);
    EXPECT_GT(pixelsNear(image, {587, 10, 34, 33}, amber), 5);
    EXPECT_GT(pixelsNear(image, {953, 10, 34, 33}, amber), 5);
    EXPECT_GT(pixelsNear(image, {1009, 0, 58, 52}, amber), 30);
    EXPECT_GT(pixelsNear(image, {1067, 0, 38, 52}, amber), 4);
    EXPECT_GT(pixelsNear(image, {1557, 15, 22, 22}, amber), 40);
    EXPECT_GT(pixelsNear(image, {495, 0, 76, 52}, juce::Colour(0xff8c642d)), 20); // "PRESET"

    // The name is centred in the box; the modified mark widens it on the right.
    const auto plain = nameColumns(*bar);
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_NEAR((plain.getStart() + plain.getEnd()) / 2.0, 787.0, 3.0);
    set(ids::delayMix, 80);
    bar->timerCallback();
    const auto modified = nameColumns(*bar);
    EXPECT_GT(modified.getEnd(), plain.getEnd() + 4);
    EXPECT_LT(modified.getStart(), plain.getStart());

    // A long name is squeezed into the text area, never past the arrows.
    ASSERT_TRUE(manager.save(juce::String::repeatedString("Very Long Name ", 8)).wasOk());
    bar->timerCallback();
    const auto squeezed = nameColumns(*bar);
    EXPECT_GE(squeezed.getStart(), 625);
    EXPECT_LE(squeezed.getEnd(), 949);
    EXPECT_GT(squeezed.getLength(), 250);
}

TEST_F(PresetBarTest, ArrowsStepThroughTheListAndTellTheHost)
{
    ASSERT_TRUE(manager.save("Mine").wasOk());
    changeCalls = 0;

    manager.loadFactory(0);
    click({600.0f, 26.0f}); // previous: wraps to the end of the list, the own file
    EXPECT_EQ(currentName(), "Mine");
    click({600.0f, 26.0f});
    EXPECT_EQ(currentName(), "Octave Slap");
    click({970.0f, 26.0f}); // next
    EXPECT_EQ(currentName(), "Mine");
    click({970.0f, 26.0f}); // wraps to the start
    EXPECT_EQ(currentName(), "Default");
    EXPECT_EQ(changeCalls, 4);
    EXPECT_TRUE(requests->windows.empty());
}

TEST_F(PresetBarTest, ClicksBesideTheCellsOrDraggedReleasesDoNothing)
{
    manager.loadFactory(4);
    const auto before = allValues();
    for (auto at : {juce::Point<float>(520.0f, 26.0f), juce::Point<float>(998.0f, 26.0f),
                    juce::Point<float>(1030.0f, 53.0f), juce::Point<float>(1300.0f, 26.0f)})
        click(at);
    // The same cells pressed and dragged before the release.
    for (auto at :
         {juce::Point<float>(600.0f, 26.0f), juce::Point<float>(800.0f, 26.0f), juce::Point<float>(1030.0f, 26.0f),
          juce::Point<float>(1080.0f, 26.0f), juce::Point<float>(1560.0f, 26.0f)})
        click(at, true);

    EXPECT_EQ(currentName(), "Dub Echo");
    EXPECT_EQ(allValues(), before);
    EXPECT_EQ(changeCalls, 0);
    EXPECT_TRUE(requests->windows.empty());
    EXPECT_TRUE(requests->menus.empty());
    EXPECT_EQ(bar->tipsPanel, nullptr);
}

TEST_F(PresetBarTest, NameOpensTheListAndTheDotsTheMenuUnderTheirCells)
{
    click({800.0f, 26.0f});
    ASSERT_EQ(requests->menus.size(), 1u);
    EXPECT_EQ(lastMenu().options.getTargetComponent(), bar.get());
    EXPECT_EQ(lastMenu().options.getTargetScreenArea(), bar->localAreaToGlobal(juce::Rectangle<int>(587, 9, 400, 35)));
    EXPECT_EQ(itemsOf(lastMenu().menu).size(), 20u); // the header and 19 factory presets

    click({1080.0f, 26.0f});
    ASSERT_EQ(requests->menus.size(), 2u);
    EXPECT_EQ(lastMenu().options.getTargetComponent(), bar.get());
    EXPECT_EQ(lastMenu().options.getTargetScreenArea(), bar->localAreaToGlobal(juce::Rectangle<int>(1067, 0, 38, 53)));
    EXPECT_EQ(itemsOf(lastMenu().menu).front().text, "Save as...");
}

TEST_F(PresetBarTest, ChoosingFromTheListLoadsAndTellsTheHost)
{
    const auto broken = ownFolder().getChildFile("Broken.karsvel-preset");
    writeText(broken, "<KarsvelPreset product=\"Karsvel Tape Delay\"><nothing/>");
    writeText(PresetManager::folderFor("Karsvel Reverb").getChildFile("Hall.karsvel-preset"),
              presetText("Karsvel Reverb", "Hall", "13", {{"delayMix", "45"}}));

    bar->showList();
    const auto chooser = lastMenu().chosen;
    const auto items = itemsOf(lastMenu().menu);
    const auto idOf = [&items](const juce::String& text)
    {
        for (const auto& item : items)
            if (item.text == text && !item.header)
                return item.id;
        return 0;
    };

    // A factory preset: every unlocked parameter to the preset's value or its default.
    set(ids::delayWidth, 10);
    chooser(idOf("Dub Echo"));
    EXPECT_EQ(currentName(), "Dub Echo");
    EXPECT_EQ(value(ids::delayWidth), defaultOf(ids::delayWidth));
    EXPECT_EQ(changeCalls, 1);

    // The current one again: loaded afresh.
    set(ids::delayFeedback, 3);
    chooser(idOf("Dub Echo"));
    EXPECT_EQ(value(ids::delayFeedback), 70);
    EXPECT_EQ(changeCalls, 2);

    // A sibling's file.
    chooser(idOf("Hall"));
    EXPECT_EQ(currentName(), "Hall");
    EXPECT_EQ(value(ids::delayMix), 45);
    EXPECT_EQ(changeCalls, 3);

    // A damaged file: the notice, and the current preset stays.
    chooser(idOf("Broken"));
    EXPECT_EQ(currentName(), "Hall");
    EXPECT_EQ(changeCalls, 3);
    ASSERT_EQ(requests->windows.size(), 1u);
    const auto& notice = lastWindow().text;
    EXPECT_EQ(notice.kind, karsvel::presets::DialogText::Kind::message);
    EXPECT_EQ(notice.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ(notice.title, "Preset not loaded");
    EXPECT_EQ(notice.message, "\"Broken\" couldn't be read. The file may be damaged or from a newer version.");
    EXPECT_EQ(notice.buttons, juce::StringArray("OK"));
    EXPECT_EQ(lastWindow().owner, bar.get());

    // Dismissed, or an id the list never had: nothing.
    for (int result : {0, -1, int(items.size()) + 5})
        chooser(result);
    EXPECT_EQ(currentName(), "Hall");
    EXPECT_EQ(changeCalls, 3);
}

TEST_F(PresetBarTest, MenuActions)
{
    // "Save as..." opens the dialog.
    bar->menuChosen(karsvel::presets::menuItem::saveAs, std::nullopt);
    ASSERT_EQ(requests->windows.size(), 1u);
    EXPECT_EQ(lastWindow().text.title, "Save preset");

    // "Show presets folder" makes the folder and shows exactly it.
    ASSERT_FALSE(ownFolder().exists());
    bar->menuChosen(karsvel::presets::menuItem::showFolder, std::nullopt);
    EXPECT_TRUE(ownFolder().isDirectory());
    ASSERT_EQ(requests->revealed.size(), 1u);
    EXPECT_EQ(requests->revealed[0], PresetManager::folderFor("Karsvel Tape Delay"));

    // Delete without an entry, the version line, a dismissed menu, sizes without a callback: nothing.
    for (int result : {karsvel::presets::menuItem::deleteCurrent, karsvel::presets::menuItem::version, 0, 225})
        bar->menuChosen(result, std::nullopt);
    EXPECT_EQ(requests->windows.size(), 1u);
    EXPECT_EQ(bar->sizePercent, 100);
}

TEST_F(PresetBarTest, SizeSubMenuAppearsWithACallbackAndTicksThePickedSize)
{
    auto menu = [this]
    {
        bar->showMenu();
        return itemsOf(lastMenu().menu);
    };
    EXPECT_EQ(menu().back().text, "Show presets folder");

    std::vector<int> picked;
    bar->onSizeChange = [&picked](int percent) { picked.push_back(percent); };
    auto items = menu();
    ASSERT_EQ(items.back().text, "Size");
    EXPECT_TRUE(items.back().enabled);
    EXPECT_TRUE(items[items.size() - 2].separator);
    const auto& sizes = items.back().subMenu;
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_TRUE(sizes[0].ticked);
    EXPECT_FALSE(sizes[1].ticked);

    lastMenu().chosen(225);
    EXPECT_EQ(picked, std::vector<int>{125});
    EXPECT_EQ(bar->sizePercent, 125);
    items = menu();
    EXPECT_FALSE(items.back().subMenu[0].ticked);
    EXPECT_TRUE(items.back().subMenu[1].ticked);
    EXPECT_FALSE(items.back().subMenu[2].ticked);

    // The editor tells the bar the size in use.
    bar->sizePercent = 150;
    EXPECT_TRUE(menu().back().subMenu[2].ticked);
}

TEST_F(PresetBarTest, DeleteItemNamesOnlyAnExistingOwnFile)
{
    const auto deleteItem = [this]
    {
        bar->showMenu();
        for (const auto& item : itemsOf(lastMenu().menu))
            if (item.id == karsvel::presets::menuItem::deleteCurrent)
                return item;
        return karsvel::test::MenuItem();
    };

    auto item = deleteItem();
    EXPECT_EQ(item.text, "Delete"); // a factory preset
    EXPECT_FALSE(item.enabled);

    ASSERT_TRUE(manager.save("Mine").wasOk());
    item = deleteItem();
    EXPECT_EQ(item.text, "Delete \"Mine\"");
    EXPECT_TRUE(item.enabled);

    // The file removed behind the bar's back.
    ASSERT_TRUE(ownFolder().getChildFile("Mine.karsvel-preset").deleteFile());
    item = deleteItem();
    EXPECT_EQ(item.text, "Delete");
    EXPECT_FALSE(item.enabled);

    // A sibling product's file is not ours to delete.
    const auto hall = PresetManager::folderFor("Karsvel Reverb").getChildFile("Hall.karsvel-preset");
    writeText(hall, presetText("Karsvel Reverb", "Hall", "13", {}));
    ASSERT_TRUE(manager.loadFile(hall));
    item = deleteItem();
    EXPECT_FALSE(item.enabled);
}

TEST_F(PresetBarTest, MenuCallbacksDoNothingOnceTheBarIsGone)
{
    ASSERT_TRUE(manager.save("Mine").wasOk());
    bar->showList();
    const auto chooseFromList = lastMenu().chosen;
    bar->showMenu();
    const auto chooseFromMenu = lastMenu().chosen;
    bar->onSizeChange = [](int) { FAIL() << "size callback after the bar was deleted"; };
    bar->showMenu();
    const auto chooseSize = lastMenu().chosen;
    changeCalls = 0;

    bar.reset();
    chooseFromList(3);
    chooseFromMenu(karsvel::presets::menuItem::deleteCurrent);
    chooseFromMenu(karsvel::presets::menuItem::showFolder);
    chooseSize(250);

    EXPECT_EQ(currentName(), "Mine");
    EXPECT_EQ(changeCalls, 0);
    EXPECT_TRUE(requests->windows.empty());
    EXPECT_TRUE(requests->revealed.empty());
}
