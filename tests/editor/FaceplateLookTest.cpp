#include "TestSupport.h"
#include "editor/GlyphRecorder.h"
#include "editor/WidgetEvents.h"

#include "editor/EmbeddedResources.h"
#include "editor/FaceplateWidgets.h"
#include "engine/shell/ParameterIds.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

using karsvel::test::PreparedProcessor;
using karsvel::test::recordText;

namespace
{
juce::Image paintButton(InButton& button, bool down, float zoom = 4.0f)
{
    juce::Image image(juce::Image::ARGB, juce::roundToInt(button.getWidth() * zoom),
                      juce::roundToInt(button.getHeight() * zoom), true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(zoom));
    button.paintButton(g, false, down);
    return image;
}

bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// The shipped IN button as the editor places it: bounds (598, 609, 93, 92), printed button at (26.28, 26, 40, 40).
std::unique_ptr<InButton> shippedButton()
{
    auto button = std::make_unique<InButton>();
    button->setBounds(598, 609, 93, 92);
    button->rect = {26.28f, 26.0f, 40.0f, 40.0f};
    return button;
}
} // namespace

TEST(InButton, TakesClicksUpToThreeUnitsOutsideThePrint)
{
    auto button = shippedButton();
    EXPECT_EQ(button->lit, 1.0f);
    // The printed button spans x 26.28 .. 66.28, y 26 .. 66; the hit area 23.28 .. 69.28 and 23 .. 69.
    EXPECT_TRUE(button->hitTest(24, 23));
    EXPECT_FALSE(button->hitTest(23, 30));
    EXPECT_FALSE(button->hitTest(30, 22));
    EXPECT_TRUE(button->hitTest(69, 68));
    EXPECT_FALSE(button->hitTest(70, 40));
    EXPECT_FALSE(button->hitTest(40, 69)); // bottom edge exclusive
    EXPECT_FALSE(button->hitTest(2, 2));
}

TEST(InButton, LampShowsOnlyWhileOn)
{
    auto button = shippedButton();

    button->setToggleState(false, juce::dontSendNotification);
    button->lit = 0.0f;
    const auto offDark = paintButton(*button, false);
    button->lit = 1.0f;
    const auto offLit = paintButton(*button, false);
    button->setToggleState(true, juce::dontSendNotification);
    button->lit = 0.0f;
    const auto onDark = paintButton(*button, false);
    button->lit = 0.5f;
    const auto onHalf = paintButton(*button, false);
    button->lit = 1.0f;
    const auto onLit = paintButton(*button, false);

    // Off shows no glow whatever the lamp; on with a dark lamp looks exactly like off.
    EXPECT_TRUE(samePixels(offDark, offLit));
    EXPECT_TRUE(samePixels(offDark, onDark));

    // The face's middle brightens with the lamp; the glow spills blue outside the border.
    const auto face = juce::Point<int>(46 * 4, 46 * 4);
    EXPECT_LT(offDark.getPixelAt(face.x, face.y).getBrightness(), onHalf.getPixelAt(face.x, face.y).getBrightness());
    EXPECT_LT(onHalf.getPixelAt(face.x, face.y).getBrightness(), onLit.getPixelAt(face.x, face.y).getBrightness());
    const auto outside = juce::Point<int>(46 * 4, 18 * 4); // 8 units above the print
    EXPECT_EQ(offDark.getPixelAt(outside.x, outside.y).getAlpha(), 0);
    const auto glow = onLit.getPixelAt(outside.x, outside.y);
    EXPECT_GT(glow.getAlpha(), 0);
    EXPECT_GT(glow.getBlue(), glow.getRed());
    EXPECT_LT(onHalf.getPixelAt(outside.x, outside.y).getAlpha(), glow.getAlpha());
}

TEST(InButton, MetalBorderTwoUnitsWideAroundTheFace)
{
    auto button = shippedButton();
    button->setToggleState(false, juce::dontSendNotification);
    const auto image = paintButton(*button, false);

    // Along the middle row: border metal from 26.28 to 28.28, then the dark blue face.
    const int row = 46 * 4;
    const auto metal = image.getPixelAt(juce::roundToInt(27.3f * 4), row);
    const auto faceEdge = image.getPixelAt(juce::roundToInt(29.3f * 4), row);
    EXPECT_EQ(metal.getARGB(), karsvel::palette::buttonBorder.getARGB());
    EXPECT_GT(faceEdge.getBlue(), faceEdge.getRed());
    EXPECT_LT(faceEdge.getBrightness(), 0.45f);

    // Pressed, the face darkens.
    const auto pressed = paintButton(*button, true);
    EXPECT_LT(pressed.getPixelAt(46 * 4, row).getBrightness(), image.getPixelAt(46 * 4, row).getBrightness());
}

TEST(FaceplateLookAndFeel, BubbleAndTooltipColoursAndPlacement)
{
    FaceplateLookAndFeel look(karsvel::resources::makeTypeface());
    EXPECT_EQ(look.findColour(juce::BubbleComponent::backgroundColourId).getARGB(), 0xf01c262eu);
    EXPECT_EQ(look.findColour(juce::BubbleComponent::outlineColourId).getARGB(), 0xffeba73au);
    EXPECT_EQ(look.findColour(juce::TooltipWindow::textColourId).getARGB(), 0xffffd48au);

    juce::Slider slider;
    EXPECT_EQ(look.getSliderPopupPlacement(slider), juce::BubbleComponent::above);
    const auto font = look.getSliderPopupFont(slider);
    EXPECT_FLOAT_EQ(font.getHeight(), 15.0f);
    EXPECT_EQ(font.getTypefacePtr(), look.typeface);
}

// What JUCE resolves while drawing, not what the look-and-feel says when asked: the stock tooltip names a bold
// sans-serif font, which JUCE 7 looks up through the process's default look-and-feel and so finds a system font.
TEST(FaceplateTypeface, TooltipsAreDrawnInTheEmbeddedTypeface)
{
    FaceplateLookAndFeel look(karsvel::resources::makeTypeface());
    ASSERT_NE(look.typeface, nullptr);
    EXPECT_TRUE(look.typeface->getName().startsWith("Archivo Narrow")) << look.typeface->getName();
    const juce::String tip = "Lock MIX between presets";

    const auto drawn = recordText(400, 40, [&](juce::Graphics& g) { look.drawTooltip(g, tip, 400, 40); });
    EXPECT_TRUE(drawn.allFrom(look.typeface.get()));
    EXPECT_EQ(drawn.glyphs.size(), static_cast<size_t>(tip.removeCharacters(" ").length()));

    // The stock drawing, asked the same way, does not get there: this is what the override mends.
    juce::LookAndFeel_V4 stock;
    stock.setDefaultSansSerifTypeface(look.typeface);
    EXPECT_EQ(stock.getTypefaceForFont(juce::Font()), look.typeface);
    const auto stockDrawn = recordText(400, 40, [&](juce::Graphics& g) { stock.drawTooltip(g, tip, 400, 40); });
    ASSERT_FALSE(stockDrawn.glyphs.empty());
    EXPECT_NE(stockDrawn.glyphs.front().typeface, look.typeface);

    // The tooltip's size is measured with the same font: as wide as the text in it plus the margins.
    const auto bounds = look.getTooltipBounds(tip, {100, 100}, {0, 0, 1000, 1000});
    const auto textWidth = look.font(13.0f).getStringWidthFloat(tip);
    EXPECT_NEAR(static_cast<float>(bounds.getWidth()), textWidth + 14.0f, 1.5f);
}

// The preset bar's menus and windows are drawn by the editor's look-and-feel: their text in the embedded typeface too.
TEST(FaceplateTypeface, MenusAndWindowsAreDrawnInTheEmbeddedTypeface)
{
    FaceplateLookAndFeel look(karsvel::resources::makeTypeface());

    const auto item = recordText(300, 30,
                                 [&](juce::Graphics& g)
                                 {
                                     look.drawPopupMenuItem(g, {0, 0, 300, 30}, false, true, false, true, false,
                                                            "Dotted Eighths", {}, nullptr, nullptr);
                                 });
    EXPECT_EQ(item.glyphs.size(), 13u);
    EXPECT_TRUE(item.allFrom(look.typeface.get()));

    const auto header = recordText(300, 30,
                                   [&](juce::Graphics& g) {
                                       look.drawPopupMenuSectionHeader(g, {0, 0, 300, 30}, "Factory presets");
                                   });
    EXPECT_EQ(header.glyphs.size(), 14u);
    EXPECT_TRUE(header.allFrom(look.typeface.get()));

    // The windows' title, message, text field and buttons: fonts made from the typeface itself, which JUCE draws
    // as they are (no lookup by name).
    juce::TextButton button("Delete");
    for (const auto& font : {look.getAlertWindowTitleFont(), look.getAlertWindowMessageFont(),
                             look.getAlertWindowFont(), look.getTextButtonFont(button, 28)})
        EXPECT_EQ(font.getTypefacePtr(), look.typeface);
}

TEST(FaceplateTypeface, ValueBubbleIsDrawnInTheEmbeddedTypeface)
{
    PreparedProcessor fixture;
    FaceplateLookAndFeel look(karsvel::resources::makeTypeface());
    juce::Component faceplate;
    faceplate.setBounds(0, 0, 1600, 720);
    faceplate.setLookAndFeel(&look);

    const auto layout = FaceplateLayout::parse(karsvel::resources::layoutText());
    const auto& feedback = layout.knobs[6];
    ASSERT_EQ(feedback.param, karsvel::ids::delayFeedback);
    auto& tree = fixture.processor->parameters;
    FaceplateKnob knob(feedback, *tree.getParameter(feedback.param), {}, {}, {}, layout.assetScale);
    faceplate.addAndMakeVisible(knob);
    juce::AudioProcessorValueTreeState::SliderAttachment attachment(tree, feedback.param, knob);
    knob.setPopupDisplayEnabled(true, true, &faceplate, 1500);

    // A press on the cap opens the bubble inside the faceplate, above the knob.
    knob.mouseDown(karsvel::test::mouseAt(knob, knob.centre));
    juce::BubbleComponent* bubble = nullptr;
    for (auto* child : faceplate.getChildren())
        if (auto* b = dynamic_cast<juce::BubbleComponent*>(child))
            bubble = b;
    ASSERT_NE(bubble, nullptr);
    EXPECT_TRUE(bubble->isVisible());
    EXPECT_LT(bubble->getBounds().getCentreY(), knob.getY());
    EXPECT_EQ(&bubble->getLookAndFeel(), &look);

    const auto drawn =
        recordText(bubble->getWidth(), bubble->getHeight(), [&](juce::Graphics& g) { bubble->paint(g); });
    EXPECT_TRUE(drawn.allFrom(look.typeface.get()));
    // "25", the parameter's own text.
    EXPECT_EQ(drawn.glyphs.size(), 2u);

    knob.mouseUp(karsvel::test::mouseAt(knob, knob.centre, {}));
    faceplate.setLookAndFeel(nullptr);
}

TEST(PrintedLegend, PrintsInTheEmbeddedTypefaceAndLeavesTheMouseAlone)
{
    PrintedLegend legend("SERIAL VQN00026", karsvel::resources::makeTypeface());
    legend.setBounds(74, 71, 300, 20);
    bool self = true, children = true;
    legend.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);

    const auto drawn = recordText(300, 20, [&](juce::Graphics& g) { legend.paint(g); });
    EXPECT_TRUE(drawn.allFrom(legend.typeface.get()));
    EXPECT_EQ(drawn.glyphs.size(), 14u);                      // the space draws nothing
    EXPECT_NEAR(drawn.glyphs.front().position.x, 0.0f, 1.0f); // flush left

    // Too long for its width: the glyphs that do not fit are left off, without an ellipsis.
    legend.setBounds(0, 0, 40, 20);
    const auto clipped = recordText(40, 20, [&](juce::Graphics& g) { legend.paint(g); });
    ASSERT_FALSE(clipped.glyphs.empty());
    EXPECT_LT(clipped.glyphs.size(), 14u);
    for (size_t i = 0; i < clipped.glyphs.size(); ++i)
    {
        // The first letters of the same text (no ellipsis in place of the last ones), all within the width.
        EXPECT_EQ(clipped.glyphs[i].number, drawn.glyphs[i].number);
        EXPECT_LT(clipped.glyphs[i].position.x, 40.0f);
    }
}
