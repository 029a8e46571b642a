// JUCE's X11 layer (its display connection and the Xlib functions it loaded) is visible only with the X headers, so
// they come first, before this file's own header includes JUCE without them; their macros (None, Bool, Status) stay
// inside this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/HostWindow.h"

namespace karsvel::platform
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
// The X errors of one query on JUCE's display. The windows asked about are the host's, which it may destroy or
// reparent at any moment: an error is then the expected answer, and it must not reach the error handler the process
// has, which inside a plug-in is the host's (JUCE installs its own only in a standalone application), and a GTK host
// ends the process on an error it did not expect. Errors of other connections go on to that handler. The trap is in
// place, under JUCE's X lock, from the first request of the query until a sync has brought back the answer to its
// last.
::Display* trappedDisplay = nullptr;
int trappedErrors = 0;
XErrorHandler handlerBeforeTrap = nullptr;

int trapQueryError(::Display* display, XErrorEvent* event)
{
    if (display == trappedDisplay)
    {
        ++trappedErrors;
        return 0;
    }
    return handlerBeforeTrap != nullptr ? handlerBeforeTrap(display, event) : 0;
}

class ScopedErrorTrap
{
public:
    explicit ScopedErrorTrap(::Display* display) : x(juce::X11Symbols::getInstance()), trapped(display)
    {
        trappedDisplay = display;
        trappedErrors = 0;
        handlerBeforeTrap = x->xSetErrorHandler(trapQueryError);
    }

    ~ScopedErrorTrap()
    {
        x->xSync(trapped, False);
        x->xSetErrorHandler(handlerBeforeTrap);
        handlerBeforeTrap = nullptr;
        trappedDisplay = nullptr;
    }

    // Whether any request so far has failed; syncs first, so that the answer covers every request made.
    bool anyError() const
    {
        x->xSync(trapped, False);
        return trappedErrors != 0;
    }

private:
    juce::X11Symbols* x;
    ::Display* trapped;
    JUCE_DECLARE_NON_COPYABLE(ScopedErrorTrap)
};
} // namespace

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
    const ScopedErrorTrap errors(display);

    const auto own = static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));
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
        x->xGetWindowAttributes(display, parent, &parentAttributes) == 0 || errors.anyError())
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
