#pragma once

namespace karsvel::test
{
// A plug-in host normally runs under a window manager; the bare Xvfb display of the test run has none, so a few of
// the window-manager atoms JUCE sets on a new window do not exist there and the X server reports an error. Xlib's
// default reaction ends the process; this makes errors reported to this process be ignored instead, as JUCE itself
// does inside a standalone application. Call before putting a component on the desktop.
void ignoreXErrors();

// For the lifetime of the object an X error reported to this process ends it at once, as a GTK host's handler does
// with an error it did not expect (g_error, then abort). Errors are ignored again afterwards (ignoreXErrors).
class ScopedXErrorsEndTheProcess
{
public:
    ScopedXErrorsEndTheProcess();
    ~ScopedXErrorsEndTheProcess();

    ScopedXErrorsEndTheProcess(const ScopedXErrorsEndTheProcess&) = delete;
    ScopedXErrorsEndTheProcess& operator=(const ScopedXErrorsEndTheProcess&) = delete;
};

// A plain window of the test's own on the X display, standing for the window a host holds a plug-in's window in (an
// LV2 host's): mapped at the top-left corner of the screen at the given size, through a connection of its own. id()
// is 0 when there is no display.
class HostXWindow
{
public:
    HostXWindow(int width, int height);
    ~HostXWindow();

    // The X window, as a plug-in's window takes it for its parent.
    unsigned long id() const { return window; }

    // The host gives its window another size; done once this returns.
    void resize(int width, int height);

    // The host destroys its window, and with it the windows inside; done once this returns.
    void destroy();

    HostXWindow(const HostXWindow&) = delete;
    HostXWindow& operator=(const HostXWindow&) = delete;

private:
    void* display = nullptr;
    unsigned long window = 0;
};
} // namespace karsvel::test
