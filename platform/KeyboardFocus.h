#pragma once

// Which application the user types into, as the desktop tells it.
namespace karsvel::platform
{
// Whether another application has the keyboard: on X11, whether the input focus lies in a top-level window that holds
// none of this process's windows (a plug-in's editor lies in the host's window, and the host is this process). False
// when no window has the focus or the focus follows the pointer, and without an X display. Message thread.
bool anotherApplicationHasTheKeyboard();
} // namespace karsvel::platform
