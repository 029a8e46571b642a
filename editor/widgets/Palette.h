#pragma once

#include <juce_graphics/juce_graphics.h>

// The colours the faceplate widgets share.
namespace karsvel::palette
{
// Background of the knobs' value bubble, drawn at alpha 0xf0.
inline const juce::Colour popupBackground{0xff1c262e};
// The faceplate's printed amber: the value bubble's outline.
inline const juce::Colour legendColour{0xffeba73a};
// Tooltip text, which the value bubble's text takes too.
inline const juce::Colour selectedLegendColour{0xffffd48a};
// The IN button's metal border.
inline const juce::Colour buttonBorder{0xffaeb4bd};
} // namespace karsvel::palette
