#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The window a host holds a plug-in's window in, as the desktop tells it.
namespace karsvel::platform
{
// The area of the window that holds `window`'s own desktop window, when `window` lies in it at its top-left corner (a
// plug-in's window embedded in a host's, as an LV2 host embeds the editor's), in `window`'s own pixels: origin 0, 0
// and the size of the host's window. Nothing when `window` is not on the desktop, is a top-level window or lies
// elsewhere in its parent, and without an X display. Message thread.
std::optional<juce::Rectangle<int>> areaOfWindowAround(const juce::Component& window);
} // namespace karsvel::platform
