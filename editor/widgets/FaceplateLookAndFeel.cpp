/*
 * Every font comes from the one embedded typeface through `font`, and each text role gets its own
 * height. Tooltips are laid out by one routine, `layoutTooltip`, which `getTooltipBounds` uses to
 * size the box and `drawTooltip` uses to paint the text, so the box and its text always match. The
 * constructor sets the colours of the value bubble and of the tooltip text.
 */
#include "editor/widgets/FaceplateLookAndFeel.h"

#include "compat/JuceCompat.h"
#include "editor/widgets/Palette.h"

#include <algorithm>

namespace
{
// The stock tooltip's measures.
constexpr float tooltipTextHeight = 13.0f;
constexpr float tooltipMaxWidth = 400.0f;
constexpr float tooltipCornerSize = 5.0f;
} // namespace

FaceplateLookAndFeel::FaceplateLookAndFeel(juce::Typeface::Ptr t) : typeface(std::move(t))
{
    setColour(juce::BubbleComponent::backgroundColourId,
              karsvel::palette::popupBackground.withAlpha(juce::uint8(0xf0)));
    setColour(juce::BubbleComponent::outlineColourId, karsvel::palette::legendColour);
    setColour(juce::TooltipWindow::textColourId, karsvel::palette::selectedLegendColour);

    // Asked for its sans-serif face, this look-and-feel answers with the embedded one.
    setDefaultSansSerifTypeface(typeface);
}

FaceplateLookAndFeel::~FaceplateLookAndFeel() = default;

juce::Font FaceplateLookAndFeel::font(float height) const
{
    return karsvel::compat::FontOptions(typeface).withHeight(height);
}

juce::Font FaceplateLookAndFeel::getSliderPopupFont(juce::Slider&)
{
    return font(15.0f);
}

int FaceplateLookAndFeel::getSliderPopupPlacement(juce::Slider&)
{
    return juce::BubbleComponent::above;
}

juce::Font FaceplateLookAndFeel::getPopupMenuFont()
{
    return font(17.0f);
}

juce::Font FaceplateLookAndFeel::getAlertWindowTitleFont()
{
    return font(16.5f);
}

juce::Font FaceplateLookAndFeel::getAlertWindowMessageFont()
{
    return font(15.0f);
}

juce::Font FaceplateLookAndFeel::getAlertWindowFont()
{
    return font(12.0f);
}

juce::Font FaceplateLookAndFeel::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    // The height is 60% of the button's height, capped at 15. A 20-unit button gets 12, and a
    // 30-unit button gets 15, since its 18 is capped.
    return font(std::min(15.0f, static_cast<float>(buttonHeight) * 0.6f));
}

juce::TextLayout FaceplateLookAndFeel::layoutTooltip(const juce::String& text, juce::Colour colour) const
{
    juce::AttributedString s;
    s.setJustification(juce::Justification::centred);
    s.append(text, font(tooltipTextHeight), colour);

    juce::TextLayout layout;
    // The text wraps at 400 units, and the lines are evened out rather than filled greedily.
    layout.createLayoutWithBalancedLineLengths(s, tooltipMaxWidth);
    return layout;
}

juce::Rectangle<int> FaceplateLookAndFeel::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                            juce::Rectangle<int> parentArea)
{
    // Colour does not change the measured size, so measuring in black gives the same layout that
    // `drawTooltip` draws.
    const auto layout = layoutTooltip(tipText, juce::Colours::black);
    // The padding is 14 units across and 6 down, and the sizes are truncated to whole pixels.
    const auto w = static_cast<int>(layout.getWidth() + 14.0f);
    const auto h = static_cast<int>(layout.getHeight() + 6.0f);

    // The tip opens away from the mouse toward the parent's centre. In the left half it starts 24
    // right of the mouse, otherwise it ends 12 left of it; vertically it starts 6 below or ends 6
    // above. The result is then moved inside `parentArea`. With a parent 800 wide, the mouse at x
    // 600 and w 100, x is 600 - 112 = 488.
    return juce::Rectangle<int>(screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin(parentArea);
}

void FaceplateLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto bounds = juce::Rectangle<int>(width, height).toFloat();

    g.setColour(findColour(juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle(bounds, tooltipCornerSize);

    g.setColour(findColour(juce::TooltipWindow::outlineColourId));
    // The outline is inset by half a pixel, so the 1-pixel stroke lies wholly inside the bounds.
    g.drawRoundedRectangle(bounds.reduced(0.5f, 0.5f), tooltipCornerSize, 1.0f);

    layoutTooltip(text, findColour(juce::TooltipWindow::textColourId)).draw(g, bounds);
}
