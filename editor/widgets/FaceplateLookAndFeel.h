#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's look-and-feel: every widget, value bubble and tooltip of the editor uses it. It sets the font and
// placement of the knobs' value bubble and the colours of the bubble and of tooltips; all text is drawn in the
// embedded typeface.
class FaceplateLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit FaceplateLookAndFeel(juce::Typeface::Ptr typeface);
    ~FaceplateLookAndFeel() override;

    // The value bubble: the embedded typeface 15 units high, opening above the knob.
    juce::Font getSliderPopupFont(juce::Slider&) override;
    int getSliderPopupPlacement(juce::Slider&) override;

    // JUCE 7.0.5 resolves a font given by name (the stock tooltip asks for a bold sans-serif by name) through the
    // process's default look-and-feel, never through this one, so the stock tooltip would come out in a system
    // font. Tooltips are measured and drawn here with the embedded typeface itself, in the stock shape.
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;

    // The preset bar's menus and windows take the same typeface, at the stock sizes.
    juce::Font getPopupMenuFont() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;

    // A font of the embedded typeface `height` units high.
    juce::Font font(float height) const;

    juce::Typeface::Ptr typeface;

private:
    juce::TextLayout layoutTooltip(const juce::String& text, juce::Colour colour) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FaceplateLookAndFeel)
};
