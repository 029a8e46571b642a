/*
 * Tests how the editor picks its window size and remembers the choice. One table feeds a stored
 * percent and an optional display width to window::choosePercent. Another opens real editors
 * against a FakeDisplayArea and checks percent, size, aspect ratio, and that opening leaves the
 * settings file as it was. The remaining tests call applyWindowSize and read the file back with a
 * separate parser. They cover the immediate write, choosing the stored size again, an unwritable
 * folder, and one settings file per application-data root.
 */
#include "TestSupport.h"

#include "editor/support/EditorSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

using karsvel::test::FakeDisplayArea;
using karsvel::test::openFaceplateEditor;
using karsvel::test::PreparedProcessor;
using karsvel::test::storeWindowSize;
namespace window = karsvel::window;

namespace
{
// The layout's width in this build.
constexpr double W = 1600.0;

// One choosePercent row: the stored percent (0 when nothing is stored), the display width or
// nothing when none is known, and the percent expected.
struct Choice
{
    const char* name;
    int stored;
    std::optional<int> displayWidth;
    int expected;
};

// Lets GoogleTest name a failing row by its name instead of dumping its bytes.
void PrintTo(const Choice& choice, std::ostream* os)
{
    *os << choice.name;
}

class WindowSizeChoice : public ::testing::TestWithParam<Choice>
{
};
} // namespace

// In this table 100, 125 and 150 are kept as stored. Any other stored value, such as 110 or -125,
// falls back to the display rule: 125 from 1620 pixels up, else 100, and 100 with no display.
TEST_P(WindowSizeChoice, StoredChoiceElseTheDisplayDecides)
{
    const auto& choice = GetParam();
    EXPECT_EQ(window::choosePercent(choice.stored, choice.displayWidth, W), choice.expected);
}

// 125 % needs W x 0.75 x 1.25 + 120 = 1620 pixels of display.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowSizeChoice,
    ::testing::Values(Choice{"NothingStoredNarrowDisplay", 0, 1619, 100},
                      Choice{"NothingStoredWideDisplay", 0, 1620, 125},
                      Choice{"NothingStoredLargeDisplay", 0, 3840, 125}, Choice{"NothingStoredNoDisplay", 0, {}, 100},
                      Choice{"Stored110IgnoredWide", 110, 1920, 125}, Choice{"Stored110IgnoredNarrow", 110, 1280, 100},
                      Choice{"NegativeStoredIgnored", -125, 1920, 125},
                      Choice{"Stored100OnWideDisplay", 100, 1920, 100},
                      Choice{"Stored125OnNarrowDisplay", 125, 1024, 125}, Choice{"Stored150NoDisplay", 150, {}, 150}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(WindowSizeSetting, ThresholdAndStoredTextFollowTheSettingsFile)
{
    // The threshold that the table's 1619 and 1620 rows sit on either side of.
    EXPECT_DOUBLE_EQ(window::widthFor125(W), 1620.0);

    karsvel::test::ScopedAppDataRoot root;
    // The settings path follows the moved root, so this test writes only its own copy.
    EXPECT_EQ(window::settingsFile(),
              root.root().getChildFile("Application Support").getChildFile("Karsvel DSP").getChildFile("Settings.xml"));

    // The integer at the start of the stored text, 0 without one; never an overflow into a valid choice.
    const struct
    {
        const char* text;
        int percent;
    } cases[] = {{"", 0},
                 {"125", 125},
                 {" 150", 150},
                 {"100%", 100},
                 {"abc", 0},
                 {"-100", -100},
                 {"4294967396", 2147483647},
                 {"99999999999999999999999", 2147483647}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Each text is stored raw and parsed again. "4294967396" is 4294967296 + 100, so a value
        // that wrapped at 32 bits would give the valid choice 100. Saturating to 2147483647 gives
        // a value choosePercent ignores.
        storeWindowSize(c.text);
        EXPECT_EQ(window::storedPercent(window::settings()), c.percent);
    }
    // With the key gone the reader reports 0, the same as for empty text.
    window::settings().removeValue(window::sizeKey);
    EXPECT_EQ(window::storedPercent(window::settings()), 0);
}

namespace
{
// One editor-opening row: the raw stored text, the display width, and the expected percent, width
// and height.
struct Opening
{
    const char* name;
    std::optional<juce::String> stored; // nothing: no settings file at all
    std::optional<int> displayWidth;
    int percent;
    int width;
    int height;
};

void PrintTo(const Opening& opening, std::ostream* os)
{
    *os << opening.name;
}

class EditorOpening : public ::testing::TestWithParam<Opening>
{
};
} // namespace

TEST_P(EditorOpening, OpensAtTheRememberedOrDisplaySuitedSizeAndWritesNothing)
{
    // Width is 1600 × 0.75 × percent / 100, so 100 % gives 1200 and 125 % gives 1500. Height
    // follows the 774-unit layout at the same factor: 726 at 125 % and 871 at 150 %.
    const auto& opening = GetParam();
    PreparedProcessor fixture;
    FakeDisplayArea display;
    display.width = opening.displayWidth;
    const karsvel::platform::ScopedDisplayArea useDisplay(display);

    const auto file = window::settingsFile();
    if (opening.stored)
        storeWindowSize(*opening.stored);
    // Snapshot of the file text, so the check after closing can prove that opening changed
    // nothing.
    const auto before = file.loadFileAsString();

    auto editor = openFaceplateEditor(*fixture.processor);
    EXPECT_EQ(editor->windowSizePercent, opening.percent);
    EXPECT_EQ(editor->getWidth(), opening.width);
    EXPECT_EQ(editor->getHeight(), opening.height);
    EXPECT_TRUE(editor->isResizable());
    EXPECT_DOUBLE_EQ(editor->getConstrainer()->getFixedAspectRatio(), static_cast<double>(1600.0f / 774.0f));

    // The default is not written, and a stored value the editor ignores stays as it was.
    editor.reset();
    // A file exists afterwards only when the row stored one, because the default is never written.
    EXPECT_EQ(file.existsAsFile(), opening.stored.has_value());
    EXPECT_EQ(file.loadFileAsString(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EditorOpening,
    ::testing::Values(Opening{"NothingStoredDisplay1620", {}, 1620, 125, 1500, 726},
                      Opening{"NothingStoredDisplay1619", {}, 1619, 100, 1200, 580},
                      Opening{"NothingStoredNoDisplay", {}, {}, 100, 1200, 580},
                      Opening{"Stored150NarrowDisplay", juce::String("150"), 1024, 150, 1800, 871},
                      Opening{"Stored100WideDisplay", juce::String("100"), 2560, 100, 1200, 580},
                      Opening{"Stored110KeptAndIgnored", juce::String("110"), 1920, 125, 1500, 726},
                      Opening{"GarbageIgnored", juce::String("large"), 1920, 125, 1500, 726},
                      Opening{"HugeNumberIgnored", juce::String("99999999999999999999"), 1280, 100, 1200, 580}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

namespace
{
// The stored size as the settings file on disk holds it, read back by a fresh reader.
juce::String sizeOnDisk()
{
    // Parses the file from disk instead of going through window::settings(), so a value held only
    // in memory does not count. A missing file or a missing key comes back as readable marker
    // text.
    const auto xml = juce::parseXML(window::settingsFile());
    if (xml == nullptr || !xml->hasTagName("PROPERTIES"))
        return "<no settings file>";
    for (auto* value : xml->getChildWithTagNameIterator("VALUE"))
        if (value->getStringAttribute("name") == window::sizeKey)
            return value->getStringAttribute("val");
    return "<no size>";
}
} // namespace

TEST(WindowSizeSetting, ChoosingASizeAppliesItAndRemembersItAtOnceForLaterEditors)
{
    PreparedProcessor first;
    FakeDisplayArea display;
    display.width = 1280;
    const karsvel::platform::ScopedDisplayArea useDisplay(display);

    auto a = openFaceplateEditor(*first.processor);
    // 1280 is below the 1620 threshold and nothing is stored, so the first editor opens at 100.
    ASSERT_EQ(a->windowSizePercent, 100);

    // A second instance's editor, open at the same time.
    KarsvelEffectsAudioProcessor secondProcessor;
    auto b = openFaceplateEditor(secondProcessor);

    // Resizes this editor, scales the faceplate by 1800 / 1600 and stores 150.
    a->applyWindowSize(150);
    EXPECT_EQ(a->windowSizePercent, 150);
    EXPECT_EQ(a->getWidth(), 1800);
    EXPECT_EQ(a->getHeight(), 871);
    EXPECT_FLOAT_EQ(a->faceplate.getTransform().mat00, 1800.0f / 1600.0f);

    // Written now, not 3 s later: a host may close the window at once.
    EXPECT_EQ(sizeOnDisk(), "150");
    // No pending save is left, which shows the value was written at once.
    EXPECT_FALSE(window::settings().needsToBeSaved());

    // The other open window keeps its size; editors opened from now on use the choice.
    EXPECT_EQ(b->getWidth(), 1200);
    b.reset();
    b = openFaceplateEditor(secondProcessor);
    EXPECT_EQ(b->windowSizePercent, 150);
    EXPECT_EQ(b->getWidth(), 1800);

    a->applyWindowSize(125);
    EXPECT_EQ(sizeOnDisk(), "125");
    EXPECT_EQ(a->getWidth(), 1500);
    EXPECT_EQ(a->getHeight(), 726);
}

TEST(WindowSizeSetting, ChoosingTheStoredSizeAgainWritesNothingButStillAppliesIt)
{
    PreparedProcessor fixture;
    storeWindowSize("125");
    auto editor = openFaceplateEditor(*fixture.processor);
    ASSERT_EQ(editor->getWidth(), 1500);

    // The host shrank the window; the file vanished behind the plug-in's back.
    editor->setSize(1000, 484);
    ASSERT_TRUE(window::settingsFile().deleteFile());

    // The choice equals the stored 125, so the full 1500 × 726 size comes back while no new file
    // is written.
    editor->applyWindowSize(125);
    EXPECT_EQ(editor->getWidth(), 1500);
    EXPECT_EQ(editor->getHeight(), 726);
    EXPECT_FALSE(window::settingsFile().exists());
}

TEST(WindowSizeSetting, UnwritableSettingsFolderLeavesTheSizeAppliedAndUnremembered)
{
    PreparedProcessor fixture;
    // A file where the settings folder belongs.
    const auto folder = window::settingsFile().getParentDirectory();
    ASSERT_TRUE(folder.getParentDirectory().createDirectory());
    ASSERT_TRUE(folder.replaceWithText("not a folder"));

    auto editor = openFaceplateEditor(*fixture.processor);
    editor->applyWindowSize(150);
    EXPECT_EQ(editor->getWidth(), 1800);
    EXPECT_EQ(editor->windowSizePercent, 150);
    // The size still applies, and the blocking file is left exactly as it was.
    EXPECT_TRUE(folder.existsAsFile());
    EXPECT_EQ(folder.loadFileAsString(), "not a folder");
}

// Tests move the application-data root; the settings file moves with it, so no test sees another's choice.
TEST(WindowSizeSetting, EachApplicationDataRootHasItsOwnSettingsFile)
{
    karsvel::test::ScopedAppDataRoot root;
    storeWindowSize("150");
    const auto firstFile = window::settingsFile();
    EXPECT_EQ(sizeOnDisk(), "150");

    karsvel::test::ScopedAppDataRoot other;
    // A second root gives another settings path, and nothing is stored there yet.
    EXPECT_NE(window::settingsFile(), firstFile);
    EXPECT_EQ(window::storedPercent(window::settings()), 0);
    storeWindowSize("100");
    EXPECT_EQ(sizeOnDisk(), "100");
    // The first root's file still holds the quoted "150", so writing under the second root left it
    // alone.
    EXPECT_TRUE(firstFile.loadFileAsString().contains("\"150\""));
}
