#pragma once

namespace karsvel::test
{
// A plug-in host normally runs under a window manager; the bare Xvfb display of the test run has none, so a few of
// the window-manager atoms JUCE sets on a new window do not exist there and the X server reports an error. Xlib's
// default reaction ends the process; this makes errors reported to this process be ignored instead, as JUCE itself
// does inside a standalone application. Call before putting a component on the desktop.
void ignoreXErrors();
} // namespace karsvel::test
