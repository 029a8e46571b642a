#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's view of the resources compiled into the plug-in (BinaryData): the typeface, the images and the
// layout description.
namespace karsvel::resources
{
// A new typeface object made from the embedded font. Each user (look-and-feel, legend, update notice, preset bar)
// makes its own.
juce::Typeface::Ptr makeTypeface();

// The image of the resource with this name, through the image cache (decoded once, shared by every editor of the
// process); a null image when no resource has the name or its data is not an image.
juce::Image image(const char* resourceName);

// The image of a resource's bytes through the image cache.
juce::Image image(const char* data, int size);

// The embedded layout description as text.
juce::String layoutText();
} // namespace karsvel::resources
