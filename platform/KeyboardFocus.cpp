#include "platform/KeyboardFocus.h"

// JUCE's X11 layer (its display connection and the Xlib functions it loaded) is visible only with the X headers; their
// macros (None, Bool, Status) stay inside this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace karsvel::platform
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
// The window just below the root that holds `window` (under a window manager, the frame around a program's window);
// 0 when the window is gone.
::Window topLevelOf(::Display* display, ::Window window)
{
    auto* x = juce::X11Symbols::getInstance();
    for (;;)
    {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (x->xQueryTree(display, window, &root, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            x->xFree(children);
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
}
} // namespace

bool anotherApplicationHasTheKeyboard()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || !windowSystem->isX11Available() || windowSystem->getDisplay() == nullptr)
        return false;
    auto* display = windowSystem->getDisplay();
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    ::Window focus = 0;
    int revert = 0;
    x->xGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == x->xDefaultRootWindow(display))
        return false;
    const auto focusTop = topLevelOf(display, focus);
    if (focusTop == 0)
        return false;

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer(i))
            if (topLevelOf(display, (::Window)(juce::pointer_sized_uint)peer->getNativeHandle()) == focusTop)
                return false;
    return true;
}
#else
bool anotherApplicationHasTheKeyboard()
{
    return false;
}
#endif
} // namespace karsvel::platform
