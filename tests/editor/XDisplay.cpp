#include "editor/XDisplay.h"

// Xlib stays out of JUCE's translation units: its macros (None, Bool, Status) clash with JUCE's names.
#include <X11/Xlib.h>

namespace karsvel::test
{
namespace
{
int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void ignoreXErrors()
{
    XSetErrorHandler(ignoreError);
}
} // namespace karsvel::test
