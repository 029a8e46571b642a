#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// One line of text printed on the faceplate in the embedded typeface, flush left and centred vertically; glyphs that
// do not fit are left off at the right, without an ellipsis. It never takes the mouse.
class PrintedLegend : public juce::Component
{
public:
    PrintedLegend(juce::String text, juce::Typeface::Ptr typeface);
    ~PrintedLegend() override;

    void paint(juce::Graphics& g) override;

    juce::String text;
    juce::Typeface::Ptr typeface;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PrintedLegend)
};
