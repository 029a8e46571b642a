/*
 * Wraps the Xlib calls the editor tests need, kept in their own file. While a
 * ScopedXErrorsEndTheProcess lives, any X error is printed and aborts the process; when it is
 * destroyed, a handler that ignores errors is installed. HostXWindow opens its own display
 * connection and maps a plain top-level window, and its destroy and resize do nothing once there
 * is no display or window.
 */
#include "editor/XDisplay.h"

// Xlib stays out of JUCE's translation units: its macros (None, Bool, Status) clash with JUCE's names.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace karsvel::test
{
namespace
{
int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

int endTheProcess(Display* display, XErrorEvent* event)
{
    char text[128] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "X error %s (request %d): the host's handler ends the process\n", text,
                 static_cast<int>(event->request_code));
    std::abort();
}
} // namespace

ScopedXErrorsEndTheProcess::ScopedXErrorsEndTheProcess()
{
    XSetErrorHandler(endTheProcess);
}

ScopedXErrorsEndTheProcess::~ScopedXErrorsEndTheProcess()
{
    XSetErrorHandler(ignoreError);
}

void ignoreXErrors()
{
    XSetErrorHandler(ignoreError);
}

HostXWindow::HostXWindow(int width, int height)
{
    auto* x = XOpenDisplay(nullptr);
    display = x;
    if (x == nullptr)
        return;
    window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, static_cast<unsigned int>(width),
                                 static_cast<unsigned int>(height), 0, 0, 0);
    XMapWindow(x, window);
    // Waits until the server has handled the map, so the window exists before a test uses it.
    XSync(x, False);
}

HostXWindow::~HostXWindow()
{
    if (auto* x = static_cast<Display*>(display))
    {
        if (window != 0)
            XDestroyWindow(x, window);
        XCloseDisplay(x);
    }
}

void HostXWindow::destroy()
{
    if (auto* x = static_cast<Display*>(display); x != nullptr && window != 0)
    {
        XDestroyWindow(x, window);
        XSync(x, False);
        // Zeroing the handle keeps resize and the destructor away from the destroyed window.
        window = 0;
    }
}

void HostXWindow::resize(int width, int height)
{
    if (auto* x = static_cast<Display*>(display); x != nullptr && window != 0)
    {
        XResizeWindow(x, window, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
        XSync(x, False);
    }
}
} // namespace karsvel::test
