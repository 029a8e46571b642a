#include "TestSupport.h"
#include "editor/XDisplay.h"
#include "platform/HostWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// A window embedded in a host's, as an LV2 host embeds the editor's: the query finds the host's window while it is
// there. When the host destroys its window (ours goes with it) the query answers nothing, and the X errors it meets
// stay inside it: under an error handler that ends the process on any X error, as a GTK host's does, the process
// lives on.
TEST(HostWindowOnDesktop, AWindowTheHostDestroyedGivesNothingAndNoXError)
{
    if (!karsvel::test::haveDisplay())
        GTEST_SKIP() << "no X display; run the suite through scripts/test.sh (Xvfb)";
    karsvel::test::ignoreXErrors();

    karsvel::test::HostXWindow host(800, 400);
    ASSERT_NE(host.id(), 0u);
    juce::Component window;
    window.setSize(800, 400);
    window.addToDesktop(0, reinterpret_cast<void*>(static_cast<juce::pointer_sized_uint>(host.id())));
    window.setVisible(true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    EXPECT_EQ(karsvel::platform::areaOfWindowAround(window), juce::Rectangle<int>(800, 400));

    host.destroy();
    {
        const karsvel::test::ScopedXErrorsEndTheProcess hostsHandler;
        EXPECT_EQ(karsvel::platform::areaOfWindowAround(window), std::nullopt);
        EXPECT_EQ(karsvel::platform::areaOfWindowAround(window), std::nullopt);
    }
    window.removeFromDesktop();
}
