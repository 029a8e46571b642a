/*
 * Tests the bar's help panel, which a click on the "?" opens as a child named "Help" of the bar's
 * parent, covering that whole window with the bar's own transform. The fixture below fills the bar
 * with nine tips and three sections before each test, and openPanel goes through the bar's normal
 * click path. The tests check the panel's geometry, its two-column text layout, when it closes,
 * that each opening builds a fresh panel from the bar's current content, what it paints, and that
 * inside the real editor it carries the editor's texts and follows size changes.
 */
#include "BarTestSupport.h"

#include "editor/PluginEditor.h"

using karsvel::presets::PresetBar;
using karsvel::test::BarFixture;
using karsvel::test::pumpMessages;

namespace
{
using Panel = PresetBar::TipsPanel;

// Builds on BarFixture, so the bar is 1600 x 54 units, scaled by 0.75 and 580/774 into a 1200 x
// 580 window.
struct HelpPanel : BarFixture
{
    HelpPanel()
    {
        // The three tips the editor adds, so that the panel holds all nine.
        bar->tips.push_back({"Click IN or POWER", "Switches both together"});
        bar->tips.push_back({"Click the padlock by MIX", "Presets leave MIX as it is (keep 100% on a send)"});
        bar->tips.push_back({"Turn MODE to Ping-Pong", "WIDTH goes to 100%"});
        // Ten long, wrapping Echo entries make the left column far taller than the right, which
        // the layout test needs so that Filters and then Output both land in the right column.
        bar->sections.push_back({"Echo", std::vector<PresetBar::Tip>(10, {"TIME", "The delay time, at some length "
                                                                                  "so that it wraps in its column."})});
        bar->sections.push_back({"Filters", {{"LOW CUT", "Thins."}, {"HIGH CUT", "Darkens."}}});
        bar->sections.push_back({"Output", {{"LEVEL", "Final output level."}}});
    }

    Panel& openPanel()
    {
        // x 1568 lies inside the help mark's cell, which spans 1548 .. 1588.
        click({1568.0f, 26.0f}); // the "?"
        EXPECT_NE(bar->tipsPanel, nullptr);
        return *bar->tipsPanel;
    }

    // Sends only a release, with the press at the same point and no drag, in the panel's own
    // unscaled units.
    void release(Panel& panel, juce::Point<float> at)
    {
        const auto now = juce::Time::getCurrentTime();
        panel.mouseUp(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(),
                                       juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &panel, &panel,
                                       now, at, now, 1, false));
    }

    // Counts the window's children named "Help", which shows whether an old panel lingers beside a
    // new one.
    int helpChildren() const
    {
        int n = 0;
        for (auto* child : window.getChildren())
            n += child->getName() == "Help" ? 1 : 0;
        return n;
    }
};

// Returns the first heading block with this text, or nullptr. The layout test steps forward from
// the returned pointer to reach the section's entries, so it relies on each entry block directly
// following its heading.
const PresetBar::HelpText::Block* headingBlock(const PresetBar::HelpText& text, const juce::String& heading)
{
    for (const auto& block : text.blocks)
        if (block.isHeading && block.heading == heading)
            return &block;
    return nullptr;
}
} // namespace

TEST_F(HelpPanel, CoversTheWholeWindowOverTheBarAndFaceplate)
{
    auto& panel = openPanel();
    EXPECT_EQ(panel.getName(), "Help");
    EXPECT_EQ(panel.getParentComponent(), &window);
    EXPECT_EQ(window.getChildren().getLast(), &panel);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.getWantsKeyboardFocus());
    EXPECT_TRUE(panel.getTransform() == bar->getTransform());

    // In the bar's unscaled units: 1600 wide, 774 high (a hair more after the float division, rounded up).
    EXPECT_EQ(panel.getX(), 0);
    EXPECT_EQ(panel.getY(), 0);
    EXPECT_EQ(panel.getWidth(), 1600);
    // 580 / (580/774) in float comes out a hair above 774, so the rounded-up height may be 775.
    EXPECT_GE(panel.getHeight(), 774);
    EXPECT_LE(panel.getHeight(), 775);
    const auto covered = panel.getBoundsInParent().toFloat();
    // 1600 units times 0.75 gives the window's 1200.
    EXPECT_NEAR(covered.getRight(), 1200.0f, 0.01f);
    EXPECT_GE(covered.getBottom(), 580.0f - 0.01f);
}

TEST_F(HelpPanel, CardViewportAndColumnsFollowThePanelSize)
{
    auto& panel = openPanel();
    panel.setBounds(0, 0, 1600, 774);

    // The card is inset 40 left and right (1600 - 80 = 1520) and 30 top and bottom (774 - 60 =
    // 714). The close box sits 22 in from the card's right edge at 1560, and the viewport starts
    // 30 in and 56 down from the card's top-left corner.
    EXPECT_EQ(panel.cardArea(), juce::Rectangle<float>(40.0f, 30.0f, 1520.0f, 714.0f));
    EXPECT_EQ(panel.closeHitBox(), juce::Rectangle<float>(1510.0f, 46.0f, 28.0f, 28.0f));
    EXPECT_EQ(panel.viewport.getBounds(), juce::Rectangle<int>(70, 86, 1460, 636));
    EXPECT_EQ(panel.viewport.getViewedComponent(), &panel.text);
    EXPECT_EQ(panel.viewport.getScrollBarThickness(), 8);
    EXPECT_TRUE(panel.viewport.isVerticalScrollBarShown());
    EXPECT_FALSE(panel.viewport.isHorizontalScrollBarShown());
    EXPECT_EQ(panel.viewport.getVerticalScrollBar().findColour(juce::ScrollBar::thumbColourId).getARGB(), 0xff8c642du);

    // The text is 1448 wide: two columns of 706 with 36 between them.
    const auto& text = panel.text;
    EXPECT_EQ(text.getWidth(), 1448);
    const auto& blocks = text.blocks;
    ASSERT_GE(blocks.size(), 10u);
    EXPECT_TRUE(blocks[0].isHeading);
    EXPECT_EQ(blocks[0].heading, "SHORTCUTS");
    EXPECT_EQ(blocks[0].area, juce::Rectangle<float>(0.0f, 0.0f, 706.0f, 26.0f));

    // Tips 1, 3, 5, 7 and 9 on the left, 2, 4, 6 and 8 on the right, the first two side by side under the heading,
    // each below the previous one of its column.
    float left = 31.0f, right = 31.0f;
    // Even indexes go to the left column at x 0 and odd ones to the right at 706 + 36 = 742. Tips
    // 1 and 2 both start at y 31, 5 below the 26-high heading, and each later tip starts 9 below
    // the bottom of the one above it.
    for (size_t i = 0; i < 9; ++i)
    {
        SCOPED_TRACE("tip " + std::to_string(i + 1));
        const auto& block = blocks[i + 1];
        EXPECT_FALSE(block.isHeading);
        EXPECT_TRUE(block.text.getText().startsWith(bar->tips[i].label + "   " + bar->tips[i].text));
        EXPECT_EQ(block.area.getX(), i % 2 == 0 ? 0.0f : 742.0f);
        EXPECT_EQ(block.area.getWidth(), 706.0f);
        auto& column = i % 2 == 0 ? left : right;
        EXPECT_FLOAT_EQ(block.area.getY(), column);
        EXPECT_GT(block.area.getHeight(), 15.0f);
        column = block.area.getBottom() + 9.0f;
    }

    // The first section starts in the left column, 18 below the longer column of tips; each following section goes
    // to the column that ends higher.
    const float sectionsStart = std::max(left, right) + 18.0f;
    // Here left and right already include the 9 after each column's last tip.
    const auto* echo = headingBlock(text, "ECHO");
    const auto* filters = headingBlock(text, "FILTERS");
    const auto* output = headingBlock(text, "OUTPUT");
    ASSERT_NE(echo, nullptr);
    ASSERT_NE(filters, nullptr);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(echo->area.getPosition(), juce::Point<float>(0.0f, sectionsStart));
    EXPECT_EQ(filters->area.getPosition(), juce::Point<float>(742.0f, sectionsStart));
    // Only Output's x is checked here, because its y depends on how tall Filters comes out.
    EXPECT_EQ(output->area.getX(), 742.0f);

    // Output's heading sits 14 below the last line of Filters plus its 9.
    const auto& lastFilter = *(filters + 2);
    // filters + 2 is HIGH CUT, the second and last entry after the Filters heading.
    EXPECT_FLOAT_EQ(output->area.getY(), lastFilter.area.getBottom() + 9.0f + 14.0f);

    // The text is as high as its longer column.
    const auto& lastEcho = *(echo + 10);
    // echo + 10 is the tenth TIME entry. Echo makes the left column the longer one, so its bottom,
    // plus the 9 after an entry and the 14 before a heading, sets the height.
    EXPECT_EQ(text.getHeight(), juce::roundToInt(lastEcho.area.getBottom() + 9.0f + 14.0f));
}

TEST_F(HelpPanel, ClosesOnAClickOutsideTheCardOnItsCloseMarkOrOnEscape)
{
    // closes drives both the visibility check and the parent check after pumping; keyUsed is
    // compared with what act returns.
    struct Case
    {
        const char* what;
        std::function<bool(HelpPanel&, Panel&)> act; // returns what a key handler reported, else false
        bool closes;
        bool keyUsed;
    };
    const auto escape = juce::KeyPress(juce::KeyPress::escapeKey);
    const Case cases[] = {
        {"a click on the dimmed margin",
         [](HelpPanel& f, Panel& p) {
             // x 20 is inside the panel but left of the card, which starts at 40. The comma
             // operator yields false because a click reports nothing.
             return f.release(p, {20.0f, 400.0f}), false;
         },
         true, false},
        {"a click below the card",
         [](HelpPanel& f, Panel& p) {
             // y 760 is below the card's bottom edge at 744.
             return f.release(p, {800.0f, 760.0f}), false;
         },
         true, false},
        {"a click on the close mark",
         [](HelpPanel& f, Panel& p) {
             // Inside the close box, which spans 1510 .. 1538 across and 46 .. 74 down.
             return f.release(p, {1524.0f, 60.0f}), false;
         },
         true, false},
        {"a click on the title",
         [](HelpPanel& f, Panel& p) {
             return f.release(p, {100.0f, 60.0f}), false;
         },
         false, false},
        {"a click on the card's edge",
         [](HelpPanel& f, Panel& p) {
             // Inside the card near its left edge, but left of the viewport, which starts at x 70.
             return f.release(p, {45.0f, 700.0f}), false;
         },
         false, false},
        {"Escape", [escape](HelpPanel&, Panel& p) { return p.keyPressed(escape); }, true, true},
        {"Escape with Command",
         [](HelpPanel&, Panel& p)
         { return p.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::commandModifier, 0)); },
         false, false},
        {"Escape with Shift",
         [](HelpPanel&, Panel& p)
         { return p.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)); },
         false, false},
        {"another key", [](HelpPanel&, Panel& p) { return p.keyPressed(juce::KeyPress('h')); }, false, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case opens the panel again with a click, whether or not the previous case closed
        // it.
        auto& panel = openPanel();
        EXPECT_EQ(c.act(*this, panel), c.keyUsed);
        EXPECT_EQ(panel.isVisible(), !c.closes);
        // Visibility is checked at once, but leaving the window is only expected after queued
        // messages have run.
        pumpMessages(20);
        // Closed: out of the window soon after, still owned by the bar.
        EXPECT_EQ(panel.getParentComponent() == &window, !c.closes);
        // Closing hides the panel and takes it out of the window without deleting it.
        EXPECT_EQ(bar->tipsPanel.get(), &panel);
    }
}

TEST_F(HelpPanel, EachOpeningIsAFreshPanelWithTheBarsCurrentContent)
{
    auto* first = &openPanel();
    first->close();
    bar->tips.push_back({"Added later", "Shows at the next opening"});
    // The SafePointer turns null once the first panel is deleted, which the next opening is
    // expected to do.
    juce::Component::SafePointer<Panel> firstAlive(first);

    auto* second = &openPanel();
    EXPECT_EQ(firstAlive, nullptr); // the earlier panel is gone
    EXPECT_EQ(helpChildren(), 1);
    // Nine tips plus the one added after the first panel closed shows that content is read when
    // the panel opens.
    EXPECT_EQ(second->text.tips.size(), 10u);

    // Opened while open: still one panel.
    openPanel();
    EXPECT_EQ(helpChildren(), 1);
    pumpMessages(20);
    EXPECT_EQ(helpChildren(), 1);

    // Going with the bar, it leaves the window.
    bar.reset();
    // Resetting the bar takes its panel out of the window as well.
    EXPECT_EQ(helpChildren(), 0);
}

TEST_F(HelpPanel, WithoutContentShowsOnlyTheShortcutsHeading)
{
    bar->tips.clear();
    bar->sections.clear();
    const auto& text = openPanel().text;
    ASSERT_EQ(text.blocks.size(), 1u);
    EXPECT_EQ(text.blocks[0].heading, "SHORTCUTS");
}

TEST_F(HelpPanel, WithoutAParentNothingOpens)
{
    // With no parent there is nothing for the panel to cover, so openHelp leaves tipsPanel null.
    window.removeChildComponent(bar.get());
    bar->openHelp();
    EXPECT_EQ(bar->tipsPanel, nullptr);
}

TEST_F(HelpPanel, PaintsTheDimmedBackdropTheCardAndTheText)
{
    auto& panel = openPanel();
    // Fixed to exactly 1600 x 774 so that snapshot pixels line up with the card geometry checked
    // above.
    panel.setBounds(0, 0, 1600, 774);
    const auto image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(image.getPixelAt(10, 10).getAlpha(), 0x99);
    EXPECT_EQ(image.getPixelAt(10, 10).getBrightness(), 0.0f);
    // x 60 lies in the card between its outline at 40 and the viewport at 70, so this pixel shows
    // the card's fill.
    EXPECT_EQ(image.getPixelAt(60, 700).getARGB(), 0xff0e0a0cu);
    EXPECT_EQ(image.getPixelAt(40, 400).getARGB(), 0xff8c642du); // the card's outline

    int amber = 0, cream = 0;
    // Scans the top of the viewport, where the tips are drawn, counting amber-like and cream-like
    // pixels by colour thresholds.
    for (int y = 86; y < 300; ++y)
        for (int x = 70; x < 1500; ++x)
        {
            const auto c = image.getPixelAt(x, y);
            amber += c.getRed() > 0xd0 && c.getGreen() > 0x90 && c.getGreen() < 0xb8 && c.getBlue() < 0x70;
            cream += c.getRed() > 0xd8 && c.getGreen() > 0xc8 && c.getBlue() > 0x98;
        }
    EXPECT_GT(amber, 200); // the tips' labels
    EXPECT_GT(cream, 200); // their texts
}

// The editor gives the bar its help texts and the menu's version line, and the panel follows the window's size.
TEST(HelpPanelInTheEditor, CarriesTheEditorsTextsAndFollowsItsSize)
{
    karsvel::test::PreparedProcessor fixture;
    std::unique_ptr<KarsvelEffectsAudioProcessorEditor> editor(
        dynamic_cast<KarsvelEffectsAudioProcessorEditor*>(fixture.processor->createEditorIfNeeded()));
    ASSERT_NE(editor, nullptr);
    auto& bar = editor->presetBar;

    EXPECT_EQ(bar.versionLine, "Version 1.2.0 (VQN00026)");
    // The editor adds three tips to the bar's six built-in ones, which are the same three the
    // fixture adds.
    ASSERT_EQ(bar.tips.size(), 9u);
    EXPECT_EQ(bar.tips[6].label, "Click IN or POWER");
    EXPECT_EQ(bar.tips[7].text, "Presets leave MIX as it is (keep 100% on a send)");
    EXPECT_EQ(bar.tips[8].text, "WIDTH goes to 100%");
    ASSERT_EQ(bar.sections.size(), 3u);
    juce::StringArray labels;
    for (const auto& section : bar.sections)
    {
        labels.add(section.title + ":");
        for (const auto& entry : section.entries)
            labels.add(entry.label);
    }
    EXPECT_EQ(labels.joinIntoString(" "), "Echo: TIME FEEDBACK MODE HEADS TONE SATURATION WOW / FLUTTER WIDTH DUCK MIX "
                                          "Filters: LOW CUT HIGH CUT Output: LEVEL IN and POWER");

    bar.openHelp();
    ASSERT_NE(bar.tipsPanel, nullptr);
    auto& panel = *bar.tipsPanel;
    EXPECT_EQ(panel.getParentComponent(), editor.get());
    // Above the faceplate and the bar (only the always-on-top tooltip window stays higher).
    EXPECT_GT(editor->getIndexOfChildComponent(&panel), editor->getIndexOfChildComponent(&bar));
    EXPECT_GT(editor->getIndexOfChildComponent(&panel), editor->getIndexOfChildComponent(&editor->faceplate));

    // 100 comes last, so the editor ends at its default size; each step checks that the panel
    // still takes the bar's transform and covers the editor to within rounding.
    for (const int percent : {150, 125, 100})
    {
        SCOPED_TRACE(percent);
        editor->applySize(percent);
        EXPECT_TRUE(panel.getTransform() == bar.getTransform());
        const auto covered = panel.getBoundsInParent();
        EXPECT_EQ(covered.getPosition(), juce::Point<int>());
        EXPECT_NEAR(covered.getRight(), editor->getWidth(), 1);
        EXPECT_NEAR(covered.getBottom(), editor->getHeight(), 2);
        // The bar's unscaled width, rounded up where the division leaves a trace above it.
        EXPECT_GE(panel.getWidth(), 1600);
        EXPECT_LE(panel.getWidth(), 1601);
    }

    // Closing the editor with the panel open takes the panel with it.
    editor.reset();
}
