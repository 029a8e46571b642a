// JUCE's X11 layer (its display connection and the Xlib functions it loaded) is visible only with the X headers, so
// they come first, before this file's own header includes JUCE without them; their macros (None, Bool, Status) stay
// inside this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/HostWindow.h"

namespace karsvel::platform
{
#if JUCE_LINUX || JUCE_BSD
std::optional<juce::Rectangle<int>> areaOfWindowAround(const juce::Component& window)
{
    auto* peer = window.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || &peer->getComponent() != &window || windowSystem == nullptr ||
        !windowSystem->isX11Available() || windowSystem->getDisplay() == nullptr)
        return std::nullopt;
    auto* display = windowSystem->getDisplay();
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    const auto own = (::Window)(juce::pointer_sized_uint)peer->getNativeHandle();
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (own == 0 || x->xQueryTree(display, own, &root, &parent, &children, &count) == 0)
        return std::nullopt;
    if (children != nullptr)
        x->xFree(children);
    if (parent == 0 || parent == root)
        return std::nullopt;

    XWindowAttributes ownAttributes{}, parentAttributes{};
    if (x->xGetWindowAttributes(display, own, &ownAttributes) == 0 ||
        x->xGetWindowAttributes(display, parent, &parentAttributes) == 0)
        return std::nullopt;
    if (ownAttributes.x != 0 || ownAttributes.y != 0 || ownAttributes.width <= 0 || ownAttributes.height <= 0)
        return std::nullopt;

    // The window system counts physical pixels; the component's own size in them gives the scale.
    const auto across = double(window.getWidth()) / ownAttributes.width;
    const auto down = double(window.getHeight()) / ownAttributes.height;
    return juce::Rectangle<int>(juce::roundToInt(parentAttributes.width * across),
                                juce::roundToInt(parentAttributes.height * down));
}
#else
std::optional<juce::Rectangle<int>> areaOfWindowAround(const juce::Component&)
{
    return std::nullopt;
}
#endif
} // namespace karsvel::platform
