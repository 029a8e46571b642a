/*
 * Builds and runs the help overlay. HelpText lays out the tips and the titled sections as a list
 * of heading and text blocks in two columns, and sizes itself to the taller column. TipsPanel
 * shows that text in a vertically scrolling viewport on a card. The panel is added to the bar's
 * parent, takes the bar's transform so it covers the whole editor, and follows later resizes by
 * listening to the bar. It closes on Escape, on a click outside the card or on a click on its
 * cross, by hiding at once and leaving its parent later.
 */
#include "presets/bar/PresetBar.h"

#include "compat/JuceCompat.h"

namespace karsvel::presets
{
namespace
{
namespace colour
{
const juce::Colour backdrop{0x99000000};
const juce::Colour card{0xff0e0a0c};
const juce::Colour outline{0xff8c642d};
const juce::Colour title{0xffeba73a};
const juce::Colour closeMark{0xffeba73a};
const juce::Colour thumb{0xff8c642d};
const juce::Colour heading{0xff8c642d};
const juce::Colour rule{0xff3c2d1c};
const juce::Colour tipLabel{0xffeba73a};
const juce::Colour tipText{0xffecd6aa};
} // namespace colour

// The gap between the two columns of the help text.
constexpr float columnGap = 36.0f;
// The scroll bar's room at the right of the text.
constexpr int scrollBarRoom = 12;

// HelpText::font and TipsPanel::paint both use this, so the help text and its title are set in the
// bar's typeface.
juce::Font fontOf(const juce::Typeface::Ptr& typeface, float pointHeight, float kerning)
{
    return compat::FontOptions(typeface).withPointHeight(pointHeight).withKerningFactor(kerning);
}
} // namespace

//======================================================================================================================
PresetBar::HelpText::HelpText(std::vector<Tip> tipsToShow, std::vector<Section> sectionsToShow,
                              juce::Typeface::Ptr face)
    : tips(std::move(tipsToShow)), sections(std::move(sectionsToShow)), typeface(std::move(face))
{
}

PresetBar::HelpText::~HelpText() = default;

juce::Font PresetBar::HelpText::font(float pointHeight, float kerning) const
{
    return fontOf(typeface, pointHeight, kerning);
}

// Each call discards the previous blocks, so the text can be laid out again on every resize. For a
// width of 600, each column is (600 - 36) / 2 = 282 wide and the right column starts at x = 318.
void PresetBar::HelpText::layOut(int width)
{
    blocks.clear();
    const float columnWidth = (float(width) - columnGap) / 2.0f;
    const float rightX = columnWidth + columnGap;

    const auto addHeading = [&](const juce::String& heading, float x, float& position)
    {
        Block block;
        // A heading block is 26 tall. The next block starts 31 below it, which leaves 5 units
        // under the rule that paint draws along the block's bottom edge.
        block.area = {x, position, columnWidth, 26.0f};
        block.heading = heading;
        block.isHeading = true;
        blocks.push_back(std::move(block));
        position += 31.0f;
    };

    const auto addTip = [&](const Tip& tip, float x, float& position)
    {
        juce::AttributedString text;
        // The label and its text go into one attributed string, so they wrap as a single
        // paragraph. The three spaces set the label apart from the text.
        text.append(tip.label + "   ", font(15.5f, 0.04f), colour::tipLabel);
        text.append(tip.text, font(15.5f, 0.0f), colour::tipText);
        text.setLineSpacing(3.0f);
        text.setJustification(juce::Justification::left);
        text.setWordWrap(juce::AttributedString::byWord);

        juce::TextLayout layout;
        // This layout is only measured for its height and is not kept. paint builds it again at
        // the same width, so the drawn lines match the room reserved here.
        layout.createLayout(text, columnWidth);
        const float layoutHeight = layout.getHeight();

        Block block;
        block.area = {x, position, columnWidth, layoutHeight};
        block.text = std::move(text);
        blocks.push_back(std::move(block));
        // Each tip is followed by a 9-unit gap.
        position += layoutHeight + 9.0f;
    };

    float y = 0.0f;
    addHeading("SHORTCUTS", 0.0f, y);

    // Both columns begin under the shortcuts heading, at y = 31.
    float left = y, right = y;
    for (size_t i = 0; i < tips.size(); ++i)
    {
        // Tips alternate between the columns by index: 0, 2, 4 go left and 1, 3, 5 go right. Each
        // column keeps its own running height.
        if (i % 2 == 0)
            addTip(tips[i], 0.0f, left);
        else
            addTip(tips[i], rightX, right);
    }

    // The sections start 18 below the lower of the two column bottoms. For example, with the left
    // column ending at 200 and the right at 180, both restart at 218.
    left = right = juce::jmax(left, right) + 18.0f;
    for (const auto& section : sections)
    {
        // Each section goes whole to the column that is currently shorter. On a tie it goes to the
        // left column.
        const bool toLeft = left <= right;
        auto& position = toLeft ? left : right;
        const float x = toLeft ? 0.0f : rightX;
        addHeading(section.title.toUpperCase(), x, position);
        for (const auto& entry : section.entries)
            addTip(entry, x, position);
        position += 14.0f;
    }

    // The component takes the height of the taller column, rounded to whole units. The viewport
    // scrolls over this height.
    setSize(width, juce::roundToInt(juce::jmax(left, right)));
}

void PresetBar::HelpText::paint(juce::Graphics& g)
{
    // Text blocks whose area lies outside the clip region are skipped, so scrolling only lays out
    // and draws the tips that are in view.
    const auto clip = g.getClipBounds();
    for (const auto& block : blocks)
    {
        if (block.isHeading)
        {
            g.setColour(colour::heading);
            g.setFont(font(14.0f, 0.3f));
            g.drawText(block.heading, block.area, juce::Justification::centredLeft, true);
            g.setColour(colour::rule);
            g.fillRect(
                juce::Rectangle<float>(block.area.getX(), block.area.getBottom() - 1.0f, block.area.getWidth(), 1.0f));
        }
        else if (block.text.getText().isNotEmpty() && block.area.getSmallestIntegerContainer().intersects(clip))
        {
            // Laid out again only when it is to be drawn.
            juce::TextLayout layout;
            // The layout is built again with the block's own width, which is the column width the
            // height was measured at.
            layout.createLayout(block.text, block.area.getWidth());
            layout.draw(g, block.area);
        }
    }
}

//======================================================================================================================
PresetBar::TipsPanel::TipsPanel(PresetBar& owner, std::vector<Tip> tipsToShow, std::vector<Section> sectionsToShow)
    : text(std::move(tipsToShow), std::move(sectionsToShow), owner.typeface), typeface(owner.typeface), bar(&owner)
{
    setName("Help");
    setWantsKeyboardFocus(true);
    // The viewport shows the text but does not own it, because the text is a member of the panel.
    // Only the vertical scroll bar is shown.
    viewport.setViewedComponent(&text, false);
    viewport.setScrollBarsShown(true, false);
    viewport.setScrollBarThickness(8);
    viewport.getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId, colour::thumb);
    addAndMakeVisible(viewport);

    // The editor's resizing reaches the bar as a new transform; the panel follows it.
    if (bar != nullptr)
        bar->addComponentListener(this);
}

// Removing the listener stops the bar from calling back into a panel that has been destroyed.
PresetBar::TipsPanel::~TipsPanel()
{
    if (bar != nullptr)
        bar->removeComponentListener(this);
}

// The panel is a child of the editor but is drawn through the bar's transform. Its bounds are the
// editor's area mapped through the inverse of that transform, so once transformed it covers the
// editor exactly. For example, with the bar scaled by 2 in a 1200 by 800 editor, the bounds are
// 600 by 400.
void PresetBar::TipsPanel::fitToEditor()
{
    if (bar == nullptr)
        return;
    auto* editor = bar->getParentComponent();
    if (editor == nullptr)
        return;

    const auto transform = bar->getTransform();
    setTransform(transform);
    setBounds(editor->getLocalBounds().toFloat().transformedBy(transform.inverted()).getSmallestIntegerContainer());
}

// Moves are ignored once close has hidden the panel.
void PresetBar::TipsPanel::componentMovedOrResized(juce::Component&, bool, bool)
{
    if (isVisible())
        fitToEditor();
}

// The card is inset 40 units on the left and right and 30 on the top and bottom, and its size is
// clamped at zero. A 600 by 400 panel gives a card at (40, 30) that is 520 by 340.
juce::Rectangle<float> PresetBar::TipsPanel::cardArea() const
{
    const float cw = juce::jmax(0.0f, float(getWidth()) - 80.0f);
    const float ch = juce::jmax(0.0f, float(getHeight()) - 60.0f);
    return {40.0f, 30.0f, cw, ch};
}

// This is a 28-unit square near the card's top right corner. Its centre is the centre of the cross
// that paint draws, at (right - 36, 60).
juce::Rectangle<float> PresetBar::TipsPanel::closeHitBox() const
{
    const float right = cardArea().getRight();
    return {right - 50.0f, 46.0f, 28.0f, 28.0f};
}

void PresetBar::TipsPanel::resized()
{
    // For a 520 by 340 card, the viewport is 460 by 262 at (70, 86), and the text is laid out 448
    // wide. The 12 units held back keep the 8-unit scroll bar clear of the text.
    const auto card = cardArea();
    viewport.setBounds(70, 86, juce::roundToInt(juce::jmax(0.0f, card.getWidth() - 60.0f)),
                       juce::roundToInt(juce::jmax(0.0f, card.getHeight() - 78.0f)));
    text.layOut(viewport.getWidth() - scrollBarRoom);
}

void PresetBar::TipsPanel::paint(juce::Graphics& g)
{
    const auto card = cardArea();
    g.fillAll(colour::backdrop);
    g.setColour(colour::card);
    g.fillRoundedRectangle(card, 8.0f);
    g.setColour(colour::outline);
    // The outline is inset by half its 1.4-unit stroke, so the whole stroke lies inside the filled
    // card.
    g.drawRoundedRectangle(card.getX() + 0.7f, card.getY() + 0.7f, juce::jmax(0.0f, card.getWidth() - 1.4f),
                           juce::jmax(0.0f, card.getHeight() - 1.4f), 8.0f, 1.4f);

    g.setColour(colour::title);
    g.setFont(fontOf(typeface, 17.0f, 0.32f));
    // The title starts at x = 70, the same left edge as the viewport, so it lines up with the text
    // below it.
    g.drawText("HELP", juce::Rectangle<float>(70.0f, 46.0f, juce::jmax(0.0f, card.getWidth() - 60.0f), 28.0f),
               juce::Justification::centredLeft, true);

    const float cx = card.getRight() - 42.0f;
    g.setColour(colour::closeMark);
    g.drawLine(cx, 54.0f, cx + 12.0f, 66.0f, 1.6f);
    g.drawLine(cx + 12.0f, 54.0f, cx, 66.0f, 1.6f);
}

void PresetBar::TipsPanel::mouseUp(const juce::MouseEvent& e)
{
    // A click outside the card closes the panel, and so does a click on the cross. Other clicks on
    // the card are ignored.
    if (!cardArea().contains(e.position) || closeHitBox().contains(e.position))
        close();
}

bool PresetBar::TipsPanel::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Only a bare Escape closes the panel. Escape with Shift, Ctrl, Alt or Command, and every
    // other key, returns false so the key can be handled elsewhere.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && !mods.isShiftDown() && !mods.isCtrlDown() &&
        !mods.isAltDown() && !mods.isCommandDown())
    {
        close();
        return true;
    }
    return false;
}

void PresetBar::TipsPanel::close()
{
    // Removal from the parent is deferred because close runs inside this panel's own mouse or key
    // handler. The SafePointer turns the deferred step into nothing if the panel has been
    // destroyed in the meantime. The bar keeps ownership either way.
    juce::MessageManager::callAsync(
        [safe = juce::Component::SafePointer<juce::Component>(this)]
        {
            if (auto* panel = safe.getComponent())
                if (auto* parent = panel->getParentComponent())
                    parent->removeChildComponent(panel);
        });
    // Hiding at once removes the panel from view and stops componentMovedOrResized from fitting it
    // again.
    setVisible(false);
}
} // namespace karsvel::presets
