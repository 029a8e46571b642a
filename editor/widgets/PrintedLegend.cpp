/*
 * Paints the text in a fixed amber at a 12-point height with widened letter spacing. The
 * constructor stops the legend and its children from taking clicks.
 */
#include "editor/widgets/PrintedLegend.h"

#include "compat/JuceCompat.h"

PrintedLegend::PrintedLegend(juce::String t, juce::Typeface::Ptr face) : text(std::move(t)), typeface(std::move(face))
{
    setInterceptsMouseClicks(false, false);
}

PrintedLegend::~PrintedLegend() = default;

void PrintedLegend::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(0xffe8a83fu));
    g.setFont(karsvel::compat::FontOptions(typeface).withPointHeight(12.0f).withKerningFactor(0.28f));
    g.drawText(text, getLocalBounds().toFloat(), juce::Justification::centredLeft, false);
}
