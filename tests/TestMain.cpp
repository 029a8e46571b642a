#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "platform/ScratchFolder.h"
#include "platform/System.h"

#include <cstdlib>

// The main of the unit and real-time test programs: every test runs on a thread that JUCE treats as its message
// thread, with a message manager to pump.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    // A test that builds a processor without its own application-data folder must still never see the user's
    // presets and settings: the whole process gets a scratch folder of its own.
    const auto appData = karsvel::platform::makeScratchFolder("karsvel-tests-appdata");
    setenv("KARSVEL_APPDATA_ROOT", appData.getFullPathName().toRawUTF8(), 1);

    // No test reaches the maker's site: the update check stays off here and in the applications the tests start.
    // The tests that exercise it run it directly against a server of their own on 127.0.0.1, never through a proxy.
    setenv(karsvel::platform::updateCheckVariable, "off", 1);
    setenv("no_proxy", "127.0.0.1", 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    appData.deleteRecursively();
    return result;
}
